#pragma once
// Reading the VRW container into the values raw development needs. Pure functions over bytes
// already in memory: every offset and length is checked against them.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "camproc/dscproc2.h"

namespace dsc {

// Storage methods of the sensor samples.
enum RawStorage : int { kStorageLeft = 0, kStorageRight = 1, kStoragePacked12 = 2 };

// What the header gives. Codes the file leaves unset (an unknown pixel size, storage method or
// Bayer pattern) keep the value the caller put in before parsing.
struct VrwHeader {
    uint64_t dataOffset = 0;  // header length + 8: where the samples start
    int32_t model = 0;
    uint16_t sensorHeight = 0;
    uint16_t sensorWidth = 0;
    uint16_t imageHeight = 0;
    uint16_t imageWidth = 0;
    int32_t sampleType = 0;  // 0..4 for 8, 10, 12, 14, 16 bits
    int32_t storage = 0;
    int32_t bayerPattern = 0;  // 0 RG/GB, 1 GR/BG, 2 BG/GR, 3 GB/RG
    int32_t limit = 3;         // saturation and contrast clamp
    bool calibrated = false;   // TTW with nine entries in its first directory
    bool hasWbg = false;
    uint8_t wbgScale[4] = {};  // per Bayer cell: 0..3 for denominators 64, 128, 256, 512
    uint16_t wbgGain[4] = {};
    bool hasRif = false;
    uint64_t rifOffset = 0;  // file offset of the RIF payload
    int32_t iso = 100;
    uint8_t subjectProgram = 0;
    bool saturationOffset = false;  // colour mode 2 (vivid) in the file
};

constexpr uint64_t kVrwMinFreeBytes = 63000000;

// Parses magic, PRD, TTW, WBG and RIF from the first `size` bytes of a file (at least the whole
// header). settings, when given, receives the RIF values (untouched without RIF). Returns 0, 4 for
// a wrong magic, 1 for a malformed header or block.
DscErrorCode ParseVrwHeader(const uint8_t* data, size_t size, VrwHeader& header,
                            VrwDevelopSettings* settings);

// Size of the developed image reported in VrwInfo.
void FillVrwInfo(const VrwHeader& header, VrwInfo& info);

// Unpacks sensorWidth x sensorHeight samples starting at the data offset. 1 when the file ends
// before them.
DscErrorCode UnpackVrwSamples(const uint8_t* data, size_t size, const VrwHeader& header,
                              std::vector<uint16_t>& mosaic);

// The preview mosaic: every factor-th 2x2 cell of the full mosaic, keeping the cell pattern.
std::vector<uint16_t> ReduceMosaic(const std::vector<uint16_t>& mosaic, int width, int height, int factor,
                                   int& outWidth, int& outHeight);

// Cell index (0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right) of the red and blue sites.
int RedCell(int bayerPattern);
int BlueCell(int bayerPattern);

}  // namespace dsc
