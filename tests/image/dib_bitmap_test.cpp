/*
 * Checks bitmaps, deep images and their pixel helpers against ImageMagick and against values
 * worked out by hand. Pattern builds a picture at a chosen depth, Rgb flattens a bitmap to plain
 * colour bytes, and WriteBmp puts it on disk for the outside tools, so one comparison serves all
 * tested depths. The remaining tests cover conversion from deep images, refusal of malformed
 * packed bitmaps, clipping, scaling, dithering and size limits. Colours are written as 0xBBGGRR
 * throughout, with red in the low byte.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QPainter>
#include <algorithm>
#include <cstring>
#include <limits>
#include <set>

#include "image/dib_bitmap.h"
#include "image/image_size_limits.h"
#include "image/pixel_helpers.h"
#include "image/raw_image.h"
#include "tests/support/magick.h"

using namespace kv;

namespace {

// A bitmap of the given depth whose pixels walk through its palette (or a colour ramp).
CDibBitmap Pattern(int bits, int w, int h) {
    CDibBitmap dib;
    EXPECT_TRUE(dib.Create(w, h, bits, nullptr, nullptr, 0));
    for (int y = 0; y < h; ++y) {
        // DIB rows are stored bottom up, so the flipped index makes y count from the top of the
        // picture.
        uint8_t* row = dib.StoredRow(h - 1 - y);
        for (int x = 0; x < w; ++x) {
            const int v = x * 3 + y * 5;
            switch (bits) {
                case 1:
                    // The leftmost pixel sits in the top bit. At x 9, y 0, v is 27, which is odd,
                    // so bit 0x40 of byte 1 is set. The OR relies on Create having cleared the
                    // bits.
                    row[x >> 3] |= uint8_t(((v & 1) << 7) >> (x & 7));
                    break;
                case 4:
                    // Even columns take the high half of the byte, odd columns the low half.
                    row[x >> 1] |= uint8_t((v & 15) << ((x & 1) ? 0 : 4));
                    break;
                case 8:
                    row[x] = uint8_t(v * 7);
                    break;
                case 24:
                    // Bytes lie in the order blue, green, red: at x 1, y 0, v is 3 and the pixel
                    // is B 27, G 40, R 53. Larger products wrap at 256.
                    row[3 * x] = uint8_t(v * 9);
                    row[3 * x + 1] = uint8_t(v * 13 + 1);
                    row[3 * x + 2] = uint8_t(v * 17 + 2);
                    break;
            }
        }
    }
    return dib;
}

// The bitmap's colours, R, G, B top row first.
std::vector<uint8_t> Rgb(const CDibBitmap& dib) {
    // Going through a 24-bit copy first lets bitmaps of different depths be compared by colour,
    // whatever their palettes.
    CDibBitmap rgb;
    EXPECT_TRUE(rgb.CopyRectFrom(dib, QRect(0, 0, dib.Width(), dib.Height()),
                                 QRect(0, 0, dib.Width(), dib.Height()), 24));
    std::vector<uint8_t> out;
    for (int y = 0; y < rgb.Height(); ++y)
        for (int x = 0; x < rgb.Width(); ++x) {
            const int64_t c = rgb.GetPixel(x, y);
            out.push_back(uint8_t(c));
            out.push_back(uint8_t(c >> 8));
            out.push_back(uint8_t(c >> 16));
        }
    return out;
}

// Returning destroys the QFile, which closes and flushes it, so an outside tool then finds the
// whole file.
QString WriteBmp(const CDibBitmap& dib, const QString& name) {
    const QString path = kvtest::OutputPath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    EXPECT_TRUE(dib.WriteBmpFile(f, 96));
    return path;
}

}  // namespace

TEST(DibBitmap, BmpDataReadsBackInImageMagick) {
    for (int bits : {1, 4, 8, 24}) {
        SCOPED_TRACE(bits);
        // A width of 13 leaves padding in the rows at each depth: 24-bit rows, for instance, use
        // 39 bytes of 40.
        const CDibBitmap dib = Pattern(bits, 13, 7);
        const QString path = WriteBmp(dib, QString("dib_%1.bmp").arg(bits));
        EXPECT_EQ(kvtest::MagickRgb(path), Rgb(dib));
        // The file stores whole pixels per metre, so the resolution comes back slightly off 96 and
        // is rounded before the comparison.
        const QByteArray dpi = kvtest::Run(
            "identify", {"-units", "PixelsPerInch", "-format", "%[fx:round(resolution.x)]", path});
        EXPECT_EQ(dpi.trimmed(), "96");
        // And our own reader takes the file back unchanged.
        CDibBitmap back;
        ASSERT_TRUE(back.LoadBmpFile(path, false));
        EXPECT_EQ(back.GetBitsPerPixel(), bits);
        // Compares the whole stored block, row padding included, so the padding has to survive the
        // round trip as well.
        EXPECT_EQ(std::memcmp(back.GetBits(), dib.GetBits(), size_t(dib.GetStride() * dib.Height())), 0);
    }
}

TEST(DibBitmap, RotateMatchesImageMagick) {
    for (int bits : {1, 4, 8, 24}) {
        SCOPED_TRACE(bits);
        CDibBitmap dib = Pattern(bits, 11, 6);
        // Has to be written before Rotate, which changes the bitmap in place; ImageMagick turns
        // the unrotated file by itself.
        const QString path = WriteBmp(dib, QString("rot_%1.bmp").arg(bits));
        const QByteArray expected = kvtest::Run("convert", {path, "-rotate", "90", "-depth", "8", "rgb:-"});
        ASSERT_TRUE(dib.Rotate(90));
        EXPECT_EQ(dib.Width(), 6);
        EXPECT_EQ(dib.Height(), 11);
        const std::vector<uint8_t> ours = Rgb(dib);
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(ours.data()), qsizetype(ours.size())).toHex(),
                  expected.toHex());
    }
    CDibBitmap same = Pattern(8, 5, 4);
    const std::vector<uint8_t> before = Rgb(same);
    // Whole turns, including more than one, must succeed and leave the picture as it was.
    for (int d : {0, 360, 720}) EXPECT_TRUE(same.Rotate(d));
    EXPECT_EQ(Rgb(same), before);
}

TEST(DibBitmap, DeepImageOutputColourTables) {
    CRawImage grey;
    ASSERT_TRUE(grey.Create(kStoreHeap, 3, 2, kTypeGrey8, 0));
    grey.GetRow(0)[0] = 77;
    auto dib = grey.CreateDibSection();
    ASSERT_TRUE(dib);
    EXPECT_EQ(dib->GetBitsPerPixel(), 8);
    EXPECT_EQ(dib->ColorTable().size(), 256u);
    EXPECT_EQ(dib->ColorTable()[200], (RgbQuad{200, 200, 200, 0}));
    // Grey 77 is 0x4D, so the pixel reads 0x4D4D4D.
    EXPECT_EQ(dib->GetPixel(0, 0), 77 * 0x010101);

    // RGB order is reversed into the DIB, 48-bit keeps the high bytes, a partly outside rectangle
    // gives the part inside.
    CRawImage rgb;
    ASSERT_TRUE(rgb.Create(kStoreHeap, 4, 4, kTypeRgb48, 1));
    // Three little-endian 16-bit samples, 0x1100, 0x2200 and 0x3300, whose high bytes are 0x11,
    // 0x22 and 0x33.
    const uint8_t px[6] = {0, 0x11, 0, 0x22, 0, 0x33};
    // Six bytes make one pixel, so this sets the pixel at column 1, row 1, which becomes the top
    // left one of the part cut out below.
    std::memcpy(rgb.GetRow(1) + 6, px, 6);
    auto part = rgb.CreateDibSectionRect(ImageRect{1, 1, 9, 9});
    ASSERT_TRUE(part);
    EXPECT_EQ(part->Width(), 3);
    EXPECT_EQ(part->GetPixel(0, 0), 0x332211);

    // Type 15 (red in the low bits) shown through a 16-bit DIB: 2 bytes a pixel, fields reordered.
    CRawImage rgb555;
    ASSERT_TRUE(rgb555.Create(kStoreHeap, 3, 1, kTypeRgb555, 1));
    rgb555.GetRow(0)[2] = 0x1F;  // pixel 1: red full
    auto d16 = rgb555.CreateDibSection();
    ASSERT_TRUE(d16);
    // Three pixels of 2 bytes take 6 bytes, rounded up to the next multiple of 4.
    EXPECT_EQ(d16->GetStride(), 8);
    // Bytes 2 and 3 are pixel 1, low byte first. Full red moves from the low five bits, 0x001F, to
    // bits 10 to 14, 0x7C00.
    EXPECT_EQ(d16->GetBits()[2] | d16->GetBits()[3] << 8, 0x7C00);

    KvBitmapInfoHeader h;
    CRawImage res;
    ASSERT_TRUE(res.Create(kStoreHeap, 3, 2, kTypeBgr24, 1, nullptr, nullptr, 300.0f, 72.0f));
    res.FillDibHeader(h);
    // A row of 9 bytes is padded to 12, and there are two rows.
    EXPECT_EQ(h.biSizeImage, 24u);
    EXPECT_EQ(h.biXPelsPerMeter, 11811);
    // The conversion cuts off the fraction: 72 dpi is 2834.6 pixels per metre and is stored as
    // 2834.
    EXPECT_EQ(h.biYPelsPerMeter, 2834);

    // Resolutions read from files that do not fit the header are stored as "not known".
    for (const float dpi : {1.8e35f, -72.0f, std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity()}) {
        CRawImage odd;
        ASSERT_TRUE(odd.Create(kStoreHeap, 2, 2, kTypeBgr24, 1, nullptr, nullptr, dpi, 72.0f));
        odd.FillDibHeader(h);
        EXPECT_EQ(h.biXPelsPerMeter, 0) << dpi;
        auto oddDib = odd.CreateDibSection();
        ASSERT_TRUE(oddDib);
        EXPECT_EQ(oddDib->XPelsPerMeter(), 0) << dpi;
        // Each axis is judged by itself, so a bad horizontal value leaves the vertical one as it
        // is.
        EXPECT_EQ(h.biYPelsPerMeter, 2834);
    }
}

TEST(DibBitmap, PackedDibReaderRefusesHostileHeaders) {
    // Builds a 40-byte info header, its numbers little-endian at their standard offsets, followed
    // by `extra` filler bytes that serve as colour table and pixels.
    auto packed = [](int32_t w, int32_t h, uint16_t bits, uint32_t compression, uint32_t used, int extra) {
        QByteArray b(40, '\0');
        auto put = [&b](int at, uint32_t v) {
            for (int i = 0; i < 4; ++i) b[at + i] = char(v >> (8 * i));
        };
        put(0, 40);
        put(4, uint32_t(w));
        put(8, uint32_t(h));
        b[12] = 1;
        b[14] = char(bits);
        put(16, compression);
        put(32, used);
        b.append(QByteArray(extra, '\x11'));
        return b;
    };
    struct Case {
        const char* name;
        QByteArray bytes;
        bool loads;
    };
    // Most refused cases differ from a loadable block in one respect. A 2x2 24-bit picture needs
    // two rows of 8 bytes, so 16 load and 15 do not. The top-down, run-length and zero-height
    // cases carry enough filler, so length is not what refuses them. In the last case 100000
    // colours would need 400000 bytes if they were counted, yet 4 bytes of pixels are enough.
    const Case cases[] = {
        {"2x2 24-bit", packed(2, 2, 24, 0, 0, 16), true},
        {"short bits", packed(2, 2, 24, 0, 0, 15), false},
        {"8-bit with short colour table", packed(2, 2, 8, 0, 0, 100), false},
        {"huge width", packed(70000, 1, 8, 0, 0, 2000), false},
        {"huge block", packed(65535, 65535, 32, 0, 0, 16), false},
        {"zero height", packed(4, 0, 8, 0, 0, 1100), false},
        {"top-down", packed(4, -4, 24, 0, 0, 100), false},
        {"run-length", packed(4, 4, 8, 1, 0, 2000), false},
        {"odd depth", packed(4, 4, 7, 0, 0, 2000), false},
        {"used colours above 256 count as none", packed(1, 1, 24, 0, 100000, 4), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDibBitmap dib;
        EXPECT_EQ(dib.LoadFromGlobal(c.bytes), c.loads);
        // A refused block must also leave the bitmap invalid, not half filled.
        EXPECT_EQ(dib.IsValid(), c.loads);
    }
}

TEST(DibBitmap, PixelsCombineAndClipboard) {
    CDibBitmap mono;
    // Both entries are white, so a black reading cannot have come from the palette.
    const RgbQuad whiteFirst[2] = {{255, 255, 255, 0}, {255, 255, 255, 0}};
    ASSERT_TRUE(mono.Create(9, 2, 1, nullptr, whiteFirst, 0));
    ASSERT_TRUE(mono.SetPixel(8, 1, 1));
    EXPECT_EQ(mono.GetPixel(8, 1), 0) << "a set bit reads black whatever the palette";
    EXPECT_EQ(mono.GetPixel(7, 1), 0xFFFFFF);
    // Column 9 is just past the last one; -1 cannot be mistaken for a colour, as those are not
    // negative.
    EXPECT_EQ(mono.GetPixel(9, 0), -1);

    CDibBitmap target, source;
    ASSERT_TRUE(target.Create(4, 4, 24, nullptr, nullptr, 0x000000));
    ASSERT_TRUE(source.Create(2, 2, 24, nullptr, nullptr, 0x0000FF));
    const std::vector<uint8_t> before = Rgb(target);
    // A rectangle wholly outside counts as success and changes nothing.
    EXPECT_TRUE(target.Combine(source, QRect(10, 10, 2, 2)));
    EXPECT_EQ(Rgb(target), before);
    // Of the four source pixels only the lower left one lands inside, at column 3, row 0.
    EXPECT_TRUE(target.Combine(source, QRect(3, -1, 2, 2)));
    EXPECT_EQ(target.GetPixel(3, 0), 0x0000FF);
    EXPECT_EQ(target.GetPixel(3, 1), 0);

    const QByteArray clip = target.CopyToGlobalDib();
    // A 40-byte header and four rows of 12 bytes; 24-bit data carries no colour table.
    EXPECT_EQ(clip.size(), 40 + 48);
    CDibBitmap back;
    ASSERT_TRUE(back.LoadFromGlobal(clip));
    EXPECT_EQ(back.GetPixel(3, 0), 0x0000FF);
    // 3779 is 96 dpi in pixels per metre with the fraction cut off.
    EXPECT_EQ(back.XPelsPerMeter(), 3779);
}

TEST(DibBitmap, ScaledCopiesAndDepthConversion) {
    CDibBitmap red;
    ASSERT_TRUE(red.Create(6, 4, 24, nullptr, nullptr, 0x0000FF));
    CDibBitmap half;
    // The target rectangle comes first, then the source. Every source pixel is red, so a sample
    // taken from beyond the edge would show in the last pixel.
    ASSERT_TRUE(half.ResizeBilinear(red, QRect(0, 0, 3, 2), QRect(0, 0, 6, 4)));
    EXPECT_EQ(half.GetPixel(2, 1), 0x0000FF);
    ASSERT_TRUE(half.ResizeBicubic(red, QRect(0, 0, 12, 8), QRect(0, 0, 6, 4)));
    EXPECT_EQ(half.Width(), 12);
    ASSERT_TRUE(red.ConvertDepth(8));
    EXPECT_EQ(red.GetBitsPerPixel(), 8);
    EXPECT_EQ(red.GetPixel(1, 1), 0x0000FF);
    ASSERT_TRUE(red.ConvertDepth(24));
    EXPECT_EQ(red.GetPixel(5, 3), 0x0000FF);
}

TEST(DibBitmap, HalftonePathDithersDeepBitmaps) {
    const QRect whole(0, 0, 24, 16);
    // A multiset keeps repeats, so callers can count how many pixels have a colour. QRect's right
    // and bottom are inclusive, hence the <= in the loops.
    auto colours = [](const CDibBitmap& dib, const QRect& r) {
        std::multiset<int64_t> seen;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) seen.insert(dib.GetPixel(x, y));
        return seen;
    };
    // The shift picks the channel: 0 for red, 8 for green, 16 for blue.
    auto meanChannel = [](const std::multiset<int64_t>& seen, int shift) {
        double sum = 0;
        for (int64_t c : seen) sum += double((c >> shift) & 255);
        return sum / double(seen.size());
    };

    // Halfway between the cube's steps (R 76, G 178, B 25): the nearest entry paints one flat
    // colour about 25 off in each channel, the dither scatters entries whose mean stays close.
    CDibBitmap olive;
    ASSERT_TRUE(olive.Create(24, 16, 24, nullptr, nullptr, 0x19B24C));
    CDibBitmap dithered, nearest;
    ASSERT_TRUE(dithered.Create(24, 16, 8));
    ASSERT_TRUE(nearest.Create(24, 16, 8));
    ASSERT_TRUE(olive.StretchInto(dithered, whole, whole));
    // The final argument turns the dither off, which leaves the nearest table entry for every
    // pixel.
    ASSERT_TRUE(olive.StretchInto(nearest, whole, whole, nullptr, true));
    const auto flat = colours(nearest, whole), spread = colours(dithered, whole);
    EXPECT_EQ(std::set<int64_t>(flat.begin(), flat.end()).size(), 1u);
    EXPECT_GE(std::set<int64_t>(spread.begin(), spread.end()).size(), 2u);
    EXPECT_NEAR(meanChannel(spread, 0), 76, 4);
    EXPECT_NEAR(meanChannel(spread, 8), 178, 4);
    EXPECT_NEAR(meanChannel(spread, 16), 25, 4);

    // A colour of the halftone table itself stays exact, through StretchInto and CopyRectFrom.
    CDibBitmap cube;
    ASSERT_TRUE(cube.Create(24, 16, 24, nullptr, nullptr, 0x996633));  // R 51, G 102, B 153
    CDibBitmap copy;
    ASSERT_TRUE(copy.CopyRectFrom(cube, whole, whole, 8));
    // Channels step by 51, so 51, 102 and 153 are steps 1, 2 and 3. Red weighs 36, green 6 and
    // blue 1, and the cube starts at entry 10, which gives 61.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 24; ++x) ASSERT_EQ(copy.StoredRow(y)[x], 10 + 36 * 1 + 6 * 2 + 3);

    // The visible part maps back into the source: a destination hanging off the left edge
    // shows the source's right half (blue), never its left half (red).
    CDibBitmap halves;
    ASSERT_TRUE(halves.Create(8, 8, 24, nullptr, nullptr, 0xFF0000));
    CDibBitmap red;
    ASSERT_TRUE(red.Create(4, 8, 24, nullptr, nullptr, 0x0000FF));
    ASSERT_TRUE(halves.Combine(red, QRect(0, 0, 4, 8)));
    CDibBitmap narrow;
    ASSERT_TRUE(narrow.Create(4, 8, 8));
    // Target columns 0 to 3 are columns 4 to 7 of the shifted rectangle, so they must show source
    // columns 4 to 7, all blue: 4 x 8 = 32 pixels.
    EXPECT_TRUE(HalftoneDraw(halves, narrow, QRect(0, 0, 8, 8), QRect(-4, 0, 8, 8)));
    EXPECT_EQ(colours(narrow, QRect(0, 0, 4, 8)).count(0xFF0000), 32u);

    // The clip keeps the rest of the target rectangle white.
    CDibBitmap clipped;
    // Starts out black, so white outside the clip can only come from StretchInto itself.
    ASSERT_TRUE(clipped.Create(24, 16, 8, nullptr, nullptr, 0));
    const QRegion left(0, 0, 12, 16);
    ASSERT_TRUE(olive.StretchInto(clipped, whole, whole, &left));
    EXPECT_EQ(colours(clipped, QRect(12, 0, 12, 16)).count(0xFFFFFF), 12u * 16u);
    EXPECT_EQ(colours(clipped, QRect(0, 0, 12, 16)).count(0xFFFFFF), 0u);

    // Depth pairs the dither does not serve draw nothing; nothing visible is not a failure.
    CDibBitmap four, deep;
    ASSERT_TRUE(four.Create(24, 16, 4, nullptr, nullptr, 0));
    ASSERT_TRUE(deep.Create(24, 16, 32, nullptr, nullptr, 0x19B24C));
    EXPECT_FALSE(HalftoneDraw(olive, four, whole, whole));
    EXPECT_FALSE(HalftoneDraw(deep, dithered, whole, whole));
    auto allZero = [](const CDibBitmap& dib) {
        const uint8_t* b = dib.GetBits();
        return std::all_of(b, b + dib.GetStride() * dib.Height(), [](uint8_t v) { return v == 0; });
    };
    EXPECT_TRUE(allZero(four)) << "the 4-bit target is untouched";
    // This target depth was refused above, yet a rectangle beyond the 24 columns returns true:
    // having nothing to show is settled before the depths are.
    EXPECT_TRUE(HalftoneDraw(olive, four, whole, QRect(30, 0, 5, 5)));
    // StretchInto still fills such a target, with the nearest colours.
    ASSERT_TRUE(olive.StretchInto(four, whole, whole));
    EXPECT_FALSE(allZero(four));

    // A painter on a one-bit image dithers a 50 % grey unless told not to.
    CDibBitmap grey;
    ASSERT_TRUE(grey.Create(16, 16, 24, nullptr, nullptr, 0x808080));
    for (bool noHalftone : {false, true}) {
        SCOPED_TRACE(noHalftone);
        QImage mono(16, 16, QImage::Format_MonoLSB);
        mono.fill(1);
        {
            // The inner block ends the painter before the image's pixels are read.
            QPainter p(&mono);
            EXPECT_TRUE(grey.Draw(p, QRect(0, 0, 16, 16), QRect(0, 0, 16, 16), nullptr, noHalftone));
        }
        std::set<QRgb> seen;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) seen.insert(mono.pixel(x, y));
        // Nearest colour gives one solid tone; the dither must mix both.
        EXPECT_EQ(seen.size(), noHalftone ? 1u : 2u);
    }
}

TEST(PixelHelpers, HalftoneTablesAndDithering) {
    struct Case {
        int r, g, b, index;
    };
    const Case cases[] = {
        {128, 128, 128, 7}, {96, 96, 96, 229}, {255, 255, 255, 225}, {255, 0, 0, 190}, {0, 0, 0, 226}};
    // The channels are passed as 16.16 fixed point, hence the shifts. Pure red shows the cube
    // formula: 10 + 36 * 5 = 190.
    for (const Case& c : cases) EXPECT_EQ(HalftoneIndex(c.r << 16, c.g << 16, c.b << 16), c.index);
    EXPECT_EQ(ComputeDibSize(3, 2, 24), 24);
    // Rows are rounded up to 32 bits, so 33 one-bit pixels take 8 bytes.
    EXPECT_EQ(ComputeDibSize(33, 1, 1), 8);
    EXPECT_EQ(ComputeDibSize(3, 1, 15), 8);
    // A full circle has 256 steps and 1.0 is 256: step 64 is 90 degrees, and step 32 is 45
    // degrees, 0.7071 * 256 = 181.
    EXPECT_EQ(SineQ8(64), 256);
    EXPECT_EQ(SineQ8(32), 181);
    EXPECT_EQ(CosineQ8(64), 0);

    CDibBitmap grey;
    ASSERT_TRUE(grey.Create(16, 16, 24, nullptr, nullptr, 0x808080));
    const CDibBitmap mono = grey.DitherToMono();
    ASSERT_EQ(mono.GetBitsPerPixel(), 1);
    std::set<int64_t> seen;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) seen.insert(mono.GetPixel(x, y));
    EXPECT_EQ(seen.size(), 2u) << "a pattern, not a solid area";
    const CDibBitmap ht = grey.DitherToHalftone8();
    // Grey 128 has its own table entry, 7, as in the cases above.
    EXPECT_EQ(ht.GetBits()[0], 7);
}

TEST(SizeLimits, DeepImagesAndBitmaps) {
    struct Case {
        int w, h;
        bool allowed;
    };
    // Both sides must lie between 8 and 3840, ends included: the first and last cases sit exactly
    // on the limits, the middle two break one limit each.
    const Case cases[] = {{3840, 8, true}, {3841, 100, false}, {7, 100, false}, {8, 3840, true}};
    for (const Case& c : cases) {
        CRawImage image;
        ASSERT_TRUE(image.Create(kStorePageFile, c.w, c.h, kTypeGrey8, 1));
        EXPECT_EQ(IsDeepImageSizeAllowed(image), c.allowed);
        CDibBitmap dib;
        ASSERT_TRUE(dib.Create(c.w, c.h, 1));
        EXPECT_EQ(IsDibSizeAllowed(dib), c.allowed);
    }
    // An image that was never created has no allowed size either.
    EXPECT_FALSE(IsDeepImageSizeAllowed(CRawImage()));
    EXPECT_FALSE(IsDibSizeAllowed(CDibBitmap()));
}
