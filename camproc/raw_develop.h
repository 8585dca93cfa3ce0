#pragma once
// The image steps of raw development: white balance of a mosaic, interpolation into RGB, the
// development record and the development of an RGB image, and the conversions between
// white-balance gains and colour temperature and tint.

#include <cstdint>
#include <vector>

#include "camproc/dscproc2.h"
#include "camproc/raw_model.h"
#include "camproc/vrw_raw_file.h"

namespace dsc {

// What a development needs to know about the open file.
struct RawContext {
    int32_t model = 0;
    int32_t iso = 100;
    int32_t bayerPattern = 0;
    bool saturationOffset = false;
    bool colorMatch = false;
    uint8_t wbgScale[4] = {};
    uint16_t wbgGain[4] = {};
    const VrwModelParameters* params = nullptr;
};

struct DevelopRecord {
    int32_t sharpness = 0;  // 0: no sharpening
    int32_t saturation = 100;
    int32_t contrastIndex = 127;
    uint16_t curve[4096] = {};
    int16_t ycc[9] = {};  // for R, G, B in turn: contributions to Y, Cb, Cr (1/256)
    int32_t crOffset = 0;
    int32_t cbOffset = 0;
    int32_t exposure = 0;  // tenths of an EV
    int32_t coringThreshold = 0;
    int32_t coringWidth = 0;
    int32_t coringInner = 0;  // slopes in quarters
    int32_t coringOuter = 4;
};

// Pixels of three samples (R, G, B; Y, Cr, Cb while developing), 12-bit working range.
struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<int32_t> samples;
};

// Applies the white balance of the settings to the mosaic in place and returns the red, green and
// blue multipliers it used (1/256).
void WhiteBalanceMosaic(uint16_t* mosaic, int width, int height, const RawContext& ctx,
                        const VrwDevelopSettings& settings, uint16_t multipliers[3]);

// Interpolates a width x height mosaic into (width - 4) x (height - 4) RGB pixels. Needs at least
// 5 samples each way.
RgbImage InterpolateMosaic(const uint16_t* mosaic, int width, int height, const RawContext& ctx);

DevelopRecord BuildDevelopRecord(const VrwDevelopSettings& settings, const RawContext& ctx, bool preview);

// Develops the image in place; the samples end 16-bit (0..65520).
void DevelopRgb(RgbImage& image, const DevelopRecord& record, const RawContext& ctx);

// The coring curve of the edge signal (slopes in quarters).
int32_t CoreEdge(int32_t v, int32_t threshold, int32_t width, int32_t inner, int32_t outer);

// 16-bit developed sample to 8 bits, rounded (preview) or truncated (developed files).
inline uint8_t To8Rounded(int32_t v) {
    const int32_t r = static_cast<int32_t>(v * 0.00389105 + 0.5);
    return static_cast<uint8_t>(r > 255 ? 255 : r < 0 ? 0 : r);
}
inline uint8_t To8Truncated(int32_t v) {
    const int32_t r = static_cast<int32_t>(v * 0.00389105);
    return static_cast<uint8_t>(r > 255 ? 255 : r < 0 ? 0 : r);
}

// The model's temperature and tint lines, from its daylight and tungsten presets.
struct WbLines {
    double k1 = 0, c1 = 0, k2 = 0, c2 = 0;
    bool valid = false;
};
WbLines MakeWbLines(const VrwModelParameters& params);
// Gains in 1/256 (0 counts as 256). False when the gains give no finite temperature.
bool GainsToTemperature(const WbLines& lines, double red, double green, double blue, int32_t& temperature,
                        int32_t& tint);
// Red and blue gains for the green gain at a temperature and tint (truncated).
bool TemperatureToGains(const WbLines& lines, double green, double temperature, double tint, int32_t& red,
                        int32_t& blue);

}  // namespace dsc
