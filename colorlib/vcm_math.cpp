// CIE arithmetic, PCS encodings and the library's fixed-point number codes.
#include <cmath>
#include <cstdint>

#include "colorlib/vcm_internal.h"

namespace hc2 {

namespace {

// Converts colours between XYZ, Lab and LCh, in doubles and in 16-bit codes, and supplies the
// white points, matrix arithmetic and fixed-point encodings this takes. XYZ is taken relative to
// white, so 1.0, or 0x8000 in the u1.15 codes, is the white level. The 16-bit XYZ and Lab routines
// work in integers on 16.16 intermediates, with cube roots read from a table built on first use;
// the 16-bit LCh routines use floating-point trigonometry. adaptationMatrix chains coneResponse
// and matProduct, and toS15 goes through the saturating encoder VICCDoubleToFixed32.
constexpr double kLabEpsilon = 0.008856;
constexpr double kSixteenOver116 = 0.13793103448275862;
constexpr double kTurn = 6.283184;

// The straight line takes over near black and gives about 0.1379 at t = 0. It also keeps negative
// values away from cubeRoot, whose logarithm would turn them into NaN.
double labF(double t) {
    return t > kLabEpsilon ? cubeRoot(t) : 7.787 * t + kSixteenOver116;
}

struct CubeRoots {
    uint16_t v[65536];
    CubeRoots() {
        // Index and entry are both u1.15: entry 4096 (0.125) holds 16384 (0.5), and the last entry
        // is 41285, so the roots fit 16 bits.
        for (int i = 0; i < 65536; ++i) v[i] = uint16_t(std::lround(32768.0 * std::cbrt(i / 32768.0)));
    }
};

// Truncation toward zero that never overflows the integer type (NaN counts as 0).
int64_t truncSafe(double v) {
    if (!(v == v))
        return 0;
    // Converting an out-of-range double to an integer is undefined in C++, so both ends are cut
    // off first; 9.0e18 lies just inside the int64_t range.
    if (v > 9.0e18)
        return INT64_MAX;
    if (v < -9.0e18)
        return INT64_MIN;
    return int64_t(v);
}

}  // namespace

const uint16_t* cubeRootTable() {
    // Built on the first call and kept for the life of the program, so callers may hold on to the
    // pointer.
    static const CubeRoots table;
    return table.v;
}

double cubeRoot(double v) {
    return std::exp(std::log(v) / 3.0);
}

int whitePoint(int id, VcmXYZ* out) {
    static const struct {
        int id;
        double X, Z;
    } kWhites[] = {{1, 0.9643, 0.8251}, {2, 0.9505, 1.0891},  {5, 0.9568, 0.9217},  {6, 1.0987, 0.3559},
                   {7, 1.0, 1.0},       {9, 0.9807, 1.1818},  {16, 0.9495, 1.2261}, {17, 0.9638, 0.8241},
                   {18, 0.9523, 1.008}, {19, 0.9502, 1.0875}, {20, 0.9502, 1.284},  {21, 0.9529, 1.413}};
    for (const auto& w : kWhites) {
        if (w.id == id) {
            out->X = w.X;
            out->Y = 1.0;
            out->Z = w.Z;
            return 0;
        }
    }
    return 1;
}

const double kConeT[9] = {0.243, 3.237, -0.053, 0.757, -2.237, -0.166, 0.0, 0.0, 1.22};
// Inverse of kConeT to about three decimals (the first element of their product is 1.0005), so
// adapting between equal whites gives nearly, not exactly, the identity.
const double kConeN[9] = {0.747, 1.081, 0.18, 0.253, -0.081, 0.0, 0.0, 0.0, 0.82};

void coneResponse(const double xyz[3], double out[3]) {
    for (int i = 0; i < 3; ++i)
        out[i] = kConeT[i * 3] * xyz[0] + kConeT[i * 3 + 1] * xyz[1] + kConeT[i * 3 + 2] * xyz[2];
}

void matProduct(double dst[9], const double a[9], const double b[9]) {
    // The product is collected here first, so dst may be the same array as a or b.
    double r[9];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r[i * 3 + j] = a[i * 3] * b[j] + a[i * 3 + 1] * b[3 + j] + a[i * 3 + 2] * b[6 + j];
    for (int i = 0; i < 9; ++i) dst[i] = r[i];
}

int matInverse(double m[9]) {
    double w[3][6];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 6; ++j) w[i][j] = j < 3 ? m[i * 3 + j] : (j - 3 == i ? 1.0 : 0.0);
    // Gauss-Jordan in column order, no row exchanges.
    for (int c = 0; c < 3; ++c) {
        // Since rows stay in place, a tiny value on the diagonal ends the inversion even if
        // another row could have supplied a pivot. m is still unchanged at that point, because the
        // work is done in w.
        const double pivot = w[c][c];
        if (std::fabs(pivot) < 1e-6)
            return VCM_ERR_SINGULAR;
        for (int j = 0; j < 6; ++j) w[c][j] /= pivot;
        for (int r = 0; r < 3; ++r) {
            if (r == c)
                continue;
            // Read before the loop, which overwrites w[r][c] with zero at j = c.
            const double f = w[r][c];
            for (int j = 0; j < 6; ++j) w[r][j] -= f * w[c][j];
        }
    }
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m[i * 3 + j] = w[i][j + 3];
    return 0;
}

uint32_t VcmIntPower(uint8_t base, uint8_t exponent) {
    uint32_t r = 1;
    // The product wraps modulo 2^32, so the caller must keep the power within 32 bits; exponent 0
    // gives 1.
    for (int i = 0; i < exponent; ++i) r *= base;
    return r;
}

void adaptationMatrix(const VcmXYZ& src, const VcmXYZ& dst, double m[9]) {
    const double ws[3] = {src.X, src.Y, src.Z};
    const double wd[3] = {dst.X, dst.Y, dst.Z};
    double cs[3], cd[3];
    coneResponse(ws, cs);
    coneResponse(wd, cd);
    double d[9] = {0};
    // Only the diagonal (0, 4, 8) is filled. A source cone response of zero leaves its channel
    // unscaled instead of dividing by zero.
    for (int i = 0; i < 3; ++i) d[i * 4] = cs[i] != 0.0 ? cd[i] / cs[i] : 1.0;
    double dt[9];
    matProduct(dt, d, kConeT);
    matProduct(m, kConeN, dt);
}

int32_t toS15(double v) {
    return int32_t(VICCDoubleToFixed32(v, VICC_SF32));
}

}  // namespace hc2

using namespace hc2;

extern "C" {

void XYZ2LAB(const VcmXYZ* xyz, VcmLab* lab) {
    const double fx = labF(xyz->X), fy = labF(xyz->Y), fz = labF(xyz->Z);
    lab->L = xyz->Y > kLabEpsilon ? 116.0 * fy - 16.0 : 903.29 * xyz->Y;
    lab->a = 500.0 * (fx - fy);
    lab->b = 200.0 * (fy - fz);
}

void LAB2XYZ(const VcmLab* lab, VcmXYZ* xyz) {
    const double L = lab->L;
    // L = 8 is where Y reaches about 0.008856, the switch point of labF. Below it, L / 903.29
    // recovers Y and the straight line gives its f value.
    const double fy = L > 8.0 ? (L + 16.0) / 116.0 : 7.787 * (L / 903.29) + kSixteenOver116;
    const double fx = fy + 0.002 * lab->a;
    const double fz = fy - 0.005 * lab->b;
    // 0.2069 is the cube root of 0.008856 and 0.12842 is 1 / 7.787, so the two branches undo those
    // of labF.
    auto inv = [](double f) { return f > 0.2069 ? f * f * f : (f - kSixteenOver116) * 0.1284191601386927; };
    const double yl = (L + 16.0) / 116.0;
    xyz->X = inv(fx);
    xyz->Y = L > 8.0 ? yl * yl * yl : L / 903.29;
    xyz->Z = inv(fz);
}

void Lab2LCH(const VcmLab* lab, VcmLCh* lch) {
    const double a = lab->a, b = lab->b;
    lch->L = lab->L;
    lch->C = std::sqrt(a * a + b * b);
    // Testing a first avoids dividing by a value near zero; a grey, with both axes tiny, gets hue
    // 0.
    const bool aSmall = std::fabs(a) < 1e-7;
    if (aSmall && std::fabs(b) < 1e-7) {
        lch->h = 0.0;
    } else if (aSmall) {
        lch->h = b > 0 ? 1.570796 : -1.570796;
    } else {
        // atan covers only a half turn, so points with negative a are moved by half a turn: a =
        // -1, b = 1 gives -0.785 + 3.142 = 2.356. The result lies between about -pi and pi.
        double h = std::atan(b / a);
        if (a < 0 && b > 0)
            h += 3.141592;
        else if (a < 0 && b <= 0)
            h -= 3.141592;
        lch->h = h;
    }
}

void LCH2Lab(const VcmLCh* lch, VcmLab* lab) {
    lab->L = lch->L;
    lab->a = lch->C * std::cos(lch->h);
    lab->b = lch->C * std::sin(lch->h);
}

uint16_t XYZ2Lab16(const uint16_t in[3], uint16_t out[3]) {
    const uint16_t* cr = cubeRootTable();
    const int64_t X = in[0], Y = in[1], Z = in[2];
    if (Y == 0x8000) {
        out[0] = 0xFF00;
    } else if (Y == 0) {
        out[0] = 0;
    } else {
        // l is L in 16.16 and 42781900 is 652.8 in 16.16, the code units per L. For Y = 4096 the
        // root is 16384, l becomes 58 - 16 = 42, and the code is 27417.
        const int64_t l =
            Y > 290 ? ((int64_t(cr[Y]) * (116 * 65536)) >> 15) - 16 * 65536 : (Y * 59198013) >> 15;
        out[0] = clamp16((l * 42781900) >> 32);
    }
    // Gives the Lab f value in 16.16: the table is u1.15, hence the doubling, and 510328 is 7.787
    // in 16.16.
    auto f = [cr](int64_t v) -> int64_t {
        return v > 290 ? int64_t(cr[v]) * 2 : 9037 + ((510328 * v) >> 15);
    };
    const int64_t fx = f(X), fy = f(Y), fz = f(Z);
    // Adding 128 before scaling by 256 puts neutral at code 0x8000, which is what fx equal to fy
    // gives.
    const int64_t a = ((((fx - fy) * (500 * 65536)) >> 16) + 128 * 65536) * (256LL * 65536) >> 32;
    const int64_t b = ((((fy - fz) * (200 * 65536)) >> 16) + 128 * 65536) * (256LL * 65536) >> 32;
    out[1] = clamp16(a);
    out[2] = clamp16(b);
    return out[2];
}

uint16_t Lab2XYZ16(const uint16_t in[3], uint16_t out[3]) {
    const int64_t lcode = in[0];
    const int64_t lf = (lcode * 25700) >> 8;
    const bool high = lcode > 5222;
    // 144631 is 2^24 / 116. The shifts truncate, so L code 0xFF00 with neutral a and b gives fy =
    // 65535 and comes out as 32766, two below 0x8000.
    const int64_t fy = high ? ((lf + 16 * 65536) * 144631) >> 24 : ((lf * 144631) >> 24) + 9037;
    auto cube = [](int64_t v) { return (((v * v) >> 16) * v) >> 16; };
    const int64_t y = high ? cube(fy) : (lf * 18573) >> 24;
    const int64_t a = ((int64_t(in[1]) * 65536) >> 8) - 128 * 65536;
    const int64_t b = ((int64_t(in[2]) * 65536) >> 8) - 128 * 65536;
    const int64_t fx = fy + ((a * 33554) >> 24);
    int64_t fz = fy - ((b * 83886) >> 24);
    if (fz < 0)
        fz = 0;
    auto inv = [&](int64_t f) { return f > 13559 ? cube(f) : ((f - 9037) * 8388) >> 16; };
    const int64_t x = inv(fx), z = inv(fz);
    out[0] = clamp16((x * 32768) >> 16);
    out[1] = clamp16((y * 32768) >> 16);
    out[2] = clamp16((z * 32768) >> 16);
    return out[2];
}

uint16_t Lab2LCH16(const uint16_t in[3], uint16_t out[3]) {
    // L is passed as 0 because its code goes through unchanged; just a and b are needed for chroma
    // and hue.
    VcmLab lab{0, VICCFixed16ToPcs(in[1], VICC_PCS_AB), VICCFixed16ToPcs(in[2], VICC_PCS_AB)};
    VcmLCh lch;
    Lab2LCH(&lab, &lch);
    out[0] = in[0];
    out[1] = VICCPcsToFixed16(lch.C, VICC_PCS_C);
    out[2] = VICCPcsToFixed16(lch.h, VICC_PCS_H);
    return out[2];
}

uint16_t LCH2Lab16(const uint16_t in[3], uint16_t out[3]) {
    const double h = VICCFixed16ToPcs(in[2], VICC_PCS_H);
    const int64_t c = int16_t(VICCDoubleToFixed16(std::cos(h), VICC_SF15));
    const int64_t s = int16_t(VICCDoubleToFixed16(std::sin(h), VICC_SF15));
    const int64_t chroma = in[1];
    // Chroma has 8 fraction bits and the cosine 15, so shifting by 7 leaves 16.16. A cosine of 1
    // saturates at 0x7FFF, so chroma 10 at hue 0 gives a code 0x89FF, one below 0x8A00.
    const int64_t a = ((((chroma * c) >> 7) + 128 * 65536) * (256LL * 65536)) >> 32;
    const int64_t b = ((((chroma * s) >> 7) + 128 * 65536) * (256LL * 65536)) >> 32;
    out[0] = in[0];
    out[1] = clamp16(a);
    out[2] = clamp16(b);
    return out[2];
}

double VICCFixed16ToDouble(uint16_t value, uint32_t type) {
    switch (type) {
        case VICC_SF15:
            return int16_t(value) / 32768.0;
        case VICC_SF16:
            return int16_t(value) / 256.0;
        case VICC_UF16:
            return value / 256.0;
        default:
            return -1.0;
    }
}

uint16_t VICCDoubleToFixed16(double v, uint32_t type) {
    switch (type) {
        case VICC_SF15:
            if (v > 0.99996)
                return 0x7FFF;
            if (v <= -1.0 || !(v == v))
                return v == v ? 0x8000 : 0;
            return uint16_t(int16_t(truncSafe(v * 32768.0)));
        case VICC_SF16:
            if (v > 127.996)
                return 0x7FFF;
            if (v < -128.0)
                return 0x8000;
            // Whole and fractional parts are truncated toward zero separately and keep their sign:
            // -1.5 gives -256 - 128 = -384, stored as 0xFE80. NaN ends up as 0.
            return uint16_t(int16_t(truncSafe(v) * 256 + truncSafe((v - double(truncSafe(v))) * 256.0)));
        case VICC_UF16:
            if (v > 255.996)
                return 0xFFFF;
            if (v < 0.0 || !(v == v))
                return 0;
            return uint16_t((truncSafe(v) << 8) | (truncSafe((v - double(truncSafe(v))) * 256.0) & 0xFF));
        default:
            return 0xFFFF;
    }
}

double VICCFixed32ToDouble(uint32_t value, uint32_t type) {
    switch (type) {
        case VICC_SF31:
            return int32_t(value) / 2147483648.0;
        case VICC_SF32:
            return int32_t(value) / 65536.0;
        case VICC_UF32:
            return value / 65536.0;
        default:
            return -1.0;
    }
}

uint32_t VICCDoubleToFixed32(double v, uint32_t type) {
    switch (type) {
        case VICC_SF31:
            if (v > 0.99998)
                return 0x7FFFFFFF;
            if (v < -1.0)
                return 0x80000000u;
            return uint32_t(int32_t(truncSafe(v * 2147483648.0)));
        case VICC_SF32:
            if (v > 32767.99998)
                return 0x7FFFFFFF;
            if (v < -32768.0)
                return 0x80000000u;
            return uint32_t(int32_t(truncSafe(v) * 65536 + truncSafe((v - double(truncSafe(v))) * 65536.0)));
        case VICC_UF32:
            if (v > 65535.99998)
                return 0xFFFFFFFFu;
            if (v < 0.0 || !(v == v))
                return 0;
            return uint32_t((truncSafe(v) << 16) |
                            (truncSafe((v - double(truncSafe(v))) * 65536.0) & 0xFFFF));
        default:
            return 0xFFFFFFFFu;
    }
}

uint16_t VICCRadToFixed16(double x) {
    const double t = x * 0.15915497620314795;
    const double turns = double(truncSafe(t));
    // Codes count 65536 to the turn. Zero and negative angles are lifted by a turn first:
    // -1.570796 becomes 4.712388 and code 0xC000. Zero reaches 65536, which the mask below folds
    // back to 0.
    const double r = x > 0 ? (x - turns * kTurn) * 10430.380520449504 + 0.5
                           : (x + (turns + 1.0) * kTurn) * 10430.380520449504 + 0.5;
    return uint16_t(truncSafe(r) & 0xFFFF);
}

double VICCFixed16ToRad(uint16_t code) {
    return code * 0.000095873779296875;
}

uint16_t VICCPcsToFixed16(double v, uint32_t component) {
    switch (component) {
        case VICC_PCS_L:
            if (v > 100.39)
                return 0xFFFF;
            if (v < 0.0 || !(v == v))
                return 0;
            return uint16_t(truncSafe(v * 652.8 + 0.5));
        case VICC_PCS_AB:
            if (v > 127.996)
                return 0xFFFF;
            if (v < -128.0 || !(v == v))
                return 0;
            return uint16_t(truncSafe((v + 128.0) * 256.0 + 0.5));
        case VICC_PCS_XYZ: {
            if (v > 1.999969)
                return 0xFFFF;
            if (v < 0.0 || !(v == v))
                return 0;
            const int64_t ip = truncSafe(v);
            // A fraction that rounds up to 0x8000 falls into the integer bit, so 0.99999 correctly
            // encodes as 1.0. With ip = 1 the upper limit above keeps the fraction at or below
            // 0x7FFF.
            return uint16_t((ip << 15) | truncSafe((v - double(ip)) * 32768.0 + 0.5));
        }
        case VICC_PCS_C:
            return VICCDoubleToFixed16(v, VICC_UF16);
        case VICC_PCS_H:
            return VICCRadToFixed16(v);
        default:
            return 0xFFFF;
    }
}

double VICCFixed16ToPcs(uint16_t code, uint32_t component) {
    switch (component) {
        case VICC_PCS_L:
            return code * 0.0015318627450980392;
        case VICC_PCS_AB:
            return code / 256.0 - 128.0;
        case VICC_PCS_XYZ:
            return code / 32768.0;
        case VICC_PCS_C:
            return VICCFixed16ToDouble(code, VICC_UF16);
        case VICC_PCS_H:
            return VICCFixed16ToRad(code);
        default:
            return -999.0;
    }
}

}  // extern "C"
