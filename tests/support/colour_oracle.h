// Helpers shared by the transform tests: lcms2 profiles written to files, and ΔE00 between two
// device colours measured through one lcms2 profile.
#ifndef KAVERO_TESTS_SUPPORT_COLOUR_ORACLE_H
#define KAVERO_TESTS_SUPPORT_COLOUR_ORACLE_H

#include <lcms2.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/output_dir.h"

namespace kvtest {

inline std::string outDir() {
    return OutputDir("colorlib").string();
}

// Writes the profile as version 2 and closes it.
inline std::string save(cmsHPROFILE h, const std::string& name) {
    cmsSetProfileVersion(h, 2.1);
    const std::string path = outDir() + "/" + name;
    cmsSaveProfileToFile(h, path.c_str());
    cmsCloseProfile(h);
    return path;
}

// An RGB display profile with the given primaries, white and tone curves (version 2).
inline cmsHPROFILE rgbProfile(double wx, double wy, const cmsCIExyYTRIPLE& prim, cmsToneCurve* curve) {
    const cmsCIExyY white{wx, wy, 1.0};
    cmsToneCurve* curves[3] = {curve, curve, curve};
    return cmsCreateRGBProfile(&white, &prim, curves);
}

struct DeltaE {
    double mean = 0, max = 0;
};

// ΔE00 between pairs of 16-bit device colours (RGB unless told), measured through `profile` into Lab D50.
inline DeltaE deltaE(cmsHPROFILE profile, const std::vector<uint16_t>& a, const std::vector<uint16_t>& b,
                     cmsUInt32Number format = TYPE_RGB_16) {
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM t = cmsCreateTransform(profile, format, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC,
                                         cmsFLAGS_NOOPTIMIZE);
    const int channels = int(T_CHANNELS(format));
    const size_t n = a.size() / size_t(channels);
    std::vector<cmsCIELab> la(n), lb(n);
    cmsDoTransform(t, a.data(), la.data(), cmsUInt32Number(n));
    cmsDoTransform(t, b.data(), lb.data(), cmsUInt32Number(n));
    DeltaE d;
    for (size_t i = 0; i < n; ++i) {
        const double e = cmsCIE2000DeltaE(&la[i], &lb[i], 1, 1, 1);
        d.mean += e;
        if (e > d.max && getenv("KAVERO_COLOUR_DEBUG"))
            std::printf("worst %zu: %u %u %u vs %u %u %u  e=%.3f\n", i, a[i * channels], a[i * channels + 1],
                        a[i * channels + 2], b[i * channels], b[i * channels + 1], b[i * channels + 2], e);
        d.max = std::max(d.max, e);
    }
    d.mean /= double(n ? n : 1);
    cmsDeleteTransform(t);
    cmsCloseProfile(lab);
    return d;
}

}  // namespace kvtest

#endif
