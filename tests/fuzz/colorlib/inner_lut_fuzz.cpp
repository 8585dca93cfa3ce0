// Feeds arbitrary bytes to the inner-table loader and, when one loads, converts through it.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "colorlib/huecore2.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The process id keeps fuzz processes running side by side from overwriting each other's
    // table.
    static const std::string path = "/tmp/kavero-fuzz-inner-" + std::to_string(::getpid()) + ".lut";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    // Closing flushes the bytes, so the loader opens a complete file.
    std::fclose(f);
    if (CMPLoadInnerLut(0, path.c_str()) == 0) {
        // Two pixels are converted; eight values leave room for four channels each.
        uint16_t src[8] = {0, 0xFFFF, 0x1234, 0xF000, 0x8000, 0x7FFF, 0xFFFF, 0xFFFF}, dst[8];
        uint8_t s8[8] = {0, 255, 12, 240, 128, 127, 255, 255}, d8[8];
        CMPColorMatching_exec16(0, src, dst, 2);
        CMPColorMatching_exec(0, s8, d8, 2);
        CMPColorMatching_end(0);
    }
    std::remove(path.c_str());
    return 0;
}
