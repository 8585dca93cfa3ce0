// Transform builder: loads the two sides of a unit from profiles, built-in spaces or measurement files,
// prepares the PCS connection and builds the matrix/shaper pipeline or the sampled look-up table.
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "colorlib/vcm_engine.h"

namespace hc2 {

namespace {

constexpr uint32_t kSigLink = sigOf("link");
constexpr uint32_t kSigSpac = sigOf("spac");
constexpr uint32_t kSigMntr = sigOf("mntr");
constexpr uint32_t kSigScnr = sigOf("scnr");
constexpr uint32_t kSigPrtr = sigOf("prtr");
constexpr uint32_t kSigDcam = sigOf("dcam");
constexpr uint32_t kModelR5T2 = sigOf("R5T2");
constexpr uint32_t kMakerVLMR = sigOf("VLMR");
// Seventeen points give sixteen steps of 4096 codes per channel; buildSampled relies on that step
// and on index 16 being the top node.
constexpr int kGrid = 17;
// With 17 points per channel, six inputs and five outputs need 24137569 x 5 = 120687845 values and
// pass; a sixth output makes 144825414 and is refused.
constexpr uint64_t kMaxTableValues = 1u << 27;  // a sampled table larger than this is refused

// Opens the side's profile copy in the unit's profile record and closes it again on every path.
class OpenRecord {
public:
    // All VICC calls act on the current unit's single record, so two of these must not be alive at
    // once. A failed open leaves the header zeroed, so rc() has to be checked before header() is
    // used.
    explicit OpenRecord(const VcmSideState& s) {
        rc_ = VICCSetIccProfile(uint32_t(s.profile.size()), s.profile.data());
        if (rc_ == VCM_OK)
            VICCGetHeader(&header_);
    }
    ~OpenRecord() { VICCEnd(); }
    VcmErrorCode rc() const { return rc_; }
    const ViccHeaderFields& header() const { return header_; }

private:
    VcmErrorCode rc_;
    ViccHeaderFields header_{};
};

// Derives the Lab white from white16, so setWhite must have run first.
void setLabWhiteFromCodes(VcmSideState& s) {
    XYZ2Lab16(s.white16, s.whiteLab);
}

// Stores the black point as doubles, as XYZ codes and as Lab. With divideByWhite the Lab value is
// relative to the side's white, which must therefore be set first: a code of 256 against a white
// of 31598 becomes 256 x 32768 / 31598 = 265. A zero white component leaves its code undivided.
void setBlack(VcmSideState& s, const double xyz[3], bool divideByWhite) {
    s.black = {xyz[0], xyz[1], xyz[2]};
    uint16_t codes[3];
    for (int k = 0; k < 3; ++k) {
        s.black16[k] = VICCPcsToFixed16(xyz[k], VICC_PCS_XYZ);
        codes[k] = divideByWhite && s.white16[k] ? clamp16(int64_t(s.black16[k]) * 0x8000 / s.white16[k])
                                                 : s.black16[k];
    }
    XYZ2Lab16(codes, s.blackLab);
}

bool allInside(const double v[3], double lo, double hi, bool inclusive) {
    for (int k = 0; k < 3; ++k) {
        if (inclusive ? (v[k] < lo || v[k] > hi) : (v[k] <= lo || v[k] >= hi))
            return false;
    }
    return true;
}

// Profiles that store the PCS white in 'wtpt' keep the device's own white in 'chad': the white
// that adapts to D50 through it. Taking 'wtpt' there would adapt twice. False without a usable tag.
bool whiteFromAdaptation(double wp[3]) {
    // The tag's matrix takes the device white to D50, so its inverse applied to D50 gives the
    // device white back. A singular matrix counts as no usable tag.
    double m[9];
    if (ViccChromaticAdaptation(m) != VCM_OK || matInverse(m) != 0)
        return false;
    // D50 as s15Fixed16 codes: 0xF6D6 / 65536 is about 0.9642 and 0xD32D / 65536 about 0.8249.
    const double d50[3] = {VICCFixed32ToDouble(0xF6D6, VICC_SF32), 1.0,
                           VICCFixed32ToDouble(0xD32D, VICC_SF32)};
    double w[3];
    for (int r = 0; r < 3; ++r) w[r] = m[r * 3] * d50[0] + m[r * 3 + 1] * d50[1] + m[r * 3 + 2] * d50[2];
    if (!allInside(w, 0.0, 2.0, false))
        return false;
    // Written only after the range test, so the caller's array is untouched on failure.
    for (int r = 0; r < 3; ++r) wp[r] = w[r];
    return true;
}

// The side's white: the device white of the profile's 'chad' where it has a usable one, else the
// stored white given (both kept for buildUnit). True when 'chad' gave it.
bool setProfileWhite(VcmSideState& s, const VcmXYZ& stored) {
    double w[3];
    s.storedWhite = stored;
    s.hasDeviceWhite = whiteFromAdaptation(w);
    if (s.hasDeviceWhite)
        s.deviceWhite = {w[0], w[1], w[2]};
    setWhite(s, s.hasDeviceWhite ? s.deviceWhite : stored);
    return s.hasDeviceWhite;
}

// Copies a curve tag into the side's own record, since the record it is read from is closed when
// the loader returns. The entry count picks the form: none means identity, one is a gamma in u8.8,
// more are table samples.
VcmErrorCode curveFromTag(VcmErrorCode (*getter)(uint32_t*, uint16_t**), VcmCurveRecord& c) {
    uint32_t count;
    uint16_t* values;
    if (const VcmErrorCode rc = getter(&count, &values))
        return rc;
    c = VcmCurveRecord();
    if (count == 0) {
        c.count = 1;
        c.gamma = 1.0;
    } else if (count == 1) {
        c.count = 1;
        // For example 0x0233 is 563, and 563 / 256 gives a gamma of about 2.2.
        c.gamma = values[0] / 256.0;
    } else {
        try {
            c.table.assign(values, values + count);
        } catch (const std::bad_alloc&) {
            return VCM_ERR_MEMORY;
        }
        c.count = count;
    }
    return VCM_OK;
}

// Loads an RGB profile made of three colorants and three tone curves. Codes above 15, such as a
// missing tag or a different PCS, let displayLoader go on to the look-up tables; codes 1 to 15 end
// the load.
VcmErrorCode matrixTrcLoader(VcmSideState& s) {
    OpenRecord rec(s);
    if (rec.rc())
        return rec.rc();
    if (rec.header().colorSpace != kSigRGB || rec.header().pcs != kSigXYZ)
        return VCM_ERR_PROFILE;
    s.inChannels = s.outChannels = 3;
    double col[3][3];
    if (VcmErrorCode rc = VICCRedColorant(col[0]); rc)
        return rc;
    if (VcmErrorCode rc = VICCGreenColorant(col[1]); rc)
        return rc;
    if (VcmErrorCode rc = VICCBlueColorant(col[2]); rc)
        return rc;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            // Each colorant is a column of the matrix, so the matrix times linear RGB gives XYZ.
            s.matrix[r * 3 + c] = col[c][r];
            s.matrixS15[r * 3 + c] = toS15(col[c][r]);
        }
    double sums[3];
    // A row sum is what full red, green and blue add up to in X, Y or Z, which is the white the
    // matrix itself produces. It has to be taken here, before an output side inverts its matrix.
    for (int r = 0; r < 3; ++r) sums[r] = s.matrix[r * 3] + s.matrix[r * 3 + 1] + s.matrix[r * 3 + 2];
    if (allInside(sums, 0.0, 2.0, false)) {
        for (int r = 0; r < 3; ++r) {
            const int64_t sum = int64_t(s.matrixS15[r * 3]) + s.matrixS15[r * 3 + 1] + s.matrixS15[r * 3 + 2];
            // Turns a 16.16 sum into a u1.15 code and truncates: 1.0 is 65536, and 65536 x 65535
            // >> 17 is 32767, one below 0x8000.
            s.pcsWhite[r] = clamp16((sum * 0xFFFF) >> 17);
        }
    }
    double wp[3];
    if (VcmErrorCode rc = VICCMediaWhitePoint(wp); rc)
        return rc;
    // D50 stands in when the stored white is out of range; whiteId becomes 1 only if 'chad' gives
    // no white either.
    VcmXYZ white{0.9643, 1.0, 0.8251};
    const bool stored = allInside(wp, 0.0, 2.0, false);
    if (stored)
        white = {wp[0], wp[1], wp[2]};
    if (!setProfileWhite(s, white) && !stored)
        s.whiteId = 1;
    // In the PCS the white is L 100, a 0, b 0: 100 x 652.8 is 0xFF00 and 128 x 256 is 0x8000. This
    // holds whichever XYZ white was chosen above.
    s.whiteLab[0] = 0xFF00, s.whiteLab[1] = 0x8000, s.whiteLab[2] = 0x8000;
    double bp[3];
    // The black point tag is optional. It is read after the white because setBlack divides by
    // white16 here.
    if (VICCMediaBlackPoint(bp) == VCM_OK)
        setBlack(s, bp, true);
    VcmErrorCode (*const trc[3])(uint32_t*, uint16_t**) = {VICCRedTRC, VICCGreenTRC, VICCBlueTRC};
    for (int c = 0; c < 3; ++c) {
        if (VcmErrorCode rc = curveFromTag(trc[c], s.curves[c]); rc)
            return rc;
        if (VcmErrorCode rc = s.isInput ? buildInputTable(s.curves[c], VCM_KIND_ICC)
                                        : buildOutputTable(s.curves[c], VCM_KIND_ICC);
            rc)
            return rc;
    }
    // The ideal curve is optional: if present it is tabulated like the channel curves, if absent
    // it is replaced or left empty, and any other error ends the load.
    const VcmErrorCode idealRc = curveFromTag(VICCIdealTRC, s.ideal);
    if (idealRc == VCM_OK) {
        if (VcmErrorCode rc =
                s.isInput ? buildInputTable(s.ideal, VCM_KIND_ICC) : buildOutputTable(s.ideal, VCM_KIND_ICC);
            rc)
            return rc;
    } else if (idealRc == VCM_ERR_NO_TAG && (s.technology == kSigDcam || rec.header().model == kModelR5T2)) {
        // Camera profiles without an ideal curve get the device correction curve.
        const bool second = rec.header().model == kModelR5T2 && rec.header().manufacturer == kMakerVLMR;
        const uint8_t* points = second ? kCorrectionSecond : kCorrectionLinear;
        s.ideal = VcmCurveRecord();
        s.ideal.table.resize(17);
        // Multiplying by 257 spreads a byte over the full 16-bit range: 255 x 257 is 65535.
        for (int i = 0; i < 17; ++i) s.ideal.table[i] = uint16_t(points[i] * 257);
        s.ideal.count = 17;
        if (VcmErrorCode rc = s.isInput ? fitForward(s.ideal) : fitInverse(s.ideal); rc)
            return rc;
    } else if (idealRc != VCM_ERR_NO_TAG) {
        return idealRc;
    } else {
        s.ideal = VcmCurveRecord();
    }
    // An output side runs from XYZ to RGB, so its matrix is inverted in place and the fixed-point
    // copy rebuilt to match. From here on s.matrix has opposite directions on the two sides, which
    // buildShaper depends on.
    if (!s.isInput) {
        if (matInverse(s.matrix))
            return VCM_ERR_SINGULAR;
        for (int i = 0; i < 9; ++i) s.matrixS15[i] = toS15(s.matrix[i]);
    }
    // Set last, so a load that fails earlier in this function leaves the side still marked as
    // unloaded.
    s.deviceSpace = kSigRGB;
    s.pcs = kSigXYZ;
    return VCM_OK;
}

// Loads one look-up table: AToB for an input side and BToA for an output side, chosen by intent. A
// device link has only AToB0, so the intent is ignored, its PCS field may be any space, and no
// white or black is read.
VcmErrorCode lutLoader(VcmSideState& s, int intent) {
    OpenRecord rec(s);
    if (rec.rc())
        return rec.rc();
    const ViccHeaderFields& h = rec.header();
    s.deviceSpace = h.colorSpace;
    s.pcs = h.pcs;
    VcmLutRecord lut;
    VcmErrorCode rc;
    const bool link = h.deviceClass == kSigLink;
    if (link) {
        rc = VICCAToB0(&lut);
    } else {
        if (h.pcs != kSigXYZ && h.pcs != kSigLab)
            return VCM_ERR_PROFILE;
        // The intent indexes the arrays of three below, so anything outside 0 to 2 must stop here.
        if (intent < 0 || intent > 2)
            return VCM_ERR_ARG;
        VcmErrorCode (*const a2b[3])(VcmLutRecord*) = {VICCAToB0, VICCAToB1, VICCAToB2};
        VcmErrorCode (*const b2a[3])(VcmLutRecord*) = {VICCBToA0, VICCBToA1, VICCBToA2};
        rc = (s.isInput ? a2b : b2a)[intent](&lut);
    }
    if (rc)
        return rc;
    s.inChannels = lut.inputChannels;
    s.outChannels = lut.outputChannels;
    // Takes a copy, because the tables have to outlive the profile record that rec closes on
    // return.
    if (VcmErrorCode arc = s.lut.assign(lut); arc)
        return arc;
    if (!link) {
        double wp[3];
        if (VcmErrorCode wrc = VICCMediaWhitePoint(wp); wrc) {
            s.lut.clear();  // without a white the table is not used; the side may fall back to its matrix
            return wrc;
        }
        VcmXYZ white{0.9643, 1.0, 0.8251};
        if (allInside(wp, 0.00001, 2.0, true))
            white = {wp[0], wp[1], wp[2]};
        // Without a 'chad' white this side knows only its PCS white; buildUnit then makes the
        // other side fall back to its stored white too.
        s.pcsWhiteOnly = !setProfileWhite(s, white);
        s.whiteLab[0] = 0xFF00, s.whiteLab[1] = 0x8000, s.whiteLab[2] = 0x8000;
        double bp[3];
        // Unlike the matrix loader, the black is not divided by the white here.
        if (VICCMediaBlackPoint(bp) == VCM_OK)
            setBlack(s, bp, false);
    }
    return VCM_OK;
}

// Tries the matrix first, then the table for the chosen intent, then the table for intent 0. A
// table that loads takes precedence, since buildUnit uses the shaper only when neither side has
// one. If both table attempts report a missing tag, the matrix result decides.
VcmErrorCode displayLoader(const VcmUnit& u, VcmSideState& s) {
    const VcmErrorCode matrixRc = matrixTrcLoader(s);
    if (matrixRc >= 1 && matrixRc <= 15)
        return matrixRc;
    VcmErrorCode rc = lutLoader(s, u.params.renderingIntent);
    if (rc == VCM_OK || rc != VCM_ERR_NO_TAG)
        return rc;
    rc = lutLoader(s, 0);
    if (rc == VCM_OK || rc != VCM_ERR_NO_TAG)
        return rc;
    return matrixRc;
}

// Uses the table of the requested intent only, then replaces the profile's white with D65.
// Clearing both white flags keeps buildUnit from swapping that white out again or changing the
// other side's.
VcmErrorCode printerLoader(const VcmUnit& u, VcmSideState& s) {
    if (VcmErrorCode rc = lutLoader(s, u.params.renderingIntent); rc)
        return rc;
    VcmXYZ d65;
    whitePoint(2, &d65);
    s.whiteId = 2;
    s.hasDeviceWhite = s.pcsWhiteOnly = false;
    setWhite(s, d65);
    setLabWhiteFromCodes(s);
    return VCM_OK;
}

// Loads a link or colour-space profile. Unless the unit already counts as sampled, the side's
// table becomes the unit's whole transform and buildUnit needs no PCS connection.
VcmErrorCode linkLoader(VcmUnit& u, VcmSideState& s) {
    if (VcmErrorCode rc = lutLoader(s, u.params.renderingIntent); rc)
        return rc;
    if (!countsAsSampled(u.flag)) {
        // A device link is the whole transform, whichever side it was given for.
        u.lut = s.lut;
        // Makes rec point at the unit's own vectors, so the unit does not read through the side's
        // storage.
        u.lut.bind();
        // Identity in s15Fixed16: 0x10000 is 1.0, and indices 0, 4 and 8 are the diagonal.
        for (int i = 0; i < 9; ++i) u.lut.rec.matrix[i] = (i % 4 == 0) ? 0x10000 : 0;
        u.flag = VCM_PIPE_LUT;
        // Both channel counts come from the link, even though only one side was given.
        u.in.inChannels = s.lut.rec.inputChannels;
        u.out.outChannels = s.lut.rec.outputChannels;
    }
    return VCM_OK;
}

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

// Reads the header first, so that the size it declares is checked against the file's real length
// before that much memory is allocated; then the whole profile is read again from the start.
VcmErrorCode readProfileFile(const char* path, std::vector<uint8_t>& out) {
    std::unique_ptr<FILE, FileCloser> f(std::fopen(path, "rb"));
    if (!f)
        return VCM_ERR_OPEN;
    uint8_t header[128];
    if (std::fread(header, 1, 128, f.get()) != 128)
        return VCM_ERR_READ;
    struct stat st;
    const uint64_t available = ::fstat(fileno(f.get()), &st) == 0 ? uint64_t(st.st_size) : 0;
    if (VcmErrorCode rc = checkProfileHeader(header, available); rc)
        return rc;
    try {
        out.assign(rd32(header), 0);
    } catch (const std::bad_alloc&) {
        return VCM_ERR_MEMORY;
    }
    if (std::fseek(f.get(), 0, SEEK_SET) != 0)
        return VCM_ERR_PROFILE;
    if (std::fread(out.data(), 1, out.size(), f.get()) != out.size()) {
        // iccLoader takes a non-empty buffer for a loaded profile, so a partly read one must not
        // remain.
        out.clear();
        return VCM_ERR_READ;
    }
    return VCM_OK;
}

// Prefers bytes already in s.profile, as placed by setSideProfile, over the file. Reads the class,
// model and technology first, then hands over to the loader for that class.
VcmErrorCode iccLoader(VcmUnit& u, VcmSideState& s, const char* path) {
    if (path && s.profile.empty())
        if (VcmErrorCode rc = readProfileFile(path, s.profile); rc)
            return rc;
    if (s.profile.empty())
        return VCM_OK;  // the profile comes later from memory
    {
        // This scope must end before the class loaders run, as each opens the record again for
        // itself.
        OpenRecord rec(s);
        if (rec.rc())
            return rec.rc();
        s.profileClass = rec.header().deviceClass;
        s.model = rec.header().model;
        uint32_t tech = 0;
        // A missing technology tag becomes 0. The matrix loader later tests this value to
        // recognise camera profiles.
        s.technology = VICCTechnology(&tech) == VCM_OK ? tech : 0;
    }
    switch (s.profileClass) {
        case kSigLink:
        case kSigSpac:
            return linkLoader(u, s);
        case kSigMntr:
        case kSigScnr:
            return displayLoader(u, s);
        case kSigPrtr:
            return printerLoader(u, s);
        default:
            return VCM_ERR_PROFILE;
    }
}

// Fills one side according to its kind. VCM_KIND_NONE, like an ICC side without a path or bytes,
// succeeds and leaves the side unloaded.
VcmErrorCode loadSide(VcmUnit& u, bool input) {
    VcmSideState& s = input ? u.in : u.out;
    const int kind = input ? u.params.inputKind : u.params.outputKind;
    s.isInput = input;
    switch (kind) {
        case VCM_KIND_NONE:
            return VCM_OK;
        case VCM_KIND_ICC:
            return iccLoader(u, s, input ? u.params.inputPath : u.params.outputPath);
        case VCM_KIND_MEASUREMENT:
            if (!input)
                return VCM_ERR_ARG;
            return loadMeasurement(u.params.inputPath, s);
        case VCM_KIND_PCS_XYZ:
        case VCM_KIND_PCS_LAB: {
            // A PCS side switches the whole unit to plain conversion, overriding the caller's
            // mode; buildUnit therefore reads the mode only after both sides are loaded.
            u.params.pcsMode = VCM_PCS_PLAIN;
            s.inChannels = s.outChannels = 3;
            s.deviceSpace = kind == VCM_KIND_PCS_XYZ ? kSigXYZ : kSigLab;
            s.pcs = s.deviceSpace;
            VcmXYZ d50;
            whitePoint(1, &d50);
            s.whiteId = 1;
            setWhite(s, d50);
            setLabWhiteFromCodes(s);
            return VCM_OK;
        }
        default:
            return loadBuiltin(kind, s);
    }
}

// Folds input matrix, adaptation and inverted output matrix into one 3x3 matrix, for units where
// neither side has a table. The side matrices themselves stay unchanged, because the scaling is
// done on copies.
VcmErrorCode buildShaper(VcmUnit& u) {
    double inM[9], outM[9];
    std::memcpy(inM, u.in.matrix, sizeof inM);
    std::memcpy(outM, u.out.matrix, sizeof outM);
    const int mode = u.params.pcsMode;
    if (mode == VCM_PCS_ADAPT) {
        const double wi[3] = {u.in.white.X, u.in.white.Y, u.in.white.Z};
        const double wo[3] = {u.out.white.X, u.out.white.Y, u.out.white.Z};
        for (int i = 0; i < 3; ++i) {
            const double pi = u.in.pcsWhite[i] / 32768.0, po = u.out.pcsWhite[i] / 32768.0;
            for (int j = 0; j < 3; ++j) {
                // Scales row i of the input matrix so that full RGB lands on the device white
                // instead of the PCS white, for example X by 0.9505 / 0.9643 = 0.986. The output
                // matrix gets the opposite scaling on column i, since it takes XYZ in. Zero
                // divisors are skipped.
                if (pi != 0.0)
                    inM[i * 3 + j] *= wi[i] / pi;
                if (wo[i] != 0.0)
                    outM[j * 3 + i] *= po / wo[i];
            }
        }
        double t[9];
        matProduct(t, u.adapt, inM);
        matProduct(u.combined, outM, t);
    } else if (mode == VCM_PCS_PLAIN) {
        matProduct(u.combined, outM, inM);
    } else {
        return VCM_ERR_ARG;
    }
    // Drops six fraction bits and keeps ten: 1.0 goes from 0x10000 to 0x400.
    for (int i = 0; i < 9; ++i) u.combinedFx[i] = toS15(u.combined[i]) >> 6;
    u.flag = VCM_PIPE_SHAPER;
    arrangeTables(u);
    return VCM_OK;
}

// Samples the full stage pipeline at every node of a 17-point grid and keeps the result as the
// unit's table, so conversion no longer needs the separate stages.
VcmErrorCode buildSampled(VcmUnit& u) {
    const int n = u.in.inChannels, o = u.out.outChannels;
    if (n < 1 || n > 15 || o < 1 || o > 15)
        return VCM_ERR_PROFILE;
    uint64_t nodes = 1;
    for (int i = 0; i < n; ++i) {
        nodes *= kGrid;
        // Checked after every factor, so the product is refused long before it could overflow 64
        // bits.
        if (nodes * o > kMaxTableValues)
            return VCM_ERR_PROFILE;
    }
    // The stages run with 16-bit samples while sampling. Every way out from here on must put the
    // caller's parameters back.
    const VcmUnitParams saved = u.params;
    u.params.width = 1;
    u.params.bits = 16;
    try {
        VcmLutRecord rec{};
        rec.inputChannels = uint8_t(n);
        rec.outputChannels = uint8_t(o);
        // Two entries, 0 and 0xFFFF, make each curve a straight line, so all of the transform sits
        // in the grid.
        rec.inputEntries = rec.outputEntries = 2;
        rec.gridPoints = kGrid;
        rec.matrix[0] = rec.matrix[4] = rec.matrix[8] = 0x10000;
        std::vector<uint16_t> inT, outT, grid(size_t(nodes) * o);
        for (int c = 0; c < n; ++c) inT.insert(inT.end(), {0, 0xFFFF});
        for (int c = 0; c < o; ++c) outT.insert(outT.end(), {0, 0xFFFF});
        rec.inputTables = inT.data();
        rec.outputTables = outT.data();
        rec.grid = grid.data();
        // Every node runs through the stage pipeline, a block of nodes at a time.
        constexpr uint32_t kBlock = 4096;
        // The row buffers must hold a full block before runStages is called.
        if (VcmErrorCode rc = growRows(u, kBlock); rc) {
            u.params = saved;
            return rc;
        }
        std::vector<uint16_t> block(size_t(kBlock) * n);
        for (uint64_t first = 0; first < nodes; first += kBlock) {
            // The last block may be short: three inputs give 4913 nodes, run as 4096 and then 817.
            const uint32_t count = uint32_t(std::min<uint64_t>(kBlock, nodes - first));
            for (uint32_t j = 0; j < count; ++j) {
                uint64_t k = first + j;
                // Reads the node number as base-17 digits, last channel fastest, to match the grid
                // layout. With three channels node 308 is 289 + 17 + 2, so the indices are 1, 1, 2
                // and the samples 4096, 4096, 8192.
                for (int m = n - 1; m >= 0; --m) {
                    const int idx = int(k % kGrid);
                    k /= kGrid;
                    // Index 16 would give 65536, which does not fit in 16 bits, so the top node is
                    // 0xFFFF.
                    block[size_t(j) * n + m] = idx == 16 ? 0xFFFF : uint16_t(idx * 4096);
                }
            }
            if (VcmErrorCode rc = runStages(u, block.data(), grid.data() + first * o, count); rc) {
                u.params = saved;
                return rc;
            }
        }
        // The device white maps exactly onto the output device's white.
        const bool inSubtractive = u.in.deviceSpace == kSigCMY || u.in.deviceSpace == kSigCMYK;
        // White is no ink, node 0, for CMY and CMYK input, and all channels full, the last node,
        // for the rest. Output spaces other than RGB, CMY and CMYK keep the computed value.
        const uint64_t whiteNode = inSubtractive ? 0 : nodes - 1;
        const uint32_t os = u.out.deviceSpace;
        if (os == kSigCMY || os == kSigCMYK || os == kSigRGB)
            for (int k = 0; k < o; ++k) grid[whiteNode * o + k] = os == kSigRGB ? 0xFFFF : 0;
        u.params = saved;
        if (VcmErrorCode rc = u.lut.assign(rec); rc)
            return rc;
    } catch (const std::bad_alloc&) {
        u.params = saved;
        return VCM_ERR_MEMORY;
    }
    u.flag = VCM_PIPE_LUT;
    return VCM_OK;
}

}  // namespace

// The pointers in rec refer to the vectors of this object, so this has to run again whenever those
// are replaced or copied.
void VcmLut::bind() {
    rec.inputTables = inTables.data();
    rec.outputTables = outTables.data();
    rec.grid = grid.data();
}

// Builds every copy and fitted curve in locals and swaps them in at the end, so a failure leaves
// the previous table intact.
VcmErrorCode VcmLut::assign(const VcmLutRecord& src) {
    try {
        const size_t nIn = size_t(src.inputChannels) * src.inputEntries;
        const size_t nOut = size_t(src.outputChannels) * src.outputEntries;
        size_t nodes = 1;
        // Grid size is gridPoints to the power of the input channels: 17 points and three inputs
        // give 4913 nodes, times the output channels.
        for (int i = 0; i < src.inputChannels; ++i) nodes *= src.gridPoints;
        std::vector<uint16_t> in(src.inputTables, src.inputTables + nIn);
        std::vector<uint16_t> out(src.outputTables, src.outputTables + nOut);
        std::vector<uint16_t> g(src.grid, src.grid + nodes * src.outputChannels);
        std::vector<VcmCurveRecord> ic(src.inputChannels), oc(src.outputChannels);
        for (int c = 0; c < src.inputChannels; ++c) {
            ic[c].table.assign(in.begin() + size_t(c) * src.inputEntries,
                               in.begin() + size_t(c + 1) * src.inputEntries);
            ic[c].count = src.inputEntries;
            ic[c].gamma = -1.0;
            if (VcmErrorCode rc = fitForward(ic[c]); rc)
                return rc;
        }
        for (int c = 0; c < src.outputChannels; ++c) {
            oc[c].table.assign(out.begin() + size_t(c) * src.outputEntries,
                               out.begin() + size_t(c + 1) * src.outputEntries);
            oc[c].count = src.outputEntries;
            oc[c].gamma = -1.0;
            if (VcmErrorCode rc = fitForward(oc[c]); rc)
                return rc;
        }
        // This copies the source's pointers too; bind below replaces them with this object's own.
        rec = src;
        inTables.swap(in);
        outTables.swap(out);
        grid.swap(g);
        inCurves.swap(ic);
        outCurves.swap(oc);
        bind();
        present = true;
    } catch (const std::bad_alloc&) {
        return VCM_ERR_MEMORY;
    }
    return VCM_OK;
}

// Keeps the double and u1.15 forms of the white in step. whiteLab is not touched, so callers set
// it separately.
void setWhite(VcmSideState& s, const VcmXYZ& w) {
    s.white = w;
    s.white16[0] = VICCPcsToFixed16(w.X, VICC_PCS_XYZ);
    s.white16[1] = VICCPcsToFixed16(w.Y, VICC_PCS_XYZ);
    s.white16[2] = VICCPcsToFixed16(w.Z, VICC_PCS_XYZ);
}

// Loads whichever sides are still unloaded, settles the whites, prepares the PCS connection and
// then picks the shaper, the direct stages or a sampled table. A side loaded earlier is kept,
// which lets setSideProfile replace just one.
VcmErrorCode buildUnit(int unit) {
    VcmUnit& u = g_units[unit];
    auto validKind = [](int k) { return (k >= 0 && k <= 5) || (k >= 16 && k <= 27); };
    if (u.in.pcs == 0 || u.out.pcs == 0 || !validKind(u.params.inputKind) || !validKind(u.params.outputKind))
        return VCM_ERR_ARG;
    if (u.in.pcs == kPcsUnloaded)
        if (VcmErrorCode rc = loadSide(u, true); rc)
            return rc;
    if (u.out.pcs == kPcsUnloaded)
        if (VcmErrorCode rc = loadSide(u, false); rc)
            return rc;
    // Success without a pipeline here means that a side still awaits its profile; a unit that
    // already counts as sampled needs nothing more.
    if (countsAsSampled(u.flag) || u.in.pcs == kPcsUnloaded || u.out.pcs == kPcsUnloaded)
        return VCM_OK;
    // A device white adapts only to another device white (a built-in space's, a 'chad' one, a
    // matrix profile's 'wtpt'). Against a LUT side that has no more than its PCS white, a side takes
    // its stored white as well, and the two meet in the PCS unadapted.
    for (VcmSideState* s : {&u.in, &u.out}) {
        // Chosen anew from the two kept whites on each build, because replacing the other side can
        // change the answer. It must come before the adaptation matrix, which uses these whites.
        if (s->hasDeviceWhite)
            setWhite(*s, (s == &u.in ? u.out : u.in).pcsWhiteOnly ? s->storedWhite : s->deviceWhite);
    }
    const int mode = u.params.pcsMode;
    if (mode == VCM_PCS_ADAPT || mode == VCM_PCS_ADAPT_BLACK) {
        adaptationMatrix(u.in.white, u.out.white, u.adapt);
        for (int i = 0; i < 9; ++i) u.adaptS15[i] = toS15(u.adapt[i]);
    } else if (mode == VCM_PCS_HUE_SHIFT) {
        const uint16_t* wi = u.in.whiteLab;
        const uint16_t* wo = u.out.whiteLab;
        // 0xB333 / 65536 is about 0.7, so a and b move by 70 percent of the white difference: 512
        // codes apart gives 512 x 45875 >> 16 = 358.
        u.aOffset = int32_t(((int64_t(wo[1]) - wi[1]) * 0xB333) >> 16);
        u.bOffset = int32_t(((int64_t(wo[2]) - wi[2]) * 0xB333) >> 16);
        // A 16.16 ratio of the two white lightnesses, 1.0 if the input's is zero. The offset on
        // the next line makes up what truncation lost, so that input white lands on output white.
        u.lightRatio = wi[0] ? int32_t((int64_t(wo[0]) << 16) / wi[0]) : 0x10000;
        u.lightOffset = int32_t(wo[0] - ((int64_t(u.lightRatio) * wi[0]) >> 16));
        // A reference colour of chroma 50 at hue -60 degrees is moved by the a and b offsets; the
        // angle it turns through becomes the hue offset for the unit.
        const double h0 = -1.0471973333333333;
        const VcmLab ref{100.0, 50.0 * std::cos(h0) + VICCFixed16ToDouble(uint16_t(u.aOffset), VICC_SF16),
                         50.0 * std::sin(h0) + VICCFixed16ToDouble(uint16_t(u.bOffset), VICC_SF16)};
        VcmLCh lch;
        Lab2LCH(&ref, &lch);
        u.hueOffset = VICCPcsToFixed16(h0 - lch.h, VICC_PCS_H);
    }
    const bool pcsSide = u.in.deviceSpace == kSigXYZ || u.in.deviceSpace == kSigLab ||
                         u.out.deviceSpace == kSigXYZ || u.out.deviceSpace == kSigLab;
    // Only plain or adapting connections between two table-free device sides can be reduced to one
    // matrix; hue shift and black subtraction must be sampled.
    if ((mode == VCM_PCS_PLAIN || mode == VCM_PCS_ADAPT) && !u.in.lut.present && !u.out.lut.present &&
        !pcsSide)
        return buildShaper(u);
    if (pcsSide) {
        // With a PCS on either side, neither a matrix nor a sampled table is prepared.
        u.flag = VCM_PIPE_NONE;
        return VCM_OK;
    }
    return buildSampled(u);
}

}  // namespace hc2

using namespace hc2;

namespace {

// Replaces one side of the current unit and rebuilds it. Any failure after the busy test ends the
// unit, so the caller must initialise it again before further use.
VcmErrorCode setSideProfile(bool input, uint32_t size, const uint8_t* profile) {
    const int unit = g_currentUnit;
    VcmUnit& u = g_units[unit];
    if (!u.busy)
        return VCM_ERR_UNIT;
    const int kind = input ? u.params.inputKind : u.params.outputKind;
    // The first four profile bytes declare its size, which must equal the size passed in.
    if (kind != VCM_KIND_ICC || !profile || size < 128 || rd32(profile) != size) {
        endUnit(unit);
        return VCM_ERR_ARG;
    }
    VcmSideState& s = input ? u.in : u.out;
    try {
        // Starting from a fresh state drops the old side's table, curves and whites, and
        // kPcsUnloaded makes buildUnit load this side again. The bytes are copied, so the caller's
        // buffer is not kept.
        VcmSideState fresh;
        fresh.isInput = input;
        fresh.pcs = kPcsUnloaded;
        fresh.profile.assign(profile, profile + size);
        s = std::move(fresh);
    } catch (const std::bad_alloc&) {
        endUnit(unit);
        return VCM_ERR_MEMORY;
    }
    // Reset before the rebuild: with the old flag still set, buildUnit could return early and keep
    // the previous transform.
    u.flag = VCM_PIPE_NONE;
    u.lut.clear();
    u.fast8.clear();
    if (u.params.option == VCM_OPTION_8BIT_READY)
        u.params.option = VCM_OPTION_8BIT;  // the 8-bit tables belong to the old side
    if (VcmErrorCode rc = buildUnit(unit); rc) {
        endUnit(unit);
        return rc;
    }
    return VCM_OK;
}

}  // namespace

extern "C" {

VcmErrorCode VCMSetInIccProfile(uint32_t size, const uint8_t* profile) {
    return setSideProfile(true, size, profile);
}
VcmErrorCode VCMSetOutIccProfile(uint32_t size, const uint8_t* profile) {
    return setSideProfile(false, size, profile);
}

}  // extern "C"
