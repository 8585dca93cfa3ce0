// Runs ImageMagick as an independent reader and writer of the files our code makes.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

namespace kvtest {

inline QByteArray Run(const QString& program, const QStringList& args, int* exitCode = nullptr) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(60000);
    if (exitCode)
        *exitCode = p.exitCode();
    return p.readAllStandardOutput();
}

// Pixels of a file as ImageMagick reads them: 8-bit R, G, B, top row first.
inline std::vector<uint8_t> MagickRgb(const QString& path) {
    const QByteArray out = Run("convert", {path, "-depth", "8", "rgb:-"});
    return std::vector<uint8_t>(out.begin(), out.end());
}

// Writes a binary PPM (top row first) that ImageMagick reads as the reference input.
inline QByteArray Ppm(int w, int h, const std::vector<uint8_t>& rgb) {
    QByteArray b = QByteArray("P6\n") + QByteArray::number(w) + " " + QByteArray::number(h) + "\n255\n";
    b.append(reinterpret_cast<const char*>(rgb.data()), qsizetype(rgb.size()));
    return b;
}

inline QString OutputPath(const QString& name) {
    return QString(KAVERO_TEST_OUTPUT_DIR) + "/" + name;
}

}  // namespace kvtest
