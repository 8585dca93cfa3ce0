// Whole-image colour matching: the image goes row by row through the 16-bit colour-matching unit 0
// of the colour-management library, after the destination profile has been checked for the kind of
// output (general, display or printer).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

#include "camproc/color_codes.h"

namespace {

using dsc::MapEngineCode;
using dsc::MapUnitCode;

constexpr int32_t kUnit = 0;
constexpr int32_t kProgressEvery = 100;

enum class Output { General, Display, Printer };

bool Cancelled(DscProgressProc progress, void* context, int32_t current) {
    // Only exactly 1 cancels; callers that return other nonzero values mean nothing by them.
    return progress != nullptr && progress(current, 100, context) == 1;
}

// Where the red, green and blue samples of a pixel are, and how far apart pixels and rows lie.
struct PixelLayout {
    size_t sampleBytes = 1;
    size_t pixelSamples = 3;
    size_t offsets[3] = {0, 1, 2};
};

// False for a descriptor the rows cannot be walked with safely: no pixels, an unknown pixel order or
// sample type, or a stride shorter than a row (rows would overlap).
bool DescribePixels(const DscImageBuffer& image, PixelLayout& layout) {
    if (image.pixels == nullptr || image.sampleType < DSC_SAMPLE_8 || image.sampleType > DSC_SAMPLE_16) {
        return false;
    }
    switch (image.pixelOrder) {
        case DSC_ORDER_RGB:
            layout = {0, 3, {0, 1, 2}};
            break;
        case DSC_ORDER_BGR:
            layout = {0, 3, {2, 1, 0}};
            break;
        case DSC_ORDER_XRGB:
            layout = {0, 4, {1, 2, 3}};
            break;
        default:
            return false;
    }
    layout.sampleBytes = image.sampleType == DSC_SAMPLE_8 ? 1 : 2;
    return static_cast<size_t>(image.stride) >= image.width * layout.pixelSamples * layout.sampleBytes;
}

uint8_t SignificantBits(int32_t sampleType) {
    static const uint8_t kBits[] = {8, 10, 12, 14, 16};
    return kBits[sampleType];
}

// Opens the destination profile and checks its class, then, where the output kind asks for it,
// builds a trial engine unit from the source to it and checks that it gives RGB.
DscErrorCode CheckDestination(Output output, const DscImageBuffer& image, int32_t srcKind,
                              const char* srcPath, const char* dstPath) {
    if (dstPath == nullptr) {
        return DSC_ERR_BAD_ARGUMENT;
    }
    uint32_t deviceClass = 0;
    VcmErrorCode rc = VICCInit(dstPath);
    if (rc == VCM_OK) {
        rc = VICCDeviceClass(&deviceClass);
    }
    if (rc != VCM_OK) {
        VICCEnd();
        return MapEngineCode(rc);
    }
    if ((rc = VICCEnd()) != VCM_OK) {
        return MapEngineCode(rc);
    }
    const uint32_t mntr = HC2_SIG('m', 'n', 't', 'r');
    bool classFits = false;
    switch (output) {
        case Output::General:
            classFits = deviceClass == mntr || deviceClass == HC2_SIG('s', 'p', 'a', 'c');
            break;
        case Output::Display:
            classFits = deviceClass == mntr;
            break;
        case Output::Printer:
            classFits = deviceClass == HC2_SIG('p', 'r', 't', 'r');
            break;
    }
    if (!classFits) {
        return DSC_ERR_PROFILE_WRONG_CLASS;
    }
    if (output == Output::Display) {
        return DSC_OK;
    }
    VcmUnitParams trial{};
    trial.inputKind = srcKind;
    trial.outputKind = VCM_KIND_ICC;
    trial.inputPath = srcPath;
    trial.outputPath = dstPath;
    trial.pcsMode = VCM_PCS_ADAPT;
    trial.bits = SignificantBits(image.sampleType);
    trial.fullScale = 1;
    trial.width = image.width;
    trial.height = image.height;
    if ((rc = VCMInit(&trial)) != VCM_OK) {
        return MapEngineCode(rc);
    }
    const uint32_t space = VCMOutputDeviceColorSpace();
    if ((rc = VCMEnd()) != VCM_OK) {
        return MapEngineCode(rc);
    }
    return space == HC2_SIG('R', 'G', 'B', ' ') ? DSC_OK : DSC_ERR_PROFILE_WRONG_CLASS;
}

// The row loop works on three samples a pixel; a profile of another channel count (a grey or CMYK
// profile, which the class checks let through) would make the unit read or write past the row.
DscErrorCode CheckThreeChannels() {
    uint8_t in = 0, out = 0;
    if (CMPGetInputChannels(kUnit, &in) != CMP_OK || CMPGetOutputChannels(kUnit, &out) != CMP_OK) {
        return DSC_ERR_MATCHING_FAILED;
    }
    if (in != 3) {
        return DSC_ERR_PROFILE_UNUSABLE;
    }
    return out == 3 ? DSC_OK : DSC_ERR_PROFILE_WRONG_CLASS;
}

// Converts every row in place through unit 0. On failure or cancel unit 0 has been ended.
DscErrorCode MatchRows(const DscImageBuffer& image, const PixelLayout& layout, DscProgressProc progress,
                       void* context) {
    const size_t width = image.width;
    std::unique_ptr<uint16_t[]> row(new (std::nothrow) uint16_t[width * 3 + 1]);
    if (!row) {
        CMPColorMatching_end16(kUnit);
        return DSC_ERR_NO_MEMORY;
    }
    const size_t pixelBytes = layout.pixelSamples * layout.sampleBytes;
    uint8_t* const base = static_cast<uint8_t*>(image.pixels);
    for (uint32_t r = 0; r < image.height; ++r) {
        uint8_t* line = base + static_cast<size_t>(r) * image.stride;
        uint16_t* rgb = row.get();
        for (size_t x = 0; x < width; ++x, rgb += 3) {
            const uint8_t* pixel = line + x * pixelBytes;
            for (int c = 0; c < 3; ++c) {
                const uint8_t* s = pixel + layout.offsets[c] * layout.sampleBytes;
                rgb[c] = layout.sampleBytes == 1 ? static_cast<uint16_t>(s[0] << 8)
                                                 : static_cast<uint16_t>(s[0] | (s[1] << 8));
            }
        }
        if (const CmpErrorCode rc = CMPColorMatching_exec16(kUnit, row.get(), row.get(), image.width);
            rc != CMP_OK) {
            CMPColorMatching_end16(kUnit);
            return MapUnitCode(rc);
        }
        rgb = row.get();
        for (size_t x = 0; x < width; ++x, rgb += 3) {
            uint8_t* pixel = line + x * pixelBytes;
            for (int c = 0; c < 3; ++c) {
                uint8_t* d = pixel + layout.offsets[c] * layout.sampleBytes;
                if (layout.sampleBytes == 1) {
                    d[0] = static_cast<uint8_t>(rgb[c] >> 8);  // truncated, as the input was widened
                } else {
                    d[0] = static_cast<uint8_t>(rgb[c]);
                    d[1] = static_cast<uint8_t>(rgb[c] >> 8);
                }
            }
        }
        if (r % kProgressEvery == 0 &&
            Cancelled(progress, context, static_cast<int32_t>(10 + 90 * int64_t(r) / image.height))) {
            CMPColorMatching_end16(kUnit);
            return DSC_ERR_CANCELLED;
        }
    }
    return DSC_OK;
}

DscErrorCode MatchImage(Output output, DscImageBuffer* image, int32_t dstKind, int32_t srcKind,
                        const char* dstPath, const char* srcPath, const void* srcProfile,
                        uint32_t srcProfileSize, DscProgressProc progress, void* context) {
    const std::lock_guard hold(dsc::UnitLock());
    PixelLayout layout;
    if (image == nullptr || !DescribePixels(*image, layout)) {
        return DSC_ERR_BAD_ARGUMENT;
    }
    if (Cancelled(progress, context, 0)) {
        return DSC_ERR_CANCELLED;
    }
    // The image's own space is read as sRGB or Adobe RGB.
    if (srcKind == 27) {
        srcKind = VCM_KIND_SRGB;
    } else if (srcKind == 28) {
        srcKind = VCM_KIND_ADOBE_RGB;
    }
    if (dstKind == 27 || dstKind == 28) {
        // Keeping the image's own space is not an error: the pixels stay as they are.
        if (progress != nullptr) {
            progress(100, 100, context);
        }
        return DSC_OK;
    }
    if (dstKind == VCM_KIND_ICC) {
        if (const DscErrorCode rc = CheckDestination(output, *image, srcKind, srcPath, dstPath);
            rc != DSC_OK) {
            return rc;
        }
    }

    CmpProfileSpec src{};
    if (srcKind == VCM_KIND_ICC && srcPath == nullptr) {
        src = {2, static_cast<int32_t>(srcProfileSize), srcProfile};
    } else if (srcKind == VCM_KIND_ICC) {
        src = {1, 0, srcPath};
    } else {
        src = {3, srcKind, nullptr};
    }
    const CmpProfileSpec dst =
        dstKind == VCM_KIND_ICC ? CmpProfileSpec{1, 0, dstPath} : CmpProfileSpec{3, dstKind, nullptr};
    if (const CmpErrorCode rc = CMPColorMatching_init16(kUnit, 0, &src, &dst); rc != CMP_OK) {
        CMPColorMatching_end16(kUnit);
        return MapUnitCode(rc);
    }
    if (const DscErrorCode rc = CheckThreeChannels(); rc != DSC_OK) {
        CMPColorMatching_end16(kUnit);
        return rc;
    }
    if (const DscErrorCode rc = MatchRows(*image, layout, progress, context); rc != DSC_OK) {
        return rc;
    }
    const DscErrorCode result = MapUnitCode(CMPColorMatching_end16(kUnit));
    // A cancel after the work still reports the cancel, although the image is converted.
    if (Cancelled(progress, context, 100)) {
        return DSC_ERR_CANCELLED;
    }
    return result;
}

}  // namespace

std::recursive_mutex& dsc::UnitLock() {
    static std::recursive_mutex lock;
    return lock;
}

extern "C" {

DscErrorCode DSCColorMatchingExec(int32_t, DscImageBuffer* image, int32_t dstKind, int32_t srcKind,
                                  const char* dstPath, const char* srcPath, const void* srcProfile,
                                  uint32_t srcProfileSize, int16_t, DscProgressProc progress, void* context) {
    return MatchImage(Output::General, image, dstKind, srcKind, dstPath, srcPath, srcProfile, srcProfileSize,
                      progress, context);
}

DscErrorCode DSCDisplayColorMatchingExec(int32_t, DscImageBuffer* image, int32_t dstKind, int32_t srcKind,
                                         const char* dstPath, const char* srcPath, const void* srcProfile,
                                         uint32_t srcProfileSize, int16_t, DscProgressProc progress,
                                         void* context) {
    return MatchImage(Output::Display, image, dstKind, srcKind, dstPath, srcPath, srcProfile, srcProfileSize,
                      progress, context);
}

DscErrorCode DSCPrinterColorMatchingExec(int32_t, DscImageBuffer* image, int32_t dstKind, int32_t srcKind,
                                         const char* dstPath, const char* srcPath, const void* srcProfile,
                                         uint32_t srcProfileSize, int16_t, DscProgressProc progress,
                                         void* context) {
    return MatchImage(Output::Printer, image, dstKind, srcKind, dstPath, srcPath, srcProfile, srcProfileSize,
                      progress, context);
}

}  // extern "C"
