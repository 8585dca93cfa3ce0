/*
 * Checks how the imprint settings pass through the registry: defaults when nothing is stored, an
 * exact round trip, and a fallback value by value when a stored type or size is wrong. The fixture
 * points the registry at a temporary folder before each test body runs. The round trip goes
 * through the shared settings object and the file list's shutdown and start, while the other tests
 * call Load on a local object.
 */
#include "browser/imprint_settings.h"

#include "base/reg_settings.h"
#include "browser/file_list.h"
#include "platform/registry.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>

namespace {

const char kPrefKey[] = "SOFTWARE\\Kavero\\7321\\Preference";
constexpr auto kUser = kv::RegistryRoot::CurrentUser;

class ImprintSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        qputenv("XDG_CONFIG_HOME", dir_.filePath("config").toUtf8());
        kv::registry::SetMachineFilePath(dir_.filePath("machine.reg").toStdString());
        kv::SetRegistryRoot(kv::RegRoot::CurrentUser);
        kv::SetRegistryBaseFromString(kv::kSettingsBaseString);
    }
    // Runs before dir_ is destroyed, so the registry lets go of the machine file while its folder
    // still exists.
    void TearDown() override { kv::registry::SetMachineFilePath({}); }
    QTemporaryDir dir_;
};

TEST_F(ImprintSettingsTest, AbsentValuesGiveTheDefaults) {
    ImprintSettings s;
    // Set away from the defaults, so the 3 and the 1 expected below show that Load assigns them.
    s.corner = 0;
    s.comment = 0;
    s.Load();
    EXPECT_EQ(s.insideSelection, 0);
    EXPECT_EQ(s.color, 0u);
    EXPECT_EQ(s.corner, 3);
    EXPECT_EQ(s.dateTime, 1);
    EXPECT_EQ(s.fileName, 1);
    EXPECT_EQ(s.comment, 1);
    EXPECT_EQ(s.font.height, -12);  // 9 points on a 96-dpi screen
    EXPECT_EQ(s.font.FaceNameUtf8(), "ＭＳ ゴシック");
    EXPECT_EQ(s.font, ImprintSettings::DefaultFont());
}

TEST_F(ImprintSettingsTest, StoredValuesComeBackByteForByteAfterARestart) {
    ImprintSettings s;
    s.Load();
    s.insideSelection = 1;
    s.color = 0x00123456;
    s.corner = 1;
    s.dateTime = 0;
    s.fileName = 0;
    s.comment = 0;
    s.font.height = -37;
    s.font.weight = 700;
    s.font.italic = 1;
    s.font.pitchAndFamily = 0x31;
    s.font.faceName.fill(0);
    std::memcpy(s.font.faceName.data(), "Serif\0junk", 10);  // bytes after the NUL are kept too
    GetImprintSettings() = s;
    ShutdownFileList();

    // Wipes the values in memory, so what InitFileList brings back can only come from the
    // registry.
    GetImprintSettings() = ImprintSettings{};
    InitFileList();
    const ImprintSettings& back = GetImprintSettings();
    EXPECT_EQ(back.insideSelection, 1);
    EXPECT_EQ(back.color, 0x00123456u);
    EXPECT_EQ(back.corner, 1);
    EXPECT_EQ(back.dateTime, 0);
    EXPECT_EQ(back.fileName, 0);
    EXPECT_EQ(back.comment, 0);
    EXPECT_EQ(kv::PackContentFont(back.font), kv::PackContentFont(s.font));

    const auto font = kv::registry::GetBinary(kUser, kPrefKey, "PTFont");
    ASSERT_TRUE(font.has_value());
    EXPECT_EQ(font->size(), 60u);
    // -37 is 0xFFFFFFDB, so its low byte comes first; likewise 700 is 0x02BC and gives 0xBC at
    // offset 16.
    EXPECT_EQ((*font)[0], 0xDB);   // -37, little-endian
    EXPECT_EQ((*font)[16], 0xBC);  // weight 700
    const auto color = kv::registry::GetBinary(kUser, kPrefKey, "PTColor");
    ASSERT_TRUE(color.has_value());
    EXPECT_EQ(*color, (std::vector<uint8_t>{0x56, 0x34, 0x12, 0x00}));
}

TEST_F(ImprintSettingsTest, ValuesOfAnotherTypeOrSizeReadAsTheDefault) {
    // A 1 would be a usable corner, so getting 3 shows that text is not converted to a number.
    kv::registry::SetString(kUser, kPrefKey, "PTLoc", "1");
    kv::registry::SetBinary(kUser, kPrefKey, "PTComment", std::vector<uint8_t>{0, 0, 0, 0});
    kv::registry::SetDword(kUser, kPrefKey, "PTColor", 0xFF);
    kv::registry::SetBinary(kUser, kPrefKey, "PTFont", std::vector<uint8_t>(59, 0x41));  // one byte short
    // The one well-formed value: it must still be read although its neighbours are rejected.
    kv::registry::SetDword(kUser, kPrefKey, "PTDateTime", 0);
    ImprintSettings s;
    s.Load();
    EXPECT_EQ(s.corner, 3);
    EXPECT_EQ(s.comment, 1);
    EXPECT_EQ(s.color, 0u);
    EXPECT_EQ(s.font, ImprintSettings::DefaultFont());
    EXPECT_EQ(s.dateTime, 0);

    kv::registry::SetBinary(kUser, kPrefKey, "PTColor", std::vector<uint8_t>{1, 2, 3, 4, 5});  // too long
    s.Load();
    EXPECT_EQ(s.color, 0u);
}

}  // namespace
