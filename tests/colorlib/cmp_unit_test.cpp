// CMP units: inner-table evaluation, inner-table files, device links, proofing, argument codes.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cstdio>
#include <fstream>
#include <tuple>
#include <vector>

#include "colorlib/huecore2.h"
#include "colorlib/vcm_engine.h"
#include "tests/colorlib/lut_profile.h"
#include "tests/support/colour_oracle.h"
#include "tests/support/file_bytes.h"

namespace {

using Bytes = std::vector<uint8_t>;

void writeFile(const std::string& path, const Bytes& b) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// An inner-table file built byte by byte: node n, output k holds value(n, k).
Bytes innerFile(int in, int out, uint16_t (*value)(int, int)) {
    // The header holds the input count, the output count and the grid size. The 17^in nodes
    // follow, with input 0 running fastest and values stored low byte first.
    Bytes b{uint8_t(in), uint8_t(out), 17};
    int nodes = 1;
    for (int i = 0; i < in; ++i) nodes *= 17;
    for (int n = 0; n < nodes; ++n)
        for (int k = 0; k < out; ++k) {
            const uint16_t v = value(n, k);
            b.push_back(uint8_t(v)), b.push_back(uint8_t(v >> 8));
        }
    // The table ends with one 32-bit offset per corner of a grid cell, counted in values. Bit i of
    // c steps input i by one node: for three outputs, corner 5 is (1 + 289) * 3 = 870.
    const int stride[4] = {1, 17, 289, 4913};
    for (int c = 0; c < (1 << in); ++c) {
        int32_t off = 0;
        for (int i = 0; i < in; ++i)
            if (c & (1 << i))
                off += stride[i];
        off *= out;
        for (int s = 0; s < 32; s += 8) b.push_back(uint8_t(uint32_t(off) >> s));
    }
    return b;
}

uint16_t ramp(int n, int k) {
    // Neighbouring nodes and outputs get different values, so a wrong node or a swapped channel
    // shows up. The modulus keeps results within 16 bits.
    return uint16_t((n * 13 + k * 1000) % 60000);
}

// Loads tables with known node values and compares the evaluation with a second calculation, first
// on exact nodes, where no interpolation takes part, then between nodes with four inputs, then
// with 8-bit data.
TEST(CmpUnit, InnerTableEvaluation) {
    const std::string path3 = kvtest::outDir() + "/inner3.lut", path4 = kvtest::outDir() + "/inner4.lut";
    writeFile(path3, innerFile(3, 3, ramp));
    writeFile(path4, innerFile(4, 4, ramp));
    ASSERT_EQ(CMPLoadInnerLut(0, path3.c_str()), 0);
    ASSERT_EQ(CMPLoadInnerLut(1, path4.c_str()), 0);
    // 0xFFFF on every channel is exactly the last node; 0xF000 is node 15.
    uint16_t max3[3] = {0xFFFF, 0xFFFF, 0xFFFF}, o3[3];
    ASSERT_EQ(CMPColorMatching_exec16(0, max3, o3, 1), 0);
    // Node 16 on all three axes is 16 * (1 + 17 + 289) = 4912, the last of the 4913 nodes.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(o3[k], ramp(4912, k));
    uint16_t n15[3] = {0xF000, 0xF000, 0xF000};
    CMPColorMatching_exec16(0, n15, o3, 1);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(o3[k], ramp(15 + 15 * 17 + 15 * 289, k));

    // Four inputs: weights from pairs of fractions, with 16384 as the rounding term for three outputs and
    // 15384 for four.
    const std::string path43 = kvtest::outDir() + "/inner43.lut";
    writeFile(path43, innerFile(4, 3, ramp));
    ASSERT_EQ(CMPLoadInnerLut(6, path43.c_str()), 0);
    // The first pixel lies between nodes on all four axes: 0x1800 is node 1 plus 2048 of 4096. The
    // second joins the special value 0xFFFF with 0, an exact node and the largest fraction.
    // Another 300 scattered but repeatable pixels follow.
    std::vector<uint16_t> px4 = {0x1800, 0x2400, 0x3C00, 0x4080, 0xFFFF, 0, 0xF000, 0x0FFF};
    for (int i = 0; i < 300 * 4; ++i) px4.push_back(uint16_t(uint32_t(i) * 2654435761u >> 16));
    for (const auto& [unit, outs, rounding] : {std::tuple{1, 4, 15384}, std::tuple{6, 3, 16384}}) {
        const size_t count = px4.size() / 4;
        std::vector<uint16_t> o4(count * size_t(outs));
        ASSERT_EQ(CMPColorMatching_exec16(unit, px4.data(), o4.data(), int32_t(count)), 0);
        for (size_t n = 0; n < count; ++n) {
            const uint16_t* px = &px4[n * 4];
            int64_t f[4], idx[4];
            for (int i = 0; i < 4; ++i)
                idx[i] = px[i] == 0xFFFF ? 16 : px[i] >> 12, f[i] = px[i] == 0xFFFF ? 0 : px[i] & 0xFFF;
            // Full weight is 4096 * 4096 = 2^24, which the shifts turn into 2^16 for the first
            // pair of inputs and 2^15 for the second. Their product shifted by 15 is 2^16 again,
            // so the final shift by 16 returns a node's value unchanged. The product reaches 2^31,
            // hence the 64-bit type.
            const int64_t p[4] = {((4096 - f[0]) * (4096 - f[1]) + 128) >> 8,
                                  (f[0] * (4096 - f[1]) + 128) >> 8, ((4096 - f[0]) * f[1] + 128) >> 8,
                                  (f[0] * f[1] + 128) >> 8};
            const int64_t q[4] = {((4096 - f[2]) * (4096 - f[3]) + 256) >> 9,
                                  (f[2] * (4096 - f[3]) + 256) >> 9, ((4096 - f[2]) * f[3] + 256) >> 9,
                                  (f[2] * f[3] + 256) >> 9};
            for (int k = 0; k < outs; ++k) {
                int64_t sum = 0;
                for (int c = 0; c < 16; ++c) {
                    const int64_t w = (p[c & 3] * q[c >> 2] + rounding) >> 15;
                    // This also keeps the node index inside the table: at node 16 the fraction is
                    // 0, so corners that would step to node 17 come out with weight 0, the
                    // rounding term being less than 2^15.
                    if (w == 0)
                        continue;
                    const int node = int((idx[0] + (c & 1)) + 17 * (idx[1] + ((c >> 1) & 1)) +
                                         289 * (idx[2] + ((c >> 2) & 1)) + 4913 * (idx[3] + ((c >> 3) & 1)));
                    sum += w * ramp(node, k);
                }
                // Weights are rounded one by one and may add up to slightly more than 2^16, so the
                // sum is limited to 0xFFFF.
                ASSERT_EQ(o4[n * size_t(outs) + size_t(k)], uint16_t(std::min<int64_t>(sum >> 16, 0xFFFF)))
                    << outs << " outputs, pixel " << n << ", channel " << k;
            }
        }
    }
    EXPECT_EQ(CMPColorMatching_end(6), 0);
    // 8 bits: exact products of the fractions, 255 is the last node.
    uint8_t b3[6] = {255, 255, 255, 16, 32, 48}, ob[6];
    ASSERT_EQ(CMPColorMatching_exec(0, b3, ob, 2), 0);
    EXPECT_EQ(ob[0], ramp(4912, 0) >> 8);
    EXPECT_EQ(ob[3], ramp(1 + 2 * 17 + 3 * 289, 0) >> 8);

    uint8_t ch;
    int32_t space;
    ASSERT_EQ(CMPGetInputChannels(1, &ch), 0);
    EXPECT_EQ(ch, 4);
    ASSERT_EQ(CMPGetOutputColorSpace(1, &space), 0);
    EXPECT_EQ(space, 32);  // CMYK
    // Either end function releases a unit loaded from a table. Ending unit 1 a second time is an
    // error, because it is no longer in use.
    EXPECT_EQ(CMPColorMatching_end(0), 0);
    EXPECT_EQ(CMPColorMatching_end16(1), 0);
    EXPECT_EQ(CMPColorMatching_end(1), CMP_ERR_ARG);
}

// Saves a computed table, loads it into another unit and saves it again: equal files and equal
// output show that the file holds all the unit needs for matching. Tables that break the format
// come last.
TEST(CmpUnit, InnerTableFilesRoundTrip) {
    const CmpProfileSpec lab{3, VCM_KIND_PCS_LAB, nullptr}, srgb{3, VCM_KIND_SRGB, nullptr};
    ASSERT_EQ(CMPColorMatching_init16(2, 0, &lab, &srgb), 0);
    uint8_t ch;
    ASSERT_EQ(CMPGetInputChannels(2, &ch), 0);
    EXPECT_EQ(ch, 3);
    const std::string a = kvtest::outDir() + "/saved_a.lut", b = kvtest::outDir() + "/saved_b.lut";
    ASSERT_EQ(CMPSaveInnerLut(2, a.c_str()), 0);
    const Bytes saved = kvtest::ReadFile(a);
    // Three header bytes, 4913 nodes of three 16-bit values and eight 32-bit corner offsets: 29513
    // bytes.
    EXPECT_EQ(saved.size(), 3u + 4913 * 3 * 2 + 8 * 4);
    ASSERT_EQ(CMPLoadInnerLut(7, a.c_str()), 0);
    ASSERT_EQ(CMPSaveInnerLut(7, b.c_str()), 0);
    EXPECT_EQ(kvtest::ReadFile(b), saved);
    std::vector<uint16_t> src(3000 * 3), o2(src.size()), o7(src.size());
    for (size_t i = 0; i < src.size(); ++i) src[i] = uint16_t(i * 2654435761u >> 16);
    CMPColorMatching_exec16(2, src.data(), o2.data(), 3000);
    CMPColorMatching_exec16(7, src.data(), o7.data(), 3000);
    EXPECT_EQ(o2, o7);
    CMPColorMatching_end(2);
    CMPColorMatching_end(7);

    // A CMYK table (4 in, 4 out) is 17^4 x 4 values and 16 offsets.
    const std::string c = kvtest::outDir() + "/cmyk.lut", d = kvtest::outDir() + "/cmyk2.lut";
    writeFile(c, innerFile(4, 4, ramp));
    ASSERT_EQ(CMPLoadInnerLut(3, c.c_str()), 0);
    ASSERT_EQ(CMPSaveInnerLut(3, d.c_str()), 0);
    EXPECT_EQ(kvtest::ReadFile(d), kvtest::ReadFile(c));
    CMPColorMatching_end(3);

    // Crafted files are refused.
    Bytes bad = innerFile(3, 3, ramp);
    struct Case {
        const char* name;
        Bytes bytes;
        CmpErrorCode rc;
    } cases[] = {
        {"two channels", Bytes{2, 3, 17, 0, 0}, CMP_ERR_UNUSABLE},
        {"grid 9", Bytes{3, 3, 9, 0, 0}, CMP_ERR_UNUSABLE},
        {"short", Bytes(bad.begin(), bad.begin() + 500), CMP_ERR_UNUSABLE},
        {"bad offset",
         [&] {
             Bytes x = bad;
             // This is the high byte of the last corner's offset. It turns 921 into 0x7F000399,
             // far beyond the end of the table.
             x[x.size() - 1] = 0x7F;
             return x;
         }(),
         CMP_ERR_UNUSABLE},
    };
    for (const Case& k : cases) {
        const std::string p = kvtest::outDir() + "/crafted.lut";
        writeFile(p, k.bytes);
        EXPECT_EQ(CMPLoadInnerLut(4, p.c_str()), k.rc) << k.name;
        // A refused file must not leave the unit occupied, so ending it reports an argument error.
        EXPECT_EQ(CMPColorMatching_end(4), CMP_ERR_ARG) << k.name;
    }
    // A file that does not exist has its own code, apart from one that exists but cannot be used.
    EXPECT_EQ(CMPLoadInnerLut(4, (kvtest::outDir() + "/none.lut").c_str()), CMP_ERR_NO_FILE);
}

TEST(CmpUnit, ArgumentsAndIntents) {
    const CmpProfileSpec srgb{3, VCM_KIND_SRGB, nullptr}, adobe{3, VCM_KIND_ADOBE_RGB, nullptr};
    // The first spec announces 0x400001, one more than 4 MiB, with a one-letter string behind it,
    // so it has to be refused by the number alone.
    const CmpProfileSpec big{2, 0x400001, "x"}, empty{1, 0, ""}, badId{3, 16, nullptr},
        badType{9, 0, nullptr};
    EXPECT_EQ(CMPColorMatching_init(0, 0, &big, &srgb), CMP_ERR_ARG);
    EXPECT_EQ(CMPColorMatching_init(0, 0, &empty, &srgb), CMP_ERR_NO_FILE);
    EXPECT_EQ(CMPColorMatching_init(0, 0, &badId, &srgb), CMP_ERR_ARG);
    EXPECT_EQ(CMPColorMatching_init(0, 0, &badType, &srgb), CMP_ERR_ARG);
    // Units are numbered from 0, and the count reported further down is 10, so 10 is the first
    // number out of range.
    EXPECT_EQ(CMPColorMatching_init(10, 0, &srgb, &adobe), CMP_ERR_ARG);
    EXPECT_EQ(CMPColorMatching_init(0, 0, nullptr, &adobe), CMP_ERR_ARG);
    uint16_t px[3] = {1, 2, 3};
    // The failed set-ups above must have left unit 0 free for this to be refused.
    EXPECT_EQ(CMPColorMatching_exec16(0, px, px, 1), CMP_ERR_ARG);  // not in use

    // Intent 3 behaves as 1, 7 as 0.
    auto run = [&](int intent) {
        const std::string lut = oracle::lutProfile(oracle::Sig("mntr"), "cmp_lut.icc");
        const CmpProfileSpec file{1, 0, lut.c_str()};
        EXPECT_EQ(CMPColorMatching_init16(0, intent, &srgb, &file), 0) << intent;
        uint16_t in[3] = {10000, 30000, 50000}, out[3];
        CMPColorMatching_exec16(0, in, out, 1);
        CMPColorMatching_end16(0);
        return std::vector<uint16_t>(out, out + 3);
    };
    EXPECT_EQ(run(3), run(1));
    EXPECT_EQ(run(7), run(0));

    int32_t n;
    ASSERT_EQ(CMPGetColorMatching_unitno(&n), 0);
    EXPECT_EQ(n, 10);
    CmpVersion v{};
    ASSERT_EQ(CMPGetVersion(&v), 0);
    EXPECT_EQ(v.bytes[4], 4);
    EXPECT_EQ(v.bytes[6] | (v.bytes[7] << 8), 2002);

    // A unit set up twice: the engine refuses the unit in use.
    ASSERT_EQ(CMPColorMatching_init16(5, 0, &srgb, &adobe), 0);
    // The refusal must not disturb the first set-up, because the in-place check below goes on
    // using it.
    EXPECT_EQ(CMPColorMatching_init16(5, 0, &srgb, &adobe), CMP_ERR_ARG);
    // In place with the same channel counts.
    std::vector<uint16_t> buf = {1000, 2000, 3000, 1000, 2000, 3000}, copy = buf, out(6);
    CMPColorMatching_exec16(5, copy.data(), out.data(), 2);
    CMPColorMatching_exec16(5, buf.data(), buf.data(), 2);
    EXPECT_EQ(buf, out);
    CMPColorMatching_end16(5);
}

// Checks links in both directions: one written by lcms2's linkicc is loaded and compared with
// lcms2's own evaluation, and one written from a unit is loaded back and compared with that unit.
TEST(CmpUnit, DeviceLinksAgainstLinkicc) {
    const std::string path = kvtest::outDir() + "/link16.icc";
    // Removes the link of an earlier run, which would otherwise hide a failing linkicc. The
    // command's status and output are dropped, so the check for an empty file is what reports a
    // failure.
    std::remove(path.c_str());
    std::system(("linkicc -r2.1 -o '" + path + "' '*sRGB' '*sRGB' >/dev/null 2>&1").c_str());
    ASSERT_FALSE(kvtest::ReadFile(path).empty()) << "linkicc did not write the link";
    ASSERT_EQ(CMPLoadDeviceLinkProfile(0, path.c_str()), 0);
    int32_t space;
    CMPGetInputColorSpace(0, &space);
    EXPECT_EQ(space, 16);
    cmsHPROFILE link = cmsOpenProfileFromFile(path.c_str(), "r");
    // A device link already holds both ends of the transform, so lcms2 gets no second profile.
    cmsHTRANSFORM t = cmsCreateTransform(link, TYPE_RGB_16, nullptr, TYPE_RGB_16, INTENT_PERCEPTUAL, 0);
    std::vector<uint16_t> src(5000 * 3), ours(src.size()), ref(src.size());
    for (size_t i = 0; i < src.size(); ++i) src[i] = uint16_t(i * 2654435761u >> 16);
    ASSERT_EQ(CMPColorMatching_exec16(0, src.data(), ours.data(), 5000), 0);
    cmsDoTransform(t, src.data(), ref.data(), 5000);
    cmsDeleteTransform(t);
    cmsCloseProfile(link);
    int worst = 0;
    for (size_t i = 0; i < src.size(); ++i) worst = std::max(worst, std::abs(int(ours[i]) - int(ref[i])));
    // 200 of 65535 is about 0.3 percent of the scale.
    EXPECT_LE(worst, 200);  // calibrated: two resamplings of the link's grid, then 17 points
    CMPColorMatching_end(0);

    // A unit's own table written as a link reads back as the same transform.
    const CmpProfileSpec lab{3, VCM_KIND_PCS_LAB, nullptr}, srgb{3, VCM_KIND_SRGB, nullptr};
    const std::string mine = kvtest::outDir() + "/mine_link.icc";
    const std::string lut = oracle::lutProfile(oracle::Sig("mntr"), "cmp_lut.icc");
    const CmpProfileSpec file{1, 0, lut.c_str()};
    // The destination is a table-based profile, so the unit has a table to save; the matrix pair
    // at the end of this test has none.
    ASSERT_EQ(CMPColorMatching_init16(1, 0, &srgb, &file), 0);
    ASSERT_EQ(CMPSaveDeviceLinkProfile(1, mine.c_str()), 0);
    // A different unit takes the saved link, so that both stay available for the same pixels.
    ASSERT_EQ(CMPLoadDeviceLinkProfile(2, mine.c_str()), 0);
    std::vector<uint16_t> a(src.size()), b(src.size());
    CMPColorMatching_exec16(1, src.data(), a.data(), 5000);
    CMPColorMatching_exec16(2, src.data(), b.data(), 5000);
    worst = 0;
    for (size_t i = 0; i < src.size(); ++i) worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
    EXPECT_LE(worst, 64);
    CMPColorMatching_end(1);
    CMPColorMatching_end(2);
    // A matrix unit has no table to save as a link.
    const CmpProfileSpec adobe{3, VCM_KIND_ADOBE_RGB, nullptr};
    // Unit 1 can be set up again because it was ended just above.
    ASSERT_EQ(CMPColorMatching_init16(1, 0, &srgb, &adobe), 0);
    EXPECT_EQ(CMPSaveDeviceLinkProfile(1, mine.c_str()), CMP_ERR_UNUSABLE);
    CMPColorMatching_end(1);
    (void)lab;
}

// Builds a chain of three profiles, from sRGB through a smaller device space and back to sRGB, and
// compares it with the same chain in lcms2.
TEST(CmpUnit, ProofingAgainstLcms) {
    cmsToneCurve* g = cmsBuildGamma(nullptr, 2.2);
    const std::string srgb = kvtest::save(
        kvtest::rgbProfile(0.3127, 0.3290, {{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}}, g),
        "proof_srgb.icc");
    const std::string device = kvtest::save(
        kvtest::rgbProfile(0.3127, 0.3290, {{0.60, 0.34, 1}, {0.32, 0.55, 1}, {0.16, 0.08, 1}}, g),
        "proof_dev.icc");
    cmsFreeToneCurve(g);
    const CmpProfileSpec a{1, 0, srgb.c_str()}, b{1, 0, device.c_str()}, c{1, 0, srgb.c_str()};
    const CmpProfileSpec* specs[3] = {&a, &b, &c};
    // One intent per step between two profiles. The call corrects the array in place: 3 becomes 1
    // and 9 becomes 0.
    int32_t intents[2] = {3, 9};
    ASSERT_EQ(CMPColorMatching_Proofinit16(0, 3, intents, specs), 0);
    EXPECT_EQ(intents[0], 1);
    EXPECT_EQ(intents[1], 0);
    // The intents are already corrected and the profiles are the same, so the count of 2 is what
    // gets refused: a proof needs its third profile.
    EXPECT_EQ(CMPColorMatching_Proofinit16(1, 2, intents, specs), CMP_ERR_ARG);

    cmsHPROFILE hs = cmsOpenProfileFromFile(srgb.c_str(), "r"),
                hd = cmsOpenProfileFromFile(device.c_str(), "r");
    // lcms2 alternates input and output use along a chain, so the proof device appears twice.
    cmsHPROFILE chain[4] = {hs, hd, hd, hs};
    cmsHTRANSFORM t =
        cmsCreateMultiprofileTransform(chain, 4, TYPE_RGB_16, TYPE_RGB_16, INTENT_PERCEPTUAL, 0);
    ASSERT_NE(t, nullptr);
    std::vector<uint16_t> src(20000 * 3), ours(src.size()), ref(src.size());
    for (size_t i = 0; i < src.size(); ++i) src[i] = uint16_t(i * 2654435761u >> 16);
    ASSERT_EQ(CMPColorMatching_exec16(0, src.data(), ours.data(), 20000), 0);
    cmsDoTransform(t, src.data(), ref.data(), 20000);
    cmsDeleteTransform(t);
    // The comparison still needs the sRGB profile, so the profiles are closed after it.
    const kvtest::DeltaE d = kvtest::deltaE(hs, ours, ref);
    cmsCloseProfile(hs);
    cmsCloseProfile(hd);
    // Calibrated once (two 17-point samplings; gamut clipping in the proof device) and frozen.
    EXPECT_LE(d.mean, 0.5);
    EXPECT_LE(d.max, 4.0);
    CMPColorMatching_end16(0);
}

// Four-input units over a CMYK printer profile that lcms2 wrote: CMYK to RGB (three outputs) and CMYK to
// the same CMYK (four outputs). A printer side works with the D65 white whatever its profile says, so the
// oracle is two-stage: lcms2 to and from XYZ, the unit's own adaptation in between.
TEST(CmpUnit, FourInputsAgainstLcms) {
    // The source is the same in both cases, so the way from CMYK to XYZ is computed once. Each
    // case then adapts those values with the whites of its own unit and lets lcms2 go from XYZ to
    // the destination.
    const std::string cmyk = oracle::cmykProfile("cmp_cmyk.icc");
    cmsToneCurve* g = cmsBuildGamma(nullptr, 2.2);
    const std::string rgb = kvtest::save(
        kvtest::rgbProfile(0.3127, 0.3290, {{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}}, g),
        "cmp_rgb.icc");
    cmsFreeToneCurve(g);
    const CmpProfileSpec src{1, 0, cmyk.c_str()}, toRgb{1, 0, rgb.c_str()};
    const size_t n = 30000;
    std::vector<uint16_t> px(n * 4);
    for (size_t i = 0; i < px.size(); ++i) px[i] = uint16_t(i * 2654435761u >> 16);
    cmsHPROFILE hc = cmsOpenProfileFromFile(cmyk.c_str(), "r"), hr = cmsOpenProfileFromFile(rgb.c_str(), "r");
    cmsHPROFILE xyz = cmsCreateXYZProfile();
    ASSERT_NE(hc, nullptr);
    // Holds lcms2's results as doubles, so the oracle loses no precision between its two stages.
    std::vector<cmsCIEXYZ> mid(n);
    cmsHTRANSFORM toXYZ = cmsCreateTransform(hc, TYPE_CMYK_16, xyz, TYPE_XYZ_DBL, INTENT_PERCEPTUAL, 0);
    cmsDoTransform(toXYZ, px.data(), mid.data(), cmsUInt32Number(n));
    cmsDeleteTransform(toXYZ);
    // Ties a destination to the lcms2 profile and pixel format that describe it, along with the
    // allowed mean and maximum colour difference.
    struct Case {
        const char* name;
        const CmpProfileSpec* dst;
        cmsHPROFILE oracleDst;
        cmsUInt32Number format;
        uint8_t outChannels;
        double mean, max;
    } cases[] = {
        // Calibrated once against lcms2 2.14 (our 17-point table resampled from the profile's through the
        // fixed-point PCS, against lcms2's own interpolation) and frozen.
        {"CMYK to RGB", &toRgb, hr, TYPE_RGB_16, 3, 0.5, 3.0},
        {"CMYK to CMYK", &src, hc, TYPE_CMYK_16, 4, 0.5, 3.0},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(CMPColorMatching_init16(0, 0, &src, c.dst), 0) << c.name;
        uint8_t in = 0, out = 0;
        CMPGetInputChannels(0, &in);
        CMPGetOutputChannels(0, &out);
        EXPECT_EQ(in, 4) << c.name;
        EXPECT_EQ(out, c.outChannels) << c.name;
        std::vector<uint16_t> ours(n * out), ref(ours.size());
        ASSERT_EQ(CMPColorMatching_exec16(0, px.data(), ours.data(), int32_t(n)), 0) << c.name;
        // The engine unit stays alive beside the inner table: take its whites and adaptation.
        const hc2::VcmUnit& u = hc2::g_units[0];
        const double wi[3] = {u.in.white.X, u.in.white.Y, u.in.white.Z},
                     wo[3] = {u.out.white.X, u.out.white.Y, u.out.white.Z};
        std::vector<cmsCIEXYZ> adapted(n);
        for (size_t i = 0; i < n; ++i) {
            // Rescales from the profile connection white to the unit's input white. The
            // fixed-point whites take 32768 as 1.0, so a colour equal to the connection white
            // comes out as exactly wi.
            const double v[3] = {mid[i].X * wi[0] / (u.in.pcsWhite[0] / 32768.0),
                                 mid[i].Y * wi[1] / (u.in.pcsWhite[1] / 32768.0),
                                 mid[i].Z * wi[2] / (u.in.pcsWhite[2] / 32768.0)};
            double r[3];
            // Applies the 3 x 3 adaptation row by row and then scales from the unit's output white
            // to the output side's connection white, the reverse of the step above.
            for (int k = 0; k < 3; ++k)
                r[k] = (u.adapt[k * 3] * v[0] + u.adapt[k * 3 + 1] * v[1] + u.adapt[k * 3 + 2] * v[2]) *
                       (u.out.pcsWhite[k] / 32768.0) / wo[k];
            adapted[i] = {r[0], r[1], r[2]};
        }
        CMPColorMatching_end16(0);
        cmsHTRANSFORM fromXYZ =
            cmsCreateTransform(xyz, TYPE_XYZ_DBL, c.oracleDst, c.format, INTENT_PERCEPTUAL, 0);
        ASSERT_NE(fromXYZ, nullptr);
        cmsDoTransform(fromXYZ, adapted.data(), ref.data(), cmsUInt32Number(n));
        cmsDeleteTransform(fromXYZ);
        // The format goes along because the two cases differ in channel count, three against four.
        const kvtest::DeltaE d = kvtest::deltaE(c.oracleDst, ours, ref, c.format);
        std::printf("%s: mean %.3f max %.3f\n", c.name, d.mean, d.max);
        EXPECT_LE(d.mean, c.mean) << c.name;
        EXPECT_LE(d.max, c.max) << c.name;
    }
    // The profiles stay open until here because the case table refers to them and the XYZ profile
    // serves both rounds.
    cmsCloseProfile(hc);
    cmsCloseProfile(hr);
    cmsCloseProfile(xyz);
}

}  // namespace
