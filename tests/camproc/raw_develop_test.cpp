// Preview and full development of generated raw files, and the development steps.
#include <algorithm>
#include <cstdio>
#include <set>

#include "camproc/raw_develop.h"
#include "raw_test_support.h"
#include "tests/support/file_bytes.h"

namespace {

using rawtest::RawTest;

// An image buffer as a caller would supply it. buffer.pixels points into the pixels vector, so the
// object must outlive the call that fills it, and a copy would still point at the original's
// bytes.
struct Image {
    DscImageBuffer buffer{};
    std::vector<uint8_t> pixels;
    Image(int width, int height, int32_t order = DSC_ORDER_RGB, int extraStride = 0) {
        const int bpp = order == DSC_ORDER_XRGB ? 4 : 3;
        buffer.width = static_cast<uint16_t>(width);
        buffer.height = static_cast<uint16_t>(height);
        buffer.pixelOrder = order;
        // Bytes per row including padding: 100 RGB pixels with 7 extra bytes give 307. The field
        // has 16 bits, which limits the widths a test can use.
        buffer.stride = static_cast<uint16_t>(width * bpp + extraStride);
        // The filler is not zero, so a test can tell padding that the library cleared from padding
        // it left alone.
        pixels.assign(static_cast<size_t>(buffer.stride) * height, 0xAB);
        buffer.pixels = pixels.data();
    }
    // Collects the different pixel values, leaving out row padding; for XRGB the unused byte
    // counts as part of the pixel. A size of 1 means the image has a single colour.
    std::set<std::vector<uint8_t>> DistinctPixels() const {
        std::set<std::vector<uint8_t>> out;
        const int bpp = buffer.pixelOrder == DSC_ORDER_XRGB ? 4 : 3;
        for (int y = 0; y < buffer.height; ++y) {
            for (int x = 0; x < buffer.width; ++x) {
                const uint8_t* p = &pixels[static_cast<size_t>(y) * buffer.stride + x * bpp];
                out.emplace(p, p + bpp);
            }
        }
        return out;
    }
};

// Describes a raw file whose sensor cells all hold the same value, so that any variation in the
// developed image comes from the development itself.
vrwgen::Options Uniform(const char* code, uint32_t pattern, int width, int height, uint16_t value = 1000) {
    vrwgen::Options o;
    o.modelCode = code;
    o.bayerPattern = pattern;
    o.sensorWidth = static_cast<uint16_t>(width);
    o.sensorHeight = static_cast<uint16_t>(height);
    o.mosaic.assign(static_cast<size_t>(width) * height, value);
    return o;
}

// Records the progress values reported and can cancel the run once, either at a given value or at
// a given call. The object itself is passed as the callback's context.
struct Progress {
    std::vector<int32_t> calls;
    int32_t cancelAt = -1;  // cancel at the first call with this value
    int32_t cancelOnCall = -1;
    static int32_t Callback(int32_t current, int32_t total, void* context) {
        auto* self = static_cast<Progress*>(context);
        EXPECT_EQ(total, 100);
        self->calls.push_back(current);
        // The call is recorded first, so cancelOnCall counts from 1: a value of 5 cancels on the
        // fifth call.
        const bool cancel =
            current == self->cancelAt || static_cast<int32_t>(self->calls.size()) == self->cancelOnCall;
        if (cancel) {
            // Cancels only once. If the library went on after being cancelled, its further calls
            // would get 0 and show up in the recorded list.
            self->cancelAt = -2;
            self->cancelOnCall = -2;
        }
        return cancel ? 1 : 0;
    }
};

std::set<std::vector<uint8_t>> DistinctInFile(const std::string& path, size_t pixelBytes) {
    const std::vector<uint8_t> bytes = kvtest::ReadFile(path);
    std::set<std::vector<uint8_t>> out;
    // Steps by whole pixels and ignores an incomplete one at the end, so callers check the file
    // size separately.
    for (size_t i = 0; i + pixelBytes <= bytes.size(); i += pixelBytes) {
        out.emplace(bytes.begin() + static_cast<long>(i), bytes.begin() + static_cast<long>(i + pixelBytes));
    }
    return out;
}

// A mosaic of one value develops to one colour, whatever the model, pattern and settings.
TEST_F(RawTest, UniformMosaicDevelopsUniformly) {
    const struct {
        const char* code;
        uint32_t pattern;
        int8_t sharpness;
        uint8_t iso;
    } cases[] = {{"ZZ99", 1, 0, '0'},
                 {"KC01", 2, 1, '8'},
                 {"KC07", 3, -1, 'H'},
                 {"KR09", 4, 0, '@'},
                 {"KR09", 1, 127, '0'}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.code << " pattern " << c.pattern);
        vrwgen::Options o = Uniform(c.code, c.pattern, 72, 64);
        // The signed setting is stored as one byte, so -1 becomes 0xFF.
        o.rifBytes[3] = static_cast<uint8_t>(c.sharpness);
        o.rifBytes[6] = c.iso;
        VrwDevelopSettings s;
        VrwInfo info;
        ASSERT_EQ(Open(o, s, info), DSC_OK);

        Image preview(20, 15);
        ASSERT_EQ(DSCVRWPreviewExec(&preview.buffer, s), DSC_OK);
        EXPECT_EQ(preview.buffer.sampleType, DSC_SAMPLE_8);
        EXPECT_EQ(preview.DistinctPixels().size(), 1u);

        Image image1(16, 12), image2(5, 4, DSC_ORDER_BGR);
        VrwImageRecord r8{}, r16{};
        ASSERT_EQ(DSCVRWImagingExec(&image1.buffer, &image2.buffer, &r8, &r16, s, nullptr, nullptr), DSC_OK);
        // Development drops 8 columns and 8 rows in total: 72 x 64 becomes 64 x 56. Three 16-bit
        // samples take 6 bytes per pixel, so a row has 384 bytes and the file 21504.
        EXPECT_EQ(r16.image.width, 64);
        EXPECT_EQ(r16.image.height, 56);
        EXPECT_EQ(r16.image.stride, 64 * 6);
        EXPECT_EQ(r8.image.stride, 64 * 3);
        EXPECT_EQ(r8.image.sampleType, DSC_SAMPLE_8);
        EXPECT_EQ(r16.image.sampleType, DSC_SAMPLE_16);
        // The records hand over their pixels as files named by path, not in memory, and removing
        // those files is left to the caller.
        EXPECT_EQ(r8.image.pixels, nullptr);
        EXPECT_EQ(std::filesystem::file_size(r16.path), 64u * 56 * 6);
        EXPECT_EQ(std::filesystem::file_size(r8.path), 64u * 56 * 3);
        EXPECT_EQ(DistinctInFile(r16.path, 6).size(), 1u);
        EXPECT_EQ(DistinctInFile(r8.path, 3).size(), 1u);
        EXPECT_EQ(image1.DistinctPixels().size(), 1u);
        EXPECT_EQ(image2.DistinctPixels().size(), 1u);
        std::remove(r8.path);
        std::remove(r16.path);
        DSCVRWEnd();
    }
}

TEST(RawSteps, WhiteBalanceOfTheMosaic) {
    dsc::VrwModelParameters params;
    VrwDevelopSettings calibration{};
    // Twelve different values, 1000 to 1176, so that using a wrong entry changes the result.
    for (int i = 0; i < 12; ++i) {
        calibration.calibration1[i] = static_cast<uint16_t>(1000 + 16 * i);
    }
    dsc::CalibrateWbPresets(1, calibration, true, false, params);
    dsc::RawContext ctx;
    ctx.params = &params;
    ctx.bayerPattern = 0;                                                        // R G / G B
    const uint16_t start[8] = {1000, 1000, 3000, 3000, 1000, 1000, 3000, 3000};  // 4 x 2

    // Each run balances a fresh copy of the mosaic. The context is captured by reference, so gains
    // changed for one case stay in force for the next ones.
    auto run = [&](const VrwDevelopSettings& s, uint16_t mult[3]) {
        std::vector<uint16_t> m(start, start + 8);
        dsc::WhiteBalanceMosaic(m.data(), 4, 2, ctx, s, mult);
        return m;
    };
    VrwDevelopSettings s{};
    uint16_t mult[3];
    // Scale code 2 with gain 256 is unity.
    std::fill(ctx.wbgScale, ctx.wbgScale + 4, 2);
    std::fill(ctx.wbgGain, ctx.wbgGain + 4, 256);
    EXPECT_EQ(run(s, mult), std::vector<uint16_t>(start, start + 8));
    EXPECT_EQ(mult[0], 256);
    // Gain 512 doubles its cell (the red, top-left one) up to 4095.
    ctx.wbgGain[0] = 512;
    // Red lies at indices 0 and 2 of the first row: 1000 becomes 2000, while 3000 would become
    // 6000 and is held at 4095. Green and blue keep their values.
    EXPECT_EQ(run(s, mult), (std::vector<uint16_t>{2000, 1000, 4095, 3000, 1000, 1000, 3000, 3000}));
    EXPECT_EQ(mult[0], 512);
    // Scale code 0 is a denominator of 64.
    ctx.wbgScale[3] = 0;
    // 32 over 64 halves the blue cell, so index 5 falls from 1000 to 500. The returned multiplier
    // is expressed in 256ths, hence 128.
    ctx.wbgGain[3] = 32;
    EXPECT_EQ(run(s, mult)[5], 500);
    EXPECT_EQ(mult[2], 128);
    // A preset replaces the as-shot gains.
    s.whiteBalance = 3;  // tungsten: red 1000, blue 1016
    std::vector<uint16_t> m = run(s, mult);
    // 1000 * 1000 / 256 is 3906 in integer arithmetic, below the limit. Blue below comes to 3968,
    // and green keeps 1000 because its multiplier is 256.
    EXPECT_EQ(m[0], 1000 * 1000 / 256 > 4095 ? 4095 : 1000 * 1000 / 256);
    EXPECT_EQ(m[1], 1000);
    EXPECT_EQ(m[5], 1016 * 1000 / 256);
    EXPECT_EQ(mult[0], 1000);
    EXPECT_EQ(mult[1], 256);
    EXPECT_EQ(mult[2], 1016);
    // A custom temperature at the daylight reference gives back the daylight preset's balance.
    s.whiteBalance = 0;
    // Back to unity, so that the gains left over from the cases above cannot influence the custom
    // temperature.
    std::fill(ctx.wbgScale, ctx.wbgScale + 4, 2);
    std::fill(ctx.wbgGain, ctx.wbgGain + 4, 256);
    s.customWhiteBalance = 1;
    s.colorTemperature = 5500;
    s.tint = 0;
    run(s, mult);
    // Compares the ratio of blue to red, since the balance depends on their relation and not on a
    // common factor.
    EXPECT_NEAR(static_cast<double>(mult[2]) / mult[0],
                static_cast<double>(params.presetBlue[0]) / params.presetRed[0], 0.01);
}

dsc::RgbImage Flat(int width, int height, int32_t r, int32_t g, int32_t b) {
    dsc::RgbImage img;
    img.width = width;
    img.height = height;
    for (int i = 0; i < width * height; ++i) {
        img.samples.insert(img.samples.end(), {r, g, b});
    }
    return img;
}

TEST(RawSteps, ExposureAndBlackAndWhite) {
    dsc::VrwModelParameters params;
    dsc::CalibrateWbPresets(1, VrwDevelopSettings{}, true, false, params);
    dsc::RawContext ctx;
    ctx.params = &params;
    VrwDevelopSettings s{};
    s.contrast = 127;  // identity curve, fixed matrix
    s.sharpness = 127;
    // Builds a new flat image for each call, because DevelopRgb changes the image in place.
    auto develop = [&](int32_t v, int16_t exposure) {
        s.exposureCompensation = exposure;
        dsc::RgbImage img = Flat(6, 6, v, v, v);
        dsc::DevelopRgb(img, dsc::BuildDevelopRecord(s, ctx, false), ctx);
        return img.samples;
    };
    // Exposure counts in tenths of a stop: 10 doubles, so 1000 must develop like 2000, and -10
    // halves. 3000 would double to 6000 and must come out like the 4095 maximum.
    EXPECT_EQ(develop(1000, 10), develop(2000, 0));
    EXPECT_EQ(develop(2000, -10), develop(1000, 0));
    EXPECT_EQ(develop(3000, 10), develop(4095, 0));

    // Black and white leaves no colour, also from a coloured input.
    s.contrast = 0;
    s.sharpness = 0;
    s.colorMode = 1;
    s.exposureCompensation = 0;
    dsc::RgbImage img = Flat(9, 7, 3000, 1000, 200);
    // Raises the red sample of pixel 20, at column 2 of row 2, so the image has an edge for
    // smoothing and sharpening to act on; any colour they left behind would show.
    img.samples[3 * 20] = 4000;
    dsc::DevelopRgb(img, dsc::BuildDevelopRecord(s, ctx, false), ctx);
    for (size_t i = 0; i < img.samples.size(); i += 3) {
        ASSERT_EQ(img.samples[i], img.samples[i + 1]) << i;
        ASSERT_EQ(img.samples[i], img.samples[i + 2]) << i;
    }
}

TEST(RawSteps, SharpnessOffLeavesLuminanceUnsmoothed) {
    dsc::VrwModelParameters params;
    dsc::CalibrateWbPresets(1, VrwDevelopSettings{}, true, false, params);
    dsc::RawContext ctx;
    ctx.params = &params;
    VrwDevelopSettings s{};
    s.contrast = 127;
    // Develops a grey field with one bright pixel in the middle and returns the first sample of
    // that pixel and of its right neighbour. Smoothing would spread the bright pixel into the
    // neighbour.
    auto centre = [&](int8_t sharpness) {
        s.sharpness = sharpness;
        dsc::RgbImage img = Flat(9, 9, 1000, 1000, 1000);
        for (int c = 0; c < 3; ++c) {
            img.samples[(4 * 9 + 4) * 3 + c] = 3000;
        }
        dsc::DevelopRgb(img, dsc::BuildDevelopRecord(s, ctx, false), ctx);
        return std::pair(img.samples[(4 * 9 + 4) * 3], img.samples[(4 * 9 + 5) * 3]);
    };
    const auto [offCentre, offNeighbour] = centre(127);
    // With sharpness off the neighbour sees nothing of the bright pixel: 1000 * 255 / 256 is 996
    // in integers, times 16 gives 15936.
    EXPECT_EQ(offNeighbour, 1000 * 255 / 256 * 16);
    // The bright pixel must stay above 46400, close to its full 3000 * 16 = 48000; smoothing would
    // pull it down towards its surroundings.
    EXPECT_GT(offCentre, 2900 * 16);
    const auto [onCentre, onNeighbour] = centre(0);
    EXPECT_NE(onNeighbour, offNeighbour);  // smoothed and sharpened
    EXPECT_NE(onCentre, offCentre);
}

// 2,000 rows: 27 bands (26 of 76 rows and one of 16), with their progress steps.
TEST_F(RawTest, BandsProgressAndCancel) {
    vrwgen::Options o = Uniform("ZZ99", 1, 16, 2000, 800);
    VrwDevelopSettings s;
    VrwInfo info;
    ASSERT_EQ(Open(o, s, info), DSC_OK);

    std::vector<int32_t> expected = {0, 3};
    for (int k = 0; k < 27; ++k) {
        // Integer division gives 10, 13, 16 and so on up to 95 for the last band. The closing
        // steps begin with 95 again, so that value is reported twice.
        expected.push_back(10 + 85 * k / 26);
    }
    expected.insert(expected.end(), {95, 98, 100});
    Progress progress;
    VrwImageRecord r8{}, r16{};
    ASSERT_EQ(DSCVRWImagingExec(nullptr, nullptr, &r8, &r16, s, &Progress::Callback, &progress), DSC_OK);
    EXPECT_EQ(progress.calls, expected);
    // 2000 rows less 8 are 1992, which is 26 * 76 + 16; the 16 columns shrink to 8.
    EXPECT_EQ(r16.image.height, 1992);
    EXPECT_EQ(std::filesystem::file_size(r16.path), 1992u * 8 * 6);
    EXPECT_EQ(std::filesystem::file_size(r8.path), 1992u * 8 * 3);

    // ImageMagick reads both as raw RGB of the recorded size.
    for (const auto& [record, depth] : {std::pair{&r8, 8}, {&r16, 16}}) {
        // Error output is merged in, so a message from identify appears in the failed comparison
        // instead of being lost.
        const std::string command = "identify -size 8x1992 -depth " + std::to_string(depth) +
                                    " -endian LSB -format '%w %h %z' 'rgb:" + record->path + "' 2>&1";
        std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
        char out[128] = {};
        ASSERT_NE(std::fgets(out, sizeof out, pipe.get()), nullptr);
        EXPECT_EQ(std::string(out), "8 1992 " + std::to_string(depth));
    }
    const std::string first8 = r8.path, first16 = r16.path;

    // Cancelled at 95 %: both files complete, and new names.
    Progress at95;
    // The first 95 is the report of the last band, when all rows are already in the files; that is
    // why their sizes match a finished run although the call returns the cancel code.
    at95.cancelAt = 95;
    VrwImageRecord c8{}, c16{};
    EXPECT_EQ(DSCVRWImagingExec(nullptr, nullptr, &c8, &c16, s, &Progress::Callback, &at95),
              DSC_ERR_CANCELLED);
    EXPECT_NE(std::string(c8.path), first8);
    EXPECT_NE(std::string(c16.path), first16);
    EXPECT_EQ(std::filesystem::file_size(c16.path), 1992u * 8 * 6);
    EXPECT_EQ(std::filesystem::file_size(c8.path), 1992u * 8 * 3);
    EXPECT_EQ(at95.calls.back(), 95);

    // Cancelled after the third band: the rows of three bands stay in the files.
    Progress early;
    early.cancelOnCall = 5;  // 0, 3, then bands 0, 1, 2
    VrwImageRecord e8{}, e16{};
    EXPECT_EQ(DSCVRWImagingExec(nullptr, nullptr, &e8, &e16, s, &Progress::Callback, &early),
              DSC_ERR_CANCELLED);
    // The run must stop at the call that cancelled it: no further progress value may follow 16.
    EXPECT_EQ(early.calls, (std::vector<int32_t>{0, 3, 10, 13, 16}));
    // Three bands hold 228 rows of 8 pixels, so the 16-bit file has 10944 bytes and the 8-bit one
    // 5472.
    EXPECT_EQ(std::filesystem::file_size(e16.path), 3u * 76 * 8 * 6);
    EXPECT_EQ(std::filesystem::file_size(e8.path), 3u * 76 * 8 * 3);

    // Cancelled before anything was written: no files.
    Progress first;
    first.cancelAt = 0;
    VrwImageRecord n8{}, n16{};
    EXPECT_EQ(DSCVRWImagingExec(nullptr, nullptr, &n8, &n16, s, &Progress::Callback, &first),
              DSC_ERR_CANCELLED);
    // The record was zeroed before the call, and an empty path tells the caller that there is no
    // file to remove.
    EXPECT_EQ(n8.path[0], 0);
}

TEST_F(RawTest, CallerImagesOfAnyShape) {
    vrwgen::Options o = Uniform("ZZ99", 1, 40, 32, 900);
    // A bright column so that resizing shows which source column each output column took.
    for (int y = 0; y < 32; ++y) {
        for (int x = 20; x < 22; ++x) {
            o.mosaic[y * 40 + x] = 3000;
        }
    }
    VrwDevelopSettings s;
    VrwInfo info;
    ASSERT_EQ(Open(o, s, info), DSC_OK);
    s.sharpness = 127;
    // Larger than the developed 32 x 24 image, with row padding, in every pixel order.
    for (int32_t order : {DSC_ORDER_RGB, DSC_ORDER_BGR, DSC_ORDER_XRGB}) {
        SCOPED_TRACE(order);
        Image big(100, 70, order, 7), copy(3, 3);
        VrwImageRecord r8{}, r16{};
        ASSERT_EQ(DSCVRWImagingExec(&big.buffer, nullptr, &r8, &r16, s, nullptr, nullptr), DSC_OK);
        const int bpp = order == DSC_ORDER_XRGB ? 4 : 3;
        const std::vector<uint8_t> developed = kvtest::ReadFile(r8.path);
        for (int y = 0; y < 70; ++y) {
            const uint8_t* row = &big.pixels[static_cast<size_t>(y) * big.buffer.stride];
            // The constructor filled the padding with 0xAB, so zeros here mean the library cleared
            // it.
            for (int i = 100 * bpp; i < big.buffer.stride; ++i) {
                ASSERT_EQ(row[i], 0) << "padding of row " << y;
            }
            for (int x = 0; x < 100; ++x) {
                // Each output pixel takes the nearest source pixel. The rounding can step past the
                // edge, so it is clamped: y = 69 gives 23.66 + 0.5, hence row 24, which becomes
                // 23; likewise x = 99 gives 32, which becomes 31.
                const int sy = std::min(static_cast<int>(y * 24.0 / 70 + 0.5), 23);
                const int sx = std::min(static_cast<int>(x * 32.0 / 100 + 0.5), 31);
                const uint8_t* src = &developed[(static_cast<size_t>(sy) * 32 + sx) * 3];
                const uint8_t* px = row + x * bpp;
                // Brings the caller's pixel back to red, green, blue before comparing it with the
                // 8-bit file, which is always RGB. In XRGB the unused byte comes first, so the
                // colours start at index 1.
                const uint8_t rgb[3] = {order == DSC_ORDER_BGR    ? px[2]
                                        : order == DSC_ORDER_XRGB ? px[1]
                                                                  : px[0],
                                        order == DSC_ORDER_XRGB ? px[2] : px[1],
                                        order == DSC_ORDER_BGR    ? px[0]
                                        : order == DSC_ORDER_XRGB ? px[3]
                                                                  : px[2]};
                ASSERT_TRUE(std::equal(rgb, rgb + 3, src)) << x << "," << y;
                if (order == DSC_ORDER_XRGB) {
                    ASSERT_EQ(px[0], 0);
                }
            }
        }
        std::remove(r8.path);
        std::remove(r16.path);
    }
}

TEST_F(RawTest, WhiteBalanceQueriesAndPreviewPixels) {
    vrwgen::Options o = Uniform("ZZ99", 2, 64, 48, 1200);
    o.wbgScale = {2, 2, 2, 2};
    // The gains follow the cells of the pattern, so red gets 1032 and blue 1048 over a denominator
    // of 256, while both greens stay at unity.
    o.wbgGain = {256, 1032, 1048, 256};  // pattern G R / B G: the daylight preset's gains
    VrwDevelopSettings s;
    VrwInfo info;
    int32_t t = 0, tint = 0;
    EXPECT_EQ(DSCGetWBValue(1, &t, &tint), DSC_ERR_BAD_ARGUMENT);  // nothing open
    ASSERT_EQ(Open(o, s, info), DSC_OK);

    ASSERT_EQ(DSCGetWBValue(1, &t, &tint), DSC_OK);
    EXPECT_NEAR(t, 5500, 1);
    EXPECT_EQ(tint, 4);
    // 0x103 has the low byte 3 and so asks for the tungsten preset.
    ASSERT_EQ(DSCGetWBValue(0x103, &t, &tint), DSC_OK);  // only the low byte counts
    EXPECT_NEAR(t, 2800, 1);
    EXPECT_EQ(tint, -12);
    // 0 asks for the balance stored in the file. Its gains were set to those of the daylight
    // preset, so both queries must agree.
    ASSERT_EQ(DSCGetWBValue(0, &t, &tint), DSC_OK);
    EXPECT_NEAR(t, 5500, 1);
    EXPECT_EQ(tint, 4);
    EXPECT_EQ(DSCGetWBValue(13, &t, &tint), DSC_ERR_BAD_ARGUMENT);

    int32_t r = 0, g = 0, b = 0;
    EXPECT_EQ(DSCVRWGetPixelFromPreview(0, 0, &r, &g, &b), DSC_ERR_OUTSIDE_PREVIEW);
    // A pick needs the balance of an earlier development; with a file open but nothing developed
    // yet it is refused.
    EXPECT_EQ(DSCSetCustomWBValue(100, 100, 100, &t, &tint), DSC_ERR_BAD_ARGUMENT);

    Image preview(12, 9, DSC_ORDER_XRGB);
    s.whiteBalance = 3;
    ASSERT_EQ(DSCVRWPreviewExec(&preview.buffer, s), DSC_OK);
    // Coordinates count from 0, so a 12 x 9 preview ends at (11, 8) and 12 or 9 already lies
    // outside.
    EXPECT_EQ(DSCVRWGetPixelFromPreview(12, 0, &r, &g, &b), DSC_ERR_OUTSIDE_PREVIEW);
    EXPECT_EQ(DSCVRWGetPixelFromPreview(0, 9, &r, &g, &b), DSC_ERR_OUTSIDE_PREVIEW);
    EXPECT_EQ(DSCVRWGetPixelFromPreview(-1, 0, &r, &g, &b), DSC_ERR_OUTSIDE_PREVIEW);
    ASSERT_EQ(DSCVRWGetPixelFromPreview(11, 8, &r, &g, &b), DSC_OK);
    // The undeveloped copy holds the white-balanced mosaic: tungsten gains on a flat 1200.
    EXPECT_EQ(g, static_cast<int>(1200 * 16 * 0.00389105 + 0.5));
    EXPECT_EQ(r, static_cast<int>(std::min(1200 * 1000 / 256, 4095) * 16 * 0.00389105 + 0.5));

    // A grey pick keeps the balance of the last development: the tungsten preset.
    ASSERT_EQ(DSCSetCustomWBValue(77, 77, 77, &t, &tint), DSC_OK);
    EXPECT_NEAR(t, 2800, 1);
    EXPECT_EQ(tint, -12);
    // Picking a colour with too much red moves towards a lower red gain: warmer light.
    int32_t warm = 0;
    // Red stands above green and blue below it, so the red gain has to fall and the blue gain to
    // rise against the tungsten preset, which lowers the temperature found.
    ASSERT_EQ(DSCSetCustomWBValue(120, 100, 80, &warm, &tint), DSC_OK);
    EXPECT_LT(warm, 2800);

    DSCVRWEnd();
    // Closing the raw file also drops the preview copy, so a position that was valid before is now
    // refused.
    EXPECT_EQ(DSCVRWGetPixelFromPreview(0, 0, &r, &g, &b), DSC_ERR_OUTSIDE_PREVIEW);
}

// Mosaics too small to leave any pixel are refused without touching memory outside them.
TEST_F(RawTest, TooSmallToDevelop) {
    // With 8 cells lost in each direction, 8 x 8 leaves nothing, 9 x 40 leaves a single column of
    // 32 and 16 x 16 leaves 8 x 8. Each case has a side below 20, so the preview is refused in all
    // of them while full development still works for three.
    for (const auto& [w, h] : {std::pair{8, 8}, {9, 40}, {40, 9}, {16, 16}}) {
        SCOPED_TRACE(::testing::Message() << w << "x" << h);
        VrwDevelopSettings s;
        VrwInfo info;
        ASSERT_EQ(Open(Uniform("ZZ99", 1, w, h), s, info), DSC_OK);
        Image out(4, 4);
        VrwImageRecord r8{}, r16{};
        const DscErrorCode full = DSCVRWImagingExec(&out.buffer, nullptr, &r8, &r16, s, nullptr, nullptr);
        EXPECT_EQ(full, (w > 8 && h > 8) ? DSC_OK : DSC_ERR_BAD_ARGUMENT);
        EXPECT_EQ(DSCVRWPreviewExec(&out.buffer, s), (w >= 20 && h >= 20) ? DSC_OK : DSC_ERR_BAD_ARGUMENT);
        DSCVRWEnd();
    }
}

}  // namespace
