// Unit and side state of the transform engine, shared by the unit, builder, built-in space,
// measurement-file and CMP files.
#ifndef KAVERO_COLORLIB_VCM_ENGINE_H
#define KAVERO_COLORLIB_VCM_ENGINE_H

#include <string>
#include <vector>

#include "colorlib/vcm_internal.h"

namespace hc2 {

constexpr uint32_t sigOf(const char (&s)[5]) {
    return HC2_SIG(s[0], s[1], s[2], s[3]);
}
constexpr uint32_t kSigXYZ = sigOf("XYZ ");
constexpr uint32_t kSigLab = sigOf("Lab ");
constexpr uint32_t kSigRGB = sigOf("RGB ");
constexpr uint32_t kSigCMY = sigOf("CMY ");
constexpr uint32_t kSigCMYK = sigOf("CMYK");
constexpr int32_t kPcsUnloaded = -1;

// An owned colour look-up table: the lut record points into the tables below; each channel's input and
// output table is also kept as a fitted 65536-entry curve for the pipelines.
struct VcmLut {
    bool present = false;
    VcmLutRecord rec{};
    std::vector<uint16_t> inTables, grid, outTables;
    std::vector<VcmCurveRecord> inCurves, outCurves;

    // Copies a table and fits its per-channel curves forward. 0 or 2.
    VcmErrorCode assign(const VcmLutRecord& src);
    void clear() { *this = VcmLut(); }
    // Re-points rec at the owned tables after a copy.
    void bind();
};

struct VcmSideState {
    bool isInput = false;
    uint8_t inChannels = 3, outChannels = 3;
    uint32_t profileClass = 0;
    VcmXYZ white{}, black{};
    uint16_t white16[3] = {}, black16[3] = {};
    uint16_t whiteLab[3] = {}, blackLab[3] = {};
    double matrix[9] = {};
    int32_t matrixS15[9] = {};
    VcmCurveRecord curves[3];
    VcmCurveRecord ideal;
    VcmLut lut;
    int whiteId = 2;
    uint32_t deviceSpace = 0;
    int64_t pcs = 0;  // 0 unit not set up, -1 to be loaded, else 'XYZ ' or 'Lab '
    uint32_t technology = 0;
    uint32_t model = 0;
    std::vector<uint8_t> profile;  // the side's ICC profile, when it has one
    uint16_t pcsWhite[3] = {0x7B6B, 0x8000, 0x6996};
    // A profile's 'chad' gives its device's own white; the white its 'wtpt' gives is kept beside it,
    // for a unit whose other side has no device white to adapt from (buildUnit).
    bool hasDeviceWhite = false;
    VcmXYZ deviceWhite{}, storedWhite{};
    // A LUT profile's side without 'chad': its white is no more than the PCS white it stores.
    bool pcsWhiteOnly = false;
};

struct VcmUnit {
    bool busy = false;
    VcmUnitParams params{};
    std::string inputPath, outputPath;
    double adapt[9] = {};
    int32_t adaptS15[9] = {};
    double combined[9] = {};
    int32_t combinedFx[9] = {};
    int32_t aOffset = 0, bOffset = 0, hueOffset = 0, lightRatio = 0, lightOffset = 0;
    VcmLut lut;  // the unit's sampled table
    std::vector<uint8_t> linkProfile;
    std::vector<uint16_t> rowA, rowB, rowC;  // work rows, grown to the rows actually converted
    uint32_t capacity = 0;
    uint8_t flag = VCM_PIPE_NONE;
    // 8-bit shaper: each channel's input curve (and the ideal curve after it) times each matrix
    // coefficient, [row][channel][sample].
    std::vector<int64_t> fast8;
    VcmSideState in, out;
    // Shaper curves with equal 65536-entry tables read one copy, so a noisy image keeps a third of
    // the table lines in cache: for each channel, the channel whose table it reads (arrangeTables).
    uint8_t inTableOf[3] = {0, 1, 2}, outTableOf[3] = {0, 1, 2};
};

extern VcmUnit g_units[kUnitCount];
inline VcmUnit& currentUnit() {
    return g_units[g_currentUnit];
}

inline bool countsAsSampled(uint8_t flag) {
    return (flag & 0x81) == 1;
}
inline bool hasFullTable(const VcmCurveRecord& c) {
    return c.count == 65536 && c.table.size() == 65536;
}

// Ends a unit: releases everything and frees the slot.
void endUnit(int unit);
// Points channels with equal curve tables at one copy; run whenever the shaper tables are (re)built.
void arrangeTables(VcmUnit& u);
// Grows the work rows for count pixels. 0 or 2.
VcmErrorCode growRows(VcmUnit& u, uint32_t count);
// Runs count pixels of 16-bit samples through the stage pipeline.
VcmErrorCode runStages(VcmUnit& u, const uint16_t* src, uint16_t* dst, uint32_t count);
// Multilinear interpolation of one colour in a table.
void interpolate(const uint16_t* in, uint16_t* out, const VcmLutRecord& lut);

// Builder (vcm_builder.cpp).
VcmErrorCode buildUnit(int unit);
void setWhite(VcmSideState& s, const VcmXYZ& w);

// Built-in spaces (vcm_builtin.cpp).
VcmErrorCode loadBuiltin(int kind, VcmSideState& side);

// Measurement data files (vcm_measure.cpp).
VcmErrorCode loadMeasurement(const char* path, VcmSideState& side);

// Atomic write of a user file: temp file beside the target, then rename (vicc_profile.cpp).
// With a backup name, an existing target is kept under that name. 0, 18 (cannot create) or 19 (write).
VcmErrorCode writeFileReplacing(const std::string& path, const uint8_t* bytes, size_t size, bool keepBackup);

}  // namespace hc2

#endif
