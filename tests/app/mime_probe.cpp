// Prints the MIME type QMimeDatabase gives each file named on the command line, one a line: what the
// desktop sees of the installed document type under the environment it is started in.

#include <QCoreApplication>
#include <QMimeDatabase>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QMimeDatabase db;
    for (const QString& path : QCoreApplication::arguments().mid(1))
        std::printf("%s\n", qPrintable(db.mimeTypeForFile(path).name()));
    return 0;
}
