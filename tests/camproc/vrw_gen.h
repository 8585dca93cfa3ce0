#pragma once
// Builds VRW raw files from a known mosaic, in any of the storage layouts, for the tests and the
// fuzz corpus. Every block can be left out or damaged through the options.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vrwgen {

struct Options {
    std::string magic = std::string("\0VRM", 4);
    std::string modelCode = "KC01";  // four characters
    uint16_t sensorWidth = 32;
    uint16_t sensorHeight = 24;
    uint16_t imageWidth = 24;
    uint16_t imageHeight = 16;
    uint8_t pixelBits = 12;
    char storage = 'L';            // 'L', 'R' or 'Y'
    uint32_t bayerPattern = 1;     // stored value 1..4
    std::vector<uint16_t> mosaic;  // sensor samples as unpacked; empty: all 1000

    bool firstBlockPrd = true;
    bool ttw = true;
    uint16_t ttwEntries = 9;
    bool wbg = true;
    std::array<uint8_t, 4> wbgScale = {2, 2, 2, 2};
    std::array<uint16_t, 4> wbgGain = {256, 256, 256, 256};
    bool rif = true;
    std::array<uint8_t, 57> rifBytes = DefaultRif();
    std::vector<std::pair<std::string, std::vector<uint8_t>>> extraBlocks;  // tag of three letters

    static std::array<uint8_t, 57> DefaultRif();
};

// Sets a 16-bit big-endian value in a RIF payload.
void SetRif16(std::array<uint8_t, 57>& rif, int offset, int value);

// Offset of the RIF payload in a file built from the options (the options must have a RIF).
size_t RifOffset(const Options& options);

std::vector<uint8_t> Build(const Options& options);
void Write(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace vrwgen
