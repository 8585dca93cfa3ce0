// Pixel-level routines behind the bitmaps and the compositor: default colour tables, the
// halftone index, error-diffusion dithering, rotation kernels, row expansion and blend formulas.
#pragma once

#include <cstdint>
#include <vector>

#include "base/geometry.h"  // the shared sine table (SineQ8, CosineQ8)
#include "image/image_type.h"

namespace kv {

// Bounding box of the rectangle's corners rotated about the origin.
ImageRect RotateRectBounds(const ImageRect& r, int degrees);

// Default colour tables of 2, 16 or 256 entries; null for any other count.
const RgbQuad* GetDefaultPalette(int count);

int64_t ComputeDibSize(int64_t width, int64_t height, int bits);
int BitsPerChannelOfDepth(int bits);
int ChannelsOfDepth(int bits);

// Channel values are held as v x 65536 while dithering.
uint8_t ClampFixed(int32_t v);
int HalftoneIndex(int32_t red, int32_t green, int32_t blue);
void ExpandRowRgb(int32_t* out, const uint8_t* row, int width, int bits, const RgbQuad* palette);
void ExpandRowGrey(int32_t* out, const uint8_t* row, int width, int bits, const RgbQuad* palette);

// Inverse-mapping rotation (nearest pixel). `offset` is the top-left corner of the rotated
// source rectangle (0, 0, w - 1, h - 1); rows are counted from the top of the picture and
// `rowPtr` functions give the bytes of picture row y.
struct RotateSpec {
    int srcWidth, srcHeight, dstWidth, dstHeight;
    int offsetX, offsetY;
    int bitsPerPixel;
    int degrees;
};
template <class SrcRow, class DstRow>
void RotateKernel(const RotateSpec& s, SrcRow srcRow, DstRow dstRow);

uint8_t OverlayMix(int a, int b, int p);
uint8_t HardLightMix(int a, int b, int p);
void SwapRedBlue32(uint8_t* dst, const uint8_t* src, int64_t count);

// ---- template implementation ----

template <class SrcRow, class DstRow>
void RotateKernel(const RotateSpec& s, SrcRow srcRow, DstRow dstRow) {
    int a = -s.degrees % 360;
    if (a < 0)
        a += 360;
    const int index = a * 256 / 360;
    const int32_t sn = SineQ8(index);
    const int32_t cs = CosineQ8(index);
    const int bpp = s.bitsPerPixel;
    const int bytes = bpp / 8;
    for (int Y = 0; Y < s.dstHeight; ++Y) {
        uint8_t* out = dstRow(Y);
        int32_t xs = cs * s.offsetX - sn * (Y + s.offsetY);
        int32_t ys = sn * s.offsetX + cs * (Y + s.offsetY);
        for (int X = 0; X < s.dstWidth; ++X, xs += cs, ys += sn) {
            const int x = xs >> 8;
            const int y = ys >> 8;
            const bool inside = x >= 0 && y >= 0 && x < s.srcWidth && y < s.srcHeight;
            if (bpp >= 8) {
                uint8_t* d = out + int64_t(X) * bytes;
                if (inside) {
                    const uint8_t* p = srcRow(y) + int64_t(x) * bytes;
                    for (int k = 0; k < bytes; ++k) d[k] = p[k];
                } else {
                    for (int k = 0; k < bytes; ++k) d[k] = 0;
                }
            } else {
                const uint8_t* src = inside ? srcRow(y) : nullptr;
                for (int k = 0; k < bpp; ++k) {
                    const int64_t db = int64_t(X) * bpp + k;
                    int bit = 0;
                    if (src) {
                        const int64_t sb = int64_t(x) * bpp + k;
                        bit = (src[sb >> 3] >> (7 - (sb & 7))) & 1;
                    }
                    const uint8_t m = uint8_t(0x80 >> (db & 7));
                    out[db >> 3] = bit ? (out[db >> 3] | m) : (out[db >> 3] & ~m);
                }
            }
        }
    }
}

}  // namespace kv
