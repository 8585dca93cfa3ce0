/*
 * Checks DSCFilterExec against values worked out by hand and against a slow second implementation
 * kept here. A TestImage owns its bytes and the descriptor that points at them; a test fills one,
 * snapshots it or has Reference compute the expected result, and then lets the library filter the
 * image in place. Reference reads the unfiltered pixels, so it has to run before the call under
 * test. Comparing whole byte vectors, padding included, also catches writes outside the samples
 * being filtered.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "camproc/dscproc2.h"

namespace {

// An image in the library's layout, with row padding that must survive every call.
struct TestImage {
    // The descriptor points into bytes, and a default copy leaves the copy's pointer on the
    // original's storage. Get and Set go through bytes, so a copy works as a snapshot as it is,
    // but it needs pixels set anew before the library may filter it.
    DscImageBuffer buffer{};
    std::vector<uint8_t> bytes;
    int samplesPerPixel;
    int sampleBytes;

    // The odd default padding gives 16-bit images an odd stride, for example 23 * 3 * 2 + 3 = 141,
    // so samples in odd rows start at odd offsets. The result has to fit the descriptor's 16-bit
    // stride.
    TestImage(int width, int height, int sampleType, int pixelOrder, int padding = 3) {
        samplesPerPixel = pixelOrder == DSC_ORDER_XRGB ? 4 : 3;
        sampleBytes = sampleType == DSC_SAMPLE_8 ? 1 : 2;
        const int stride = width * samplesPerPixel * sampleBytes + padding;
        bytes.assign(static_cast<size_t>(stride) * height, 0xA5);
        buffer.sampleType = sampleType;
        buffer.byteOrder = 0x4949;
        buffer.width = static_cast<uint16_t>(width);
        buffer.height = static_cast<uint16_t>(height);
        buffer.pixelOrder = pixelOrder;
        buffer.stride = static_cast<uint16_t>(stride);
        buffer.pixels = bytes.data();
    }

    size_t Index(int x, int y, int sample) const {
        return static_cast<size_t>(y) * buffer.stride +
               (static_cast<size_t>(x) * samplesPerPixel + sample) * sampleBytes;
    }
    uint32_t Get(int x, int y, int sample) const {
        const size_t i = Index(x, y, sample);
        // Two-byte samples are put together low byte first and byte by byte, so an odd offset does
        // no harm.
        return sampleBytes == 1 ? bytes[i] : bytes[i] | (bytes[i + 1] << 8);
    }
    void Set(int x, int y, int sample, uint32_t v) {
        const size_t i = Index(x, y, sample);
        bytes[i] = static_cast<uint8_t>(v);
        if (sampleBytes == 2) {
            bytes[i + 1] = static_cast<uint8_t>(v >> 8);
        }
    }
    // Sample position of red (0), green (1) or blue (2).
    int Position(int channel) const {
        // The row is picked by pixelOrder, which must therefore be 0, 1 or 2 here. A test that
        // stores another value in the descriptor has to fill the image first.
        static const int positions[3][3] = {{0, 1, 2}, {2, 1, 0}, {1, 2, 3}};
        return positions[buffer.pixelOrder][channel];
    }
    void Fill(uint32_t v) {
        for (int y = 0; y < buffer.height; ++y) {
            for (int x = 0; x < buffer.width; ++x) {
                for (int c = 0; c < 3; ++c) {
                    Set(x, y, Position(c), v);
                }
            }
        }
    }
    // The shift moves a narrow value to the top of its word: 1023 with shift 6 is stored as 65472.
    // The filler sample of a four-sample pixel is not written.
    void FillRandom(std::mt19937& rng, uint32_t maxValue, int shift) {
        std::uniform_int_distribution<uint32_t> dist(0, maxValue);
        for (int y = 0; y < buffer.height; ++y) {
            for (int x = 0; x < buffer.width; ++x) {
                for (int c = 0; c < 3; ++c) {
                    Set(x, y, Position(c), dist(rng) << shift);
                }
            }
        }
    }
};

// A plain whole-image version of the filter to compare with.
struct ReferenceKernel {
    // The kernel is a cross: the same weights run down the column and along the row through a
    // pixel, and the shared centre counts once, with a weight derived from centreBase.
    int size;
    int centreBase;
    std::vector<int> weights;  // centre entry unused
};
// The weights are symmetric, so the direction of walking does not matter. A kernel reaches size /
// 2 pixels to each side: 9 for kernel 0, 2 for kernel 4.
const ReferenceKernel kReferenceKernels[8] = {
    {19, 265, {-5, -5, -10, -10, -10, -5, 5, 10, 20, 0, 20, 10, 5, -5, -10, -10, -10, -5, -5}},
    {15, 295, {-5, -10, -15, -15, -5, 10, 25, 0, 25, 10, -5, -15, -15, -10, -5}},
    {11, 260, {-5, -15, -20, -5, 25, 0, 25, -5, -20, -15, -5}},
    {9, 175, {-4, -8, -18, 8, 0, 8, -18, -8, -4}},
    {5, 65, {-10, 0, 0, 0, -10}},
    {7, 85, {5, -15, -5, 0, -5, -15, 5}},
    {7, 50, {1, -1, -10, 0, -10, -1, 1}},
    {5, 96, {6, -26, 0, -26, 6}},
};
// Indexed by strength. The factor falls as strength rises, which makes the centre weigh less
// against its negative neighbours and so sharpens more. At strengths 1 to 20 it is at least 1.0,
// which keeps the divisor in Reference above zero for all eight kernels; the smallest is 10, for
// kernel 6 at strength 20.
const double kMultipliers[21] = {0,    9.89, 5.44, 3.88, 3.07, 2.58, 2.24, 2.0,  1.81, 1.67, 1.55,
                                 1.45, 1.37, 1.30, 1.24, 1.19, 1.14, 1.10, 1.06, 1.03, 1.0};

// Returns the bytes expected after filtering. The result starts as a copy of the source, so
// padding, filler and unselected channels carry over unchanged. Type must be 0 to 7 and strength 1
// to 20, since both index tables unchecked.
std::vector<uint8_t> Reference(const TestImage& source, int type, int strength, int channelSet) {
    TestImage result = source;
    const ReferenceKernel& k = kReferenceKernels[type];
    std::vector<int> w = k.weights;
    const int half = k.size / 2;
    // The product is cut to a whole number: kernel 4 at strength 9 gives 65 * 1.67 = 108.55, so
    // 108. The tiny addend keeps a product that should be whole from falling just below it in
    // floating point.
    w[half] = static_cast<int>(k.centreBase * kMultipliers[strength] + 1e-9);
    int sum = w[half];
    for (int i = 0; i < k.size; ++i) {
        // Off-centre weights count twice, once per arm of the cross. Kernel 4 at strength 9 thus
        // divides by 108 - 2 * 20 = 68.
        sum += i == half ? 0 : 2 * w[i];
    }
    // Both tables are indexed by the sample type code: the unused low bits of a word, and the
    // largest value on the sample's own scale.
    const int shifts[5] = {0, 6, 4, 2, 0};
    const int maxima[5] = {255, 1023, 4095, 16383, 65535};
    const int shift = shifts[source.buffer.sampleType];
    const int maxValue = maxima[source.buffer.sampleType];
    const int width = source.buffer.width;
    const int height = source.buffer.height;
    // Reads outside the image repeat the nearest edge pixel. Reading from source, not result,
    // keeps pixels already filtered from feeding into their neighbours.
    auto at = [&](int x, int y, int position) {
        x = std::clamp(x, 0, width - 1);
        y = std::clamp(y, 0, height - 1);
        return static_cast<int64_t>(source.Get(x, y, position) >> shift);
    };
    for (int c = 0; c < 3; ++c) {
        if (channelSet != 3 && channelSet != c) {
            continue;
        }
        const int position = source.Position(c);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                int64_t total = 0;
                for (int l = 0; l < k.size; ++l) {
                    total += w[l] * at(x, y + l - half, position);
                    if (l != half) {
                        total += w[l] * at(x + l - half, y, position);
                    }
                }
                // Division truncates toward zero and the limits come afterwards, so a negative
                // total ends as 0 and an overshoot as the scale's maximum.
                const int64_t value = std::clamp<int64_t>(total / sum, 0, maxValue);
                result.Set(x, y, position, static_cast<uint32_t>(value << shift));
            }
        }
    }
    return result.bytes;
}

// On a flat image the weighted total is the value times the divisor, so the division must return
// the value exactly, even at the top of the scale where there is no headroom.
TEST(SharpenFilter, UniformImageStaysUniform) {
    struct Case {
        int sampleType;
        int pixelOrder;
        uint32_t value;
    };
    const Case cases[] = {
        {DSC_SAMPLE_8, DSC_ORDER_RGB, 200},         {DSC_SAMPLE_8, DSC_ORDER_XRGB, 255},
        {DSC_SAMPLE_12, DSC_ORDER_BGR, 3000u << 4}, {DSC_SAMPLE_16, DSC_ORDER_RGB, 50000},
        {DSC_SAMPLE_16, DSC_ORDER_RGB, 65535},
    };
    for (const Case& c : cases) {
        // With 17 rows the image is shorter than the 19 weights of kernel 0: from row 8 the column
        // arm runs over both the top and the bottom edge.
        TestImage image(23, 17, c.sampleType, c.pixelOrder);
        image.Fill(c.value);
        const std::vector<uint8_t> before = image.bytes;
        for (int type = 0; type < 8; ++type) {
            for (int strength = 1; strength <= 20; ++strength) {
                // The same image goes through all 160 combinations in turn, so a deviation stops
                // the test at the first combination that causes it.
                ASSERT_EQ(DSCFilterExec(type, strength, 3, &image.buffer), DSC_OK);
                ASSERT_EQ(image.bytes, before)
                    << "sample type " << c.sampleType << " type " << type << " strength " << strength;
            }
        }
    }
}

// 5 x 5 of 100 with 200 in the middle, kernel 4 at full strength: the centre gets
// (200 * 65 - 4 * 10 * 100) / 25 = 360, and the pixel two to its left sees the bright centre
// through a negative weight: (45 * 100 - 10 * 100 - 10 * 200) / 25 = 60.
TEST(SharpenFilter, SpotThroughKernelFour) {
    struct Case {
        int sampleType;
        uint32_t scale;
        uint32_t centre;
    };
    // The 8-bit case cannot hold 360 and is limited to 255. The 12-bit case stores everything
    // times 16, so its centre is the word 5760.
    for (const Case c :
         {Case{DSC_SAMPLE_8, 1, 255}, Case{DSC_SAMPLE_16, 1, 360}, Case{DSC_SAMPLE_12, 16, 360}}) {
        TestImage image(5, 5, c.sampleType, DSC_ORDER_RGB);
        image.Fill(100 * c.scale);
        for (int s = 0; s < 3; ++s) {
            image.Set(2, 2, s, 200 * c.scale);
        }
        ASSERT_EQ(DSCFilterExec(4, 20, 3, &image.buffer), DSC_OK);
        EXPECT_EQ(image.Get(2, 2, 0), c.centre * c.scale);
        EXPECT_EQ(image.Get(0, 2, 1), 60 * c.scale);
        EXPECT_EQ(image.Get(2, 0, 2), 60 * c.scale);
        // The bright spot lies diagonally from this pixel, on neither arm of the cross, so the
        // flat value stays.
        EXPECT_EQ(image.Get(1, 1, 0), 100 * c.scale);
    }
}

// Images taller than one strip of 300 rows must come out as if filtered whole: no seams where
// strips meet, whatever the kernel size.
TEST(SharpenFilter, StripsMatchWholeImageFiltering) {
    std::mt19937 rng(7);
    // 301 rows leave a second strip of a single row; 650 rows make strips of 300, 300 and 50.
    for (int height : {301, 650}) {
        for (int type = 0; type < 8; ++type) {
            // A width of 13 is also less than the 19 weights of kernel 0, so the row arm meets
            // both side edges.
            TestImage image(13, height, DSC_SAMPLE_8, DSC_ORDER_RGB);
            image.FillRandom(rng, 255, 0);
            const std::vector<uint8_t> expected = Reference(image, type, 9, 3);
            ASSERT_EQ(DSCFilterExec(type, 9, 3, &image.buffer), DSC_OK);
            ASSERT_EQ(image.bytes, expected) << "height " << height << " type " << type;
        }
    }
}

// One channel is filtered; the other two, the filler sample and the row padding keep their bytes.
TEST(SharpenFilter, ChannelSetTouchesOnlyItsChannel) {
    std::mt19937 rng(11);
    for (int order : {DSC_ORDER_RGB, DSC_ORDER_BGR, DSC_ORDER_XRGB}) {
        for (int sampleType : {DSC_SAMPLE_8, DSC_SAMPLE_16}) {
            for (int channelSet = 0; channelSet < 3; ++channelSet) {
                TestImage image(21, 19, sampleType, order);
                image.FillRandom(rng, sampleType == DSC_SAMPLE_8 ? 255 : 65535, 0);
                // FillRandom skips the filler sample, so it gets a value of its own here,
                // different from the padding bytes.
                if (order == DSC_ORDER_XRGB) {
                    for (int y = 0; y < 19; ++y) {
                        for (int x = 0; x < 21; ++x) {
                            image.Set(x, y, 0, 0x5A);
                        }
                    }
                }
                const TestImage before = image;
                const std::vector<uint8_t> expected = Reference(image, 3, 12, channelSet);
                ASSERT_EQ(DSCFilterExec(3, 12, channelSet, &image.buffer), DSC_OK);
                ASSERT_EQ(image.bytes, expected) << "order " << order << " channel " << channelSet;
                // Without this check the test would also pass if neither the library nor Reference
                // changed anything.
                ASSERT_NE(image.bytes, before.bytes) << "order " << order << " channel " << channelSet;
            }
        }
    }
}

// 10-, 12- and 14-bit samples sit in the top bits of 16-bit words: they are filtered on their own
// scale, limited to it, and written back to the top bits. Samples of channels not filtered keep
// every bit.
TEST(SharpenFilter, NarrowSamplesKeepTheirScale) {
    struct Case {
        int sampleType;
        int shift;
        uint32_t maxValue;
    };
    std::mt19937 rng(3);
    for (const Case c :
         {Case{DSC_SAMPLE_10, 6, 1023}, Case{DSC_SAMPLE_12, 4, 4095}, Case{DSC_SAMPLE_14, 2, 16383}}) {
        TestImage image(17, 15, c.sampleType, DSC_ORDER_RGB);
        image.FillRandom(rng, c.maxValue, c.shift);
        // Kernel 7 at full strength weighs the centre 96 over a divisor of 16, so a maximal sample
        // among these random neighbours overshoots and has to be limited.
        image.Set(8, 7, 1, c.maxValue << c.shift);
        image.Set(8, 7, 0, (c.maxValue << c.shift) | 1);  // stray low bit in red
        const std::vector<uint8_t> expected = Reference(image, 7, 20, 1);
        // Green is the channel filtered, so red must come back with its stray bit: 65473 for
        // 10-bit samples, not 65472.
        const uint32_t red = image.Get(8, 7, 0);
        ASSERT_EQ(DSCFilterExec(7, 20, 1, &image.buffer), DSC_OK);
        EXPECT_EQ(image.bytes, expected) << "sample type " << c.sampleType;
        EXPECT_EQ(image.Get(8, 7, 1), c.maxValue << c.shift) << "bright spot limited to the sample scale";
        EXPECT_EQ(image.Get(8, 7, 0), red);
        for (int y = 0; y < 15; ++y) {
            for (int x = 0; x < 17; ++x) {
                // The result is shifted back up, which leaves the low bits zero: six of them for
                // 10-bit samples.
                ASSERT_EQ(image.Get(x, y, 1) & ((1u << c.shift) - 1), 0u);
            }
        }
    }
}

// Out-of-range arguments and empty images count as nothing to do: the call reports DSC_OK and
// changes no byte. This differs from an unusable descriptor, which yields an error.
TEST(SharpenFilter, ArgumentsOutsideTheirRangeLeaveTheImage) {
    struct Case {
        const char* what;
        int type;
        int strength;
        int channelSet;
        int pixelOrder;
        int width;
        int height;
    };
    const Case cases[] = {
        {"strength 0", 4, 0, 3, 0, 9, 9},     {"strength 21", 4, 21, 3, 0, 9, 9},
        {"type 8", 8, 10, 3, 0, 9, 9},        {"type -1", -1, 10, 3, 0, 9, 9},
        {"channel set 4", 4, 10, 4, 0, 9, 9}, {"channel set -1", 4, 10, -1, 0, 9, 9},
        {"pixel order 3", 4, 10, 3, 3, 9, 9}, {"pixel order -1", 4, 10, 3, -1, 9, 9},
        {"no rows", 4, 10, 3, 0, 9, 0},       {"no columns", 4, 10, 3, 0, 0, 9},
    };
    std::mt19937 rng(5);
    for (const Case& c : cases) {
        // At least one pixel is allocated, so there are bytes to compare even when the descriptor
        // claims no rows or columns. The descriptor is altered after filling because FillRandom
        // relies on its size and pixel order.
        TestImage image(std::max(c.width, 1), std::max(c.height, 1), DSC_SAMPLE_8, DSC_ORDER_RGB);
        image.FillRandom(rng, 255, 0);
        image.buffer.width = static_cast<uint16_t>(c.width);
        image.buffer.height = static_cast<uint16_t>(c.height);
        image.buffer.pixelOrder = c.pixelOrder;
        const std::vector<uint8_t> before = image.bytes;
        EXPECT_EQ(DSCFilterExec(c.type, c.strength, c.channelSet, &image.buffer), DSC_OK) << c.what;
        EXPECT_EQ(image.bytes, before) << c.what;
    }
}

TEST(SharpenFilter, OnlyTheLow16BitsOfTheArgumentsCount) {
    std::mt19937 rng(9);
    TestImage a(11, 11, DSC_SAMPLE_8, DSC_ORDER_RGB);
    a.FillRandom(rng, 255, 0);
    TestImage b = a;
    // Without this the second call would filter a's storage again and leave b's bytes as they
    // were.
    b.buffer.pixels = b.bytes.data();
    ASSERT_EQ(DSCFilterExec(4, 20, 2, &a.buffer), DSC_OK);
    // The low halves are 4, 20 and 2, as in the first call. Taken at full width the values would
    // be out of range and leave b unfiltered.
    ASSERT_EQ(DSCFilterExec(0x10004, 0x70014, 0x20002, &b.buffer), DSC_OK);
    EXPECT_EQ(a.bytes, b.bytes);
}

TEST(SharpenFilter, UnusableDescriptorIsRefused) {
    EXPECT_EQ(DSCFilterExec(4, 10, 3, nullptr), DSC_ERR_BAD_ARGUMENT);
    TestImage image(9, 9, DSC_SAMPLE_16, DSC_ORDER_RGB, 0);
    image.Fill(1000);
    const std::vector<uint8_t> before = image.bytes;
    // A row needs 9 * 3 * 2 = 54 bytes; 53 is the largest stride that must be refused.
    image.buffer.stride = static_cast<uint16_t>(9 * 3 * 2 - 1);  // rows would overlap
    EXPECT_EQ(DSCFilterExec(4, 10, 3, &image.buffer), DSC_ERR_BAD_ARGUMENT);
    EXPECT_EQ(image.bytes, before);
    // The valid stride goes back first, so that the null pixel pointer is the one remaining
    // defect.
    image.buffer.stride = static_cast<uint16_t>(9 * 3 * 2);
    image.buffer.pixels = nullptr;
    EXPECT_EQ(DSCFilterExec(4, 10, 3, &image.buffer), DSC_ERR_BAD_ARGUMENT);
}

}  // namespace
