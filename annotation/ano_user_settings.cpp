/*
 * Holds the user settings in one process-wide record and copies it from and to the preference
 * section of the registry settings.
 */
#include "annotation/ano_user_settings.h"

#include "app/reg_settings.h"

AnoUserSettingsRecord& AnoUserSettings() {
    // Built on the first call; before LoadAnoUserSettings() it holds the defaults of the struct.
    static AnoUserSettingsRecord record;
    return record;
}

void LoadAnoUserSettings() {
    AnoUserSettingsRecord& s = AnoUserSettings();
    s.UserName = QString::fromStdString(kv::GetRegString(kv::kPreferenceSection, "UserName"));
    s.HiFiImage = 1;
    // The last argument is the value for a missing entry and matches the struct's default, 1 here
    // and 0 below.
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
