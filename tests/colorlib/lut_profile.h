// A LUT profile written by our own writer from tables sampled through lcms2, shared by the tests
// that need one; each test program writes its own copy.
#ifndef KAVERO_TESTS_COLORLIB_LUT_PROFILE_H
#define KAVERO_TESTS_COLORLIB_LUT_PROFILE_H

#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "colorlib/huecore2.h"
#include "tests/support/colour_oracle.h"

namespace oracle {

// Builds ICC profiles on disk for the tests, in two independent ways. lutProfile samples sRGB in
// both directions through sampleTag, which hands back tables together with a record pointing into
// them, and passes the records to the VICC writer between VICCCreate and VICCEnd. cmykProfile
// never touches that writer: it has lcms2 sample two ink-model callbacks into pipelines and stores
// them as tags. Both return a path under the test output directory.
constexpr uint32_t Sig(const char (&s)[5]) {
    return HC2_SIG(s[0], s[1], s[2], s[3]);
}

// A 17-point LUT tag sampled from lcms2: RGB (given profile) to Lab, or Lab to RGB.
struct SampledTag {
    // rec holds raw pointers into these vectors. Moving the struct keeps them valid, because a
    // moved vector keeps its buffer; a copy's rec would still point into the source.
    std::vector<uint16_t> in, grid, out;
    VcmLutRecord rec{};
};

inline SampledTag sampleTag(cmsHPROFILE rgb, bool toLab) {
    SampledTag t;
    cmsHPROFILE lab = cmsCreateLab2Profile(nullptr);
    cmsHTRANSFORM x = toLab ? cmsCreateTransform(rgb, TYPE_RGB_16, lab, TYPE_Lab_16, INTENT_PERCEPTUAL, 0)
                            : cmsCreateTransform(lab, TYPE_Lab_16, rgb, TYPE_RGB_16, INTENT_PERCEPTUAL, 0);
    for (int i = 0; i < 17 * 17 * 17; ++i) {
        // The first channel varies slowest: i = 300 gives node (1, 0, 11).
        const int idx[3] = {i / 289, (i / 17) % 17, i % 17};
        uint16_t v[3];
        // Nodes are 4096 apart, and the last is set by hand because 16 * 4096 = 65536 would wrap
        // to 0 in 16 bits.
        for (int k = 0; k < 3; ++k) v[k] = idx[k] == 16 ? 0xFFFF : uint16_t(idx[k] * 4096);
        uint16_t o[3];
        cmsDoTransform(x, v, o, 1);
        t.grid.insert(t.grid.end(), o, o + 3);
    }
    cmsDeleteTransform(x);
    cmsCloseProfile(lab);
    // Two entries per channel, 0 and full scale, make a straight line, so the grid alone shapes
    // the result.
    t.in = {0, 0xFFFF, 0, 0xFFFF, 0, 0xFFFF};
    t.out = t.in;
    t.rec.inputChannels = t.rec.outputChannels = 3;
    t.rec.inputEntries = t.rec.outputEntries = 2;
    t.rec.gridPoints = 17;
    // 0x10000 is 1.0 in s15Fixed16; with the zeros from rec{} this is the identity matrix.
    t.rec.matrix[0] = t.rec.matrix[4] = t.rec.matrix[8] = 0x10000;
    // Pointers are taken only after the last insert, since growing a vector can move its data.
    t.rec.inputTables = t.in.data();
    t.rec.outputTables = t.out.data();
    t.rec.grid = t.grid.data();
    return t;
}

// Writes a profile of the given class built with our own writer and returns its path.
inline std::string lutProfile(uint32_t cls, const char* name, bool withA2B = true, bool withB2A = true,
                              bool withMatrix = false) {
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    // Both stay alive past VICCEnd, so the tables are readable for as long as the writer may need
    // them.
    SampledTag a2b = sampleTag(srgb, true), b2a = sampleTag(srgb, false);
    cmsCloseProfile(srgb);
    const std::string path = kvtest::outDir() + "/" + name;
    // Without this, a failed create could leave an earlier run's file to be taken for the new one.
    std::remove(path.c_str());
    ViccCreateHeader h{cls, Sig("APPL"), 0, 0, Sig("RGB "), withMatrix ? Sig("XYZ ") : Sig("Lab ")};
    // EXPECT rather than ASSERT, because a fatal assertion needs a function returning void.
    EXPECT_EQ(VICCCreate(path.c_str(), &h), 0);
    VICCSetProfileDescription(name);
    VICCSetMediaWhitePoint(0.9642, 1.0, 0.8249);
    if (withMatrix) {
        VICCSetRedColorant(0.4361, 0.2225, 0.0139);
        VICCSetGreenColorant(0.3851, 0.7169, 0.0971);
        VICCSetBlueColorant(0.1431, 0.0606, 0.7141);
        // A one-entry ICC curve is a u8Fixed8 gamma: 0x0233 is 563 / 256, about 2.2.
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

// A CMYK printer profile written by lcms2 (version 2, Lab PCS, 17-point lut16 tables). The inks are a
// simple subtractive model over sRGB: channel = (1 - strength x ink) x (1 - 0.92 black); B2A0 inverts it
// with half of the available black.
inline std::string cmykProfile(const char* name) {
    // The samplers become plain function pointers and so cannot capture; the transforms reach them
    // through the void* argument.
    struct Cargo {
        cmsHTRANSFORM toLab, fromLab;
    } cargo;
    cmsHPROFILE srgb = cmsCreate_sRGBProfile(), lab = cmsCreateLab4Profile(nullptr);
    cargo.toLab = cmsCreateTransform(srgb, TYPE_RGB_DBL, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
    cargo.fromLab =
        cmsCreateTransform(lab, TYPE_Lab_DBL, srgb, TYPE_RGB_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
    static constexpr double kInk[3] = {0.95, 0.93, 0.9};
    auto a2b = [](const cmsUInt16Number in[], cmsUInt16Number out[], void* p) -> cmsInt32Number {
        // Black scales all three channels alike: full black with no other ink leaves 0.08 in each.
        const double k = 1.0 - 0.92 * in[3] / 65535.0;
        double rgb[3];
        for (int c = 0; c < 3; ++c) rgb[c] = (1.0 - kInk[c] * in[c] / 65535.0) * k;
        cmsCIELab v;
        cmsDoTransform(static_cast<Cargo*>(p)->toLab, rgb, &v, 1);
        // The version 2 encoding matches the profile version set below; L* = 100 becomes 0xFF00,
        // not 0xFFFF.
        cmsFloat2LabEncodedV2(out, &v);
        return 1;
    };
    auto b2a = [](const cmsUInt16Number in[], cmsUInt16Number out[], void* p) -> cmsInt32Number {
        cmsCIELab v;
        cmsLabEncoded2FloatV2(&v, in);
        double rgb[3];
        cmsDoTransform(static_cast<Cargo*>(p)->fromLab, &v, rgb, 1);
        double top = 0;
        // Lab nodes outside sRGB may fall beyond 0..1; clamping keeps top, and so k, in range.
        for (double& c : rgb) c = std::clamp(c, 0.0, 1.0), top = std::max(top, c);
        // k stays between 0.5 and 1, so the division below never meets zero. For grey 0.5, k =
        // 0.75, black is 0.25 / 0.92 = 0.27 and cyan is (1 - 0.5 / 0.75) / 0.95 = 0.35.
        const double k = top + 0.5 * (1.0 - top);  // what the black leaves, 1 - 0.92 K
        for (int c = 0; c < 3; ++c)
            out[c] = cmsUInt16Number(std::clamp((1.0 - rgb[c] / k) / kInk[c], 0.0, 1.0) * 65535.0 + 0.5);
        out[3] = cmsUInt16Number(std::clamp((1.0 - k) / 0.92, 0.0, 1.0) * 65535.0 + 0.5);
        // Returning 0 would stop the sampling.
        return 1;
    };
    cmsHPROFILE h = cmsCreateProfilePlaceholder(nullptr);
    // Set before any tag is written, because lcms2 picks the tag type from the version.
    cmsSetProfileVersion(h, 2.1);
    cmsSetDeviceClass(h, cmsSigOutputClass);
    cmsSetColorSpace(h, cmsSigCmykData);
    cmsSetPCS(h, cmsSigLabData);
    cmsMLU* desc = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(desc, "en", "US", name);
    cmsWriteTag(h, cmsSigProfileDescriptionTag, desc);
    cmsMLUfree(desc);
    cmsWriteTag(h, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    const struct {
        cmsTagSignature tag;
        int in, out;
        cmsSAMPLER16 sampler;
    } tables[] = {{cmsSigAToB0Tag, 4, 3, a2b}, {cmsSigBToA0Tag, 3, 4, b2a}};
    for (const auto& t : tables) {
        cmsPipeline* pipe = cmsPipelineAlloc(nullptr, cmsUInt32Number(t.in), cmsUInt32Number(t.out));
        cmsStage* clut =
            cmsStageAllocCLut16bit(nullptr, 17, cmsUInt32Number(t.in), cmsUInt32Number(t.out), nullptr);
        cmsStageSampleCLut16bit(clut, t.sampler, &cargo, 0);
        // The pipeline takes ownership of the stage, so freeing the pipeline frees both;
        // cmsWriteTag has stored its own copy by then.
        cmsPipelineInsertStage(pipe, cmsAT_END, clut);
        cmsWriteTag(h, t.tag, pipe);
        cmsPipelineFree(pipe);
    }
    cmsDeleteTransform(cargo.toLab);
    cmsDeleteTransform(cargo.fromLab);
    cmsCloseProfile(srgb);
    cmsCloseProfile(lab);
    return kvtest::save(h, name);
}

}  // namespace oracle

#endif
