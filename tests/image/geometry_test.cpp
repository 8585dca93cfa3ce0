/*
 * Checks turning, flipping, fitting and depth conversion of CRawImage against results obtained
 * independently. Helpers build a small RGB picture, load it row by row into an image and read it
 * back in picture order, so comparisons hold whatever the stored row order or pixel store.
 * Rotations are compared with the output of ImageMagick's convert, which therefore has to be
 * runnable; the other expectations are worked out by hand. The conversion tests also check which
 * properties a new pixel layout must carry over.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <cstring>
#include <vector>

#include "image/raw_image.h"
#include "tests/support/magick.h"

using namespace kv;
using kvtest::MagickRgb;

namespace {

// A 5 x 3 picture whose every pixel differs; R, G, B top row first.
std::vector<uint8_t> Picture(int w, int h) {
    std::vector<uint8_t> rgb;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The factors keep values within a byte for the sizes used here: at 5 x 3 the largest
            // are 161, 122 and 50, so no two pixels become equal through wrapping.
            rgb.push_back(uint8_t(40 * x + 1));
            rgb.push_back(uint8_t(60 * y + 2));
            rgb.push_back(uint8_t(7 * x + 11 * y));
        }
    return rgb;
}

CRawImage FromRgb(int w, int h, const std::vector<uint8_t>& rgb, int orientation,
                  PixelStoreKind kind = kStoreHeap) {
    CRawImage image;
    // The two resolutions differ on purpose: a quarter turn that forgot to swap them would go
    // unnoticed with equal values.
    EXPECT_TRUE(image.Create(kind, w, h, kTypeRgb24, orientation, nullptr, nullptr, 300.0f, 72.0f));
    // Rows are copied one at a time because stored rows are padded to 4 bytes: 5 pixels take 15
    // bytes but the stride is 16. GetRow counts from the top of the picture, so the same data
    // suits both orientations.
    for (int y = 0; y < h; ++y) std::memcpy(image.GetRow(y), rgb.data() + 3 * w * y, size_t(3 * w));
    return image;
}

std::vector<uint8_t> ToRgb(const CRawImage& image) {
    std::vector<uint8_t> rgb;
    for (int y = 0; y < image.Height(); ++y) {
        const uint8_t* r = image.GetRow(y);
        // Takes only the pixel bytes of the row, leaving out the padding, so the result can be
        // compared directly with tightly packed RGB.
        rgb.insert(rgb.end(), r, r + 3 * image.Width());
    }
    return rgb;
}

std::vector<uint8_t> MagickRotate(int w, int h, const std::vector<uint8_t>& rgb, int degrees) {
    const QString in = kvtest::OutputPath("rotate_in.ppm");
    QFile f(in);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(kvtest::Ppm(w, h, rgb));
    // Closing flushes the picture to disk; convert opens the file by path and could otherwise read
    // an incomplete one.
    f.close();
    const QByteArray out =
        kvtest::Run("convert", {in, "-rotate", QString::number(degrees), "-depth", "8", "rgb:-"});
    return std::vector<uint8_t>(out.begin(), out.end());
}

}  // namespace

TEST(Geometry, RotateMatchesImageMagickClockwise) {
    const int w = 5, h = 3;
    const std::vector<uint8_t> rgb = Picture(w, h);
    for (int degrees : {90, 180, 270, -90}) {
        const std::vector<uint8_t> expected = MagickRotate(w, h, rgb, degrees);
        // Turns by multiples of 90 degrees keep the pixel count, so 5 x 3 gives 45 bytes either
        // way. A failed or empty convert run stops here instead of producing a misleading pixel
        // mismatch.
        ASSERT_EQ(expected.size(), rgb.size());
        for (int orientation : {0, 1}) {
            for (PixelStoreKind kind : {kStoreHeap, kStoreTempFile}) {
                SCOPED_TRACE(testing::Message()
                             << degrees << " orientation " << orientation << " store " << kind);
                CRawImage image = FromRgb(w, h, rgb, orientation, kind);
                image.Rotate(degrees);
                // The remainder keeps its sign in C++: -90 % 180 is -90, so comparing with zero
                // also recognises negative quarter turns.
                const bool quarter = degrees % 180 != 0;
                EXPECT_EQ(image.Width(), quarter ? h : w);
                EXPECT_EQ(image.Height(), quarter ? w : h);
                EXPECT_EQ(image.XResolution(), quarter ? 72.0f : 300.0f);
                EXPECT_EQ(image.Orientation(), orientation);
                EXPECT_EQ(ToRgb(image), expected);
            }
        }
    }
}

TEST(Geometry, FullTurnsAndFlips) {
    const std::vector<uint8_t> rgb = Picture(4, 3);
    for (int degrees : {0, 360, -720}) {
        CRawImage image = FromRgb(4, 3, rgb, 1);
        const uint8_t* before = image.GetPixels();
        image.Rotate(degrees);
        // An unchanged pixel address shows that whole turns, negative ones included, leave the
        // block in place rather than building a new one.
        EXPECT_EQ(image.GetPixels(), before);
        EXPECT_EQ(ToRgb(image), rgb);
    }
    CRawImage image = FromRgb(4, 3, rgb, 1);
    image.Flip(false, true);
    // A vertical flip is visible as a changed orientation, from 1 to 0; the second one must bring
    // back the original picture.
    EXPECT_EQ(image.Orientation(), 0);
    image.Flip(false, true);
    EXPECT_EQ(ToRgb(image), rgb);
    image.Flip(true, false);
    // Pixel 3 of the top row starts at byte 3 * 3 = 9, and its red value is 40 * 3 + 1 = 121.
    EXPECT_EQ(image.GetRow(0)[0], rgb[9]);  // the last pixel of the top row came first

    CRawImage mono;
    // Three 1-bit pixels fit in one byte, but a stored row takes 4 bytes, hence two groups of
    // four. Orientation 1 makes the first group the bottom row.
    const uint8_t bits[8] = {0x80, 0, 0, 0, 0x40, 0, 0, 0};
    ASSERT_TRUE(mono.Create(kStoreHeap, 3, 2, kTypeBits1, 1, bits));
    mono.Flip(true, false);
    EXPECT_EQ(mono.GetStoredRow(0)[0], 0x80) << "pixels below 8 bits are not mirrored";
    // A 1-bit picture turned by 90 degrees moves bit by bit.
    mono.Rotate(90);
    ASSERT_EQ(mono.Width(), 2);
    ASSERT_EQ(mono.Height(), 3);
    // Picture rows: top = stored row 1 (0x40: pixel 1 set), bottom = stored row 0 (pixel 0 set).
    // Clockwise: new column 0 is the old bottom row, new column 1 the old top row.
    EXPECT_EQ(mono.GetRow(0)[0] & 0xC0, 0x80);
    EXPECT_EQ(mono.GetRow(1)[0] & 0xC0, 0x40);
    EXPECT_EQ(mono.GetRow(2)[0] & 0xC0, 0x00);
}

TEST(Geometry, ResizeToFitNeverEnlarges) {
    CRawImage image = FromRgb(640, 480, std::vector<uint8_t>(640 * 480 * 3, 5), 1);
    // The picture already fits the box, so the call succeeds without touching size, store or
    // resolution.
    EXPECT_TRUE(image.ResizeToFit(1024, 1024, kScaleBilinear));
    EXPECT_EQ(image.Width(), 640);
    EXPECT_EQ(image.StorageKind(), kStoreHeap);
    EXPECT_EQ(image.XResolution(), 300.0f);
    // The width is the limiting side: 160 / 640 is a quarter, and 480 / 4 gives 120. A real resize
    // moves the image to the page-file store and sets the resolution to 96, unlike the untouched
    // case above.
    EXPECT_TRUE(image.ResizeToFit(160, 160, kScaleBicubic));
    EXPECT_EQ(image.Width(), 160);
    EXPECT_EQ(image.Height(), 120);
    EXPECT_EQ(image.StorageKind(), kStorePageFile);
    EXPECT_EQ(image.XResolution(), 96.0f);
}

TEST(Depth, ConversionsTo24Bits) {
    struct Case {
        const char* name;
        ImageTypeCode type;
        std::vector<uint8_t> pixel;  // one pixel as stored
        ImageTypeCode to;
        std::vector<uint8_t> expected;
    };
    const Case cases[] = {
        {"indexed via palette (R, G, B)", kTypeIndexed8, {1}, kTypeRgb24, {0x30, 0x20, 0x10}},
        {"grey 16: high byte three times", kTypeGrey16, {0x34, 0xAB}, kTypeRgb24, {0xAB, 0xAB, 0xAB}},
        {"RGB 48: high bytes", kTypeRgb48, {1, 0x11, 2, 0x22, 3, 0x33}, kTypeRgb24, {0x11, 0x22, 0x33}},
        {"BGR 48: high bytes", kTypeBgr48, {1, 0x11, 2, 0x22, 3, 0x33}, kTypeBgr24, {0x11, 0x22, 0x33}},
        // 0x7FFF and 0b0_10101_01010_00101: 5-5-5 with blue lowest, bit 15 ignored.
        {"5-5-5 white", kTypeBgr555, {0xFF, 0xFF}, kTypeBgr24, {0xF8, 0xF8, 0xF8}},
        {"5-5-5 mixed", kTypeBgr555, {0x45, 0x55}, kTypeBgr24, {0x28, 0x50, 0xA8}},
    };
    // Entry 1 is blue, green, red, so the RGB result reads 0x30, 0x20, 0x10. Entries not listed
    // are zero.
    const RgbQuad palette[256] = {{}, {0x10, 0x20, 0x30, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CRawImage image;
        ASSERT_TRUE(image.Create(kStorePageFile, 1, 1, c.type, 1, nullptr, palette, 200.0f, 100.0f, 70));
        // The largest sample pixel is 6 bytes and the stride for it is 8, so the copy stays inside
        // the single row.
        std::memcpy(image.GetRow(0), c.pixel.data(), c.pixel.size());
        ASSERT_TRUE(image.ConvertToBitsPerPixel(24));
        EXPECT_EQ(image.Type(), c.to);
        EXPECT_EQ(image.StorageKind(), kStorePageFile);
        EXPECT_EQ(image.Quality(), 70);
        EXPECT_EQ(image.XResolution(), 200.0f);
        EXPECT_EQ(std::vector<uint8_t>(image.GetRow(0), image.GetRow(0) + 3), c.expected);
    }
    // Layouts with at least 24 bits a pixel count as already converted: the call reports success
    // and keeps the type, even for the 32-bit one.
    for (ImageTypeCode same : {kTypeBgr24, kTypeRgb24, kTypeBgrx32}) {
        CRawImage image;
        ASSERT_TRUE(image.Create(kStoreHeap, 2, 2, same, 1));
        EXPECT_TRUE(image.ConvertToBitsPerPixel(24));
        EXPECT_EQ(image.Type(), same);
    }
    CRawImage grey;
    ASSERT_TRUE(grey.Create(kStoreHeap, 2, 2, kTypeGrey8, 1));
    // 8-bit grey is refused here, whereas 16-bit grey in the table above is expanded to three
    // channels.
    EXPECT_FALSE(grey.ConvertToBitsPerPixel(24));
    CRawImage deep;
    ASSERT_TRUE(deep.Create(kStoreHeap, 1, 1, kTypeGrey16, 1));
    // Samples are stored low byte first, so byte 1 is the high byte, the one that survives the
    // reduction to 8 bits.
    deep.GetRow(0)[1] = 0x7E;
    ASSERT_TRUE(deep.ConvertToBitsPerChannel(8));
    EXPECT_EQ(deep.Type(), kTypeGrey8);
    EXPECT_EQ(deep.GetRow(0)[0], 0x7E);
}
