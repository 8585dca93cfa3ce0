// Built-in RGB colour spaces, the display profiles synthesised from them and device-link profiles
// synthesised from a unit's sampled table.
#include <cstring>
#include <new>

#include "colorlib/vcm_engine.h"

namespace hc2 {

namespace {

struct BuiltinSpace {
    int id;
    const char* description;
    double matrix[9];  // rows X, Y, Z; columns red, green, blue (D50 PCS)
    int white;
    // For id 24 this exponent goes into the synthesised profile, while buildTable uses the
    // piecewise sRGB formulas for the unit's own tables.
    double gamma;
};

// Each row sums to one white coordinate: 0.6097 + 0.2053 + 0.1492 = 0.9642 for X, and 0.3111 +
// 0.6257 + 0.0632 = 1.0 for Y. Ids 17 and 26 share these numbers, so a change here moves both.
constexpr double kAdobe[9] = {0.6097, 0.2053, 0.1492, 0.3111, 0.6257, 0.0632, 0.0195, 0.0609, 0.7446};

const BuiltinSpace kSpaces[] = {
    {17,
     "AdobeRGB1998 (Velmora Co.,Ltd.)",
     {kAdobe[0], kAdobe[1], kAdobe[2], kAdobe[3], kAdobe[4], kAdobe[5], kAdobe[6], kAdobe[7], kAdobe[8]},
     2,
     2.2},
    {18,
     "AppleRGB (Velmora Co.,Ltd.)",
     {0.4755, 0.3397, 0.149, 0.2552, 0.6726, 0.0723, 0.0184, 0.1133, 0.6931},
     2,
     1.8},
    {19,
     "CIERGB (Velmora Co.,Ltd.)",
     {0.4869, 0.3064, 0.171, 0.1747, 0.8248, 0.0006, -0.0013, 0.017, 0.8092},
     7,
     2.2},
    {20,
     "ColorMatchRGB (Velmora Co.,Ltd.)",
     {0.5032, 0.3213, 0.1397, 0.2716, 0.659, 0.0694, 0.024, 0.1089, 0.692},
     1,
     1.8},
    {21,
     "NTSC1953 (Velmora Co.,Ltd.)",
     {0.6344, 0.1852, 0.1446, 0.311, 0.5916, 0.0974, -0.0012, 0.0556, 0.7705},
     9,
     2.2},
    {22,
     "PAL (Velmora Co.,Ltd.)",
     {0.4552, 0.3676, 0.1414, 0.2323, 0.7078, 0.0599, 0.0145, 0.1049, 0.7055},
     2,
     2.2},
    {23,
     "SMPTE_C (Velmora Co.,Ltd.)",
     {0.4163, 0.3932, 0.1547, 0.2217, 0.7033, 0.075, 0.0136, 0.0913, 0.7199},
     2,
     2.2},
    {24,
     "sRGB (Velmora Co.,Ltd.)",
     {0.4361, 0.3851, 0.1431, 0.2225, 0.7169, 0.0606, 0.0139, 0.0971, 0.7141},
     2,
     2.2},
    {25,
     "WideGamutRGB (Velmora Co.,Ltd.)",
     {0.7165, 0.101, 0.1467, 0.2587, 0.7247, 0.0166, 0.0, 0.0512, 0.7737},
     1,
     2.2},
    {26,
     "SMPTE 240M (Velmora Co.,Ltd.)",
     {kAdobe[0], kAdobe[1], kAdobe[2], kAdobe[3], kAdobe[4], kAdobe[5], kAdobe[6], kAdobe[7], kAdobe[8]},
     2,
     2.2},
    {27,
     "EFI RGB (Velmora Co.,Ltd.)",
     {0.468994140625, 0.35650634765625, 0.138702392578125, 0.2530975341796875, 0.6842041015625,
      0.0626068115234375, 0.0222930908203125, 0.1092071533203125, 0.69329833984375},
     1,
     2.2},
};

const char kBuiltinNotice[] = "Copyright (c) 2002 Velmora Co.,Ltd.";
const char kLinkNotice[] = "Copyright (c) 2001 Velmora Co.,Ltd.";

// An unknown id gives nullptr, which both callers turn into VCM_ERR_ARG. The result points into
// the static table and must not be freed.
const BuiltinSpace* findSpace(int id) {
    for (const BuiltinSpace& s : kSpaces)
        if (s.id == id)
            return &s;
    return nullptr;
}

// Steps shared by loading and synthesis: channels, spaces, matrix, white, black and gamma records.
void prepareSide(const BuiltinSpace& b, VcmSideState& s) {
    s.inChannels = s.outChannels = 3;
    s.deviceSpace = kSigRGB;
    s.pcs = kSigXYZ;
    for (int i = 0; i < 9; ++i) {
        s.matrix[i] = b.matrix[i];
        s.matrixS15[i] = toS15(b.matrix[i]);
    }
    s.whiteId = b.white;
    for (VcmCurveRecord& c : s.curves) {
        // Resetting the record first drops any table from an earlier load. A count of 1 means a
        // pure power curve, which buildTable can expand to 65536 entries.
        c = VcmCurveRecord();
        c.count = 1;
        c.gamma = b.gamma;
    }
    VcmXYZ w;
    whitePoint(b.white, &w);
    // setWhite has to come before the Lab conversion, since nothing else here fills white16.
    setWhite(s, w);
    XYZ2Lab16(s.white16, s.whiteLab);
    s.black = {0, 0, 0};
    std::memset(s.black16, 0, sizeof s.black16);
    XYZ2Lab16(s.black16, s.blackLab);
}

VcmErrorCode synthesiseDisplay(int kind, VcmSideState& side, const VcmTextOverride* ov) {
    const BuiltinSpace* b = findSpace(kind);
    if (!b)
        return VCM_ERR_ARG;
    // A scratch side supplies the forward matrix: a real output side may already hold the inverse
    // from loadBuiltin, which would give wrong colorants.
    VcmSideState scratch;
    prepareSide(*b, scratch);
    const ViccCreateHeader h{sigOf("mntr"), sigOf("MSFT"), ov ? ov->model : 0, 0, kSigRGB, kSigXYZ};
    VcmErrorCode rc = VICCCreate(nullptr, &h);
    // The argument is evaluated before rc is tested, so later VICC calls still run after an error;
    // only the first error code is kept.
    auto step = [&rc](VcmErrorCode r) {
        if (rc == VCM_OK)
            rc = r;
    };
    step(VICCSetCopyright(ov && ov->copyright ? ov->copyright : kBuiltinNotice));
    step(VICCSetProfileDescription(ov && ov->description ? ov->description : b->description));
    const double* m = scratch.matrix;
    // Colorants are the matrix columns; for id 24 red is m[0], m[3], m[6] = 0.4361, 0.2225,
    // 0.0139.
    step(VICCSetRedColorant(m[0], m[3], m[6]));
    step(VICCSetGreenColorant(m[1], m[4], m[7]));
    step(VICCSetBlueColorant(m[2], m[5], m[8]));
    const uint16_t gamma = VICCDoubleToFixed16(b->gamma, VICC_SF16);
    step(VICCSetRedTRC(1, &gamma));
    step(VICCSetGreenTRC(1, &gamma));
    step(VICCSetBlueTRC(1, &gamma));
    step(VICCSetMediaWhitePoint(scratch.white.X, scratch.white.Y, scratch.white.Z));
    uint32_t size = 0;
    uint8_t* bytes = nullptr;
    step(VICCGetIccProfile(&size, &bytes));
    if (rc == VCM_OK) {
        try {
            // The bytes are copied before VICCInit closes the record. Catching bad_alloc here lets
            // control still reach that call.
            side.profile.assign(bytes, bytes + size);
        } catch (const std::bad_alloc&) {
            rc = VCM_ERR_MEMORY;
        }
    }
    VICCInit(nullptr);  // closes the record without writing anything
    return rc;
}

// Hands out the current unit's input or output profile, synthesising one if none is held. The
// returned pointer aims into the side's own vector, so the caller must not free it, and it holds
// only until that vector changes.
VcmErrorCode sideProfile(bool input, uint32_t* size, uint8_t** bytes, const VcmTextOverride* ov) {
    const int unit = g_currentUnit;
    VcmUnit& u = g_units[unit];
    VcmSideState& s = input ? u.in : u.out;
    if (!size || !bytes)
        return VCM_ERR_ARG;
    // A synthesised profile is kept, so the text override counts only on the call that builds it
    // and is ignored for a profile already held.
    if (s.profile.empty()) {
        const int kind = input ? u.params.inputKind : u.params.outputKind;
        if (kind < VCM_KIND_ADOBE_RGB || kind > VCM_KIND_EFI_RGB) {
            endUnit(unit);
            return VCM_ERR_ARG;
        }
        if (VcmErrorCode rc = synthesiseDisplay(kind, s, ov); rc) {
            endUnit(unit);
            return rc;
        }
    }
    *size = rd32(s.profile.data());
    *bytes = s.profile.data();
    return VCM_OK;
}

// Tries three sources in order: an output profile that is itself a link, then such an input
// profile, then a new link built from the unit's sampled table.
VcmErrorCode deviceLink(int unit, uint32_t* size, uint8_t** bytes, const VcmTextOverride* ov) {
    if (unit < 0 || unit >= kUnitCount || !g_units[unit].busy)
        return VCM_ERR_UNIT;
    // sideProfile works on g_currentUnit, so the unit has to be made current before either call
    // below.
    g_currentUnit = unit;
    VcmUnit& u = g_units[unit];
    const uint32_t link = sigOf("link");
    if (u.out.profileClass == link && !u.out.profile.empty())
        return sideProfile(false, size, bytes, ov);
    if (u.in.profileClass == link && !u.in.profile.empty())
        return sideProfile(true, size, bytes, ov);
    if (!countsAsSampled(u.flag))
        return VCM_ERR_NO_LINK_TABLE;
    if (!size || !bytes)
        return VCM_ERR_ARG;
    // In a device link the header's PCS field carries the output device space, so both ends are
    // device spaces.
    const ViccCreateHeader h{link, sigOf("MSFT"), ov ? ov->model : 0, 0, u.in.deviceSpace, u.out.deviceSpace};
    VcmErrorCode rc = VICCCreate(nullptr, &h);
    auto step = [&rc](VcmErrorCode r) {
        if (rc == VCM_OK)
            rc = r;
    };
    step(VICCSetCopyright(ov && ov->copyright ? ov->copyright : kLinkNotice));
    step(VICCSetProfileDescription(ov && ov->description ? ov->description : "Device Link Profile"));
    step(VICCSetProfileSequenceDesc(0, nullptr));
    step(VICCSetAToB0(&u.lut.rec));
    uint32_t n = 0;
    uint8_t* p = nullptr;
    step(VICCGetIccProfile(&n, &p));
    if (rc == VCM_OK) {
        try {
            // Rebuilt on each call that gets this far, so a pointer handed out by an earlier call
            // may no longer be valid.
            u.linkProfile.assign(p, p + n);
        } catch (const std::bad_alloc&) {
            rc = VCM_ERR_MEMORY;
        }
    }
    VICCInit(nullptr);
    if (rc) {
        endUnit(unit);
        return rc;
    }
    *size = n;
    *bytes = u.linkProfile.data();
    return VCM_OK;
}

}  // namespace

// Fills one side from a built-in space. s.isInput must be set beforehand, as it chooses the
// direction of both the matrix and the curves.
VcmErrorCode loadBuiltin(int kind, VcmSideState& s) {
    const BuiltinSpace* b = findSpace(kind);
    if (!b)
        return VCM_ERR_ARG;
    prepareSide(*b, s);
    if (!s.isInput) {
        // An output side goes from XYZ to RGB, so its matrix is inverted in place, and the
        // fixed-point copy made by prepareSide has to be computed again afterwards.
        if (matInverse(s.matrix))
            return VCM_ERR_SINGULAR;
        for (int i = 0; i < 9; ++i) s.matrixS15[i] = toS15(s.matrix[i]);
    }
    for (VcmCurveRecord& c : s.curves) {
        // Each call turns a gamma record into a full table. On a memory failure buildTable has
        // already called endCurrentUnitOnFailure.
        if (VcmErrorCode rc = s.isInput ? buildInputTable(c, kind) : buildOutputTable(c, kind); rc)
            return rc;
    }
    return VCM_OK;
}

}  // namespace hc2

using namespace hc2;

extern "C" {

VcmErrorCode VCMGetInIccProfile(uint32_t* size, uint8_t** bytes, const VcmTextOverride* ov) {
    return sideProfile(true, size, bytes, ov);
}

VcmErrorCode VCMGetOutIccProfile(uint32_t* size, uint8_t** bytes, const VcmTextOverride* ov) {
    return sideProfile(false, size, bytes, ov);
}

VcmErrorCode SVCMGetDeviceLinkIccProfile(int32_t unit, uint32_t* size, uint8_t** bytes,
                                         const VcmTextOverride* ov) {
    return deviceLink(unit, size, bytes, ov);
}

VcmErrorCode VCMGetDeviceLinkIccProfile(uint32_t* size, uint8_t** bytes, const VcmTextOverride* ov) {
    return deviceLink(g_currentUnit, size, bytes, ov);
}

}  // extern "C"
