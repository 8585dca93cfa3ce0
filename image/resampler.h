// Bicubic (cubic convolution, a = -0.7, 1/64-pixel weight table) and bilinear scaling of
// pixel blocks, and the compositor that blends a 24-bit overlay into a rectangle.
#pragma once

#include <cstdint>

#include "image/image_type.h"

namespace kv {

double BicubicKernel(double a, double x);

struct ScaleBlocks {
    const uint8_t* src = nullptr;
    uint8_t* dst = nullptr;
    int srcWidth = 0, srcHeight = 0;
    int dstWidth = 0, dstHeight = 0;
    ImageRect srcRect, dstRect;
    int64_t srcStride = 0, dstStride = 0;
    int channels = 0;
    int bitsPerChannel = 0;
    // 1: rows stored bottom-up (bilinear only; the bicubic passes work in storage order).
    int srcOrientation = 0, dstOrientation = 0;
};

struct CompositeArgs {
    const uint8_t* overlay = nullptr;
    int overlayWidth = 0, overlayHeight = 0;
    int64_t overlayStride = 0;
    bool overlayBottomUp = false;
    bool overlayDibOrder = true;
    ImageRect rect;
    int opacity = 100;
    const uint8_t* mask = nullptr;
    int64_t maskStride = 0;
    int mode = 0;
    const uint8_t* keyColor = nullptr;      // three bytes in the image's byte order
    const bool* channelSwitches = nullptr;  // three flags
};

// Stateless apart from the process-wide weight table built on first bicubic use.
class CResampler {
public:
    static bool ScaleBicubic(const ScaleBlocks& b);
    static bool ScaleBilinear(const ScaleBlocks& b);
    // Image: 24-bit pixels of the given type (11 or 16), orientation 1 = bottom-up.
    static bool CompositeRegion(uint8_t* image, int width, int height, int64_t stride, int orientation,
                                ImageTypeCode type, const CompositeArgs& a);
};

}  // namespace kv
