// A LUT profile written by our own writer from tables sampled through lcms2, shared by the tests
// that need one; each test program writes its own copy.
#ifndef KAVERO_TESTS_COLORLIB_LUT_PROFILE_H
#define KAVERO_TESTS_COLORLIB_LUT_PROFILE_H

#include <gtest/gtest.h>
#include <lcms2.h>

#include <cstdio>
#include <string>
#include <vector>

#include "colorlib/huecore2.h"
#include "tests/colorlib/colour_oracle.h"

namespace oracle {

constexpr uint32_t Sig(const char (&s)[5]) {
    return HC2_SIG(s[0], s[1], s[2], s[3]);
}

// A 17-point LUT tag sampled from lcms2: RGB (given profile) to Lab, or Lab to RGB.
struct SampledTag {
    std::vector<uint16_t> in, grid, out;
    VcmLutRecord rec{};
};

inline SampledTag sampleTag(cmsHPROFILE rgb, bool toLab) {
    SampledTag t;
    cmsHPROFILE lab = cmsCreateLab2Profile(nullptr);
    cmsHTRANSFORM x = toLab ? cmsCreateTransform(rgb, TYPE_RGB_16, lab, TYPE_Lab_16, INTENT_PERCEPTUAL, 0)
                            : cmsCreateTransform(lab, TYPE_Lab_16, rgb, TYPE_RGB_16, INTENT_PERCEPTUAL, 0);
    for (int i = 0; i < 17 * 17 * 17; ++i) {
        const int idx[3] = {i / 289, (i / 17) % 17, i % 17};
        uint16_t v[3];
        for (int k = 0; k < 3; ++k) v[k] = idx[k] == 16 ? 0xFFFF : uint16_t(idx[k] * 4096);
        uint16_t o[3];
        cmsDoTransform(x, v, o, 1);
        t.grid.insert(t.grid.end(), o, o + 3);
    }
    cmsDeleteTransform(x);
    cmsCloseProfile(lab);
    t.in = {0, 0xFFFF, 0, 0xFFFF, 0, 0xFFFF};
    t.out = t.in;
    t.rec.inputChannels = t.rec.outputChannels = 3;
    t.rec.inputEntries = t.rec.outputEntries = 2;
    t.rec.gridPoints = 17;
    t.rec.matrix[0] = t.rec.matrix[4] = t.rec.matrix[8] = 0x10000;
    t.rec.inputTables = t.in.data();
    t.rec.outputTables = t.out.data();
    t.rec.grid = t.grid.data();
    return t;
}

// Writes a profile of the given class built with our own writer and returns its path.
inline std::string lutProfile(uint32_t cls, const char* name, bool withA2B = true, bool withB2A = true,
                              bool withMatrix = false) {
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    SampledTag a2b = sampleTag(srgb, true), b2a = sampleTag(srgb, false);
    cmsCloseProfile(srgb);
    const std::string path = oracle::outDir() + "/" + name;
    std::remove(path.c_str());
    ViccCreateHeader h{cls, Sig("APPL"), 0, 0, Sig("RGB "), withMatrix ? Sig("XYZ ") : Sig("Lab ")};
    EXPECT_EQ(VICCCreate(path.c_str(), &h), 0);
    VICCSetProfileDescription(name);
    VICCSetMediaWhitePoint(0.9642, 1.0, 0.8249);
    if (withMatrix) {
        VICCSetRedColorant(0.4361, 0.2225, 0.0139);
        VICCSetGreenColorant(0.3851, 0.7169, 0.0971);
        VICCSetBlueColorant(0.1431, 0.0606, 0.7141);
        const uint16_t g = 0x0233;
        VICCSetRedTRC(1, &g), VICCSetGreenTRC(1, &g), VICCSetBlueTRC(1, &g);
    }
    if (withA2B)
        VICCSetAToB0(&a2b.rec);
    if (withB2A)
        VICCSetBToA0(&b2a.rec);
    EXPECT_EQ(VICCEnd(), 0);
    return path;
}

}  // namespace oracle

#endif
