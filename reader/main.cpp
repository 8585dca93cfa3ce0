/*
 * Starts Qt, passes the arguments after the program name to the reader, and returns its exit code.
 */
#include <QApplication>

#include "reader/reader_app.h"
#include "ui/qt_translations.h"

int main(int argc, char** argv) {
    QApplication qapp(argc, argv);
    kv::UseJapaneseUserInterface();
    CReaderApp app(QCoreApplication::arguments().mid(1));
    return app.Run();
}
