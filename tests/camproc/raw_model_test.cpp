// Per-model tables, white-balance presets and tone curves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "camproc/raw_develop.h"
#include "camproc/raw_model.h"

namespace {

VrwDevelopSettings Calibration() {
    VrwDevelopSettings s{};
    for (int i = 0; i < 12; ++i) {
        s.calibration1[i] = static_cast<uint16_t>(1000 + 16 * i);
    }
    return s;
}

TEST(RawModel, WhiteBalancePresets) {
    const struct {
        int32_t model;
        bool calibrated;
        int preset;
        uint16_t red, blue;
    } cases[] = {
        {1, true, 1, 1032, 1048},    {1, true, 3, 1000, 1016},  {1, true, 5, 1127, 1139},
        {1, true, 6, 1373, 1429},    {1, true, 7, 1117, 1060},  {1, true, 9, 1028, 1040},
        {1, true, 10, 1109, 1060},   {1, true, 11, 1128, 1144}, {1, true, 12, 1332, 1052},
        {255, false, 5, 1127, 1139}, {9, true, 5, 1202, 1137},  {0, false, 2, 1078, 943},
        {0, false, 1, 992, 1099},    {0, true, 2, 1078, 1199},  {0, true, 1, 992, 1263},
        {2, false, 2, 1078, 1199},   {6, false, 2, 1033, 904},  {6, true, 1, 961, 1063},
        {7, true, 4, 1096, 1112},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "model " << c.model << " preset " << c.preset);
        dsc::VrwModelParameters p;
        dsc::CalibrateWbPresets(c.model, Calibration(), c.calibrated, false, p);
        EXPECT_EQ(p.presetRed[c.preset - 1], c.red);
        EXPECT_EQ(p.presetBlue[c.preset - 1], c.blue);
    }
    for (int32_t model : {0, 2, 6, 7}) {
        dsc::VrwModelParameters p;
        dsc::CalibrateWbPresets(model, Calibration(), false, false, p);
        for (int preset = 6; preset <= 12; ++preset) {
            EXPECT_EQ(p.presetRed[preset - 1], 0) << model;
            EXPECT_EQ(p.presetBlue[preset - 1], 0) << model;
        }
    }
    // Equal red gains on both ends of a line give no slope; the result stays defined.
    VrwDevelopSettings flat{};
    for (uint16_t& v : flat.calibration1) {
        v = 1000;
    }
    dsc::VrwModelParameters p;
    dsc::CalibrateWbPresets(0, flat, false, false, p);
    EXPECT_GT(p.presetBlue[0], 0);
}

TEST(RawModel, TablesByModelAndSettings) {
    VrwDevelopSettings s = Calibration();
    dsc::VrwModelParameters p;

    // Model 9's tungsten matrix follows the camera's tungsten setting without fine adjustment.
    s.cameraWbMode = 5;
    s.cameraWbFine = 0;
    dsc::CalibrateWbPresets(9, s, true, false, p);
    EXPECT_EQ(p.cameraMatrix[0], 397);
    s.cameraWbFine = 1;
    dsc::CalibrateWbPresets(9, s, true, false, p);
    EXPECT_EQ(p.cameraMatrix[0], 355);
    dsc::CalibrateWbPresets(9, s, true, true, p);  // vivid
    EXPECT_EQ(p.cameraMatrix[0], 406);
    s.colorMode = 4;
    dsc::CalibrateWbPresets(9, s, true, false, p);
    EXPECT_EQ(p.cameraMatrix[0], 238);
    // Adobe RGB destinations take the fixed YCC matrix.
    EXPECT_EQ(p.yccMatrix[0], 76);
    EXPECT_EQ(p.yccMatrix[3], 150);
    EXPECT_EQ(p.yccMatrix[6], 30);

    // Every camera matrix keeps white white within one unit.
    for (int32_t model : {0, 1, 6, 9, 255}) {
        for (uint8_t mode : {0, 4}) {
            for (bool vivid : {false, true}) {
                VrwDevelopSettings t = Calibration();
                t.colorMode = mode;
                dsc::CalibrateWbPresets(model, t, true, vivid, p);
                for (int out = 0; out < 3; ++out) {
                    const int sum = p.cameraMatrix[out] + p.cameraMatrix[3 + out] + p.cameraMatrix[6 + out];
                    EXPECT_NEAR(sum, 256, 1) << model << " " << int(mode) << " " << vivid;
                }
            }
        }
    }

    dsc::CalibrateWbPresets(1, Calibration(), true, false, p);
    EXPECT_EQ(p.sharpness[2][6][0], 157);
    EXPECT_EQ(p.sharpness[1][1][2], 86);
    EXPECT_EQ(p.saturationOffset, 3);
    EXPECT_EQ(p.coringOuter[2][0], 4);
    EXPECT_EQ(p.filterBase, 3);
    EXPECT_EQ(p.filterCr[6], 144);
    EXPECT_EQ(p.filterCb[7], 0);
    dsc::CalibrateWbPresets(6, Calibration(), true, false, p);
    EXPECT_EQ(p.coringThreshold[0][3], 134);
    EXPECT_EQ(p.coringThreshold[0][0], 89);
    dsc::CalibrateWbPresets(9, Calibration(), true, false, p);
    EXPECT_EQ(p.sharpness[0][4][1], 42);
    EXPECT_EQ(p.coringWidth[2][5], 112);
    EXPECT_EQ(p.contrastBase[1], 100);
    EXPECT_EQ(p.filterCb[0], 384);
    EXPECT_EQ(p.maskCurve[1][1], 352);
}

TEST(RawModel, ToneCurves) {
    std::vector<uint16_t> curve(4096);
    dsc::LoadModelToneCurve(0, 127, curve.data());
    for (int v = 0; v < 4096; ++v) {
        ASSERT_EQ(curve[v], v);
    }
    // The camera's own sets pass through their points.
    const struct {
        int32_t model;
        int index;
        std::vector<std::pair<int, int>> points;
    } given[] = {
        {1,
         0,
         {{0, 0}, {46, 273}, {106, 610}, {223, 1060}, {709, 2120}, {2855, 3886}, {3786, 4063}, {4095, 4095}}},
        {255, 4, {{46, 161}, {153, 578}, {1904, 3533}, {3765, 4063}}},
        {7, 4, {{22, 80}, {350, 1349}, {3400, 4015}}},
        {9, 6, {{42, 177}, {580, 1895}, {3500, 4015}}},
    };
    for (const auto& g : given) {
        dsc::LoadModelToneCurve(g.model, g.index, curve.data());
        for (const auto& [x, y] : g.points) {
            EXPECT_EQ(curve[x], y) << g.model << "/" << g.index << " at " << x;
        }
    }
    // Every curve of every model group rises from 0 to 4095 without falling.
    for (int32_t model : {0, 6, 9}) {
        for (int index = 0; index < 128; ++index) {
            if (!dsc::HasToneCurve(index)) {
                continue;
            }
            dsc::LoadModelToneCurve(model, index, curve.data());
            EXPECT_EQ(curve[0], 0) << model << "/" << index;
            EXPECT_EQ(curve[4095], 4095) << model << "/" << index;
            for (int v = 1; v < 4096; ++v) {
                ASSERT_GE(curve[v], curve[v - 1]) << model << "/" << index << " at " << v;
            }
        }
    }
    // A harder curve is darker in the shadows.
    std::vector<uint16_t> soft(4096), hard(4096);
    dsc::LoadModelToneCurve(0, 2, soft.data());
    dsc::LoadModelToneCurve(0, 7, hard.data());
    EXPECT_GT(soft[200], hard[200]);
}

TEST(RawModel, WhiteBalanceConversions) {
    // Daylight preset (red 500, blue 400) and tungsten preset (300, 700) of a model 1 camera.
    VrwDevelopSettings s{};
    const uint16_t pairs[4] = {300, 700, 500, 400};
    std::copy(pairs, pairs + 4, s.calibration1);
    dsc::VrwModelParameters p;
    dsc::CalibrateWbPresets(1, s, true, false, p);
    const dsc::WbLines lines = dsc::MakeWbLines(p);
    ASSERT_TRUE(lines.valid);
    int32_t t = 0, tint = 0;
    ASSERT_TRUE(dsc::GainsToTemperature(lines, 500, 256, 400, t, tint));
    EXPECT_NEAR(t, 5500, 1);
    EXPECT_EQ(tint, 4);
    ASSERT_TRUE(dsc::GainsToTemperature(lines, 300, 256, 700, t, tint));
    EXPECT_NEAR(t, 2800, 1);
    EXPECT_EQ(tint, -12);
    // Temperature and tint to gains and back (a large green gain keeps the truncation small).
    for (const auto& [temperature, wantTint] : {std::pair{5500, 0}, {3200, 10}, {7000, -20}}) {
        int32_t red = 0, blue = 0;
        ASSERT_TRUE(dsc::TemperatureToGains(lines, 4096, temperature, wantTint, red, blue));
        ASSERT_TRUE(dsc::GainsToTemperature(lines, red, 4096, blue, t, tint));
        EXPECT_NEAR(t, temperature, 2);
        EXPECT_NEAR(tint, wantTint, 1);
    }
    // Unusable presets give no lines instead of a division by zero.
    dsc::VrwModelParameters zero;
    EXPECT_FALSE(dsc::MakeWbLines(zero).valid);
}

TEST(RawModel, Coring) {
    // Models 0 and 2 in band 0: threshold 134, no width, both slopes a quarter.
    EXPECT_EQ(dsc::CoreEdge(100, 134, 0, 1, 1), 24);    // 96 / 4
    EXPECT_EQ(dsc::CoreEdge(-100, 134, 0, 1, 1), -28);  // -112 / 4
    EXPECT_EQ(dsc::CoreEdge(400, 134, 0, 1, 1), 400 - 100);
    // Model 9 band 0: threshold 44, width 44, inner 3/4, outer 1/4: continuous at both knees.
    EXPECT_EQ(dsc::CoreEdge(32, 44, 44, 3, 1), 24);
    EXPECT_EQ(dsc::CoreEdge(80, 44, 44, 3, 1), static_cast<int>(0.25 * 80 - static_cast<int>(-0.5 * 44)));
    EXPECT_EQ(dsc::CoreEdge(1024, 44, 44, 3, 1), 1024 - static_cast<int>(-22 + 0.75 * 88));
    // Slope 1 everywhere leaves the (rounded down) signal.
    EXPECT_EQ(dsc::CoreEdge(37, 134, 0, 4, 4), 32);
}

}  // namespace
