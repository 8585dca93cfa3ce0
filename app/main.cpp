/*
 * Starts Qt, then runs CZelApp on the arguments after the program name.
 */
#include <QApplication>

#include "app/zel_app.h"
#include "ui/qt_translations.h"

int main(int argc, char** argv) {
    QApplication qapp(argc, argv);
    kv::UseJapaneseUserInterface();
    CZelApp app(QCoreApplication::arguments().mid(1));
    return app.Run();
}
