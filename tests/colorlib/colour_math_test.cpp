// Colour arithmetic and PCS encodings, checked against the library's own edge cases and against lcms2.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <random>

#include "colorlib/huecore2.h"
#include "colorlib/vcm_internal.h"

namespace {

// Values outside a format's range clamp to its end codes instead of wrapping, and a type the
// converter does not know gives all ones. Fractions are dropped: 1.8 * 256 is 460.8 and the
// expected 0x01CC is 460.
TEST(ColourMath, FixedPointCodes) {
    struct Case {
        double value;
        uint32_t type;
        uint16_t code;
    } cases[] = {
        {-1.0, VICC_SF15, 0x8000},
        {1.0, VICC_SF15, 0x7FFF},
        {-3.0, VICC_SF15, 0x8000},
        {0.5, VICC_SF15, 0x4000},
        {2.2, VICC_SF16, 0x0233},
        {1.8, VICC_SF16, 0x01CC},
        {200.0, VICC_SF16, 0x7FFF},
        {-200.0, VICC_SF16, 0x8000},
        {-1.5, VICC_SF16, 0xFE80},
        {255.5, VICC_UF16, 0xFF80},
        {300.0, VICC_UF16, 0xFFFF},
        {-1.0, VICC_UF16, 0},
        {1.0, HC2_SIG('x', 'x', 'x', 'x'), 0xFFFF},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VICCDoubleToFixed16(c.value, c.type), c.code) << c.value << " " << std::hex << c.type;

    EXPECT_DOUBLE_EQ(VICCFixed16ToDouble(0x8000, VICC_SF15), -1.0);
    // 0xFE80 read as two's complement is -384, and -384 / 256 is -1.5. The unsigned format in the
    // next check takes its top bit as magnitude instead.
    EXPECT_DOUBLE_EQ(VICCFixed16ToDouble(0xFE80, VICC_SF16), -1.5);
    EXPECT_DOUBLE_EQ(VICCFixed16ToDouble(0xFF80, VICC_UF16), 255.5);
    // An unknown type decodes to -1.0, which is also the proper value of 0x8000 in VICC_SF15, so
    // the result alone does not tell the two cases apart.
    EXPECT_DOUBLE_EQ(VICCFixed16ToDouble(0x1234, HC2_SIG('s', 'f', '3', '2')), -1.0);

    // 0.75 is a sum of powers of two, so the round trip must be exact.
    EXPECT_DOUBLE_EQ(VICCFixed32ToDouble(VICCDoubleToFixed32(0.75, VICC_SF31), VICC_SF31), 0.75);
    EXPECT_EQ(VICCDoubleToFixed32(1.0, VICC_SF32), 0x00010000u);
    EXPECT_EQ(VICCDoubleToFixed32(-0.5, VICC_SF32), 0xFFFF8000u);
    // The signed 16.16 range ends just below 32768, so 40000 and -40000 clamp to the largest and
    // smallest codes.
    EXPECT_EQ(VICCDoubleToFixed32(40000.0, VICC_SF32), 0x7FFFFFFFu);
    EXPECT_EQ(VICCDoubleToFixed32(-40000.0, VICC_SF32), 0x80000000u);
    EXPECT_EQ(VICCDoubleToFixed32(1.5, VICC_UF32), 0x00018000u);
    EXPECT_EQ(VICCDoubleToFixed32(-1.0, VICC_UF32), 0u);
    EXPECT_EQ(VICCDoubleToFixed32(1.0, VICC_SF31), 0x7FFFFFFFu);
    // The 32-bit converters do not accept the 16-bit type names: encoding gives all ones, decoding
    // gives -1.0.
    EXPECT_EQ(VICCDoubleToFixed32(1.0, VICC_SF15), 0xFFFFFFFFu);
    EXPECT_DOUBLE_EQ(VICCFixed32ToDouble(1, VICC_UF16), -1.0);
}

TEST(ColourMath, PcsComponentCodes) {
    // L is scaled by 652.8, so 100 gives 65280, or 0xFF00, and the codes above it hold values
    // slightly over 100. 100.5 would need 65606 and clamps.
    EXPECT_EQ(VICCPcsToFixed16(100.0, VICC_PCS_L), 0xFF00);
    EXPECT_EQ(VICCPcsToFixed16(100.5, VICC_PCS_L), 0xFFFF);
    EXPECT_EQ(VICCPcsToFixed16(-1.0, VICC_PCS_L), 0);
    EXPECT_EQ(VICCPcsToFixed16(0.0, VICC_PCS_AB), 0x8000);
    EXPECT_EQ(VICCPcsToFixed16(-129.0, VICC_PCS_AB), 0);
    // a and b are offset by 128 and scaled by 256. 128.0 would be 65536, one more than 16 bits
    // hold, so it clamps to 0xFFFF.
    EXPECT_EQ(VICCPcsToFixed16(128.0, VICC_PCS_AB), 0xFFFF);
    EXPECT_EQ(VICCPcsToFixed16(1.0, VICC_PCS_XYZ), 0x8000);
    EXPECT_EQ(VICCPcsToFixed16(2.5, VICC_PCS_XYZ), 0xFFFF);
    EXPECT_EQ(VICCPcsToFixed16(50.0, VICC_PCS_C), 0x3200);
    EXPECT_EQ(VICCPcsToFixed16(1.0, HC2_SIG('Q', ' ', ' ', ' ')), 0xFFFF);
    // The value for an unknown component lies outside what the L, a/b and XYZ codes can decode to.
    EXPECT_DOUBLE_EQ(VICCFixed16ToPcs(0x1234, HC2_SIG('Q', ' ', ' ', ' ')), -999.0);
    EXPECT_NEAR(VICCFixed16ToPcs(0xFF00, VICC_PCS_L), 100.0, 1e-9);

    // Hue codes: a turn of 6.283184 wraps to 0; negative angles count from the other side.
    EXPECT_EQ(VICCRadToFixed16(0.0), 0);
    EXPECT_EQ(VICCRadToFixed16(3.141592), 0x8000);
    // Minus a quarter turn is three quarters of a turn counted forwards, hence 0xC000.
    EXPECT_EQ(VICCRadToFixed16(-3.141592 / 2), 0xC000);
    EXPECT_EQ(VICCRadToFixed16(6.283184), 0);
    EXPECT_NEAR(VICCFixed16ToRad(0x4000), 1.5707963, 1e-6);
}

// The 16-bit Lab and XYZ encodings are lcms2's version-2 encodings.
TEST(ColourMath, EncodingsMatchLcms) {
    std::mt19937 rng(5);
    // The upper bounds stay just inside the encodings, where a/b ends near 127.996 and XYZ near
    // 1.99997, so this loop compares scaling and rounding rather than clamping.
    std::uniform_real_distribution<double> L(0, 100), ab(-128, 127.99), xyz(0, 1.9999);
    for (int i = 0; i < 20000; ++i) {
        cmsCIELab lab{L(rng), ab(rng), ab(rng)};
        cmsUInt16Number ref[3];
        cmsFloat2LabEncodedV2(ref, &lab);
        // Exact equality also fixes the rounding: lcms2 rounds to the nearest code, so these
        // encoders must too, unlike VICCDoubleToFixed16, which drops the fraction.
        EXPECT_EQ(VICCPcsToFixed16(lab.L, VICC_PCS_L), ref[0]) << lab.L;
        EXPECT_EQ(VICCPcsToFixed16(lab.a, VICC_PCS_AB), ref[1]) << lab.a;
        EXPECT_EQ(VICCPcsToFixed16(lab.b, VICC_PCS_AB), ref[2]) << lab.b;
        cmsCIELab back;
        cmsLabEncoded2FloatV2(&back, ref);
        EXPECT_NEAR(VICCFixed16ToPcs(ref[0], VICC_PCS_L), back.L, 1e-9);
        EXPECT_NEAR(VICCFixed16ToPcs(ref[1], VICC_PCS_AB), back.a, 1e-9);

        cmsCIEXYZ x{xyz(rng), xyz(rng), xyz(rng)};
        cmsUInt16Number xref[3];
        cmsFloat2XYZEncoded(xref, &x);
        EXPECT_EQ(VICCPcsToFixed16(x.X, VICC_PCS_XYZ), xref[0]) << x.X;
        cmsCIEXYZ xback;
        cmsXYZEncoded2Float(&xback, xref);
        EXPECT_NEAR(VICCFixed16ToPcs(xref[1], VICC_PCS_XYZ), xback.Y, 1e-9);
    }
    cmsUInt16Number white[3];
    cmsCIELab l100{100, 0, 0};
    cmsFloat2LabEncodedV2(white, &l100);
    EXPECT_EQ(white[0], 0xFF00);
}

TEST(ColourMath, DoubleConversionsMatchLcms) {
    // XYZ2LAB takes no white point and expects XYZ already relative to white, so lcms2 is given a
    // white of 1, 1, 1 to make its own division neutral.
    const cmsCIEXYZ unitWhite{1.0, 1.0, 1.0};
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> d(0.0, 1.2);
    double worst = 0;
    for (int i = 0; i < 50000; ++i) {
        // Include the linear segment near black.
        const double s = i % 4 == 0 ? 0.01 : 1.0;
        // Every fourth sample lies between 0 and 0.012, on both sides of the CIE limit near
        // 0.008856 where the curve changes from linear to cube root.
        VcmXYZ x{d(rng) * s, d(rng) * s, d(rng) * s};
        VcmLab ours;
        XYZ2LAB(&x, &ours);
        cmsCIEXYZ cx{x.X, x.Y, x.Z};
        cmsCIELab ref;
        cmsXYZ2Lab(&unitWhite, &ref, &cx);
        worst = std::max(
            {worst, std::fabs(ours.L - ref.L), std::fabs(ours.a - ref.a), std::fabs(ours.b - ref.b)});

        VcmXYZ back;
        LAB2XYZ(&ours, &back);
        cmsCIEXYZ cback;
        // The reference inverse starts from our Lab, not from lcms2's, so an error of the forward
        // step is not counted a second time here.
        cmsCIELab cl{ours.L, ours.a, ours.b};
        cmsLab2XYZ(&unitWhite, &cback, &cl);
        worst = std::max(
            {worst, std::fabs(back.X - cback.X), std::fabs(back.Y - cback.Y), std::fabs(back.Z - cback.Z)});
    }
    EXPECT_LE(worst, 2e-4);
}

TEST(ColourMath, SixteenBitConversionsMatchLcms) {
    const cmsCIEXYZ unitWhite{1.0, 1.0, 1.0};
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> code(0, 0xFFFF);
    int worstL = 0, worstA = 0, worstB = 0, worstXYZ = 0;
    for (int i = 0; i < 100000; ++i) {
        // The largest code drawn is 0x83FF, about 1.03, so samples reach slightly past white at
        // 0x8000.
        uint16_t xyz[3] = {uint16_t(code(rng) % 0x8400), uint16_t(code(rng) % 0x8400),
                           uint16_t(code(rng) % 0x8400)};
        uint16_t lab[3];
        // The function also returns the third component. EXPECT_EQ binds lab[2] by reference, so
        // it is read after the call has filled the array.
        EXPECT_EQ(XYZ2Lab16(xyz, lab), lab[2]);
        cmsCIEXYZ fx{xyz[0] / 32768.0, xyz[1] / 32768.0, xyz[2] / 32768.0};
        cmsCIELab fl;
        cmsXYZ2Lab(&unitWhite, &fl, &fx);
        cmsUInt16Number ref[3];
        cmsFloat2LabEncodedV2(ref, &fl);
        worstL = std::max(worstL, std::abs(int(lab[0]) - ref[0]));
        worstA = std::max(worstA, std::abs(int(lab[1]) - ref[1]));
        worstB = std::max(worstB, std::abs(int(lab[2]) - ref[2]));

        // Lab to XYZ over the colours a real image holds (in gamut of the 16-bit XYZ encoding).
        uint16_t in[3] = {uint16_t(code(rng) % 0xFF01), uint16_t(0x4000 + code(rng) % 0x8000),
                          uint16_t(0x4000 + code(rng) % 0x8000)};
        cmsCIELab cl;
        cmsLabEncoded2FloatV2(&cl, in);
        cmsCIEXYZ cx;
        cmsLab2XYZ(&unitWhite, &cx, &cl);
        // The 16-bit XYZ codes hold neither negative values nor 2.0 and above, so such colours are
        // skipped. Y needs no lower test because it depends on L alone, which starts at 0. The XYZ
        // to Lab half of the pass has already been counted.
        if (cx.X < 0 || cx.Z < 0 || cx.X > 1.99 || cx.Y > 1.99 || cx.Z > 1.99)
            continue;
        uint16_t out[3];
        EXPECT_EQ(Lab2XYZ16(in, out), out[2]);
        cmsUInt16Number xref[3];
        cmsFloat2XYZEncoded(xref, &cx);
        for (int k = 0; k < 3; ++k) worstXYZ = std::max(worstXYZ, std::abs(int(out[k]) - xref[k]));
    }
    // The limits are in codes: 2 codes of L are about 0.003, 9 codes of a about 0.035, and 8 codes
    // of XYZ about 0.00024.
    EXPECT_LE(worstL, 2);
    EXPECT_LE(worstA, 9);
    EXPECT_LE(worstB, 4);
    EXPECT_LE(worstXYZ, 8);
}

TEST(ColourMath, SixteenBitEdgeCases) {
    uint16_t white[3] = {0x8000, 0x8000, 0x8000}, lab[3];
    XYZ2Lab16(white, lab);
    EXPECT_EQ(lab[0], 0xFF00);
    EXPECT_EQ(lab[1], 0x8000);
    EXPECT_EQ(lab[2], 0x8000);
    uint16_t black[3] = {0, 0, 0};
    XYZ2Lab16(black, lab);
    EXPECT_EQ(lab[0], 0);

    // Chroma 0x3200 is 50 and hue 0x8000 is half a turn, so the colour lies on the negative a
    // axis: a = -50, b = 0.
    uint16_t lch[3] = {0x8000, 0x3200, 0x8000}, ab[3];
    LCH2Lab16(lch, ab);
    EXPECT_EQ(ab[0], 0x8000);
    EXPECT_NEAR(ab[1], (128 - 50) * 256, 2);
    EXPECT_NEAR(ab[2], 0x8000, 2);

    // LCh round trip through the 16-bit codes.
    uint16_t labIn[3] = {0x8000, 0x9000, 0x7000}, lchOut[3], labBack[3];
    EXPECT_EQ(Lab2LCH16(labIn, lchOut), lchOut[2]);
    LCH2Lab16(lchOut, labBack);
    EXPECT_NEAR(labBack[1], labIn[1], 3);
    EXPECT_NEAR(labBack[2], labIn[2], 3);
}

TEST(ColourMath, LchHueRules) {
    struct Case {
        // Hue uses 3.141592 for pi, so these constants must match to the last digit. A neutral
        // colour gets 0, and the negative a axis gets minus pi, not plus pi.
        double a, b, h;
    } cases[] = {{0, 0, 0.0},
                 {-1, 0, -3.141592},
                 {0, 5, 1.570796},
                 {0, -5, -1.570796},
                 {-1, 1, std::atan(-1.0) + 3.141592}};
    for (const Case& c : cases) {
        VcmLab lab{50, c.a, c.b};
        VcmLCh lch;
        Lab2LCH(&lab, &lch);
        EXPECT_DOUBLE_EQ(lch.h, c.h) << c.a << "," << c.b;
        EXPECT_DOUBLE_EQ(lch.L, 50);
    }
    VcmLCh lch{40, 10, 1.0};
    VcmLab lab;
    LCH2Lab(&lch, &lab);
    EXPECT_NEAR(lab.a, 10 * std::cos(1.0), 1e-12);
    EXPECT_NEAR(lab.b, 10 * std::sin(1.0), 1e-12);
}

TEST(ColourMath, WhitesMatricesAndTables) {
    VcmXYZ w;
    EXPECT_EQ(hc2::whitePoint(2, &w), 0);
    EXPECT_DOUBLE_EQ(w.X, 0.9505);
    EXPECT_DOUBLE_EQ(w.Y, 1.0);
    EXPECT_DOUBLE_EQ(w.Z, 1.0891);
    // Indices outside the known whites return 1.
    EXPECT_EQ(hc2::whitePoint(3, &w), 1);
    EXPECT_EQ(hc2::whitePoint(8, &w), 1);

    // Index and entry are both scaled by 32768, so the table needs 32769 entries to reach 1.0.
    EXPECT_EQ(hc2::cubeRootTable()[0x8000], 32768);
    EXPECT_EQ(hc2::cubeRootTable()[0], 0);
    EXPECT_EQ(hc2::cubeRootTable()[4096], 16384);  // cube root of 1/8 is 1/2

    double m[9] = {2, 0, 0, 0, 4, 0, 1, 0, 1};
    // The inverse replaces the input matrix, so a failure here would make the comparisons below
    // meaningless.
    ASSERT_EQ(hc2::matInverse(m), 0);
    const double expect[9] = {0.5, 0, 0, 0, 0.25, 0, -0.5, 0, 1};
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(m[i], expect[i], 1e-12);
    // The second row is twice the first, so elimination leaves a zero second pivot.
    double singular[9] = {1, 2, 3, 2, 4, 6, 0, 0, 1};
    EXPECT_EQ(hc2::matInverse(singular), 3);
    // No row exchanges: a zero first pivot is refused even though the matrix is invertible.
    double swapped[9] = {0, 1, 0, 1, 0, 0, 0, 0, 1};
    EXPECT_EQ(hc2::matInverse(swapped), 3);

    EXPECT_EQ(hc2::VcmIntPower(17, 3), 4913u);
    EXPECT_EQ(hc2::VcmIntPower(17, 0), 1u);

    // Adapting a white to itself changes nothing; D65 to D50 maps the one white onto the other.
    VcmXYZ d50, d65;
    hc2::whitePoint(1, &d50);
    hc2::whitePoint(2, &d65);
    double a[9];
    hc2::adaptationMatrix(d65, d65, a);
    double same[3] = {d65.X, d65.Y, d65.Z};
    // The matrix is stored row by row and multiplies a column vector.
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(a[i * 3] * same[0] + a[i * 3 + 1] * same[1] + a[i * 3 + 2] * same[2], same[i], 2e-3);
    hc2::adaptationMatrix(d65, d50, a);
    const double target[3] = {d50.X, d50.Y, d50.Z};
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(a[i * 3] * same[0] + a[i * 3 + 1] * same[1] + a[i * 3 + 2] * same[2], target[i], 2e-3);
}

}  // namespace
