// Raw files as they come: the header parser, the sample unpacking and, for small mosaics, the
// whole development chain with the settings the file carries.
#include <cstdint>
#include <vector>

#include "camproc/raw_develop.h"
#include "camproc/raw_model.h"
#include "camproc/vrw_raw_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    dsc::VrwHeader header;
    VrwDevelopSettings settings{};
    // The settings come from the file here; three of them are replaced further down.
    if (dsc::ParseVrwHeader(data, size, header, &settings) != DSC_OK) {
        return 0;
    }
    VrwInfo info{};
    dsc::FillVrwInfo(header, info);
    // Widening to 64 bits before multiplying keeps huge declared sizes from wrapping below the
    // limit. 4096 samples, such as 64 x 64, keep the development chain quick.
    if (uint64_t{header.sensorWidth} * header.sensorHeight > 4096) {
        return 0;
    }
    std::vector<uint16_t> mosaic;
    if (dsc::UnpackVrwSamples(data, size, header, mosaic) != DSC_OK) {
        return 0;
    }
    int w = 0, h = 0;
    // Reduces the samples before white balancing, so it sees them as unpacked.
    dsc::ReduceMosaic(mosaic, header.sensorWidth, header.sensorHeight, 4, w, h);

    dsc::VrwModelParameters params;
    dsc::CalibrateWbPresets(header.model, settings, header.calibrated, header.saturationOffset, params);
    dsc::RawContext ctx;
    ctx.model = header.model;
    ctx.iso = header.iso;
    ctx.bayerPattern = header.bayerPattern;
    ctx.saturationOffset = header.saturationOffset;
    for (int i = 0; i < 4; ++i) {
        ctx.wbgScale[i] = header.wbgScale[i];
        ctx.wbgGain[i] = header.wbgGain[i];
    }
    // The context holds only a pointer, so params must stay alive and in place until the last call
    // that takes ctx.
    ctx.params = &params;
    // Settings a caller may change: take them from the file's bytes too.
    settings.whiteBalance = static_cast<uint8_t>(size > 0 ? data[size - 1] % 16 : 0);
    settings.customWhiteBalance = size > 1 ? data[size - 2] & 1 : 0;
    // The signed byte gives -128 to 127, so darker and brighter corrections are both tried.
    settings.exposureCompensation = static_cast<int16_t>(size > 2 ? static_cast<int8_t>(data[size - 3]) : 0);
    uint16_t multipliers[3];
    // Has to run before the interpolation, which takes the same mosaic buffer, and before
    // GainsToTemperature, which reads the multipliers set here.
    dsc::WhiteBalanceMosaic(mosaic.data(), header.sensorWidth, header.sensorHeight, ctx, settings,
                            multipliers);
    dsc::RgbImage rgb = dsc::InterpolateMosaic(mosaic.data(), header.sensorWidth, header.sensorHeight, ctx);
    dsc::DevelopRgb(rgb, dsc::BuildDevelopRecord(settings, ctx, false), ctx);
    int32_t t = 0, tint = 0;
    dsc::GainsToTemperature(dsc::MakeWbLines(params), multipliers[0], multipliers[1], multipliers[2], t,
                            tint);
    return 0;
}
