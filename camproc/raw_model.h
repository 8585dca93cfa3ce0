#pragma once
// The camera-dependent numbers of raw development, one record per opened file, and the tone
// curves chosen by a development's contrast index.

#include <array>
#include <cstdint>

#include "camproc/dscproc2.h"

namespace dsc {

struct VrwModelParameters {
    uint16_t presetRed[12] = {};  // white-balance presets 1..12, gains in 1/256; 0 when missing
    uint16_t presetBlue[12] = {};
    int16_t yccMatrix[9] = {};  // for R, G, B in turn: contributions to Y, Cb, Cr (1/256)
    int16_t saturationTable[13] = {};
    int16_t sharpness[3][7][3] = {};  // [soft, normal, hard][subject program][ISO band]
    uint8_t saturationBase[7] = {};
    uint8_t contrastBase[7] = {};
    int16_t coringThreshold[4][7] = {};  // [four-band ISO band][subject program]
    int16_t coringWidth[4][7] = {};
    uint8_t coringInner[4][7] = {};  // slopes in quarters
    uint8_t coringOuter[4][7] = {};
    uint8_t saturationOffset = 0;
    int16_t filterCb[11] = {};
    int16_t filterCr[11] = {};
    int16_t cameraMatrix[9] = {};   // for R, G, B in turn: contributions to R', G', B' (1/256)
    int16_t maskFactor[3] = {};     // 1/64, by three-band ISO band
    int16_t maskCurve[3][10] = {};  // x0, y0 .. x4, y4 per three-band ISO band
    uint16_t referenceT1 = 0;       // daylight preset, kelvin
    uint16_t referenceT3 = 0;       // tungsten preset
    int16_t referenceTint1 = 0;
    int16_t referenceTint3 = 0;
    int16_t columnThreshold = 0;
    int16_t rowThreshold = 0;
    int16_t flatThreshold = 0;
    int16_t differenceThreshold = 0;
    int16_t filterBase = 0;
};

// Fills every field for the model from the settings (colour mode, white balance, camera white
// balance, both calibration sets) and the file's calibration and saturation-offset flags.
void CalibrateWbPresets(int32_t model, const VrwDevelopSettings& settings, bool calibrated,
                        bool saturationOffset, VrwModelParameters& record);

// Contrast indices that have a curve: 0..13, 95..105, and 127 for the identity.
bool HasToneCurve(int contrastIndex);

// The 4096-entry curve (12-bit in and out) of the model at the contrast index; the identity for
// an index without a curve.
void LoadModelToneCurve(int32_t model, int contrastIndex, uint16_t* curve);

// A cubic Hermite curve through control points.
struct ToneSpline {
    int count = 0;
    double x[16] = {}, y[16] = {}, m[16] = {}, c[16] = {}, e[16] = {};
};
ToneSpline BuildToneSpline(const int (*points)[2], int count);
double EvalToneSpline(const ToneSpline& spline, double x);

int IsoBand3(int32_t iso);
int IsoBand4(int32_t iso);

}  // namespace dsc
