/*
 * Provides the default colour tables and the per-pixel arithmetic for expanding, matching and
 * blending colours. Rows expand into 16.16 fixed-point channels, which ClampFixed brings back to
 * bytes. HalftoneIndex computes a position in the 256-entry table directly instead of searching
 * it, so its formula and the table's layout must change together.
 */
#include "image/pixel_helpers.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

namespace kv {

namespace {

struct DefaultPalettes {
    RgbQuad mono[2];
    RgbQuad sixteen[16];
    RgbQuad halftone[256];
};

// Takes red first, while RgbQuad stores blue first.
RgbQuad Rgb(int r, int g, int b) {
    return RgbQuad{uint8_t(b), uint8_t(g), uint8_t(r), 0};
}

const DefaultPalettes& Palettes() {
    // Built once, on first use, and kept until the program ends, so pointers handed out by
    // GetDefaultPalette stay valid.
    static const DefaultPalettes p = [] {
        DefaultPalettes d{};
        d.mono[0] = Rgb(0, 0, 0);
        d.mono[1] = Rgb(255, 255, 255);
        static const int k16[16][3] = {{0, 0, 0},       {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
                                       {0, 0, 128},     {128, 0, 128}, {0, 128, 128}, {128, 128, 128},
                                       {192, 220, 192}, {166, 202, 0}, {42, 63, 170}, {42, 63, 255},
                                       {42, 95, 0},     {42, 95, 85},  {42, 95, 170}, {42, 95, 255}};
        for (int i = 0; i < 16; ++i) d.sixteen[i] = Rgb(k16[i][0], k16[i][1], k16[i][2]);
        // The stock system palette's first and last ten entries.
        static const int first[10][3] = {{0, 0, 0},       {128, 0, 0},    {0, 128, 0},   {128, 128, 0},
                                         {0, 0, 128},     {128, 0, 128},  {0, 128, 128}, {192, 192, 192},
                                         {192, 220, 192}, {166, 202, 240}};
        static const int last[10][3] = {{255, 251, 240}, {160, 160, 164}, {128, 128, 128}, {255, 0, 0},
                                        {0, 255, 0},     {255, 255, 0},   {0, 0, 255},     {255, 0, 255},
                                        {0, 255, 255},   {255, 255, 255}};
        for (int i = 0; i < 10; ++i) {
            d.halftone[i] = Rgb(first[i][0], first[i][1], first[i][2]);
            d.halftone[246 + i] = Rgb(last[i][0], last[i][1], last[i][2]);
        }
        // A 6 x 6 x 6 colour cube in steps of 51 fills entries 10 to 225, blue varying fastest.
        // Red 255, green 0, blue 51 lands at 10 + 180 + 0 + 1 = 191.
        for (int r = 0; r < 6; ++r)
            for (int g = 0; g < 6; ++g)
                for (int b = 0; b < 6; ++b) d.halftone[10 + 36 * r + 6 * g + b] = Rgb(51 * r, 51 * g, 51 * b);
        // Greys 0 to 224 in steps of 32, at entries 226 to 233; HalftoneIndex relies on this start
        // and step.
        for (int i = 0; i < 8; ++i) d.halftone[226 + i] = Rgb(32 * i, 32 * i, 32 * i);
        d.halftone[234] = Rgb(255, 255, 255);
        for (int i = 235; i < 246; ++i) d.halftone[i] = Rgb(0, 0, 0);
        return d;
    }();
    return p;
}

}  // namespace

// Turns all four corners about the origin and takes the extremes, because after a turn a different
// corner may be the leftmost or topmost.
ImageRect RotateRectBounds(const ImageRect& r, int degrees) {
    int xs[4] = {r.left, r.right, r.left, r.right};
    int ys[4] = {r.top, r.top, r.bottom, r.bottom};
    for (int i = 0; i < 4; ++i) {
        const QPoint p = RotatePointAround(QPoint(xs[i], ys[i]), QPoint(0, 0), degrees);
        xs[i] = p.x();
        ys[i] = p.y();
    }
    return ImageRect{*std::min_element(xs, xs + 4), *std::min_element(ys, ys + 4),
                     *std::max_element(xs, xs + 4), *std::max_element(ys, ys + 4)};
}

// Only these three sizes have a table; callers must be ready for null with any other count.
const RgbQuad* GetDefaultPalette(int count) {
    switch (count) {
        case 2:
            return Palettes().mono;
        case 16:
            return Palettes().sixteen;
        case 256:
            return Palettes().halftone;
        default:
            return nullptr;
    }
}

int64_t ComputeDibSize(int64_t width, int64_t height, int bits) {
    return ComputeStride(width, bits, false) * height;
}

// Depths not listed, 16 among them, answer 0.
int BitsPerChannelOfDepth(int bits) {
    switch (bits) {
        case 1:
            return 1;
        case 4:
            return 4;
        case 8:
        case 24:
        case 32:
            return 8;
        default:
            return 0;
    }
}

int ChannelsOfDepth(int bits) {
    switch (bits) {
        case 1:
        case 4:
        case 8:
            return 1;
        case 24:
            return 3;
        case 32:
            return 4;
        default:
            return 0;
    }
}

// Values beyond either end are clamped rather than wrapped, and the fraction is dropped, not
// rounded.
uint8_t ClampFixed(int32_t v) {
    if (v < 0)
        return 0;
    if (v > 0xFF0000)
        return 255;
    return uint8_t(v >> 16);
}

// Exact greys of the ramp are tried first; everything else goes to the nearest cube level per
// channel. Adding 25 before dividing by 51 rounds to nearest: 76 gives level 1 and 77 gives level
// 2.
int HalftoneIndex(int32_t red, int32_t green, int32_t blue) {
    const int r = ClampFixed(red), g = ClampFixed(green), b = ClampFixed(blue);
    if (r == g && g == b) {
        // Must precede the ramp test, since 128 is a multiple of 32 too and would otherwise give
        // entry 230.
        if (r == 128)
            return 7;
        if (r % 32 == 0)
            return 226 + r / 32;
    }
    return 10 + 36 * ((r + 25) / 51) + 6 * ((g + 25) / 51) + (b + 25) / 51;
}

// Writes three values per pixel in red, green, blue order. One-bit rows ignore the palette: a set
// bit is black, a clear one white. Indexed rows without a palette, and depths not handled here,
// come out black.
void ExpandRowRgb(int32_t* out, const uint8_t* row, int width, int bits, const RgbQuad* palette) {
    for (int x = 0; x < width; ++x) {
        int r = 0, g = 0, b = 0;
        if (bits == 1) {
            const int v = ((row[x >> 3] >> (7 - (x & 7))) & 1) ? 0 : 255;
            r = g = b = v;
        } else if (bits == 4 || bits == 8) {
            // The left pixel of a 4-bit pair is the high half: byte 0xA3 holds index 10, then 3.
            const int idx = bits == 8 ? row[x] : ((row[x >> 1] >> ((x & 1) ? 0 : 4)) & 15);
            if (palette) {
                r = palette[idx].red;
                g = palette[idx].green;
                b = palette[idx].blue;
            }
        } else if (bits == 24) {
            b = row[3 * x];
            g = row[3 * x + 1];
            r = row[3 * x + 2];
        }
        out[3 * x] = r << 16;
        out[3 * x + 1] = g << 16;
        out[3 * x + 2] = b << 16;
    }
}

void ExpandRowGrey(int32_t* out, const uint8_t* row, int width, int bits, const RgbQuad* palette) {
    std::vector<int32_t> rgb(size_t(width) * 3);
    ExpandRowRgb(rgb.data(), row, width, bits, palette);
    for (int x = 0; x < width; ++x) {
        if (bits == 1) {
            out[x] = rgb[3 * x];
        } else {
            const int64_t sum = int64_t(rgb[3 * x] >> 16) + (rgb[3 * x + 1] >> 16) + (rgb[3 * x + 2] >> 16);
            // Scaling before the division keeps the thirds: channels 10, 20 and 31 sum to 61 and
            // give 1332565, about 20.33 in fixed point.
            out[x] = int32_t(sum * 65536 / 3);
        }
    }
}

// The value of a picks the darkening or lightening formula, and p is the percentage of that result
// mixed into a. With a = 64, b = 100, p = 50, x is 50 and the answer is 32 + 25 = 57.
uint8_t OverlayMix(int a, int b, int p) {
    const int x = a < 128 ? (2 * a * b) / 255 : 255 - ((255 - b) * (255 - 2 * (a - 128))) / 255;
    return uint8_t(((100 - p) * a) / 100 + (p * x) / 100);
}

// Here b picks the formula, and p weakens b's effect before it is applied, so p = 0 returns a in
// both branches. With a = 100, b = 200, p = 50, inner is 72 and the result 144.
uint8_t HardLightMix(int a, int b, int p) {
    if (b < 128)
        return uint8_t(a * ((2 * b * p) / 100 + ((100 - p) * 255) / 100) / 255);
    const uint8_t inner = uint8_t((2 * (b - 128) * p) / 100);
    return uint8_t(255 - ((255 - inner) * (255 - a)) / 255);
}

void SwapRedBlue32(uint8_t* dst, const uint8_t* src, int64_t count) {
    for (int64_t i = 0; i < count; ++i) {
        // All four bytes are read before any is written, so dst and src may be the same buffer.
        const uint8_t b0 = src[4 * i], b1 = src[4 * i + 1], b2 = src[4 * i + 2], b3 = src[4 * i + 3];
        dst[4 * i] = b2;
        dst[4 * i + 1] = b1;
        dst[4 * i + 2] = b0;
        dst[4 * i + 3] = b3;
    }
}

}  // namespace kv
