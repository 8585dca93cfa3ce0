// Transform units: pipeline selection, lifecycle codes, same-space units, built-in profiles and
// device links.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "colorlib/huecore2.h"
#include "colorlib/vcm_engine.h"
#include "tests/colorlib/lut_profile.h"
#include "tests/support/colour_oracle.h"

namespace {

// The parameter type accepts exactly four characters and the terminator, so a short signature has
// to be padded: "RGB " compiles and "RGB" does not.
constexpr uint32_t S(const char (&s)[5]) {
    return HC2_SIG(s[0], s[1], s[2], s[3]);
}

// Value initialisation leaves the paths null, the option 0 and the rendering intent 0; tests set
// only the fields they care about afterwards.
VcmUnitParams params(int in, int out, int mode = VCM_PCS_ADAPT, int width = 16) {
    VcmUnitParams p{};
    p.inputKind = in;
    p.outputKind = out;
    p.pcsMode = mode;
    p.bits = 16;
    p.width = width;
    return p;
}

std::string cameraProfile(const char* name, uint32_t maker, uint32_t model) {
    const std::string path = kvtest::outDir() + "/" + name;
    std::remove(path.c_str());
    // The header takes the model before the maker, the reverse of this function's parameters.
    // Swapping them would defeat the camera lookup tested below.
    ViccCreateHeader h{S("scnr"), S("MSFT"), model, maker, S("RGB "), S("XYZ ")};
    VICCCreate(path.c_str(), &h);
    VICCSetMediaWhitePoint(0.9642, 1.0, 0.8249);
    VICCSetRedColorant(0.4361, 0.2225, 0.0139);
    VICCSetGreenColorant(0.3851, 0.7169, 0.0971);
    VICCSetBlueColorant(0.1431, 0.0606, 0.7141);
    const uint16_t g = 0x0233;
    VICCSetRedTRC(1, &g), VICCSetGreenTRC(1, &g), VICCSetBlueTRC(1, &g);
    VICCSetTechnology(S("dcam"));
    EXPECT_EQ(VICCEnd(), 0);
    return path;
}

TEST(TransformUnit, LifecycleCodes) {
    VcmUnitParams p = params(VCM_KIND_SRGB, VCM_KIND_ADOBE_RGB);
    // Both ends of the range are tried: 10 and -1 are refused with the same code that an idle or
    // busy unit returns.
    EXPECT_EQ(SVCMInit(10, &p), VCM_ERR_UNIT);
    EXPECT_EQ(SVCMInit(-1, &p), VCM_ERR_UNIT);
    ASSERT_EQ(SVCMInit(3, &p), 0);
    EXPECT_EQ(SVCMInit(3, &p), VCM_ERR_UNIT);  // in use: refused, and the unit keeps running
    uint16_t px[3] = {1000, 2000, 3000}, out[3];
    EXPECT_EQ(SVCMExec(3, px, out, 1), 0);
    // This option value is refused from outside while the unit runs, whereas the next one is
    // accepted; neither call stops the unit, as the successful SVCMEnd shows.
    EXPECT_EQ(SVCMSetOption(3, VCM_OPTION_8BIT_READY), VCM_ERR_ARG);
    EXPECT_EQ(SVCMSetOption(3, VCM_OPTION_8BIT), 0);
    EXPECT_EQ(SVCMEnd(3), 0);
    EXPECT_EQ(SVCMEnd(3), VCM_ERR_UNIT);
    EXPECT_EQ(SVCMExec(3, px, out, 1), VCM_ERR_UNIT);
    EXPECT_EQ(VCMVersion(), 0x01040104u);

    struct Case {
        int in, out, mode;
        VcmErrorCode rc;
    } refused[] = {{3, VCM_KIND_SRGB, 2, 1},
                   {16, VCM_KIND_SRGB, 2, 1},
                   {VCM_KIND_SRGB, VCM_KIND_MEASUREMENT, 2, 1},
                   {30, VCM_KIND_SRGB, 2, 1},
                   {VCM_KIND_SRGB, VCM_KIND_SRGB, 3, 1}};
    for (const Case& c : refused) {
        VcmUnitParams q = params(c.in, c.out, c.mode);
        EXPECT_EQ(SVCMInit(4, &q), c.rc) << c.in << " " << c.out << " " << c.mode;
        EXPECT_EQ(SVCMEnd(4), VCM_ERR_UNIT);  // every failure ends the unit
    }
}

TEST(TransformUnit, PipelineSelection) {
    // This profile and the next differ in a single flag, and that alone moves the unit from the
    // shaper to a sampled table in the cases below.
    const std::string monitor = oracle::lutProfile(S("mntr"), "sel_matrix.icc", false, false, true);
    const std::string monitorB2A = oracle::lutProfile(S("mntr"), "sel_matrix_b2a.icc", false, true, true);
    const std::string lutOnly = oracle::lutProfile(S("mntr"), "sel_lut.icc");
    struct Case {
        const char* name;
        int in, out;
        std::string outPath;
        int mode;
        // Requested option and, in the last field, the one left in the unit after set-up: the
        // shaper keeps the 8-bit option, while the unit with XYZ output ends with 0.
        uint16_t option;
        uint8_t flag;
        uint16_t optionAfter;
    } cases[] = {
        {"built-in to monitor matrix", VCM_KIND_SRGB, VCM_KIND_ICC, monitor, 2, 0, VCM_PIPE_SHAPER, 0},
        {"monitor with B2A0", VCM_KIND_SRGB, VCM_KIND_ICC, monitorB2A, 2, 0, VCM_PIPE_LUT, 0},
        {"LUT profile", VCM_KIND_SRGB, VCM_KIND_ICC, lutOnly, 2, 0, VCM_PIPE_LUT, 0},
        {"mode 4 samples a table", VCM_KIND_SRGB, VCM_KIND_ADOBE_RGB, "", 4, 0, VCM_PIPE_LUT, 0},
        {"mode 1 samples a table", VCM_KIND_SRGB, VCM_KIND_ADOBE_RGB, "", 1, 0, VCM_PIPE_LUT, 0},
        {"XYZ output: no pipeline", VCM_KIND_SRGB, VCM_KIND_PCS_XYZ, "", 2, VCM_OPTION_8BIT, VCM_PIPE_NONE,
         0},
        {"8-bit shaper keeps its option", VCM_KIND_SRGB, VCM_KIND_ADOBE_RGB, "", 2, VCM_OPTION_8BIT,
         VCM_PIPE_SHAPER, VCM_OPTION_8BIT},
    };
    for (const Case& c : cases) {
        VcmUnitParams p = params(c.in, c.out, c.mode);
        p.outputPath = c.outPath.empty() ? nullptr : c.outPath.c_str();
        p.option = c.option;
        ASSERT_EQ(SVCMInit(2, &p), 0) << c.name;
        // The return value is a pipeline code with at least three states (none, table, shaper),
        // not a yes or no.
        EXPECT_EQ(VCMIsUseLut(2), c.flag) << c.name;
        EXPECT_EQ(hc2::g_units[2].params.option, c.optionAfter) << c.name;
        // Set-up rewrites the mode here: the case asks for mode 2 and the unit ends up plain.
        if (c.out == VCM_KIND_PCS_XYZ) {
            EXPECT_EQ(hc2::g_units[2].params.pcsMode, VCM_PCS_PLAIN);
        }
        SVCMEnd(2);
    }
    // A display profile asked for intent 1 with only A2B0/B2A0 falls back to them.
    VcmUnitParams p = params(VCM_KIND_SRGB, VCM_KIND_ICC);
    p.outputPath = lutOnly.c_str();
    p.renderingIntent = 1;
    ASSERT_EQ(SVCMInit(2, &p), 0);
    EXPECT_EQ(VCMIsUseLut(2), VCM_PIPE_LUT);
    SVCMEnd(2);
}

TEST(TransformUnit, PrinterWhiteAndCameraCurves) {
    const std::string printer = oracle::lutProfile(S("prtr"), "printer.icc");
    VcmUnitParams p = params(VCM_KIND_SRGB, VCM_KIND_ICC);
    p.outputPath = printer.c_str();
    ASSERT_EQ(SVCMInit(1, &p), 0);
    VcmXYZ d65;
    // The expected white comes from the library's own table, so the check is that the printer side
    // uses that entry, bit for bit, and does not depend on its numbers.
    hc2::whitePoint(2, &d65);
    EXPECT_DOUBLE_EQ(hc2::g_units[1].out.white.X, d65.X);
    EXPECT_DOUBLE_EQ(hc2::g_units[1].out.white.Z, d65.Z);
    // The sampled table's white node is the RGB device white exactly.
    EXPECT_EQ(hc2::g_units[1].lut.grid[(17 * 17 * 17 - 1) * 3], 0xFFFF);
    SVCMEnd(1);

    struct Case {
        // Maker and model must both match to select the second correction curve: the other two
        // entries change one of them each and get the linear curve.
        uint32_t maker, model;
        const uint8_t* curve;
    } cams[] = {{S("VLMR"), S("R5T2"), hc2::kCorrectionSecond},
                {S("ABCD"), S("R5T2"), hc2::kCorrectionLinear},
                {S("VLMR"), S("X100"), hc2::kCorrectionLinear}};
    for (const Case& c : cams) {
        // The same file name serves every entry; the helper removes the old file first, and the
        // unit that read it has been ended by then.
        const std::string cam = cameraProfile("camera.icc", c.maker, c.model);
        VcmUnitParams q = params(VCM_KIND_ICC, VCM_KIND_SRGB);
        q.inputPath = cam.c_str();
        ASSERT_EQ(SVCMInit(1, &q), 0);
        const hc2::VcmCurveRecord& ideal = hc2::g_units[1].in.ideal;
        ASSERT_EQ(ideal.table.size(), 65536u);
        // The reference curve has 17 byte values, scaled by 257 to 16 bits. The positions use
        // integer division, so k = 8 reads entry 32767; the tolerance of 2 covers this and the
        // rounding of the fit.
        for (int k = 0; k <= 16; ++k) EXPECT_NEAR(ideal.table[k * 65535 / 16], c.curve[k] * 257, 2) << k;
        SVCMEnd(1);
    }
}

TEST(TransformUnit, SameSpaceUnits) {
    // sRGB to sRGB is not an exact identity by the library's own matrices (N is not the inverse of T
    // and the combined matrix keeps 10 fraction bits).
    VcmUnitParams p = params(VCM_KIND_SRGB, VCM_KIND_SRGB, VCM_PCS_ADAPT, 256);
    ASSERT_EQ(SVCMInit(0, &p), 0);
    uint16_t white[3] = {0xFFFF, 0xFFFF, 0xFFFF}, out[3];
    ASSERT_EQ(SVCMExec(0, white, out, 1), 0);
    EXPECT_EQ(out[0], 65507);
    EXPECT_EQ(out[1], 65507);
    EXPECT_EQ(out[2], 65507);
    SVCMEnd(0);

    const CmpProfileSpec srgb{3, VCM_KIND_SRGB, nullptr};
    ASSERT_EQ(CMPColorMatching_init(0, 0, &srgb, &srgb), 0);
    std::vector<uint8_t> ramp(256 * 3), res(256 * 3);
    // Equal channels give a grey ramp, on which an error of the matrix rows shows directly as a
    // shift in level or a colour cast.
    for (int i = 0; i < 256; ++i) ramp[i * 3] = ramp[i * 3 + 1] = ramp[i * 3 + 2] = uint8_t(i);
    ASSERT_EQ(CMPColorMatching_exec(0, ramp.data(), res.data(), 256), 0);
    for (int i = 0; i < 256 * 3; ++i) EXPECT_NEAR(res[i], ramp[i], 1) << i;
    EXPECT_EQ(res[0], 0);
    // Exact in spite of the 16-bit result above, because 65507 is 0xFFE3 and its high byte is
    // 0xFF.
    EXPECT_EQ(res[255 * 3], 255);
    CMPColorMatching_end(0);

    // 8-bit samples with full scale 0: v works as v x 257 and the output is shifted right by 8.
    VcmUnitParams q = params(VCM_KIND_SRGB, VCM_KIND_ADOBE_RGB);
    // The samples still travel in 16-bit words at this depth; only their range changes.
    q.bits = 8;
    ASSERT_EQ(SVCMInit(0, &q), 0);
    uint16_t eight[3] = {200, 100, 50}, wide[3] = {200 * 257, 100 * 257, 50 * 257}, a[3], b[3];
    SVCMExec(0, eight, a, 1);
    q.bits = 16;
    SVCMEnd(0);
    ASSERT_EQ(SVCMInit(0, &q), 0);
    SVCMExec(0, wide, b, 1);
    // The low byte is dropped, not rounded, so the comparison shifts the 16-bit result in the same
    // way.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(a[k], b[k] >> 8);
    SVCMEnd(0);
}

TEST(TransformUnit, CountChangesTheWidth) {
    // XYZ output selects no shaper and no table, which sends these calls through the stages one by
    // one; the width of 10 is far below the counts used next.
    VcmUnitParams p = params(VCM_KIND_SRGB, VCM_KIND_PCS_XYZ, VCM_PCS_ADAPT, 10);
    ASSERT_EQ(SVCMInit(5, &p), 0);
    // Whole rows wider than the width given at set-up, on the stage pipeline and on the shaper.
    std::vector<uint16_t> src(4000 * 3, 0x8000), dst(4000 * 3 + 3, 0xABCD);
    ASSERT_EQ(SVCMExec(5, src.data(), dst.data(), 4000), 0);
    ASSERT_EQ(SVCMExec(5, src.data(), dst.data(), 50), 0);
    // The marker is written again because the earlier calls have filled the buffer; otherwise old
    // results could pass for output of the call with count 0.
    std::fill(dst.begin(), dst.end(), 0xABCD);
    ASSERT_EQ(SVCMExec(5, src.data(), dst.data(), 0), 0);  // 50 pixels, the last count
    // Pixel 49 is the last of the 50 that should be written and pixel 50 the first that must stay
    // untouched, so the pair pins the count from both sides.
    EXPECT_NE(dst[49 * 3], 0xABCD);
    EXPECT_EQ(dst[50 * 3], 0xABCD);
    EXPECT_EQ(VCMWidth(), 50);
    SVCMEnd(5);

    VcmUnitParams s = params(VCM_KIND_SRGB, VCM_KIND_ADOBE_RGB, VCM_PCS_ADAPT, 100);
    ASSERT_EQ(SVCMInit(5, &s), 0);
    ASSERT_EQ(SVCMExec(5, src.data(), dst.data(), 4000), 0);
    // Identical pixels give identical results.
    EXPECT_EQ(dst[0], dst[3999 * 3]);
    SVCMEnd(5);
}

TEST(TransformUnit, BuiltinSpacesSynthesiseProfiles) {
    const char* names[] = {"AdobeRGB1998", "AppleRGB", "CIERGB",       "ColorMatchRGB", "NTSC1953", "PAL",
                           "SMPTE_C",      "sRGB",     "WideGamutRGB", "SMPTE 240M",    "EFI RGB"};
    const int whites[] = {2, 2, 7, 1, 9, 2, 2, 2, 1, 2, 1};
    const double gammas[] = {2.2, 1.8, 2.2, 1.8, 2.2, 2.2, 2.2, 2.2, 2.2, 2.2, 2.2};
    // The three arrays are indexed by kind - 17 and must keep eleven entries in this order: kind
    // 18 is "AppleRGB" with white 2 and gamma 1.8.
    for (int kind = 17; kind <= 27; ++kind) {
        VcmUnitParams p = params(VCM_KIND_SRGB, kind);
        ASSERT_EQ(VCMInit(&p), 0) << kind;
        uint32_t size;
        uint8_t* bytes;
        ASSERT_EQ(VCMGetOutIccProfile(&size, &bytes, nullptr), 0) << kind;
        cmsHPROFILE h = cmsOpenProfileFromMem(bytes, size);
        ASSERT_NE(h, nullptr) << kind;
        char text[128];
        cmsGetProfileInfoASCII(h, cmsInfoDescription, "en", "US", text, sizeof text);
        EXPECT_EQ(std::string(text), std::string(names[kind - 17]) + " (Velmora Co.,Ltd.)");
        auto* trc = static_cast<cmsToneCurve*>(cmsReadTag(h, cmsSigGreenTRCTag));
        ASSERT_NE(trc, nullptr);
        // Kind 24 is expected to report 2.2 as well: the written profile carries a plain gamma
        // even though the transform itself uses the sRGB curves for that kind.
        EXPECT_NEAR(cmsEstimateGamma(trc, 0.01), gammas[kind - 17], 0.01);
        auto* wp = static_cast<cmsCIEXYZ*>(cmsReadTag(h, cmsSigMediaWhitePointTag));
        VcmXYZ w;
        hc2::whitePoint(whites[kind - 17], &w);
        // XYZ values are stored in steps of 1 / 65536, about 1.5e-5, so the tolerance allows for
        // one step of rounding.
        EXPECT_NEAR(wp->X, w.X, 2e-5);
        EXPECT_NEAR(wp->Z, w.Z, 2e-5);
        auto* red = static_cast<cmsCIEXYZ*>(cmsReadTag(h, cmsSigRedColorantTag));
        EXPECT_NEAR(red->X, kind == 26 ? 0.6097 : red->X, 2e-5);
        EXPECT_EQ(cmsGetDeviceClass(h), cmsSigDisplayClass);
        cmsCloseProfile(h);
        VCMEnd();
    }
    // An override replaces the texts and the model; a non-RGB kind has no profile.
    VcmUnitParams p = params(VCM_KIND_SRGB, VCM_KIND_ADOBE_RGB);
    ASSERT_EQ(VCMInit(&p), 0);
    const VcmTextOverride ov{S("MDL1"), "my copyright", "my description"};
    uint32_t size;
    uint8_t* bytes;
    ASSERT_EQ(VCMGetInIccProfile(&size, &bytes, &ov), 0);
    cmsHPROFILE h = cmsOpenProfileFromMem(bytes, size);
    char text[128];
    cmsGetProfileInfoASCII(h, cmsInfoDescription, "en", "US", text, sizeof text);
    EXPECT_STREQ(text, "my description");
    cmsGetProfileInfoASCII(h, cmsInfoCopyright, "en", "US", text, sizeof text);
    EXPECT_STREQ(text, "my copyright");
    EXPECT_EQ(cmsGetHeaderModel(h), S("MDL1"));
    cmsCloseProfile(h);
    // This pair runs on the shaper, which has no sampled grid, so there is nothing to build a link
    // from.
    EXPECT_EQ(SVCMGetDeviceLinkIccProfile(0, &size, &bytes, nullptr), VCM_ERR_NO_LINK_TABLE);
    VCMEnd();
    VcmUnitParams x = params(VCM_KIND_SRGB, VCM_KIND_PCS_XYZ);
    ASSERT_EQ(VCMInit(&x), 0);
    EXPECT_EQ(VCMGetOutIccProfile(&size, &bytes, nullptr), VCM_ERR_ARG);
    EXPECT_EQ(SVCMEnd(0), VCM_ERR_UNIT);  // the failure ended the unit

    // A white E output side has the Lab white (0xFF00, 0x8000, 0x8000).
    VcmUnitParams e = params(VCM_KIND_SRGB, VCM_KIND_CIE_RGB);
    ASSERT_EQ(VCMInit(&e), 0);
    // In the 16-bit Lab encoding of ICC version 2, 0xFF00 is L* = 100 and 0x8000 is zero for a*
    // and b*, so this is a neutral white.
    EXPECT_EQ(hc2::g_units[0].out.whiteLab[0], 0xFF00);
    EXPECT_EQ(hc2::g_units[0].out.whiteLab[1], 0x8000);
    EXPECT_EQ(hc2::g_units[0].out.whiteLab[2], 0x8000);
    VCMEnd();
}

TEST(TransformUnit, DeviceLinkReproducesTheGrid) {
    // The black-adapting mode is chosen because it makes even two matrix spaces run through a
    // sampled table, and the link profile is made from that table.
    VcmUnitParams p = params(VCM_KIND_SRGB, VCM_KIND_ADOBE_RGB, VCM_PCS_ADAPT_BLACK);
    ASSERT_EQ(SVCMInit(6, &p), 0);
    ASSERT_EQ(VCMIsUseLut(6), VCM_PIPE_LUT);
    uint32_t size;
    uint8_t* bytes;
    ASSERT_EQ(SVCMGetDeviceLinkIccProfile(6, &size, &bytes, nullptr), 0);
    cmsHPROFILE link = cmsOpenProfileFromMem(bytes, size);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(cmsGetDeviceClass(link), cmsSigLinkClass);
    char text[64];
    cmsGetProfileInfoASCII(link, cmsInfoDescription, "en", "US", text, sizeof text);
    EXPECT_STREQ(text, "Device Link Profile");
    auto* pipe = static_cast<cmsPipeline*>(cmsReadTag(link, cmsSigAToB0Tag));
    ASSERT_NE(pipe, nullptr);
    // A reference into the unit's own table, so the unit is ended only after the last comparison.
    const std::vector<uint16_t>& grid = hc2::g_units[6].lut.grid;
    // 4913 is 17 x 17 x 17. The step of 37 shares no factor with 17, so the 133 nodes visited
    // spread over all three axes and do not stay on one face of the cube.
    for (int n = 0; n < 4913; n += 37) {
        // Splits the node number with the last channel running fastest: 3700 gives 12, 13 and 11,
        // since 12 x 289 + 13 x 17 + 11 = 3700. A link written in another channel order would fail
        // here.
        const int idx[3] = {n / 289, (n / 17) % 17, n % 17};
        cmsUInt16Number in[3], out[3];
        // Adding 8 before dividing by 16 rounds to nearest, so node 8 is fed in as 32768.
        for (int k = 0; k < 3; ++k)
            in[k] = cmsUInt16Number((idx[k] * 65535 + 8) / 16);  // lcms2 places node i at i x 65535 / 16
        cmsPipelineEval16(in, out, pipe);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(out[k], grid[n * 3 + k], 2) << n;
    }
    cmsCloseProfile(link);
    SVCMEnd(6);
}

TEST(TransformUnit, LutProfileMatchesLcms) {
    const std::string lut = oracle::lutProfile(S("mntr"), "acc_lut.icc");
    VcmUnitParams p = params(VCM_KIND_ICC, VCM_KIND_ICC, VCM_PCS_ADAPT, 1000);
    p.inputPath = lut.c_str();
    p.outputPath = lut.c_str();
    ASSERT_EQ(SVCMInit(0, &p), 0);
    std::vector<uint16_t> src(30000 * 3), ours(src.size()), ref(src.size());
    // Repeatable noise from index arithmetic, with the second term shifting each pixel as a whole:
    // i = 3 gives 23757 + 104729 = 128486, which is 62950 modulo 65536.
    for (size_t i = 0; i < src.size(); ++i) src[i] = uint16_t((i * 7919 + i / 3 * 104729) % 65536);
    ASSERT_EQ(SVCMExec(0, src.data(), ours.data(), 30000), 0);
    SVCMEnd(0);
    cmsHPROFILE h = cmsOpenProfileFromFile(lut.c_str(), "r");
    cmsHTRANSFORM t = cmsCreateTransform(h, TYPE_RGB_16, h, TYPE_RGB_16, INTENT_PERCEPTUAL, 0);
    cmsDoTransform(t, src.data(), ref.data(), 30000);
    cmsDeleteTransform(t);
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    // Both results are read as sRGB codes here, so the ΔE is a common yardstick for the two
    // outputs and not a colour in the LUT profile's own space.
    const kvtest::DeltaE d = kvtest::deltaE(srgb, ours, ref);
    cmsCloseProfile(srgb);
    cmsCloseProfile(h);
    // Calibrated once against lcms2 2.14 (two 17-point tables, each resampled) and frozen.
    EXPECT_LE(d.mean, 0.5);
    EXPECT_LE(d.max, 3.0);
}

// Channels whose curves are equal read one table; channels with their own curve must keep it, on the
// 16-bit shaper and on the 8-bit tables the CMP unit builds.
TEST(TransformUnit, ShaperChannelsKeepTheirOwnCurves) {
    cmsToneCurve* g22 = cmsBuildGamma(nullptr, 2.2);
    cmsToneCurve* g18 = cmsBuildGamma(nullptr, 1.8);
    const cmsCIExyY d65{0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE srgb{{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}};
    const cmsCIExyYTRIPLE adobe{{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}};
    // The channel that stands alone differs between the two sides, green on input and red on
    // output, so sharing decided for one side cannot be reused for the other without an error.
    cmsToneCurve* inCurves[3] = {g22, g18, g22};   // red and blue share, green its own
    cmsToneCurve* outCurves[3] = {g18, g22, g22};  // green and blue share, red its own
    const std::string src = kvtest::save(cmsCreateRGBProfile(&d65, &srgb, inCurves), "mixed_in.icc");
    const std::string dst = kvtest::save(cmsCreateRGBProfile(&d65, &adobe, outCurves), "mixed_out.icc");
    // The curves can go now: both profiles have been written to disk, and the rest of the test
    // works from the files.
    cmsFreeToneCurve(g22);
    cmsFreeToneCurve(g18);

    const size_t n = 50000;
    std::vector<uint16_t> in16(n * 3);
    // A multiplicative hash, so neighbouring samples are far apart without a random generator: i =
    // 1 gives 2654435761 >> 7, whose low 16 bits are 28403.
    for (size_t i = 0; i < in16.size(); ++i) in16[i] = uint16_t((i * 2654435761u) >> 7);
    std::vector<uint8_t> in8(in16.size());
    for (size_t i = 0; i < in8.size(); ++i) in8[i] = uint8_t(in16[i] >> 8);

    VcmUnitParams p = params(VCM_KIND_ICC, VCM_KIND_ICC, VCM_PCS_ADAPT, int(n));
    p.inputPath = src.c_str();
    p.outputPath = dst.c_str();
    ASSERT_EQ(SVCMInit(0, &p), 0);
    ASSERT_EQ(VCMIsUseLut(0), VCM_PIPE_SHAPER);
    std::vector<uint16_t> ours16(in16.size());
    ASSERT_EQ(SVCMExec(0, in16.data(), ours16.data(), uint32_t(n)), 0);
    SVCMEnd(0);

    const CmpProfileSpec s{1, 0, src.c_str()}, d{1, 0, dst.c_str()};
    // The CMP calls use the same unit 0, which is free again because the 16-bit run above has
    // ended it.
    ASSERT_EQ(CMPColorMatching_init(0, 0, &s, &d), 0);
    std::vector<uint8_t> ours8(in8.size());
    ASSERT_EQ(CMPColorMatching_exec(0, in8.data(), ours8.data(), int32_t(n)), 0);
    CMPColorMatching_end(0);

    cmsHPROFILE a = cmsOpenProfileFromFile(src.c_str(), "r");
    cmsHPROFILE b = cmsOpenProfileFromFile(dst.c_str(), "r");
    cmsHTRANSFORM t16 = cmsCreateTransform(a, TYPE_RGB_16, b, TYPE_RGB_16, INTENT_PERCEPTUAL, 0);
    cmsHTRANSFORM t8 = cmsCreateTransform(a, TYPE_RGB_8, b, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
    std::vector<uint16_t> ref16(in16.size());
    std::vector<uint8_t> ref8(in8.size());
    cmsDoTransform(t16, in16.data(), ref16.data(), cmsUInt32Number(n));
    cmsDoTransform(t8, in8.data(), ref8.data(), cmsUInt32Number(n));
    cmsDeleteTransform(t16);
    cmsDeleteTransform(t8);
    // Bytes are widened by 257 for both engines, so the 8-bit results can go through the same
    // 16-bit ΔE routine.
    std::vector<uint16_t> wide8(in8.size()), wideRef8(in8.size());
    for (size_t i = 0; i < in8.size(); ++i)
        wide8[i] = uint16_t(ours8[i] * 257), wideRef8[i] = uint16_t(ref8[i] * 257);
    const kvtest::DeltaE e16 = kvtest::deltaE(b, ours16, ref16), e8 = kvtest::deltaE(b, wide8, wideRef8);
    cmsCloseProfile(a);
    cmsCloseProfile(b);
    // A channel that read its neighbour's curve would miss these limits by far: at half scale,
    // gamma 1.8 gives 0.287 and gamma 2.2 gives 0.218.
    EXPECT_LE(e16.mean, 0.1);
    EXPECT_LE(e16.max, 0.5);
    EXPECT_LE(e8.mean, 0.3);
    EXPECT_LE(e8.max, 1.0);
}

}  // namespace
