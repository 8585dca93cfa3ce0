/*
 * Keeps the process-wide record of user settings, copying it from and to the user's preferences,
 * and answers questions about the installation: image quality, link address and the reader's
 * folder and file names. The record is read once by LoadAnoUserSettings() and then shared by
 * reference, while the installation values are looked up again on each call.
 */
#include "annotation/contents/ano_user_settings.h"

#include "base/path_helpers.h"
#include "base/reg_settings.h"
#include "resources/string_table.h"

AnoUserSettingsRecord& AnoUserSettings() {
    // The caller gets a reference to the one record, so a change made through it is seen at once
    // elsewhere and is stored by the next save.
    static AnoUserSettingsRecord record;
    return record;
}

void LoadAnoUserSettings() {
    AnoUserSettingsRecord& s = AnoUserSettings();
    s.UserName = QString::fromStdString(kv::GetRegString(kv::kPreferenceSection, "UserName"));
    s.HiFiImage = 1;
    s.ShowDateTime = kv::GetRegDword(kv::kPreferenceSection, "ShowDateTime", 1);
    s.AttachPlayer = kv::GetRegDword(kv::kPreferenceSection, "AttachPlayer", 0);
    s.ResizeMailImage = kv::GetRegDword(kv::kPreferenceSection, "ResizeMailImage", 0);
}

void SaveAnoUserSettings() {
    const AnoUserSettingsRecord& s = AnoUserSettings();
    kv::SetRegString(kv::kPreferenceSection, "UserName", s.UserName.toStdString());
    kv::SetRegDword(kv::kPreferenceSection, "HiFiImage", s.HiFiImage);
    kv::SetRegDword(kv::kPreferenceSection, "ShowDateTime", s.ShowDateTime);
    kv::SetRegDword(kv::kPreferenceSection, "AttachPlayer", s.AttachPlayer);
    kv::SetRegDword(kv::kPreferenceSection, "ResizeMailImage", s.ResizeMailImage);
}

namespace {
// Used when the machine's settings name no address.
constexpr char kDefaultInfoAddress[] = "https://www.kavero.example/notaviser/";
}  // namespace

int32_t GetJpegQualitySetting() {
    // The stored number is returned as it is, with no range check here; 95 stands in for a missing
    // entry.
    return kv::GetRegDword(kv::kPreferenceSection, "Compression", 95, kv::RegRoot::LocalMachine);
}

std::string GetInfoLinkAddress() {
    std::string url = kv::GetRegString(kv::kPreferenceSection, "URL", kv::RegRoot::LocalMachine);
    // A missing entry and an empty one are treated alike.
    return url.empty() ? std::string(kDefaultInfoAddress) : url;
}

std::string GetReaderFolder() {
    return kv::JoinPath(kv::GetInstallFolder(), "Reader");
}

void GetReaderAttachmentNames(std::string& program, std::string& licence) {
    // Both arguments are pure outputs: what they held before is overwritten.
    program = LoadResString(6284);
    licence = LoadResString(6295);
}
