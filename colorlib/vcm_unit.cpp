// Transform units: set-up and ending, pixel execution on the three pipelines, look-up-table
// interpolation and the unit queries.
#include <cstring>
#include <new>

#include "colorlib/vcm_engine.h"

namespace hc2 {

// Owns the table of transform units and runs pixels through them. SVCMInit fills a slot and has
// buildUnit choose a pipeline; the exec calls then size the work rows and hand over to execRow,
// which picks the 8-bit shaper, the 16-bit shaper, the sampled table or the three-stage path of
// input side, PCS connection and output side. The calls without a unit number share g_currentUnit,
// which SVCMInit and SVCMExec set. Many failures during set-up or conversion end the unit, so it
// must be initialised again before further use.
int g_currentUnit = 0;
VcmUnit g_units[kUnitCount];

namespace {

constexpr uint32_t kRowStride = 16;  // samples per pixel the work rows hold (the most a table has)

bool validUnit(int32_t unit) {
    return unit >= 0 && unit < kUnitCount;
}

inline uint16_t lookup(const VcmCurveRecord& c, uint16_t v) {
    // Direct indexing needs a full table, since v can be any 16-bit value; gamma, identity and
    // shorter curves go through curveForward.
    return c.table.size() == 65536 ? c.table[v] : curveForward(c, v);
}

inline bool samePixel(const uint16_t* a, const uint16_t* b, int n) {
    for (int i = 0; i < n; ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

// Device samples of a matrix/TRC side to u1.15 XYZ.
void shaperIn(const VcmSideState& s, const VcmSideState& other, const uint16_t* src, uint16_t* dst,
              uint32_t n) {
    // The extra curve comes from the opposite side: the output side's ideal curve is applied after
    // this side's own input curves.
    const bool ideal = hasFullTable(other.ideal);
    const int32_t* m = s.matrixS15;
    for (uint32_t p = 0; p < n; ++p, src += 3, dst += 3) {
        // Runs of equal pixels reuse the last result. The p > 0 test is needed because the first
        // pixel has nothing before it in the buffer.
        if (p > 0 && samePixel(src, src - 3, 3)) {
            std::memcpy(dst, dst - 3, 6);
            continue;
        }
        int64_t v[3];
        for (int c = 0; c < 3; ++c) {
            uint16_t x = lookup(s.curves[c], src[c]);
            if (ideal)
                x = other.ideal.table[x];
            v[c] = x;
        }
        // Device samples use 65535 for 1.0 and the matrix is 16.16, so a shift of 17 lands in
        // u1.15: 65535 times 1.0 gives 32767.
        for (int r = 0; r < 3; ++r)
            dst[r] = clamp16((m[r * 3] * v[0] + m[r * 3 + 1] * v[1] + m[r * 3 + 2] * v[2]) >> 17);
    }
}

// u1.15 XYZ to the device samples of a matrix/TRC output side (its matrix is the inverse).
void shaperOut(const VcmSideState& s, const VcmSideState& other, const uint16_t* src, uint16_t* dst,
               uint32_t n) {
    const bool ideal = hasFullTable(other.ideal);
    const int32_t* m = s.matrixS15;
    for (uint32_t p = 0; p < n; ++p, src += 3, dst += 3) {
        if (p > 0 && samePixel(src, src - 3, 3)) {
            std::memcpy(dst, dst - 3, 6);
            continue;
        }
        // Mirrors shaperIn in reverse order: matrix, then ideal curve, then the inverse device
        // curve. The shift of 15 takes u1.15 back to full range, so 0x8000 times 1.0 gives 65536,
        // clamped to 65535.
        for (int r = 0; r < 3; ++r) {
            uint16_t x = clamp16((m[r * 3] * int64_t(src[0]) + m[r * 3 + 1] * int64_t(src[1]) +
                                  m[r * 3 + 2] * int64_t(src[2])) >>
                                 15);
            if (ideal)
                x = other.ideal.table[x];
            dst[r] = curveInverse(s.curves[r], x);
        }
    }
}

// A side with a colour look-up table; inStride/outStride are the samples per pixel on each end.
void lutSide(const VcmSideState& s, const VcmSideState& other, bool applyMatrix, const uint16_t* src,
             int inStride, uint16_t* dst, int outStride, uint32_t n) {
    const VcmLutRecord& lut = s.lut.rec;
    const int ni = lut.inputChannels, no = lut.outputChannels;
    // The opposite side's ideal curve is used for RGB devices only. It follows the input curves on
    // an input side and precedes the output curves on an output side.
    const bool ideal = s.deviceSpace == kSigRGB && hasFullTable(other.ideal);
    uint16_t in[kRowStride], mid[kRowStride];
    for (uint32_t p = 0; p < n; ++p, src += inStride, dst += outStride) {
        if (p > 0 && samePixel(src, src - inStride, inStride)) {
            std::memcpy(dst, dst - outStride, size_t(outStride) * 2);
            continue;
        }
        // Table channels beyond what a pixel supplies read as 0, and outputs the table lacks are
        // likewise written as 0 below.
        for (int c = 0; c < ni; ++c) in[c] = c < inStride ? src[c] : 0;
        if (applyMatrix && ni == 3) {
            const int32_t* m = lut.matrix;
            // Computed into t first because each row needs the three original samples.
            uint16_t t[3];
            for (int r = 0; r < 3; ++r)
                t[r] = clamp16((m[r * 3] * int64_t(in[0]) + m[r * 3 + 1] * int64_t(in[1]) +
                                m[r * 3 + 2] * int64_t(in[2])) >>
                               16);
            std::memcpy(in, t, 6);
        }
        for (int c = 0; c < ni; ++c) {
            in[c] = lookup(s.lut.inCurves[c], in[c]);
            if (ideal && s.isInput)
                in[c] = other.ideal.table[in[c]];
        }
        interpolate(in, mid, lut);
        for (int c = 0; c < outStride; ++c) {
            uint16_t v = c < no ? mid[c] : 0;
            if (ideal && !s.isInput)
                v = other.ideal.table[v];
            dst[c] = c < no ? lookup(s.lut.outCurves[c], v) : 0;
        }
    }
}

bool isPcsSpace(uint32_t space) {
    return space == kSigXYZ || space == kSigLab;
}

void inputStage(const VcmUnit& u, const uint16_t* src, uint16_t* pcs, uint32_t n) {
    const VcmSideState& s = u.in;
    // When the device space is itself a PCS, samples pass through unchanged as three 16-bit values
    // per pixel.
    if (isPcsSpace(s.deviceSpace))
        std::memcpy(pcs, src, size_t(n) * 6);
    else if (s.lut.present)
        lutSide(s, u.out, false, src, s.inChannels, pcs, 3, n);
    else
        shaperIn(s, u.out, src, pcs, n);
}

void outputStage(const VcmUnit& u, const uint16_t* pcs, uint16_t* dst, uint32_t n) {
    const VcmSideState& s = u.out;
    if (isPcsSpace(s.deviceSpace))
        std::memcpy(dst, pcs, size_t(n) * 6);
    else if (s.lut.present)
        lutSide(s, u.in, s.pcs == kSigXYZ, pcs, 3, dst, s.outChannels, n);
    else
        shaperOut(s, u.in, pcs, dst, n);
}

// Ratio of two codes as u1.15, so a value equal to its divisor gives 0x8000. A divisor of 0
// returns v as it is.
inline uint16_t divideBy(uint16_t v, uint16_t by) {
    return by ? clamp16((int64_t(v) * 0x8000) / by) : v;
}

// Carries PCS samples from the input side's encoding to the output side's, in the manner pcsMode
// selects. src and dst must be separate rows, as the copies use memcpy; a mode not handled here
// returns VCM_ERR_ARG.
VcmErrorCode connect(const VcmUnit& u, const uint16_t* src, uint16_t* dst, uint32_t n) {
    const VcmSideState& si = u.in;
    const VcmSideState& so = u.out;
    const int mode = u.params.pcsMode;
    if (mode == VCM_PCS_PLAIN) {
        if (si.pcs == so.pcs) {
            std::memcpy(dst, src, size_t(n) * 6);
            return VCM_OK;
        }
        for (uint32_t p = 0; p < n; ++p, src += 3, dst += 3) {
            uint16_t lab[3];
            if (si.pcs == kSigLab) {
                std::memcpy(lab, src, 6);
            } else {
                // XYZ2Lab16 takes 0x8000 as white, so XYZ is divided by the input side's PCS white
                // first. The way back to XYZ multiplies by the output side's PCS white.
                const uint16_t x[3] = {divideBy(src[0], si.pcsWhite[0]), divideBy(src[1], si.pcsWhite[1]),
                                       divideBy(src[2], si.pcsWhite[2])};
                XYZ2Lab16(x, lab);
            }
            if (so.pcs == kSigLab) {
                std::memcpy(dst, lab, 6);
            } else {
                Lab2XYZ16(lab, dst);
                for (int k = 0; k < 3; ++k) dst[k] = clamp16((int64_t(dst[k]) * so.pcsWhite[k]) >> 15);
            }
        }
        return VCM_OK;
    }
    if (mode == VCM_PCS_ADAPT || mode == VCM_PCS_ADAPT_BLACK) {
        const int32_t* m = u.adaptS15;
        for (uint32_t p = 0; p < n; ++p, src += 3, dst += 3) {
            int64_t x[3];
            if (si.pcs == kSigLab) {
                uint16_t t[3];
                Lab2XYZ16(src, t);
                for (int k = 0; k < 3; ++k) x[k] = (int64_t(t[k]) * si.pcsWhite[k]) >> 15;
            } else {
                for (int k = 0; k < 3; ++k) x[k] = src[k];
            }
            // Replaces the PCS white by the side's own white before the adaptation matrix; the
            // step after the matrix does the reverse for the output side. Multiplying before
            // dividing keeps integer precision, and a zero white component skips the scaling.
            for (int k = 0; k < 3; ++k)
                if (si.pcsWhite[k])
                    x[k] = x[k] * si.white16[k] / si.pcsWhite[k];
            int64_t y[3];
            for (int r = 0; r < 3; ++r)
                y[r] = (m[r * 3] * x[0] + m[r * 3 + 1] * x[1] + m[r * 3 + 2] * x[2]) >> 16;
            uint16_t out[3];
            for (int k = 0; k < 3; ++k) {
                if (so.white16[k])
                    y[k] = y[k] * so.pcsWhite[k] / so.white16[k];
                out[k] = clamp16(y[k]);
            }
            if (so.pcs == kSigLab) {
                const uint16_t t[3] = {divideBy(out[0], so.pcsWhite[0]), divideBy(out[1], so.pcsWhite[1]),
                                       divideBy(out[2], so.pcsWhite[2])};
                XYZ2Lab16(t, out);
            }
            if (mode == VCM_PCS_ADAPT_BLACK)
                for (int k = 0; k < 3; ++k)
                    out[k] = out[k] > so.black16[k] ? uint16_t(out[k] - so.black16[k]) : 0;
            std::memcpy(dst, out, 6);
        }
        return VCM_OK;
    }
    if (mode == VCM_PCS_HUE_SHIFT) {
        const int64_t whiteL = so.whiteLab[0];
        for (uint32_t p = 0; p < n; ++p, src += 3, dst += 3) {
            uint16_t lab[3];
            if (si.pcs == kSigLab)
                std::memcpy(lab, src, 6);
            else
                XYZ2Lab16(src, lab);
            const int64_t l = clamp16(((int64_t(lab[0]) * u.lightRatio) >> 16) + u.lightOffset);
            // Lightness as a 16.16 fraction of the output white's, so the a and b offsets apply in
            // full at white and fade to nothing at black. A white lightness of 0 turns them off.
            const int64_t m = whiteL ? (l << 16) / whiteL : 0;
            const uint16_t shifted[3] = {uint16_t(l), clamp16(lab[1] + ((m * u.aOffset) >> 16)),
                                         clamp16(lab[2] + ((m * u.bOffset) >> 16))};
            uint16_t lch[3];
            Lab2LCH16(shifted, lch);
            // The wrap of the 16-bit sum is wanted, because 65536 is one full turn: 0xF000 +
            // 0x2000 gives 0x1000.
            lch[2] = uint16_t(lch[2] + u.hueOffset);
            LCH2Lab16(lch, lab);
            if (so.pcs == kSigLab)
                std::memcpy(dst, lab, 6);
            else
                Lab2XYZ16(lab, dst);
        }
        return VCM_OK;
    }
    return VCM_ERR_ARG;
}

// The matrix/shaper pipeline on 16-bit samples.
void shaper16(const VcmUnit& u, const uint16_t* src, uint16_t* dst, uint32_t n) {
    const VcmSideState& si = u.in;
    const VcmSideState& so = u.out;
    const uint16_t* ti[3];
    const uint16_t* to[3];
    // Fetches the table pointers once per row. A channel may read another channel's equal table,
    // as set by arrangeTables; a null pointer sends it through the curve functions instead.
    for (int c = 0; c < 3; ++c) {
        const VcmCurveRecord& in = si.curves[u.inTableOf[c]];
        const VcmCurveRecord& out = so.curves[u.outTableOf[c]];
        ti[c] = hasFullTable(si.curves[c]) && hasFullTable(in) ? in.table.data() : nullptr;
        to[c] = hasFullTable(so.curves[c]) && hasFullTable(out) ? out.table.data() : nullptr;
    }
    // The ideal curves cross over here: the output side's follows the input curves, and the input
    // side's comes just before the output curves.
    const uint16_t* idealOut = hasFullTable(so.ideal) ? so.ideal.table.data() : nullptr;
    const uint16_t* idealIn = hasFullTable(si.ideal) ? si.ideal.table.data() : nullptr;
    const int32_t* m = u.combinedFx;
    for (uint32_t p = 0; p < n; ++p, src += 3, dst += 3) {
        if (p > 0 && src[0] == src[-3] && src[1] == src[-2] && src[2] == src[-1]) {
            dst[0] = dst[-3], dst[1] = dst[-2], dst[2] = dst[-1];
            continue;
        }
        int64_t v[3];
        for (int c = 0; c < 3; ++c) {
            uint16_t x = ti[c] ? ti[c][src[c]] : curveForward(si.curves[c], src[c]);
            v[c] = idealOut ? idealOut[x] : x;
        }
        for (int r = 0; r < 3; ++r) {
            const int64_t sum = m[r * 3] * v[0] + m[r * 3 + 1] * v[1] + m[r * 3 + 2] * v[2];
            // A combined coefficient of 1024 stands for 1.0. 0x4000000 is 65536 << 10, so sums
            // that would overflow 16 bits after the shift are caught before it.
            uint16_t x = sum >= 0x4000000 ? 0xFFFF : sum < 0 ? 0 : uint16_t(sum >> 10);
            if (idealIn)
                x = idealIn[x];
            dst[r] = to[r] ? to[r][x] : curveInverse(so.curves[r], x);
        }
    }
}

// The matrix/shaper pipeline on bytes, with the 8-bit tables: the input curves and the matrix are folded
// into one table per row and channel, so a pixel costs nine look-ups.
void shaper8(const VcmUnit& u, const uint8_t* src, uint8_t* dst, uint32_t n) {
    const VcmSideState& si = u.in;
    const VcmSideState& so = u.out;
    const uint16_t* idealIn = hasFullTable(si.ideal) ? si.ideal.table.data() : nullptr;
    const int64_t* w = u.fast8.data();
    const uint16_t* to[3];
    // Entries here are already 8-bit results, put there by VcmBuildFast8Tables, which is why they
    // are merely narrowed below.
    for (int c = 0; c < 3; ++c) to[c] = hasFullTable(so.curves[c]) ? so.curves[c].table.data() : nullptr;
    for (uint32_t p = 0; p < n; ++p, src += 3, dst += 3) {
        if (p > 0 && src[0] == src[-3] && src[1] == src[-2] && src[2] == src[-1]) {
            dst[0] = dst[-3], dst[1] = dst[-2], dst[2] = dst[-1];
            continue;
        }
        for (int r = 0; r < 3; ++r) {
            // Each row owns 768 entries, 256 for each of its three channels. They hold finished
            // products, so adding three of them gives the same sum that shaper16 computes.
            const int64_t* wr = w + r * 768;
            const int64_t sum = wr[src[0]] + wr[256 + src[1]] + wr[512 + src[2]];
            uint16_t x = sum >= 0x4000000 ? 0xFFFF : sum < 0 ? 0 : uint16_t(sum >> 10);
            if (idealIn)
                x = idealIn[x];
            dst[r] = to[r] ? uint8_t(to[r][x]) : curveOutput8(so.curves[r], x);
        }
    }
}

// The unit's sampled table: input tables, grid, output tables.
void sampled16(const VcmUnit& u, const uint16_t* src, uint16_t* dst, uint32_t n) {
    const VcmLutRecord& lut = u.lut.rec;
    const int ni = lut.inputChannels, no = lut.outputChannels;
    uint16_t in[kRowStride], mid[kRowStride];
    for (uint32_t p = 0; p < n; ++p, src += ni, dst += no) {
        if (p > 0 && samePixel(src, src - ni, ni)) {
            std::memcpy(dst, dst - no, size_t(no) * 2);
            continue;
        }
        for (int c = 0; c < ni; ++c) in[c] = lookup(u.lut.inCurves[c], src[c]);
        interpolate(in, mid, lut);
        for (int c = 0; c < no; ++c) dst[c] = lookup(u.lut.outCurves[c], mid[c]);
    }
}

// The channel count of a pixel depends on the pipeline: the sampled table brings its own, the
// shaper has three, and the stage path uses the side's. execRow sizes its copy and scaling loops
// from this, so it has to agree with the step the pipelines take.
uint8_t inChannelsOf(const VcmUnit& u) {
    return countsAsSampled(u.flag)     ? u.lut.rec.inputChannels
           : u.flag == VCM_PIPE_SHAPER ? 3
                                       : u.in.inChannels;
}
uint8_t outChannelsOf(const VcmUnit& u) {
    return countsAsSampled(u.flag)     ? u.lut.rec.outputChannels
           : u.flag == VCM_PIPE_SHAPER ? 3
                                       : u.out.outChannels;
}

// Converts a row; the caller has checked the unit and grown the rows.
VcmErrorCode execRow(int unit, const void* src, void* dst, uint32_t n) {
    VcmUnit& u = g_units[unit];
    const uint8_t bits = u.params.bits;
    // Checked on each call because the shifts below depend on it; a bad depth ends the unit.
    if (bits < 1 || bits > 16) {
        endUnit(unit);
        return VCM_ERR_ARG;
    }
    const bool scale = bits < 16 && u.params.fullScale != 1;
    if (u.params.option == VCM_OPTION_8BIT_READY) {
        // Bytes in and out: only the matrix/shaper pipeline has that form, and only unscaled samples.
        if (u.flag != VCM_PIPE_SHAPER) {
            endUnit(unit);
            return VCM_ERR_UNIT;
        }
        // The 8-bit path needs the nine folded tables and does no scaling, so it refuses a unit
        // without them.
        if (scale || u.fast8.size() != 9 * 256) {
            endUnit(unit);
            return VCM_ERR_ARG;
        }
        shaper8(u, static_cast<const uint8_t*>(src), static_cast<uint8_t*>(dst), n);
        return VCM_OK;
    }
    const uint32_t ni = inChannelsOf(u), no = outChannelsOf(u);
    uint16_t* work = u.rowA.data();
    // The 16-bit pipelines work from this copy, so widening does not alter the caller's samples,
    // and dst may be the same buffer as src.
    std::memcpy(work, src, size_t(n) * ni * 2);
    if (scale) {
        const int shift = 16 - bits;
        // Widens by repeating the bits above themselves: at 8 bits 0xAB becomes 0xABAB, so full
        // scale 0xFF reaches 0xFFFF. The shift after conversion brings 0xABAB back to 0xAB.
        for (size_t i = 0; i < size_t(n) * ni; ++i) work[i] = uint16_t(work[i] | (work[i] << shift));
    }
    uint16_t* out = static_cast<uint16_t*>(dst);
    if (countsAsSampled(u.flag)) {
        sampled16(u, work, out, n);
    } else if (u.flag == VCM_PIPE_SHAPER) {
        shaper16(u, work, out, n);
    } else if (const VcmErrorCode rc = runStages(u, work, out, n)) {
        endUnit(unit);
        return rc;
    }
    if (scale) {
        const int shift = 16 - bits;
        for (size_t i = 0; i < size_t(n) * no; ++i) out[i] = uint16_t(out[i] >> shift);
    }
    return VCM_OK;
}

}  // namespace

void arrangeTables(VcmUnit& u) {
    auto share = [](const VcmCurveRecord* curves, uint8_t* tableOf) {
        for (int c = 0; c < 3; ++c) {
            tableOf[c] = uint8_t(c);
            if (!hasFullTable(curves[c]))
                continue;
            // Only a channel that reads its own table can be shared, so there are no chains. Three
            // equal curves give {0, 0, 0}; equal curves on channels 1 and 2 alone give {0, 1, 1}.
            for (int k = 0; k < c; ++k)
                if (tableOf[k] == k && hasFullTable(curves[k]) && curves[k].table == curves[c].table) {
                    tableOf[c] = uint8_t(k);
                    break;
                }
        }
    };
    share(u.in.curves, u.inTableOf);
    share(u.out.curves, u.outTableOf);
}

void endUnit(int unit) {
    if (validUnit(unit))
        g_units[unit] = VcmUnit();
}

void endCurrentUnitOnFailure() {
    endUnit(g_currentUnit);
}

VcmErrorCode growRows(VcmUnit& u, uint32_t count) {
    if (count <= u.capacity && !u.rowA.empty())
        return VCM_OK;
    try {
        // Each row holds 16 samples per pixel, whatever the real channel count: 1000 pixels take
        // 16000 samples per row. A count of 0 still gets room for one pixel.
        const size_t n = size_t(count ? count : 1) * kRowStride;
        u.rowA.resize(n);
        u.rowB.resize(n);
        u.rowC.resize(n);
    } catch (const std::bad_alloc&) {
        return VCM_ERR_MEMORY;
    }
    // Set only after the three rows have grown, so a failed allocation does not leave a capacity
    // the rows lack.
    u.capacity = count;
    return VCM_OK;
}

VcmErrorCode runStages(VcmUnit& u, const uint16_t* src, uint16_t* dst, uint32_t n) {
    // rowB holds the input side's PCS samples and rowC the connected ones, while execRow passes
    // rowA as src. growRows must have run for at least n pixels.
    inputStage(u, src, u.rowB.data(), n);
    if (const VcmErrorCode rc = connect(u, u.rowB.data(), u.rowC.data(), n))
        return rc;
    outputStage(u, u.rowC.data(), dst, n);
    return VCM_OK;
}

void interpolate(const uint16_t* in, uint16_t* out, const VcmLutRecord& lut) {
    const int n = lut.inputChannels, o = lut.outputChannels;
    const int64_t g = lut.gridPoints;
    // Unusable grid sizes or channel counts give zero outputs. At most 15 inputs pass, which also
    // keeps the local arrays and the corner count in range.
    if (g < 2 || n < 1 || n > 15 || o < 1) {
        for (int k = 0; k < o; ++k) out[k] = 0;
        return;
    }
    // Distance between neighbouring nodes in input codes, rounded: 17 points give 65535 / 16 =
    // 4095.9, so 4096.
    const int64_t step = int64_t(65535.0 / double(g - 1) + 0.5);
    int64_t index[kRowStride], frac[kRowStride], stride[kRowStride];
    int64_t s = 1;
    // The last channel is adjacent in memory and the first is farthest apart, the same order
    // VCMGetCLUTdata uses.
    for (int i = n - 1; i >= 0; --i) {
        stride[i] = s;
        s *= g;
    }
    for (int i = 0; i < n; ++i) {
        index[i] = (int64_t(in[i]) * (g - 1)) >> 16;
        int64_t f = in[i] - step * index[i];
        // Rounding of step can push the remainder just outside its cell: with 10 points step is
        // 7282, and input 50973 has index 7 but remainder -1, which becomes 0.
        frac[i] = f < 0 ? 0 : f > step ? step : f;
    }
    int64_t sum[kRowStride] = {};
    // Visits the 2^n corners of the cell; bit i of corner selects the lower or upper node on
    // channel i. Four channels mean 16 corners per pixel.
    for (uint32_t corner = 0; corner < (1u << n); ++corner) {
        int64_t node = 0;
        for (int i = 0; i < n; ++i) {
            int64_t idx = index[i] + ((corner >> i) & 1);
            if (idx > g - 1)
                idx = g - 1;
            node += idx * stride[i];
        }
        const uint16_t* values = lut.grid + node * o;
        for (int k = 0; k < o; ++k) {
            int64_t v = values[k];
            for (int i = 0; i < n; ++i) {
                // Multiplying by g - 1 turns a distance into a weight close to 16.16, since step *
                // (g - 1) is about 65536. With 10 points it is 65538, so sums can pass full scale
                // slightly and are clamped at the end.
                const int64_t w = (((corner >> i) & 1) ? frac[i] : step - frac[i]) * (g - 1);
                v = (v * w) >> 16;
            }
            sum[k] += v;
        }
    }
    for (int k = 0; k < o; ++k) out[k] = clamp16(sum[k]);
}

}  // namespace hc2

using namespace hc2;

extern "C" {

VcmErrorCode SVCMInit(int32_t unit, const VcmUnitParams* params) {
    if (!validUnit(unit) || g_units[unit].busy)
        return VCM_ERR_UNIT;
    g_currentUnit = unit;
    VcmUnit& u = g_units[unit];
    // A slot that is not busy but still carries a PCS is cleared and the call fails; the next call
    // then finds it free.
    if (u.in.pcs != 0 || u.out.pcs != 0) {
        endUnit(unit);
        return VCM_ERR_ARG;
    }
    if (!params || params->width < 0)
        return VCM_ERR_ARG;
    u = VcmUnit();
    u.in.isInput = true;
    // Marks both sides as to be loaded. Zero would mean an unused unit, which SVCMExec rejects on
    // the unsampled pipelines.
    u.in.pcs = u.out.pcs = kPcsUnloaded;
    u.flag = VCM_PIPE_NONE;
    u.params = *params;
    try {
        const bool inFile = params->inputKind == VCM_KIND_ICC || params->inputKind == VCM_KIND_MEASUREMENT;
        const bool outFile = params->outputKind == VCM_KIND_ICC || params->outputKind == VCM_KIND_MEASUREMENT;
        if (inFile && params->inputPath)
            u.inputPath = params->inputPath;
        if (outFile && params->outputPath)
            u.outputPath = params->outputPath;
        // params was copied with the caller's pointers. These now refer to the unit's own strings,
        // so the caller may free its paths; kinds that are not files get null.
        u.params.inputPath = inFile && params->inputPath ? u.inputPath.c_str() : nullptr;
        u.params.outputPath = outFile && params->outputPath ? u.outputPath.c_str() : nullptr;
    } catch (const std::bad_alloc&) {
        endUnit(unit);
        return VCM_ERR_MEMORY;
    }
    if (growRows(u, uint32_t(params->width)) != VCM_OK) {
        endUnit(unit);
        return VCM_ERR_MEMORY;
    }
    if (const VcmErrorCode rc = buildUnit(unit)) {
        endUnit(unit);
        return rc;
    }
    // The stage pipeline has no 8-bit form, so a requested option is dropped here and does not
    // make execRow fail later.
    if (u.flag == VCM_PIPE_NONE)
        u.params.option = 0;
    // Set last, so SVCMExec and SVCMEnd reject a unit whose set-up did not finish.
    u.busy = true;
    return VCM_OK;
}

VcmErrorCode VCMInit(const VcmUnitParams* params) {
    return SVCMInit(0, params);
}

VcmErrorCode SVCMExec(int32_t unit, const void* src, void* dst, uint32_t count) {
    if (!validUnit(unit) || !g_units[unit].busy)
        return VCM_ERR_UNIT;
    g_currentUnit = unit;
    VcmUnit& u = g_units[unit];
    // A sampled unit converts from its own table alone; the other pipelines need both sides
    // loaded.
    if (!countsAsSampled(u.flag) &&
        (u.in.pcs == 0 || u.in.pcs == kPcsUnloaded || u.out.pcs == 0 || u.out.pcs == kPcsUnloaded)) {
        endUnit(unit);
        return VCM_ERR_ARG;
    }
    // A count given here also becomes the stored width, which a later call with count 0, VCMExec
    // and VCMGetInputLut will use.
    if (count != 0)
        u.params.width = int32_t(count > 0x7FFFFFFF ? 0x7FFFFFFF : count);
    else
        count = uint32_t(u.params.width);
    if (count == 0)
        return VCM_OK;
    // Missing buffers are refused without ending the unit.
    if (!src || !dst)
        return VCM_ERR_ARG;
    // Rows are sized for the rows actually converted, on every pipeline.
    if (growRows(u, count) != VCM_OK) {
        endUnit(unit);
        return VCM_ERR_MEMORY;
    }
    return execRow(unit, src, dst, count);
}

VcmErrorCode VCMExec(const void* src, void* dst) {
    VcmUnit& u = currentUnit();
    const uint32_t count = uint32_t(u.params.width);
    if (count == 0)
        return VCM_OK;
    if (!src || !dst)
        return VCM_ERR_ARG;
    if (growRows(u, count) != VCM_OK) {
        endUnit(g_currentUnit);
        return VCM_ERR_MEMORY;
    }
    return execRow(g_currentUnit, src, dst, count);
}

VcmErrorCode VCMExec2(const void* src, void* dst, uint32_t count) {
    return SVCMExec(0, src, dst, count);
}

VcmErrorCode SVCMEnd(int32_t unit) {
    if (!validUnit(unit) || !g_units[unit].busy)
        return VCM_ERR_UNIT;
    endUnit(unit);
    return VCM_OK;
}

VcmErrorCode VCMEnd(void) {
    // Ends the current unit whether or not it is busy and reports success either way, unlike
    // SVCMEnd.
    endUnit(g_currentUnit);
    return VCM_OK;
}

VcmErrorCode SVCMSetOption(int32_t unit, uint16_t option) {
    if (!validUnit(unit) || !g_units[unit].busy)
        return VCM_ERR_UNIT;
    VcmUnit& u = g_units[unit];
    // Apart from keeping the present value, the one change accepted is to VCM_OPTION_8BIT.
    if (option == u.params.option)
        return VCM_OK;
    if (option == VCM_OPTION_8BIT) {
        u.params.option = option;
        return VCM_OK;
    }
    return VCM_ERR_ARG;
}

uint8_t VCMIsUseLut(int32_t unit) {
    // Returns the pipeline flag itself, not a yes or no; a bad unit number reads as VCM_PIPE_NONE.
    return validUnit(unit) ? g_units[unit].flag : VCM_PIPE_NONE;
}
uint32_t VCMVersion(void) {
    return 0x01040104;
}
int32_t VCMWidth(void) {
    return currentUnit().params.width;
}
uint8_t VCMInputChannels(void) {
    return currentUnit().in.inChannels;
}
uint8_t VCMOutputChannels(void) {
    return currentUnit().out.outChannels;
}
uint8_t VCMInputPCSChannels(void) {
    return currentUnit().in.outChannels;
}
uint8_t VCMOutputPCSChannels(void) {
    return currentUnit().out.inChannels;
}
uint32_t VCMInputPCS(void) {
    // The unloaded marker -1 comes out as 0xFFFFFFFF, and an ended unit gives 0.
    return uint32_t(currentUnit().in.pcs);
}
uint32_t VCMOutputPCS(void) {
    return uint32_t(currentUnit().out.pcs);
}
uint32_t VCMInputDeviceColorSpace(void) {
    return currentUnit().in.deviceSpace;
}
uint32_t VCMOutputDeviceColorSpace(void) {
    return currentUnit().out.deviceSpace;
}
uint32_t VCMInputTechnology(void) {
    return currentUnit().in.technology;
}
uint32_t VCMOutputTechnology(void) {
    return currentUnit().out.technology;
}
uint32_t VCMInputModel(void) {
    return currentUnit().in.model;
}
uint32_t VCMOutputModel(void) {
    return currentUnit().out.model;
}

void VCMInterpolate(const uint16_t* in, uint16_t* out, const VcmLutRecord* lut) {
    if (in && out && lut && lut->grid)
        interpolate(in, out, *lut);
}

uint16_t* VCMGetCLUTdata(const VcmLutRecord* lut, const uint16_t* indices) {
    if (!lut || !indices || !lut->grid)
        return nullptr;
    size_t node = 0;
    // Builds the node number with the first channel most significant: 17 points and indices 1, 2,
    // 3 give (1 * 17 + 2) * 17 + 3 = 326, or sample 978 with three outputs. Indices must be below
    // gridPoints.
    for (int i = 0; i < lut->inputChannels; ++i) node = node * lut->gridPoints + indices[i];
    return lut->grid + node * lut->outputChannels;
}

VcmErrorCode VCMGetInputLut(const uint16_t* src, uint16_t* dst) {
    VcmUnit& u = currentUnit();
    if (!src || !dst || !u.in.lut.present)
        return VCM_ERR_ARG;
    const VcmLutRecord& lut = u.in.lut.rec;
    // Interpolates the bare grid of the input side for width pixels; its input and output curves
    // are not applied.
    for (int32_t p = 0; p < u.params.width; ++p)
        interpolate(src + size_t(p) * lut.inputChannels, dst + size_t(p) * lut.outputChannels, lut);
    return VCM_OK;
}

uint8_t VcmUnitInputChannels(int32_t unit) {
    return validUnit(unit) ? g_units[unit].in.inChannels : 0;
}
uint8_t VcmUnitOutputChannels(int32_t unit) {
    return validUnit(unit) ? g_units[unit].out.outChannels : 0;
}

VcmErrorCode VcmBuildFast8Tables(int32_t unit) {
    if (!validUnit(unit) || !g_units[unit].busy)
        return VCM_ERR_UNIT;
    VcmUnit& u = g_units[unit];
    try {
        for (int c = 0; c < 3; ++c) {
            // An identity curve gets a table too, so 8-bit samples are widened like every other curve.
            VcmCurveRecord& ci = u.in.curves[c];
            std::vector<uint16_t> t(256);
            // v * 257 spreads a byte over the full range, 0xFF to 0xFFFF, so curves are sampled
            // where 16-bit data would fall.
            for (int v = 0; v < 256; ++v) t[v] = curveForward(ci, uint16_t(v * 257));
            ci.table.swap(t);
            ci.count = 256;
            ci.gamma = -1.0;
            VcmCurveRecord& co = u.out.curves[c];
            std::vector<uint16_t> o(65536);
            // The output table keeps all 65536 inputs but stores just the high byte of each
            // result. The curves are replaced in place, so their 16-bit precision is lost to this
            // unit.
            for (int v = 0; v < 65536; ++v) o[v] = uint16_t(curveInverse(co, uint16_t(v)) >> 8);
            co.table.swap(o);
            co.count = 65536;
            co.gamma = -1.0;
        }
    } catch (const std::bad_alloc&) {
        // Some channels may already have been replaced when memory runs out, so the unit is ended
        // instead of being left half converted.
        endUnit(unit);
        return VCM_ERR_MEMORY;
    }
    try {
        const uint16_t* idealOut = hasFullTable(u.out.ideal) ? u.out.ideal.table.data() : nullptr;
        u.fast8.assign(9 * 256, 0);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                for (int v = 0; v < 256; ++v) {
                    const uint16_t x = curveInput8(u.in.curves[c], uint8_t(v));
                    // Folds input curve, output side's ideal curve and matrix coefficient into one
                    // 64-bit product, laid out by row, then channel, then byte, as shaper8 reads
                    // it.
                    u.fast8[(r * 3 + c) * 256 + v] =
                        int64_t(u.combinedFx[r * 3 + c]) * (idealOut ? idealOut[x] : x);
                }
    } catch (const std::bad_alloc&) {
        endUnit(unit);
        return VCM_ERR_MEMORY;
    }
    // The curve tables have just been rebuilt, so the earlier sharing choice no longer holds.
    arrangeTables(u);
    u.params.option = VCM_OPTION_8BIT_READY;
    return VCM_ERR_ARG;  // the engine answers 1 once the tables are built
}

}  // extern "C"
