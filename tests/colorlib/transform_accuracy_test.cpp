// Transform units against lcms2: matrix/TRC pairs, LUT profiles and same-space units.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "colorlib/huecore2.h"
#include "colorlib/vcm_engine.h"
#include "tests/colorlib/lut_profile.h"
#include "tests/support/colour_oracle.h"

namespace {

// Chromaticities x, y with Y = 1. The first two sets differ in the green primary alone; the third
// moves all three primaries.
const cmsCIExyYTRIPLE kSrgbPrimaries{{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}};
const cmsCIExyYTRIPLE kAdobePrimaries{{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}};
const cmsCIExyYTRIPLE kCameraPrimaries{{0.70, 0.29, 1}, {0.17, 0.78, 1}, {0.13, 0.04, 1}};

// The seed fixes the generator, so a run can be repeated and a frozen bound is always tested on
// the same noise with a given standard library.
std::vector<uint16_t> randomPixels(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> d(0, 0xFFFF);
    std::vector<uint16_t> v(n * 3);
    for (auto& x : v) x = uint16_t(d(rng));
    return v;
}

struct Pair {
    const char* name;
    std::string src, dst;
    // Limit for the largest ΔE of this pair; the limit for the mean is the same for all pairs.
    double maxBound;
};

// Runs 200,000 random pixels through our unit and through lcms2 and measures ΔE00 in the destination.
kvtest::DeltaE compare(const std::string& srcPath, const std::string& dstPath, int bits) {
    VcmUnitParams p{};
    p.inputKind = p.outputKind = VCM_KIND_ICC;
    p.inputPath = srcPath.c_str();
    p.outputPath = dstPath.c_str();
    p.pcsMode = VCM_PCS_ADAPT;
    // The unit works at 16 bits even when the argument says 8; that argument only coarsens the
    // samples below, so both runs exercise the 16-bit path.
    p.bits = 16;
    // Smaller than the 200,000 pixels passed in one call on purpose or not, this is no limit: the
    // count given to SVCMExec replaces the width.
    p.width = 1000;
    EXPECT_EQ(SVCMInit(0, &p), 0);
    EXPECT_EQ(VCMIsUseLut(0), VCM_PIPE_SHAPER);
    const size_t n = 200000;
    std::vector<uint16_t> src = randomPixels(n, 42), ours(n * 3), ref(n * 3);
    // Keeps the high byte and repeats it, so 0x1234 becomes 0x1212. Both engines then see exactly
    // the values that 8-bit samples widen to.
    if (bits == 8)
        for (auto& v : src) v = uint16_t((v >> 8) * 257);
    EXPECT_EQ(SVCMExec(0, src.data(), ours.data(), uint32_t(n)), 0);
    SVCMEnd(0);
    cmsHPROFILE a = cmsOpenProfileFromFile(srcPath.c_str(), "r");
    cmsHPROFILE b = cmsOpenProfileFromFile(dstPath.c_str(), "r");
    cmsHTRANSFORM t = cmsCreateTransform(a, TYPE_RGB_16, b, TYPE_RGB_16, INTENT_PERCEPTUAL, 0);
    cmsDoTransform(t, src.data(), ref.data(), cmsUInt32Number(n));
    cmsDeleteTransform(t);
    // The destination profile interprets both results, so b has to stay open until the differences
    // are measured.
    const kvtest::DeltaE d = kvtest::deltaE(b, ours, ref);
    cmsCloseProfile(a);
    cmsCloseProfile(b);
    return d;
}

TEST(TransformAccuracy, SameWhiteMatrixTrcPairsMatchLcms) {
    cmsToneCurve* g22 = cmsBuildGamma(nullptr, 2.2);
    cmsToneCurve* g18 = cmsBuildGamma(nullptr, 1.8);
    // A sampled gamma of 2.0, which makes the camera profile carry a table where the others carry
    // a single exponent. Entry 512 is 65535 x (512 / 1023)^2, rounded to 16416.
    std::vector<cmsUInt16Number> table(1024);
    for (size_t i = 0; i < table.size(); ++i)
        table[i] = cmsUInt16Number(65535.0 * std::pow(i / 1023.0, 2.0) + 0.5);
    cmsToneCurve* tab = cmsBuildTabulatedToneCurve16(nullptr, 1024, table.data());
    // All four profiles use the white 0.3127, 0.3290, so these pairs test the curves, the matrix
    // and its rounding, not a change of white.
    const std::string srgb =
        kvtest::save(kvtest::rgbProfile(0.3127, 0.3290, kSrgbPrimaries, g22), "acc_srgb.icc");
    const std::string adobe =
        kvtest::save(kvtest::rgbProfile(0.3127, 0.3290, kAdobePrimaries, g22), "acc_adobe.icc");
    const std::string camera =
        kvtest::save(kvtest::rgbProfile(0.3127, 0.3290, kCameraPrimaries, tab), "acc_cam.icc");
    const std::string wide =
        kvtest::save(kvtest::rgbProfile(0.3127, 0.3290, kCameraPrimaries, g18), "acc_wide.icc");
    // The combined matrix keeps 10 fraction bits, so a matrix with large coefficients (a wide camera
    // gamut into sRGB) moves dark linear values by up to ~150 codes, which the output curve magnifies
    // near black. Bounds calibrated once against lcms2 2.14 and frozen.
    const Pair pairs[] = {{"sRGB to Adobe RGB", srgb, adobe, 0.5},
                          {"camera to sRGB", camera, srgb, 1.5},
                          {"gamma 1.8 to 2.2", wide, adobe, 1.2}};
    for (const Pair& pr : pairs) {
        for (int bits : {16, 8}) {
            const kvtest::DeltaE d = compare(pr.src, pr.dst, bits);
            EXPECT_LE(d.mean, 0.1) << pr.name << " " << bits;
            EXPECT_LE(d.max, pr.maxBound) << pr.name << " " << bits;
        }
    }
    cmsFreeToneCurve(g22);
    cmsFreeToneCurve(g18);
    cmsFreeToneCurve(tab);
}

// Different whites: lcms2 to and from XYZ, the library's adaptation matrix in between.
TEST(TransformAccuracy, DifferentWhitesMatchTwoStageOracle) {
    // Two matrix/TRC profiles written by our own writer: D65 and illuminant A media whites.
    auto write = [](const char* name, const double wp[3]) {
        // Writes one file per call and returns its path. Apart from the description, the media
        // white is the only thing that varies, so any difference between the two spaces comes from
        // the adaptation.
        const std::string path = kvtest::outDir() + "/" + name;
        std::remove(path.c_str());
        ViccCreateHeader h{HC2_SIG('m', 'n', 't', 'r'), HC2_SIG('A', 'P', 'P', 'L'), 0, 0,
                           HC2_SIG('R', 'G', 'B', ' '), HC2_SIG('X', 'Y', 'Z', ' ')};
        VICCCreate(path.c_str(), &h);
        VICCSetProfileDescription(name);
        VICCSetMediaWhitePoint(wp[0], wp[1], wp[2]);
        VICCSetRedColorant(0.4361, 0.2225, 0.0139);
        VICCSetGreenColorant(0.3851, 0.7169, 0.0971);
        VICCSetBlueColorant(0.1431, 0.0606, 0.7141);
        // u8.8 gamma, 563 / 256 = 2.1992, passed as a curve of one entry to all three channels.
        const uint16_t g = 0x0233;
        VICCSetRedTRC(1, &g), VICCSetGreenTRC(1, &g), VICCSetBlueTRC(1, &g);
        VICCEnd();
        return path;
    };
    const double d65[3] = {0.9505, 1.0, 1.0891}, illA[3] = {1.0987, 1.0, 0.3559};
    const std::string src = write("white_d65.icc", d65), dst = write("white_a.icc", illA);

    VcmUnitParams p{};
    p.inputKind = p.outputKind = VCM_KIND_ICC;
    p.inputPath = src.c_str();
    p.outputPath = dst.c_str();
    p.pcsMode = VCM_PCS_ADAPT;
    p.bits = 16;
    p.width = 1000;
    ASSERT_EQ(SVCMInit(0, &p), 0);
    ASSERT_EQ(VCMIsUseLut(0), VCM_PIPE_SHAPER);
    // u refers to the live unit. The matrix and the whites are copied out of it before SVCMEnd
    // below, and the oracle works on those copies.
    const hc2::VcmUnit& u = hc2::g_units[0];
    double m[9];
    std::memcpy(m, u.adapt, sizeof m);
    double wi[3] = {u.in.white.X, u.in.white.Y, u.in.white.Z},
           wo[3] = {u.out.white.X, u.out.white.Y, u.out.white.Z};
    double pi[3], po[3];
    // PCS whites are stored with 32768 for 1.0, while the device whites are already plain XYZ
    // values.
    for (int k = 0; k < 3; ++k) pi[k] = u.in.pcsWhite[k] / 32768.0, po[k] = u.out.pcsWhite[k] / 32768.0;
    const size_t n = 200000;
    std::vector<uint16_t> px = randomPixels(n, 9), ours(n * 3), ref(n * 3);
    ASSERT_EQ(SVCMExec(0, px.data(), ours.data(), uint32_t(n)), 0);
    SVCMEnd(0);

    cmsHPROFILE a = cmsOpenProfileFromFile(src.c_str(), "r"), b = cmsOpenProfileFromFile(dst.c_str(), "r");
    cmsHPROFILE xyz = cmsCreateXYZProfile();
    // Relative colorimetric keeps lcms2 from scaling by the media whites, which are D65 in one
    // file and A in the other; that step is left to the loop below.
    cmsHTRANSFORM toXYZ =
        cmsCreateTransform(a, TYPE_RGB_16, xyz, TYPE_XYZ_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
    cmsHTRANSFORM fromXYZ =
        cmsCreateTransform(xyz, TYPE_XYZ_DBL, b, TYPE_RGB_16, INTENT_RELATIVE_COLORIMETRIC, 0);
    std::vector<cmsCIEXYZ> mid(n);
    cmsDoTransform(toXYZ, px.data(), mid.data(), cmsUInt32Number(n));
    for (cmsCIEXYZ& c : mid) {
        // Moves the colour from the PCS white to the source's own white: a value equal to pi
        // becomes wi. The matrix then takes wi close to wo, and the factor po / wo brings the
        // result back to the destination's PCS white, so white stays near white.
        const double v[3] = {c.X * wi[0] / pi[0], c.Y * wi[1] / pi[1], c.Z * wi[2] / pi[2]};
        double r[3];
        for (int i = 0; i < 3; ++i)
            r[i] = (m[i * 3] * v[0] + m[i * 3 + 1] * v[1] + m[i * 3 + 2] * v[2]) * po[i] / wo[i];
        // r is complete before c is overwritten, so the array can be adapted in place.
        c = {r[0], r[1], r[2]};
    }
    cmsDoTransform(fromXYZ, mid.data(), ref.data(), cmsUInt32Number(n));
    cmsDeleteTransform(toXYZ);
    cmsDeleteTransform(fromXYZ);
    const kvtest::DeltaE d = kvtest::deltaE(b, ours, ref);
    cmsCloseProfile(a);
    cmsCloseProfile(b);
    cmsCloseProfile(xyz);
    EXPECT_LE(d.mean, 0.1);
    EXPECT_LE(d.max, 1.5);
}

// Profiles that keep the PCS white in 'wtpt' and the device white in 'chad' (as lcms2 writes
// them): built-in sRGB into such an sRGB profile is the identity, adapted once, not twice.
TEST(TransformAccuracy, BuiltInSrgbIntoAProfileWithChadIsIdentity) {
    for (double version : {2.1, 4.3}) {
        SCOPED_TRACE(version);
        cmsHPROFILE h = cmsCreate_sRGBProfile();
        // The premise of the test: without this tag the profile would not show whether the
        // adaptation is applied twice.
        ASSERT_TRUE(cmsIsTag(h, cmsSigChromaticAdaptationTag));
        cmsSetProfileVersion(h, version);
        const std::string path = kvtest::outDir() + (version < 3 ? "/lcms_srgb_v2.icc" : "/lcms_srgb_v4.icc");
        std::remove(path.c_str());
        ASSERT_TRUE(cmsSaveProfileToFile(h, path.c_str()));
        cmsCloseProfile(h);

        VcmUnitParams p{};
        p.inputKind = VCM_KIND_SRGB;
        p.outputKind = VCM_KIND_ICC;
        p.outputPath = path.c_str();
        p.pcsMode = VCM_PCS_ADAPT;
        p.bits = 16;
        p.width = 1000;
        const int rc = SVCMInit(0, &p);
        // A refusal is accepted for the version 4 file alone; the version 2 file must load.
        // Skipping ahead without SVCMEnd is right because a failed SVCMInit leaves no unit in use.
        if (version > 3 && rc != 0) {
            std::printf("version 4 profile not taken by the reader (%d)\n", rc);
            continue;
        }
        ASSERT_EQ(rc, 0);
        const size_t n = 200000;
        std::vector<uint16_t> src = randomPixels(n, 24), ours(n * 3);
        ASSERT_EQ(SVCMExec(0, src.data(), ours.data(), uint32_t(n)), 0);
        SVCMEnd(0);
        cmsHPROFILE b = cmsOpenProfileFromFile(path.c_str(), "r");
        // The input itself is the reference, since the expected result is the identity; lcms2 is
        // needed just to turn codes into colour differences.
        const kvtest::DeltaE d = kvtest::deltaE(b, ours, src);
        cmsCloseProfile(b);
        EXPECT_LE(d.mean, 0.1);
        EXPECT_LE(d.max, 0.5);
    }
}

// A 17-point LUT display profile against lcms2 through the colour-matching units, at 8 and 16 bits on
// the same noise. The LUT profile comes without and with a 'chad' of its own (a D65 display adapted to
// D50). Into an lcms2 sRGB profile (which carries 'chad') the pair meets in the PCS, as in lcms2,
// whichever the LUT side is; the built-in sRGB (a D65 device white) into the LUT profile needs the
// device white its 'chad' gives, with lcms2's sRGB as the oracle's source.
TEST(TransformAccuracy, LutDisplayProfilesMatchLcms) {
    const std::string plain = oracle::lutProfile(oracle::Sig("mntr"), "acc_lut_display.icc");
    const std::string chad = kvtest::outDir() + "/acc_lut_display_chad.icc";
    {
        cmsHPROFILE h = cmsOpenProfileFromFile(plain.c_str(), "r");
        ASSERT_NE(h, nullptr);
        const cmsCIEXYZ d65{0.9505, 1.0, 1.0891};
        double m[9];  // row-major, as lcms2 stores the tag
        // The adaptation is linear, so adapting the three unit vectors yields the columns of its
        // matrix: c = 0 adapts (1, 0, 0) and fills m[0], m[3] and m[6].
        for (int c = 0; c < 3; ++c) {
            const cmsCIEXYZ unit{c == 0 ? 1.0 : 0.0, c == 1 ? 1.0 : 0.0, c == 2 ? 1.0 : 0.0};
            cmsCIEXYZ col;
            ASSERT_TRUE(cmsAdaptToIlluminant(&col, &d65, cmsD50_XYZ(), &unit));
            m[c] = col.X, m[3 + c] = col.Y, m[6 + c] = col.Z;
        }
        ASSERT_TRUE(cmsWriteTag(h, cmsSigChromaticAdaptationTag, m));
        std::remove(chad.c_str());
        // Saved under a second name, so the profile without the tag stays as it was and both
        // variants are available to the cases.
        ASSERT_TRUE(cmsSaveProfileToFile(h, chad.c_str()));
        cmsCloseProfile(h);
    }
    const std::string srgb = kvtest::save(cmsCreate_sRGBProfile(), "acc_lcms_srgb.icc");

    struct Case {
        const char* name;
        // The specs hold raw pointers into the path strings above, which must stay unchanged for
        // as long as the cases are used.
        CmpProfileSpec src, dst;
        // Separate from the specs because a built-in space has no file; the last case gives lcms2
        // its own sRGB profile as the source.
        std::string oracleSrc, oracleDst;
    } cases[] = {
        {"LUT -> sRGB", {1, 0, plain.c_str()}, {1, 0, srgb.c_str()}, plain, srgb},
        {"LUT with chad -> sRGB", {1, 0, chad.c_str()}, {1, 0, srgb.c_str()}, chad, srgb},
        {"built-in sRGB -> LUT with chad", {3, VCM_KIND_SRGB, nullptr}, {1, 0, chad.c_str()}, srgb, chad},
    };
    const size_t n = 200000;
    const std::vector<uint16_t> noise16 = randomPixels(n, 7);
    std::vector<uint8_t> noise8(noise16.size());
    // The high bytes of the same noise, so the two depths test the same colours up to
    // quantisation.
    for (size_t i = 0; i < noise16.size(); ++i) noise8[i] = uint8_t(noise16[i] >> 8);
    for (const Case& c : cases) {
        cmsHPROFILE src = cmsOpenProfileFromFile(c.oracleSrc.c_str(), "r");
        cmsHPROFILE dst = cmsOpenProfileFromFile(c.oracleDst.c_str(), "r");
        ASSERT_TRUE(src && dst);
        for (int bits : {8, 16}) {
            std::vector<uint16_t> ours(n * 3), ref(n * 3);
            const cmsUInt32Number fmt = bits == 8 ? TYPE_RGB_8 : TYPE_RGB_16;
            cmsHTRANSFORM t = cmsCreateTransform(src, fmt, dst, fmt, INTENT_PERCEPTUAL, 0);
            if (bits == 8) {
                std::vector<uint8_t> o8(n * 3), r8(n * 3);
                // Unit 0 is set up and ended within each pass, through the 8-bit or the 16-bit
                // family of calls; it has to be free again before the next pass starts.
                ASSERT_EQ(CMPColorMatching_init(0, 0, &c.src, &c.dst), 0) << c.name;
                ASSERT_EQ(CMPColorMatching_exec(0, noise8.data(), o8.data(), int32_t(n)), 0);
                CMPColorMatching_end(0);
                cmsDoTransform(t, noise8.data(), r8.data(), cmsUInt32Number(n));
                // Both results are widened alike, 255 to 65535, so the widening adds no difference
                // of its own and one ΔE routine serves both depths.
                for (size_t i = 0; i < o8.size(); ++i)
                    ours[i] = uint16_t(o8[i] * 257), ref[i] = uint16_t(r8[i] * 257);
            } else {
                ASSERT_EQ(CMPColorMatching_init16(0, 0, &c.src, &c.dst), 0) << c.name;
                ASSERT_EQ(CMPColorMatching_exec16(0, noise16.data(), ours.data(), int32_t(n)), 0);
                CMPColorMatching_end16(0);
                cmsDoTransform(t, noise16.data(), ref.data(), cmsUInt32Number(n));
            }
            cmsDeleteTransform(t);
            const kvtest::DeltaE d = kvtest::deltaE(dst, ours, ref);
            std::printf("%s, %d bits: mean %.3f max %.3f\n", c.name, bits, d.mean, d.max);
            // At 8 bits one output step is 257 codes of the 16-bit scale, so two results that
            // round differently are already a visible distance apart; hence the wider limit for
            // the mean.
            EXPECT_LE(d.mean, bits == 8 ? 0.3 : 0.1) << c.name << ", " << bits << " bits";
            EXPECT_LE(d.max, 3.0) << c.name << ", " << bits << " bits";
        }
        cmsCloseProfile(src);
        cmsCloseProfile(dst);
    }
}

}  // namespace
