/*
 * Tests the BMP import and export plugins from the stage folder against files built byte by byte
 * and against ImageMagick as a second reader. For import, a Bmp description goes through Build and
 * Save to disk, the importer loads it, and LoadedRgb turns the result into plain RGB for
 * comparison. Other cases hold broken or extreme headers and streams and check only whether the
 * file loads. For export, images filled in memory are written out, then compared through
 * ImageMagick or at fixed offsets of the file.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <cstring>
#include <vector>

#include "image/dib_bitmap.h"
#include "image/raw_image.h"
#include "imageio/image_exporter.h"
#include "imageio/image_importer.h"
#include "tests/support/magick.h"

using namespace kv;

namespace {

const std::string kStage = KAVERO_STAGE_DIR;

// Writes the low byte first, as BMP needs: Le(b, 2835, 4) appends 13 0B 00 00.
void Le(QByteArray& b, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b.append(char(v >> (8 * i)));
}

// Holds header fields as they go into the file, with no check that they agree, so a test can
// describe a file that contradicts itself. A negative height marks a top-down image, and clrUsed 0
// stands for the full palette of the bit depth.
struct Bmp {
    int32_t width = 0, height = 0;
    uint16_t bits = 24;
    uint32_t compression = 0;
    uint32_t clrUsed = 0;
    std::vector<uint32_t> table;  // colour entries (0x00RRGGBB) or masks
    QByteArray data;              // pixel data as stored
    int64_t offBits = -1;         // default: right after the table
};

QByteArray Build(const Bmp& s) {
    QByteArray b;
    // 54 is the 14-byte file header plus the 40-byte info header; each table entry adds 4. With
    // two colours the pixels start at 62.
    const uint32_t off = s.offBits >= 0 ? uint32_t(s.offBits) : uint32_t(54 + 4 * s.table.size());
    b.append("BM");
    Le(b, off + uint32_t(s.data.size()), 4);
    Le(b, 0, 4);
    Le(b, off, 4);
    Le(b, 40, 4);
    Le(b, uint32_t(s.width), 4);
    // The cast keeps the two's complement bits, so a height of -2 is written as FE FF FF FF.
    Le(b, uint32_t(s.height), 4);
    Le(b, 1, 2);
    Le(b, s.bits, 2);
    Le(b, s.compression, 4);
    Le(b, uint32_t(s.data.size()), 4);
    // Pixels per metre: 2835 * 0.0254 is 72.009, within the 0.01 that the importer test allows
    // around 72 dpi.
    Le(b, 2835, 4);
    Le(b, 2835, 4);
    Le(b, s.clrUsed, 4);
    Le(b, 0, 4);
    // Lowest byte first turns 0x00RRGGBB into blue, green, red, zero, the order of a palette
    // entry. Bit masks are plain 32-bit numbers and need the same order.
    for (uint32_t e : s.table) Le(b, e, 4);
    while (b.size() < int(off)) b.append('\0');
    b.append(s.data);
    return b;
}

QByteArray Rows(int rowBytes, int height, int seed) {
    QByteArray d;
    // Rows are padded to a multiple of four: 9 bytes give a stride of 12, with three zero bytes at
    // the end. Each row starts 37 higher than the one before, so swapped or shifted rows change
    // the picture.
    const int stride = (rowBytes + 3) / 4 * 4;
    for (int y = 0; y < height; ++y)
        for (int i = 0; i < stride; ++i)
            d.append(i < rowBytes ? char((seed + 37 * y + 11 * i) & 0xFF) : '\0');
    return d;
}

// For up to 256 entries, every colour is different, so a wrong index shows up as a wrong pixel.
// Entry 1 is 53, 101, 254, or 0x3565FE.
std::vector<uint32_t> Palette(int n) {
    std::vector<uint32_t> p;
    for (int i = 0; i < n; ++i)
        p.push_back(uint32_t((i * 53 % 256) << 16 | (i * 101 % 256) << 8 | (255 - i)));
    return p;
}

QString Save(const QString& name, const QByteArray& bytes) {
    const QString path = kvtest::OutputPath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
}

// Loaded pixels as R, G, B top row first, through the image's own bitmap output.
std::vector<uint8_t> LoadedRgb(const CRawImage& image, int shift) {
    auto dib = image.CreateDibSection();
    EXPECT_TRUE(dib);
    if (!dib)
        return {};
    // Copying into a 24-bit bitmap lets one loop read every source depth, with palette colours
    // already looked up.
    CDibBitmap rgb;
    EXPECT_TRUE(rgb.CopyRectFrom(*dib, QRect(0, 0, dib->Width(), dib->Height()),
                                 QRect(0, 0, dib->Width(), dib->Height()), 24));
    std::vector<uint8_t> out;
    for (int y = 0; y < rgb.Height(); ++y)
        for (int x = 0; x < rgb.Width(); ++x) {
            // Red is in the lowest byte of the pixel value, so k = 0, 1, 2 gives R, G, B. The
            // shift then drops low bits: with 3, 255 becomes 31.
            const int64_t c = rgb.GetPixel(x, y);
            for (int k = 0; k < 3; ++k) out.push_back(uint8_t((c >> (8 * k)) & 0xFF) >> shift);
        }
    return out;
}

}  // namespace

TEST(BmpImporter, HandMadeFilesMatchImageMagick) {
    // Eight pixels by four rows. Row 0 is 3 + 3 + 2 pixels, where the absolute run of three
    // carries a zero byte to reach an even length. The delta moves 2 right and 1 up from the start
    // of row 1, so the run of four fills x = 2 to 5 of row 2.
    QByteArray rle8;
    for (int v : {3, 5, 0, 3, 1, 2, 3, 0, 2, 7, 0, 0,  // row 0: runs and an absolute run
                  0, 2, 2, 1,                          // delta: row 1 skipped, on to x = 2 of row 2
                  4, 9, 0, 0,                          // row 2
                  8, 4, 0, 1})
        rle8.append(char(v));
    // Two pixels a byte: the run 6, 0x12 gives 1 2 1 2 1 2. The absolute run takes 3 4 5 6 7 from
    // three bytes, the last half unused, plus one byte of padding. The final run gives A B A.
    QByteArray rle4;
    for (int v : {6, 0x12, 0,    0,                                // row 0: alternating run
                  0, 5,    0x34, 0x56, 0x70, 0,    1, 0xF0, 0, 0,  // row 1: absolute run of 5, then one pixel
                  0, 2,    3,    0,    3,    0xAB, 0, 1})          // row 2: delta to x = 3, a run of 3
        rle4.append(char(v));
    struct Case {
        const char* name;
        Bmp bmp;
        ImageTypeCode type;
        int shift;  // 16-bit files are compared at 5-bit precision
    };
    const Case cases[] = {
        {"1-bit", {13, 5, 1, 0, 0, Palette(2), Rows(2, 5, 1)}, kTypeBits1, 0},
        {"4-bit", {7, 3, 4, 0, 0, Palette(16), Rows(4, 3, 2)}, kTypeBits4, 0},
        {"8-bit, 40 colours used",
         {5, 4, 8, 0, 40, Palette(40), Rows(5, 4, 3).replace('\xff', '\x01')},
         kTypeIndexed8,
         0},
        {"24-bit", {3, 2, 24, 0, 0, {}, Rows(9, 2, 4)}, kTypeBgr24, 0},
        {"32-bit", {3, 2, 32, 0, 0, {}, Rows(12, 2, 5)}, kTypeBgrx32, 0},
        {"RLE8 with a delta", {8, 4, 8, 1, 0, Palette(256), rle8}, kTypeIndexed8, 0},
        {"RLE4 with a delta", {6, 3, 4, 2, 0, Palette(16), rle4}, kTypeBits4, 0},
        {"16-bit bit fields", {5, 3, 16, 3, 0, {0x7C00, 0x03E0, 0x001F}, Rows(10, 3, 6)}, kTypeBgr555, 3},
        {"32-bit bit fields", {3, 3, 32, 3, 0, {0xFF0000, 0xFF00, 0xFF}, Rows(12, 3, 7)}, kTypeBgrx32, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases are const, so the pixel bytes are adjusted in a copy.
        Bmp bmp = c.bmp;
        // Keeps each index inside the 40-colour palette. Compressed data must stay as it is,
        // because its bytes are also run lengths and commands.
        if (c.type == kTypeIndexed8 && bmp.compression == 0)
            for (char& ch : bmp.data) ch = char(uint8_t(ch) % 40);
        // Clears the unused fourth byte of each pixel, so neither reader can take it for
        // transparency.
        if (bmp.bits == 32)
            for (int i = 3; i < bmp.data.size(); i += 4) bmp.data[i] = 0;
        const QString path = Save(QString("fixture_%1.bmp").arg(&c - cases), Build(bmp));
        CImageImporter host(kStage + "/Importer/*.ipl");
        CRawImage image;
        ASSERT_TRUE(host.LoadRawImage(path.toStdString(), image)) << host.GetLastStatus();
        ASSERT_TRUE(image.IsValid());
        EXPECT_EQ(image.Type(), c.type);
        EXPECT_NEAR(image.XResolution(), 72.0f, 0.01f);
        std::vector<uint8_t> expected = kvtest::MagickRgb(path);
        // Readers may widen five bits to eight differently, for example 31 to 248 or to 255.
        // Shifted right by 3, both are 31 again, so only the stored bits are compared.
        for (uint8_t& v : expected) v = uint8_t(v >> c.shift);
        EXPECT_EQ(LoadedRgb(image, c.shift), expected);
    }
}

TEST(BmpImporter, LayoutsKeptAsStoredAndRefusals) {
    // A 5-6-5 file loads with its words unchanged (the masks are not applied).
    Bmp b565{2, 1, 16, 3, 0, {0xF800, 0x07E0, 0x001F}, QByteArray("\x34\x12\xcd\xab", 4)};
    CImageImporter host(kStage + "/Importer/*.ipl");
    CRawImage image;
    ASSERT_TRUE(host.LoadRawImage(Save("565.bmp", Build(b565)).toStdString(), image));
    // Compares the stored bytes, not colours, because reading these words as 5-5-5 would give
    // other colours than the masks describe.
    EXPECT_EQ(std::memcmp(image.GetStoredRow(0), "\x34\x12\xcd\xab", 4), 0);

    struct Case {
        const char* name;
        Bmp bmp;
        bool loads;
    };
    // On a 4 by 3 image, the first run asks for 200 pixels, and the absolute run then asks for 40
    // with only 17 bytes left. left(5) below ends the stream one byte into that run.
    QByteArray runsPast;
    for (int v : {200, 1, 0, 40, 200, 9, 9, 0, 0, 9, 2, 7, 3, 0, 2, 250, 250, 5, 5, 0, 0})
        runsPast.append(char(v));
    // Damage in the pixel data still has to give a valid image, while a header the importer does
    // not take must be refused. The huge block would need 65535 * 65535 * 4 bytes, about 17 GB,
    // which does not fit in 32 bits; the short one supplies 12 of its 48 bytes.
    const Case cases[] = {
        {"top-down", {3, -2, 24, 0, 0, {}, Rows(9, 2, 1)}, false},
        {"huge width", {70000, 1, 24, 0, 0, {}, Rows(9, 1, 1)}, false},
        {"huge block", {65535, 65535, 32, 0, 0, {}, Rows(9, 1, 1)}, false},
        {"odd depth", {3, 2, 2, 0, 0, Palette(4), Rows(1, 2, 1)}, false},
        {"RLE8 on a 24-bit file", {3, 2, 24, 1, 0, {}, runsPast}, false},
        {"runs, absolute runs and deltas past the image", {4, 3, 8, 1, 0, Palette(256), runsPast}, true},
        {"RLE4 with the same stream", {4, 3, 4, 2, 0, Palette(16), runsPast}, true},
        {"RLE stream cut short", {4, 3, 8, 1, 0, Palette(256), runsPast.left(5)}, true},
        {"short pixel data", {4, 4, 24, 0, 0, {}, Rows(12, 1, 1)}, true},
        {"gap before the pixels", {4, 4, 8, 0, 0, Palette(2), Rows(4, 4, 1), 5000}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CImageImporter h(kStage + "/Importer/*.ipl");
        CRawImage img;
        const bool ok = h.LoadRawImage(Save("hostile.bmp", Build(c.bmp)).toStdString(), img);
        // A load that reports success but leaves an invalid image counts as not loaded.
        EXPECT_EQ(ok && img.IsValid(), c.loads) << h.GetLastStatus();
    }
}

TEST(BmpExporter, ColourGreyAndPaletteFiles) {
    CImageExporter host(kStage + "/Exporter/*.epl");
    // Colour: read back identically by ImageMagick, bottom-up and top-down sources alike.
    for (int orientation : {0, 1}) {
        CRawImage image;
        ASSERT_TRUE(
            image.Create(kStorePageFile, 7, 3, kTypeBgr24, orientation, nullptr, nullptr, 72.0f, 72.0f));
        std::vector<uint8_t> expected;
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 7; ++x) {
                // GetRow(y) has to count from the top for both orientations, since expected is
                // filled top row first and is the same for both.
                uint8_t* p = image.GetRow(y) + 3 * x;
                p[0] = uint8_t(x * 30), p[1] = uint8_t(y * 80), p[2] = uint8_t(x + y);
                // Pixels are stored blue, green, red, so the bytes are turned round to match the
                // RGB from ImageMagick.
                expected.insert(expected.end(), {p[2], p[1], p[0]});
            }
        const QString path = kvtest::OutputPath(QString("colour_%1.bmp").arg(orientation));
        ASSERT_NO_THROW(host.Export(path.toStdString(), image));
        EXPECT_EQ(kvtest::MagickRgb(path), expected);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        // Bytes 38 and 39 are the low half of the horizontal resolution in pixels per metre. 72 /
        // 0.0254 is 2834.6, and the fraction is cut off, not rounded.
        EXPECT_EQ(uint8_t(bytes[38]) | uint8_t(bytes[39]) << 8, 2834) << "72 dpi";
    }
    // Grey without a palette: the ramp 255 * i / 256, ending at 254.
    CRawImage grey;
    ASSERT_TRUE(grey.Create(kStoreHeap, 3, 1, kTypeGrey8, 1));
    const QString path = kvtest::OutputPath("grey.bmp");
    ASSERT_NO_THROW(host.Export(path.toStdString(), grey));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // Headers of 54 bytes, 256 palette entries of 4 bytes, and one row of three pixels padded to
    // four.
    ASSERT_EQ(bytes.size(), 54 + 1024 + 4);
    EXPECT_EQ(uint8_t(bytes[54 + 4]), 0);
    // 255 * 128 / 256 is 127.5, cut to 127. In the same way entry 1 comes to 0 and entry 255 to
    // 254.
    EXPECT_EQ(uint8_t(bytes[54 + 4 * 128]), 127);
    EXPECT_EQ(uint8_t(bytes[54 + 4 * 255]), 254);
    EXPECT_EQ(uint8_t(bytes[54 + 4 * 255 + 3]), 0);
}
