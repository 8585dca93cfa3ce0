// Throughput of our colour transforms against lcms2 (default flags) in the same run, single-threaded,
// on a 3840 x 2880 image of noise and one of a gradient, 8 and 16 bits, with the ΔE00 between the two
// results. Build with -DKAVERO_BENCH=ON and run build/<cfg>/bench/colour_transform_bench; it prints a
// table of megapixels per second.
//
// What each side includes:
//   ours   CMPColorMatching_exec / _exec16 called once per image row, R, G, B samples in and out. The
//          unit's set-up (profile reading, the inner table of LUT and device-link pairs, the 8-bit
//          shaper tables) is done before the clock starts and not counted.
//   lcms2  cmsDoTransform called once per image row on the same rows, TYPE_RGB_8 / TYPE_RGB_16,
//          perceptual intent, default flags. cmsCreateTransform (its own optimisation of the
//          pipeline) is done before the clock starts and not counted.
// Each row of the table times both sides kRounds times over the whole image, alternating, and shows
// the median throughput of each; the ratio is ours / lcms2 (goal >= 1.0). The ΔE00 columns compare the
// two results on every 7th pixel, measured through the destination profile (sRGB for the link).
#include <lcms2.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "colorlib/huecore2.h"

namespace {

constexpr int kWidth = 3840, kHeight = 2880;
constexpr int kRounds = 5;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}
constexpr uint32_t sig(const char (&s)[5]) {
    return HC2_SIG(s[0], s[1], s[2], s[3]);
}

std::string workDir() {
    const char* t = std::getenv("TMPDIR");
    const std::string d = std::string(t ? t : "/tmp") + "/kavero-colour-bench";
    ::mkdir(d.c_str(), 0755);
    return d;
}

std::string saveProfile(cmsHPROFILE h, const char* name) {
    cmsSetProfileVersion(h, 2.1);
    const std::string path = workDir() + "/" + name;
    cmsSaveProfileToFile(h, path.c_str());
    cmsCloseProfile(h);
    return path;
}

std::string rgbProfile(const char* name, const cmsCIExyYTRIPLE& prim, cmsToneCurve* curve) {
    const cmsCIExyY d65{0.3127, 0.3290, 1.0};
    cmsToneCurve* c[3] = {curve, curve, curve};
    return saveProfile(cmsCreateRGBProfile(&d65, &prim, c), name);
}

// A display profile with 17-point A2B0/B2A0 tables sampled from lcms2's sRGB, written by our library.
std::string lutProfile() {
    cmsHPROFILE srgb = cmsCreate_sRGBProfile(), lab = cmsCreateLab2Profile(nullptr);
    std::vector<uint16_t> grids[2];
    for (int dir = 0; dir < 2; ++dir) {
        cmsHTRANSFORM t = dir == 0 ? cmsCreateTransform(srgb, TYPE_RGB_16, lab, TYPE_Lab_16, 0, 0)
                                   : cmsCreateTransform(lab, TYPE_Lab_16, srgb, TYPE_RGB_16, 0, 0);
        for (int n = 0; n < 4913; ++n) {
            const int idx[3] = {n / 289, (n / 17) % 17, n % 17};
            uint16_t in[3], out[3];
            for (int k = 0; k < 3; ++k) in[k] = idx[k] == 16 ? 0xFFFF : uint16_t(idx[k] * 4096);
            cmsDoTransform(t, in, out, 1);
            grids[dir].insert(grids[dir].end(), out, out + 3);
        }
        cmsDeleteTransform(t);
    }
    cmsCloseProfile(srgb);
    cmsCloseProfile(lab);
    std::vector<uint16_t> tables = {0, 0xFFFF, 0, 0xFFFF, 0, 0xFFFF};
    const std::string path = workDir() + "/lut.icc";
    std::remove(path.c_str());
    ViccCreateHeader h{sig("mntr"), sig("APPL"), 0, 0, sig("RGB "), sig("Lab ")};
    VICCCreate(path.c_str(), &h);
    VICCSetProfileDescription("bench LUT display");
    VICCSetMediaWhitePoint(0.9642, 1.0, 0.8249);
    for (int dir = 0; dir < 2; ++dir) {
        VcmLutRecord r{3,
                       3,
                       2,
                       2,
                       17,
                       {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x10000},
                       tables.data(),
                       tables.data(),
                       grids[dir].data()};
        dir == 0 ? VICCSetAToB0(&r) : VICCSetBToA0(&r);
    }
    VICCEnd();
    return path;
}

std::vector<uint16_t> makeImage(bool noise) {
    std::vector<uint16_t> v(size_t(kWidth) * kHeight * 3);
    std::mt19937 rng(1);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            uint16_t* p = &v[(size_t(y) * kWidth + x) * 3];
            if (noise) {
                const uint32_t r = rng();
                p[0] = uint16_t(r), p[1] = uint16_t(r >> 16), p[2] = uint16_t(rng());
            } else {
                p[0] = uint16_t(x * 65535 / (kWidth - 1));
                p[1] = uint16_t(y * 65535 / (kHeight - 1));
                p[2] = uint16_t((x + y) * 65535 / (kWidth + kHeight - 2));
            }
        }
    return v;
}

double seconds(std::chrono::steady_clock::time_point a) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
}

struct Result {
    double ours, peer, meanDE, maxDE;
};

template <typename T>
Result run(const CmpProfileSpec& src, const CmpProfileSpec& dst, const std::string& srcPath,
           const std::string& dstPath, const std::vector<T>& image, bool link) {
    const bool eight = sizeof(T) == 1;
    std::vector<T> ours(image.size()), peer(image.size());
    Result r{};
    CmpErrorCode rc = link    ? CMPLoadDeviceLinkProfile(0, srcPath.c_str())
                      : eight ? CMPColorMatching_init(0, 0, &src, &dst)
                              : CMPColorMatching_init16(0, 0, &src, &dst);
    if (rc != 0) {
        std::printf("set-up failed: %d\n", rc);
        return r;
    }
    cmsHPROFILE a = cmsOpenProfileFromFile(srcPath.c_str(), "r");
    cmsHPROFILE b = link ? nullptr : cmsOpenProfileFromFile(dstPath.c_str(), "r");
    const cmsUInt32Number fmt = eight ? TYPE_RGB_8 : TYPE_RGB_16;
    cmsHTRANSFORM t = cmsCreateTransform(a, fmt, b, fmt, INTENT_PERCEPTUAL, 0);
    const double megapixels = double(kWidth) * kHeight / 1e6;
    std::vector<double> oursRate, peerRate;
    for (int round = 0; round < kRounds; ++round) {
        auto t0 = std::chrono::steady_clock::now();
        for (int y = 0; y < kHeight; ++y) {
            const size_t at = size_t(y) * kWidth * 3;
            if constexpr (sizeof(T) == 1)
                CMPColorMatching_exec(0, &image[at], &ours[at], kWidth);
            else
                CMPColorMatching_exec16(0, &image[at], &ours[at], kWidth);
        }
        oursRate.push_back(megapixels / seconds(t0));
        t0 = std::chrono::steady_clock::now();
        for (int y = 0; y < kHeight; ++y) {
            const size_t at = size_t(y) * kWidth * 3;
            cmsDoTransform(t, &image[at], &peer[at], kWidth);
        }
        peerRate.push_back(megapixels / seconds(t0));
    }
    r.ours = median(oursRate);
    r.peer = median(peerRate);
    CMPColorMatching_end(0);
    cmsDeleteTransform(t);

    // ΔE00 on every 7th pixel, measured through the destination profile (sRGB for the link).
    cmsHPROFILE measure = link ? cmsCreate_sRGBProfile() : b;
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM m = cmsCreateTransform(measure, fmt, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
    size_t count = 0;
    for (size_t i = 0; i < image.size() / 3; i += 7, ++count) {
        cmsCIELab la, lb;
        cmsDoTransform(m, &ours[i * 3], &la, 1);
        cmsDoTransform(m, &peer[i * 3], &lb, 1);
        const double e = cmsCIE2000DeltaE(&la, &lb, 1, 1, 1);
        r.meanDE += e;
        r.maxDE = std::max(r.maxDE, e);
    }
    r.meanDE /= double(count);
    cmsDeleteTransform(m);
    cmsCloseProfile(lab);
    if (link)
        cmsCloseProfile(measure);
    cmsCloseProfile(a);
    if (b)
        cmsCloseProfile(b);
    return r;
}

}  // namespace

int main() {
    const cmsCIExyYTRIPLE srgbP{{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}};
    const cmsCIExyYTRIPLE adobeP{{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}};
    const cmsCIExyYTRIPLE camP{{0.70, 0.29, 1}, {0.17, 0.78, 1}, {0.13, 0.04, 1}};
    cmsToneCurve* g22 = cmsBuildGamma(nullptr, 2.2);
    std::vector<cmsUInt16Number> tab(1024);
    for (size_t i = 0; i < tab.size(); ++i)
        tab[i] = cmsUInt16Number(65535.0 * std::pow(i / 1023.0, 2.0) + 0.5);
    cmsToneCurve* camCurve = cmsBuildTabulatedToneCurve16(nullptr, 1024, tab.data());
    const std::string srgb = rgbProfile("srgb.icc", srgbP, g22);
    const std::string adobe = rgbProfile("adobe.icc", adobeP, g22);
    const std::string camera = rgbProfile("camera.icc", camP, camCurve);
    const std::string lut = lutProfile();
    const std::string link = workDir() + "/link.icc";
    std::remove(link.c_str());
    std::system(("linkicc -r2.1 -o '" + link + "' '" + srgb + "' '" + adobe + "' >/dev/null 2>&1").c_str());
    cmsFreeToneCurve(g22);
    cmsFreeToneCurve(camCurve);

    struct Pair {
        const char* name;
        std::string src, dst;
        bool link;
    } pairs[] = {{"sRGB -> Adobe RGB (matrix/TRC)", srgb, adobe, false},
                 {"camera -> sRGB (matrix/TRC)", camera, srgb, false},
                 {"LUT display -> sRGB", lut, srgb, false},
                 {"device link sRGB -> Adobe RGB", link, "", true}};
    const std::vector<uint16_t> noise16 = makeImage(true), gradient16 = makeImage(false);
    std::vector<uint8_t> noise8(noise16.size()), gradient8(gradient16.size());
    for (size_t i = 0; i < noise16.size(); ++i)
        noise8[i] = uint8_t(noise16[i] >> 8), gradient8[i] = uint8_t(gradient16[i] >> 8);

    std::printf("%-32s %-9s %4s %10s %10s %7s %8s %8s\n", "pair", "image", "bits", "ours MP/s", "lcms2 MP/s",
                "ratio", "mean dE", "max dE");
    for (const Pair& p : pairs) {
        const CmpProfileSpec s{1, 0, p.src.c_str()}, d{1, 0, p.dst.c_str()};
        for (int img = 0; img < 2; ++img) {
            for (int bits : {8, 16}) {
                const Result r = bits == 8 ? run(s, d, p.src, p.dst, img ? gradient8 : noise8, p.link)
                                           : run(s, d, p.src, p.dst, img ? gradient16 : noise16, p.link);
                std::printf("%-32s %-9s %4d %10.1f %10.1f %7.2f %8.3f %8.3f\n", p.name,
                            img ? "gradient" : "noise", bits, r.ours, r.peer,
                            r.peer > 0 ? r.ours / r.peer : 0.0, r.meanDE, r.maxDE);
            }
        }
    }
    return 0;
}
