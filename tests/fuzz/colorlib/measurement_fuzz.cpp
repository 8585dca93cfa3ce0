// Feeds arbitrary text to the measurement-file loader and converts a pixel when a unit is built.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "colorlib/huecore2.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // One file per process, rewritten for each input, so parallel runs do not mix.
    static const std::string path = "/tmp/kavero-fuzz-measure-" + std::to_string(::getpid()) + ".ti3";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    // Fields not set below stay zero or null.
    VcmUnitParams p{};
    p.inputKind = VCM_KIND_MEASUREMENT;
    p.inputPath = path.c_str();
    p.outputKind = VCM_KIND_PCS_LAB;
    p.bits = 16;
    // Matches the two pixels passed to SVCMExec, whose eight-value buffers leave room for four
    // channels each.
    p.width = 2;
    if (SVCMInit(0, &p) == 0) {
        uint16_t src[8] = {0, 0xFFFF, 0x1234, 0xF000, 0x8000, 0x7FFF, 0xFFFF, 0xFFFF}, dst[8];
        SVCMExec(0, src, dst, 2);
        SVCMEnd(0);
    }
    std::remove(path.c_str());
    return 0;
}
