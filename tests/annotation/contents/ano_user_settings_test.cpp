/*
 * Checks loading and saving of the annotation settings: the defaults, the round trip through the
 * current user's registry key, and the values read from a machine-wide file. Each test works in
 * its own temporary folder, to which SetUp points both the configuration home and the machine
 * file. The settings record is shared by the whole process, so SetUp also resets it before a test
 * loads or changes anything.
 */
#include "annotation/contents/ano_user_settings.h"
#include "base/reg_settings.h"
#include "platform/registry.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const char kPrefKey[] = "SOFTWARE\\Kavero\\7321\\Preference";

class AnoUserSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        qputenv("XDG_CONFIG_HOME", dir_.filePath("config").toUtf8());
        kv::registry::SetMachineFilePath(dir_.filePath("machine.reg").toStdString());
        kv::SetRegistryRoot(kv::RegRoot::CurrentUser);
        kv::SetRegistryBaseFromString(kv::kSettingsBaseString);
        AnoUserSettings() = AnoUserSettingsRecord{};
    }
    void TearDown() override { kv::registry::SetMachineFilePath({}); }
    // Puts the given lines under the Preference key of a registry export file. Each value needs
    // its own line in that format, with dwords in hexadecimal. Call it before the getter that is
    // to see the values.
    void WriteMachine(const QByteArray& values) {
        QFile f(dir_.filePath("machine.reg"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kavero\\7321\\Preference]\n" + values);
    }
    QTemporaryDir dir_;
};

TEST_F(AnoUserSettingsTest, DefaultsWithoutAnySettings) {
    LoadAnoUserSettings();
    const AnoUserSettingsRecord& s = AnoUserSettings();
    EXPECT_TRUE(s.UserName.isEmpty());
    EXPECT_EQ(s.HiFiImage, 1);
    EXPECT_EQ(s.ShowDateTime, 1);
    EXPECT_EQ(s.AttachPlayer, 0);
    EXPECT_EQ(s.ResizeMailImage, 0);
    EXPECT_EQ(GetJpegQualitySetting(), 95);
    EXPECT_FALSE(GetInfoLinkAddress().empty());
    std::string program, licence;
    GetReaderAttachmentNames(program, licence);
    EXPECT_EQ(program, "Kavero Notaviser Reader.exe");
    EXPECT_EQ(licence, "EULA.txt");
}

TEST_F(AnoUserSettingsTest, HiFiImageIsAlwaysOneAndValuesRoundTrip) {
    // A stored 0 must not switch HiFiImage off: loading still gives 1, while ShowDateTime takes
    // its stored 0.
    kv::registry::SetDword(kv::RegistryRoot::CurrentUser, kPrefKey, "HiFiImage", 0);
    kv::registry::SetDword(kv::RegistryRoot::CurrentUser, kPrefKey, "ShowDateTime", 0);
    kv::registry::SetString(kv::RegistryRoot::CurrentUser, kPrefKey, "UserName", "山田");
    // A value of another type reads as the default.
    kv::registry::SetString(kv::RegistryRoot::CurrentUser, kPrefKey, "AttachPlayer", "1");
    LoadAnoUserSettings();
    EXPECT_EQ(AnoUserSettings().HiFiImage, 1);
    EXPECT_EQ(AnoUserSettings().ShowDateTime, 0);
    EXPECT_EQ(AnoUserSettings().AttachPlayer, 0);
    EXPECT_EQ(AnoUserSettings().UserName, QStringLiteral("山田"));

    AnoUserSettings().ResizeMailImage = 1;
    SaveAnoUserSettings();
    // Saving writes the forced 1 over the 0 stored at the start of the test.
    EXPECT_EQ(kv::registry::GetDword(kv::RegistryRoot::CurrentUser, kPrefKey, "HiFiImage"), 1u);
    EXPECT_EQ(kv::registry::GetDword(kv::RegistryRoot::CurrentUser, kPrefKey, "ResizeMailImage"), 1u);
}

TEST_F(AnoUserSettingsTest, MachineWideValues) {
    WriteMachine("\"Compression\"=dword:00000050\n\"URL\"=\"https://example.org/info\"\n");
    // The dword 00000050 is hexadecimal, so 5 * 16 + 0 gives a quality of 80 in place of the
    // default 95.
    EXPECT_EQ(GetJpegQualitySetting(), 80);
    EXPECT_EQ(GetInfoLinkAddress(), "https://example.org/info");
}

}  // namespace
