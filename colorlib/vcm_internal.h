// Internal interfaces shared by the files of the colour-management library.
#ifndef KAVERO_COLORLIB_VCM_INTERNAL_H
#define KAVERO_COLORLIB_VCM_INTERNAL_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "colorlib/huecore2.h"

namespace hc2 {

constexpr int kUnitCount = 10;

// Big-endian access to profile bytes.
inline uint32_t rd32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
inline uint16_t rd16(const uint8_t* p) {
    return uint16_t((p[0] << 8) | p[1]);
}
inline void wr32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}
inline void wr16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}

inline uint16_t clamp16(int64_t v) {
    return v < 0 ? 0 : v > 0xFFFF ? 0xFFFF : uint16_t(v);
}

// ---- arithmetic (vcm_math.cpp) ----
const uint16_t* cubeRootTable();      // 65536 entries, u1.15 in and out
int whitePoint(int id, VcmXYZ* out);  // 0, or 1 for an unknown id
extern const double kConeT[9];
extern const double kConeN[9];
void coneResponse(const double xyz[3], double out[3]);
void matProduct(double dst[9], const double a[9], const double b[9]);
int matInverse(double m[9]);  // 0, or 3 when singular
double cubeRoot(double v);
uint32_t VcmIntPower(uint8_t base, uint8_t exponent);
// M = N x D x T, D the ratio of the cone responses of the destination and source whites.
void adaptationMatrix(const VcmXYZ& src, const VcmXYZ& dst, double m[9]);
int32_t toS15(double v);  // s15Fixed16 of a double

// ---- tone curves (vcm_curve.cpp) ----
struct VcmCurveRecord {
    uint32_t count = 0;  // 0 identity, 1 gamma, n table
    double gamma = 0.0;
    double reserved = 0.0;
    std::vector<uint16_t> table;
};

uint16_t curveForward(const VcmCurveRecord& c, uint16_t v);
uint16_t curveInverse(const VcmCurveRecord& c, uint16_t v);
uint16_t curveInput8(const VcmCurveRecord& c, uint8_t v);
uint8_t curveOutput8(const VcmCurveRecord& c, uint16_t v);
// Turn a curve into a 65536-entry table: forward (input side) or inverse (output side).
// kind 24 selects the sRGB curves for gamma records. 0, or 2 when memory runs out.
VcmErrorCode buildInputTable(VcmCurveRecord& c, int kind);
VcmErrorCode buildOutputTable(VcmCurveRecord& c, int kind);
VcmErrorCode fitForward(VcmCurveRecord& c);
VcmErrorCode fitInverse(VcmCurveRecord& c);
double srgbDecode(double x);
double srgbEncode(double x);
extern const uint8_t kCorrectionLinear[17];
extern const uint8_t kCorrectionSecond[17];

// ---- units (vcm_unit.cpp) ----
extern int g_currentUnit;
// Ends the current unit after a failure inside the engine (out of memory in a fit and the like).
void endCurrentUnitOnFailure();

// ---- profile records (vicc_profile.cpp) ----
uint32_t ViccProfilePcs();
// Header checks shared with the engine's file loader: 0 or 19.
VcmErrorCode checkProfileHeader(const uint8_t* header, uint64_t availableBytes);
void clearProfileRecord(int unit);
// The chromatic adaptation tag ('chad', nine s15Fixed16 numbers, row-major) of the current
// profile. 20 when absent, 16 when its type or size is not that; the record stays as it is.
VcmErrorCode ViccChromaticAdaptation(double m[9]);

}  // namespace hc2

#endif
