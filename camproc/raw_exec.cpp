// Preview and full-size development of the open raw file, and the white-balance queries.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "camproc/fd_io.h"
#include "camproc/raw_develop.h"
#include "camproc/raw_state.h"

// Whole-image colour matching is part of the shared library but not of this static part of it; a
// build without it (the raw tests) fails a development that asks for matching with "colour
// matching failed" instead of returning unmatched pixels.
extern "C" DscErrorCode DSCColorMatchingExec(int32_t reserved, DscImageBuffer* image, int32_t dstKind,
                                             int32_t srcKind, const char* dstPath, const char* srcPath,
                                             const void* srcProfile, uint32_t srcProfileSize,
                                             int16_t reserved16, DscProgressProc progress, void* context)
    __attribute__((weak));

namespace dsc {
namespace {

// The context copies the header values but points at the parameters inside the shared raw state,
// so it must be used while that state still holds the same file.
RawContext Context() {
    const RawState& raw = Raw();
    RawContext ctx;
    ctx.model = raw.header.model;
    ctx.iso = raw.header.iso;
    ctx.bayerPattern = raw.header.bayerPattern;
    ctx.saturationOffset = raw.header.saturationOffset;
    ctx.colorMatch = raw.colorMatch;
    std::memcpy(ctx.wbgScale, raw.header.wbgScale, sizeof ctx.wbgScale);
    std::memcpy(ctx.wbgGain, raw.header.wbgGain, sizeof ctx.wbgGain);
    ctx.params = &raw.params;
    return ctx;
}

// Matches the image in place. Absent paths and an absent profile are passed as null, and no
// progress callback is given, so progress and cancelling stay with the caller.
DscErrorCode MatchColors(DscImageBuffer* image) {
    if (DSCColorMatchingExec == nullptr) {
        return DSC_ERR_MATCHING_FAILED;
    }
    const RawProfilePair& p = Raw().profiles;
    return DSCColorMatchingExec(0, image, p.dstKind, p.srcKind, p.dstPath ? p.dstPath->c_str() : nullptr,
                                p.srcPath ? p.srcPath->c_str() : nullptr,
                                p.hasSrcProfile ? p.srcProfile.data() : nullptr,
                                static_cast<uint32_t>(p.srcProfile.size()), p.reserved, nullptr, nullptr);
}

int BytesPerPixel(int32_t pixelOrder) {
    return pixelOrder == DSC_ORDER_XRGB ? 4 : 3;
}

// The stride check matters to ResizeInto, which clears stride minus pixel bytes at the end of each
// row; a shorter stride would make that length wrap to a huge number.
bool UsableImage(const DscImageBuffer* image) {
    return image != nullptr && image->pixels != nullptr && image->width > 0 && image->height > 0 &&
           image->pixelOrder >= 0 && image->pixelOrder <= 2 &&
           image->stride >= image->width * BytesPerPixel(image->pixelOrder);
}

// Nearest-neighbour resize of packed 8-bit RGB into a caller image in its pixel order; the bytes
// after each row's pixels are cleared.
void ResizeInto(const uint8_t* src, int sw, int sh, const DscImageBuffer& dst, uint8_t* pixels) {
    const int dw = dst.width, dh = dst.height, bpp = BytesPerPixel(dst.pixelOrder);
    for (int i = 0; i < dh; ++i) {
        // The half is added after scaling and can reach past the last row, hence the cap: from 2
        // rows to 4, row 3 computes 2 and is held at 1. From 4 rows to 2, rows 0 and 2 are taken.
        const int sy = std::min(static_cast<int>(i * static_cast<double>(sh) / dh + 0.5), sh - 1);
        uint8_t* row = pixels + static_cast<size_t>(i) * dst.stride;
        for (int j = 0; j < dw; ++j) {
            const int sx = std::min(static_cast<int>(j * static_cast<double>(sw) / dw + 0.5), sw - 1);
            const uint8_t* s = src + (static_cast<size_t>(sy) * sw + sx) * 3;
            uint8_t* d = row + static_cast<size_t>(j) * bpp;
            if (dst.pixelOrder == DSC_ORDER_BGR) {
                d[0] = s[2], d[1] = s[1], d[2] = s[0];
            } else if (dst.pixelOrder == DSC_ORDER_XRGB) {
                d[0] = 0, d[1] = s[0], d[2] = s[1], d[3] = s[2];
            } else {
                d[0] = s[0], d[1] = s[1], d[2] = s[2];
            }
        }
        std::memset(row + static_cast<size_t>(dw) * bpp, 0, dst.stride - static_cast<size_t>(dw) * bpp);
    }
}

// The scale brings samples to 16-bit range first: 16 for 12-bit interpolated values, 1 for
// developed ones. 4095 * 16 is 65520, which rounds to 255.
std::vector<uint8_t> To8Bit(const RgbImage& image, int scale) {
    std::vector<uint8_t> out(image.samples.size());
    for (size_t i = 0; i < out.size(); ++i) {
        out[i] = To8Rounded(image.samples[i] * scale);
    }
    return out;
}

// Reads rows [first, first + rows) of a mosaic file of 16-bit little-endian samples.
bool ReadMosaicRows(int fd, int width, int first, int rows, std::vector<uint16_t>& out) {
    std::vector<uint8_t> bytes(static_cast<size_t>(width) * rows * 2);
    // The cast comes first so that the offset is computed in off_t rather than in int.
    if (!ReadAt(fd, bytes.data(), bytes.size(), static_cast<off_t>(first) * width * 2)) {
        return false;
    }
    out.resize(static_cast<size_t>(width) * rows);
    for (size_t i = 0; i < out.size(); ++i) {
        // Building the value from single bytes gives the same result whatever the byte order of
        // the machine.
        out[i] = static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    }
    return true;
}

// Develops the small mosaic into the caller's image and leaves two things in the shared state for
// the white-balance picker: the multipliers used, and an undeveloped copy of the preview.
DscErrorCode Preview(DscImageBuffer* out, const VrwDevelopSettings& settings) {
    RawState& raw = Raw();
    if (!raw.open || !UsableImage(out)) {
        return DSC_ERR_BAD_ARGUMENT;
    }
    VrwImageRecord record;
    if (ReadMosaicRecord(raw.tempFolder, kSmallMosaic, record) != DSC_OK) {
        return DSC_ERR_BAD_ARGUMENT;
    }
    // InterpolateMosaic would return an empty image for anything smaller, and the resize cannot
    // pick a source pixel from that.
    const int w = record.image.width, h = record.image.height;
    if (w < 5 || h < 5) {
        return DSC_ERR_BAD_ARGUMENT;
    }
    std::vector<uint16_t> mosaic;
    {
        Fd f(open(record.path, O_RDONLY | O_CLOEXEC));
        if (f.fd < 0 || !ReadMosaicRows(f.fd, w, 0, h, mosaic)) {
            return DSC_ERR_BAD_ARGUMENT;
        }
    }
    const RawContext ctx = Context();
    // The multipliers are kept because DSCSetCustomWBValue has to know which gains the picked
    // pixels already contain.
    WhiteBalanceMosaic(mosaic.data(), w, h, ctx, settings, raw.wbMultiplier);
    raw.wbMultiplierSet = true;
    RgbImage rgb = InterpolateMosaic(mosaic.data(), w, h, ctx);
    mosaic = {};

    // The undeveloped copy the white-balance picker reads.
    {
        // Must be taken before DevelopRgb, which overwrites the samples in place.
        const std::vector<uint8_t> undeveloped = To8Bit(rgb, 16);
        raw.preview.clear();
        // Marked invalid before the buffer is rebuilt: if the allocation below throws,
        // DSCVRWGetPixelFromPreview refuses to read instead of using a size that no longer fits
        // the buffer.
        raw.previewValid = false;
        raw.preview.assign(static_cast<size_t>(out->height) * out->stride, 0);
        // Takes over the caller's size, stride and pixel order, then points to the state's own
        // buffer, so the copy does not depend on the caller keeping its pixels.
        raw.previewImage = *out;
        raw.previewImage.pixels = raw.preview.data();
        raw.previewImage.sampleType = DSC_SAMPLE_8;
        ResizeInto(undeveloped.data(), rgb.width, rgb.height, raw.previewImage, raw.preview.data());
        raw.previewValid = true;
    }

    // The preview flag halves the sharpness.
    const DevelopRecord develop = BuildDevelopRecord(settings, ctx, true);
    DevelopRgb(rgb, develop, ctx);
    const std::vector<uint8_t> developed = To8Bit(rgb, 1);
    ResizeInto(developed.data(), rgb.width, rgb.height, *out, static_cast<uint8_t*>(out->pixels));
    out->sampleType = DSC_SAMPLE_8;
    out->byteOrder = record.image.byteOrder;
    // Only the caller's image is matched; the picker's copy keeps its unmatched colours.
    if (raw.colorMatch) {
        return MatchColors(out);
    }
    return DSC_OK;
}

// Bands of the full development: count and rows each band delivers.
void PlanBands(int total, int& count, int& rows) {
    count = 24;
    rows = total / count;
    while (rows % 2 != 0) {
        ++count;
        rows = total / count;
    }
    if (rows == 0) {
        // Shorter than 48 rows: one band.
        count = 1;
        rows = total;
        return;
    }
    // Enough bands to deliver every row; the last one is shorter.
    count = (total + rows - 1) / rows;
}

// Creates the next pair of developed files, never reusing a name that is still there.
DscErrorCode CreateOutputs(const std::string& folder, VrwImageRecord* result8, VrwImageRecord* result16,
                           Fd& f8, Fd& f16) {
    RawState& raw = Raw();
    // The counter is 16 bits wide and wraps, so this many attempts try each number once before
    // giving up.
    for (int attempt = 0; attempt < 65536; ++attempt) {
        const std::string number = std::to_string(raw.outputCounter);
        raw.outputCounter = static_cast<int16_t>(raw.outputCounter + 1);
        const std::string p8 = folder + "fulrgb8_tmp" + number + ".tmp";
        const std::string p16 = folder + "fulrgb16_tmp" + number + ".tmp";
        // O_EXCL makes the open fail when the name exists, with no gap between checking and
        // creating.
        const int flags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC;
        Fd a(open(p8.c_str(), flags, 0600));
        if (a.fd < 0) {
            if (errno == EEXIST) {
                continue;
            }
            return DSC_ERR_BAD_ARGUMENT;
        }
        Fd b(open(p16.c_str(), flags, 0600));
        if (b.fd < 0) {
            // Saved first because unlink may change errno. The 8-bit file just made is removed on
            // either path, so no half pair is left.
            const bool exists = errno == EEXIST;
            unlink(p8.c_str());
            if (exists) {
                continue;
            }
            return DSC_ERR_BAD_ARGUMENT;
        }
        std::snprintf(result8->path, sizeof result8->path, "%s", p8.c_str());
        std::snprintf(result16->path, sizeof result16->path, "%s", p16.c_str());
        // The swap hands the open descriptors to the caller, so a and b no longer hold them at the
        // end of the scope.
        std::swap(f8.fd, a.fd);
        std::swap(f16.fd, b.fd);
        return DSC_OK;
    }
    return DSC_ERR_BAD_ARGUMENT;
}

// Develops the full mosaic band by band into a 16-bit and an 8-bit RGB file, so the whole image is
// never held as working samples. The two caller images are optional and are filled afterwards from
// the 8-bit file.
DscErrorCode Imaging(DscImageBuffer* image1, DscImageBuffer* image2, VrwImageRecord* result8,
                     VrwImageRecord* result16, const VrwDevelopSettings& settings, DscProgressProc progress,
                     void* context) {
    RawState& raw = Raw();
    if (!raw.open || result8 == nullptr || result16 == nullptr ||
        (image1 != nullptr && !UsableImage(image1)) || (image2 != nullptr && !UsableImage(image2))) {
        return DSC_ERR_BAD_ARGUMENT;
    }
    // A missing callback never cancels; a return value of exactly 1 does.
    auto report = [&](int32_t current) {
        return progress != nullptr && progress(current, 100, context) == 1;
    };
    if (report(0)) {
        return DSC_ERR_CANCELLED;
    }
    VrwImageRecord record;
    if (ReadMosaicRecord(raw.tempFolder, kFullMosaic, record) != DSC_OK) {
        return DSC_ERR_BAD_ARGUMENT;
    }
    if (report(3)) {
        return DSC_ERR_CANCELLED;
    }
    const int mw = record.image.width, mh = record.image.height;
    if (mw <= 8 || mh <= 8) {
        return DSC_ERR_BAD_ARGUMENT;
    }
    // Eight rows and columns are lost: interpolation takes 2 at each side, and another 2 at each
    // side are dropped from the developed band, whose filters reach that far.
    const int total = mh - 8, outWidth = mw - 8;
    int bands = 0, rows = 0;
    PlanBands(total, bands, rows);

    Fd mosaicFile(open(record.path, O_RDONLY | O_CLOEXEC));
    if (mosaicFile.fd < 0) {
        return DSC_ERR_BAD_ARGUMENT;
    }
    // With contrast and sharpness both at 127 the bands are left unmatched even when matching is
    // on. The develop record still follows the colour-match flag in the context.
    const bool matchBands = raw.colorMatch && !(settings.contrast == 127 && settings.sharpness == 127);
    const RawContext ctx = Context();
    // Built once and shared, so the bands are developed with identical tables.
    const DevelopRecord develop = BuildDevelopRecord(settings, ctx, false);

    Fd f8, f16;
    std::vector<uint8_t> line8(static_cast<size_t>(outWidth) * 3);
    std::vector<uint8_t> line16(static_cast<size_t>(outWidth) * 6);
    for (int k = 0; k < bands; ++k) {
        const int first = k * rows;
        // Eight rows beyond those delivered give the band its margins, so successive bands overlap
        // by eight. For the last band the image height sets the limit, which leaves at least nine
        // rows.
        const int bandRows = std::min(rows + 8, mh - first);
        std::vector<uint16_t> mosaic;
        if (!ReadMosaicRows(mosaicFile.fd, mw, first, bandRows, mosaic)) {
            return DSC_ERR_BAD_ARGUMENT;
        }
        WhiteBalanceMosaic(mosaic.data(), mw, bandRows, ctx, settings, raw.wbMultiplier);
        raw.wbMultiplierSet = true;
        RgbImage rgb = InterpolateMosaic(mosaic.data(), mw, bandRows, ctx);
        mosaic = {};
        DevelopRgb(rgb, develop, ctx);
        if (matchBands) {
            // Matching works on packed 16-bit samples, while the image holds 32-bit ones.
            // Developed values end at 65520, so the narrowing loses nothing.
            std::vector<uint16_t> band(rgb.samples.begin(), rgb.samples.end());
            DscImageBuffer image{};
            image.pixels = band.data();
            image.sampleType = DSC_SAMPLE_16;
            image.byteOrder = record.image.byteOrder;
            image.height = static_cast<uint16_t>(rgb.height);
            image.width = static_cast<uint16_t>(rgb.width);
            image.stride = static_cast<uint16_t>(rgb.width * 6);
            if (DscErrorCode rc = MatchColors(&image)) {
                return rc;
            }
            std::copy(band.begin(), band.end(), rgb.samples.begin());
        }
        // Created only once the first band has been developed and matched, so an error up to that
        // point leaves no files behind.
        if (k == 0) {
            if (DscErrorCode rc = CreateOutputs(raw.tempFolder, result8, result16, f8, f16)) {
                return rc;
            }
        }
        // Rows 2 .. R-3 and pixels 2 .. W-3 of the band are the ones with full context.
        for (int y = 2; y < rgb.height - 2; ++y) {
            const int32_t* src = &rgb.samples[(static_cast<size_t>(y) * rgb.width + 2) * 3];
            for (int i = 0; i < outWidth * 3; ++i) {
                const uint16_t v = static_cast<uint16_t>(src[i]);
                // The low byte is written first, regardless of the machine, and the 8-bit file is
                // derived from the same value, after any matching. Truncation turns 65520 into
                // 254, where the preview's rounding gives 255.
                line16[2 * i] = static_cast<uint8_t>(v);
                line16[2 * i + 1] = static_cast<uint8_t>(v >> 8);
                line8[i] = To8Truncated(v);
            }
            // Both files are removed when either write fails, since the pair is of use only when
            // complete.
            if (!WriteAll(f16.fd, line16.data(), line16.size()) ||
                !WriteAll(f8.fd, line8.data(), line8.size())) {
                f8.Close();
                f16.Close();
                unlink(result8->path);
                unlink(result16->path);
                return DSC_ERR_DISK_FULL;
            }
        }
        // Spreads 10 to 95 over the bands: with 25 bands, the first reports 10, the thirteenth 52
        // and the last 95. A single band goes straight to 95, which also avoids dividing by zero.
        const int32_t done = bands > 1 ? 10 + 85 * k / (bands - 1) : 95;
        if (report(done)) {
            return DSC_ERR_CANCELLED;
        }
    }
    // Describes a finished file: no pixel pointer, tightly packed rows in RGB order, and the byte
    // order taken from the mosaic's record.
    auto fill = [&](VrwImageRecord* r, int32_t sampleType, int bytesPerPixel) {
        r->image = DscImageBuffer{};
        r->image.sampleType = sampleType;
        r->image.byteOrder = record.image.byteOrder;
        r->image.height = static_cast<uint16_t>(total);
        r->image.width = static_cast<uint16_t>(outWidth);
        r->image.stride = static_cast<uint16_t>(outWidth * bytesPerPixel);
        r->image.pixelOrder = DSC_ORDER_RGB;
    };
    fill(result16, DSC_SAMPLE_16, 6);
    fill(result8, DSC_SAMPLE_8, 3);
    mosaicFile.Close();
    // Closed by hand because a write error may surface only at close, and a destructor could not
    // report it. The descriptors are then set to -1 so that they are not closed a second time.
    const bool closed8 = f8.fd < 0 || close(f8.fd) == 0;
    const bool closed16 = f16.fd < 0 || close(f16.fd) == 0;
    f8.fd = f16.fd = -1;
    if (!closed8 || !closed16) {
        unlink(result8->path);
        unlink(result16->path);
        return DSC_ERR_DISK_FULL;
    }
    if (report(95)) {
        return DSC_ERR_CANCELLED;
    }
    // The bands are gone by now, so the 8-bit file is read back whole. Its size is exactly rows *
    // width * 3, as the lines were written without padding.
    if (image1 != nullptr || image2 != nullptr) {
        std::vector<uint8_t> pixels(static_cast<size_t>(total) * outWidth * 3);
        Fd f(open(result8->path, O_RDONLY | O_CLOEXEC));
        if (f.fd < 0 || !ReadAt(f.fd, pixels.data(), pixels.size(), 0)) {
            return DSC_ERR_BAD_ARGUMENT;
        }
        for (DscImageBuffer* image : {image1, image2}) {
            if (image != nullptr) {
                ResizeInto(pixels.data(), outWidth, total, *image, static_cast<uint8_t*>(image->pixels));
                image->sampleType = DSC_SAMPLE_8;
            }
        }
    }
    if (report(98)) {
        return DSC_ERR_CANCELLED;
    }
    result8->image.pixels = nullptr;
    if (progress != nullptr) {
        // The result is ignored here: the work is complete and can no longer be cancelled.
        progress(100, 100, context);
    }
    return DSC_OK;
}

// Must choose the same cell as the white-balance step in raw_develop.cpp; otherwise the as-shot
// temperature would be computed from the other green gain.
int TopGreenCell(int bayerPattern) {
    return (bayerPattern == 0 || bayerPattern == 2) ? 1 : 0;
}

}  // namespace
}  // namespace dsc

using dsc::Raw;

// Running out of memory is turned into an error code here, so that this exception does not cross
// the C interface.
extern "C" DscErrorCode DSCVRWPreviewExec(DscImageBuffer* out, VrwDevelopSettings settings) {
    try {
        return dsc::Preview(out, settings);
    } catch (const std::bad_alloc&) {
        return DSC_ERR_NO_MEMORY;
    }
}

extern "C" DscErrorCode DSCVRWImagingExec(DscImageBuffer* image1, DscImageBuffer* image2,
                                          VrwImageRecord* result8, VrwImageRecord* result16,
                                          VrwDevelopSettings settings, DscProgressProc progress,
                                          void* context) {
    try {
        return dsc::Imaging(image1, image2, result8, result16, settings, progress, context);
    } catch (const std::bad_alloc&) {
        return DSC_ERR_NO_MEMORY;
    }
}

// Reports the temperature and tint of the as-shot gains (0) or of a preset (1 to 12). The outputs
// are written only on success.
extern "C" DscErrorCode DSCGetWBValue(int32_t index, int32_t* temperature, int32_t* tint) {
    const dsc::RawState& raw = Raw();
    // Only the low byte selects the preset, so higher bits are ignored, and -1 becomes 255 and is
    // refused.
    const int preset = index & 0xFF;
    if (!raw.open || temperature == nullptr || tint == nullptr || preset > 12) {
        return DSC_ERR_BAD_ARGUMENT;
    }
    double r = 256, g = 256, b = 256;
    if (preset == 0) {
        double m[4];
        for (int i = 0; i < 4; ++i) {
            // Truncates as the integer division in WhiteBalanceMosaic does, so the value equals
            // the multiplier used there: a gain of 300 at scale 1 gives 600.
            m[i] =
                std::trunc(raw.header.wbgGain[i] * 256.0 / (64 << std::min<int>(raw.header.wbgScale[i], 3)));
        }
        r = m[dsc::RedCell(raw.header.bayerPattern)];
        b = m[dsc::BlueCell(raw.header.bayerPattern)];
        g = m[dsc::TopGreenCell(raw.header.bayerPattern)];
    } else {
        // Green stays at 256, the unit in which the presets are expressed.
        r = raw.params.presetRed[preset - 1];
        b = raw.params.presetBlue[preset - 1];
    }
    return dsc::GainsToTemperature(dsc::MakeWbLines(raw.params), r, g, b, *temperature, *tint)
               ? DSC_OK
               : DSC_ERR_BAD_ARGUMENT;
}

// Turns a colour picked from the undeveloped preview into the temperature and tint that would make
// it grey. It needs an earlier preview or full development, because the picked values already
// include that run's multipliers.
extern "C" DscErrorCode DSCSetCustomWBValue(int32_t red, int32_t green, int32_t blue, int32_t* temperature,
                                            int32_t* tint) {
    const dsc::RawState& raw = Raw();
    if (!raw.open || !raw.wbMultiplierSet || temperature == nullptr || tint == nullptr) {
        return DSC_ERR_BAD_ARGUMENT;
    }
    // The weights are 76, 150 and 30 over 256 and sum to 1, so a grey pixel keeps its own value as
    // the target.
    const uint16_t y = static_cast<uint16_t>(0.296875 * red + 0.5859375 * green + 0.1171875 * blue);
    // A zero channel counts as 1 to avoid dividing by zero.
    const double r = red == 0 ? 1 : red, g = green == 0 ? 1 : green, b = blue == 0 ? 1 : blue;
    // The target over the picked value is the correction still needed, and multiplying by the gain
    // already applied gives the total. Picking 100, 200, 100 gives a target of 158; with a red
    // multiplier of 512 the red gain becomes 808, and with 256 for green the green gain is 202.
    const double gainR = std::trunc(y / r * raw.wbMultiplier[0]);
    const double gainG = std::trunc(y / g * raw.wbMultiplier[1]);
    const double gainB = std::trunc(y / b * raw.wbMultiplier[2]);
    return dsc::GainsToTemperature(dsc::MakeWbLines(raw.params), gainR, gainG, gainB, *temperature, *tint)
               ? DSC_OK
               : DSC_ERR_BAD_ARGUMENT;
}

// Coordinates refer to the preview at the size the caller requested, not to the mosaic. Validity
// is tested together with the bounds, so before the first preview any position counts as outside.
extern "C" DscErrorCode DSCVRWGetPixelFromPreview(int32_t x, int32_t y, int32_t* red, int32_t* green,
                                                  int32_t* blue) {
    const dsc::RawState& raw = Raw();
    const DscImageBuffer& image = raw.previewImage;
    if (!raw.previewValid || x < 0 || y < 0 || x >= image.width || y >= image.height) {
        return DSC_ERR_OUTSIDE_PREVIEW;
    }
    if (red == nullptr || green == nullptr || blue == nullptr) {
        return DSC_ERR_BAD_ARGUMENT;
    }
    const uint8_t* row = raw.preview.data() + static_cast<size_t>(y) * image.stride;
    // The copy was stored in the pixel order of the caller's preview image, so the channels are
    // picked out accordingly; in the four-byte order the first byte is padding.
    switch (image.pixelOrder) {
        case DSC_ORDER_RGB:
            *red = row[x * 3], *green = row[x * 3 + 1], *blue = row[x * 3 + 2];
            break;
        case DSC_ORDER_BGR:
            *blue = row[x * 3], *green = row[x * 3 + 1], *red = row[x * 3 + 2];
            break;
        case DSC_ORDER_XRGB:
            *red = row[x * 4 + 1], *green = row[x * 4 + 2], *blue = row[x * 4 + 3];
            break;
        default:
            break;
    }
    return DSC_OK;
}
