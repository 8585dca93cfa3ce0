#pragma once
// The annotation window's user settings, one record for the process: loaded at start-up, written
// at exit.

#include <QString>

#include <cstdint>

struct AnoUserSettingsRecord {
    QString UserName;
    int32_t HiFiImage = 1;  // always 1: not read back
    int32_t ShowDateTime = 1;
    int32_t AttachPlayer = 0;
    int32_t ResizeMailImage = 0;
};

AnoUserSettingsRecord& AnoUserSettings();
void LoadAnoUserSettings();
void SaveAnoUserSettings();
