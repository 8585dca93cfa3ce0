// CMP colour-matching units: the simple unit interface on top of the transform engine, with its own
// 17-point inner look-up table, proofing, inner-table files and device links.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "colorlib/vcm_engine.h"

namespace hc2 {

namespace {

// 17 points bound 16 cells per channel, so the top four bits of a sample are its cell number.
constexpr int kGrid = 17;

// A unit's sampled transform. While present is set, nodes and corners have the sizes that in and
// out imply; the evaluation loops depend on this and check no index.
struct CmpInnerLut {
    bool present = false;
    uint8_t in = 0, out = 0, grid = kGrid;
    // With three inputs, grid point (a, b, c) starts at (a + 17b + 289c) * out.
    std::vector<uint16_t> nodes;   // 17^in x out values, first input channel fastest
    std::vector<int32_t> corners;  // 2^in offsets
    uint32_t inSpace = 0, outSpace = 0;
};

// Indexed like g_units. The exec calls use a present table before they consider the engine unit of
// the same number, so a stale one must be cleared when a unit is set up again.
CmpInnerLut g_inner[kUnitCount];

bool validUnit(int32_t unit) {
    return unit >= 0 && unit < kUnitCount;
}

// Several engine codes share one result here. Code 4, which allocInner gives for unsupported
// channel counts, reaches the caller as CMP_ERR_ARG unless the caller maps it itself.
CmpErrorCode mapError(VcmErrorCode rc) {
    switch (rc) {
        case 0:
            return CMP_OK;
        case 2:
            return CMP_ERR_MEMORY;
        case 3:
        case 4:
            return CMP_ERR_ARG;
        case 16:
        case 19:
        case 20:
        case 21:
            return CMP_ERR_UNUSABLE;
        case 17:
            return CMP_ERR_NO_FILE;
        case 18:
            return CMP_ERR_OPEN;
        default:
            return CMP_ERR_OTHER;
    }
}

int32_t spaceCode(uint32_t sig) {
    switch (sig) {
        case kSigCMY:
            return 48;
        case kSigCMYK:
            return 32;
        case kSigLab:
            return 5;
        case kSigRGB:
            return 16;
        case kSigXYZ:
            return 4;
        default:
            return 0;
    }
}

// Bit i of k says whether corner k lies one step further along channel i. For three inputs and
// three outputs, k = 5 steps along channels 0 and 2: (1 + 289) * 3 = 870.
std::vector<int32_t> cornerOffsets(int in, int out) {
    static const int32_t kStride[4] = {1, kGrid, kGrid * kGrid, kGrid * kGrid * kGrid};
    std::vector<int32_t> c(size_t(1) << in);
    for (size_t k = 0; k < c.size(); ++k) {
        int32_t off = 0;
        for (int i = 0; i < in; ++i)
            if (k & (size_t(1) << i))
                off += kStride[i];
        c[k] = out * off;
    }
    return c;
}

// 0, 2 (memory) or 4 (channel counts other than 3 or 4).
VcmErrorCode allocInner(CmpInnerLut& t, int in, int out) {
    if (in < 3 || in > 4 || out < 3 || out > 4)
        return VCM_ERR_UNIT;
    try {
        // Three inputs make 4913 nodes, four make 83521.
        size_t nodes = 1;
        for (int i = 0; i < in; ++i) nodes *= kGrid;
        t.nodes.assign(nodes * out, 0);
        t.corners = cornerOffsets(in, out);
    } catch (const std::bad_alloc&) {
        return VCM_ERR_MEMORY;
    }
    t.in = uint8_t(in);
    t.out = uint8_t(out);
    t.grid = kGrid;
    // Set only after both allocations succeeded. The nodes are still zero, so a caller that fails
    // to fill them has to drop the table again.
    t.present = true;
    return VCM_OK;
}

// The last point would be 65536, which does not fit 16 bits, so it is the top code 0xFFFF; cell16
// treats that code as the far end of the last cell to match.
inline uint16_t gridValue(int i) {
    return i == 16 ? 0xFFFF : uint16_t(i * 4096);
}

// Grid points of n channels, first channel fastest.
std::vector<uint16_t> gridPoints(int n) {
    size_t nodes = 1;
    for (int i = 0; i < n; ++i) nodes *= kGrid;
    std::vector<uint16_t> pts(nodes * n);
    for (size_t k = 0; k < nodes; ++k) {
        // Reads k as a base-17 number with the first channel as lowest digit: k = 20 gives digits
        // 3 and 1, so values 12288 and 4096.
        size_t r = k;
        for (int i = 0; i < n; ++i) {
            pts[k * n + i] = gridValue(int(r % kGrid));
            r /= kGrid;
        }
    }
    return pts;
}

// Converts every grid point through engine unit `unit` into table t.
VcmErrorCode sampleInner(int32_t unit, CmpInnerLut& t) {
    // The channel counts come from the engine unit, which therefore has to be initialised, with
    // any in-memory profiles handed over, before this call.
    if (VcmErrorCode rc = allocInner(t, VcmUnitInputChannels(unit), VcmUnitOutputChannels(unit)); rc)
        return rc;
    // Kept with the table so that the colour space queries can still answer after the engine unit
    // has been ended.
    t.inSpace = g_units[unit].in.deviceSpace;
    t.outSpace = g_units[unit].out.deviceSpace;
    try {
        const std::vector<uint16_t> pts = gridPoints(t.in);
        // The points are in node order, so the converted values land in the table without
        // rearranging. The count is in pixels, not samples.
        return SVCMExec(unit, pts.data(), t.nodes.data(), uint32_t(pts.size() / t.in));
    } catch (const std::bad_alloc&) {
        return VCM_ERR_MEMORY;
    }
}

// The grid cell a sample falls in and its position inside it. The top code is placed at the far end of
// the last cell rather than at the start of a cell past the grid: the weights are the same products
// taken from the other side, so the result is the same, and every corner read stays inside the table.
inline void cell16(uint32_t v, int32_t& idx, int64_t& f) {
    // 0x1800 gives cell 1 at 2048, halfway; 0xFFFF gives cell 15 at 4096, all weight on the last
    // grid point.
    const uint32_t top = v == 0xFFFF;
    idx = int32_t(v >> 12);
    f = int64_t(v & 0xFFF) + top;
}
inline void cell8(uint32_t v, int32_t& idx, uint32_t& f) {
    // The byte form has 16 steps per cell: 0x18 gives cell 1 at 8, and 255 gives cell 15 at 16.
    const uint32_t top = v == 255;
    idx = int32_t(v >> 4);
    f = (v & 0xF) + top;
}

// Must agree with the strides in cornerOffsets, since the base node and the corner offsets are
// added together.
constexpr int32_t kGridStride[4] = {1, kGrid, kGrid* kGrid, kGrid* kGrid* kGrid};

// Reads the In samples before src, so it must not be called for the first pixel.
template <int In, typename T>
inline bool sameAsPrevious(const T* src) {
    bool same = true;
    for (int i = 0; i < In; ++i) same &= src[i] == src[i - In];
    return same;
}

// Multilinear interpolation of 16-bit samples in the inner table, one form per channel count so the
// corner and channel loops are unrolled and nothing is decided per pixel.
template <int In, int Out>
void eval16Of(const CmpInnerLut& t, const uint16_t* src, uint16_t* dst, int32_t count, bool distinct) {
    constexpr int kCorners = 1 << In;
    int32_t corner[kCorners];
    for (int k = 0; k < kCorners; ++k) corner[k] = t.corners[size_t(k)];
    const uint16_t* nodes = t.nodes.data();
    for (int32_t p = 0; p < count; ++p, src += In, dst += Out) {
        // A repeated pixel takes over the output before it. When converting in place, the previous
        // input has already been overwritten with output, so the comparison would be wrong;
        // callers pass distinct as false then.
        if (distinct && p > 0 && sameAsPrevious<In>(src)) {
            for (int o = 0; o < Out; ++o) dst[o] = dst[o - Out];
            continue;
        }
        int64_t f[In];
        int32_t base = 0;
        for (int i = 0; i < In; ++i) {
            int32_t idx;
            cell16(src[i], idx, f[i]);
            base += idx * kGridStride[i];
        }
        // Weights of the four corners over channels 0 and 1, in the bit order of the corner table.
        // The full product 4096 * 4096 shifted by 8 is 65536, so the four add up to about 65536.
        const int64_t pairs[4] = {((4096 - f[0]) * (4096 - f[1]) + 128) >> 8,
                                  (f[0] * (4096 - f[1]) + 128) >> 8, ((4096 - f[0]) * f[1] + 128) >> 8,
                                  (f[0] * f[1] + 128) >> 8};
        int64_t w[kCorners];
        if constexpr (In == 3) {
            for (int k = 0; k < 4; ++k) {
                // The shift by 12 removes the scale of f[2] and keeps the total near 65536. With
                // every position at 2048, pairs are 16384 and each of the eight weights is 8192.
                w[k] = ((4096 - f[2]) * pairs[k] + 2048) >> 12;
                w[k + 4] = (f[2] * pairs[k] + 2048) >> 12;
            }
        } else {
            // Channels 2 and 3 get a total of 32768 instead, so that the product with pairs,
            // shifted by 15, is again on the 65536 scale.
            const int64_t q[4] = {((4096 - f[2]) * (4096 - f[3]) + 256) >> 9,
                                  (f[2] * (4096 - f[3]) + 256) >> 9, ((4096 - f[2]) * f[3] + 256) >> 9,
                                  (f[2] * f[3] + 256) >> 9};
            constexpr int64_t r = Out == 3 ? 16384 : 15384;
            for (int hi = 0; hi < 4; ++hi)
                for (int lo = 0; lo < 4; ++lo) w[hi * 4 + lo] = (pairs[lo] * q[hi] + r) >> 15;
        }
        // base counts nodes and needs the factor Out; the corner offsets already contain it.
        const uint16_t* n = nodes + base * Out;
        for (int o = 0; o < Out; ++o) {
            int64_t sum = 0;
            for (int k = 0; k < kCorners; ++k) sum += w[k] * n[corner[k] + o];
            // Removes the weight scale. The weights are rounded one by one and may add up to
            // slightly more than 65536, which is why the result is limited to 0xFFFF.
            const int64_t v = sum >> 16;
            dst[o] = v > 0xFFFF ? 0xFFFF : uint16_t(v);
        }
    }
}

template <int In, int Out>
void eval8Of(const CmpInnerLut& t, const uint8_t* src, uint8_t* dst, int32_t count, bool distinct) {
    constexpr int kCorners = 1 << In;
    int32_t corner[kCorners];
    for (int k = 0; k < kCorners; ++k) corner[k] = t.corners[size_t(k)];
    const uint16_t* nodes = t.nodes.data();
    for (int32_t p = 0; p < count; ++p, src += In, dst += Out) {
        // Same shortcut as in eval16Of, with the same condition that dst does not overlay src.
        if (distinct && p > 0 && sameAsPrevious<In>(src)) {
            for (int o = 0; o < Out; ++o) dst[o] = dst[o - Out];
            continue;
        }
        uint32_t f[In];
        int32_t base = 0;
        for (int i = 0; i < In; ++i) {
            int32_t idx;
            cell8(src[i], idx, f[i]);
            base += idx * kGridStride[i];
        }
        // Weights are exact products of the cell positions (16^In in all), so the sums fit 32 bits.
        const uint32_t pairs[4] = {(16 - f[0]) * (16 - f[1]), f[0] * (16 - f[1]), (16 - f[0]) * f[1],
                                   f[0] * f[1]};
        uint32_t w[kCorners];
        if constexpr (In == 3) {
            for (int k = 0; k < 4; ++k) {
                w[k] = pairs[k] * (16 - f[2]);
                w[k + 4] = pairs[k] * f[2];
            }
        } else {
            const uint32_t q[4] = {(16 - f[2]) * (16 - f[3]), f[2] * (16 - f[3]), (16 - f[2]) * f[3],
                                   f[2] * f[3]};
            for (int hi = 0; hi < 4; ++hi)
                for (int lo = 0; lo < 4; ++lo) w[hi * 4 + lo] = pairs[lo] * q[hi];
        }
        const uint16_t* n = nodes + base * Out;
        for (int o = 0; o < Out; ++o) {
            uint32_t sum = 0;
            for (int k = 0; k < kCorners; ++k) sum += w[k] * n[corner[k] + o];
            // 4 * In bits remove the weight total and 8 more keep the high byte: with three inputs
            // a full node gives 65535 * 4096 >> 20 = 255. With four inputs the largest sum is
            // 4294901760, just below 2^32.
            dst[o] = uint8_t(sum >> (8 + 4 * In));
        }
    }
}

// The table holds 3 or 4 channels on each end (allocInner refuses others).
void eval16(const CmpInnerLut& t, const uint16_t* src, uint16_t* dst, int32_t count, bool distinct) {
    if (t.in == 3)
        t.out == 3 ? eval16Of<3, 3>(t, src, dst, count, distinct)
                   : eval16Of<3, 4>(t, src, dst, count, distinct);
    else
        t.out == 3 ? eval16Of<4, 3>(t, src, dst, count, distinct)
                   : eval16Of<4, 4>(t, src, dst, count, distinct);
}

void eval8(const CmpInnerLut& t, const uint8_t* src, uint8_t* dst, int32_t count, bool distinct) {
    if (t.in == 3)
        t.out == 3 ? eval8Of<3, 3>(t, src, dst, count, distinct)
                   : eval8Of<3, 4>(t, src, dst, count, distinct);
    else
        t.out == 3 ? eval8Of<4, 3>(t, src, dst, count, distinct)
                   : eval8Of<4, 4>(t, src, dst, count, distinct);
}

// Tests existence only, so opening the file can still fail and needs its own check. Null and empty
// paths count as missing.
bool accessible(const char* path) {
    return path && *path && ::access(path, F_OK) == 0;
}

// Reads a profile's header into a record and closes it; VcmErrorCode.
VcmErrorCode readHeader(const CmpProfileSpec& s, ViccHeaderFields& h) {
    VcmErrorCode rc;
    // Type 1 carries a path in data; otherwise data is the profile itself and sizeOrId its length
    // in bytes.
    if (s.type == 1) {
        rc = VICCInit(static_cast<const char*>(s.data));
    } else {
        VICCInit(nullptr);
        rc = VICCSetIccProfile(uint32_t(s.sizeOrId), static_cast<const uint8_t*>(s.data));
    }
    if (rc == VCM_OK)
        rc = VICCGetHeader(&h);
    // Also reached after a failure, so the reader is reset whatever the result.
    VICCInit(nullptr);
    return rc;
}

// Fills one side of the parameters from a spec. CmpErrorCode.
CmpErrorCode sideFromSpec(const CmpProfileSpec* s, bool input, VcmUnitParams& p, bool checkPrinter) {
    if (!s)
        return CMP_ERR_ARG;
    // References to one side's fields let the same checks serve input and output.
    int32_t& kind = input ? p.inputKind : p.outputKind;
    const char*& path = input ? p.inputPath : p.outputPath;
    if (s->type == 1) {
        const char* f = static_cast<const char*>(s->data);
        if (!f)
            return CMP_ERR_ARG;
        if (!accessible(f))
            return CMP_ERR_NO_FILE;
        kind = VCM_KIND_ICC;
        // Only the pointer is stored, so the caller's string has to stay valid while p is in use.
        path = f;
    } else if (s->type == 2) {
        // Profiles in memory may be up to 4 MiB long.
        if (!s->data || s->sizeOrId < 0 || s->sizeOrId > 0x400000)
            return CMP_ERR_ARG;
        kind = VCM_KIND_ICC;
        // No path to give: the bytes reach the engine later through handOver.
        path = nullptr;
    } else if (s->type == 3) {
        const int id = s->sizeOrId;
        // Built-in spaces: the accepted ids are 4, 5 and 17 to 27, and each is used directly as
        // the engine's kind.
        if (id != 4 && id != 5 && (id < 17 || id > 27))
            return CMP_ERR_ARG;
        kind = id;
        // Returns before the printer check, because a built-in space has no profile header to
        // read.
        return CMP_OK;
    } else {
        return CMP_ERR_ARG;
    }
    if (checkPrinter) {
        ViccHeaderFields h;
        if (VcmErrorCode rc = readHeader(*s, h); rc)
            return mapError(rc);
        // Either side can switch the mode to plain and neither switches it back, so callers set
        // their default before the first call.
        if (h.deviceClass == sigOf("prtr") && h.pcs == kSigXYZ)
            p.pcsMode = VCM_PCS_PLAIN;
    }
    return CMP_OK;
}

int normaliseIntent(int32_t intent) {
    // 1 and 2 pass unchanged, 3 becomes 1, and anything outside 0 to 3 becomes 0.
    return intent < 0 || intent > 3 ? 0 : intent == 3 ? 1 : intent;
}

// Hands in-memory profiles to the engine unit after SVCMInit. VcmErrorCode.
VcmErrorCode handOver(const CmpProfileSpec* src, const CmpProfileSpec* dst) {
    if (src->type == 2)
        if (VcmErrorCode rc =
                VCMSetInIccProfile(uint32_t(src->sizeOrId), static_cast<const uint8_t*>(src->data));
            rc)
            return rc;
    if (dst->type == 2)
        return VCMSetOutIccProfile(uint32_t(dst->sizeOrId), static_cast<const uint8_t*>(dst->data));
    return VCM_OK;
}

// Makes a unit usable without an engine transform behind it: busy lets it pass inUse, and the exec
// calls then find its table.
void markInnerOnly(int32_t unit) {
    g_units[unit].busy = true;
    g_units[unit].flag = VCM_PIPE_INNER;
}

CmpErrorCode initUnit(int32_t unit, int32_t intent, const CmpProfileSpec* src, const CmpProfileSpec* dst,
                      int bits) {
    if (!validUnit(unit) || !src || !dst || (bits != 8 && bits != 16))
        return CMP_ERR_ARG;
    intent = normaliseIntent(intent);
    g_currentUnit = unit;
    VcmUnitParams p{};
    // The default has to be in place before sideFromSpec, which may replace it with plain for an
    // XYZ printer profile.
    p.pcsMode = VCM_PCS_ADAPT;
    if (CmpErrorCode rc = sideFromSpec(src, true, p, true); rc)
        return rc;
    if (CmpErrorCode rc = sideFromSpec(dst, false, p, true); rc)
        return rc;
    // The engine is set to 16 bits for both depths; the bits argument decides only the option
    // below and whether the fast byte tables are built.
    p.bits = 16;
    p.fullScale = 0;
    p.width = 100;
    p.renderingIntent = intent;
    p.option = bits == 8 ? VCM_OPTION_8BIT : VCM_OPTION_16BIT;
    // Adaptation therefore remains only for intent 0 with no XYZ printer profile on either side.
    if (intent != 0)
        p.pcsMode = VCM_PCS_PLAIN;
    if (VcmErrorCode rc = SVCMInit(unit, &p); rc)
        return mapError(rc);
    if (VcmErrorCode rc = handOver(src, dst); rc)
        return mapError(rc);
    CmpInnerLut& t = g_inner[unit];
    // Clears a table from an earlier use of this unit; the exec calls would otherwise prefer it to
    // the new transform.
    t = CmpInnerLut();
    VcmUnit& u = g_units[unit];
    // Transforms that do not count as sampled normally stay in the engine. The spaces are still
    // recorded in the empty table, because the colour space queries read them from there.
    if (!countsAsSampled(u.flag)) {
        t.inSpace = u.in.deviceSpace;
        t.outSpace = u.out.deviceSpace;
        // The exception: a Lab source going to anything but XYZ or Lab is sampled into a table all
        // the same.
        const bool labSource = p.inputKind == VCM_KIND_PCS_LAB && p.outputKind != VCM_KIND_PCS_XYZ &&
                               p.outputKind != VCM_KIND_PCS_LAB;
        if (!labSource) {
            if (bits == 8 && u.flag == VCM_PIPE_SHAPER)
                VcmBuildFast8Tables(unit);
            return CMP_OK;
        }
    }
    VcmErrorCode rc = sampleInner(unit, t);
    if (rc == VCM_OK) {
        if (p.inputKind == VCM_KIND_PCS_LAB) {
            // The table is the whole transform; the engine unit is no longer needed.
            const uint32_t inSpace = t.inSpace, outSpace = t.outSpace;
            rc = SVCMEnd(unit);
            // Has to follow SVCMEnd, so that busy and flag end up describing the table whatever
            // the engine call did to them.
            markInnerOnly(unit);
            t.inSpace = inSpace, t.outSpace = outSpace;
        } else {
            // The engine unit stays open underneath the table here, and CMPColorMatching_end has
            // to release both.
            u.flag |= VCM_PIPE_INNER;
        }
    }
    if (rc) {
        // allocInner has already marked the table present, so without this a failed sampling would
        // leave a table of zeros that exec would use.
        t = CmpInnerLut();
        return mapError(rc);
    }
    return CMP_OK;
}

// The range test comes first, so an invalid number gives false without indexing g_units.
bool inUse(int32_t unit) {
    return validUnit(unit) && g_units[unit].busy;
}

// Opens the engine unit for one leg of a proof, from a to b. Unlike initUnit it skips the printer
// check and adapts for every intent. On success the unit stays open, and the caller samples it and
// then ends it.
CmpErrorCode proofStep(int32_t unit, const CmpProfileSpec* a, const CmpProfileSpec* b, int intent) {
    VcmUnitParams p{};
    for (int side = 0; side < 2; ++side) {
        const CmpProfileSpec* s = side == 0 ? a : b;
        if (s->type == 1 && !s->data)
            return CMP_ERR_ARG;
        if (CmpErrorCode rc = sideFromSpec(s, side == 0, p, false); rc)
            return rc;
    }
    p.pcsMode = VCM_PCS_ADAPT;
    p.bits = 16;
    p.fullScale = 0;
    p.width = 100;
    p.renderingIntent = intent;
    p.option = 0;
    if (VcmErrorCode rc = SVCMInit(unit, &p); rc)
        return mapError(rc);
    if (VcmErrorCode rc = handOver(a, b); rc)
        return mapError(rc);
    return CMP_OK;
}

// Chains specs[0] to specs[1] with intents[0], and specs[1] to specs[2] with intents[1], into a
// single table. The first leg is sampled into temp, whose nodes are then sent through the second
// leg. One engine unit serves both legs in turn, so the first must be ended before the second is
// opened.
CmpErrorCode proofUnit(int32_t unit, int32_t count, int32_t intents[2], const CmpProfileSpec* specs[3],
                       int bits) {
    if (!validUnit(unit) || count != 3 || !intents || !specs || !specs[0] || !specs[1] || !specs[2] ||
        (bits != 8 && bits != 16))
        return CMP_ERR_ARG;
    // Writes the normalised values back into the caller's array.
    intents[0] = normaliseIntent(intents[0]);
    intents[1] = normaliseIntent(intents[1]);
    CmpInnerLut temp;
    CmpInnerLut& t = g_inner[unit];
    t = CmpInnerLut();
    // Common exit after the table has been cleared: ends the engine unit if it is open and drops
    // whatever the table holds.
    auto fail = [&](CmpErrorCode rc) {
        if (g_units[unit].busy)
            SVCMEnd(unit);
        t = CmpInnerLut();
        return rc;
    };
    if (CmpErrorCode rc = proofStep(unit, specs[0], specs[1], intents[0]); rc)
        return fail(rc);
    if (VcmErrorCode rc = sampleInner(unit, temp); rc)
        return fail(mapError(rc));
    SVCMEnd(unit);
    if (CmpErrorCode rc = proofStep(unit, specs[1], specs[2], intents[1]); rc)
        return fail(rc);
    // The nodes of temp become the input pixels of the second leg; with another channel count they
    // would be split in the wrong places.
    if (temp.out != VcmUnitInputChannels(unit))
        return fail(mapError(VCM_ERR_UNIT));
    // The joint table takes its inputs from the first leg and its outputs from the second.
    if (VcmErrorCode rc = allocInner(t, temp.in, VcmUnitOutputChannels(unit)); rc)
        return fail(mapError(rc));
    t.inSpace = temp.inSpace;
    t.outSpace = g_units[unit].out.deviceSpace;
    const size_t nodes = temp.nodes.size() / temp.out;
    // temp is in grid order, so each result lands at the node of the original source colour.
    if (VcmErrorCode rc = SVCMExec(unit, temp.nodes.data(), t.nodes.data(), uint32_t(nodes)); rc)
        return fail(mapError(rc));
    const uint32_t inSpace = t.inSpace, outSpace = t.outSpace;
    SVCMEnd(unit);
    t.inSpace = inSpace, t.outSpace = outSpace;
    markInnerOnly(unit);
    return CMP_OK;
}

// Lets a unique_ptr own the file, so the early returns in CMPLoadInnerLut close it.
struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

}  // namespace

}  // namespace hc2

using namespace hc2;

extern "C" {

CmpErrorCode CMPColorMatching_init(int32_t unit, int32_t intent, const CmpProfileSpec* src,
                                   const CmpProfileSpec* dst) {
    return initUnit(unit, intent, src, dst, 8);
}

CmpErrorCode CMPColorMatching_init16(int32_t unit, int32_t intent, const CmpProfileSpec* src,
                                     const CmpProfileSpec* dst) {
    return initUnit(unit, intent, src, dst, 16);
}

// The depth is only validated in proofUnit, so this and the 16-bit form build the same table.
CmpErrorCode CMPColorMatching_Proofinit(int32_t unit, int32_t count, int32_t intents[2],
                                        const CmpProfileSpec* specs[3]) {
    return proofUnit(unit, count, intents, specs, 8);
}

CmpErrorCode CMPColorMatching_Proofinit16(int32_t unit, int32_t count, int32_t intents[2],
                                          const CmpProfileSpec* specs[3]) {
    return proofUnit(unit, count, intents, specs, 16);
}

// count is in pixels, so dst needs room for count times the output channels.
CmpErrorCode CMPColorMatching_exec16(int32_t unit, const uint16_t* src, uint16_t* dst, int32_t count) {
    if (!validUnit(unit) || !src || !dst || count < 0 || !inUse(unit))
        return CMP_ERR_ARG;
    const CmpInnerLut& t = g_inner[unit];
    if (t.present) {
        // In place with 3 inputs and 4 outputs, the first pixel's fourth value would overwrite the
        // second pixel's first input. Differing counts therefore go through a buffer; equal counts
        // are fine, as each pixel is read completely before it is written.
        if (static_cast<const void*>(src) == static_cast<void*>(dst) && t.in != t.out) {
            std::vector<uint16_t> tmp;
            try {
                tmp.resize(size_t(count) * t.out);
            } catch (const std::bad_alloc&) {
                return CMP_ERR_MEMORY;
            }
            eval16(t, src, tmp.data(), count, false);
            std::memcpy(dst, tmp.data(), tmp.size() * 2);
        } else {
            eval16(t, src, dst, count, src != dst);
        }
        return CMP_OK;
    }
    if (count == 0)
        return CMP_OK;
    return mapError(SVCMExec(unit, src, dst, uint32_t(count)));
}

CmpErrorCode CMPColorMatching_exec(int32_t unit, const uint8_t* src, uint8_t* dst, int32_t count) {
    if (!validUnit(unit) || !src || !dst || count < 0 || !inUse(unit))
        return CMP_ERR_ARG;
    const CmpInnerLut& t = g_inner[unit];
    if (t.present) {
        // Same reason for the buffer as in the 16-bit form.
        if (src == dst && t.in != t.out) {
            std::vector<uint8_t> tmp;
            try {
                tmp.resize(size_t(count) * t.out);
            } catch (const std::bad_alloc&) {
                return CMP_ERR_MEMORY;
            }
            eval8(t, src, tmp.data(), count, false);
            std::memcpy(dst, tmp.data(), tmp.size());
        } else {
            eval8(t, src, dst, count, src != dst);
        }
        return CMP_OK;
    }
    if (count == 0)
        return CMP_OK;
    const uint8_t flag = g_units[unit].flag;
    // A shaper unit takes bytes directly; without a table, the only other flag accepted is
    // VCM_PIPE_NONE.
    if (flag == VCM_PIPE_SHAPER)
        return mapError(SVCMExec(unit, src, dst, uint32_t(count)));
    if (flag != VCM_PIPE_NONE)
        return CMP_ERR_ARG;
    // The stage pipeline has no byte form: widen, convert, take the high bytes.
    const uint8_t ni = g_units[unit].in.inChannels, no = g_units[unit].out.outChannels;
    std::vector<uint16_t> wide, out;
    try {
        wide.resize(size_t(count) * ni);
        out.resize(size_t(count) * no);
    } catch (const std::bad_alloc&) {
        return CMP_ERR_MEMORY;
    }
    // Multiplying by 257 repeats the byte, so 0x80 becomes 0x8080 and 255 reaches the full 0xFFFF.
    for (size_t i = 0; i < wide.size(); ++i) wide[i] = uint16_t(src[i] * 257);
    if (VcmErrorCode rc = SVCMExec(unit, wide.data(), out.data(), uint32_t(count)); rc)
        return mapError(rc);
    for (size_t i = 0; i < out.size(); ++i) dst[i] = uint8_t(out[i] >> 8);
    return CMP_OK;
}

CmpErrorCode CMPColorMatching_end(int32_t unit) {
    if (!validUnit(unit) || !inUse(unit))
        return CMP_ERR_ARG;
    // Read before SVCMEnd, since the decision needs the state from before the unit is ended.
    const uint8_t flag = g_units[unit].flag;
    if (countsAsSampled(flag) || flag == VCM_PIPE_SHAPER || flag == VCM_PIPE_NONE) {
        if (VcmErrorCode rc = SVCMEnd(unit); rc)
            return mapError(rc);
    }
    if (g_inner[unit].present) {
        // Replacing the record releases the table's vectors and clears the recorded spaces.
        g_inner[unit] = CmpInnerLut();
        endUnit(unit);
    }
    g_units[unit].flag = VCM_PIPE_NONE;
    return CMP_OK;
}

CmpErrorCode CMPColorMatching_end16(int32_t unit) {
    return CMPColorMatching_end(unit);
}

// File layout: input count, output count, grid size, then the nodes as 16-bit and the corner
// offsets as 32-bit values. A table with 3 inputs and 3 outputs takes 3 + 29478 + 32 = 29513
// bytes. The colour spaces are not stored.
CmpErrorCode CMPSaveInnerLut(int32_t unit, const char* path) {
    if (!validUnit(unit) || !path || !inUse(unit))
        return CMP_ERR_ARG;
    const CmpInnerLut& t = g_inner[unit];
    if (!t.present)
        return CMP_ERR_UNUSABLE;
    std::vector<uint8_t> bytes;
    try {
        bytes.reserve(3 + t.nodes.size() * 2 + t.corners.size() * 4);
        bytes.insert(bytes.end(), {t.in, t.out, t.grid});
        // Low byte first, written byte by byte, so the file does not depend on the byte order of
        // the machine.
        for (uint16_t v : t.nodes) bytes.insert(bytes.end(), {uint8_t(v), uint8_t(v >> 8)});
        for (int32_t c : t.corners)
            bytes.insert(bytes.end(),
                         {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), uint8_t(uint32_t(c) >> 24)});
    } catch (const std::bad_alloc&) {
        return CMP_ERR_MEMORY;
    }
    const VcmErrorCode rc = writeFileReplacing(path, bytes.data(), bytes.size(), false);
    return rc == VCM_OK ? CMP_OK : rc == VCM_ERR_OPEN ? CMP_ERR_OPEN : CMP_ERR_OTHER;
}

CmpErrorCode CMPLoadInnerLut(int32_t unit, const char* path) {
    if (!validUnit(unit) || !path)
        return CMP_ERR_ARG;
    CmpInnerLut& t = g_inner[unit];
    // The old table goes before the file is looked at, so a failed load leaves the unit without
    // one.
    t = CmpInnerLut();
    if (!accessible(path))
        return CMP_ERR_NO_FILE;
    std::unique_ptr<FILE, FileCloser> f(std::fopen(path, "rb"));
    if (!f)
        return CMP_ERR_OPEN;
    uint8_t head[3];
    if (std::fread(head, 1, 3, f.get()) != 3)
        return CMP_ERR_UNUSABLE;
    // The evaluation has 17 points built into its strides and shifts, so no other grid size can be
    // used.
    if (head[2] != kGrid)
        return CMP_ERR_UNUSABLE;
    CmpInnerLut loaded;
    // Limits both counts to 3 or 4 before memory is sized from them, and computes the corner
    // offsets that the file has to match.
    if (VcmErrorCode rc = allocInner(loaded, head[0], head[1]); rc)
        return rc == VCM_ERR_MEMORY ? CMP_ERR_MEMORY : CMP_ERR_UNUSABLE;
    std::vector<uint8_t> raw(loaded.nodes.size() * 2 + loaded.corners.size() * 4);
    // A file that is too short is refused; bytes after the offsets are not looked at.
    if (std::fread(raw.data(), 1, raw.size(), f.get()) != raw.size())
        return CMP_ERR_UNUSABLE;
    size_t at = 0;
    for (uint16_t& v : loaded.nodes) {
        v = uint16_t(raw[at] | (raw[at + 1] << 8));
        at += 2;
    }
    // Offsets that do not match the table's layout would index outside it.
    for (int32_t expect : loaded.corners) {
        const int32_t c = int32_t(uint32_t(raw[at]) | (uint32_t(raw[at + 1]) << 8) |
                                  (uint32_t(raw[at + 2]) << 16) | (uint32_t(raw[at + 3]) << 24));
        at += 4;
        if (c != expect)
            return CMP_ERR_UNUSABLE;
    }
    // The file holds no colour spaces, so they are derived from the channel counts: a table saved
    // from a Lab source reports RGB after loading.
    loaded.inSpace = loaded.in == 3 ? kSigRGB : kSigCMYK;
    loaded.outSpace = loaded.out == 3 ? kSigRGB : kSigCMYK;
    // The unit receives the table only after every check has passed.
    t = std::move(loaded);
    markInnerOnly(unit);
    return CMP_OK;
}

CmpErrorCode CMPSaveDeviceLinkProfile(int32_t unit, const char* path) {
    if (!validUnit(unit) || !path || !inUse(unit))
        return CMP_ERR_ARG;
    // A transform that runs in the engine without a table cannot be saved as a device link.
    if (!g_inner[unit].present)
        return CMP_ERR_UNUSABLE;
    uint32_t size = 0;
    uint8_t* bytes = nullptr;
    if (VcmErrorCode rc = SVCMGetDeviceLinkIccProfile(unit, &size, &bytes, nullptr); rc)
        return mapError(rc);
    const VcmErrorCode rc = writeFileReplacing(path, bytes, size, false);
    return rc == VCM_OK ? CMP_OK : rc == VCM_ERR_OPEN ? CMP_ERR_OPEN : CMP_ERR_OTHER;
}

CmpErrorCode CMPLoadDeviceLinkProfile(int32_t unit, const char* path) {
    if (!validUnit(unit) || !path)
        return CMP_ERR_ARG;
    if (!accessible(path))
        return CMP_ERR_NO_FILE;
    g_currentUnit = unit;
    const CmpProfileSpec spec{1, 0, path};
    ViccHeaderFields h;
    if (VcmErrorCode rc = readHeader(spec, h); rc)
        return mapError(rc);
    // Other profile classes describe one device and a connection space, not a complete conversion.
    if (h.deviceClass != sigOf("link"))
        return CMP_ERR_UNUSABLE;
    VcmUnitParams p{};
    p.inputKind = VCM_KIND_ICC;
    p.inputPath = path;
    // A device link contains both ends of the conversion, so there is no output profile to name.
    p.outputKind = VCM_KIND_NONE;
    p.pcsMode = VCM_PCS_ADAPT;
    p.bits = 16;
    p.width = 100;
    if (VcmErrorCode rc = SVCMInit(unit, &p); rc)
        return mapError(rc);
    // Only a sampled transform can be turned into the table; anything else is closed again and
    // refused.
    if (!countsAsSampled(g_units[unit].flag)) {
        SVCMEnd(unit);
        return CMP_ERR_ARG;
    }
    CmpInnerLut& t = g_inner[unit];
    t = CmpInnerLut();
    if (VcmErrorCode rc = sampleInner(unit, t); rc) {
        t = CmpInnerLut();
        SVCMEnd(unit);
        return mapError(rc);
    }
    SVCMEnd(unit);
    // In a device link's header the colour space field is the input and the PCS field the output.
    // They replace what sampleInner took from the engine unit.
    t.inSpace = h.colorSpace;
    t.outSpace = h.pcs;
    markInnerOnly(unit);
    return CMP_OK;
}

// The table is asked first, because a unit that lives on its table alone has no open engine unit
// to answer.
CmpErrorCode CMPGetInputChannels(int32_t unit, uint8_t* out) {
    if (!out || !inUse(unit))
        return CMP_ERR_ARG;
    *out = g_inner[unit].present ? g_inner[unit].in : VcmUnitInputChannels(unit);
    return CMP_OK;
}

CmpErrorCode CMPGetOutputChannels(int32_t unit, uint8_t* out) {
    if (!out || !inUse(unit))
        return CMP_ERR_ARG;
    *out = g_inner[unit].present ? g_inner[unit].out : VcmUnitOutputChannels(unit);
    return CMP_OK;
}

// Works for units without a table too, since initUnit records the spaces in either case. A space
// that spaceCode does not know gives 0.
CmpErrorCode CMPGetInputColorSpace(int32_t unit, int32_t* out) {
    if (!out || !inUse(unit))
        return CMP_ERR_ARG;
    *out = spaceCode(g_inner[unit].inSpace);
    return CMP_OK;
}

CmpErrorCode CMPGetOutputColorSpace(int32_t unit, int32_t* out) {
    if (!out || !inUse(unit))
        return CMP_ERR_ARG;
    *out = spaceCode(g_inner[unit].outSpace);
    return CMP_OK;
}

// Valid unit numbers run from 0 to one less than this count.
CmpErrorCode CMPGetColorMatching_unitno(int32_t* out) {
    if (!out)
        return CMP_ERR_ARG;
    *out = kUnitCount;
    return CMP_OK;
}

CmpErrorCode CMPGetVersion(CmpVersion* v) {
    if (!v)
        return CMP_ERR_ARG;
    v->bytes[0] = 1, v->bytes[1] = 0, v->bytes[2] = 0, v->bytes[3] = 0;
    v->bytes[4] = 4;
    // Stored low byte first: 2002 is 0x07D2, so byte 6 is 0xD2 and byte 7 is 0x07.
    v->bytes[6] = 2002 & 0xFF, v->bytes[7] = 2002 >> 8;
    v->bytes[8] = 12, v->bytes[9] = 13;
    return CMP_OK;
}

}  // extern "C"
