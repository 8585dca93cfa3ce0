#pragma once

#include <cstdint>

class ByteStream;

// The VRW camera raw container: a big-endian header ("\0VRM", header length) followed by tagged
// blocks {4-byte tag, 32-bit payload length, payload}. The raw samples start at header length + 8.

constexpr uint32_t VrwTag(char a, char b, char c) {
    return (uint32_t{static_cast<uint8_t>(a)} << 16) | (uint32_t{static_cast<uint8_t>(b)} << 8) |
           uint32_t{static_cast<uint8_t>(c)};
}

constexpr uint32_t kVrwMagicVrm = VrwTag('V', 'R', 'M');  // camera files
constexpr uint32_t kVrwMagicVri = VrwTag('V', 'R', 'I');  // also accepted by the Exif reader
constexpr uint32_t kVrwTagPrd = VrwTag('P', 'R', 'D');    // image description, always first
constexpr uint32_t kVrwTagTtw = VrwTag('T', 'T', 'W');    // Exif data as a TIFF structure
constexpr uint32_t kVrwTagWbg = VrwTag('W', 'B', 'G');    // as-shot white balance
constexpr uint32_t kVrwTagRif = VrwTag('R', 'I', 'F');    // development settings

// Walks the container from the start of the stream to the first block with the tag and leaves the
// stream at its payload. False for another magic, or when the blocks end at the end of the stream
// before such a block. Stream failures propagate as StreamError.
bool VrwSeekToBlock(ByteStream& stream, uint32_t tag, uint32_t* payloadLength = nullptr);

// What the camera library reads from the blocks.
struct VrwPrdInfo {
    char modelCode[5] = {};  // first four version characters, NUL-terminated
    uint16_t sensorHeight = 0;
    uint16_t sensorWidth = 0;
    uint16_t imageHeight = 0;
    uint16_t imageWidth = 0;
    int sampleType = -1;     // 0..4 for 8, 10, 12, 14, 16 bits; -1 for another pixel size
    int storageMethod = -1;  // 0 'L', 1 'R', 2 'Y'; -1 otherwise
    int bayerPattern = -1;   // 0..3 for the stored 1..4; -1 otherwise
};

struct VrwWhiteBalance {
    uint16_t denominator[4] = {};  // 64, 128, 256 or 512 per Bayer cell; 0 for an unknown code
    uint16_t gain[4] = {};
};

// Parse block payloads; false when the payload is too short to hold the fields.
bool VrwParsePrd(const uint8_t* payload, uint32_t length, VrwPrdInfo& out);
bool VrwParseWbg(const uint8_t* payload, uint32_t length, VrwWhiteBalance& out);
// ISO speed of a development-settings ISO code character; 100 for an unknown code.
int VrwIsoFromCode(uint8_t code);
