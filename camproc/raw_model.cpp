/*
 * Turns a camera model number and its develop settings into the numeric tables for developing a
 * raw image, and builds the matching 12-bit tone curve. CalibrateWbPresets clears the parameter
 * struct and fills it: the gains are scaled or interpolated from calibration values in the
 * settings, while most other fields are copied from constant tables chosen by model. For a tone
 * curve, LoadModelToneCurve gets 15 control points from CurvePoints, has BuildToneSpline turn them
 * into cubic segments and samples these through EvalToneSpline into 4096 entries. The functions
 * keep no state between calls, so parameters and curves can be built in either order.
 */
#include "camproc/raw_model.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace dsc {
namespace {

using ToneCurvePoints = int[15][2];

// Tone curves by contrast index. A higher index is a harder curve. The index-0 and index-4 sets of
// the common group, index 4 of models 6 and 7 and index 6 of model 9 are the cameras' own; the
// other sets were made from them: each index step moves a curve by a quarter of the difference
// between the common group's index-4 and index-0 curves (by 0.6 of that for model 9, whose
// settings take smaller steps), sampled at the control points of the group's normal curve and
// kept rising. Indices 10 to 13 and 95 to 105 continue model 9's family; 95 to 105 are centred
// two steps softer than its normal curve, for its portrait program.
const ToneCurvePoints kCurvesCommon[10] = {
    {{0, 0},
     {46, 273},
     {106, 610},
     {223, 1060},
     {339, 1381},
     {709, 2120},
     {1185, 2746},
     {1747, 3276},
     {2190, 3581},
     {2549, 3774},
     {2855, 3886},
     {3131, 3967},
     {3395, 4015},
     {3786, 4063},
     {4095, 4095}},
    {{0, 0},
     {46, 245},
     {106, 554},
     {153, 750},
     {339, 1345},
     {709, 2132},
     {1079, 2663},
     {1555, 3157},
     {1904, 3430},
     {2369, 3699},
     {2750, 3856},
     {3067, 3951},
     {3395, 4015},
     {3765, 4061},
     {4095, 4095}},
    {{0, 0},
     {46, 217},
     {106, 498},
     {153, 692},
     {339, 1309},
     {709, 2144},
     {1079, 2701},
     {1555, 3202},
     {1904, 3464},
     {2369, 3713},
     {2750, 3861},
     {3067, 3950},
     {3395, 4015},
     {3765, 4062},
     {4095, 4095}},
    {{0, 0},
     {46, 189},
     {106, 441},
     {153, 635},
     {339, 1273},
     {709, 2156},
     {1079, 2740},
     {1555, 3247},
     {1904, 3499},
     {2369, 3728},
     {2750, 3865},
     {3067, 3950},
     {3395, 4015},
     {3765, 4062},
     {4095, 4095}},
    {{0, 0},
     {46, 161},
     {106, 385},
     {153, 578},
     {339, 1237},
     {709, 2168},
     {1079, 2778},
     {1555, 3292},
     {1904, 3533},
     {2369, 3742},
     {2750, 3870},
     {3067, 3950},
     {3395, 4015},
     {3765, 4063},
     {4095, 4095}},
    {{0, 0},
     {46, 133},
     {106, 329},
     {153, 521},
     {339, 1201},
     {709, 2180},
     {1079, 2816},
     {1555, 3337},
     {1904, 3567},
     {2369, 3756},
     {2750, 3875},
     {3067, 3950},
     {3395, 4015},
     {3765, 4064},
     {4095, 4095}},
    {{0, 0},
     {46, 105},
     {106, 272},
     {153, 464},
     {339, 1165},
     {709, 2192},
     {1079, 2855},
     {1555, 3382},
     {1904, 3602},
     {2369, 3771},
     {2750, 3879},
     {3067, 3950},
     {3395, 4015},
     {3765, 4064},
     {4095, 4095}},
    {{0, 0},
     {46, 77},
     {106, 216},
     {153, 406},
     {339, 1129},
     {709, 2204},
     {1079, 2893},
     {1555, 3427},
     {1904, 3636},
     {2369, 3785},
     {2750, 3884},
     {3067, 3949},
     {3395, 4015},
     {3765, 4065},
     {4095, 4095}},
    {{0, 0},
     {46, 49},
     {106, 160},
     {153, 349},
     {339, 1093},
     {709, 2216},
     {1079, 2931},
     {1555, 3472},
     {1904, 3670},
     {2369, 3799},
     {2750, 3889},
     {3067, 3949},
     {3395, 4015},
     {3765, 4065},
     {4095, 4095}},
    {{0, 0},
     {46, 21},
     {106, 104},
     {153, 292},
     {339, 1057},
     {709, 2228},
     {1079, 2969},
     {1555, 3517},
     {1904, 3704},
     {2369, 3814},
     {2750, 3893},
     {3067, 3949},
     {3395, 4015},
     {3765, 4066},
     {4095, 4095}},
};
// All ten rows use the same x positions, so an index step moves only the y values. At x = 22, for
// example, y goes from 135 at index 0 through 80 at index 4 to 11 at index 9.
const ToneCurvePoints kCurvesModel6And7[10] = {
    {{0, 0},
     {22, 135},
     {45, 287},
     {72, 444},
     {89, 558},
     {127, 743},
     {164, 905},
     {204, 1078},
     {350, 1486},
     {580, 1987},
     {960, 2519},
     {1450, 3034},
     {2430, 3725},
     {3400, 4015},
     {4095, 4095}},
    {{0, 0},
     {22, 121},
     {45, 259},
     {72, 402},
     {89, 507},
     {127, 686},
     {164, 847},
     {204, 1021},
     {350, 1451},
     {580, 1984},
     {960, 2552},
     {1450, 3079},
     {2430, 3737},
     {3400, 4015},
     {4095, 4095}},
    {{0, 0},
     {22, 108},
     {45, 232},
     {72, 359},
     {89, 456},
     {127, 628},
     {164, 790},
     {204, 964},
     {350, 1417},
     {580, 1981},
     {960, 2584},
     {1450, 3123},
     {2430, 3749},
     {3400, 4015},
     {4095, 4095}},
    {{0, 0},
     {22, 94},
     {45, 204},
     {72, 316},
     {89, 404},
     {127, 571},
     {164, 732},
     {204, 908},
     {350, 1383},
     {580, 1978},
     {960, 2617},
     {1450, 3168},
     {2430, 3762},
     {3400, 4015},
     {4095, 4095}},
    {{0, 0},
     {22, 80},
     {45, 177},
     {72, 273},
     {89, 353},
     {127, 514},
     {164, 674},
     {204, 851},
     {350, 1349},
     {580, 1975},
     {960, 2650},
     {1450, 3212},
     {2430, 3774},
     {3400, 4015},
     {4095, 4095}},
    {{0, 0},
     {22, 66},
     {45, 150},
     {72, 230},
     {89, 302},
     {127, 457},
     {164, 616},
     {204, 794},
     {350, 1315},
     {580, 1972},
     {960, 2683},
     {1450, 3256},
     {2430, 3786},
     {3400, 4015},
     {4095, 4095}},
    {{0, 0},
     {22, 52},
     {45, 122},
     {72, 187},
     {89, 250},
     {127, 400},
     {164, 558},
     {204, 738},
     {350, 1281},
     {580, 1969},
     {960, 2716},
     {1450, 3301},
     {2430, 3799},
     {3400, 4015},
     {4095, 4095}},
    {{0, 0},
     {22, 39},
     {45, 95},
     {72, 144},
     {89, 199},
     {127, 342},
     {164, 501},
     {204, 681},
     {350, 1247},
     {580, 1966},
     {960, 2748},
     {1450, 3345},
     {2430, 3811},
     {3400, 4015},
     {4095, 4095}},
    {{0, 0},
     {22, 25},
     {45, 67},
     {72, 102},
     {89, 148},
     {127, 285},
     {164, 443},
     {204, 624},
     {350, 1212},
     {580, 1963},
     {960, 2781},
     {1450, 3390},
     {2430, 3823},
     {3400, 4015},
     {4095, 4095}},
    {{0, 0},
     {22, 11},
     {45, 40},
     {72, 59},
     {89, 96},
     {127, 228},
     {164, 385},
     {204, 567},
     {350, 1178},
     {580, 1961},
     {960, 2814},
     {1450, 3434},
     {2430, 3835},
     {3400, 4015},
     {4095, 4095}},
};
// CurvePoints reaches these rows in two ways: as indices 0 to 9 for model 9, and as indices 96 to
// 105 for every model. An edit to a row therefore changes both curves.
const ToneCurvePoints kCurvesModel9[10] = {
    {{0, 0},
     {22, 130},
     {42, 270},
     {62, 407},
     {74, 495},
     {107, 717},
     {142, 879},
     {186, 1059},
     {352, 1471},
     {580, 1905},
     {1017, 2522},
     {1531, 3050},
     {2520, 3741},
     {3500, 4014},
     {4095, 4095}},
    {{0, 0},
     {22, 121},
     {42, 254},
     {62, 384},
     {74, 469},
     {107, 683},
     {142, 845},
     {186, 1024},
     {352, 1450},
     {580, 1904},
     {1017, 2543},
     {1531, 3077},
     {2520, 3746},
     {3500, 4014},
     {4095, 4095}},
    {{0, 0},
     {22, 113},
     {42, 239},
     {62, 362},
     {74, 443},
     {107, 649},
     {142, 811},
     {186, 990},
     {352, 1430},
     {580, 1902},
     {1017, 2564},
     {1531, 3104},
     {2520, 3752},
     {3500, 4014},
     {4095, 4095}},
    {{0, 0},
     {22, 105},
     {42, 223},
     {62, 340},
     {74, 416},
     {107, 615},
     {142, 776},
     {186, 955},
     {352, 1410},
     {580, 1900},
     {1017, 2586},
     {1531, 3131},
     {2520, 3757},
     {3500, 4014},
     {4095, 4095}},
    {{0, 0},
     {22, 97},
     {42, 208},
     {62, 318},
     {74, 390},
     {107, 582},
     {142, 742},
     {186, 920},
     {352, 1390},
     {580, 1898},
     {1017, 2607},
     {1531, 3158},
     {2520, 3763},
     {3500, 4015},
     {4095, 4095}},
    {{0, 0},
     {22, 88},
     {42, 192},
     {62, 295},
     {74, 363},
     {107, 548},
     {142, 708},
     {186, 886},
     {352, 1369},
     {580, 1897},
     {1017, 2629},
     {1531, 3185},
     {2520, 3768},
     {3500, 4015},
     {4095, 4095}},
    {{0, 0},
     {22, 80},
     {42, 177},
     {62, 273},
     {74, 337},
     {107, 514},
     {142, 674},
     {186, 851},
     {352, 1349},
     {580, 1895},
     {1017, 2650},
     {1531, 3212},
     {2520, 3774},
     {3500, 4015},
     {4095, 4095}},
    {{0, 0},
     {22, 72},
     {42, 162},
     {62, 251},
     {74, 311},
     {107, 480},
     {142, 640},
     {186, 816},
     {352, 1329},
     {580, 1893},
     {1017, 2671},
     {1531, 3239},
     {2520, 3780},
     {3500, 4015},
     {4095, 4095}},
    {{0, 0},
     {22, 63},
     {42, 146},
     {62, 228},
     {74, 284},
     {107, 446},
     {142, 606},
     {186, 782},
     {352, 1308},
     {580, 1892},
     {1017, 2693},
     {1531, 3266},
     {2520, 3785},
     {3500, 4015},
     {4095, 4095}},
    {{0, 0},
     {22, 55},
     {42, 131},
     {62, 206},
     {74, 258},
     {107, 413},
     {142, 572},
     {186, 747},
     {352, 1288},
     {580, 1890},
     {1017, 2714},
     {1531, 3293},
     {2520, 3791},
     {3500, 4016},
     {4095, 4095}},
};
// Rows for indices 10 to 13, on the same x positions as the model 9 table so that the steps run on
// without a break: at x = 22 index 9 gives 55, and these rows give 47, 39, 30 and 22.
const ToneCurvePoints kCurvesHigh[4] = {
    {{0, 0},
     {22, 47},
     {42, 115},
     {62, 184},
     {74, 231},
     {107, 379},
     {142, 537},
     {186, 712},
     {352, 1268},
     {580, 1888},
     {1017, 2736},
     {1531, 3320},
     {2520, 3796},
     {3500, 4016},
     {4095, 4095}},
    {{0, 0},
     {22, 39},
     {42, 100},
     {62, 162},
     {74, 205},
     {107, 345},
     {142, 503},
     {186, 678},
     {352, 1248},
     {580, 1886},
     {1017, 2757},
     {1531, 3347},
     {2520, 3802},
     {3500, 4016},
     {4095, 4095}},
    {{0, 0},
     {22, 30},
     {42, 84},
     {62, 139},
     {74, 179},
     {107, 311},
     {142, 469},
     {186, 643},
     {352, 1227},
     {580, 1885},
     {1017, 2778},
     {1531, 3374},
     {2520, 3807},
     {3500, 4016},
     {4095, 4095}},
    {{0, 0},
     {22, 22},
     {42, 69},
     {62, 117},
     {74, 152},
     {107, 277},
     {142, 435},
     {186, 608},
     {352, 1207},
     {580, 1883},
     {1017, 2800},
     {1531, 3401},
     {2520, 3813},
     {3500, 4016},
     {4095, 4095}},
};

// Portrait curves: the first is its own, the other ten are the model 9 curves.
const ToneCurvePoints kCurvePortrait95 = {
    {0, 0},       {22, 138},    {42, 285},    {62, 429},    {74, 522},
    {107, 751},   {142, 913},   {186, 1094},  {352, 1491},  {580, 1907},
    {1017, 2500}, {1531, 3023}, {2520, 3735}, {3500, 4014}, {4095, 4095},
};

// The neutral entry, 100, is at index 6 here and at index 4 in the table for the other models. The
// saturation bases in CalibrateWbPresets point at those positions, so shifting a table means
// changing its bases too.
const int16_t kSaturationModel9[13] = {40, 50, 62, 73, 83, 91, 100, 108, 116, 125, 134, 145, 150};
const int16_t kSaturationOthers[13] = {62, 73, 83, 92, 100, 108, 117, 127, 138, 150, 161, 176, 191};

// Offsets run in opposite directions for Cb and Cr and are zero at the base position: entry 5 for
// model 9, entry 3 for the others, as set in filterBase. The shorter tables for the other models
// end at entry 6 and are padded with zeros to the same 11 entries.
const int16_t kFilterCbModel9[11] = {384, 320, 256, 192, 96, 0, -64, -144, -240, -320, -384};
const int16_t kFilterCrModel9[11] = {-272, -224, -176, -128, -48, 0, 48, 112, 176, 224, 272};
const int16_t kFilterCbOthers[11] = {256, 192, 96, 0, -64, -144, -240, 0, 0, 0, 0};
const int16_t kFilterCrOthers[11] = {-192, -128, -48, 0, 48, 80, 144, 0, 0, 0, 0};

// Matrix entries are in 1/256, so 256 is 1.0. Entries three apart (0, 3, 6, then 1, 4, 7, then 2,
// 5, 8) add up to 256 within one unit, which keeps grey neutral when each such triple forms one
// output. In kMatrix9, 355 - 112 + 13 = 256. Keep these sums when changing a coefficient.
const int16_t kMatrixCommonAdobe[9] = {248, -29, 38, -1, 390, -113, 8, -105, 331};
const int16_t kMatrixIdentity[9] = {256, 0, 0, 0, 256, 0, 0, 0, 256};
const int16_t kMatrix67Adobe[9] = {212, -14, 16, 48, 306, -54, -4, -36, 295};
const int16_t kMatrix67[9] = {294, -20, 7, -52, 296, -70, 14, -20, 319};
const int16_t kMatrix9TungstenAdobe[9] = {288, -45, 28, -42, 342, -90, 10, -41, 318};
const int16_t kMatrix9TungstenVivid[9] = {448, -64, 10, -198, 340, -148, 5, -20, 394};
const int16_t kMatrix9Tungsten[9] = {397, -36, 15, -154, 286, -98, 13, 5, 338};
const int16_t kMatrix9Adobe[9] = {238, -18, 32, 12, 348, -90, 5, -75, 314};
const int16_t kMatrix9Vivid[9] = {406, -68, 13, -170, 382, -138, 20, -58, 381};
const int16_t kMatrix9[9] = {355, -42, 8, -112, 342, -88, 13, -44, 336};

// Y, Cb, Cr for R, G, B in turn.
const int16_t kYccAdobe[9] = {76, -44, 128, 150, -84, -108, 30, 128, -20};

// Multiplies by f/256, with 128 added so that a non-negative product rounds to nearest. Scale(500,
// 303) is (151500 + 128) / 256 = 592.
int32_t Scale(int32_t v, int32_t f) {
    return (v * f + 128) / 256;
}

// Blue gain at red gain r on the line through two red/blue pairs, the slope rounded to 1/256.
// Pairs with the same red gain give no line; the first pair's blue gain is kept then.
int32_t Line(int32_t r, int32_t r0, int32_t b0, int32_t r1, int32_t b1) {
    if (r1 == r0) {
        return b0;
    }
    // k is the fall in blue per unit of red, so it is positive when blue drops as red rises, and
    // the next line subtracts it. For pairs (400, 600) and (600, 400), k is (51200 + 100) / 200 =
    // 256, and red 500 gives (153600 - 25600) / 256 = 500.
    const int32_t k = (256 * (b0 - b1) + (r1 - r0) / 2) / (r1 - r0);
    return (256 * b0 - (r - r0) * k) / 256;
}

// Clamping comes before the narrowing cast because extrapolated or scaled gains can leave the
// 16-bit range; a negative value would otherwise wrap round to a very large gain.
uint16_t Gain(int32_t v) {
    return static_cast<uint16_t>(std::clamp(v, 0, 65535));
}

// Derives twelve red/blue preset gains from six calibration pairs, stored as red then blue in c.
// Work slots are numbered 1 to 12; slot 0 stays unused and the final loop shifts everything down
// by one.
void FillPresets(int32_t model, const VrwDevelopSettings& s, bool calibrated, VrwModelParameters& p) {
    int32_t c[12];
    for (int i = 0; i < 12; ++i) {
        c[i] = s.calibration1[i];
    }
    int32_t r[13] = {}, b[13] = {};
    // These models fill only slots 1 to 5. Slots 6 to 12 keep the zeros from the initialisers and
    // are stored as zero gains. Their calibration pairs at c[2], c[4] and c[8] are not read.
    const bool fiveOnly = model == 0 || model == 2 || model == 6 || model == 7;
    const int32_t blendRed = model == 9 ? 422 : 123;
    const int32_t blendBlue = model == 9 ? 102 : 110;
    r[3] = c[0], b[3] = c[1];
    r[4] = c[6], b[4] = c[7];
    // Moves from the pair at c[6] towards the pair at c[10] by blendRed/256. With reds 400 and
    // 500, a factor of 123 gives 400 + 48 = 448. Model 9's 422 is above 256 and so goes past the
    // second pair, to 400 + 165 = 565.
    r[5] = c[6] + ((c[10] - c[6]) * blendRed + 128) / 256;
    b[5] = c[7] - ((c[7] - c[11]) * blendBlue + 128) / 256;
    if (!fiveOnly) {
        r[1] = c[2], b[1] = c[3];
        r[2] = c[4], b[2] = c[5];
        r[6] = Scale(c[10], 303), b[6] = Scale(c[11], 311);
        r[7] = Scale(c[0], 286), b[7] = Scale(c[1], 267);
        r[8] = Scale(c[0], 251), b[8] = Scale(c[1], 274);
        // Slots 9 and 10 build on slot 1, so slot 1 has to be assigned first. Red here lies
        // 223/256 of the way from c[0] to slot 1: 500 and 600 give 500 + 87 = 587.
        r[9] = c[0] + ((r[1] - c[0]) * 223 + 128) / 256;
        b[9] = c[1] - ((c[1] - b[1]) * 198 + 128) / 256;
        r[10] = Scale(r[1], 275), b[10] = Scale(b[1], 259);
        r[11] = c[8], b[11] = c[9];
        r[12] = Scale(c[10], 294), b[12] = Scale(c[11], 229);
    } else if (model == 0 || model == 2) {
        // Only model 0 without the calibrated flag takes blue from the red/blue line; model 2 and
        // a calibrated model 0 scale the pair at c[10] and c[11] directly.
        const bool fromLines = model == 0 && !calibrated;
        // Slot 2 is worked out before slot 1 because in the line case slot 1 lies on the line
        // through the c[0] pair and the finished slot 2. Swapping them would draw that line
        // through a zero pair.
        r[2] = Scale(c[10], 238);
        b[2] = fromLines ? Line(r[2], c[0], c[1], c[10], c[11]) * 221 / 256 : Scale(c[11], 261);
        r[1] = Scale(c[10], 219);
        b[1] = fromLines ? (Line(r[1], c[0], c[1], r[2], b[2]) * 275 + 128) / 256 : Scale(c[11], 275);
    } else {
        // Models 6 and 7 take the line for blue whatever the calibrated flag says, again with slot
        // 2 first. The 221/256 factor lowers the blue read from the line: 500 becomes 431.
        r[2] = Scale(c[10], 228);
        b[2] = Line(r[2], c[0], c[1], c[10], c[11]) * 221 / 256;
        r[1] = Scale(c[10], 212);
        b[1] = (Line(r[1], c[0], c[1], r[2], b[2]) * 237 + 128) / 256;
    }
    for (int i = 0; i < 12; ++i) {
        p.presetRed[i] = Gain(r[i + 1]);
        p.presetBlue[i] = Gain(b[i + 1]);
    }
}

// Fills the table as [level][program][band], with levels soft, normal and hard. Model 9 varies by
// band and ignores the program; the other models ignore the band and make exceptions only for
// programs 1 and 6, the latter in the hard level alone.
void FillSharpness(int32_t model, VrwModelParameters& p) {
    for (int program = 0; program < 7; ++program) {
        for (int band = 0; band < 3; ++band) {
            int16_t soft = 57, normal = 100, hard = 143;
            if (model == 9) {
                const int16_t s9[3] = {41, 42, 42}, n9[3] = {71, 73, 73}, h9[3] = {94, 97, 97};
                soft = s9[band], normal = n9[band], hard = h9[band];
            } else if (program == 1) {
                soft = 50, normal = 86, hard = 123;
            } else if (program == 6) {
                hard = 157;
            }
            p.sharpness[0][program][band] = soft;
            p.sharpness[1][program][band] = normal;
            p.sharpness[2][program][band] = hard;
        }
    }
}

// The index order here is [band][program], the reverse of the sharpness table. Model 9 depends on
// the band only and is the one model with a non-zero width.
void FillCoring(int32_t model, VrwModelParameters& p) {
    for (int band = 0; band < 4; ++band) {
        for (int program = 0; program < 7; ++program) {
            int16_t threshold = 0, width = 0;
            uint8_t inner = 0, outer = 0;
            if (model == 9) {
                const int16_t t[4] = {44, 112, 89, 268}, w[4] = {44, 67, 112, 67};
                const uint8_t in[4] = {3, 3, 0, 3}, out[4] = {1, 1, 2, 1};
                threshold = t[band], width = w[band], inner = in[band], outer = out[band];
            } else {
                const int16_t t[4] = {134, 179, 179, 268};
                const uint8_t slope[4] = {1, 1, 0, 0};
                threshold = t[band];
                inner = outer = slope[band];
                if (model == 6 || model == 7) {
                    if (band == 0) {
                        // For models 6 and 7 the lowest band has three thresholds: 179 for program
                        // 1, 134 for program 3 and 89 for the rest. Their other bands keep the
                        // table values.
                        threshold = program == 1 ? 179 : program == 3 ? 134 : 89;
                    }
                } else {
                    if (band == 0 && program == 1) {
                        threshold = 179;
                    }
                    if (band == 3 && program == 1) {
                        inner = outer = 1;
                    }
                    // This comes last so that it also replaces the outer value just set for
                    // program 1 in band 3. For models other than 0, 2, 6, 7 and 9, that cell ends
                    // with inner 1 and outer 4.
                    if (model != 0 && model != 2) {
                        outer = 4;
                    }
                }
            }
            p.coringThreshold[band][program] = threshold;
            p.coringWidth[band][program] = width;
            p.coringInner[band][program] = inner;
            p.coringOuter[band][program] = outer;
        }
    }
}

// Returns a pointer to one of the constant nine-entry tables, so the caller must copy it and not
// free it. White balance and the saturationOffset flag matter for model 9 only; the other models
// choose by colour mode alone.
const int16_t* CameraMatrix(int32_t model, const VrwDevelopSettings& s, bool saturationOffset) {
    const bool adobe = s.colorMode == 4;
    if (model == 6 || model == 7) {
        return adobe ? kMatrix67Adobe : kMatrix67;
    }
    if (model != 9) {
        return adobe ? kMatrixCommonAdobe : kMatrixIdentity;
    }
    // Tungsten applies when it is selected directly (3), or when the setting is 0 and the camera
    // recorded mode 5 with no fine adjustment. Any non-zero fine value falls back to the general
    // matrices.
    const bool tungsten =
        s.whiteBalance == 3 || (s.whiteBalance == 0 && s.cameraWbMode == 5 && s.cameraWbFine == 0);
    const bool vivid = s.colorMode == 0 && saturationOffset;
    if (tungsten) {
        return adobe ? kMatrix9TungstenAdobe : vivid ? kMatrix9TungstenVivid : kMatrix9Tungsten;
    }
    return adobe ? kMatrix9Adobe : vivid ? kMatrix9Vivid : kMatrix9;
}

// Only indices 0 to 9 depend on the model; the higher ranges give the same points for every model,
// and anything else gives null. Index 100, the model 9 contrast base of program 1, leads to row 4,
// two rows below the usual base of 6.
const ToneCurvePoints* CurvePoints(int32_t model, int index) {
    if (index >= 0 && index <= 9) {
        if (model == 9) {
            return &kCurvesModel9[index];
        }
        if (model == 6 || model == 7) {
            return &kCurvesModel6And7[index];
        }
        return &kCurvesCommon[index];
    }
    if (index >= 10 && index <= 13) {
        return &kCurvesHigh[index - 10];
    }
    if (index == 95) {
        return &kCurvePortrait95;
    }
    if (index >= 96 && index <= 105) {
        return &kCurvesModel9[index - 96];
    }
    return nullptr;
}

}  // namespace

// Lower limits are inclusive: 199 is band 0, 200 and 399 are band 1, 400 is band 2. Zero or
// negative values fall in band 0. The result fits the three-band sharpness and mask tables.
int IsoBand3(int32_t iso) {
    return iso < 200 ? 0 : iso < 400 ? 1 : 2;
}
// Splits the top band of IsoBand3 at 800, so bands 0 and 1 agree between the two functions. The
// result fits the first index of the coring tables, which have four bands.
int IsoBand4(int32_t iso) {
    return iso < 200 ? 0 : iso < 400 ? 1 : iso < 800 ? 2 : 3;
}

// Fills the whole parameter struct, not only the white balance presets. The saturationOffset
// argument is a flag that affects just the choice of camera matrix; the field p.saturationOffset
// is a separate number derived from the model.
void CalibrateWbPresets(int32_t model, const VrwDevelopSettings& s, bool calibrated, bool saturationOffset,
                        VrwModelParameters& p) {
    // The reset has to come first: it wipes everything in p, so values from an earlier model
    // cannot linger, and anything filled before it would be lost.
    p = VrwModelParameters{};
    FillPresets(model, s, calibrated, p);

    if (s.colorMode == 4) {
        std::memcpy(p.yccMatrix, kYccAdobe, sizeof p.yccMatrix);
    } else {
        const uint16_t* d = s.calibration2;
        // The twelve values are three rows of four, one row per output. Columns 1 and 3 are added
        // together, and the result is transposed into the layout of kYccAdobe.
        const int32_t m[9] = {d[0], d[4], d[8], d[1] + d[3], d[5] + d[7], d[9] + d[11], d[2], d[6], d[10]};
        for (int i = 0; i < 9; ++i) {
            // Negative coefficients arrive as unsigned 16-bit words, and the cast keeps the low 16
            // bits to restore the sign. Two words of 65494 (-42 each) add up to 130988, which
            // becomes -84.
            p.yccMatrix[i] = static_cast<int16_t>(m[i]);
        }
    }

    const bool m9 = model == 9;
    // The byte count comes from the destination field, so both source tables must be at least that
    // long, or the copy would read past their end. The same holds for the filter and matrix copies
    // below.
    std::memcpy(p.saturationTable, m9 ? kSaturationModel9 : kSaturationOthers, sizeof p.saturationTable);
    p.saturationOffset = (model == 0 || model == 2 || m9) ? 0 : 3;
    const uint8_t satBase9[7] = {6, 6, 6, 5, 6, 6, 6}, satBase[7] = {4, 4, 4, 3, 4, 4, 4};
    // Contrast bases are tone curve indices, one per program. The 100 for model 9 selects from the
    // separate range 95 to 105, leaving room for five steps either way.
    const uint8_t conBase9[7] = {6, 100, 8, 8, 6, 6, 7}, conBase[7] = {4, 3, 6, 6, 4, 4, 5};
    std::memcpy(p.saturationBase, m9 ? satBase9 : satBase, 7);
    std::memcpy(p.contrastBase, m9 ? conBase9 : conBase, 7);

    FillSharpness(model, p);
    FillCoring(model, p);

    p.filterBase = m9 ? 5 : 3;
    std::memcpy(p.filterCb, m9 ? kFilterCbModel9 : kFilterCbOthers, sizeof p.filterCb);
    std::memcpy(p.filterCr, m9 ? kFilterCrModel9 : kFilterCrOthers, sizeof p.filterCr);
    std::memcpy(p.cameraMatrix, CameraMatrix(model, s, saturationOffset), sizeof p.cameraMatrix);

    const int16_t y0[3] = {480, 352, 240};
    for (int band = 0; band < 3; ++band) {
        p.maskFactor[band] = band == 0 ? 64 : 32;
        // Five x, y pairs laid out flat. Only the y value at x = 0 differs between bands, falling
        // from 480 to 240; the remaining points are common to all three.
        const int16_t curve[10] = {0, y0[band], 1024, 880, 2048, 912, 3072, 912, 4095, 976};
        std::memcpy(p.maskCurve[band], curve, sizeof curve);
    }
    p.referenceT1 = 5500;
    p.referenceT3 = 2800;
    p.referenceTint1 = 1500;
    p.referenceTint3 = -2500;
    p.columnThreshold = 240;
    p.rowThreshold = 240;
    p.flatThreshold = 320;
    p.differenceThreshold = 240;
}

// Model 0 can stand for every model because the set of valid indices is the same for all. Index
// 127 has no control points but is accepted: LoadModelToneCurve gives it the identity curve. That
// function treats unknown indices the same way, so this check is what tells them apart.
bool HasToneCurve(int index) {
    return index == 127 || CurvePoints(0, index) != nullptr;
}

// Builds a piecewise cubic that passes through each point with a continuous slope. The points must
// be sorted by x. A count outside 0 to 16 is clamped to the array size, and with fewer than two
// points no coefficients are computed, which EvalToneSpline allows for.
ToneSpline BuildToneSpline(const int (*points)[2], int count) {
    ToneSpline s;
    s.count = std::clamp(count, 0, 16);
    const int n = s.count;
    for (int i = 0; i < n; ++i) {
        s.x[i] = points[i][0];
        s.y[i] = points[i][1];
    }
    if (n < 2) {
        return s;
    }
    double h[16] = {}, d[16] = {};
    for (int i = 0; i + 1 < n; ++i) {
        h[i] = s.x[i + 1] - s.x[i];
        if (h[i] == 0) {
            // Two points with equal x would divide by zero; the tiny width avoids that. The huge
            // slope stays inside the zero-width segment, which EvalToneSpline steps over when the
            // points are sorted.
            h[i] = 1e-7;
        }
        d[i] = (s.y[i + 1] - s.y[i]) / h[i];
    }
    s.m[0] = d[0];
    s.m[n - 1] = n >= 3 ? d[n - 2] : d[0];
    for (int i = 1; i + 1 < n; ++i) {
        double den = s.x[i + 1] - s.x[i - 1];
        if (den == 0) {
            den = 1e-7;
        }
        // An inner slope is that of the line between the two neighbouring points, while the end
        // points take the slope of their only segment. For (0, 0), (46, 161), (106, 385), the
        // slope at 46 is 385 / 106, about 3.63, and at 0 it is 3.5.
        s.m[i] = (s.y[i + 1] - s.y[i - 1]) / den;
    }
    for (int i = 0; i + 1 < n; ++i) {
        // Hermite form: with t measured from the segment start, y + m*t + c*t^2 + e*t^3 reaches
        // the next point with exactly that point's slope. When both slopes equal d, c and e are
        // zero and the segment is a straight line.
        s.c[i] = (3 * d[i] - 2 * s.m[i] - s.m[i + 1]) / h[i];
        s.e[i] = (s.m[i] + s.m[i + 1] - 2 * d[i]) / (h[i] * h[i]);
    }
    return s;
}

double EvalToneSpline(const ToneSpline& s, double x) {
    if (s.count == 0) {
        return 0;
    }
    const int n = s.count;
    double y = 0;
    // Outside the control points the curve stays flat at the end values instead of extending the
    // cubic. A single-point spline is handled entirely by these two branches, so the segment code
    // runs only with at least two points.
    if (x < s.x[0]) {
        y = s.y[0];
    } else if (x >= s.x[n - 1]) {
        y = s.y[n - 1];
    } else {
        int i = 0;
        // The i + 2 < n limit keeps i on the last segment at most, so x[i + 1] exists. An x
        // exactly on a control point starts the later segment with t = 0 and returns that point's
        // y.
        while (i + 2 < n && x >= s.x[i + 1]) {
            ++i;
        }
        const double t = x - s.x[i];
        y = s.y[i] + s.m[i] * t + s.c[i] * t * t + s.e[i] * t * t * t;
    }
    // A cubic can overshoot its control points, so the result is limited to the 16-bit range.
    return std::clamp(y, 0.0, 65535.0);
}

// The caller must provide room for 4096 entries, all of which are written. An index without
// control points gives the identity curve, not an error.
void LoadModelToneCurve(int32_t model, int index, uint16_t* curve) {
    const ToneCurvePoints* points = CurvePoints(model, index);
    if (points == nullptr) {
        for (int v = 0; v < 4096; ++v) {
            curve[v] = static_cast<uint16_t>(v);
        }
        return;
    }
    const ToneSpline spline = BuildToneSpline(*points, 15);
    for (int v = 0; v < 4096; ++v) {
        // The tighter clamp keeps entries within 12 bits, and the cast drops the fraction. For the
        // common curve 4, input 46 is a control point and gives 161; input 23 evaluates to about
        // 79.74 and is stored as 79.
        curve[v] = static_cast<uint16_t>(std::clamp(EvalToneSpline(spline, v), 0.0, 4095.0));
    }
}

}  // namespace dsc
