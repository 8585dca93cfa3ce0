#pragma once

// Where the ICC profile starts in a profile block handed to an exporter: the source's application
// data followed by the profile. Header-only, for the exporter plug-ins.

#include <cstdint>
#include <cstring>

// The offset of the profile: the first place whose 32-bit big-endian size field equals the bytes
// left and that carries "acsp" at its offset 36. -1 when the block holds no profile (application
// data alone, such as a multi-picture segment).
inline int64_t FindProfileInBlock(const uint8_t* block, int64_t length) {
    for (int64_t at = 0; block && at + 40 <= length; ++at) {
        const uint32_t size = uint32_t{block[at]} << 24 | uint32_t{block[at + 1]} << 16 |
                              uint32_t{block[at + 2]} << 8 | block[at + 3];
        if (size == uint64_t(length - at) && std::memcmp(block + at + 36, "acsp", 4) == 0) {
            return at;
        }
    }
    return -1;
}
