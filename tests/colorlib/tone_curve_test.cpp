// Tone curves: table building, forward and inverse fits, and the spline they run on.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "colorlib/huecore2.h"
#include "colorlib/vcm_internal.h"

namespace {

using hc2::VcmCurveRecord;

VcmCurveRecord tableCurve(std::vector<uint16_t> t) {
    VcmCurveRecord c;
    c.count = uint32_t(t.size());
    c.table = std::move(t);
    return c;
}

TEST(ToneCurve, TwoEntryTableFitsToIdentity) {
    VcmCurveRecord c = tableCurve({0, 0xFFFF});
    ASSERT_EQ(hc2::fitForward(c), 0);
    ASSERT_EQ(c.count, 65536u);
    EXPECT_EQ(c.gamma, -1.0);
    for (int v = 0; v < 65536; ++v) ASSERT_EQ(c.table[v], v);
}

TEST(ToneCurve, LongTableIsSampledAndKeepsItsEnd) {
    // 256 entries: every 8th entry is a point (index 248 lands at x = 63736.5), then the last entry.
    // The last entry breaks the straight line, so only an appended end point reproduces it.
    std::vector<uint16_t> t(256);
    for (int i = 0; i < 256; ++i) t[i] = uint16_t(i * 200);
    t[255] = 60000;
    VcmCurveRecord c = tableCurve(t);
    ASSERT_EQ(hc2::fitForward(c), 0);
    EXPECT_EQ(c.table[65535], 60000);
    EXPECT_EQ(c.table[0], 0);
    // Between sampled points on the straight part the fit follows the line within a code.
    const double x = 100.0 / 255.0 * 65535.0;
    EXPECT_NEAR(c.table[int(x)], 100 * 200, 2);
}

TEST(ToneCurve, InverseFitKeepsFirstPointOfFlatRun) {
    // 16 entries rising, with a flat run at indices 5..8.
    std::vector<uint16_t> t(16);
    for (int i = 0; i < 16; ++i) t[i] = uint16_t(i * 4369);
    for (int i = 6; i <= 8; ++i) t[i] = t[5];
    VcmCurveRecord c = tableCurve(t);
    ASSERT_EQ(hc2::fitInverse(c), 0);
    // At the run's value the inverse answers the run's first index, not a later one.
    EXPECT_EQ(c.table[t[5]], uint16_t(5.0 / 15.0 * 65535.0));
    EXPECT_EQ(c.table[65535], 65535);
    EXPECT_EQ(c.table[0], 0);
}

TEST(ToneCurve, GammaTablesAndEvaluation) {
    VcmCurveRecord g;
    g.count = 1;
    g.gamma = 2.2;
    const uint16_t expect = uint16_t(std::pow(32768.0 / 65535.0, 2.2) * 65535.0 + 0.5);
    EXPECT_EQ(hc2::curveForward(g, 0x8000), expect);
    EXPECT_EQ(hc2::curveInput8(g, 255), 65535);
    ASSERT_EQ(hc2::buildInputTable(g, 17), 0);
    EXPECT_EQ(g.count, 65536u);
    EXPECT_EQ(g.table[0x8000], expect);

    VcmCurveRecord inv;
    inv.count = 1;
    inv.gamma = 2.2;
    ASSERT_EQ(hc2::buildOutputTable(inv, 17), 0);
    EXPECT_NEAR(inv.table[expect], 0x8000, 3);  // inverse undoes the forward curve
    EXPECT_EQ(hc2::curveOutput8(inv, 0xFFFF), 0xFF);

    // Kind 24 uses the sRGB curves in place of the gamma.
    VcmCurveRecord s;
    s.count = 1;
    s.gamma = 2.2;
    ASSERT_EQ(hc2::buildInputTable(s, 24), 0);
    EXPECT_EQ(s.table[0x8000], uint16_t(hc2::srgbDecode(32768 / 65535.0) * 65535.0 + 0.5));
    EXPECT_NEAR(hc2::srgbDecode(0.5), 0.214, 1e-3);
    EXPECT_NEAR(hc2::srgbEncode(hc2::srgbDecode(0.7)), 0.7, 1e-3);

    VcmCurveRecord identity;
    ASSERT_EQ(hc2::buildInputTable(identity, 17), 0);
    EXPECT_EQ(identity.count, 0u);
    EXPECT_EQ(hc2::curveForward(identity, 1234), 1234);
}

TEST(ToneCurve, SplinePassesThroughItsPoints) {
    const double xs[] = {0, 10, 30, 35, 100};
    const double ys[] = {5, 20, 22, 40, 41};
    ASSERT_EQ(VCMSpline_init(xs, ys, 5), 0);
    for (int k = 0; k < 5; ++k) EXPECT_DOUBLE_EQ(VCMSpline(xs[k], xs, ys, 5), ys[k]);
    EXPECT_DOUBLE_EQ(VCMSpline(-3, xs, ys, 5), 5);
    EXPECT_DOUBLE_EQ(VCMSpline(1000, xs, ys, 5), 41);
    // Hermite pieces with Catmull-Rom slopes stay within the neighbouring values here.
    const double mid = VCMSpline(20, xs, ys, 5);
    EXPECT_GT(mid, 19.0);
    EXPECT_LT(mid, 23.0);
    EXPECT_EQ(VCMSpline_end(), 0);
}

}  // namespace
