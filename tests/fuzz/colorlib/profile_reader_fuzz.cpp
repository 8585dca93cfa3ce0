// Feeds arbitrary bytes to the profile reader and every tag getter.
#include <cstdint>
#include <cstring>
#include <vector>

#include "colorlib/huecore2.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 128 || size > (1u << 20))
        return 0;
    std::vector<uint8_t> p(data, data + size);
    // Make the size field agree with the input so the parser gets past the size check.
    const uint32_t n = uint32_t(size);
    p[0] = uint8_t(n >> 24), p[1] = uint8_t(n >> 16), p[2] = uint8_t(n >> 8), p[3] = uint8_t(n);
    if (VICCSetIccProfile(n, p.data()) == 0) {
        uint32_t count, sig;
        uint16_t* values;
        char* text;
        double xyz[3];
        VcmLutRecord lut;
        ViccHeaderFields header;
        VICCGetHeader(&header);
        VICCDeviceClass(&sig);
        // A getter that refuses a tag clears the record; reopen after each one.
        auto reopen = [&] { VICCSetIccProfile(n, p.data()); };
        VICCRedTRC(&count, &values), reopen();
        VICCGreenTRC(&count, &values), reopen();
        VICCBlueTRC(&count, &values), reopen();
        VICCIdealTRC(&count, &values), reopen();
        VICCCopyright(&text), reopen();
        VICCProfileDescription(&text), reopen();
        VICCTechnology(&sig), reopen();
        VICCRedColorant(xyz), reopen();
        VICCMediaWhitePoint(xyz), reopen();
        VICCMediaBlackPoint(xyz), reopen();
        VICCAToB0(&lut), reopen();
        VICCAToB1(&lut), reopen();
        VICCBToA0(&lut), reopen();
        VICCGamut(&lut);
    }
    VICCEnd();
    return 0;
}
