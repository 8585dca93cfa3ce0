// ICC profile records: profiles we write must read back through lcms2 and exiftool, lcms2's profiles must
// read back through us, malformed profiles must be refused with a code.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "colorlib/huecore2.h"
#include "colorlib/vcm_internal.h"
#include "tests/support/file_bytes.h"
#include "tests/support/output_dir.h"

namespace {

using hc2::rd16;
using hc2::rd32;
using hc2::wr32;
using Bytes = std::vector<uint8_t>;

// Taking a char[5] by reference accepts only literals of four characters plus the terminator, so
// short signatures must be padded, as in "CRT ".
constexpr uint32_t S(const char (&s)[5]) {
    return HC2_SIG(s[0], s[1], s[2], s[3]);
}

std::string outDir() {
    return kvtest::OutputDir("colorlib").string();
}

void writeFile(const std::string& path, const Bytes& b) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// Returns what the command printed on standard output, or an empty string when no shell could be
// started. The exit status is dropped, so callers must judge success by the output or by the file
// produced.
std::string run(const std::string& cmd) {
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p)
        return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
    return out;
}

// One entry of the profile's tag table. The offset counts from the start of the profile, and the
// size leaves out the padding after the data.
struct Tag {
    uint32_t sig, offset, size;
};

// The tag count is at byte 128 and the 12-byte entries start at 132. Nothing is checked against
// the length of the buffer, so pass only a complete profile.
std::vector<Tag> tagTable(const Bytes& p) {
    std::vector<Tag> t;
    const uint32_t n = rd32(&p[128]);
    for (uint32_t i = 0; i < n; ++i)
        t.push_back({rd32(&p[132 + 12 * i]), rd32(&p[136 + 12 * i]), rd32(&p[140 + 12 * i])});
    return t;
}

// The result points into the vector passed in, so that vector must be a named variable that
// outlives the pointer. A missing tag gives nullptr.
const Tag* findTag(const std::vector<Tag>& t, uint32_t sig) {
    for (const Tag& x : t)
        if (x.sig == sig)
            return &x;
    return nullptr;
}

// The length matters: with 8 bytes of tag header and the terminator the cprt tag is 40 bytes, a
// multiple of four, so the next tag follows without padding.
const char kCopyright[] = "Copyright 2026 Kavero test (31)";  // 31 characters
const char kDescription[] = "Kavero test display";

// A 3-input lut with a 3-point grid whose nodes are easy to recognise.
struct TestLut {
    std::vector<uint16_t> in, grid, out;
    // The record holds raw pointers into the three vectors above, so it is usable only while this
    // object lives, and a copy of the object would still point at the original's tables.
    VcmLutRecord rec{};
    TestLut(uint8_t outputs) {
        in = {0, 0xFFFF, 0, 0xFFFF, 0, 0xFFFF};
        out.clear();
        for (int c = 0; c < outputs; ++c) {
            out.push_back(0);
            out.push_back(0xFFFF);
        }
        // 2341 is odd, so the values stay distinct after wrapping to 16 bits, and a swapped or
        // shifted node shows up as a wrong value.
        for (int n = 0; n < 27 * outputs; ++n) grid.push_back(uint16_t(n * 2341 + 7));
        rec.inputChannels = 3;
        rec.outputChannels = outputs;
        rec.inputEntries = 2;
        rec.outputEntries = 2;
        rec.gridPoints = 3;
        // 0x10000 is 1.0 in signed 16.16, which makes this the identity matrix.
        rec.matrix[0] = rec.matrix[4] = rec.matrix[8] = 0x10000;
        // The pointers are taken last because a growing vector may move its storage.
        rec.inputTables = in.data();
        rec.grid = grid.data();
        rec.outputTables = out.data();
    }
};

// Builds a profile through every setter and returns its serialised bytes.
Bytes buildFullProfile() {
    ViccCreateHeader h{S("mntr"), S("MSFT"), S("M001"), S("VLMR"), S("RGB "), S("XYZ ")};
    // gtest's ASSERT macros return without a value and cannot be used in a function that returns
    // Bytes, so a failing setter is reported and building goes on.
    EXPECT_EQ(VICCCreate(nullptr, &h), 0);
    EXPECT_EQ(VICCSetCopyright(kCopyright), 0);
    EXPECT_EQ(VICCSetProfileDescription(kDescription), 0);
    // The entry count selects the kind of curve: one entry is a gamma in 8.8 fixed point (0x0233
    // is 563 / 256, about 2.2), none is the identity, and more form a sampled table.
    const uint16_t gamma = 0x0233;
    EXPECT_EQ(VICCSetRedTRC(1, &gamma), 0);
    std::vector<uint16_t> table(256);
    // The largest entry is 255 * 255 = 65025, so the squares fit 16 bits without wrapping.
    for (int i = 0; i < 256; ++i) table[i] = uint16_t(i * i);
    EXPECT_EQ(VICCSetGreenTRC(256, table.data()), 0);
    EXPECT_EQ(VICCSetBlueTRC(0, nullptr), 0);
    EXPECT_EQ(VICCSetIdealTRC(256, table.data()), 0);
    EXPECT_EQ(VICCSetRedColorant(0.4361, 0.2225, 0.0139), 0);
    EXPECT_EQ(VICCSetGreenColorant(0.3851, 0.7169, 0.0971), 0);
    EXPECT_EQ(VICCSetBlueColorant(0.1431, 0.0606, 0.7141), 0);
    EXPECT_EQ(VICCSetMediaWhitePoint(0.9505, 1.0, 1.0891), 0);
    EXPECT_EQ(VICCSetMediaBlackPoint(0.01, 0.01, 0.01), 0);
    EXPECT_EQ(VICCSetTechnology(S("dcam")), 0);
    // The empty model text of the second entry covers a description of length zero.
    ViccPseqEntry seq[2] = {{S("VLMR"), S("M001"), {0, 1}, S("dcam"), "Maker", "Model one", 0},
                            {S("ABCD"), S("M002"), {2, 3}, S("CRT "), "Other", "", 0}};
    EXPECT_EQ(VICCSetProfileSequenceDesc(2, seq), 0);
    // The gamut table has a single output channel, so its grid holds 27 values where the other
    // holds 81.
    TestLut a2b(3), gamut(1);
    EXPECT_EQ(VICCSetAToB0(&a2b.rec), 0);
    EXPECT_EQ(VICCSetBToA0(&a2b.rec), 0);
    EXPECT_EQ(VICCSetGamut(&gamut.rec), 0);
    uint8_t ramp[256];
    // A falling ramp is easy to tell from a default or identity table.
    for (int i = 0; i < 256; ++i) ramp[i] = uint8_t(255 - i);
    EXPECT_EQ(VICCSetColorSyncVCG(256, ramp, ramp, ramp), 0);
    uint32_t size = 0;
    uint8_t* bytes = nullptr;
    EXPECT_EQ(VICCGetIccProfile(&size, &bytes), 0);
    // The buffer comes from the library, so its bytes are copied before VICCEnd closes the record.
    Bytes out(bytes, bytes + size);
    EXPECT_EQ(VICCEnd(), 0);
    return out;
}

TEST(IccProfile, CreatedProfileOpensInLcms) {
    const Bytes p = buildFullProfile();
    ASSERT_GT(p.size(), 132u);
    cmsHPROFILE h = cmsOpenProfileFromMem(p.data(), cmsUInt32Number(p.size()));
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(cmsGetEncodedICCversion(h), 0x02200000u);
    EXPECT_EQ(cmsGetDeviceClass(h), cmsSigDisplayClass);
    EXPECT_EQ(cmsGetColorSpace(h), cmsSigRgbData);
    EXPECT_EQ(cmsGetPCS(h), cmsSigXYZData);
    EXPECT_EQ(cmsGetHeaderCreator(h), S("VLMR"));
    EXPECT_EQ(cmsGetHeaderModel(h), S("M001"));
    EXPECT_EQ(cmsGetHeaderManufacturer(h), S("VLMR"));
    EXPECT_EQ(rd32(&p[4]), S("Win "));  // platform MSFT

    char text[256];
    cmsGetProfileInfoASCII(h, cmsInfoDescription, "en", "US", text, sizeof text);
    EXPECT_STREQ(text, kDescription);
    cmsGetProfileInfoASCII(h, cmsInfoCopyright, "en", "US", text, sizeof text);
    EXPECT_STREQ(text, kCopyright);

    // Objects returned by cmsReadTag belong to the profile handle: they must not be freed here and
    // are valid until cmsCloseProfile.
    auto* red = static_cast<cmsToneCurve*>(cmsReadTag(h, cmsSigRedTRCTag));
    ASSERT_NE(red, nullptr);
    EXPECT_NEAR(cmsEstimateGamma(red, 0.01), 563.0 / 256.0, 0.01);
    auto* green = static_cast<cmsToneCurve*>(cmsReadTag(h, cmsSigGreenTRCTag));
    ASSERT_NE(green, nullptr);
    EXPECT_EQ(cmsGetToneCurveEstimatedTableEntries(green), 256u);
    // Entry 100 was written as 100 * 100.
    EXPECT_EQ(cmsGetToneCurveEstimatedTable(green)[100], 10000);
    auto* blue = static_cast<cmsToneCurve*>(cmsReadTag(h, cmsSigBlueTRCTag));
    ASSERT_NE(blue, nullptr);
    EXPECT_TRUE(cmsIsToneCurveLinear(blue));

    auto* wp = static_cast<cmsCIEXYZ*>(cmsReadTag(h, cmsSigMediaWhitePointTag));
    ASSERT_NE(wp, nullptr);
    // One step of signed 16.16 is about 1.5e-5, so the tolerance allows for a value cut to the
    // step below.
    EXPECT_NEAR(wp->X, 0.9505, 2e-5);
    EXPECT_NEAR(wp->Z, 1.0891, 2e-5);
    auto* rx = static_cast<cmsCIEXYZ*>(cmsReadTag(h, cmsSigRedColorantTag));
    ASSERT_NE(rx, nullptr);
    EXPECT_NEAR(rx->X, 0.4361, 2e-5);
    auto* tech = static_cast<cmsTechnologySignature*>(cmsReadTag(h, cmsSigTechnologyTag));
    ASSERT_NE(tech, nullptr);
    EXPECT_EQ(uint32_t(*tech), S("dcam"));

    // The lut16 grid comes back at node inputs.
    auto* a2b = static_cast<cmsPipeline*>(cmsReadTag(h, cmsSigAToB0Tag));
    ASSERT_NE(a2b, nullptr);
    TestLut ref(3);
    for (int n = 0; n < 27; ++n) {
        // The first input varies slowest. Grid indices 0, 1 and 2 become codes 0, 0x7FFF and
        // 0xFFFF; node 5 has indices 0, 1, 2 and its outputs are grid entries 15 to 17.
        const cmsUInt16Number in[3] = {cmsUInt16Number((n / 9) * 0x7FFF + (n / 9) / 2),
                                       cmsUInt16Number(((n / 3) % 3) * 0x7FFF + ((n / 3) % 3) / 2),
                                       cmsUInt16Number((n % 3) * 0x7FFF + (n % 3) / 2)};
        cmsUInt16Number out[3];
        cmsPipelineEval16(in, out, a2b);
        // The middle node lies at 32767.5, which no code hits exactly, so a difference of one is
        // allowed.
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(out[k], ref.grid[n * 3 + k], 1) << n;
    }
    auto* vcgt = static_cast<cmsToneCurve**>(cmsReadTag(h, cmsSigVcgtTag));
    ASSERT_NE(vcgt, nullptr);
    // The ramp falls, so input 0 gives full output and full input gives 0.
    EXPECT_EQ(cmsEvalToneCurve16(vcgt[0], 0), 0xFFFF);
    EXPECT_EQ(cmsEvalToneCurve16(vcgt[2], 0xFFFF), 0);
    EXPECT_TRUE(cmsIsTag(h, cmsSigBToA0Tag));
    EXPECT_TRUE(cmsIsTag(h, cmsSigGamutTag));
    cmsCloseProfile(h);
}

TEST(IccProfile, LayoutAlignmentAndOwnTagBytes) {
    const Bytes p = buildFullProfile();
    EXPECT_EQ(rd32(&p[0]), p.size());
    const std::vector<Tag> tags = tagTable(p);
    // One tag for each setter called in buildFullProfile. A setter added there changes this count
    // and the first tag offset below.
    ASSERT_EQ(tags.size(), 17u);
    // Tags keep the order their setters first created them.
    EXPECT_EQ(tags[0].sig, S("cprt"));
    EXPECT_EQ(tags[1].sig, S("desc"));
    EXPECT_EQ(tags[0].offset, 132u + 12 * 17);
    // Walks the tags in table order and expects each to start where the one before it ended,
    // rounded up to four bytes. The desc tag is 19 + 1 + 90 = 110 bytes, so the next starts 112
    // after it. The last one must end exactly at the end of the profile.
    uint32_t expectNext = tags[0].offset;
    for (const Tag& t : tags) {
        EXPECT_EQ(t.offset % 4, 0u);
        EXPECT_EQ(t.offset, expectNext);
        expectNext = t.offset + ((t.size + 3) & ~3u);
    }
    EXPECT_EQ(expectNext, p.size());
    EXPECT_EQ(tags[0].size, 40u);  // 8 + 31 + 1
    EXPECT_EQ(tags[1].offset, tags[0].offset + 40);
    EXPECT_EQ(findTag(tags, S("desc"))->size, std::strlen(kDescription) + 1 + 90);
    // 18 bytes of header, then three channels of 256 one-byte entries.
    EXPECT_EQ(findTag(tags, S("vcgt"))->size, 18u + 3 * 256);
    // After 52 bytes of header everything is 16 bits wide: 6 input entries, 81 grid values and 6
    // output entries, 238 bytes in all.
    EXPECT_EQ(findTag(tags, S("A2B0"))->size, 52u + 2 * (3 * 2 + 3 * (27 + 2)));

    // The sequence description, built here byte by byte.
    Bytes expect(12, 0);
    // Appends a value with its highest byte first, the byte order of ICC profiles.
    auto put32 = [&](uint32_t v) {
        for (int s = 24; s >= 0; s -= 8) expect.push_back(uint8_t(v >> s));
    };
    // Appends the text and then 83 zero bytes, the terminator among them: "Maker" takes 88 bytes
    // and an empty text 83. The copy follows the resize because resizing may move the buffer.
    auto putText = [&](const char* t) {
        const size_t start = expect.size();
        expect.resize(start + std::strlen(t) + 83, 0);
        std::memcpy(&expect[start], t, std::strlen(t));
    };
    wr32(&expect[0], S("pseq"));
    wr32(&expect[8], 2);
    put32(S("VLMR")), put32(S("M001")), put32(0), put32(1), put32(S("dcam"));
    putText("Maker"), putText("Model one");
    put32(S("ABCD")), put32(S("M002")), put32(2), put32(3), put32(S("CRT "));
    putText("Other"), putText("");
    const Tag* seq = findTag(tags, S("pseq"));
    ASSERT_NE(seq, nullptr);
    // Equal sizes are required first, so the byte comparison below covers the whole tag.
    ASSERT_EQ(seq->size, expect.size());
    EXPECT_EQ(Bytes(p.begin() + seq->offset, p.begin() + seq->offset + seq->size), expect);

    // Header as a new profile gets it.
    EXPECT_EQ(rd32(&p[8]), 0x02200000u);
    EXPECT_EQ(rd32(&p[36]), S("acsp"));
    EXPECT_EQ(rd32(&p[68]), 0x0000F6D5u);
    EXPECT_EQ(rd32(&p[72]), 0x00010000u);
    EXPECT_EQ(rd32(&p[76]), 0x0000D32Bu);
    EXPECT_EQ(rd32(&p[80]), S("VLMR"));
    // The year of creation depends on when the test runs, so only a lower bound can be checked.
    EXPECT_GE(rd16(&p[24]), 2024);
}

TEST(IccProfile, ExiftoolListsDescriptionAndCopyright) {
    const std::string path = outDir() + "/created.icc";
    writeFile(path, buildFullProfile());
    // Needs exiftool on the path. If it cannot be run, the output is empty and both searches below
    // fail.
    const std::string out = run("exiftool -ICC_Profile:all '" + path + "'");
    EXPECT_NE(out.find(kDescription), std::string::npos) << out;
    EXPECT_NE(out.find(kCopyright), std::string::npos) << out;
}

TEST(IccProfile, ReadsBackWhatItWrote) {
    const Bytes p = buildFullProfile();
    ASSERT_EQ(VICCSetIccProfile(uint32_t(p.size()), p.data()), 0);
    // A record opened for reading is not serialised again.
    uint32_t size = 7;
    uint8_t* bytes = nullptr;
    // The call reports success but leaves both outputs at their starting values, so the return
    // code alone does not tell a caller that bytes were delivered.
    EXPECT_EQ(VICCGetIccProfile(&size, &bytes), 0);
    EXPECT_EQ(size, 7u);
    EXPECT_EQ(bytes, nullptr);

    uint32_t count;
    uint16_t* values;
    ASSERT_EQ(VICCRedTRC(&count, &values), 0);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(values[0], 0x0233);
    ASSERT_EQ(VICCGreenTRC(&count, &values), 0);
    EXPECT_EQ(count, 256u);
    // The last entry shows that the whole table was read.
    EXPECT_EQ(values[255], 65025);
    char* text;
    ASSERT_EQ(VICCProfileDescription(&text), 0);
    EXPECT_STREQ(text, kDescription);
    ASSERT_EQ(VICCCopyright(&text), 0);
    EXPECT_STREQ(text, kCopyright);
    uint32_t tech;
    ASSERT_EQ(VICCTechnology(&tech), 0);
    EXPECT_EQ(tech, S("dcam"));
    double xyz[3];
    ASSERT_EQ(VICCMediaBlackPoint(xyz), 0);
    EXPECT_NEAR(xyz[0], 0.01, 2e-5);
    VcmLutRecord lut;
    ASSERT_EQ(VICCGamut(&lut), 0);
    EXPECT_EQ(lut.outputChannels, 1);
    // Entry 26 is the last of the one-output grid and entry 80 below the last of the three-output
    // grid, so a grid that was cut short or read with the wrong channel count is noticed.
    EXPECT_EQ(lut.grid[26], uint16_t(26 * 2341 + 7));
    ASSERT_EQ(VICCBToA0(&lut), 0);
    EXPECT_EQ(lut.grid[80], uint16_t(80 * 2341 + 7));
    EXPECT_EQ(VICCAToB1(&lut), VCM_ERR_NO_TAG);  // a missing tag leaves the record open
    ViccHeaderFields f;
    ASSERT_EQ(VICCGetHeader(&f), 0);
    EXPECT_EQ(f.size, p.size());
    EXPECT_EQ(f.deviceClass, S("mntr"));
    EXPECT_EQ(f.illuminant[0], 0xF6D5);  // truncated, as every s15Fixed16 the library writes
    uint32_t cls;
    EXPECT_EQ(VICCDeviceClass(&cls), 0);
    EXPECT_EQ(cls, S("mntr"));
    EXPECT_EQ(VICCVersion(), 0x02200000u);
    EXPECT_EQ(VICCProfileSize(), p.size());
    // Setters need a writable record: 16, and the record is cleared.
    EXPECT_EQ(VICCSetTechnology(S("CRT ")), VCM_ERR_PROFILE);
    EXPECT_EQ(VICCTechnology(&tech), VCM_ERR_PROFILE);
    // Closing a record that the failed setter has already cleared still succeeds.
    EXPECT_EQ(VICCEnd(), 0);

    ViccPseqEntry five[5] = {};
    ViccCreateHeader h{S("mntr"), S("APPL"), 0, 0, S("RGB "), S("XYZ ")};
    ASSERT_EQ(VICCCreate(nullptr, &h), 0);
    // Two entries were accepted in buildFullProfile, five are too many. The refusal is followed by
    // VICCEnd and a fresh VICCCreate.
    EXPECT_EQ(VICCSetProfileSequenceDesc(5, five), VCM_ERR_PROFILE);
    EXPECT_EQ(VICCEnd(), 0);
    ASSERT_EQ(VICCCreate(nullptr, &h), 0);
    ASSERT_EQ(VICCGetIccProfile(&size, &bytes), 0);
    // The platform code is translated on writing: APPL becomes "appl", as MSFT becomes "Win ".
    EXPECT_EQ(rd32(bytes + 4), S("appl"));
    // With no tags set, the profile is just the 128-byte header and a tag count of zero.
    EXPECT_EQ(size, 132u);
    VICCEnd();
}

// Profiles written by lcms2 read back with the values lcms2 reports.
TEST(IccProfile, ReadsLcmsFixtures) {
    cmsCIExyY d65;
    cmsWhitePointFromTemp(&d65, 6504);
    const cmsCIExyYTRIPLE prim{{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    // A sampled curve of 1024 entries next to the pure gamma, so both forms of curve are read from
    // a file lcms2 wrote.
    std::vector<cmsUInt16Number> t(1024);
    for (size_t i = 0; i < t.size(); ++i) t[i] = cmsUInt16Number(65535.0 * std::pow(i / 1023.0, 1.8) + 0.5);
    cmsToneCurve* tab = cmsBuildTabulatedToneCurve16(nullptr, cmsUInt32Number(t.size()), t.data());
    cmsToneCurve* curves[3] = {gamma, tab, gamma};
    cmsHPROFILE rgb = cmsCreateRGBProfile(&d65, &prim, curves);
    // The version must be set before the tags are written out: below version 4 lcms2 stores
    // curves, text and tables in the older types that the getters here read.
    cmsSetProfileVersion(rgb, 2.1);
    // A lut16 A2B0 with a recognisable grid.
    cmsPipeline* pipe = cmsPipelineAlloc(nullptr, 3, 3);
    std::vector<cmsUInt16Number> grid(5 * 5 * 5 * 3);
    // Smooth, so that lcms2's interpolation next to a node stays within a code of the node.
    for (size_t i = 0; i < grid.size(); ++i) {
        const size_t node = i / 3, k = i % 3;
        // The largest value is 48000 + 12000 + 2800 + 100 = 62900, so nothing wraps at 16 bits.
        grid[i] = cmsUInt16Number((node / 25) * 12000 + ((node / 5) % 5) * 3000 + (node % 5) * 700 + k * 50);
    }
    cmsPipelineInsertStage(pipe, cmsAT_END, cmsStageAllocCLut16bit(nullptr, 5, 3, 3, grid.data()));
    ASSERT_TRUE(cmsWriteTag(rgb, cmsSigAToB0Tag, pipe));
    const std::string path = outDir() + "/lcms_rgb.icc";
    ASSERT_TRUE(cmsSaveProfileToFile(rgb, path.c_str()));
    // cmsWriteTag keeps its own copy, so the pipeline is still ours to free.
    cmsPipelineFree(pipe);
    cmsCloseProfile(rgb);

    cmsHPROFILE h = cmsOpenProfileFromFile(path.c_str(), "r");
    ASSERT_NE(h, nullptr);
    // Both libraries now read the same file, so differences below come from reading and not from
    // the fixture.
    ASSERT_EQ(VICCInit(path.c_str()), 0);
    uint32_t count;
    uint16_t* values;
    ASSERT_EQ(VICCRedTRC(&count, &values), 0);
    EXPECT_EQ(count, 1u);
    // 2.2 * 256 is 563.2, stored as 563.
    EXPECT_EQ(values[0], 0x0233);
    ASSERT_EQ(VICCGreenTRC(&count, &values), 0);
    ASSERT_EQ(count, 1024u);
    auto* g = static_cast<cmsToneCurve*>(cmsReadTag(h, cmsSigGreenTRCTag));
    // 1023 is 33 * 31, so the stride checks both the first and the last entry.
    for (uint32_t i = 0; i < count; i += 31) EXPECT_EQ(values[i], cmsGetToneCurveEstimatedTable(g)[i]);
    double xyz[3];
    ASSERT_EQ(VICCGreenColorant(xyz), 0);
    auto* gc = static_cast<cmsCIEXYZ*>(cmsReadTag(h, cmsSigGreenColorantTag));
    EXPECT_NEAR(xyz[0], gc->X, 1e-6);
    EXPECT_NEAR(xyz[1], gc->Y, 1e-6);
    EXPECT_NEAR(xyz[2], gc->Z, 1e-6);
    VcmLutRecord lut;
    ASSERT_EQ(VICCAToB0(&lut), 0);
    EXPECT_EQ(lut.gridPoints, 5);
    auto* a2b = static_cast<cmsPipeline*>(cmsReadTag(h, cmsSigAToB0Tag));
    for (int n = 0; n < 125; n += 3) {
        // These codes fall up to about two below the exact node positions: index 4 gives 65533,
        // not 65535. The gentle slope of the grid and the tolerance below absorb that.
        const cmsUInt16Number in[3] = {cmsUInt16Number((n / 25) * 0x3FFF + (n / 25) / 4),
                                       cmsUInt16Number(((n / 5) % 5) * 0x3FFF + ((n / 5) % 5) / 4),
                                       cmsUInt16Number((n % 5) * 0x3FFF + (n % 5) / 4)};
        cmsUInt16Number out[3];
        cmsPipelineEval16(in, out, a2b);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(lut.grid[n * 3 + k], out[k], 3) << n;  // lcms2 evaluates in fixed point
    }
    char* text;
    ASSERT_EQ(VICCProfileDescription(&text), 0);
    char ref[256];
    cmsGetProfileInfoASCII(h, cmsInfoDescription, "en", "US", ref, sizeof ref);
    EXPECT_STREQ(text, ref);
    EXPECT_EQ(VICCEnd(), 0);
    cmsCloseProfile(h);
    cmsFreeToneCurve(gamma);
    cmsFreeToneCurve(tab);
}

TEST(IccProfile, ReadsEightBitLinkFromLinkicc) {
    const std::string path = outDir() + "/link8.icc";
    // A file left by an earlier run must not pass for fresh output when linkicc fails.
    std::remove(path.c_str());
    // The single quotes keep the shell from expanding the asterisks, which linkicc uses for its
    // built-in profiles.
    run("linkicc -8 -r2.1 -o '" + path + "' '*sRGB' '*Lab' >/dev/null 2>&1");
    const Bytes raw = kvtest::ReadFile(path);
    ASSERT_GT(raw.size(), 200u) << "linkicc did not write the fixture";
    // Kept in a variable because the tag pointer taken next points into it.
    const std::vector<Tag> rawTags = tagTable(raw);
    const Tag* tag = findTag(rawTags, S("A2B0"));
    ASSERT_NE(tag, nullptr);
    // The fixture must really hold the 8-bit table type, or the widening checks below would test
    // nothing.
    ASSERT_EQ(rd32(&raw[tag->offset]), S("mft1"));
    const uint8_t grid = raw[tag->offset + 10];

    ASSERT_EQ(VICCInit(path.c_str()), 0);
    VcmLutRecord lut;
    ASSERT_EQ(VICCAToB0(&lut), 0);
    // The 8-bit type stores no entry counts, since its tables have 256 entries by definition, so
    // the reader has to supply the number.
    EXPECT_EQ(lut.inputEntries, 256);
    EXPECT_EQ(lut.outputEntries, 256);
    EXPECT_EQ(lut.gridPoints, grid);
    EXPECT_EQ(lut.inputTables[255], 0xFFFF);  // 0xFF becomes 0xFFFF
    // The header is 48 bytes here, four fewer than in the 16-bit type, which also stores two entry
    // counts. Three input tables of 256 bytes come before the grid.
    const uint8_t* rawGrid = &raw[tag->offset + 48 + 3 * 256];
    const size_t nodes = size_t(grid) * grid * grid * 3;
    // Multiplying by 257 repeats the byte in both halves, so 0x80 becomes 0x8080.
    for (size_t i = 0; i < nodes; i += 97) ASSERT_EQ(lut.grid[i], rawGrid[i] * 257) << i;

    cmsHPROFILE h = cmsOpenProfileFromFile(path.c_str(), "r");
    ASSERT_NE(h, nullptr);
    auto* pipe = static_cast<cmsPipeline*>(cmsReadTag(h, cmsSigAToB0Tag));
    ASSERT_NE(pipe, nullptr);
    // The first node, the last and two between. Node 20000 exists only if the grid has at least 28
    // points per input.
    for (int n : {0, 1000, 20000, int(nodes / 3) - 1}) {
        const int i0 = n / (grid * grid), i1 = (n / grid) % grid, i2 = n % grid;
        // Rounds to the code nearest the node: with 33 points, index 1 gives (65535 + 16) / 32 =
        // 2048.
        auto at = [&](int i) { return cmsUInt16Number((i * 65535 + (grid - 1) / 2) / (grid - 1)); };
        const cmsUInt16Number in[3] = {at(i0), at(i1), at(i2)};
        cmsUInt16Number out[3];
        cmsPipelineEval16(in, out, pipe);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(lut.grid[n * 3 + k], out[k], 300) << n;  // 8-bit output tables
    }
    cmsCloseProfile(h);
    EXPECT_EQ(VICCEnd(), 0);
}

// A small valid profile the malformed cases start from: wtpt, rTRC, desc.
Bytes smallProfile() {
    ViccCreateHeader h{S("mntr"), S("MSFT"), 0, 0, S("RGB "), S("XYZ ")};
    VICCCreate(nullptr, &h);
    VICCSetMediaWhitePoint(0.9642, 1.0, 0.8249);
    const uint16_t g = 0x0233;
    VICCSetRedTRC(1, &g);
    VICCSetProfileDescription("small");
    // Adds an A2B0 table as well, which the lut cases damage.
    TestLut lut(3);
    VICCSetAToB0(&lut.rec);
    uint32_t size;
    uint8_t* bytes;
    // Return codes are not checked in this function. The malformed-profile test reads the
    // untouched result first and stops if that fails.
    VICCGetIccProfile(&size, &bytes);
    Bytes p(bytes, bytes + size);
    VICCEnd();
    return p;
}

// Calls every getter that could touch the damaged data; returns the first failure.
VcmErrorCode readAll() {
    double xyz[3];
    uint32_t count;
    uint16_t* v;
    char* text;
    VcmLutRecord lut;
    // The plus sign turns each lambda into a plain function pointer, giving all four the same type
    // so that they can share one list.
    for (auto step : {+[]() {
                          double x[3];
                          return VICCMediaWhitePoint(x);
                      },
                      +[]() {
                          uint32_t c;
                          uint16_t* p;
                          return VICCRedTRC(&c, &p);
                      },
                      +[]() {
                          char* t;
                          return VICCProfileDescription(&t);
                      },
                      +[]() {
                          VcmLutRecord l;
                          return VICCAToB0(&l);
                      }}) {
        // Stops at the first refusal. Tags read earlier are undamaged in the cases below, so the
        // code returned comes from the tag under test.
        const VcmErrorCode rc = step();
        if (rc != 0)
            return rc;
    }
    (void)xyz, (void)count, (void)v, (void)text, (void)lut;
    return 0;
}

TEST(IccProfile, MalformedProfilesAreRefused) {
    const Bytes base = smallProfile();
    ASSERT_EQ(VICCSetIccProfile(uint32_t(base.size()), base.data()), 0);
    // The untouched profile must read completely, otherwise a later refusal would prove nothing
    // about the edit.
    ASSERT_EQ(readAll(), 0);
    VICCEnd();
    const std::vector<Tag> tags = tagTable(base);
    // Gives the byte position of a tag's table entry; its offset field is at +4 and its size at
    // +8. Cases without a tag get 0, and their edits ignore it.
    auto entry = [&](uint32_t sig) {
        for (size_t i = 0; i < tags.size(); ++i)
            if (tags[i].sig == sig)
                return 132 + 12 * i;
        return size_t(0);
    };
    const uint32_t wtpt = findTag(tags, S("wtpt"))->offset, trc = findTag(tags, S("rTRC"))->offset,
                   desc = findTag(tags, S("desc"))->offset, a2b = findTag(tags, S("A2B0"))->offset;
    // Opening must catch a bad version, tag count or tag range. Damage inside a tag, or a size
    // that only its type rules out, is left to the getter. In the wrapping case the desc tag is 96
    // bytes, and 0xFFFFFFF0 + 0x60 in 32 bits is 0x50, which would look like a valid end.
    struct Case {
        const char* name;
        // An edit changes either the table entry at entryOf or the tag's own data at the offset
        // at.
        void (*edit)(Bytes&, size_t entryOf, uint32_t at);
        uint32_t tag;
        VcmErrorCode open;  // result of opening; 0 when a getter must refuse it
    } cases[] = {
        {"tag past the end", [](Bytes& p, size_t e, uint32_t) { wr32(&p[e + 8], rd32(&p[e + 8]) + 0x1000); },
         S("desc"), VCM_ERR_READ},
        {"offset wraps", [](Bytes& p, size_t e, uint32_t) { wr32(&p[e + 4], 0xFFFFFFF0); }, S("desc"),
         VCM_ERR_READ},
        {"huge tag count", [](Bytes& p, size_t, uint32_t) { wr32(&p[128], 0xFFFFFFFF); }, 0, VCM_ERR_READ},
        {"unknown version", [](Bytes& p, size_t, uint32_t) { wr32(&p[8], 0x07000000); }, 0, VCM_ERR_READ},
        {"version 1", [](Bytes& p, size_t, uint32_t) { wr32(&p[8], 0x01000000); }, 0, VCM_ERR_READ},
        {"oversize XYZ tag", [](Bytes& p, size_t e, uint32_t) { wr32(&p[e + 8], 28); }, S("wtpt"), 0},
        {"v4 para curve", [](Bytes& p, size_t, uint32_t at) { wr32(&p[at], HC2_SIG('p', 'a', 'r', 'a')); },
         S("rTRC"), 0},
        {"curve count past tag", [](Bytes& p, size_t, uint32_t at) { wr32(&p[at + 8], 0x7FFFFFFF); },
         S("rTRC"), 0},
        {"desc count past tag", [](Bytes& p, size_t, uint32_t at) { wr32(&p[at + 8], 0xFFFFFF00); },
         S("desc"), 0},
        {"lut grid of one point", [](Bytes& p, size_t, uint32_t at) { p[at + 10] = 1; }, S("A2B0"), 0},
        {"lut grid larger than tag", [](Bytes& p, size_t, uint32_t at) { p[at + 8] = 15, p[at + 10] = 255; },
         S("A2B0"), 0},
        {"lut type unknown", [](Bytes& p, size_t, uint32_t at) { wr32(&p[at], HC2_SIG('m', 'A', 'B', ' ')); },
         S("A2B0"), 0},
        {"lut short tag", [](Bytes& p, size_t e, uint32_t) { wr32(&p[e + 8], 40); }, S("A2B0"), 0},
    };
    for (const Case& c : cases) {
        // Each case damages a fresh copy, so edits do not add up and the offsets taken from the
        // base stay valid.
        Bytes p = base;
        const uint32_t at = c.tag == S("wtpt")   ? wtpt
                            : c.tag == S("rTRC") ? trc
                            : c.tag == S("desc") ? desc
                                                 : a2b;
        c.edit(p, entry(c.tag), at);
        const VcmErrorCode open = VICCSetIccProfile(uint32_t(p.size()), p.data());
        if (c.open != 0) {
            EXPECT_EQ(open, c.open) << c.name;
        } else {
            ASSERT_EQ(open, 0) << c.name;
            // Opening succeeded, so the refusal has to come from a getter.
            EXPECT_EQ(readAll(), VCM_ERR_PROFILE) << c.name;
        }
        // Called after a refused opening too, so that the next case starts with no record open.
        VICCEnd();
    }

    // Size argument different from the header's size: 16.
    EXPECT_EQ(VICCSetIccProfile(uint32_t(base.size()) - 4, base.data()), VCM_ERR_PROFILE);

    // Files: a size field of 0xFFFFFFFF, a truncated profile, a file shorter than a header, no file.
    const std::string dir = outDir();
    Bytes huge = base;
    wr32(&huge[0], 0xFFFFFFFF);
    writeFile(dir + "/huge.icc", huge);
    EXPECT_EQ(VICCInit((dir + "/huge.icc").c_str()), VCM_ERR_READ);
    // The header and the table of four tags end at byte 180, so 200 bytes leave them whole and cut
    // the tag data. The header still states the full size.
    writeFile(dir + "/truncated.icc", Bytes(base.begin(), base.begin() + 200));
    EXPECT_EQ(VICCInit((dir + "/truncated.icc").c_str()), VCM_ERR_READ);
    writeFile(dir + "/short.icc", Bytes(base.begin(), base.begin() + 60));
    EXPECT_EQ(VICCInit((dir + "/short.icc").c_str()), VCM_ERR_READ);
    // Only a file that cannot be opened gives this code; the damaged files above open and then
    // fail to read.
    EXPECT_EQ(VICCInit((dir + "/missing.icc").c_str()), VCM_ERR_OPEN);
    VICCEnd();
}

TEST(IccProfile, VersionAndSizeLimits) {
    const uint32_t fiveMB = 5 * 1024 * 1024;
    // The zero fill also makes the tag count 0, so only the version and the size can decide the
    // result.
    Bytes p(fiveMB, 0);
    wr32(&p[0], fiveMB);
    wr32(&p[36], S("acsp"));
    // At 5 MB versions 2.1 and 4.0 open while 4.2 and 6.0 are refused. The 132-byte profile below
    // opens as 6.0, so the refusal there depends on size as well as version.
    struct Case {
        uint32_t version;
        VcmErrorCode rc;
    } cases[] = {{0x04200000, VCM_ERR_READ}, {0x02100000, 0}, {0x04000000, 0}, {0x06000000, VCM_ERR_READ}};
    for (const Case& c : cases) {
        wr32(&p[8], c.version);
        EXPECT_EQ(VICCSetIccProfile(fiveMB, p.data()), c.rc) << std::hex << c.version;
        VICCEnd();
    }
    // A small profile of the highest accepted version reads; one above it does not.
    Bytes small(132, 0);
    wr32(&small[0], 132);
    wr32(&small[8], 0x06000000);
    EXPECT_EQ(VICCSetIccProfile(132, small.data()), 0);
    // The version is compared as the whole 32-bit field, so one more in the lowest bit is already
    // too high.
    wr32(&small[8], 0x06000001);
    EXPECT_EQ(VICCSetIccProfile(132, small.data()), VCM_ERR_READ);
    VICCEnd();
}

TEST(IccProfile, WriteBackKeepsBackup) {
    const std::string path = outDir() + "/writeback.icc";
    writeFile(path, Bytes{'O', 'L', 'D', '1'});
    // An older backup is already in place, so the test also shows that the new backup replaces it.
    writeFile(path + ".bak", Bytes{'O', 'L', 'D', 'E', 'R'});
    ViccCreateHeader h{S("scnr"), S("MSFT"), 0, 0, S("RGB "), S("XYZ ")};
    ASSERT_EQ(VICCCreate(path.c_str(), &h), 0);
    ASSERT_EQ(VICCSetProfileDescription("written back"), 0);
    // The profile reaches the disk here, when the record is closed. The former file moves to the
    // .bak name.
    ASSERT_EQ(VICCEnd(), 0);
    EXPECT_EQ(kvtest::ReadFile(path + ".bak"), (Bytes{'O', 'L', 'D', '1'}));
    const Bytes written = kvtest::ReadFile(path);
    ASSERT_GE(written.size(), 132u);
    EXPECT_EQ(rd32(&written[60]), 3u);  // a scanner profile gets its attribute bits
    ASSERT_EQ(VICCInit(path.c_str()), 0);
    char* text;
    ASSERT_EQ(VICCProfileDescription(&text), 0);
    EXPECT_STREQ(text, "written back");
    VICCEnd();

    // A folder that does not exist: 18, nothing written, the record stays writable.
    const std::string bad = outDir() + "/no/such/folder/p.icc";
    ASSERT_EQ(VICCCreate(bad.c_str(), &h), 0);
    EXPECT_EQ(VICCEnd(), VCM_ERR_OPEN);
    // A setter that succeeds shows the failed VICCEnd kept the record open and writable.
    EXPECT_EQ(VICCSetTechnology(S("CRT ")), 0);
    // VICCEnd has just failed on this path, so the test finishes with a null VICCInit instead of
    // calling it again.
    VICCInit(nullptr);
}

}  // namespace
