// Measurement data files: header keywords, grid filling, whites, and crafted files refused.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "colorlib/huecore2.h"
#include "colorlib/vcm_engine.h"
#include "tests/support/colour_oracle.h"

namespace {

// Checks how the colour engine loads measurement text files as an input side. Each test adjusts a
// Spec, writeMeasurement turns it into a file, and SVCMInit loads that file into a unit, directly
// or through open. The tests then read the unit's state in hc2::g_units or compare the error code.
// They all use unit 0, so a unit that was opened is closed with SVCMEnd before the next one is set
// up.
struct Spec {
    const char* cls = "Display";
    int inputs = 3, outputs = 3, grid = 3;
    // Names the first PCS column only; the other two are written as Y and Z whatever this says.
    const char* axis = "CIE_X";
    const char* white = "95.05\t100\t108.9";
    const char* black = "0.5\t0.5\t0.5";
    // Used on the InputChannels line alone, so a case can spoil one keyword and leave the rest
    // well formed.
    const char* sep = "\t";
    int lines = -1;  // measurement lines written; -1: the full grid
};

// The stream closes on return, so the file is complete before the caller opens it.
std::string writeMeasurement(const Spec& s, const char* name) {
    const std::string path = kvtest::outDir() + "/" + name;
    std::ofstream f(path, std::ios::trunc);
    f << "CTI1\nBEGIN_DATA_FORMAT\n";
    f << "Class\tMonitor " << s.cls << " data\n";
    f << "InputChannels" << s.sep << s.inputs << "\n";
    f << "OutputChannels\t" << s.outputs << "\n";
    f << "Axis";
    for (int i = 0; i < s.inputs; ++i) f << "\tD" << i;
    f << "\t" << s.axis << "\tY\tZ\n";
    f << "DimData\t" << s.grid << "\n";
    f << "WHITE_POINT\t" << s.white << "\n";
    f << "BLACK_POINT\t" << s.black << "\n";
    f << "BEGIN_DATA\n";
    // A substring match, so "xxDisplayxx" also gets one device column per input; other classes get
    // three.
    const bool display = std::string(s.cls).find("Display") != std::string::npos;
    // The full count is grid cubed even with four inputs: grid 9 gives 729 lines, not 6561.
    const int lines = s.lines >= 0 ? s.lines : s.grid * s.grid * s.grid;
    for (int i = 0; i < lines; ++i) {
        f << "P" << i;
        const int devices = display ? s.inputs : 3;
        for (int d = 0; d < devices; ++d) f << "\t0";
        // A colour that changes with the line, so the order of nodes shows.
        f << "\t" << 10 + i % 50 << "\t" << 20 + i % 40 << "\t" << 5 + i % 30 << "\n";
    }
    return path;
}

// Returns the code from SVCMInit unchecked, so callers can expect failure as well as success; a
// successful call leaves the unit open for SVCMEnd.
VcmErrorCode open(const std::string& path, int unit = 0) {
    VcmUnitParams p{};
    p.inputKind = VCM_KIND_MEASUREMENT;
    p.inputPath = path.c_str();
    p.outputKind = VCM_KIND_SRGB;
    p.pcsMode = VCM_PCS_ADAPT;
    p.bits = 16;
    p.width = 8;
    return SVCMInit(unit, &p);
}

TEST(MeasurementFile, DisplayFileFillsTheGridAndScalesWhites) {
    Spec s;
    const std::string path = writeMeasurement(s, "display.ti3");
    ASSERT_EQ(open(path), 0);
    const hc2::VcmSideState& in = hc2::g_units[0].in;
    EXPECT_EQ(VCMIsUseLut(0), VCM_PIPE_LUT);
    EXPECT_EQ(in.profileClass, HC2_SIG('m', 'n', 't', 'r'));
    EXPECT_EQ(in.pcs, hc2::kSigLab);
    // The file counts on a scale of 100 and the state on a scale of 1: 95.05 becomes 0.9505, and
    // black 0.5 becomes 0.005.
    EXPECT_NEAR(in.white.X, 0.9505, 1e-9);
    EXPECT_NEAR(in.white.Y, 1.0, 1e-9);
    EXPECT_NEAR(in.white.Z, 1.089, 1e-9);
    EXPECT_NEAR(in.black.Y, 0.005, 1e-9);
    // Node 1 came from the second line: XYZ (11, 21, 6) over the white (95.05, 100, 108.9).
    VcmXYZ xyz{11 / 95.05, 21 / 100.0, 6 / 108.9};
    VcmLab lab;
    XYZ2LAB(&xyz, &lab);
    // Three values per node, so index 3 is node 1's L and index 4 its a.
    EXPECT_EQ(in.lut.grid[3], VICCPcsToFixed16(lab.L, VICC_PCS_L));
    EXPECT_EQ(in.lut.grid[4], VICCPcsToFixed16(lab.a, VICC_PCS_AB));
    // Only the return code is checked here: a pixel must pass through the loaded table without
    // error.
    uint16_t px[3] = {0x8000, 0x8000, 0x8000}, out[3];
    EXPECT_EQ(SVCMExec(0, px, out, 1), 0);
    SVCMEnd(0);
}

TEST(MeasurementFile, PrinterFileWithFourChannelsRepeatsNodes) {
    Spec s;
    s.cls = "Output";
    s.inputs = 4;
    s.grid = 9;
    s.axis = "LAB_L";
    s.white = "95\t0\t-2";
    s.black = "5\t0\t0";
    const std::string path = writeMeasurement(s, "printer.ti3");
    // Filled by hand because open always selects sRGB output, while this test asks for Lab.
    VcmUnitParams p{};
    p.inputKind = VCM_KIND_MEASUREMENT;
    p.inputPath = path.c_str();
    p.outputKind = VCM_KIND_PCS_LAB;
    p.bits = 16;
    p.width = 8;
    ASSERT_EQ(SVCMInit(0, &p), 0);
    const hc2::VcmSideState& in = hc2::g_units[0].in;
    EXPECT_EQ(in.profileClass, HC2_SIG('p', 'r', 't', 'r'));
    // Fatal on purpose, as the loops below index up to 19682. The size is 9^4 = 6561 nodes of
    // three values.
    ASSERT_EQ(in.lut.grid.size(), 6561u * 3);
    // Each of the 729 lines must fill nine consecutive nodes, so every node in a run equals the
    // run's first.
    for (size_t run = 0; run < 729; ++run)
        for (size_t k = 1; k < 9; ++k)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(in.lut.grid[(run * 9 + k) * 3 + c], in.lut.grid[run * 9 * 3 + c]) << run;
    // Neighbouring runs must differ, otherwise a constant table would pass the loop above.
    EXPECT_NE(in.lut.grid[0], in.lut.grid[9 * 3]);
    SVCMEnd(0);
}

// Each case departs from a valid default Spec in as little as possible, so a wrong code points at
// that change.
TEST(MeasurementFile, ClassAndMalformedFiles) {
    struct Case {
        const char* name;
        Spec spec;
        VcmErrorCode rc;
    } cases[] = {
        {"Display inside a word",
         [] {
             Spec s;
             s.cls = "xxDisplayxx";
             return s;
         }(),
         0},
        {"Input device",
         [] {
             Spec s;
             s.cls = "Input";
             return s;
         }(),
         0},
        {"spaces instead of tabs",
         [] {
             Spec s;
             s.sep = " ";
             return s;
         }(),
         VCM_ERR_READ},
        {"two channels",
         [] {
             Spec s;
             s.inputs = 2;
             return s;
         }(),
         VCM_ERR_READ},
        {"one channel",
         [] {
             Spec s;
             s.inputs = 1;
             return s;
         }(),
         VCM_ERR_READ},
        {"four PCS channels",
         [] {
             Spec s;
             s.outputs = 4;
             return s;
         }(),
         VCM_ERR_READ},
        {"grid of one point",
         [] {
             Spec s;
             s.grid = 1;
             return s;
         }(),
         VCM_ERR_READ},
        {"huge grid",
         [] {
             Spec s;
             // 255^4 is 4,228,250,625 nodes, which just fits in 32 bits, but three values per node
             // do not. No lines are written, since even grid cubed would be over 16 million.
             s.grid = 255;
             s.inputs = 4;
             s.lines = 0;
             return s;
         }(),
         VCM_ERR_READ},
        {"missing lines",
         [] {
             Spec s;
             // The default grid of 3 needs 27 lines.
             s.lines = 20;
             return s;
         }(),
         VCM_ERR_READ},
        {"white without values",
         [] {
             Spec s;
             s.white = "95";
             return s;
         }(),
         VCM_ERR_READ},
    };
    for (const Case& c : cases) {
        // Every case reuses one file name; the writer truncates it, so nothing carries over.
        const std::string path = writeMeasurement(c.spec, "case.ti3");
        EXPECT_EQ(open(path), c.rc) << c.name;
        // The class is compared only after a successful load.
        if (c.rc == 0) {
            const uint32_t expect = std::string(c.spec.cls) == "Input" ? HC2_SIG('s', 'c', 'n', 'r')
                                                                       : HC2_SIG('m', 'n', 't', 'r');
            EXPECT_EQ(hc2::g_units[0].in.profileClass, expect) << c.name;
        }
        // Runs after refused files too, so each case starts with the unit closed.
        SVCMEnd(0);
    }
    // A missing file has its own code, distinct from the VCM_ERR_READ given for malformed content.
    EXPECT_EQ(open(kvtest::outDir() + "/no-such.ti3"), VCM_ERR_OPEN);
    // A measurement file cannot be the output side.
    VcmUnitParams p{};
    p.inputKind = VCM_KIND_SRGB;
    p.outputKind = VCM_KIND_MEASUREMENT;
    p.outputPath = "x";
    p.bits = 16;
    EXPECT_EQ(SVCMInit(0, &p), VCM_ERR_ARG);
}

}  // namespace
