/*
 * Finds blocks in a raw file's header and turns their big-endian bytes into plain values.
 * VrwSeekToBlock leaves the stream at a block's payload, ready to be read into memory for a
 * parser. The parsers refuse a payload that is too short, but mark an unknown code with -1 or 0
 * and still succeed, so callers must check the fields too.
 */
#include "camproc/vrw_format.h"

#include "camproc/byte_stream.h"

namespace {

bool ReadBe32(ByteStream& s, uint32_t& v) {
    uint8_t b[4];
    if (s.Read(b, 4) != 4) {
        return false;
    }
    v = (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
    return true;
}

uint16_t Be16(const uint8_t* p) {
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

}  // namespace

bool VrwSeekToBlock(ByteStream& stream, uint32_t tag, uint32_t* payloadLength) {
    stream.Seek(0, ByteStream::kBegin);
    uint32_t magic = 0;
    uint32_t headerLength = 0;
    if (!ReadBe32(stream, magic) || (magic != kVrwMagicVrm && magic != kVrwMagicVri)) {
        return false;
    }
    if (!ReadBe32(stream, headerLength)) {
        return false;
    }
    // Every step moves forward by at least the 8-byte block head, so the walk ends at the end of
    // the stream whatever the lengths say.
    const int64_t end = stream.GetLength();
    int64_t pos = stream.GetPosition();
    while (pos + 8 <= end) {
        uint32_t blockTag = 0;
        uint32_t length = 0;
        if (!ReadBe32(stream, blockTag) || !ReadBe32(stream, length)) {
            return false;
        }
        if (blockTag == tag) {
            if (payloadLength) {
                *payloadLength = length;
            }
            return true;
        }
        // Skips the payload: a block head at 8 with length 16 ends at 16, so the next head is at
        // 32.
        pos = stream.Seek(length, ByteStream::kCurrent);
    }
    return false;
}

bool VrwParsePrd(const uint8_t* p, uint32_t length, VrwPrdInfo& out) {
    // The last byte used is p[23]. On failure the output is not touched.
    if (length < 24) {
        return false;
    }
    for (int i = 0; i < 4; ++i) {
        out.modelCode[i] = static_cast<char>(p[i]);
    }
    out.modelCode[4] = 0;
    out.sensorHeight = Be16(p + 8);
    out.sensorWidth = Be16(p + 10);
    out.imageHeight = Be16(p + 12);
    out.imageWidth = Be16(p + 14);
    switch (p[17]) {
        case 8:
            out.sampleType = 0;
            break;
        case 10:
            out.sampleType = 1;
            break;
        case 12:
            out.sampleType = 2;
            break;
        case 14:
            out.sampleType = 3;
            break;
        case 16:
            out.sampleType = 4;
            break;
        default:
            out.sampleType = -1;
            break;
    }
    out.storageMethod = p[18] == 'L' ? 0 : p[18] == 'R' ? 1 : p[18] == 'Y' ? 2 : -1;
    uint32_t bayer = (uint32_t{p[20]} << 24) | (uint32_t{p[21]} << 16) | (uint32_t{p[22]} << 8) | p[23];
    // Codes 1 to 4 become 0 to 3. The value is unsigned, so a set top bit is rejected as too
    // large.
    out.bayerPattern = bayer >= 1 && bayer <= 4 ? static_cast<int>(bayer) - 1 : -1;
    return true;
}

bool VrwParseWbg(const uint8_t* p, uint32_t length, VrwWhiteBalance& out) {
    if (length < 12) {
        return false;
    }
    for (int i = 0; i < 4; ++i) {
        // Codes 0 to 3 give 64, 128, 256 and 512. Any other gives 0, so test it before dividing.
        out.denominator[i] = p[i] <= 3 ? static_cast<uint16_t>(64 << p[i]) : 0;
        out.gain[i] = Be16(p + 4 + 2 * i);
    }
    return true;
}

int VrwIsoFromCode(uint8_t code) {
    static const int kIso[] = {100, 109, 119, 130, 141, 154, 168, 183, 200, 218, 238, 259, 282,
                               308, 335, 366, 400, 436, 475, 518, 565, 615, 671, 731, 800};
    // '0' to 'H' are 25 consecutive ASCII codes, one per table entry: '8' gives 200, 'A' is index
    // 17 and gives 436.
    if (code < '0' || code > 'H') {
        return 100;
    }
    return kIso[code - '0'];
}
