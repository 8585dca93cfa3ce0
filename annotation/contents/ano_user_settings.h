#pragma once
// The annotation window's user settings, one record for the process: loaded at start-up, written
// at exit.

#include <QString>

#include <cstdint>
#include <string>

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

// Machine-wide values of the program, never written by it.
// "Compression": the JPEG quality of a document's main image (default 95).
int32_t GetJpegQualitySetting();
// "URL": the product page the comment pane's information link opens, or a built-in address.
std::string GetInfoLinkAddress();

// The installation's "Reader" folder, and the names of the reader program and its licence text
// attached to mails.
std::string GetReaderFolder();
void GetReaderAttachmentNames(std::string& program, std::string& licence);
