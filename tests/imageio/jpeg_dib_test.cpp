#include <gtest/gtest.h>

#include <QFile>

#include "imageio/jpeg_dib.h"
#include "tests/support/file_bytes_qt.h"
#include "tests/support/magick.h"

using namespace kv;

namespace {

using kvtest::ReadAll;

QString WriteFile(const QString& name, const QByteArray& bytes) {
    const QString path = kvtest::OutputPath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
}

// A JPEG made by ImageMagick from a smooth test pattern.
QString MakeJpeg(const QString& name, const QStringList& extra) {
    const QString path = kvtest::OutputPath(name);
    QStringList args{"-size", "45x29", "gradient:orange-teal", "-swirl", "120"};
    args << extra << path;
    kvtest::Run("convert", args);
    return path;
}

CDibBitmap Decode(const QByteArray& bytes) {
    return JpegToDibSection(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
}

// The bitmap in the layout djpeg -pnm writes: header, then top-down R, G, B or grey samples.
QByteArray AsPnm(const CDibBitmap& dib) {
    const bool grey = dib.GetBitsPerPixel() == 8;
    QByteArray out = QByteArray(grey ? "P5\n" : "P6\n") + QByteArray::number(dib.Width()) + " " +
                     QByteArray::number(dib.Height()) + "\n255\n";
    for (int y = 0; y < dib.Height(); ++y) {
        const uint8_t* row = dib.StoredRow(dib.Height() - 1 - y);
        for (int x = 0; x < dib.Width(); ++x) {
            if (grey)
                out.append(char(row[x]));
            else
                out.append(char(row[3 * x + 2])).append(char(row[3 * x + 1])).append(char(row[3 * x]));
        }
    }
    return out;
}

}  // namespace

TEST(JpegToDibSection, DecodesLikeDjpeg) {
    const QString colour = MakeJpeg("dib_colour.jpg", {"-quality", "85"});
    const QString grey = MakeJpeg("dib_grey.jpg", {"-colorspace", "Gray", "-quality", "70"});
    const QByteArray whole = ReadAll(colour);
    const QString truncated = WriteFile("dib_truncated.jpg", whole.left(whole.size() * 2 / 3));
    for (const QString& path : {colour, grey, truncated}) {
        SCOPED_TRACE(path.toStdString());
        const CDibBitmap dib = Decode(ReadAll(path));
        ASSERT_TRUE(dib.IsValid());
        EXPECT_EQ(dib.GetBitsPerPixel(), path == grey ? 8 : 24);
        EXPECT_EQ(dib.XPelsPerMeter(), 3779);
        EXPECT_EQ(AsPnm(dib), kvtest::Run("djpeg", {"-pnm", path}));
        if (path == grey) {
            ASSERT_EQ(dib.ColorTable().size(), 256u);
            for (int i = 0; i < 256; ++i)
                ASSERT_EQ(dib.ColorTable()[size_t(i)], (RgbQuad{uint8_t(i), uint8_t(i), uint8_t(i), 0}));
        }
    }
}

TEST(JpegToDibSection, FailuresGiveNoBitmap) {
    const QByteArray whole = ReadAll(MakeJpeg("dib_whole.jpg", {}));
    const QByteArray cmyk = ReadAll(MakeJpeg("dib_cmyk.jpg", {"-colorspace", "CMYK"}));
    ASSERT_FALSE(cmyk.isEmpty());
    const std::pair<const char*, QByteArray> cases[] = {
        {"empty", QByteArray()},
        {"header cut short", whole.left(100)},
        {"not a JPEG", QByteArray("BM\x36\0\0\0\0\0\0\0\x36\0\0\0", 14)},
        {"four colour channels", cmyk},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(Decode(bytes).IsValid());
    }
}
