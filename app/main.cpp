#include <QApplication>

#include "app/zel_app.h"

int main(int argc, char** argv) {
    QApplication qapp(argc, argv);
    CZelApp app(QCoreApplication::arguments().mid(1));
    return app.Run();
}
