// Colour-matching settings and the controller: the settings' round trip through the registry store,
// what counts as a change, and which specs the controller builds and when it calls the engine.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <atomic>
#include <thread>

#include "base/reg_settings.h"
#include "colormatch/color_match_settings.h"
#include "colormatch/color_matcher.h"
#include "platform/registry.h"
#include "tests/support/exif_test_util.h"

using namespace kv;

namespace {

// Drives CColorMatcher mostly against an engine that logs requests instead of converting, so the
// checks read the log for the entry point used, the two specs passed and the lock state. The
// settings are shared by the whole process: the fixture reloads them before each test, Use swaps
// in new ones, and the tests install settings before they construct the matcher meant to follow
// them. The last test runs the real engine to show that pixels change.
const char kPrefKey[] = "SOFTWARE\\Kavero\\7321\\Preference";

// Records what the controller asks of the engine; profile files "exist" when listed.
class FakeEngine : public CDscColorEngine {
public:
    // One request as the engine received it. The specs are held by value so they can be examined
    // after the matcher has returned.
    struct Call {
        int which = 0;  // 1 input, 2 display, 3 printer
        ColorSpaceSpec src;
        ColorSpaceSpec dst;
        bool lockHeld = false;
    };

    // The three matching overrides ignore layout, pixels and sizes and report success. Tests using
    // this engine can therefore check what was asked for, but not a conversion result.
    bool ColorMatching(const ColorSpaceSpec& s, const ColorSpaceSpec& d, ImageTypeCode, void*, int32_t,
                       int32_t, int32_t) override {
        return Record(1, s, d);
    }
    bool DisplayColorMatching(const ColorSpaceSpec& s, const ColorSpaceSpec& d, ImageTypeCode, void*, int32_t,
                              int32_t, int32_t) override {
        return Record(2, s, d);
    }
    bool PrinterColorMatching(const ColorSpaceSpec& s, const ColorSpaceSpec& d, ImageTypeCode, void*, int32_t,
                              int32_t, int32_t) override {
        return Record(3, s, d);
    }
    // No disk is consulted: a monitor profile exists only if its path equals the existing member,
    // compared exactly. The folder is logged before the answer is known, so failed lookups are
    // logged too.
    std::string FindMonitorProfile(const std::string& folder, const std::string& configured) override {
        folders.push_back(folder);
        return configured == existing ? configured : std::string();
    }
    // Only model "Cam X" with kind 0 has a profile here. The path is plain concatenation, so the
    // folder must end in a slash: "/opt/kavero/" gives "/opt/kavero/Profiles/CameraProfiles/Cam
    // X_jprof.icc".
    std::string FindCameraProfile(const std::string& folder, const std::string& model,
                                  int32_t kind) override {
        folders.push_back(folder);
        return model == "Cam X" && kind == 0 ? folder + "Profiles/CameraProfiles/Cam X_jprof.icc"
                                             : std::string();
    }
    // The first byte is the spec's code, which lets a test see from the result which space was
    // requested: code 7 yields 7, 1, 2, 3.
    bool GetProfileBytes(const ColorSpaceSpec& spec, CIccProfile& out) override {
        const uint8_t bytes[] = {static_cast<uint8_t>(spec.GetCode()), 1, 2, 3};
        out.SetData(bytes, sizeof bytes);
        return true;
    }

    std::vector<Call> calls;
    // Both lookups append here in call order, so front() is the first folder asked about by either
    // of them.
    std::vector<std::string> folders;
    std::string existing = "/icc/monitor.icc";

private:
    // The probe needs its own thread because the mutex is recursive: the calling thread could take
    // it again even while holding it. The join comes before the result is read, so lockHeld is
    // true exactly when the probe was refused the lock.
    bool Record(int which, const ColorSpaceSpec& s, const ColorSpaceSpec& d) {
        // Another thread must not get the lock while a matching call runs.
        std::atomic<bool> free{false};
        std::thread([&] {
            if (ColorEngineLock().try_lock()) {
                free = true;
                ColorEngineLock().unlock();
            }
        }).join();
        calls.push_back({which, s, d, !free});
        return true;
    }
};

class ColorMatch : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        // Redirected before the registry calls below, so that a store kept under the configuration
        // folder lands in this test's temporary directory and not among the user's own settings.
        qputenv("XDG_CONFIG_HOME", dir_.filePath("config").toUtf8());
        SetRegistryRoot(RegRoot::CurrentUser);
        SetRegistryBaseFromString(kSettingsBaseString);
        // With nothing stored yet, the passed defaults apply. The second argument is the default
        // for DoDispCM and the last the one for ColorSpace, so tests start from space 17.
        LoadColorMatchSettings("/opt/kavero/", 0, 0, 17);
        // Five arbitrary bytes, not a parsable profile. That suffices because the logging engine
        // never reads them and the real-engine test passes an empty profile instead.
        embedded_.SetData(kProfile, sizeof kProfile);
    }
    static void Use(const ColorMatchSettings& s) { ReplaceColorMatchSettings(s); }
    static constexpr uint8_t kProfile[] = {9, 8, 7, 6, 5};
    QTemporaryDir dir_;
    CIccProfile embedded_;
    // Room for 2 by 2 pixels of three bytes: 6 bytes a row, 12 in total.
    uint8_t pixels_[12] = {};
};

TEST_F(ColorMatch, SettingsRoundTripThroughTheRegistry) {
    ColorMatchSettings fresh;
    GetColorMatchSettings(fresh);
    EXPECT_EQ(fresh.DoInputCM, 0);
    EXPECT_EQ(fresh.ColorSpace, 17);
    EXPECT_EQ(fresh.DisplayProfile, "");
    EXPECT_EQ(GetColorMatchInstallFolder(), "/opt/kavero/");

    ColorMatchSettings s;
    s.DoInputCM = 1;
    s.DoDispCM = 1;
    s.DoPrintCM = 0;
    s.ColorSpace = 7;
    s.ColorSpaceProfile = "/icc/work space.icc";
    s.DisplayProfile = "/icc/モニタ.icc";
    s.PrinterProfile = "/icc/printer.icm";
    Use(s);
    SaveColorMatchSettings();
    // Read straight from the registry, so that the value names and types on disk are checked apart
    // from the loader, which could otherwise agree with a wrong saver.
    EXPECT_EQ(registry::GetDword(RegistryRoot::CurrentUser, kPrefKey, "DoDispCM"), 1u);
    EXPECT_EQ(registry::GetString(RegistryRoot::CurrentUser, kPrefKey, "DisplayProfile"), "/icc/モニタ.icc");

    // Overwrites the settings in memory first. Without this the load could do nothing and the
    // comparisons below would still pass.
    Use(ColorMatchSettings());
    LoadColorMatchSettings("/opt/kavero/", 0, 0, 17);
    ColorMatchSettings back;
    GetColorMatchSettings(back);
    EXPECT_EQ(back.DoInputCM, 1);
    EXPECT_EQ(back.DoDispCM, 1);
    EXPECT_EQ(back.DoPrintCM, 0);
    EXPECT_EQ(back.ColorSpace, 7);
    EXPECT_EQ(back.ColorSpaceProfile, s.ColorSpaceProfile);
    EXPECT_EQ(back.DisplayProfile, s.DisplayProfile);
    EXPECT_EQ(back.PrinterProfile, s.PrinterProfile);
}

// DoPrintCM alone is stored with the right type, which shows that a bad neighbour does not spoil a
// good value. Text is not parsed as a number: ColorSpace "14" gives the default 9, not 14. Numbers
// are not turned into text either, so PrinterProfile becomes empty, not "5".
TEST_F(ColorMatch, ValuesOfTheWrongTypeReadAsTheDefaults) {
    registry::SetString(RegistryRoot::CurrentUser, kPrefKey, "DoInputCM", "1");
    registry::SetString(RegistryRoot::CurrentUser, kPrefKey, "DoDispCM", "1");
    registry::SetString(RegistryRoot::CurrentUser, kPrefKey, "ColorSpace", "14");
    registry::SetDword(RegistryRoot::CurrentUser, kPrefKey, "PrinterProfile", 5);
    registry::SetBinary(RegistryRoot::CurrentUser, kPrefKey, "DisplayProfile", std::vector<uint8_t>{'a', 0});
    registry::SetDword(RegistryRoot::CurrentUser, kPrefKey, "DoPrintCM", 1);
    LoadColorMatchSettings("/opt/kavero/", 1, 0, 9);
    ColorMatchSettings s;
    GetColorMatchSettings(s);
    EXPECT_EQ(s.DoInputCM, 0);
    EXPECT_EQ(s.DoDispCM, 1);  // the caller's default
    EXPECT_EQ(s.DoPrintCM, 1);
    EXPECT_EQ(s.ColorSpace, 9);
    EXPECT_EQ(s.PrinterProfile, "");
    EXPECT_EQ(s.DisplayProfile, "");
}

TEST_F(ColorMatch, ReplaceReportsAnyDifference) {
    ColorMatchSettings base;
    base.DisplayProfile = "/icc/a.icc";
    Use(base);
    using Edit = void (*)(ColorMatchSettings&);
    // One edit per field, so a field left out of the comparison fails under its own index.
    const Edit edits[] = {
        [](ColorMatchSettings& s) { s.DoInputCM = 1; },
        [](ColorMatchSettings& s) { s.DoDispCM = 1; },
        [](ColorMatchSettings& s) { s.DoPrintCM = 1; },
        [](ColorMatchSettings& s) { s.ColorSpace = 14; },
        [](ColorMatchSettings& s) { s.ColorSpaceProfile = "x"; },
        [](ColorMatchSettings& s) { s.PrinterProfile = "x"; },
        [](ColorMatchSettings& s) { s.DisplayProfile = "/icc/A.icc"; },  // case matters
    };
    for (size_t i = 0; i < std::size(edits); ++i) {
        ColorMatchSettings s = base;
        edits[i](s);
        EXPECT_EQ(ReplaceColorMatchSettings(s), 1) << "edit " << i;
        // The same settings again must count as no change, which also proves that the first call
        // stored them.
        EXPECT_EQ(ReplaceColorMatchSettings(s), 0) << "edit " << i;
        // Back to the base before the next edit, or two fields would differ at once. After edit 0,
        // for example, DoInputCM going from 1 to 0 would report a change even if DoDispCM were not
        // compared.
        Use(base);
    }
    EXPECT_EQ(ReplaceColorMatchSettings(base), 0);
}

TEST_F(ColorMatch, NothingToDoReportsSuccessWithoutTheEngine) {
    FakeEngine engine;
    ColorMatchSettings s;
    s.DoDispCM = 1;
    s.DoPrintCM = 1;  // ignored: the master switch is off
    Use(s);
    CColorMatcher off(&engine);
    EXPECT_FALSE(off.IsInputMatchingOn());
    EXPECT_FALSE(off.IsDisplayMatchingOn());
    EXPECT_FALSE(off.IsPrintMatchingOn());
    EXPECT_TRUE(off.MatchForDisplay(embedded_, 16, pixels_, 2, 2, 6));
    EXPECT_TRUE(off.MatchForPrinter(embedded_, 16, pixels_, 2, 2, 6));

    // The camera's own space converts nothing and reports it done.
    s.DoInputCM = 1;
    s.ColorSpace = 17;
    Use(s);
    CColorMatcher own(&engine);
    std::vector<std::pair<int, int>> reports;
    // The lambda captures nothing so that it can be passed as a plain function with a context
    // pointer, through which it reaches the vector. Returning 0 lets the work go on.
    own.SetProgress(
        [](int32_t pos, int32_t total, void* ctx) {
            static_cast<std::vector<std::pair<int, int>>*>(ctx)->push_back({pos, total});
            return 0;
        },
        &reports);
    EXPECT_TRUE(own.MatchInput(embedded_, 16, 0, "Cam X", pixels_, 2, 2, 6));
    EXPECT_EQ(reports, (std::vector<std::pair<int, int>>{{100, 100}}));
    EXPECT_TRUE(engine.calls.empty());

    // Without an engine every matching that needs one fails.
    s.ColorSpace = 14;
    Use(s);
    // Space 14 needs a real conversion, unlike 17 above, so a null engine now means failure.
    // Building the specs still works without one, and with no embedded or camera profile the
    // source falls back to code 14.
    CColorMatcher none(nullptr);
    EXPECT_FALSE(none.MatchInput(embedded_, 16, 0, "Cam X", pixels_, 2, 2, 6));
    EXPECT_FALSE(none.MatchForDisplay(embedded_, 16, pixels_, 2, 2, 6));
    EXPECT_FALSE(none.GetSourceProfile(dir_.filePath("x.jpg").toStdString()).IsValid());
    ColorSpaceSpec src, dst;
    none.BuildInputSpecs(CIccProfile(), 0, "Cam X", src, dst);
    EXPECT_EQ(src.GetCode(), 14);
}

TEST_F(ColorMatch, InputSpecsAndTheLock) {
    FakeEngine engine;
    ColorMatchSettings s;
    s.DoInputCM = 1;
    s.ColorSpace = 7;
    Use(s);
    CColorMatcher matcher(&engine);
    ASSERT_TRUE(matcher.MatchInput(embedded_, 16, 0, "Cam X", pixels_, 2, 2, 6));
    ASSERT_TRUE(matcher.MatchInput(CIccProfile(), 11, 0, "Cam X", pixels_, 2, 2, 6));
    // Kind 2 has no profile in the logging engine, so this call reaches the last fallback.
    ASSERT_TRUE(matcher.MatchInput(CIccProfile(), 11, 2, "Cam X", pixels_, 2, 2, 6));
    ASSERT_EQ(engine.calls.size(), 3u);
    for (const FakeEngine::Call& c : engine.calls) {
        EXPECT_EQ(c.which, 1);
        EXPECT_TRUE(c.lockHeld);
        EXPECT_EQ(c.dst.GetCode(), 7);
    }
    // The embedded profile first, then the camera's profile, else sRGB.
    EXPECT_TRUE(engine.calls[0].src.HasProfileData());
    EXPECT_EQ(engine.calls[0].src.GetProfile().Bytes(), embedded_.Bytes());
    EXPECT_EQ(engine.calls[1].src.GetPath(), "/opt/kavero/Profiles/CameraProfiles/Cam X_jprof.icc");
    EXPECT_EQ(engine.calls[2].src.GetCode(), 14);
    EXPECT_EQ(engine.folders.front(), "/opt/kavero/");

    // A working-space profile file replaces the code.
    s.ColorSpaceProfile = "/icc/work.icc";
    Use(s);
    CColorMatcher withFile(&engine);
    EXPECT_TRUE(withFile.WorkingSpace().HasPath());
    ColorSpaceSpec src, dst;
    withFile.BuildInputSpecs(embedded_, 0, "", src, dst);
    // ColorSpace is still 7, yet the destination has code 1, the code a spec takes when it names a
    // profile.
    EXPECT_EQ(dst.GetCode(), 1);
    EXPECT_EQ(dst.GetPath(), "/icc/work.icc");
}

TEST_F(ColorMatch, DisplayAndPrinterSpecs) {
    FakeEngine engine;
    ColorMatchSettings s;
    s.DoInputCM = 1;
    s.DoDispCM = 1;
    s.DoPrintCM = 1;
    s.ColorSpace = 17;
    s.DisplayProfile = "/icc/monitor.icc";
    // Differs from the only path the engine knows, while DisplayProfile equals it. One test thus
    // covers a profile that is found and one that is not.
    s.PrinterProfile = "/icc/missing.icc";
    Use(s);
    CColorMatcher matcher(&engine);
    ASSERT_TRUE(matcher.MatchForDisplay(embedded_, 18, pixels_, 1, 1, 6));
    ASSERT_TRUE(matcher.MatchForPrinter(CIccProfile(), 18, pixels_, 1, 1, 6));
    ASSERT_EQ(engine.calls.size(), 2u);
    const FakeEngine::Call& display = engine.calls[0];
    EXPECT_EQ(display.which, 2);
    EXPECT_TRUE(display.lockHeld);
    EXPECT_TRUE(display.src.HasProfileData());  // the image's own space: its profile
    EXPECT_EQ(display.dst.GetPath(), "/icc/monitor.icc");
    const FakeEngine::Call& printer = engine.calls[1];
    EXPECT_EQ(printer.which, 3);
    EXPECT_EQ(printer.src.GetCode(), 17);  // no profile in the image: its space as sRGB
    EXPECT_EQ(printer.dst.GetCode(), 14);  // the chosen printer profile is gone

    // With a working-space file the output source is that file.
    s.ColorSpaceProfile = "/icc/work.icc";
    Use(s);
    ColorSpaceSpec src, dst;
    CColorMatcher(&engine).BuildDisplaySpecs(embedded_, src, dst);
    EXPECT_EQ(src.GetPath(), "/icc/work.icc");
    // An embedded profile was passed in as well, so this shows that the working-space file wins
    // over it.
    EXPECT_FALSE(src.HasProfileData());
}

TEST_F(ColorMatch, SourceProfileForSaving) {
    const std::string dir = dir_.path().toStdString();
    // A JPEG whose APP2 carries a profile.
    const std::vector<uint8_t> icc = kvtest::MakeIccProfile(160);
    std::vector<uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xE2};
    // The segment length counts its own two bytes, the twelve-byte tag, the two sequence bytes and
    // the profile. For 160 profile bytes that is 176, written high byte first as 0x00, 0xB0.
    const size_t len = icc.size() + 16;
    jpeg.push_back(static_cast<uint8_t>(len >> 8));
    jpeg.push_back(static_cast<uint8_t>(len));
    const char tag[] = "ICC_PROFILE";
    // sizeof includes the terminating zero, which is part of the tag in the file.
    jpeg.insert(jpeg.end(), tag, tag + sizeof tag);
    // Chunk number and chunk count: the whole profile sits in the first of one.
    jpeg.push_back(1);
    jpeg.push_back(1);
    jpeg.insert(jpeg.end(), icc.begin(), icc.end());
    jpeg.insert(jpeg.end(), {0xFF, 0xD9});
    const std::string withProfile = dir + "/a.jpg";
    kvtest::WriteFile(withProfile, jpeg);
    const std::string plain = dir + "/b.jpg";
    kvtest::WriteFile(plain, {0xFF, 0xD8, 0xFF, 0xD9});

    FakeEngine engine;
    ColorMatchSettings s;
    Use(s);
    // With input matching off the file's own profile is returned as it is, and a file without one
    // gives an invalid profile, not a default.
    EXPECT_EQ(CColorMatcher(&engine).GetSourceProfile(withProfile).Bytes(), icc);
    EXPECT_FALSE(CColorMatcher(&engine).GetSourceProfile(plain).IsValid());
    s.DoInputCM = 1;
    Use(s);  // working space 17: the image's own profile, else sRGB bytes
    EXPECT_EQ(CColorMatcher(&engine).GetSourceProfile(withProfile).Bytes(), icc);
    EXPECT_EQ(CColorMatcher(&engine).GetSourceProfile(plain).Bytes()[0], 17);
    s.ColorSpace = 7;
    Use(s);
    // A working space other than 17 takes precedence over the profile in the file, since the
    // pixels to be saved are then in that space.
    EXPECT_EQ(CColorMatcher(&engine).GetSourceProfile(withProfile).Bytes()[0], 7);
}

TEST_F(ColorMatch, RealEngineConvertsSrgbToAdobeRgb) {
    CDscColorEngine engine;
    ColorMatchSettings s;
    s.DoInputCM = 1;
    s.ColorSpace = 7;
    Use(s);
    CColorMatcher matcher(&engine);
    uint8_t pixels[8] = {0, 200, 0, 128, 128, 128, 0, 0};  // green, then mid grey; row padding
    // No embedded profile and no model leave sRGB as the source. Two pixels take 6 bytes of the
    // 8-byte row, and the zero checked at index 6 shows that the padding is not converted.
    ASSERT_TRUE(matcher.MatchInput(CIccProfile(), 16, 3, "", pixels, 2, 1, 8));
    // Adobe RGB's green is purer: sRGB green takes some of its red and blue; grey stays grey.
    EXPECT_GT(pixels[0], 40);
    EXPECT_GT(pixels[2], 10);
    EXPECT_NEAR(pixels[3], 128, 2);
    EXPECT_NEAR(pixels[4], 128, 2);
    EXPECT_EQ(pixels[6], 0);
    EXPECT_EQ(engine.GetLastStatus(), 0);
}

}  // namespace
