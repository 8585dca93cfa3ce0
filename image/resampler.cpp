/*
 * Scales pixel blocks and mixes an overlay into a 24-bit image, working on raw pointers and
 * strides that the caller owns. Bicubic scaling runs in two passes, rows first and then columns,
 * through an intermediate block; 8-bit samples use a shared weight table and 16-bit samples
 * compute their weights directly. Bilinear scaling goes straight from source to target in integer
 * arithmetic, one channel after another. Compositing changes the image in place, sample by sample,
 * with a choice of mixing modes and an optional mask.
 */
#include "image/resampler.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "image/pixel_helpers.h"

namespace kv {

// Weight of a neighbour at distance x, which must not be negative. The pieces meet: the weight is
// 1 at distance 0 and 0 at distances 1 and 2, so a position exactly on a source pixel returns that
// pixel. With a = -0.7, distance 0.5 weighs 0.5875 and distance 1.5 weighs -0.0875; two of each
// add up to 1.
double BicubicKernel(double a, double x) {
    if (x < 1)
        return (a + 2) * x * x * x - (a + 3) * x * x + 1;
    if (x < 2)
        return a * x * x * x - 5 * a * x * x + 8 * a * x - 4 * a;
    return 0;
}

namespace {

// Being negative, it gives the outer two neighbours negative weights, which sharpens edges but
// lets sums leave the sample range. Both line scalers clamp for that reason.
constexpr double kA = -0.7;

// Row r (distance r/64 pixel), entry v: weight x v truncated toward zero. Row 128 is zero.
using WeightTable = std::array<std::array<int32_t, 256>, 129>;

// Built on the first call and shared afterwards; initialisation of a function-local static is
// thread-safe.
const WeightTable& Weights() {
    static const WeightTable table = [] {
        WeightTable t{};
        // Stops before row 128, which stays zero from the initialiser. That row is still needed:
        // CubicLine8 looks it up for the fourth neighbour when the fraction is 0.
        for (int r = 0; r < 128; ++r) {
            const double w = BicubicKernel(kA, r / 64.0);
            // Half a pixel away (row 32), a sample of 200 gives 0.5875 * 200 = 117.5, stored as
            // 117.
            for (int v = 0; v < 256; ++v) t[r][v] = int32_t(w * v);
        }
        return t;
    }();
    return table;
}

inline int ClampIndex(int i, int n) {
    return i < 0 ? 0 : (i >= n ? n - 1 : i);
}

// Scales one line of `n` pixels of `C` samples (contiguous) into `m` pixels written at `step`
// sample spacing. Positions are quantised to 1/64 pixel; neighbours past the ends are clamped.
template <int C>
void CubicLine8(const uint8_t* in, int n, uint8_t* out, int m, int64_t step, const WeightTable& W) {
    // k is the whole part of the enlargement, at most m - 1. The first k + 1 outputs repeat the
    // first pixel and the last k + 1 repeat the last one. Going from 100 to 400 pixels gives k =
    // 4, so outputs 0 to 4 and 395 to 399 are plain copies; when shrinking, k is 0.
    int k = (m * 100 / n) / 100;
    k = std::min(k, m - 1);
    for (int j = 0; j <= k; ++j)
        for (int c = 0; c < C; ++c) out[j * step + c] = in[c];
    // On short lines the head and tail would overlap, and the head wins. Going from 2 to 3 pixels
    // gives k = 1: outputs 0 and 1 are the head, and the tail starts at 2 instead of 1.
    const int firstTail = std::max(k + 1, m - k - 1);
    for (int j = k + 1; j < m - k - 1; ++j) {
        // Source position in 1/64 pixel. From 100 to 400 pixels, output 10 gives 160, which is
        // pixel 2 and fraction 32, or 2.5.
        const int64_t pos = int64_t(j) * n * 64 / m;
        const int i = int(pos >> 6), f = int(pos & 63);
        const uint8_t* p0 = in + ClampIndex(i - 1, n) * C;
        const uint8_t* p1 = in + ClampIndex(i, n) * C;
        const uint8_t* p2 = in + ClampIndex(i + 1, n) * C;
        const uint8_t* p3 = in + ClampIndex(i + 2, n) * C;
        // The four neighbours lie at distances 1 + f/64, f/64, 1 - f/64 and 2 - f/64. With f from
        // 0 to 63 the row numbers stay within 0 to 128.
        const int32_t* w0 = W[64 + f].data();
        const int32_t* w1 = W[f].data();
        const int32_t* w2 = W[64 - f].data();
        const int32_t* w3 = W[128 - f].data();
        uint8_t* o = out + j * step;
        for (int c = 0; c < C; ++c) {
            const int32_t v = w3[p3[c]] + w1[p1[c]] + w0[p0[c]] + w2[p2[c]];
            // Halfway across an edge with two middle samples of 255 and outer samples of 0, the
            // sum is 149 + 149 = 298 and is cut to 255. On the dark side the sum can fall below 0.
            o[c] = uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v));
        }
    }
    for (int j = firstTail; j < m; ++j)
        for (int c = 0; c < C; ++c) out[j * step + c] = in[(n - 1) * C + c];
}

// Same head, middle and tail as CubicLine8, for 3 samples per pixel. The weights are computed for
// each output pixel, since a table by sample value would need 65536 columns. Each product is
// truncated before the sum, as in the table.
void CubicLine16(const uint16_t* in, int n, uint16_t* out, int m, int64_t step) {
    constexpr int C = 3;
    int k = (m * 100 / n) / 100;
    k = std::min(k, m - 1);
    for (int j = 0; j <= k; ++j)
        for (int c = 0; c < C; ++c) out[j * step + c] = in[c];
    for (int j = k + 1; j < m - k - 1; ++j) {
        const int64_t pos = int64_t(j) * n * 64 / m;
        const int i = int(pos >> 6), f = int(pos & 63);
        const double d0 = (64 + f) / 64.0, d1 = f / 64.0, d2 = (64 - f) / 64.0, d3 = (128 - f) / 64.0;
        const double w0 = BicubicKernel(kA, d0), w1 = BicubicKernel(kA, d1), w2 = BicubicKernel(kA, d2),
                     w3 = BicubicKernel(kA, d3);
        const uint16_t* p0 = in + ClampIndex(i - 1, n) * C;
        const uint16_t* p1 = in + ClampIndex(i, n) * C;
        const uint16_t* p2 = in + ClampIndex(i + 1, n) * C;
        const uint16_t* p3 = in + ClampIndex(i + 2, n) * C;
        for (int c = 0; c < C; ++c) {
            const int64_t v =
                int64_t(w3 * p3[c]) + int64_t(w1 * p1[c]) + int64_t(w0 * p0[c]) + int64_t(w2 * p2[c]);
            out[j * step + c] = uint16_t(v < 0 ? 0 : (v > 65535 ? 65535 : v));
        }
    }
    for (int j = std::max(k + 1, m - k - 1); j < m; ++j)
        for (int c = 0; c < C; ++c) out[j * step + c] = in[(n - 1) * C + c];
}

// Samples are stored low byte first; going through bytes avoids depending on host byte order or
// alignment.
uint16_t Load16(const uint8_t* p) {
    return uint16_t(p[0] | (p[1] << 8));
}
void Store16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

}  // namespace

// Returns false, before anything is written, for missing blocks, empty rectangles, unsupported
// layouts and the rectangle bounds tested below. Orientation is not consulted: rows are taken and
// written in storage order.
bool CResampler::ScaleBicubic(const ScaleBlocks& b) {
    if (!b.src || !b.dst || b.srcRect.IsEmpty() || b.dstRect.IsEmpty())
        return false;
    if (b.channels != 3 || (b.bitsPerChannel != 8 && b.bitsPerChannel != 16))
        return false;
    const int sw = b.srcRect.Width(), sh = b.srcRect.Height();
    const int dw = b.dstRect.Width(), dh = b.dstRect.Height();
    // Counts from the bottom edge, as suits a block whose first stored row is the bottom of the
    // picture: height 100 and bottom 80 start at stored row 20. A rectangle covering the whole
    // image starts at 0.
    const int64_t firstRow = int64_t(b.srcHeight) - b.srcRect.bottom;
    if (firstRow < 0 || b.srcRect.left < 0 || b.srcRect.right > b.srcWidth)
        return false;
    if (b.dstRect.left < 0 || b.dstRect.right > b.dstWidth || b.dstRect.top < 0 ||
        b.dstRect.bottom > b.dstHeight)
        return false;
    const int64_t dstFirstRow = int64_t(b.dstHeight) - b.dstRect.bottom;
    if (b.bitsPerChannel == 8) {
        const WeightTable& W = Weights();
        // Intermediate stored column by column so that the vertical pass reads contiguously.
        std::vector<uint8_t> mid(size_t(dw) * sh * 3);
        std::vector<uint8_t> line(size_t(std::max(sw, sh)) * 3);
        for (int y = 0; y < sh; ++y) {
            const uint8_t* row = b.src + (firstRow + y) * b.srcStride + int64_t(b.srcRect.left) * 3;
            // Source row y lands at pixel y of every column, so successive outputs are sh pixels
            // apart. With sh = 10, column 2 of row 3 is pixel 23, at byte 69.
            CubicLine8<3>(row, sw, mid.data() + size_t(y) * 3, dw, int64_t(sh) * 3, W);
        }
        std::vector<uint8_t> col(size_t(dh) * 3);
        for (int x = 0; x < dw; ++x) {
            // A column of the intermediate block is contiguous and can be scaled like a row. The
            // result is then spread over the target rows, one pixel per stride.
            CubicLine8<3>(mid.data() + size_t(x) * sh * 3, sh, col.data(), dh, 3, W);
            uint8_t* d = b.dst + dstFirstRow * b.dstStride + int64_t(b.dstRect.left + x) * 3;
            for (int y = 0; y < dh; ++y) {
                uint8_t* p = d + y * b.dstStride;
                p[0] = col[3 * y];
                p[1] = col[3 * y + 1];
                p[2] = col[3 * y + 2];
            }
        }
        return true;
    }
    // Same two passes on 16-bit samples. Source rows are unpacked into line first, because
    // CubicLine16 works on native values and not on stored bytes.
    std::vector<uint16_t> mid(size_t(dw) * sh * 3);
    std::vector<uint16_t> line(size_t(std::max(sw, sh)) * 3);
    for (int y = 0; y < sh; ++y) {
        const uint8_t* row = b.src + (firstRow + y) * b.srcStride + int64_t(b.srcRect.left) * 6;
        for (int i = 0; i < sw * 3; ++i) line[i] = Load16(row + 2 * i);
        CubicLine16(line.data(), sw, mid.data() + size_t(y) * 3, dw, int64_t(sh) * 3);
    }
    std::vector<uint16_t> col(size_t(dh) * 3);
    for (int x = 0; x < dw; ++x) {
        CubicLine16(mid.data() + size_t(x) * sh * 3, sh, col.data(), dh, 3);
        uint8_t* d = b.dst + dstFirstRow * b.dstStride + int64_t(b.dstRect.left + x) * 6;
        for (int y = 0; y < dh; ++y)
            for (int c = 0; c < 3; ++c) Store16(d + y * b.dstStride + 2 * c, col[3 * y + c]);
    }
    return true;
}

bool CResampler::ScaleBilinear(const ScaleBlocks& b) {
    if (!b.src || !b.dst)
        return false;
    const int sw = b.srcRect.Width(), sh = b.srcRect.Height();
    const int dw = b.dstRect.Width(), dh = b.dstRect.Height();
    if (b.srcWidth == b.dstWidth && b.srcHeight == b.dstHeight) {
        std::memcpy(b.dst, b.src, size_t(std::min(b.srcStride, b.dstStride) * b.dstHeight));
        return true;
    }
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0)
        return true;
    if (b.bitsPerChannel != 8 && b.bitsPerChannel != 16)
        return true;
    const int bytes = b.bitsPerChannel / 8;
    const int pixel = b.channels * bytes;
    // With more than three channels, just the first three are scaled; pixel still spans all of
    // them, so the fourth sample of the target is skipped and keeps its value.
    const int passes = b.channels == 1 ? 1 : 3;
    if (b.channels < 1 || (b.channels > 1 && b.channels < 3))
        return true;
    // Picture rows top to bottom: a bottom-up block is entered at its last stored row.
    auto rowOf = [](auto* base, int h, int64_t stride, int orientation, int y) {
        // With orientation 1 and height 4, picture row 0 is stored row 3.
        return base + (orientation == 1 ? int64_t(h - 1 - y) : int64_t(y)) * stride;
    };
    std::vector<int> col0(dw), col1(dw);
    std::vector<int64_t> tx(dw);
    for (int x = 0; x < dw; ++x) {
        // Splits the source position x * sw / dw into a column and a remainder in units of 1/dw,
        // so nothing is rounded. From 3 to 4 columns, x = 1 gives column 0 with remainder 3, three
        // quarters of the way to column 1. At the right edge the second column repeats the first.
        const int64_t sx = int64_t(x) * sw;
        col0[x] = b.srcRect.left + int(sx / dw);
        tx[x] = sx % dw;
        col1[x] = col0[x] + 1 < b.srcRect.right ? col0[x] + 1 : col0[x];
    }
    // The four weights are never negative and add up to exactly this, so the quotient stays in the
    // sample range without clamping. For sides up to 65535 the 64-bit sums cannot overflow.
    const int64_t den = int64_t(dw) * dh;
    for (int c = 0; c < passes; ++c) {
        for (int y = 0; y < dh; ++y) {
            const int64_t sy = int64_t(y) * sh;
            const int r0 = b.srcRect.top + int(sy / dh);
            const int64_t ty = sy % dh;
            const int r1 = r0 + 1 < b.srcRect.bottom ? r0 + 1 : r0;
            const uint8_t* s0 = rowOf(b.src, b.srcHeight, b.srcStride, b.srcOrientation, r0) + c * bytes;
            const uint8_t* s1 = rowOf(b.src, b.srcHeight, b.srcStride, b.srcOrientation, r1) + c * bytes;
            uint8_t* d = rowOf(b.dst, b.dstHeight, b.dstStride, b.dstOrientation, b.dstRect.top + y) +
                         int64_t(b.dstRect.left) * pixel + c * bytes;
            for (int x = 0; x < dw; ++x) {
                int64_t pa, pb, pc, pd;
                if (bytes == 1) {
                    pa = s0[int64_t(col0[x]) * pixel];
                    pb = s0[int64_t(col1[x]) * pixel];
                    pc = s1[int64_t(col0[x]) * pixel];
                    pd = s1[int64_t(col1[x]) * pixel];
                } else {
                    pa = Load16(s0 + int64_t(col0[x]) * pixel);
                    pb = Load16(s0 + int64_t(col1[x]) * pixel);
                    pc = Load16(s1 + int64_t(col0[x]) * pixel);
                    pd = Load16(s1 + int64_t(col1[x]) * pixel);
                }
                const int64_t t = tx[x];
                // Exact rational form of the weighted sum, truncated once.
                const int64_t num = (t * pd + (dw - t) * pc) * ty + (t * pb + (dw - t) * pa) * (dh - ty);
                // With dw = 4, dh = 1 and remainder 3, samples 10 and 20 give (3 * 20 + 1 * 10) /
                // 4 = 17.
                const int64_t v = num / den;
                if (bytes == 1)
                    d[int64_t(x) * pixel] = uint8_t(v);
                else
                    Store16(d + int64_t(x) * pixel, uint16_t(v));
            }
        }
    }
    return true;
}

// Changes the image in place, within the part of the rectangle that lies inside the picture. An
// empty intersection or a missing block counts as success with nothing to do.
bool CResampler::CompositeRegion(uint8_t* image, int width, int height, int64_t stride, int orientation,
                                 ImageTypeCode type, const CompositeArgs& a) {
    const ImageRect r = a.rect.Intersected(ImageRect{0, 0, width, height});
    if (r.IsEmpty() || !image || !a.overlay)
        return true;
    // Overlay samples are brought into the image's own order, so the key colour, the channel
    // switches and the mask samples are all indexed in that order.
    const bool reverse = a.overlayDibOrder != IsDibOrderType(type);
    const int p = a.opacity;
    for (int i = 0; i < r.Height(); ++i) {
        const int y = r.top + i;
        // Overlay row counted from the rectangle's own top-left corner.
        const int oy = y - a.rect.top;
        if (oy < 0 || oy >= a.overlayHeight)
            continue;
        uint8_t* row = image + (orientation == 1 ? int64_t(height - 1 - y) : int64_t(y)) * stride;
        // The mask follows the overlay's row order and has three samples per pixel, so one row
        // number serves both.
        const int64_t orow = a.overlayBottomUp ? int64_t(a.overlayHeight - 1 - oy) : int64_t(oy);
        const uint8_t* ov = a.overlay + orow * a.overlayStride;
        const uint8_t* mk = a.mask ? a.mask + orow * a.maskStride : nullptr;
        for (int x = r.left; x < r.right; ++x) {
            const int ox = x - a.rect.left;
            if (ox < 0 || ox >= a.overlayWidth)
                continue;
            uint8_t s[3] = {ov[3 * ox], ov[3 * ox + 1], ov[3 * ox + 2]};
            if (reverse)
                std::swap(s[0], s[2]);
            // A pixel that matches the key colour is written as it is, past opacity and mode. The
            // channel switches and the mask still apply to it.
            const bool keyed =
                a.keyColor && s[0] == a.keyColor[0] && s[1] == a.keyColor[1] && s[2] == a.keyColor[2];
            uint8_t* dpx = row + int64_t(x) * 3;
            for (int ch = 0; ch < 3; ++ch) {
                if (a.channelSwitches && !a.channelSwitches[ch])
                    continue;
                const int D = dpx[ch], S = s[ch];
                int v;
                if (keyed) {
                    v = S;
                } else {
                    // The image's share at an opacity of p percent. In mode 0, D = 100, S = 200
                    // and p = 50 give 50 + 100 = 150.
                    const int E = (100 - p) * D / 100;
                    switch (a.mode) {
                        case 0:
                            v = E + p * S / 100;
                            break;
                        case 1:
                            // Multiplies, with the overlay faded towards 255 as opacity falls, so
                            // p = 0 gives D back.
                            v = D * (p * S / 100 + (100 - p) * 255 / 100) / 255;
                            break;
                        case 2:
                            // The counterpart on inverted values: the overlay fades towards 0, and
                            // p = 0 again gives D.
                            v = 255 - (255 - p * S / 100) * (255 - D) / 255;
                            break;
                        case 3:
                            v = OverlayMix(D, S, p);
                            break;
                        case 4:
                            // Mixes at a fixed 50 first and applies the opacity afterwards,
                            // whereas mode 3 passes p into the mix itself.
                            v = E + p * OverlayMix(D, S, 50) / 100;
                            break;
                        case 5:
                            v = HardLightMix(D, S, p);
                            break;
                        case 6:
                            v = std::abs(p * S / 100 - D);
                            break;
                        case 7:
                            // Compares D with the faded blend and not with S itself, so p = 0
                            // leaves D here and in mode 8.
                            v = std::max(D, E + p * S / 100);
                            break;
                        case 8:
                            v = std::min(D, E + p * S / 100);
                            break;
                        default:
                            v = 0;
                            break;
                    }
                }
                v = uint8_t(v);
                if (mk) {
                    const int M = mk[3 * ox + ch];
                    // A mask sample of 255 keeps the image and 0 takes the new value. With M =
                    // 128, D = 100 and v = 200, the parts are 50 and 99, giving 149; both
                    // divisions truncate.
                    v = D * M / 255 + (255 - M) * v / 255;
                }
                dpx[ch] = uint8_t(v);
            }
        }
    }
    return true;
}

}  // namespace kv
