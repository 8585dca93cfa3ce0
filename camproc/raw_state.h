#pragma once
// The process-wide state of the open raw file and its temporary files. Callers of the raw
// exports serialise their calls, so nothing here is locked.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "camproc/dscproc2.h"
#include "camproc/raw_model.h"
#include "camproc/vrw_raw_file.h"

namespace dsc {

// The colour matching a development applies, copied from the caller at DSCVRWInit.
struct RawProfilePair {
    int32_t dstKind = 0;
    int32_t srcKind = 0;
    std::optional<std::string> dstPath;
    std::optional<std::string> srcPath;
    std::vector<uint8_t> srcProfile;
    bool hasSrcProfile = false;
    int16_t reserved = 0;
};

struct RawState {
    bool open = false;
    std::string sourcePath;
    std::string tempFolder;  // ends with '/'
    uint64_t sourceSize = 0;
    VrwHeader header;
    bool colorMatch = false;
    RawProfilePair profiles;
    VrwModelParameters params;
    uint16_t wbMultiplier[3] = {};  // red, green, blue of the last development, 1/256
    bool wbMultiplierSet = false;
    int16_t outputCounter = 0;  // names of developed files; never reused within a process
    std::vector<uint8_t> preview;
    DscImageBuffer previewImage{};
    bool previewValid = false;
};

RawState& Raw();

// Free bytes available to this process on the file system of a folder; nullopt when unknown.
using FreeSpaceQuery = std::optional<uint64_t> (*)(const std::string& folder);
// Replaces the query (nullptr restores the real one); tests use it to simulate a full disk.
void SetFreeSpaceQuery(FreeSpaceQuery query);
std::optional<uint64_t> QueryFreeSpace(const std::string& folder);

// The folder of this process's temporary raw files below the user's data folder, created when
// missing (private to the user); empty when no data folder is known. Ends with '/'.
std::string RawTempFolder();

// Mosaic files in the temporary folder: "fbayer_tmp.tmp"/"sbayer_tmp.tmp" and their "~" records.
constexpr const char* kFullMosaic = "fbayer_tmp.tmp";
constexpr const char* kSmallMosaic = "sbayer_tmp.tmp";
constexpr size_t kRecordFileBytes = 284;

// Writes a mosaic and its record; 6 when either file cannot be created, 9 on a short write.
DscErrorCode WriteMosaic(const std::string& folder, const char* name, const std::vector<uint16_t>& samples,
                         int width, int height, int32_t sampleType);
// Reads a mosaic's record; 1 when it is missing or damaged. The record's path names the samples.
DscErrorCode ReadMosaicRecord(const std::string& folder, const char* name, VrwImageRecord& record);

// Removes the temporary mosaics and frees the preview copy.
void EndRaw();

}  // namespace dsc
