// Measurement data files: a grid of device values with the measured colour of each, read into the
// colour look-up table of a unit's input side.
//
// The file is outside input: channel counts, grid sizes and every field are checked before use.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "colorlib/vcm_engine.h"

namespace hc2 {

namespace {

// Loads a text measurement file into the look-up table of a side. loadMeasurement walks the file
// once from start to end: LineReader finds the header keywords, fields and number split and parse
// them, and the header fixes channel count, grid size, white and black. Each data line is then
// divided by the white, encoded as Lab and stored as a grid node. The side is written only after
// the whole grid has been read, so a malformed file leaves it as it was.
struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

class LineReader {
public:
    explicit LineReader(FILE* f) : f_(f) {}
    // Lines longer than the buffer arrive in pieces of 255 characters.
    bool next(std::string& line) {
        char buf[256];
        if (!std::fgets(buf, sizeof buf, f_))
            return false;
        line = buf;
        return true;
    }
    // The next line containing the keyword.
    bool find(const char* keyword, std::string& line) {
        while (next(line))
            if (line.find(keyword) != std::string::npos)
                return true;
        return false;
    }

private:
    FILE* f_;
};

std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out;
    std::string cur;
    bool any = false;
    for (char c : line) {
        // Spaces are not separators and stay inside a field. Empty fields are dropped, so later
        // columns move down when a cell is blank.
        if (c == ',' || c == '\t' || c == '\n' || c == '\r') {
            if (any)
                out.push_back(cur);
            cur.clear();
            any = false;
        } else {
            cur.push_back(c);
            any = true;
        }
    }
    if (any)
        out.push_back(cur);
    return out;
}

bool number(const std::string& s, double& v) {
    const char* b = s.data();
    const char* e = b + s.size();
    while (b < e && *b == ' ') ++b;
    // from_chars accepts neither leading blanks nor a plus sign, so both are skipped. Text after
    // the number is ignored, and NaN is refused by the v == v test.
    if (b < e && *b == '+')
        ++b;
    const auto r = std::from_chars(b, e, v);
    return r.ec == std::errc() && v == v;
}

bool integer(const std::string& s, long& v) {
    double d;
    // The range check comes before the cast so that the value fits a 32-bit long as well;
    // fractions are cut off.
    if (!number(s, d) || d < -1e9 || d > 1e9)
        return false;
    v = long(d);
    return true;
}

bool triple(const std::vector<std::string>& f, size_t first, double out[3]) {
    if (f.size() < first + 3)
        return false;
    for (int k = 0; k < 3; ++k)
        if (!number(f[first + k], out[k]))
            return false;
    return true;
}

void encodeLab(const VcmXYZ& xyz, uint16_t* node) {
    VcmLab lab;
    XYZ2LAB(&xyz, &lab);
    node[0] = VICCPcsToFixed16(lab.L, VICC_PCS_L);
    node[1] = VICCPcsToFixed16(lab.a, VICC_PCS_AB);
    node[2] = VICCPcsToFixed16(lab.b, VICC_PCS_AB);
}

}  // namespace

VcmErrorCode loadMeasurement(const char* path, VcmSideState& side) {
    if (!path)
        return VCM_ERR_OPEN;
    std::unique_ptr<FILE, FileCloser> file(std::fopen(path, "r"));
    if (!file)
        return VCM_ERR_OPEN;
    LineReader in(file.get());
    std::string line;
    std::vector<std::string> f;
    // The search only moves forward, so keywords must come in the order they are asked for here.
    // It matches substrings: BEGIN_DATA_FORMAT has to be consumed first, or the later search for
    // BEGIN_DATA would stop on it.
    auto keyword = [&](const char* k, size_t needFields) {
        if (!in.find(k, line))
            return false;
        f = fields(line);
        return f.size() >= needFields;
    };
    if (!keyword("BEGIN_DATA_FORMAT", 0) || !keyword("Class", 2))
        return VCM_ERR_READ;
    const uint32_t cls = f[1].find("Display") != std::string::npos ? sigOf("mntr")
                         : f[1].find("Input") != std::string::npos ? sigOf("scnr")
                                                                   : sigOf("prtr");
    // This flag, not the axis names, decides how data lines are read: as XYZ for mntr and scnr, as
    // Lab for prtr. The axis names decide that for the white and black points.
    const bool display = cls != sigOf("prtr");
    long n = 0, outs = 0, g = 0;
    if (!keyword("InputChannels", 2) || !integer(f[1], n))
        return VCM_ERR_READ;
    if (!keyword("OutputChannels", 2) || !integer(f[1], outs))
        return VCM_ERR_READ;
    // The measurement lines fill a three-dimensional grid (a fourth channel repeats it), so only
    // three or four device channels make a table; the measured side is always three PCS channels.
    if (n < 3 || n > 4 || outs != 3)
        return VCM_ERR_READ;
    if (!keyword("Axis", size_t(n) + 2))
        return VCM_ERR_READ;
    const bool xyzAxis = f[size_t(n) + 1].find("CIE_X") != std::string::npos;
    if (!keyword("DimData", 2) || !integer(f[1], g) || g < 2 || g > 255)
        return VCM_ERR_READ;
    uint64_t nodes = 1;
    for (long i = 0; i < n; ++i) nodes *= uint64_t(g);
    // Caps the grid at 2^27 samples before it is allocated. With four channels this allows up to
    // 81 points per axis; three channels pass even at 255.
    if (nodes * 3 > (1u << 27))
        return VCM_ERR_READ;
    double w[3], b[3];
    if (!keyword("WHITE_POINT", 4) || !triple(f, 1, w))
        return VCM_ERR_READ;
    if (!keyword("BLACK_POINT", 4) || !triple(f, 1, b))
        return VCM_ERR_READ;
    VcmXYZ white{w[0], w[1], w[2]}, black{b[0], b[1], b[2]};
    if (!xyzAxis) {
        const VcmLab wl{w[0], w[1], w[2]}, bl{b[0], b[1], b[2]};
        LAB2XYZ(&wl, &white);
        LAB2XYZ(&bl, &black);
    }
    if (!keyword("BEGIN_DATA", 0))
        return VCM_ERR_READ;
    std::vector<uint16_t> grid, inT, outT;
    try {
        grid.assign(size_t(nodes) * 3, 0);
        for (long c = 0; c < n; ++c) inT.insert(inT.end(), {0, 0xFFFF});
        outT = {0, 0xFFFF, 0, 0xFFFF, 0, 0xFFFF};
    } catch (const std::bad_alloc&) {
        return VCM_ERR_MEMORY;
    }
    const uint64_t lines = uint64_t(g) * g * g;
    const size_t first = display ? size_t(n) + 1 : 4;
    // The last channel varies fastest in the grid, so writing each printed CMYK colour g times in
    // a row fills that axis and makes the result independent of the fourth channel.
    const int repeat = !display && n == 4 ? int(g) : 1;
    size_t at = 0;
    for (uint64_t i = 0; i < lines; ++i) {
        if (!in.next(line))
            return VCM_ERR_READ;
        f = fields(line);
        double v[3];
        if (!triple(f, first, v))
            return VCM_ERR_READ;
        VcmXYZ xyz;
        if (display) {
            xyz = {v[0], v[1], v[2]};
        } else {
            const VcmLab lab{v[0], v[1], v[2]};
            LAB2XYZ(&lab, &xyz);
        }
        // A zero white component gives 0 instead of a division by zero.
        xyz.X = white.X != 0 ? xyz.X / white.X : 0;
        xyz.Y = white.Y != 0 ? xyz.Y / white.Y : 0;
        xyz.Z = white.Z != 0 ? xyz.Z / white.Z : 0;
        uint16_t node[3];
        encodeLab(xyz, node);
        for (int r = 0; r < repeat && at + 3 <= grid.size(); ++r, at += 3) std::memcpy(&grid[at], node, 6);
    }
    if (display && white.Y != 0) {
        // Rescales both points to a white of Y = 1. white.Y is the divisor throughout, so it is
        // replaced last.
        white.X /= white.Y, white.Z /= white.Y;
        black.X /= white.Y, black.Y /= white.Y, black.Z /= white.Y;
        white.Y = 1.0;
    }
    VcmLutRecord rec{};
    rec.inputChannels = uint8_t(n);
    rec.outputChannels = 3;
    rec.inputEntries = rec.outputEntries = 2;
    rec.gridPoints = uint8_t(g);
    rec.matrix[0] = rec.matrix[4] = rec.matrix[8] = 0x10000;
    rec.inputTables = inT.data();
    rec.outputTables = outT.data();
    rec.grid = grid.data();
    // assign copies the tables, so rec may point at vectors that go away when this function
    // returns.
    if (VcmErrorCode rc = side.lut.assign(rec); rc)
        return rc;
    side.profileClass = cls;
    side.inChannels = uint8_t(n);
    side.outChannels = 3;
    side.deviceSpace = n == 4 ? kSigCMYK : kSigRGB;
    setWhite(side, white);
    side.black = black;
    side.black16[0] = VICCPcsToFixed16(black.X, VICC_PCS_XYZ);
    side.black16[1] = VICCPcsToFixed16(black.Y, VICC_PCS_XYZ);
    side.black16[2] = VICCPcsToFixed16(black.Z, VICC_PCS_XYZ);
    XYZ2Lab16(side.white16, side.whiteLab);
    XYZ2Lab16(side.black16, side.blackLab);
    side.pcs = kSigLab;
    return VCM_OK;
}

}  // namespace hc2
