// The application object a GoogleTest program needs for Qt's event loop and sockets: made on first
// use and kept to the program's end.
#pragma once

#include <QCoreApplication>

namespace kvtest {

inline QCoreApplication& CoreApp() {
    static int argc = 1;
    static char name[] = "kavero_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

}  // namespace kvtest
