/*
 * Checks how TIFF files are read by comparing with ImageMagick. Each case has convert write a
 * swirled 23x11 gradient in one TIFF flavour, loads it through an importer host that takes its
 * plugins from the stage folder, and has convert decode the same file to raw bytes as the
 * reference. Both sides start from the same file, so colours lost when it was written count for
 * neither. The first test compares the raw samples and their type code, the second the bitmap
 * after conversion to 24 bits.
 */
#include <gtest/gtest.h>

#include <vector>

#include "image/dib_bitmap.h"
#include "image/raw_image.h"
#include "imageio/image_importer.h"
#include "tests/support/magick.h"

using namespace kv;

TEST(TiffImporter, ImageMagickFilesLoadWithTheSamePixels) {
    struct Case {
        const char* name;
        QStringList args;
        ImageTypeCode type;
        // Bits per sample of the reference dump and of the byte count for unpaletted pixels.
        // Palette cases have 8 here even with 4-bit indexes, because their colours are compared
        // after the palette lookup.
        int depth;
    };
    const Case cases[] = {
        {"rgb8.tif", {"-depth", "8"}, kTypeRgb24, 8},
        {"rgb16.tif", {"-depth", "16"}, kTypeRgb48, 16},
        {"grey8.tif", {"-colorspace", "Gray", "-depth", "8"}, kTypeGrey8, 8},
        {"grey16.tif", {"-colorspace", "Gray", "-depth", "16"}, kTypeGrey16, 16},
        {"palette4.tif", {"-colors", "16", "-type", "Palette"}, kTypeBits4, 8},
        {"palette8.tif", {"-colors", "64", "-type", "Palette"}, kTypeIndexed8, 8},
        {"lzw.tif", {"-depth", "8", "-compress", "LZW"}, kTypeRgb24, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = kvtest::OutputPath(c.name);
        QStringList args{"-size", "23x11", "gradient:orange-navy", "-swirl", "60"};
        args << c.args << path;
        kvtest::Run("convert", args);
        CImageImporter host(std::string(KAVERO_STAGE_DIR) + "/Importer/*.ipl");
        CRawImage image;
        // ASSERT_ leaves the whole test, so a case that fails to load also ends the cases after
        // it.
        ASSERT_TRUE(host.LoadRawImage(path.toStdString(), image)) << host.GetLastStatus();
        ASSERT_EQ(image.Type(), c.type);
        // ImageMagick's samples at the file's depth, little-endian, as R, G, B (or grey).
        const bool grey = c.type == kTypeGrey8 || c.type == kTypeGrey16;
        const QByteArray expected = kvtest::Run(
            "convert",
            {path, "-endian", "LSB", "-depth", QString::number(c.depth), grey ? "gray:-" : "rgb:-"});
        QByteArray ours;
        for (int y = 0; y < image.Height(); ++y) {
            const uint8_t* row = image.GetRow(y);
            for (int x = 0; x < image.Width(); ++x) {
                if (c.type == kTypeIndexed8 || c.type == kTypeBits4) {
                    // Two pixels share a byte, the left one in the high half: x = 4 takes row[2]
                    // >> 4, x = 5 takes row[2] & 15.
                    const int index = c.type == kTypeBits4 ? (row[x / 2] >> ((x & 1) ? 0 : 4)) & 15 : row[x];
                    const RgbQuad q = image.Palette()[index];
                    ours.append(char(q.red)).append(char(q.green)).append(char(q.blue));
                } else {
                    // Whole bytes per pixel: three channels of 16 bits give 3 * 16 / 8 = 6.
                    const int bytes = image.Channels() * c.depth / 8;
                    ours.append(reinterpret_cast<const char*>(row + x * bytes), bytes);
                }
            }
        }
        if (c.type == kTypeBits4 || c.type == kTypeIndexed8) {
            // Colour maps hold 16-bit values; the two readers may round them one step apart.
            ASSERT_EQ(ours.size(), expected.size());
            // The index runs over ours and reads expected as well, so the sizes must have matched
            // first.
            for (int i = 0; i < ours.size(); ++i) ASSERT_NEAR(uint8_t(ours[i]), uint8_t(expected[i]), 1) << i;
        } else {
            EXPECT_EQ(ours.toHex(), expected.toHex());
        }
    }
}

TEST(TiffImporter, BitmapLoadsGiveImageMagickColours) {
    struct Case {
        const char* name;
        QStringList args;
        int bits;
        bool greyTable;
        int tolerance;  // 16-bit samples and colour maps: the two readers may round one step apart
    };
    const Case cases[] = {
        {"dib_rgb8.tif", {"-depth", "8"}, 24, false, 0},
        {"dib_rgb16.tif", {"-depth", "16"}, 24, false, 1},
        {"dib_grey8.tif", {"-colorspace", "Gray", "-depth", "8"}, 8, true, 0},
        {"dib_grey16.tif", {"-colorspace", "Gray", "-depth", "16"}, 8, true, 1},
        {"dib_palette4.tif", {"-colors", "16", "-type", "Palette"}, 4, false, 1},
        {"dib_palette8.tif", {"-colors", "64", "-type", "Palette"}, 8, false, 1},
        {"dib_mono.tif", {"-monochrome", "-depth", "1"}, 1, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = kvtest::OutputPath(c.name);
        QStringList args{"-size", "23x11", "gradient:orange-navy", "-swirl", "60"};
        args << c.args << path;
        kvtest::Run("convert", args);
        CImageImporter host(std::string(KAVERO_STAGE_DIR) + "/Importer/*.ipl");
        CDibBitmap dib;
        ASSERT_TRUE(host.LoadDib(path.toStdString(), dib, nullptr, -1)) << host.GetLastStatus();
        ASSERT_EQ(dib.GetBitsPerPixel(), c.bits);
        if (c.greyTable) {
            // A grey bitmap needs entry i to be the grey i, so that an index is also its
            // brightness.
            for (int i = 0; i < 256; ++i)
                ASSERT_EQ(dib.ColorTable()[size_t(i)], (RgbQuad{uint8_t(i), uint8_t(i), uint8_t(i), 0}));
        }
        CDibBitmap rgb;
        // Brings 1, 4, 8 and 24 bit bitmaps to one form, so a single loop can read them all and
        // palettes are resolved on the way.
        ASSERT_TRUE(rgb.CopyRectFrom(dib, QRect(0, 0, 23, 11), QRect(0, 0, 23, 11), 24));
        QByteArray ours;
        for (int y = 0; y < 11; ++y)
            for (int x = 0; x < 23; ++x) {
                // Red sits in the lowest byte, so appending from the low end up gives the R, G, B
                // order of the reference.
                const int64_t v = rgb.GetPixel(x, y);
                ours.append(char(v)).append(char(v >> 8)).append(char(v >> 16));
            }
        const QByteArray expected = kvtest::Run("convert", {path, "-depth", "8", "rgb:-"});
        ASSERT_EQ(ours.size(), expected.size());
        for (int i = 0; i < ours.size(); ++i)
            ASSERT_NEAR(uint8_t(ours[i]), uint8_t(expected[i]), c.tolerance) << i;
    }
}
