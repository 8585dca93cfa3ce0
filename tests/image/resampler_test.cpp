/*
 * Tests bilinear and bicubic scaling, then the blending of an overlay into an image. Uniform
 * sources expose rounding and weighting errors, since a changed value can come only from the
 * arithmetic, while small patterned sources show that edges and row order are kept. Scaling goes
 * through CRawImage except in the edge test, which calls the resampler on unpadded buffers.
 * Blending is compared with integer formulas worked out by hand, where the places of truncation
 * are part of the expected result.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "image/raw_image.h"
#include "image/resampler.h"

using namespace kv;

namespace {

CRawImage Uniform(int w, int h, ImageTypeCode type, uint8_t value, int orientation = 1) {
    CRawImage image;
    EXPECT_TRUE(image.Create(kStoreHeap, w, h, type, orientation));
    image.Fill(value);
    return image;
}

// Every pixel byte of the picture (padding left out).
std::set<int> ValuesOf(const CRawImage& image) {
    std::set<int> seen;
    // Types below 8 bits report 0 bytes a pixel and would give an empty set, so this suits only
    // whole-byte layouts.
    const int64_t bytes = int64_t(image.Width()) * image.BytesPerPixel();
    for (int y = 0; y < image.Height(); ++y)
        for (int64_t i = 0; i < bytes; ++i) seen.insert(image.GetRow(y)[i]);
    return seen;
}

}  // namespace

TEST(Bilinear, UniformStaysUniformAtEveryScale) {
    const int sizes[][2] = {{1, 1}, {7, 5}, {16, 16}, {33, 2}, {64, 48}, {100, 1}, {3, 97}};
    // In the 16-bit types the fill makes each sample 0xB7B7. High and low byte agree, so one
    // expected byte value serves all four types.
    for (ImageTypeCode type : {kTypeBgr24, kTypeGrey8, kTypeRgb48, kTypeGrey16}) {
        const CRawImage src = Uniform(16, 12, type, 0xB7);
        for (const auto& s : sizes) {
            SCOPED_TRACE(testing::Message() << type << " " << s[0] << "x" << s[1]);
            CRawImage dst;
            ASSERT_TRUE(dst.Create(kStoreHeap, s[0], s[1], type, 1));
            src.ScaleBilinearInto(dst);
            EXPECT_EQ(ValuesOf(dst), std::set<int>{0xB7});
        }
    }
}

TEST(Bilinear, SameSizeCopiesBytesAndBottomUpStaysUpright) {
    CRawImage src;
    ASSERT_TRUE(src.Create(kStoreHeap, 5, 4, kTypeBgr24, 1));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 15; ++x) src.GetRow(y)[x] = uint8_t(y * 40 + x);
    CRawImage same;
    ASSERT_TRUE(same.Create(kStoreHeap, 5, 4, kTypeBgr24, 1));
    src.ScaleBilinearInto(same);
    // Compares the stored block as a whole, padding included, not just the visible pixels.
    EXPECT_EQ(std::memcmp(same.GetPixels(), src.GetPixels(), size_t(src.BlockSize())), 0);

    // Enlarge a bottom-up image into a top-down one: picture row 0 stays on top.
    CRawImage up;
    ASSERT_TRUE(up.Create(kStoreHeap, 10, 8, kTypeBgr24, 0));
    src.ScaleBilinearInto(up);
    // With the rows upside down the first value would be 120, from picture row 3, instead of 0.
    EXPECT_EQ(up.GetRow(0)[0], src.GetRow(0)[0]);
    EXPECT_EQ(up.GetRow(7)[0], src.GetRow(3)[0]);
    EXPECT_EQ(up.GetRow(1)[0], (0 + 40) / 2);  // halfway between picture rows 0 and 1
}

TEST(Bicubic, PhasePatternOnUniformArea) {
    // Each of the four weighted terms is truncated, so a uniform area comes back within one step.
    struct Case {
        uint8_t value;
        std::set<int> allowed;
        std::set<int> mustSee;
    };
    // Requiring 199 as well as 200 pins the truncation itself: rounding the terms would give a
    // smoother result and fail. For 255 the set also catches a sum that wraps past the byte range,
    // and for 0 no drift is allowed.
    const Case cases[] = {{200, {199, 200, 201}, {199, 200}}, {255, {254, 255}, {254, 255}}, {0, {0}, {0}}};
    // One-row images: the vertical pass only copies, so each value shows a single pass.
    for (const Case& c : cases) {
        for (int width : {29, 53, 97}) {
            SCOPED_TRACE(testing::Message() << int(c.value) << " -> " << width);
            const CRawImage src = Uniform(40, 1, kTypeBgr24, c.value);
            CRawImage dst;
            ASSERT_TRUE(dst.Create(kStoreHeap, width, 1, kTypeBgr24, 1));
            src.ScaleBicubicInto(dst);
            const std::set<int> seen = ValuesOf(dst);
            for (int v : seen) EXPECT_TRUE(c.allowed.count(v)) << v;
            // Some positions must lose a step and others must not, so the check would also fail if
            // the weights no longer varied along the line.
            for (int v : c.mustSee) EXPECT_TRUE(seen.count(v)) << v;
        }
    }
}

TEST(Bicubic, EdgesCopyAndEnlargementStaysInsideTheLine) {
    // Size pairs where the last interpolated pixel's far neighbour lies past the source line.
    const int pairs[][2] = {{2, 5}, {3, 7}, {5, 11}, {7, 8}, {10, 31}, {1, 9}};
    for (const auto& p : pairs) {
        SCOPED_TRACE(testing::Message() << p[0] << "->" << p[1]);
        // Exactly sized heap blocks so that ASan sees any read past a line.
        std::vector<uint8_t> src(size_t(p[0]) * 3);
        // All three channels of a pixel share one value, rising by 30 per pixel. In the 10-pixel
        // line the last one wraps from 290 to 34, which does no harm because only the end pixels
        // are compared.
        for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(20 + 30 * (i / 3));
        std::vector<uint8_t> dst(size_t(p[1]) * 3);
        ScaleBlocks b;
        b.src = src.data();
        b.dst = dst.data();
        b.srcWidth = p[0];
        b.srcHeight = 1;
        b.dstWidth = p[1];
        b.dstHeight = 1;
        b.srcRect = {0, 0, p[0], 1};
        b.dstRect = {0, 0, p[1], 1};
        // The stride is the bare line length, 6 bytes for two pixels. Padding to 4 bytes would
        // hide a read just past the line.
        b.srcStride = int64_t(src.size());
        b.dstStride = int64_t(dst.size());
        b.channels = 3;
        b.bitsPerChannel = 8;
        ASSERT_TRUE(CResampler::ScaleBicubic(b));
        EXPECT_EQ(dst[0], src[0]);
        EXPECT_EQ(dst[dst.size() - 1], src[src.size() - 1]);
    }
    // 48-bit, one pixel wide: every target pixel copies it.
    CRawImage one;
    ASSERT_TRUE(one.Create(kStoreHeap, 1, 1, kTypeRgb48, 1));
    // The six bytes all differ, so a swap of channels or of the high and low byte of a sample
    // would show.
    const uint8_t px[6] = {0x34, 0x12, 0x78, 0x56, 0xBC, 0x9A};
    std::memcpy(one.GetRow(0), px, 6);
    CRawImage wide;
    ASSERT_TRUE(wide.Create(kStoreHeap, 6, 3, kTypeRgb48, 1));
    one.ScaleBicubicInto(wide);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 6; ++x) ASSERT_EQ(std::memcmp(wide.GetRow(y) + 6 * x, px, 6), 0);
}

TEST(Bicubic, RefusesOtherLayouts) {
    const CRawImage grey = Uniform(8, 8, kTypeGrey8, 1);
    CRawImage dst = Uniform(4, 4, kTypeGrey8, 0);
    // The scaling call reports an unsupported layout by throwing std::bad_alloc, while Resize
    // below turns the refusal into false and keeps the image at its old size.
    EXPECT_THROW(grey.ScaleBicubicInto(dst), std::bad_alloc);
    CRawImage big = Uniform(8, 8, kTypeGrey8, 9);
    EXPECT_FALSE(big.Resize(4, 4, kScaleBicubic));
    EXPECT_EQ(big.Width(), 8);
}

TEST(Compositor, BlendModesMatchHandComputedValues) {
    // D = 100 (image), S = 200 (overlay), p = 60.
    struct Case {
        int mode;
        int expected;
    };
    // E = 40 * 100 / 100 = 40; p * S / 100 = 120.
    const Case cases[] = {
        {0, 160},                                                      // 40 + 120
        {1, 100 * (120 + 102) / 255},                                  // 87
        {2, 255 - (255 - 120) * (255 - 100) / 255},                    // 173
        {3, 40 + 60 * ((2 * 100 * 200) / 255) / 100},                  // overlay mix: 40 + 93 = 133
        {4, 40 + 60 * (50 + 156 / 2) / 100},                           // 40 + 60 * 128 / 100 = 116
        {5, 255 - ((255 - (2 * 72 * 60) / 100) * (255 - 100)) / 255},  // 255 - 102 = 153
        {6, 20},                                                       // |120 - 100|
        {7, 160},
        {8, 100},
        {9, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        CRawImage image = Uniform(4, 3, kTypeBgr24, 100);
        const uint8_t overlay[12] = {200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200};
        ASSERT_TRUE(image.RenderRegion(overlay, 2, 2, 6, false, true, ImageRect{1, 1, 3, 3}, 60, nullptr, 0,
                                       c.mode, nullptr, nullptr));
        // Byte 3 of row 1 is the first channel of pixel (1, 1), the top left corner of the
        // rectangle; the same byte in row 0 lies just above it.
        EXPECT_EQ(image.GetRow(1)[3], c.expected);
        EXPECT_EQ(image.GetRow(0)[3], 100) << "outside the rectangle";
    }
}

TEST(Compositor, OrderKeyMaskAndSwitches) {
    CRawImage image = Uniform(2, 1, kTypeRgb24, 10);
    // The image is RGB but the overlay is blue first, so the channels have to be reversed on the
    // way in.
    const uint8_t overlay[6] = {1, 2, 3, 9, 9, 9};  // B, G, R in DIB order
    const uint8_t key[3] = {9, 9, 9};
    const uint8_t mask[6] = {0, 0, 255, 0, 0, 0};
    const bool switches[3] = {true, true, true};
    // Opacity is 0, so a changed pixel can only come from the key colour.
    ASSERT_TRUE(image.RenderRegion(overlay, 2, 1, 6, false, true, ImageRect{0, 0, 2, 1}, 0, mask, 6, 0, key,
                                   switches));
    // First pixel: opacity 0 keeps the image, mask 255 on the last byte keeps it too.
    EXPECT_EQ(image.GetRow(0)[0], 10);
    // Second pixel matches the key colour: copied whatever the opacity.
    EXPECT_EQ(image.GetRow(0)[3], 9);
    CRawImage full = Uniform(1, 1, kTypeRgb24, 0);
    const bool onlyRed[3] = {true, false, false};
    // Full opacity would replace all three channels; the switches let only red through, so green
    // stays 0 although the overlay holds 2 there.
    ASSERT_TRUE(full.RenderRegion(overlay, 1, 1, 3, false, true, ImageRect{0, 0, 1, 1}, 100, nullptr, 0, 0,
                                  nullptr, onlyRed));
    EXPECT_EQ(full.GetRow(0)[0], 3) << "overlay reversed into R, G, B";
    EXPECT_EQ(full.GetRow(0)[1], 0);
}
