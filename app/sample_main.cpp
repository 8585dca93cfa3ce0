// kavero-sample: makes what a first start needs and the build installs.
//   kavero-sample FOLDER [--remember]   writes the sample folder when it is missing; with --remember
//                                       it also becomes the browser's folder when none is stored
//   kavero-sample --icons DIR           writes the icons as DIR/<n>x<n>/apps/<program>.png

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>

#include "app/sample_folder.h"

namespace {

int WriteIcons(const QString& dir) {
    for (int size : {32, 48, 128, 256}) {
        const QString apps = QStringLiteral("%1/%2x%2/apps").arg(dir).arg(size);
        if (!QDir().mkpath(apps))
            return 1;
        for (bool reader : {false, true}) {
            const QString file = apps + (reader ? "/kavero-reader.png" : "/kavero-notaviser.png");
            if (!kv::CSampleFolder::DrawIcon(size, reader).save(file, "PNG")) {
                std::fprintf(stderr, "kavero-sample: could not write %s\n", qPrintable(file));
                return 1;
            }
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    if (args.size() == 2 && args[0] == "--icons")
        return WriteIcons(args[1]);
    if (args.isEmpty() || args.size() > 2 || (args.size() == 2 && args[1] != "--remember")) {
        std::fprintf(stderr, "usage: kavero-sample FOLDER [--remember] | kavero-sample --icons DIR\n");
        return 2;
    }
    const std::string folder = QFileInfo(args[0]).absoluteFilePath().toStdString();
    std::string error;
    if (!kv::CSampleFolder::WriteIfMissing(folder, KAVERO_STAGE_DIR "/Exporter/*.epl", &error)) {
        std::fprintf(stderr, "kavero-sample: %s\n", error.c_str());
        return 1;
    }
    if (args.size() == 2 && kv::CSampleFolder::RememberIfNoFolder(folder))
        std::printf("The browser opens %s at its first start.\n", folder.c_str());
    return 0;
}
