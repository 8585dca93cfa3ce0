// Whole-image colour matching and profile data, checked against tificc, lcms2 and exiftool.
#include <gtest/gtest.h>
#include <lcms2.h>
#include <sys/stat.h>
#include <tiffio.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "camproc/dscproc2.h"
#include "colorlib/huecore2.h"
#include "tests/support/colour_oracle.h"
#include "tests/support/file_bytes.h"
#include "tests/support/output_dir.h"

namespace {

// Colour-space ids of the colour library.
constexpr int32_t kAdobeRgb = 17;
constexpr int32_t kAppleRgb = 18;
constexpr int32_t kSrgb = 24;
// The profile layer's "tag not present", passed through unchanged.
constexpr DscErrorCode kNoTag = 20;

std::string OutDir() {
    return kvtest::OutputDir("camproc").string();
}

// The tests share one scratch directory, so cm_ marks the files of this suite, and a prefix per
// test (tif_, chk_, data_, desc_) keeps one test from overwriting the files of another.
std::string Path(const std::string& name) {
    return OutDir() + "/cm_" + name;
}

// The temporary stream closes at the end of the statement, so the bytes are on disk before a
// caller passes the path to another program.
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Runs the command through the shell and gathers its standard output until end of file. The exit
// status is dropped and a pipe that cannot be opened gives an empty string, so a caller has to
// judge success from the text itself, as BuiltInSpaces does by counting lines.
std::string Capture(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        // pclose also waits for the child to end, so no process outlives the call.
        pclose(pipe);
    }
    return out;
}

const cmsCIExyYTRIPLE kSrgbPrimaries{{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}};
// This triangle encloses the sRGB one and both profiles are built with the same white, so going
// from the sRGB-like profile to this one stays inside the destination gamut.
const cmsCIExyYTRIPLE kCameraPrimaries{{0.70, 0.29, 1}, {0.17, 0.78, 1}, {0.13, 0.04, 1}};

// A version 2 RGB profile of the class, written by lcms2.
std::string RgbProfile(const std::string& name, const cmsCIExyYTRIPLE& primaries, double gamma,
                       cmsProfileClassSignature cls = cmsSigDisplayClass, const char* description = nullptr) {
    // One curve serves all three channels. It belongs to this function and is released once the
    // profile has been built.
    cmsToneCurve* curve = cmsBuildGamma(nullptr, gamma);
    cmsHPROFILE h = kvtest::rgbProfile(0.3127, 0.3290, primaries, curve);
    cmsFreeToneCurve(curve);
    // Only the class in the header changes; the matrix and curve tags stay as they are. That gives
    // a scanner profile that differs from the monitor one in nothing but its class.
    cmsSetDeviceClass(h, cls);
    if (description != nullptr) {
        cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
        cmsMLUsetASCII(mlu, "en", "US", description);
        // lcms2 stores its own copy of the tag, so the text can be freed right after.
        cmsWriteTag(h, cmsSigProfileDescriptionTag, mlu);
        cmsMLUfree(mlu);
    }
    // lcms2 picks the encoding of tags such as the description from the profile version when it
    // saves, so the version has to be set before cmsSaveProfileToFile.
    cmsSetProfileVersion(h, 2.1);
    const std::string path = Path(name);
    cmsSaveProfileToFile(h, path.c_str());
    cmsCloseProfile(h);
    return path;
}

// A LUT profile of the class and device space with `channels` device channels, written by the colour
// library's own writer. The tables carry no real colours (grey ramps), only the shape the checks
// look at.
std::string LutProfile(const std::string& name, uint32_t cls, uint32_t space, int channels) {
    // The writer calls below take no handle: VICCCreate opens the profile, the setters add to
    // whichever one is open, and VICCEnd finishes it. Profiles must therefore be written one after
    // another, with no second VICCCreate before VICCEnd.
    const std::string path = Path(name);
    std::remove(path.c_str());
    const ViccCreateHeader header{cls, HC2_SIG('A', 'P', 'P', 'L'), 0, 0, space, HC2_SIG('L', 'a', 'b', ' ')};
    // EXPECT and not ASSERT, because the fatal gtest macros return without a value and cannot be
    // used in a function that returns a string.
    EXPECT_EQ(VICCCreate(path.c_str(), &header), 0);
    VICCSetProfileDescription(name.c_str());
    // This is the D50 white, the illuminant of the ICC connection space.
    VICCSetMediaWhitePoint(0.9642, 1.0, 0.8249);
    constexpr int kGrid = 5;
    // rec holds raw pointers into the three vectors of the same object. Moving a Table keeps them
    // valid because the vectors hand over their heap buffers, but a copy would still point into
    // the object it was copied from.
    struct Table {
        std::vector<uint16_t> in, out, grid;
        VcmLutRecord rec{};
    };
    // Builds one direction of the profile: tables for `in` input channels, a grid of kGrid nodes
    // along each of them, and tables for `out` output channels.
    auto build = [](int in, int out) {
        Table t;
        t.in.assign(size_t(in) * 2, 0);
        t.out.assign(size_t(out) * 2, 0);
        // Each channel has two entries, so setting the odd ones gives 0, 0xFFFF per channel, a
        // straight line that leaves values as they are. The output tables below work the same way.
        for (size_t i = 1; i < t.in.size(); i += 2) t.in[i] = 0xFFFF;
        for (size_t i = 1; i < t.out.size(); i += 2) t.out[i] = 0xFFFF;
        // The grid has kGrid to the power of `in` nodes: 125 for three inputs and 625 for four.
        size_t nodes = 1;
        for (int i = 0; i < in; ++i) nodes *= kGrid;
        for (size_t n = 0; n < nodes; ++n) {
            // n % kGrid is the grid position along the last input channel, so the result depends
            // on that channel alone. The five levels are 0, 16383, 32767, 49151 and 65535; the
            // division comes last so that the top node reaches the full 0xFFFF.
            const uint16_t level = uint16_t((n % kGrid) * 0xFFFF / (kGrid - 1));
            // With three outputs the first carries the ramp and the other two sit at mid scale,
            // which is neutral a and b when the output is Lab. With four outputs every channel
            // carries the ramp.
            for (int o = 0; o < out; ++o) t.grid.push_back(o == 0 || out != 3 ? level : 0x8000);
        }
        t.rec.inputChannels = uint8_t(in);
        t.rec.outputChannels = uint8_t(out);
        t.rec.inputEntries = t.rec.outputEntries = 2;
        t.rec.gridPoints = kGrid;
        // 0x10000 is 1.0 in 16.16 fixed point. With the other entries zeroed by rec{}, the
        // diagonal makes an identity matrix.
        t.rec.matrix[0] = t.rec.matrix[4] = t.rec.matrix[8] = 0x10000;
        // The pointers are taken only after the vectors are filled, since push_back on the grid
        // may move its storage.
        t.rec.inputTables = t.in.data();
        t.rec.outputTables = t.out.data();
        t.rec.grid = t.grid.data();
        return t;
    };
    // The two directions swap their channel counts: device to Lab, then Lab to device. Both tables
    // must stay alive until the setters have been called, as the records only point into them.
    const Table a2b = build(channels, 3), b2a = build(3, channels);
    EXPECT_EQ(VICCSetAToB0(&a2b.rec), 0);
    EXPECT_EQ(VICCSetBToA0(&b2a.rec), 0);
    EXPECT_EQ(VICCEnd(), 0);
    return path;
}

// The fixed seed repeats the same samples from run to run. How the distribution maps the
// generator's output is left to the standard library, so checks should compare results with each
// other and not with literal sample values.
std::vector<uint16_t> RandomSamples(size_t count, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> d(0, 0xFFFF);
    std::vector<uint16_t> v(count);
    for (uint16_t& x : v) x = static_cast<uint16_t>(d(rng));
    return v;
}

// Expects packed RGB of width * height * 3 samples. It returns void so that ASSERT_NE can be used;
// a failure there leaves this helper only, and the calling test carries on.
void WriteTiff16(const std::string& path, int width, int height, const std::vector<uint16_t>& rgb) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tif, nullptr);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // The whole image goes into a single strip.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, height);
    for (int y = 0; y < height; ++y) {
        // libtiff takes a non-const buffer even for writing, hence the cast.
        TIFFWriteScanline(tif, const_cast<uint16_t*>(&rgb[size_t(y) * width * 3]), y, 0);
    }
    TIFFClose(tif);
}

// Returns packed RGB in the layout WriteTiff16 takes. When the file cannot be opened the failure
// is recorded and the result is an all-zero image of the requested size, so callers can still
// index it.
std::vector<uint16_t> ReadTiff16(const std::string& path, int width, int height) {
    std::vector<uint16_t> rgb(size_t(width) * height * 3);
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    EXPECT_NE(tif, nullptr) << path;
    if (tif == nullptr)
        return rgb;
    // TIFFGetField writes through untyped variadic pointers, so these must be exactly the 16-bit
    // type that libtiff stores for the two tags.
    uint16_t bits = 0, samples = 0;
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    EXPECT_EQ(bits, 16);
    EXPECT_EQ(samples, 3);
    for (int y = 0; y < height; ++y) TIFFReadScanline(tif, &rgb[size_t(y) * width * 3], y, 0);
    TIFFClose(tif);
    return rgb;
}

// Describes the caller's pixels without taking them over, so the buffer must outlive the
// descriptor. Width, height and stride are narrowed to 16 bits and the stride counts bytes, which
// limits packed 16-bit RGB to 10922 pixels a row (10922 * 6 = 65532).
DscImageBuffer Image(void* pixels, int width, int height, int stride, int sampleType, int order) {
    DscImageBuffer image{};
    image.pixels = pixels;
    image.sampleType = sampleType;
    image.byteOrder = 0x4949;
    image.height = uint16_t(height);
    image.width = uint16_t(width);
    image.pixelOrder = order;
    image.stride = uint16_t(stride);
    return image;
}

// Converts packed 16-bit RGB in place.
DscErrorCode Match16(std::vector<uint16_t>& rgb, int width, int height, int dstKind, int srcKind,
                     const char* dstPath = nullptr, const char* srcPath = nullptr,
                     const void* srcProfile = nullptr, uint32_t srcSize = 0) {
    // Three samples of two bytes give six bytes a pixel with no padding, so a row of 97 pixels has
    // a stride of 582.
    DscImageBuffer image = Image(rgb.data(), width, height, width * 6, DSC_SAMPLE_16, DSC_ORDER_RGB);
    // Kind 1 takes its profile from a path or, on the source side, from memory as well; a built-in
    // id needs neither, which is why the path and memory arguments default to null. No progress
    // callback is passed.
    return DSCColorMatchingExec(0, &image, dstKind, srcKind, dstPath, srcPath, srcProfile, srcSize, 0,
                                nullptr, nullptr);
}

// Asks for the size first, because DSCGetProfileData is given no buffer length and relies on the
// caller having made enough room. If the size query fails and leaves size at 0, the result is
// empty.
std::vector<uint8_t> BuiltInProfile(int32_t id) {
    uint32_t size = 0;
    EXPECT_EQ(DSCGetProfileSize(id, nullptr, &size), DSC_OK) << id;
    std::vector<uint8_t> bytes(size);
    EXPECT_EQ(DSCGetProfileData(id, nullptr, bytes.data()), DSC_OK) << id;
    return bytes;
}

// A 16-bit TIFF matched here and by tificc lands on the same colours, for profile files, a source
// profile in memory and built-in spaces on either side. The library adapts between differing media
// whites where lcms2 does not, so each pair shares its white.
TEST(ColorMatching, SixteenBitTiffMatchesTificc) {
    const std::string srgbLike = RgbProfile("tif_src.icc", kSrgbPrimaries, 2.2);
    const std::string camera = RgbProfile("tif_dst.icc", kCameraPrimaries, 1.8);
    std::string builtin[3];
    const int32_t builtinIds[3] = {kSrgb, kAdobeRgb, kAppleRgb};
    // The built-in profiles are written out so that tificc converts with exactly the bytes the
    // library reports for these spaces.
    for (int i = 0; i < 3; ++i) {
        builtin[i] = Path("tif_builtin" + std::to_string(builtinIds[i]) + ".icc");
        WriteBytes(builtin[i], BuiltInProfile(builtinIds[i]));
    }
    const std::string &srgbBuiltin = builtin[0], &adobeBuiltin = builtin[1], &appleBuiltin = builtin[2];
    const std::vector<uint8_t> srcBytes = kvtest::ReadFile(srgbBuiltin);

    // The kinds and paths describe the conversion to the library, and the two tificc members name
    // the files that describe the same conversion to the tool. An empty path is passed on as null.
    struct Case {
        const char* name;
        int dstKind, srcKind;
        std::string dstPath, srcPath;
        bool srcInMemory;
        std::string tificcIn, tificcOut;
    };
    // Kind 28 is given without a path, and its counterpart on the tificc side is the written Adobe
    // RGB profile. The memory case also has no source path, so srcBytes is the only place its
    // source profile can come from.
    const Case cases[] = {
        {"file to file", 1, 1, camera, srgbLike, false, srgbLike, camera},
        {"memory to built-in Adobe RGB", kAdobeRgb, 1, "", "", true, srgbBuiltin, adobeBuiltin},
        {"image space read as Adobe RGB to file", 1, 28, appleBuiltin, "", false, adobeBuiltin, appleBuiltin},
    };
    const int width = 97, height = 61;
    std::vector<uint16_t> source = RandomSamples(size_t(width) * height * 3, 7);
    // Black, white and the primaries are where clipping and curve ends show.
    const uint16_t corners[][3] = {
        {0, 0, 0}, {0xFFFF, 0xFFFF, 0xFFFF}, {0xFFFF, 0, 0}, {0, 0xFFFF, 0}, {0, 0, 0xFFFF}};
    // Six bytes are one pixel, so the five corners replace the first five pixels of the top row
    // and the rest stay random.
    for (size_t i = 0; i < std::size(corners); ++i) std::memcpy(&source[i * 3], corners[i], 6);
    const std::string input = Path("tif_in.tif");
    WriteTiff16(input, width, height, source);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string output = Path("tif_out.tif");
        // Every case writes to the same name. Removing the file first means a result left by the
        // previous case cannot be taken for this one.
        std::remove(output.c_str());
        // -c0 turns precalculation off, so the reference is computed pixel by pixel and carries no
        // interpolation error from a lookup table; -w16 keeps the full 16 bits, and -t0 selects
        // the perceptual intent.
        const std::string command = "tificc -n -t0 -c0 -w16 -i'" + c.tificcIn + "' -o'" + c.tificcOut +
                                    "' '" + input + "' '" + output + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        const std::vector<uint16_t> reference = ReadTiff16(output, width, height);

        // Match16 converts in place, so each case reads the input again. Comparing it with source
        // also proves that the TIFF round trip loses nothing and both converters start from the
        // same samples.
        std::vector<uint16_t> ours = ReadTiff16(input, width, height);
        ASSERT_EQ(ours, source);
        ASSERT_EQ(
            Match16(ours, width, height, c.dstKind, c.srcKind,
                    c.dstPath.empty() ? nullptr : c.dstPath.c_str(),
                    c.srcPath.empty() ? nullptr : c.srcPath.c_str(),
                    c.srcInMemory ? srcBytes.data() : nullptr, c.srcInMemory ? uint32_t(srcBytes.size()) : 0),
            DSC_OK);
        // Both results are device values of the destination space, so the destination profile is
        // what turns them into colours whose distance can be measured.
        cmsHPROFILE dst = cmsOpenProfileFromFile(c.tificcOut.c_str(), "r");
        ASSERT_NE(dst, nullptr);
        const kvtest::DeltaE d = kvtest::deltaE(dst, ours, reference);
        cmsCloseProfile(dst);
        // The two bounds catch different errors. A slight shift of the whole image shows in the
        // mean, while a single wrong pixel among 5917 hardly moves it and shows only in the
        // maximum.
        EXPECT_LE(d.mean, 0.1);
        EXPECT_LE(d.max, 0.5);  // the colour library's bound for matrix pairs of moderate gamut
    }
}

// The same colours in every 8-bit pixel order: each sample goes in as its value times 256 and comes
// back as the high byte of the result; the filler byte of xRGB and the row padding stay as they were.
TEST(ColorMatching, PixelOrdersGiveTheSameColours) {
    const int width = 37, height = 5;
    const std::vector<uint16_t> random = RandomSamples(size_t(width) * height * 3, 11);
    std::vector<uint8_t> rgb(random.size());
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(random[i]);
    // The first pixel is forced to white so that the top of the range is covered whatever the
    // random samples are.
    rgb[0] = rgb[1] = rgb[2] = 255;

    // The 16-bit result of the widened samples, whose high bytes are the 8-bit answer.
    std::vector<uint16_t> wide(rgb.size());
    // Widening is a plain shift, so 255 becomes 0xFF00 and not 0xFFFF. The 16-bit orders below
    // store the same values, which lets one reference serve every order.
    for (size_t i = 0; i < rgb.size(); ++i) wide[i] = uint16_t(rgb[i] << 8);
    ASSERT_EQ(Match16(wide, width, height, kAdobeRgb, kSrgb), DSC_OK);

    // offsets gives the position of red, green and blue, in that sequence, among the samples of a
    // pixel; samples counts the filler of xRGB too.
    struct Order {
        int order, sampleType, samples;
        int offsets[3];
    };
    const Order orders[] = {
        {DSC_ORDER_RGB, DSC_SAMPLE_8, 3, {0, 1, 2}},   {DSC_ORDER_BGR, DSC_SAMPLE_8, 3, {2, 1, 0}},
        {DSC_ORDER_XRGB, DSC_SAMPLE_8, 4, {1, 2, 3}},  {DSC_ORDER_BGR, DSC_SAMPLE_16, 3, {2, 1, 0}},
        {DSC_ORDER_XRGB, DSC_SAMPLE_16, 4, {1, 2, 3}},
    };
    for (const Order& o : orders) {
        SCOPED_TRACE(testing::Message() << "order " << o.order << " sample type " << o.sampleType);
        const int bytes = o.sampleType == DSC_SAMPLE_8 ? 1 : 2;
        // Five extra bytes pad every row. For 16-bit xRGB the stride is 37 * 4 * 2 + 5 = 301, so
        // every second row starts at an odd offset and 16-bit samples are not aligned there.
        const int stride = width * o.samples * bytes + 5;
        // Padding is marked 0x5A and the filler sample 0xA5, so a write to either shows up in the
        // checks after the conversion.
        std::vector<uint8_t> buffer(size_t(stride) * height, 0x5A);
        // Returns the address of the first byte of sample k in a pixel. Samples are reached byte
        // by byte, as the padded rows give no alignment for 16-bit access.
        auto sampleAt = [&](int y, int x, int k) {
            return &buffer[size_t(y) * stride + (size_t(x) * o.samples + k) * bytes];
        };
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                if (o.order == DSC_ORDER_XRGB)
                    std::memset(sampleAt(y, x, 0), 0xA5, bytes);
                for (int c = 0; c < 3; ++c) {
                    const uint8_t v = rgb[(size_t(y) * width + x) * 3 + c];
                    uint8_t* s = sampleAt(y, x, o.offsets[c]);
                    if (bytes == 1) {
                        s[0] = v;
                    } else {
                        // Low byte first: the sample is v * 256, the same value that wide held for
                        // it before its conversion.
                        s[0] = 0, s[1] = v;
                    }
                }
            }
        }
        DscImageBuffer image = Image(buffer.data(), width, height, stride, o.sampleType, o.order);
        ASSERT_EQ(DSCColorMatchingExec(0, &image, kAdobeRgb, kSrgb, nullptr, nullptr, nullptr, 0, 0, nullptr,
                                       nullptr),
                  DSC_OK);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                for (int c = 0; c < 3; ++c) {
                    const uint16_t expected = wide[(size_t(y) * width + x) * 3 + c];
                    const uint8_t* s = sampleAt(y, x, o.offsets[c]);
                    const uint16_t got = bytes == 1 ? uint16_t(s[0] << 8) : uint16_t(s[0] | s[1] << 8);
                    // The 8-bit answer is cut, not rounded: an expected 0x12FF must come back as
                    // 0x12. The 16-bit orders must agree in all bits.
                    ASSERT_EQ(got, bytes == 1 ? (expected & 0xFF00) : expected)
                        << x << "," << y << " channel " << c;
                }
                if (o.order == DSC_ORDER_XRGB) {
                    for (int b = 0; b < bytes; ++b)
                        ASSERT_EQ(sampleAt(y, x, 0)[b], 0xA5) << "filler of " << x;
                }
            }
            // The padding after the last row is checked as well, so a conversion that runs past
            // the end of a row is noticed there too.
            for (int p = width * o.samples * bytes; p < stride; ++p)
                ASSERT_EQ(buffer[size_t(y) * stride + p], 0x5A);
        }
    }
}

// Acts as both the record of the reports and the script for answering them. The default cancelAt
// of -1 matches no report, since progress starts at 0.
struct ProgressLog {
    std::vector<std::pair<int32_t, int32_t>> calls;
    int32_t cancelAt = -1;  // the report that answers 1
    int32_t otherwise = 0;  // the answer to every other report
};

// Cancelling is keyed to the progress value and not to the number of calls, so a case can name the
// exact report at which it stops.
int32_t RecordProgress(int32_t current, int32_t total, void* context) {
    auto* log = static_cast<ProgressLog*>(context);
    log->calls.emplace_back(current, total);
    return current == log->cancelAt ? 1 : log->otherwise;
}

// For 250 rows progress runs 0, 10, 46, 82, 100 (of 100); only an answer of exactly 1 cancels, and
// a cancel at the last report comes back as a cancel with the image converted.
TEST(ColorMatching, ProgressAndCancel) {
    const int width = 4, height = 250;
    std::vector<uint8_t> original(size_t(width) * 3 * height);
    for (size_t i = 0; i < original.size(); ++i) original[i] = uint8_t(i * 37 + 11);
    std::vector<uint8_t> converted = original;
    DscImageBuffer image = Image(converted.data(), width, height, width * 3, DSC_SAMPLE_8, DSC_ORDER_RGB);
    ASSERT_EQ(
        DSCColorMatchingExec(0, &image, kAdobeRgb, kSrgb, nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr),
        DSC_OK);
    // If the conversion changed nothing, the converted and unchanged outcomes below could not be
    // told apart.
    ASSERT_NE(converted, original);

    enum Pixels { kUnchanged, kConverted, kPartly };
    struct Case {
        const char* name;
        int32_t dstKind, cancelAt, otherwise;
        std::vector<int32_t> reports;
        DscErrorCode result;
        Pixels pixels;
    };
    // The middle values fit 10 + row * 90 / 250 for rows 0, 100 and 200: 10, 46 and 82. Another
    // image height would need another list.
    const std::vector<int32_t> full = {0, 10, 46, 82, 100};
    // The destination kinds 27 and 28 expect untouched pixels and only the first and last report.
    // Kind 28 is the telling one: its profile is Adobe RGB while the source is sRGB, yet nothing
    // is converted.
    const Case cases[] = {
        {"no cancel", 17, -1, 0, full, DSC_OK, kConverted},
        {"answers of 2 do not cancel", 17, -1, 2, full, DSC_OK, kConverted},
        {"answers of -1 do not cancel", 17, -1, -1, full, DSC_OK, kConverted},
        {"cancel before the work", 17, 0, 0, {0}, DSC_ERR_CANCELLED, kUnchanged},
        {"cancel in the rows", 17, 46, 0, {0, 10, 46}, DSC_ERR_CANCELLED, kPartly},
        {"cancel at the end", 17, 100, 0, full, DSC_ERR_CANCELLED, kConverted},
        {"image space kept", 28, -1, 0, {0, 100}, DSC_OK, kUnchanged},
        {"image space kept, end cancel ignored", 27, 100, 0, {0, 100}, DSC_OK, kUnchanged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> pixels = original;
        // The descriptor is shared by all cases, so it has to be pointed at this case's fresh copy
        // before each call.
        image.pixels = pixels.data();
        ProgressLog log;
        log.cancelAt = c.cancelAt;
        log.otherwise = c.otherwise;
        EXPECT_EQ(DSCColorMatchingExec(0, &image, c.dstKind, kSrgb, nullptr, nullptr, nullptr, 0, 0,
                                       RecordProgress, &log),
                  c.result);
        std::vector<int32_t> reports;
        // The total is checked at each report, and only the current values are kept for comparison
        // with the expected list.
        for (const auto& [current, total] : log.calls) {
            EXPECT_EQ(total, 100);
            reports.push_back(current);
        }
        EXPECT_EQ(reports, c.reports);
        if (c.pixels == kUnchanged) {
            EXPECT_EQ(pixels, original);
        }
        if (c.pixels == kConverted) {
            EXPECT_EQ(pixels, converted);
        }
        if (c.pixels == kPartly) {
            // Rows 0 to 100 were converted before the report after row 100 cancelled.
            const size_t split = size_t(width) * 3 * 101;
            // The split lies at byte 4 * 3 * 101 = 1212 of 3000. Everything before it must equal
            // the uncancelled result and everything after it the input, so a cancel neither rolls
            // rows back nor touches later ones.
            EXPECT_TRUE(std::equal(pixels.begin(), pixels.begin() + split, converted.begin()));
            EXPECT_TRUE(std::equal(pixels.begin() + split, pixels.end(), original.begin() + split));
        }
    }
}

// Each flavour takes only destination profiles of its class with an RGB output; files that are
// missing or images the rows cannot be walked with are refused before anything changes.
TEST(ColorMatching, DestinationChecksAndBadArguments) {
    const uint32_t rgb = HC2_SIG('R', 'G', 'B', ' '), cmyk = HC2_SIG('C', 'M', 'Y', 'K');
    const std::string mntr = RgbProfile("chk_mntr.icc", kSrgbPrimaries, 2.2);
    const std::string scnr = RgbProfile("chk_scnr.icc", kSrgbPrimaries, 2.2, cmsSigInputClass);
    // Output and colour-space profiles are table-based.
    const std::string spac = LutProfile("chk_spac.icc", HC2_SIG('s', 'p', 'a', 'c'), rgb, 3);
    const std::string prtr = LutProfile("chk_prtr.icc", HC2_SIG('p', 'r', 't', 'r'), rgb, 3);
    // CMY has three channels like RGB, so a check of the channel count alone would let this
    // profile through; the colour space itself has to be looked at.
    const std::string cmySpac =
        LutProfile("chk_cmy_spac.icc", HC2_SIG('s', 'p', 'a', 'c'), HC2_SIG('C', 'M', 'Y', ' '), 3);
    const std::string cmykPrtr = LutProfile("chk_cmyk_prtr.icc", HC2_SIG('p', 'r', 't', 'r'), cmyk, 4);
    // Used twice: as a display destination whose class is right but whose space is not, and
    // further down as a source with too many channels.
    const std::string cmykMntr = LutProfile("chk_cmyk_mntr.icc", HC2_SIG('m', 'n', 't', 'r'), cmyk, 4);
    // A Lab abstract profile relabelled as a colour space: it has no table from the PCS to it.
    std::string labSpac = Path("chk_lab_spac.icc");
    {
        // Its space is Lab and not RGB, yet the answer expected below is the missing tag and not
        // the wrong class.
        cmsHPROFILE h = cmsCreateLab2Profile(nullptr);
        cmsSetDeviceClass(h, cmsSigColorSpaceClass);
        cmsSaveProfileToFile(h, labSpac.c_str());
        cmsCloseProfile(h);
    }
    const std::string missing = Path("chk_missing.icc");
    std::remove(missing.c_str());

    using Exec = decltype(&DSCColorMatchingExec);
    // The three entry points share one signature, so a single function pointer type lets one table
    // drive them all. The profile is always the destination.
    struct Case {
        const char* name;
        Exec exec;
        std::string profile;
        DscErrorCode result;
    };
    // The same files appear under several entry points with opposite answers: the monitor profile
    // passes the general and display calls but not the printer one, and the RGB printer profile
    // passes only the printer call.
    const Case cases[] = {
        {"general, monitor", DSCColorMatchingExec, mntr, DSC_OK},
        {"general, colour space", DSCColorMatchingExec, spac, DSC_OK},
        {"general, scanner", DSCColorMatchingExec, scnr, DSC_ERR_PROFILE_WRONG_CLASS},
        {"general, printer", DSCColorMatchingExec, prtr, DSC_ERR_PROFILE_WRONG_CLASS},
        {"general, CMY colour space", DSCColorMatchingExec, cmySpac, DSC_ERR_PROFILE_WRONG_CLASS},
        {"general, colour space without a table to it", DSCColorMatchingExec, labSpac, kNoTag},
        {"general, missing file", DSCColorMatchingExec, missing, DSC_ERR_PROFILE_MISSING},
        {"display, monitor", DSCDisplayColorMatchingExec, mntr, DSC_OK},
        {"display, colour space", DSCDisplayColorMatchingExec, spac, DSC_ERR_PROFILE_WRONG_CLASS},
        {"display, CMYK monitor", DSCDisplayColorMatchingExec, cmykMntr, DSC_ERR_PROFILE_WRONG_CLASS},
        {"printer, printer", DSCPrinterColorMatchingExec, prtr, DSC_OK},
        {"printer, CMYK printer", DSCPrinterColorMatchingExec, cmykPrtr, DSC_ERR_PROFILE_WRONG_CLASS},
        {"printer, monitor", DSCPrinterColorMatchingExec, mntr, DSC_ERR_PROFILE_WRONG_CLASS},
    };
    const int width = 8, height = 3;
    std::vector<uint8_t> original(size_t(width) * 3 * height);
    for (size_t i = 0; i < original.size(); ++i) original[i] = uint8_t(i * 13);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> pixels = original;
        DscImageBuffer image = Image(pixels.data(), width, height, width * 3, DSC_SAMPLE_8, DSC_ORDER_RGB);
        EXPECT_EQ(
            c.exec(0, &image, 1, kAdobeRgb, c.profile.c_str(), nullptr, nullptr, 0, 0, nullptr, nullptr),
            c.result);
        // Pixels are compared only after a refusal. A successful case may run through the ramp
        // tables of LutProfile, whose output has no meaningful colours to check.
        if (c.result != DSC_OK) {
            EXPECT_EQ(pixels, original);
        }
    }

    // A four-channel source would be read past the three samples a pixel has.
    {
        std::vector<uint8_t> pixels = original;
        DscImageBuffer image = Image(pixels.data(), width, height, width * 3, DSC_SAMPLE_8, DSC_ORDER_RGB);
        // On the source side the four-channel profile is reported as unusable, not as the wrong
        // class that a CMYK destination gets.
        EXPECT_EQ(DSCColorMatchingExec(0, &image, kAdobeRgb, 1, nullptr, cmykMntr.c_str(), nullptr, 0, 0,
                                       nullptr, nullptr),
                  DSC_ERR_PROFILE_UNUSABLE);
        EXPECT_EQ(pixels, original);
    }

    // Descriptors that would walk outside the pixels.
    std::vector<uint8_t> pixels = original;
    const DscImageBuffer good = Image(pixels.data(), width, height, width * 3, DSC_SAMPLE_8, DSC_ORDER_RGB);
    // Each copy breaks a single field, so a refusal can be traced to that field. A row here needs
    // 24 bytes: a stride of 23 is one short, and xRGB would need 32.
    DscImageBuffer bad[5] = {good, good, good, good, good};
    bad[0].pixels = nullptr;
    bad[1].pixelOrder = 3;
    bad[2].sampleType = 5;
    bad[3].stride = width * 3 - 1;
    bad[4].pixelOrder = DSC_ORDER_XRGB;  // four samples a pixel no longer fit the stride
    for (DscImageBuffer& b : bad) {
        EXPECT_EQ(
            DSCColorMatchingExec(0, &b, kAdobeRgb, kSrgb, nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr),
            DSC_ERR_BAD_ARGUMENT);
    }
    EXPECT_EQ(
        DSCColorMatchingExec(0, nullptr, kAdobeRgb, kSrgb, nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr),
        DSC_ERR_BAD_ARGUMENT);
    // The descriptors that still have a pixel pointer all share this buffer, so one comparison
    // after the loop covers every refused call.
    EXPECT_EQ(pixels, original);

    // An image without rows converts nothing and succeeds.
    DscImageBuffer empty = good;
    empty.height = 0;
    EXPECT_EQ(
        DSCColorMatchingExec(0, &empty, kAdobeRgb, kSrgb, nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr),
        DSC_OK);
}

// The profiles of the built-in spaces are version 2 display profiles that lcms2 and exiftool read,
// with the space's description; 27 and 28 are sRGB and Adobe RGB.
TEST(ProfileData, BuiltInSpaces) {
    const std::pair<int32_t, const char*> spaces[] = {
        {17, "AdobeRGB1998 (Velmora Co.,Ltd.)"}, {18, "AppleRGB (Velmora Co.,Ltd.)"},
        {19, "CIERGB (Velmora Co.,Ltd.)"},       {20, "ColorMatchRGB (Velmora Co.,Ltd.)"},
        {21, "NTSC1953 (Velmora Co.,Ltd.)"},     {22, "PAL (Velmora Co.,Ltd.)"},
        {23, "SMPTE_C (Velmora Co.,Ltd.)"},      {24, "sRGB (Velmora Co.,Ltd.)"},
        {25, "WideGamutRGB (Velmora Co.,Ltd.)"}, {26, "SMPTE 240M (Velmora Co.,Ltd.)"},
        {27, "sRGB (Velmora Co.,Ltd.)"},         {28, "AdobeRGB1998 (Velmora Co.,Ltd.)"},
    };
    // Collects the quoted paths so that exiftool runs once for all profiles, in the order of the
    // table.
    std::string files;
    for (const auto& [id, description] : spaces) {
        SCOPED_TRACE(id);
        const std::vector<uint8_t> bytes = BuiltInProfile(id);
        // An ICC header is 128 bytes long; the check is fatal because the next line indexes into
        // it.
        ASSERT_GE(bytes.size(), 128u);
        // The first four bytes of an ICC profile hold its total size, high byte first, and must
        // agree with the size the library reported.
        EXPECT_EQ(uint32_t(bytes[0] << 24 | bytes[1] << 16 | bytes[2] << 8 | bytes[3]), bytes.size());
        cmsHPROFILE h = cmsOpenProfileFromMem(bytes.data(), cmsUInt32Number(bytes.size()));
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(cmsGetDeviceClass(h), cmsSigDisplayClass);
        EXPECT_EQ(cmsGetColorSpace(h), cmsSigRgbData);
        char text[256] = {};
        cmsGetProfileInfoASCII(h, cmsInfoDescription, "en", "US", text, sizeof text);
        EXPECT_STREQ(text, description);
        cmsCloseProfile(h);

        // The same bytes go to a file so that the library's own description reader is compared
        // with what lcms2 found in memory.
        const std::string path = Path("builtin_" + std::to_string(id) + ".icc");
        WriteBytes(path, bytes);
        files += " '" + path + "'";
        char out[DSC_PROFILE_DESCRIPTION_BYTES];
        ASSERT_EQ(DSCGetICCProfileDescription(path.c_str(), out), DSC_OK);
        EXPECT_STREQ(out, description);
    }
    // exiftool, one line per file: class and description.
    std::istringstream lines(Capture("exiftool -T -ProfileClass -ProfileDescription" + files));
    std::string line;
    size_t row = 0;
    // The output follows the order of the arguments, so row picks the matching entry. The bound on
    // row keeps extra lines from indexing past the table.
    while (std::getline(lines, line) && row < std::size(spaces)) {
        EXPECT_EQ(line, std::string("Display Device Profile\t") + spaces[row].second) << spaces[row].first;
        ++row;
    }
    // Without this check, empty or short output from exiftool would pass, since the loop would
    // simply compare fewer lines.
    EXPECT_EQ(row, std::size(spaces));
}

// A profile file hands out its own bytes; kinds without a profile report an error and write nothing.
TEST(ProfileData, FilesAndFailures) {
    const std::string file = RgbProfile("data_file.icc", kCameraPrimaries, 1.8);
    const std::vector<uint8_t> expected = kvtest::ReadFile(file);
    uint32_t size = 0;
    ASSERT_EQ(DSCGetProfileSize(1, file.c_str(), &size), DSC_OK);
    ASSERT_EQ(size, expected.size());
    // Four marker bytes follow the room for the profile. DSCGetProfileData is told no length, so a
    // changed marker is how a write past the reported size would show.
    std::vector<uint8_t> bytes(size + 4, 0xEE);
    ASSERT_EQ(DSCGetProfileData(1, file.c_str(), bytes.data()), DSC_OK);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), bytes.begin()));
    EXPECT_EQ(bytes[size], 0xEE);

    const std::string missing = Path("data_missing.icc");
    std::remove(missing.c_str());
    // The first two entries are kind 1 with no path and with a path to no file; the others are
    // kinds for which no profile is to be had.
    const struct {
        int32_t kind;
        const char* path;
    } failures[] = {{1, nullptr}, {1, missing.c_str()}, {4, nullptr}, {3, nullptr}, {99, nullptr}};
    for (const auto& f : failures) {
        SCOPED_TRACE(f.kind);
        // An arbitrary start value, so that a failing call that writes anything, even zero, is
        // noticed.
        uint32_t untouched = 12345;
        EXPECT_NE(DSCGetProfileSize(f.kind, f.path, &untouched), DSC_OK);
        EXPECT_EQ(untouched, 12345u);
        std::vector<uint8_t> buffer(16, 0xEE);
        EXPECT_NE(DSCGetProfileData(f.kind, f.path, buffer.data()), DSC_OK);
        EXPECT_EQ(buffer, std::vector<uint8_t>(16, 0xEE));
    }
    // The unit is free again afterwards.
    EXPECT_EQ(BuiltInProfile(24).empty(), false);
}

// Descriptions longer than the buffer keep their first 99 characters; a profile without one and a
// missing file say so.
TEST(ProfileData, Descriptions) {
    // Repeats A to Z up to 120 characters, so a text cut at the wrong place or started at the
    // wrong offset does not match.
    std::string longText;
    for (int i = 0; i < 120; ++i) longText += char('A' + i % 26);
    const std::string longDesc =
        RgbProfile("desc_long.icc", kSrgbPrimaries, 2.2, cmsSigDisplayClass, longText.c_str());
    // The boundary case: 99 characters and the terminating zero still fit, so nothing may be cut.
    const std::string exact =
        RgbProfile("desc_99.icc", kSrgbPrimaries, 2.2, cmsSigDisplayClass, longText.substr(0, 99).c_str());
    std::string none = Path("desc_none.icc");
    {
        cmsHPROFILE h = cmsOpenProfileFromFile(exact.c_str(), "r");
        ASSERT_NE(h, nullptr);
        // Writing a null pointer makes lcms2 delete the tag. The result is saved under another
        // name, so the file it was read from keeps its description.
        cmsWriteTag(h, cmsSigProfileDescriptionTag, nullptr);
        cmsSaveProfileToFile(h, none.c_str());
        cmsCloseProfile(h);
    }
    const std::string missing = Path("desc_missing.icc");
    std::remove(missing.c_str());

    char out[DSC_PROFILE_DESCRIPTION_BYTES];
    ASSERT_EQ(DSCGetICCProfileDescription(longDesc.c_str(), out), DSC_OK);
    EXPECT_EQ(std::string(out), longText.substr(0, 99));
    ASSERT_EQ(DSCGetICCProfileDescription(exact.c_str(), out), DSC_OK);
    EXPECT_EQ(std::string(out), longText.substr(0, 99));
    // The profile opens but has no description, which is reported differently from a file that
    // does not exist.
    EXPECT_EQ(DSCGetICCProfileDescription(none.c_str(), out), kNoTag);
    EXPECT_EQ(DSCGetICCProfileDescription(missing.c_str(), out), DSC_ERR_PROFILE_MISSING);
}

// The display's profile comes from the colour service's client; without one (as in a headless
// session) there is none. The client is faked here by a script found first on PATH.
TEST(DisplayProfile, AskedFromTheColourService) {
    const std::string bin = Path("bin");
    ::mkdir(bin.c_str(), 0755);
    const std::string client = bin + "/colormgr";
    const std::string profile = RgbProfile("display.icc", kSrgbPrimaries, 2.2);
    const char* oldPath = std::getenv("PATH");
    // Copied at once, because the pointer from getenv may no longer be valid after PATH is
    // changed.
    const std::string savedPath = oldPath ? oldPath : "";
    // The stream is closed before the mode is set, so the script is complete by the time it can be
    // run.
    auto install = [&](const std::string& script) {
        std::ofstream(client) << "#!/bin/sh\n" << script;
        ::chmod(client.c_str(), 0755);
    };
    // The device's object path holds a space and a quote: it must reach the client as one argument.
    const std::string device = "/org/freedesktop/ColorManager/devices/xrandr_one two'x";
    // Builds a client that answers two queries: the list of displays, then the default profile of
    // the one device. A device path split at its space would not match the second pattern, and $#
    // rejects extra arguments; either way the script exits with an error. The file name is printed
    // with spaces around it, so the caller has to trim the value.
    auto service = [&](const std::string& filename) {
        return "case \"$1 $2\" in\n"
               "'get-devices-by-kind display') printf 'Object Path:   %s\\nType:          display\\n' \"" +
               device +
               "\" ;;\n"
               "\"device-get-default-profile " +
               device + "\") [ $# -eq 2 ] && printf 'Title:  x\\n  Filename:   %s  \\n' '" + filename +
               "' ;;\n"
               "*) exit 1 ;;\nesac\n";
    };
    struct Case {
        const char* name;
        std::string script;  // empty: no client on PATH
        DscErrorCode result;
        std::string path;
    };
    // The failing client prints lines that look usable but exits with 1, so the exit status must
    // count as well as the text. A relative name is refused although a file name was given.
    const Case cases[] = {
        {"no client", "", DSC_ERR_NO_DISPLAY_PROFILE, ""},
        {"a profile file", service(profile), DSC_OK, profile},
        {"a missing file", service(Path("nothing.icc")), DSC_ERR_NO_DISPLAY_PROFILE, ""},
        {"a relative name", service("display.icc"), DSC_ERR_NO_DISPLAY_PROFILE, ""},
        {"no displays", "exit 0\n", DSC_ERR_NO_DISPLAY_PROFILE, ""},
        {"a failing client", "echo 'Object Path: /x'; echo 'Filename: " + profile + "'; exit 1\n",
         DSC_ERR_NO_DISPLAY_PROFILE, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the script of the previous case; the case without a client depends on nothing
        // being left in the directory.
        std::remove(client.c_str());
        if (!c.script.empty())
            install(c.script);
        ::setenv("PATH", bin.c_str(), 1);
        // PATH now names only the test's directory, so a client installed on the machine cannot
        // answer. The scripts still work because /bin/sh is named by its full path and they use
        // only commands built into the shell.
        char out[DSC_PROFILE_PATH_BYTES];
        // Filled with a non-zero byte, so the comparison with an empty path succeeds only if the
        // call itself terminates the string, on failure too.
        std::memset(out, 'x', sizeof out);
        // The result is held until PATH is restored, so the checks and later tests see the normal
        // environment.
        const DscErrorCode result = DSCGetOSDefaultDisplayProfile(out);
        ::setenv("PATH", savedPath.c_str(), 1);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(std::string(out), c.path);
    }
}

}  // namespace
