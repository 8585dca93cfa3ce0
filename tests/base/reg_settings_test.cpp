/*
 * Exercises the typed settings helpers against a registry kept in files under a temporary folder.
 * The fixture points the user's configuration, the user's data and the machine's file into that
 * folder before each test, then resets the root and base key that the helpers share. Tests write
 * through the helpers and read back through them, or go straight to the registry functions where
 * the stored form matters. The later ones cover the folders derived from the machine's settings
 * and the user's data path.
 */
#include "base/reg_settings.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>

#include "platform/registry.h"

using namespace kv;

namespace {

// The key both preference sections lead to, spelled out so that raw registry calls can store or
// read a value without the typed helpers.
const char kPrefKey[] = "SOFTWARE\\Kavero\\7321\\Preference";

// GoogleTest builds a new fixture object for each test, so every test gets its own temporary
// folder, removed again with the object.
class RegSettingsTest : public ::testing::Test {
protected:
    // A process can have only one application object, so it is made once for the suite. Qt keeps
    // referring to argc and argv for as long as the object lives, hence the statics. The platform
    // has to be chosen before the constructor reads it; "offscreen" provides a screen without a
    // display.
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "reg_settings_test";
        static char* argv[] = {name, nullptr};
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static QGuiApplication app(argc, argv);
    }
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        qputenv("XDG_CONFIG_HOME", dir_.filePath("config").toUtf8());
        qputenv("XDG_DATA_HOME", dir_.filePath("data").toUtf8());
        registry::SetMachineFilePath(dir_.filePath("machine.reg").toStdString());
        SetRegistryRoot(RegRoot::CurrentUser);
        SetRegistryBaseFromString(kSettingsBaseString);
    }
    // Runs before dir_ is destroyed, so the registry is not left pointing at a file in a deleted
    // folder.
    void TearDown() override { registry::SetMachineFilePath({}); }
    // Replaces the whole machine file with one value in registry export form. The text goes in
    // unescaped, so `home` must not contain a backslash or a quotation mark. The file is flushed
    // when `f` goes out of scope, before the caller reads the setting.
    void WriteMachineHomePath(const QString& home) {
        QFile f(dir_.filePath("machine.reg"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kavero\\7321]\n\"HomePath\"=\"" + home.toUtf8() +
                "\"\n");
    }
    QTemporaryDir dir_;
};

TEST_F(RegSettingsTest, SectionsLiveUnderTheProgramKey) {
    EXPECT_EQ(BuildSettingsKeyPathById(kPreferenceSection), kPrefKey);
    EXPECT_EQ(BuildSettingsKeyPathById(kPreferenceSection2), kPrefKey);
    // Section 0 adds no name and stands for the program key itself.
    EXPECT_EQ(BuildSettingsKeyPathById(0), "SOFTWARE\\Kavero\\7321");
}

TEST_F(RegSettingsTest, TypedValuesFallBackOnMissingOrOtherType) {
    EXPECT_EQ(GetRegDword(7, "Missing", 42), 42);
    SetRegDword(7, "Count", -5);
    EXPECT_EQ(GetRegDword(9, "count", 0), -5);  // names compare without case
    // Stored as text on purpose: the typed getters do not convert. "12" read as a number gives the
    // default 7, and the number -5 read as text gives an empty string.
    registry::SetString(RegistryRoot::CurrentUser, kPrefKey, "AsText", "12");
    EXPECT_EQ(GetRegDword(7, "AsText", 7), 7);
    EXPECT_EQ(GetRegString(7, "Count"), "");
    SetRegString(7, "Name", "山田 太郎");
    EXPECT_EQ(GetRegString(7, "Name"), "山田 太郎");
    // ScanFolder is addressed by the string id of its name.
    SetRegStringById(7, 5, "/home/a/写真");
    EXPECT_EQ(GetRegString(7, "ScanFolder"), "/home/a/写真");
    EXPECT_EQ(GetRegStringById(7, 5), "/home/a/写真");
    // The current user's settings never come from the machine's file and vice versa.
    EXPECT_EQ(GetRegString(7, "Name", RegRoot::LocalMachine), "");
}

TEST_F(RegSettingsTest, BinaryValuesRespectTheBufferSize) {
    const uint8_t data[6] = {1, 2, 3, 4, 5, 6};
    SetRegBinary(7, "Blob", data, sizeof data);
    uint8_t big[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    ASSERT_TRUE(GetRegBinary(7, "Blob", big, sizeof big));
    // The six stored bytes are copied and the rest of the larger buffer keeps its 9s.
    EXPECT_EQ(big[5], 6);
    EXPECT_EQ(big[6], 9);
    uint8_t small[4] = {0, 0, 0, 0};
    EXPECT_FALSE(GetRegBinary(7, "Blob", small, sizeof small));
    // A buffer that is too small gets no partial copy: the first stored byte is 1, yet this one is
    // still 0.
    EXPECT_EQ(small[0], 0);
    EXPECT_FALSE(GetRegBinary(7, "Name", big, sizeof big));
}

TEST_F(RegSettingsTest, RectanglesAreSixteenLittleEndianBytes) {
    // QRect corners are inclusive, so 309 - (-10) + 1 gives the width of 320. The stored right and
    // bottom are one past the last pixel: 310 is 0x136, written as 36 01 00 00, and -10 is
    // 0xFFFFFFF6.
    SetRegRectByName("Preference", "WinPos", QRect(QPoint(-10, 20), QPoint(309, 419)));  // 320 x 400
    const auto bytes = registry::GetBinary(RegistryRoot::CurrentUser, kPrefKey, "WinPos");
    ASSERT_TRUE(bytes);
    const std::vector<uint8_t> expected = {0xF6, 0xFF, 0xFF, 0xFF, 20, 0, 0, 0, 0x36, 1, 0, 0, 0xA4, 1, 0, 0};
    EXPECT_EQ(*bytes, expected);  // left -10, top 20, right 310, bottom 420
    QRect r;
    ASSERT_TRUE(GetRegRectByName("Preference", "WinPos", &r));
    EXPECT_EQ(r, QRect(-10, 20, 320, 400));
    QRect untouched(1, 2, 3, 4);
    // A failed read leaves the caller's rectangle alone, so a default put there beforehand
    // survives. The same holds for the value of 8 bytes below, which is refused for not having the
    // full sixteen.
    EXPECT_FALSE(GetRegRectByName("Preference", "Nothing", &untouched));
    EXPECT_EQ(untouched, QRect(1, 2, 3, 4));
    const uint8_t shortRect[8] = {};
    SetRegBinary(7, "Short", shortRect, sizeof shortRect);
    EXPECT_FALSE(GetRegRectByName("Preference", "Short", &untouched));
}

TEST_F(RegSettingsTest, RectangleOnScreen) {
    // The cases are built from the actual screen size. With the screen at the origin, x = width is
    // the first column outside it, and (width - 1, height - 1) is its last pixel. The last case
    // starts off screen but still covers columns and rows 0 to 99.
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    struct Case {
        QRect rect;
        bool onScreen;
    } cases[] = {
        {QRect(QPoint(100, 100), QPoint(49, 299)), false},               // (100,100,50,300): negative width
        {QRect(10, 10, 0, 50), false},                                   // no width
        {QRect(screen.width(), 0, 400, 300), false},                     // on a monitor to the right
        {QRect(screen.width() - 1, screen.height() - 1, 50, 50), true},  // one pixel on screen
        {QRect(-300, -200, 400, 300), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsRectOnScreen(c.rect), c.onScreen) << c.rect.x() << "," << c.rect.y();
}

TEST_F(RegSettingsTest, InstallFolderComesFromTheMachineOnly) {
    // Nothing stored: the program's own folder.
    const std::string module = GetModuleFolder();
    // The masks below are appended directly, so the folder has to end in a slash.
    EXPECT_EQ(module.back(), '/');
    EXPECT_EQ(GetInstallFolder(), module);
    EXPECT_EQ(GetImporterMask(), module + "Importer/*.ipl");
    EXPECT_EQ(GetExporterMask(), module + "Exporter/*.epl");
    EXPECT_EQ(GetImporterPluginPattern(), module + "Importer/*.ipl");
    EXPECT_EQ(GetProfilesFolder(), module + "Profiles");
    // A "HomePath" in the user's settings is ignored.
    registry::SetString(RegistryRoot::CurrentUser, "SOFTWARE\\Kavero\\7321", "HomePath", "/evil");
    EXPECT_EQ(GetInstallFolder(), module);

    const QString home = dir_.filePath("Kavero Notaviser");
    WriteMachineHomePath(home);
    EXPECT_FALSE(QDir(home).exists());
    // The same test gets a new answer after each change of the machine's file, so the folder
    // cannot be remembered from the first call. A slash is added without looking at how the stored
    // text ends.
    EXPECT_EQ(GetInstallFolder(), home.toStdString() + "/");
    EXPECT_TRUE(QDir(home).exists());  // made on first use
    WriteMachineHomePath(home + "/");
    EXPECT_EQ(GetInstallFolder(), home.toStdString() + "//");  // used as stored
}

TEST_F(RegSettingsTest, UserFoldersAreMadeOnFirstUse) {
    const QString data = dir_.filePath("data");
    EXPECT_FALSE(QDir(data).exists());
    // The deepest folder is asked for first, while not even the data folder exists, so one call
    // has to make the whole chain.
    const std::string cache = GetCacheFolder();
    EXPECT_EQ(cache, (data + "/KAVERO/.Zel/Prefs/Cache/").toStdString());
    EXPECT_TRUE(QDir(QString::fromStdString(cache)).exists());
    EXPECT_EQ(GetPrefsFolder(), (data + "/KAVERO/.Zel/Prefs/").toStdString());
    EXPECT_EQ(GetUserDataFolder(), (data + "/KAVERO/.Zel/").toStdString());
}

TEST_F(RegSettingsTest, LegacyColourBlockRoundTrips) {
    LegacyCMSettings() = {1, 1, 17, "/usr/share/color/icc/sRGB.icc"};
    SaveLegacyCMSettings();
    // Blanks the shared settings so that the values checked below can only have come from the
    // registry.
    LegacyCMSettings() = {};
    LoadLegacyCMSettings();
    EXPECT_EQ(LegacyCMSettings().CM, 1);
    EXPECT_EQ(LegacyCMSettings().UseICCProfile, 1);
    EXPECT_EQ(LegacyCMSettings().CMColorSpace, 17);
    EXPECT_EQ(LegacyCMSettings().CMProfile, "/usr/share/color/icc/sRGB.icc");
    // Read without the helpers to show that the number is stored as a DWORD of its own under the
    // preference key.
    EXPECT_EQ(registry::GetDword(RegistryRoot::CurrentUser, kPrefKey, "CMColorSpace"), 17u);
}

}  // namespace
