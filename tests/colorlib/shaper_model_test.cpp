// Matrix/shaper units against a small reference model of their fixed-point arithmetic, written here from
// the rules alone: gamma or sRGB curves as 65536-entry tables, the output colorant matrix inverted by
// Gauss-Jordan, the cone adaptation, the combined matrix as s15Fixed16 shifted to 10 fraction bits, the
// clipped sum and the inverse curves. Units must match the model exactly, at 16 and at 8 bits.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "colorlib/huecore2.h"
#include "tests/support/colour_oracle.h"

namespace {

// What the model needs of a side: colorant matrix (row-major, column j is colorant j), white, PCS white
// codes and the tone curve (gamma, or 0 for the sRGB curves).
struct Side {
    // A product with a column vector of linear RGB gives XYZ, so scaling XYZ component i means
    // scaling row i here, and column i in the inverse.
    double m[9];
    double white[3];
    // Codes are on a scale where 32768 stands for 1.0; the model divides by 32768.0 before using
    // them.
    uint16_t pcsWhite[3];
    double gamma;
};

// On the 32768 scale these are 31595 / 32768 = 0.9642, 1.0 and 27030 / 32768 = 0.8249.
constexpr uint16_t kD50Codes[3] = {0x7B6B, 0x8000, 0x6996};

Side builtin(const double (&m)[9], const double (&white)[3], double gamma) {
    Side s{};
    for (int i = 0; i < 9; ++i) s.m[i] = m[i];
    for (int i = 0; i < 3; ++i) s.white[i] = white[i], s.pcsWhite[i] = kD50Codes[i];
    s.gamma = gamma;
    return s;
}

// s15Fixed16, truncated toward zero.
int32_t s15(double v) {
    // Saturation comes before the casts: 32768.0 would need 32768 x 65536 = 2^31, one more than an
    // int32_t can hold.
    if (v > 32767.99998)
        return 0x7FFFFFFF;
    if (v < -32768.0)
        return INT32_MIN;
    // Whole and fractional parts are truncated separately and carry the same sign, so the result
    // moves toward zero on both sides: 1.5 gives 65536 + 32768 = 98304, and -1.25 gives -65536 -
    // 16384 = -81920.
    const double ip = std::trunc(v);
    return int32_t(ip) * 65536 + int32_t(std::trunc((v - ip) * 65536.0));
}

// Writes d = a x b, all row-major. d must be a separate array from a and b, because its entries
// are stored while later ones still read the inputs.
void product(double d[9], const double a[9], const double b[9]) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double s = 0;
            for (int k = 0; k < 3; ++k) s += a[i * 3 + k] * b[k * 3 + j];
            d[i * 3 + j] = s;
        }
}

// Gauss-Jordan on [A | I], column by column, no row exchanges.
void invert(double a[9]) {
    // The left half of each row holds A and the right half the identity. Every row operation acts
    // on all six columns, so when the left half has become the identity the right half holds the
    // inverse.
    double w[3][6];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 6; ++j) w[i][j] = j < 3 ? a[i * 3 + j] : (j - 3 == i);
    for (int c = 0; c < 3; ++c) {
        // The pivot is copied first because the division below also changes w[c][c] itself, which
        // becomes 1.
        const double p = w[c][c];
        // An ASSERT macro returns from the enclosing function and so needs a void one, which is
        // why the result goes back through the argument. A pivot below 1e-6 fails the test and
        // returns before a is written.
        ASSERT_GE(std::fabs(p), 1e-6);
        for (double& x : w[c]) x /= p;
        for (int r = 0; r < 3; ++r)
            if (r != c) {
                // Copied before the loop, since the step at j = c sets w[r][c] to f - f x 1 = 0
                // and the remaining columns still need the old factor.
                const double f = w[r][c];
                for (int j = 0; j < 6; ++j) w[r][j] -= f * w[c][j];
            }
    }
    for (int i = 0; i < 9; ++i) a[i] = w[i / 3][i % 3 + 3];
}

// The constructor does all the floating-point work and leaves integers only: a matrix with 1024
// for 1.0 and six 65536-entry tables. eval then runs on integers alone, which is what makes an
// exact comparison with the units possible.
struct Model {
    int32_t fx[9];
    std::vector<uint16_t> in[3], out[3];

    Model(const Side& si, const Side& so, bool adapt) {
        double inM[9], outM[9];
        std::copy(si.m, si.m + 9, inM);
        std::copy(so.m, so.m + 9, outM);
        // Inverted before any white scaling; the scaling below is therefore applied to the
        // inverse, with the ratio turned over.
        invert(outM);
        double c[9];
        if (adapt) {
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) {
                    // Row i carries XYZ component i, so this takes the input from the PCS white to
                    // the side's own white. The output side gets the opposite scaling on column i,
                    // because the inverse of S x M is the inverse of M times the inverse of S.
                    inM[i * 3 + j] *= si.white[i] / (si.pcsWhite[i] / 32768.0);
                    outM[j * 3 + i] *= (so.pcsWhite[i] / 32768.0) / so.white[i];
                }
            // M = N x D x T, D the ratios of the two whites' cone responses.
            const double T[9] = {0.243, 3.237, -0.053, 0.757, -2.237, -0.166, 0.0, 0.0, 1.22};
            // N is a rounded constant and only close to the inverse of T: the first entry of N x T
            // is 0.747 x 0.243 + 1.081 x 0.757 = 0.9998. Computing N with invert() instead would
            // change the matrix and break the exact match.
            const double N[9] = {0.747, 1.081, 0.18, 0.253, -0.081, 0.0, 0.0, 0.0, 0.82};
            double D[9] = {};
            for (int i = 0; i < 3; ++i) {
                double cs = 0, cd = 0;
                for (int k = 0; k < 3; ++k)
                    cs += T[i * 3 + k] * si.white[k], cd += T[i * 3 + k] * so.white[k];
                // i * 4 walks the diagonal (0, 4, 8) and the other entries stay zero. For equal
                // whites each ratio is 1, yet the result still differs slightly from the plain
                // product because N x T is not exactly the identity.
                D[i * 4] = cd / cs;
            }
            double dt[9], m[9], t[9];
            // The order of the products is part of the model: floating-point products are not
            // associative to the last bit, and s15 truncates, so a tiny difference can move an
            // entry by one step.
            product(dt, D, T);
            product(m, N, dt);
            product(t, m, inM);
            product(c, outM, t);
        } else {
            product(c, outM, inM);
        }
        // The shift rounds down where s15 truncates toward zero, so small negative entries do not
        // vanish: -0.0001 is -6 after s15 and -1 after the shift, while +0.0001 ends as 0. An
        // entry of 1.0 becomes 65536 >> 6 = 1024.
        for (int i = 0; i < 9; ++i) fx[i] = s15(c[i]) >> 6;
        for (int ch = 0; ch < 3; ++ch) {
            in[ch] = curve(si.gamma, true);
            out[ch] = curve(so.gamma, false);
        }
    }

    static std::vector<uint16_t> curve(double gamma, bool forward) {
        std::vector<uint16_t> t(65536);
        for (int v = 0; v < 65536; ++v) {
            const double x = v / 65535.0;
            double y;
            // Zero is a marker, set as an exact literal, so comparing for equality is sound; it
            // also keeps 1.0 / gamma away from a division by zero. The two long factors are 1 /
            // 1.055 and 1 / 12.92.
            if (gamma == 0.0)
                y = forward ? (x > 0.03928 ? std::pow((x + 0.055) * 0.9478672985781991, 2.4)
                                           : x * 0.07739938080495357)
                            : (x > 0.00304 ? std::pow(x, 0.4166666666666667) * 1.055 - 0.055 : x * 12.92);
            else
                y = std::pow(x, forward ? gamma : 1.0 / gamma);
            // Adding 0.5 before the cast rounds to nearest. For gamma 2.2 forward, code 32768
            // gives 14263.36 and is stored as 14263.
            t[v] = uint16_t(y * 65535.0 + 0.5);
        }
        return t;
    }

    void eval(const uint16_t* src, uint16_t* dst) const {
        // 64 bits because an entry of fx can have 26 bits with its sign and is multiplied by a
        // 16-bit code, so three products can pass the 32-bit range.
        int64_t v[3];
        for (int c = 0; c < 3; ++c) v[c] = in[c][src[c]];
        for (int r = 0; r < 3; ++r) {
            const int64_t sum = fx[r * 3] * v[0] + fx[r * 3 + 1] * v[1] + fx[r * 3 + 2] * v[2];
            // The limit is 65536 x 1024, so any sum whose shifted value would need a 17th bit
            // clips to 0xFFFF. Both range checks come before the cast, which would otherwise wrap.
            const uint16_t x = sum >= 0x4000000 ? 0xFFFF : sum < 0 ? 0 : uint16_t(sum >> 10);
            dst[r] = out[r][x];
        }
    }
};

// Every combination of a few edge and inner values per channel, then random pixels.
std::vector<uint16_t> testPixels() {
    // Sixteen levels give 16 x 16 x 16 = 4096 triples; with the 60000 random ones below the test
    // runs 64096 pixels.
    const uint16_t levels[] = {0,     1,      2,      16,    255,    256,   1000,  4096,
                               12345, 0x7FFF, 0x8000, 40000, 0xC000, 60000, 65534, 65535};
    std::vector<uint16_t> px;
    for (uint16_t r : levels)
        for (uint16_t g : levels)
            for (uint16_t b : levels) px.insert(px.end(), {r, g, b});
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> d(0, 0xFFFF);
    for (int i = 0; i < 60000 * 3; ++i) px.push_back(uint16_t(d(rng)));
    return px;
}

// A matrix/TRC profile written by the library's own writer; the model reads it back through lcms2.
std::string writeProfile(const char* name, const double (&white)[3], uint16_t gamma, const double (&m)[9]) {
    const std::string path = kvtest::outDir() + "/" + name;
    // Clears a file left by an earlier run, so a failed creation cannot pass unnoticed with old
    // contents.
    std::remove(path.c_str());
    ViccCreateHeader h{HC2_SIG('m', 'n', 't', 'r'), HC2_SIG('A', 'P', 'P', 'L'), 0, 0,
                       HC2_SIG('R', 'G', 'B', ' '), HC2_SIG('X', 'Y', 'Z', ' ')};
    EXPECT_EQ(VICCCreate(path.c_str(), &h), 0);
    VICCSetProfileDescription(name);
    VICCSetMediaWhitePoint(white[0], white[1], white[2]);
    // Each colorant is a column of the row-major matrix, hence steps of three: red is m[0], m[3],
    // m[6].
    VICCSetRedColorant(m[0], m[3], m[6]);
    VICCSetGreenColorant(m[1], m[4], m[7]);
    VICCSetBlueColorant(m[2], m[5], m[8]);
    // A curve of one entry is a u8.8 gamma and not a table: 0x0233 is 563 / 256 = 2.1992.
    VICCSetRedTRC(1, &gamma), VICCSetGreenTRC(1, &gamma), VICCSetBlueTRC(1, &gamma);
    EXPECT_EQ(VICCEnd(), 0);
    return path;
}

// The side as the loader sees the file: stored colorants and white, the PCS white from the colorant
// sums when each lies strictly between 0 and 2, the stored u8.8 gamma.
Side readSide(const std::string& path) {
    Side s{};
    cmsHPROFILE h = cmsOpenProfileFromFile(path.c_str(), "r");
    EXPECT_NE(h, nullptr);
    const cmsTagSignature cols[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
    int64_t sum[3] = {};
    for (int j = 0; j < 3; ++j) {
        const auto* c = static_cast<const cmsCIEXYZ*>(cmsReadTag(h, cols[j]));
        const double v[3] = {c->X, c->Y, c->Z};
        // Multiplying by 65536 and rounding recovers the stored s15Fixed16 integers, so the sums
        // are exact and carry no floating-point error into the white codes.
        for (int i = 0; i < 3; ++i) s.m[i * 3 + j] = v[i], sum[i] += int64_t(std::llround(v[i] * 65536.0));
    }
    // One flag serves all three components: a single sum out of range sends the whole white to the
    // D50 codes.
    bool inRange = true;
    for (int64_t v : sum) inRange = inRange && v > 0 && v < 2 * 65536;
    // Scales by 65535 / 131072 and rounds down, in 64 bits because the product passes 32. A sum of
    // exactly 1.0 (65536) gives 32767, not 0x8000, and the model must keep that difference.
    for (int i = 0; i < 3; ++i) s.pcsWhite[i] = inRange ? uint16_t((sum[i] * 0xFFFF) >> 17) : kD50Codes[i];
    const auto* w = static_cast<const cmsCIEXYZ*>(cmsReadTag(h, cmsSigMediaWhitePointTag));
    s.white[0] = w->X, s.white[1] = w->Y, s.white[2] = w->Z;
    const auto* trc = static_cast<const cmsToneCurve*>(cmsReadTag(h, cmsSigRedTRCTag));
    // Type 1 is lcms2's plain power curve, whose first parameter is the exponent. The tag data
    // belongs to the profile, so everything is copied into s before the close below.
    EXPECT_EQ(cmsGetToneCurveParametricType(trc), 1);
    s.gamma = cmsGetToneCurveParams(trc)[0];
    cmsCloseProfile(h);
    return s;
}

TEST(ShaperModel, UnitsMatchTheFixedPointModel) {
    // In each of these matrices the rows sum to about 0.964, 1.0 and 0.825, so the colorants are
    // relative to D50. The device white is a separate value passed to builtin().
    const double kSrgb[9] = {0.4361, 0.3851, 0.1431, 0.2225, 0.7169, 0.0606, 0.0139, 0.0971, 0.7141};
    const double kAdobe[9] = {0.6097, 0.2053, 0.1492, 0.3111, 0.6257, 0.0632, 0.0195, 0.0609, 0.7446};
    const double kCie[9] = {0.4869, 0.3064, 0.171, 0.1747, 0.8248, 0.0006, -0.0013, 0.017, 0.8092};
    const double kColorMatch[9] = {0.5032, 0.3213, 0.1397, 0.2716, 0.659, 0.0694, 0.024, 0.1089, 0.692};
    const double kWide[9] = {0.7165, 0.101, 0.1467, 0.2587, 0.7247, 0.0166, 0.0, 0.0512, 0.7737};
    const double kNtsc[9] = {0.6344, 0.1852, 0.1446, 0.311, 0.5916, 0.0974, -0.0012, 0.0556, 0.7705};
    const double kD65[3] = {0.9505, 1.0, 1.0891}, kD50[3] = {0.9643, 1.0, 0.8251}, kE[3] = {1.0, 1.0, 1.0},
                 kC[3] = {0.9807, 1.0, 1.1818}, kA[3] = {1.0987, 1.0, 0.3559};
    const Side srgb = builtin(kSrgb, kD65, 0.0), adobe = builtin(kAdobe, kD65, 2.2),
               cie = builtin(kCie, kE, 2.2), colorMatch = builtin(kColorMatch, kD50, 1.8),
               wide = builtin(kWide, kD50, 2.2), ntsc = builtin(kNtsc, kC, 2.2);
    // The two files differ in white, gamma and colorants: 0x0233 is 2.1992 and 0x01CC is 460 / 256
    // = 1.7969.
    const std::string fileD65 = writeProfile("model_d65.icc", kD65, 0x0233, kSrgb);
    const std::string fileA = writeProfile("model_a.icc", kA, 0x01CC, kWide);

    struct Case {
        const char* name;
        int inKind, outKind;
        std::string inPath, outPath;
        // These feed the model while the kinds and paths feed the unit, so both must describe the
        // same spaces; a new case has to fill in both.
        Side in, out;
        int mode;
    } cases[] = {
        {"sRGB to sRGB", VCM_KIND_SRGB, VCM_KIND_SRGB, "", "", srgb, srgb, VCM_PCS_ADAPT},
        {"Adobe RGB to Adobe RGB", VCM_KIND_ADOBE_RGB, VCM_KIND_ADOBE_RGB, "", "", adobe, adobe,
         VCM_PCS_ADAPT},
        {"sRGB to Adobe RGB", VCM_KIND_SRGB, VCM_KIND_ADOBE_RGB, "", "", srgb, adobe, VCM_PCS_ADAPT},
        {"CIE RGB (E) to sRGB", VCM_KIND_CIE_RGB, VCM_KIND_SRGB, "", "", cie, srgb, VCM_PCS_ADAPT},
        {"NTSC (C) to wide gamut (D50)", VCM_KIND_NTSC1953, VCM_KIND_WIDE_GAMUT_RGB, "", "", ntsc, wide,
         VCM_PCS_ADAPT},
        {"ColorMatch to wide gamut, plain", VCM_KIND_COLORMATCH_RGB, VCM_KIND_WIDE_GAMUT_RGB, "", "",
         colorMatch, wide, VCM_PCS_PLAIN},
        {"profile D65 to profile A", VCM_KIND_ICC, VCM_KIND_ICC, fileD65, fileA, readSide(fileD65),
         readSide(fileA), VCM_PCS_ADAPT},
        {"sRGB to profile A", VCM_KIND_SRGB, VCM_KIND_ICC, "", fileA, srgb, readSide(fileA), VCM_PCS_ADAPT},
    };
    const std::vector<uint16_t> px = testPixels();
    const size_t n = px.size() / 3;
    for (const Case& c : cases) {
        const Model model(c.in, c.out, c.mode == VCM_PCS_ADAPT);
        VcmUnitParams p{};
        p.inputKind = c.inKind;
        p.outputKind = c.outKind;
        // The pointers borrow from the case's own strings, which outlive the unit's use of them in
        // this loop.
        p.inputPath = c.inPath.empty() ? nullptr : c.inPath.c_str();
        p.outputPath = c.outPath.empty() ? nullptr : c.outPath.c_str();
        p.pcsMode = c.mode;
        p.bits = 16;
        p.width = int32_t(n);
        ASSERT_EQ(SVCMInit(0, &p), 0) << c.name;
        // The model covers curves, matrix, curves and nothing else, so a unit that picked a
        // sampled table could not be compared with it.
        ASSERT_EQ(VCMIsUseLut(0), VCM_PIPE_SHAPER) << c.name;
        std::vector<uint16_t> ours(px.size());
        ASSERT_EQ(SVCMExec(0, px.data(), ours.data(), uint32_t(n)), 0);
        SVCMEnd(0);
        int mismatches = 0;
        for (size_t i = 0; i < n; ++i) {
            uint16_t want[3];
            model.eval(&px[i * 3], want);
            // The counter is reached only when the values differ, so it counts every mismatch
            // while just the first five are printed.
            for (int k = 0; k < 3; ++k)
                if (ours[i * 3 + k] != want[k] && ++mismatches <= 5)
                    ADD_FAILURE() << c.name << ": " << px[i * 3] << " " << px[i * 3 + 1] << " "
                                  << px[i * 3 + 2] << " channel " << k << " gives " << ours[i * 3 + k]
                                  << ", model " << want[k];
        }
        EXPECT_EQ(mismatches, 0) << c.name;

        // The 8-bit unit folds curves and matrix into byte tables: the model at v x 257, high byte.
        // (The simple interface always adapts, so the plain case is the engine's alone.)
        if (c.inKind != VCM_KIND_ICC && c.mode == VCM_PCS_ADAPT) {
            const CmpProfileSpec a{3, c.inKind, nullptr}, b{3, c.outKind, nullptr};
            const CmpProfileSpec fb{1, 0, c.outPath.c_str()};
            ASSERT_EQ(CMPColorMatching_init(1, 0, &a, c.outKind == VCM_KIND_ICC ? &fb : &b), 0) << c.name;
            ASSERT_EQ(VCMIsUseLut(1), VCM_PIPE_SHAPER);
            std::vector<uint8_t> bytes(256 * 256 * 3), res(bytes.size());
            for (size_t i = 0; i < bytes.size() / 3; ++i) {
                // Red and green run through all 65536 pairs and blue varies along with them: i =
                // 258 gives red 1, green 2 and blue (1806 + 1) mod 256 = 15.
                bytes[i * 3] = uint8_t(i >> 8), bytes[i * 3 + 1] = uint8_t(i),
                          bytes[i * 3 + 2] = uint8_t(i * 7 + (i >> 8));
            }
            ASSERT_EQ(CMPColorMatching_exec(1, bytes.data(), res.data(), int32_t(bytes.size() / 3)), 0);
            CMPColorMatching_end(1);
            int bad = 0;
            for (size_t i = 0; i < bytes.size() / 3; ++i) {
                // 257 is 0x101, so the byte is repeated in both halves and 255 reaches 65535
                // exactly.
                const uint16_t wide16[3] = {uint16_t(bytes[i * 3] * 257), uint16_t(bytes[i * 3 + 1] * 257),
                                            uint16_t(bytes[i * 3 + 2] * 257)};
                uint16_t want[3];
                model.eval(wide16, want);
                for (int k = 0; k < 3; ++k)
                    if (res[i * 3 + k] != want[k] >> 8 && ++bad <= 5)
                        ADD_FAILURE()
                            << c.name << " 8-bit: " << int(bytes[i * 3]) << " " << int(bytes[i * 3 + 1])
                            << " " << int(bytes[i * 3 + 2]) << " channel " << k << " gives "
                            << int(res[i * 3 + k]) << ", model " << (want[k] >> 8);
            }
            EXPECT_EQ(bad, 0) << c.name;
        }
    }

    // By this arithmetic sRGB white is not an exact identity at 16 bits.
    const Model same(srgb, srgb, true);
    const uint16_t white[3] = {0xFFFF, 0xFFFF, 0xFFFF};
    uint16_t out[3];
    same.eval(white, out);
    // The value follows from a matrix row that sums to 1023 and not 1024: 65535 x 1023 >> 10 =
    // 65471, which the sRGB output curve turns into 65507.
    EXPECT_EQ(out[0], 65507);
}

}  // namespace
