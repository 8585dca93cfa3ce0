// The colour engine wrapper: colour-space specs, the code table, matching through the camera
// library, profile bytes and segments, and the installation's camera and monitor profiles.
#include "colormatch/dsc_color_engine.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "camproc/byte_stream.h"
#include "tests/support/file_bytes.h"
#include "tests/support/output_dir.h"

namespace {

namespace fs = std::filesystem;

// Runs the wrapper on the real colour library and compares its results with a direct library call,
// with files on disk or with fixed tables. Small helpers build specs and profiles, and bytes
// obtained from one engine call are fed back as profile data or as a file to the next. Files go
// under one output folder that is shared by the tests, so the lookup tests clear their own
// subfolder before filling it. Several tests reuse one spec or engine from step to step, which
// makes the order of their steps matter.
fs::path OutDir() {
    return kvtest::OutputDir("image/color_engine");
}

// Writes a word of text, not a real profile, because the lookup tests only need a file to exist.
// Missing parent folders are created first, since opening the stream would not create them.
void Touch(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "profile";
}

// The content need not be a real profile: specs take even four bytes as profile data.
CIccProfile ProfileOf(const std::vector<uint8_t>& bytes) {
    CIccProfile p;
    p.SetData(bytes.data(), bytes.size());
    return p;
}

ColorSpaceSpec SpecWithCode(int32_t code) {
    ColorSpaceSpec s;
    s.SetCode(code);
    return s;
}

ColorSpaceSpec SpecWithPath(const std::string& path) {
    ColorSpaceSpec s;
    s.SetProfilePath(path);
    return s;
}

// The text of a profile's 'desc' tag (version 2 layout: type, reserved, count, ASCII).
std::string Description(const std::vector<uint8_t>& p) {
    // Profile numbers are stored with the high byte first, whatever the machine's own order.
    auto be32 = [&](size_t at) {
        return uint32_t(p[at] << 24 | p[at + 1] << 16 | p[at + 2] << 8 | p[at + 3]);
    };
    // The tag count follows the 128-byte header, and 12-byte entries start at 132, each holding
    // signature, offset and size. Entry 2 is therefore at 156. The walk relies on a well-formed
    // profile.
    const uint32_t count = be32(128);
    for (uint32_t i = 0; i < count; ++i) {
        const size_t entry = 132 + size_t(i) * 12;
        if (be32(entry) == 0x64657363) {  // 'desc'
            const size_t at = be32(entry + 4);
            // Skips type, reserved and count, four bytes each. The string ends at the zero byte
            // that closes the ASCII text.
            return std::string(reinterpret_cast<const char*>(&p[at + 12]));
        }
    }
    // A profile without the tag yields an empty string, which matches none of the expected
    // descriptions.
    return {};
}

// A single spec goes through all the steps, each starting from the state the previous one left.
// The rule under test is that a spec holds a path or data but not both, and holds either only
// while its code is 1.
TEST(ColorSpaceSpec, KeepsPathAndDataOnlyWithProfileCode) {
    const CIccProfile data = ProfileOf({1, 2, 3, 4});
    ColorSpaceSpec s;
    EXPECT_EQ(s.GetCode(), 14);
    EXPECT_FALSE(s.HasPath());
    EXPECT_FALSE(s.HasProfileData());

    s.SetProfilePath("/p/a.icc");
    EXPECT_EQ(s.GetCode(), 1);
    EXPECT_TRUE(s.HasPath());
    EXPECT_EQ(s.GetPath(), "/p/a.icc");

    s.SetProfileData(data);  // data replaces the path
    EXPECT_TRUE(s.HasProfileData());
    EXPECT_FALSE(s.HasPath());
    EXPECT_EQ(s.GetProfile().Bytes(), data.Bytes());

    s.SetProfileData(CIccProfile());  // an empty profile changes nothing
    EXPECT_TRUE(s.HasProfileData());

    s.SetProfilePath("/p/b.icc");  // a path replaces the data
    EXPECT_FALSE(s.HasProfileData());
    s.SetProfilePath("");  // an empty path only clears the path
    EXPECT_EQ(s.GetCode(), 1);
    EXPECT_FALSE(s.HasPath());

    // The data must be set again here because the path steps above removed it.
    s.SetProfileData(data);
    s.SetCode(1);  // code 1 again keeps the data
    EXPECT_TRUE(s.HasProfileData());
    s.SetCode(7);  // any other code drops both
    EXPECT_FALSE(s.GetProfile().IsValid());
    s.SetProfilePath("/p/c.icc");
    s.SetCode(17);
    EXPECT_TRUE(s.GetPath().empty());
    EXPECT_TRUE(s.IsImageSpace());
    EXPECT_TRUE(SpecWithCode(18).IsImageSpace());
    EXPECT_FALSE(SpecWithCode(14).IsImageSpace());

    s.SetProfilePath("/p/d.icc");
    // Reset goes back to code 14, the same state as a newly built spec, and drops the path.
    s.Reset();
    EXPECT_EQ(s.GetCode(), 14);
    EXPECT_TRUE(s.GetPath().empty());
}

TEST(ColorSpaceSpec, CodesMapToLibraryIds) {
    // The position is the code and the value the library's id. Codes 0 to 5 stay as they are, 6 to
    // 18 gain 10 and 19 to 22 gain 13, so 7 becomes 17, 14 becomes 24 and 19 becomes 32.
    const int32_t ids[] = {0,  1,  2,  3,  4,  5,  16, 17, 18, 19, 20, 21,
                           22, 23, 24, 25, 26, 27, 28, 32, 33, 34, 35};
    for (int32_t code = 0; code < int32_t(std::size(ids)); ++code)
        EXPECT_EQ(MapColorSpaceToProfileId(code), ids[code]) << code;
    // 23 is the first code past the table. Codes outside it map to 0 instead of reading beyond the
    // end.
    for (int32_t code : {-1, 23, 64, 1000}) EXPECT_EQ(MapColorSpaceToProfileId(code), 0) << code;
}

TEST(DscColorEngine, DescribesTheFourColourLayouts) {
    uint8_t pixels[4] = {};
    const struct {
        kv::ImageTypeCode type;
        int32_t sampleType, pixelOrder;
    } layouts[] = {{11, 0, 1}, {13, 4, 1}, {16, 0, 0}, {18, 4, 0}};
    for (const auto& l : layouts) {
        // Zeroed anew for each layout, so that a field the call fails to set cannot pass with the
        // value of the previous round.
        DscImageBuffer image{};
        ASSERT_TRUE(CDscColorEngine::FillImageDescriptor(image, l.type, pixels, 640, 480, 1920)) << l.type;
        EXPECT_EQ(image.pixels, pixels);
        EXPECT_EQ(image.sampleType, l.sampleType) << l.type;
        EXPECT_EQ(image.pixelOrder, l.pixelOrder) << l.type;
        EXPECT_EQ(image.byteOrder, 0x4949);
        EXPECT_EQ(image.width, 640);
        EXPECT_EQ(image.height, 480);
        EXPECT_EQ(image.stride, 1920);
    }
    DscImageBuffer image{};
    // Codes next to and between the four accepted ones, so a range check in place of an exact
    // match would fail here.
    for (kv::ImageTypeCode type : {0, 8, 12, 14, 17, 20})
        EXPECT_FALSE(CDscColorEngine::FillImageDescriptor(image, type, pixels, 4, 4, 12)) << type;
    // Sizes the 16-bit record cannot hold are refused rather than cut.
    EXPECT_FALSE(CDscColorEngine::FillImageDescriptor(image, 16, pixels, 70000, 1, 65535));
    // Cut to 16 bits, 70000 would become 4464, a believable stride that describes a different
    // image. The other refusals cover an oversized width, a negative height and a null pixel
    // pointer.
    EXPECT_FALSE(CDscColorEngine::FillImageDescriptor(image, 16, pixels, 100, 1, 70000));
    EXPECT_FALSE(CDscColorEngine::FillImageDescriptor(image, 16, pixels, 100, -1, 300));
    EXPECT_FALSE(CDscColorEngine::FillImageDescriptor(image, 16, nullptr, 1, 1, 3));
}

// One 8-bit image converted through every route the engine offers; BGR and RGB layouts of the same
// colours agree, and the library's direct answer is the reference.
TEST(DscColorEngine, MatchesThroughTheLibrary) {
    // Rows hold 48 bytes of pixels and 2 of padding. Comparing whole buffers thus also shows
    // whether the row step is respected.
    const int width = 16, height = 3, stride = width * 3 + 2;
    std::vector<uint8_t> rgb(size_t(stride) * height, 0);
    // The values wrap at 256 on purpose or by size alike: the last sample of the last row is 235 +
    // 140 = 375, stored as 119.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width * 3; ++x) rgb[size_t(y) * stride + x] = uint8_t(x * 5 + y * 70);
    std::vector<uint8_t> reference = rgb;
    // The fields are set by position, and height comes before width, the reverse of the wrapper's
    // argument order.
    DscImageBuffer direct{reference.data(), 0, 0x4949, height, width, 0, stride};
    // The library takes the destination id first: 17 is code 7 and 24 is code 14, so this is the
    // same sRGB to Adobe RGB conversion as the wrapper call below.
    ASSERT_EQ(DSCColorMatchingExec(0, &direct, 17, 24, nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr),
              DSC_OK);

    CDscColorEngine engine;
    const ColorSpaceSpec srgb = SpecWithCode(14), adobe = SpecWithCode(7);
    std::vector<uint8_t> pixels = rgb;
    ASSERT_TRUE(engine.ColorMatching(srgb, adobe, 16, pixels.data(), width, height, stride));
    EXPECT_EQ(pixels, reference);
    EXPECT_EQ(engine.GetLastStatus(), DSC_OK);

    // The same colours stored B, G, R.
    std::vector<uint8_t> bgr = rgb;
    // Exchanges the first and third byte of each pixel and leaves the padding alone. The same loop
    // after the conversion undoes it, so the result can be compared with the RGB reference.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            std::swap(bgr[size_t(y) * stride + x * 3], bgr[size_t(y) * stride + x * 3 + 2]);
    ASSERT_TRUE(engine.ColorMatching(srgb, adobe, 11, bgr.data(), width, height, stride));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            std::swap(bgr[size_t(y) * stride + x * 3], bgr[size_t(y) * stride + x * 3 + 2]);
    EXPECT_EQ(bgr, reference);

    // A destination keeping the image's own space leaves the pixels as they are.
    pixels = rgb;
    EXPECT_TRUE(engine.ColorMatching(srgb, SpecWithCode(17), 16, pixels.data(), width, height, stride));
    EXPECT_EQ(pixels, rgb);

    // The source as profile data and as a file give the same result (Adobe RGB profile bytes).
    CIccProfile adobeBytes;
    ASSERT_TRUE(engine.GetProfileBytes(adobe, adobeBytes));
    const fs::path adobeFile = OutDir() / "adobe.icc";
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before the library opens it.
    std::ofstream(adobeFile, std::ios::binary)
        .write(reinterpret_cast<const char*>(adobeBytes.Data()), adobeBytes.Length());
    ColorSpaceSpec fromData;
    fromData.SetProfileData(adobeBytes);
    std::vector<uint8_t> viaData = rgb, viaFile = rgb;
    ASSERT_TRUE(engine.ColorMatching(fromData, srgb, 16, viaData.data(), width, height, stride));
    ASSERT_TRUE(engine.ColorMatching(SpecWithPath(adobeFile.string()), srgb, 16, viaFile.data(), width,
                                     height, stride));
    EXPECT_EQ(viaData, viaFile);
    // Without this, two conversions that both did nothing would also agree with each other.
    EXPECT_NE(viaData, rgb);

    // Failures keep the library's code: an unsupported layout, a cancel, a profile of the wrong class.
    pixels = rgb;
    EXPECT_FALSE(engine.ColorMatching(srgb, adobe, 12, pixels.data(), width, height, stride));
    EXPECT_EQ(engine.GetLastStatus(), DSC_ERR_BAD_ARGUMENT);
    EXPECT_EQ(pixels, rgb);
    // A callback result other than 0, here 1, cancels the matching.
    engine.SetProgress([](int32_t, int32_t, void*) -> int32_t { return 1; }, nullptr);
    EXPECT_FALSE(engine.DisplayColorMatching(srgb, adobe, 16, pixels.data(), width, height, stride));
    EXPECT_EQ(engine.GetLastStatus(), DSC_ERR_CANCELLED);
    // The callback stays with the engine between calls. Left in place, it could cancel the next
    // matching and hide the status expected there.
    engine.SetProgress(nullptr, nullptr);
    EXPECT_FALSE(engine.PrinterColorMatching(srgb, SpecWithPath(adobeFile.string()), 16, pixels.data(), width,
                                             height, stride));
    EXPECT_EQ(engine.GetLastStatus(), DSC_ERR_PROFILE_WRONG_CLASS);
    EXPECT_EQ(pixels, rgb);
    // The file just refused as a printer destination is accepted for a display, so that refusal
    // concerned the profile's class and not a damaged or unreadable file.
    EXPECT_TRUE(engine.DisplayColorMatching(srgb, SpecWithPath(adobeFile.string()), 16, pixels.data(), width,
                                            height, stride));
}

TEST(DscColorEngine, ProfileBytesAndSegments) {
    CDscColorEngine engine;
    const struct {
        int32_t code;
        const char* description;
    } spaces[] = {{14, "sRGB (Velmora Co.,Ltd.)"},
                  {7, "AdobeRGB1998 (Velmora Co.,Ltd.)"},
                  {17, "sRGB (Velmora Co.,Ltd.)"},
                  {18, "AdobeRGB1998 (Velmora Co.,Ltd.)"},
                  {15, "WideGamutRGB (Velmora Co.,Ltd.)"}};
    // Codes 17 and 18 stand for the image's own space but still yield bytes, described like those
    // of 14 and 7.
    for (const auto& s : spaces) {
        CIccProfile out;
        ASSERT_TRUE(engine.GetProfileBytes(SpecWithCode(s.code), out)) << s.code;
        EXPECT_EQ(Description(out.Bytes()), s.description);
    }
    // Profile bytes may be asked for while the caller holds the colour-engine lock.
    {
        // The same thread can enter the lock again because the mutex is recursive. With a plain
        // mutex, a call that takes the lock itself would wait for its own caller forever.
        std::lock_guard<std::recursive_mutex> hold(ColorEngineLock());
        CIccProfile out;
        EXPECT_TRUE(engine.GetProfileBytes(SpecWithCode(14), out));
    }

    CIccProfile srgb;
    ASSERT_TRUE(engine.GetProfileBytes(SpecWithCode(14), srgb));
    const fs::path file = OutDir() / "srgb.icc";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(srgb.Data()), srgb.Length());
    CIccProfile fromFile;
    ASSERT_TRUE(engine.GetProfileBytes(SpecWithPath(file.string()), fromFile));
    // A spec that names a file returns that file's bytes unchanged.
    EXPECT_EQ(fromFile.Bytes(), kvtest::ReadFile(file));

    CIccProfile untouched = ProfileOf({9});
    ColorSpaceSpec dataOnly;
    dataOnly.SetProfileData(srgb);
    // Two codes without a profile, a missing file and a spec holding only data. The last fails
    // although its data is a good profile, so callers must take such bytes from the spec itself.
    // Each failure leaves the output as it was.
    for (const ColorSpaceSpec& none :
         {SpecWithCode(0), SpecWithCode(4), SpecWithPath((OutDir() / "none.icc").string()), dataOnly}) {
        EXPECT_FALSE(engine.GetProfileBytes(none, untouched));
        EXPECT_EQ(untouched.Bytes(), std::vector<uint8_t>{9});
    }

    // Segments: appended to what the stream holds, APP2-framed only for JPEG targets.
    const std::vector<uint8_t> app2 = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, 1, 1};
    const struct {
        const char* target;
        bool framed;
    } targets[] = {
        {"out.JPG", true}, {"out.jpeg", true}, {"out.tif", false}, {"out.VRW", false}, {"out.bmp", false}};
    // The ending alone decides the framing, and its case does not matter: "out.JPG" is framed,
    // "out.tif" is not.
    for (const auto& t : targets) {
        MemByteStream stream;
        stream.Write("abc", 3);
        const int64_t written = engine.WriteProfileForFile(SpecWithCode(14), stream, t.target);
        std::vector<uint8_t> expected = {'a', 'b', 'c'};
        if (t.framed) {
            // The frame is 14 bytes: the name with its closing zero, then two ones. The segment's
            // marker and length are not among the bytes written.
            expected.insert(expected.end(), app2.begin(), app2.end());
        }
        const size_t profileAt = expected.size();
        expected.insert(expected.end(), srgb.Bytes().begin(), srgb.Bytes().end());
        // The return value counts what this call added, frame included, but not the 3 bytes
        // already in the stream.
        EXPECT_EQ(written, int64_t(expected.size() - 3)) << t.target;
        // A made profile carries the time it was made (header bytes 24 to 35).
        std::vector<uint8_t> got = stream.Data();
        // Must stop the test on a mismatch, because the copy below writes at fixed positions and
        // needs a buffer of full length.
        ASSERT_EQ(got.size(), expected.size()) << t.target;
        // The two profiles may have been made at different seconds, so the time field is made
        // equal before comparing. In a framed stream the profile starts at 17, which puts the
        // field at 41.
        std::copy_n(expected.begin() + profileAt + 24, 12, got.begin() + profileAt + 24);
        EXPECT_EQ(got, expected) << t.target;
    }
    MemByteStream stream;
    // A code without a profile writes nothing and returns 0.
    EXPECT_EQ(engine.WriteProfileSegment(SpecWithCode(0), stream, false), 0);
    EXPECT_EQ(stream.GetLength(), 0);
}

TEST(DscColorEngine, FindsCameraProfilesByPlainModelNames) {
    const fs::path install = OutDir() / "install";
    // Files left by an earlier run could otherwise satisfy a lookup that should fail.
    fs::remove_all(install);
    const fs::path cameras = install / "Profiles" / "CameraProfiles";
    Touch(cameras / "X_jprof.icc");
    Touch(cameras / "X_rprof.icc");
    Touch(cameras / "Only Raw_rprof.icc");
    Touch(install / "Profiles" / "x_jprof.icc");  // one folder up, reachable by "../x"
    Touch(install / "x_jprof.icc");
    // A folder with a matching name, to check that only regular files count as profiles.
    fs::create_directories(cameras / "Dir_jprof.icc");

    const std::string folder = install.string() + "/";
    const std::string jprof = (cameras / "X_jprof.icc").string(), rprof = (cameras / "X_rprof.icc").string();
    const struct {
        std::string folder, model;
        int32_t kind;
        std::string expected;
    } cases[] = {
        {folder, "X", 0, jprof},
        {folder, "X", 1, jprof},
        {folder, "X", 2, rprof},
        {install.string(), "X", 2, rprof},  // a folder without its trailing separator
        {folder, "X", 3, ""},
        {folder, "X", -1, ""},
        {folder, "Only Raw", 0, ""},
        {folder, "Only Raw", 2, (cameras / "Only Raw_rprof.icc").string()},
        {folder, "Y", 0, ""},
        {folder, "Dir", 0, ""},
        {folder, "", 0, ""},
        {"", "X", 0, ""},
        {folder, "../x", 0, ""},
        {folder, "../../x", 0, ""},
        {folder, "..", 0, ""},
        {folder, "a/X", 0, ""},
        {folder, std::string("X\0/../../x", 10), 0, ""},
    };
    // Kinds 0 and 1 share the jprof file, 2 takes the rprof file, and neither falls back to the
    // other, as "Only Raw" shows. The files for "../x" and "../../x" do exist, so their empty
    // results mean the name was refused, not that nothing was there. The last model is given with
    // its length of 10 to keep the embedded zero; as a plain literal it would end at "X" and
    // match.
    CDscColorEngine engine;
    for (const auto& c : cases)
        EXPECT_EQ(engine.FindCameraProfile(c.folder, c.model, c.kind), c.expected)
            << c.model << " " << c.kind;
}

TEST(DscColorEngine, MonitorProfileIsOnlyTheConfiguredFile) {
    const fs::path install = OutDir() / "install_monitor";
    fs::remove_all(install);
    // Present to show that the folder is not searched: an empty or missing configured path gives
    // an empty result even though this file exists.
    Touch(install / "Profiles" / "MonitorProfiles" / "monitor.icc");
    const fs::path chosen = install / "chosen.icc";
    Touch(chosen);
    const std::string folder = install.string() + "/";
    CDscColorEngine engine;
    EXPECT_EQ(engine.FindMonitorProfile(folder, chosen.string()), chosen.string());
    EXPECT_EQ(engine.FindMonitorProfile(folder, ""), "");
    EXPECT_EQ(engine.FindMonitorProfile(folder, (install / "gone.icc").string()), "");
    // A folder is no profile, although the path exists.
    EXPECT_EQ(engine.FindMonitorProfile(folder, (install / "Profiles").string()), "");
}

}  // namespace
