/*
 * Takes a Bayer mosaic through white balance, interpolation and development to RGB samples. A
 * caller runs WhiteBalanceMosaic on the mosaic in place, hands it to InterpolateMosaic, and passes
 * the resulting image with a record from BuildDevelopRecord to DevelopRgb. The record fixes the
 * tables, matrix and coring values once, so the pixel loops look up no settings. DevelopRgb turns
 * pixels into Y, Cr, Cb, smooths and sharpens them, and turns them back to RGB. The white-balance
 * functions at the end convert between gains and temperature through two fitted lines, which
 * WhiteBalanceMosaic also uses for custom settings.
 */
#include "camproc/raw_develop.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace dsc {
namespace {

// Three entries each for R, G and B, in the order Y, Cb, Cr. The Cb entries (-43, -85, 128) and
// the Cr entries (128, -107, -21) each sum to zero, so a grey pixel gets no chroma.
const int16_t kFixedYcc[9] = {76, -43, 128, 150, -85, -107, 29, 128, -21};

// The weights sum to zero, so a flat area gives no edge signal. They are ten times the effective
// weights; DevelopRgb divides by 10 after summing.
const int32_t kEdgeKernel[5][5] = {
    {-50, 0, -110, 0, -50}, {0, -50, -110, -50, 0}, {-110, -110, 1280, -110, -110},
    {0, -50, -110, -50, 0}, {-50, 0, -110, 0, -50},
};
// The weights sum to 160, the divisor in Plane::Smooth; change the two together or the brightness
// of the smoothed plane shifts.
const int32_t kSmoothKernel[3][3] = {{10, 20, 10}, {20, 40, 20}, {10, 20, 10}};
const int32_t kDirectionKernels[4][3][3] = {
    {{-10, -20, -10}, {0, 0, 0}, {10, 20, 10}},
    {{-10, 0, 10}, {-20, 0, 20}, {-10, 0, 10}},
    {{0, 10, 20}, {-10, 0, 10}, {-20, -10, 0}},
    {{-20, -10, 0}, {-10, 0, 10}, {0, 10, 20}},
};

// Equals the divisor applied to the mask in DevelopRgb, so an edge passes at full strength when no
// mask curve is used.
constexpr int32_t kNoMask = 1040;
constexpr int kStripRows = 50;
// Must be at least twice the reach of the 5x5 edge kernel, which is 2 rows, because each
// neighbouring strip gives up half of it.
constexpr int kStripOverlap = 4;

int32_t Clamp12(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, 0, 4095));
}

// Scales 0 to 3 give 64, 128, 256 and 512; larger scales are held at 512. A gain of 300 at scale 1
// is thus 300/128, about 2.34.
int32_t Denominator(uint8_t scale) {
    return 64 << std::min<int>(scale, 3);
}

// Gain of 1/256 units as a ratio; a missing gain counts as unity.
double Ratio(double gain) {
    return (gain == 0 ? 256 : gain) / 256.0;
}

// Cells are numbered row * 2 + column within the 2x2 mosaic tile, so 0 and 1 are the two cells of
// the top row.
int TopGreenCell(int bayerPattern) {
    return (bayerPattern == 0 || bayerPattern == 2) ? 1 : 0;
}

// One plane of a strip: rows [first, last) of the image, read with the strip's rows and the
// image's columns repeated beyond the edges.
struct Plane {
    const std::vector<int32_t>* samples;
    int width;
    int channel;
    int first;
    int last;
    int32_t At(int y, int x) const {
        y = std::clamp(y, first, last - 1);
        x = std::clamp(x, 0, width - 1);
        return (*samples)[(static_cast<size_t>(y) * width + x) * 3 + channel];
    }
    int64_t Smooth(int y, int x) const {
        int64_t sum = 0;
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                sum += kSmoothKernel[dy + 1][dx + 1] * int64_t{At(y + dy, x + dx)};
            }
        }
        // Integer division truncates toward zero, so small negative chroma sums vanish just as
        // positive ones do.
        return sum / 160;
    }
};

// Maps v through a curve of five points, stored as ten numbers, by straight-line interpolation.
// The points' x values are expected in ascending order, since the segment is picked by comparing v
// with x1, x2 and x3 in turn; below x0 the first segment is extended.
int32_t MaskCurve(const int16_t* c, int32_t v) {
    // Points (x0, y0) .. (x4, y4); beyond x4 the last segment continues.
    int seg = v < c[2] ? 0 : v < c[4] ? 1 : v < c[6] ? 2 : 3;
    const double x0 = c[2 * seg], y0 = c[2 * seg + 1], x1 = c[2 * seg + 2], y1 = c[2 * seg + 3];
    // Two points with the same x would divide by zero below; the earlier point's y is used
    // instead.
    if (x1 == x0) {
        return static_cast<int32_t>(y0);
    }
    return static_cast<int32_t>(y0 + (v - x0) * (y1 - y0) / (x1 - x0));
}

}  // namespace

void WhiteBalanceMosaic(uint16_t* mosaic, int width, int height, const RawContext& ctx,
                        const VrwDevelopSettings& s, uint16_t multipliers[3]) {
    const VrwModelParameters& p = *ctx.params;
    const int red = RedCell(ctx.bayerPattern), blue = BlueCell(ctx.bayerPattern);
    const int green = TopGreenCell(ctx.bayerPattern);
    // Gains and denominators are kept per cell rather than per colour, since the two green cells
    // may carry different as-shot values.
    int64_t g[4], d[4];
    if (s.whiteBalance >= 1 && s.whiteBalance <= 12) {
        for (int i = 0; i < 4; ++i) {
            g[i] = 256;
            d[i] = 256;
        }
        g[red] = p.presetRed[s.whiteBalance - 1];
        g[blue] = p.presetBlue[s.whiteBalance - 1];
    } else {
        // As shot; preset numbers above 12 do not exist and are taken as shot too.
        for (int i = 0; i < 4; ++i) {
            g[i] = ctx.wbgGain[i];
            d[i] = Denominator(ctx.wbgScale[i]);
        }
    }
    // The custom setting replaces the gains chosen above but is scaled from their green gain, so
    // the denominators stay as they are. Both green cells then share one gain. If the conversion
    // fails, the preset or as-shot gains remain in force.
    if (s.customWhiteBalance == 1) {
        int32_t r = 0, b = 0;
        if (TemperatureToGains(MakeWbLines(p), static_cast<double>(g[green]), s.colorTemperature, s.tint, r,
                               b)) {
            const int64_t greenGain = g[green];
            for (int i = 0; i < 4; ++i) {
                g[i] = greenGain;
            }
            g[red] = r;
            g[blue] = b;
        }
    }
    // Brings each gain to 1/256 units: 300 over 128 becomes 600. Only the top-row green cell is
    // reported as the green multiplier.
    multipliers[0] = static_cast<uint16_t>(std::clamp<int64_t>(g[red] * 256 / d[red], 0, 65535));
    multipliers[1] = static_cast<uint16_t>(std::clamp<int64_t>(g[green] * 256 / d[green], 0, 65535));
    multipliers[2] = static_cast<uint16_t>(std::clamp<int64_t>(g[blue] * 256 / d[blue], 0, 65535));
    for (int y = 0; y < height; ++y) {
        uint16_t* row = mosaic + static_cast<size_t>(y) * width;
        for (int x = 0; x < width; ++x) {
            const int cell = (y & 1) * 2 + (x & 1);
            // The product is taken in 64 bits and then capped to 12 bits: 2000 * 300 / 128 is 4687
            // and is stored as 4095. Interpolation relies on this range.
            row[x] = static_cast<uint16_t>(std::min<int64_t>(row[x] * g[cell] / d[cell], 4095));
        }
    }
}

RgbImage InterpolateMosaic(const uint16_t* m, int width, int height, const RawContext& ctx) {
    RgbImage out;
    // An empty image is returned here, which DevelopRgb accepts and leaves alone.
    if (width < 5 || height < 5) {
        return out;
    }
    out.width = width - 4;
    out.height = height - 4;
    out.samples.assign(static_cast<size_t>(out.width) * out.height * 3, 0);
    const VrwModelParameters& p = *ctx.params;
    const int redCell = RedCell(ctx.bayerPattern);
    const int redRow = redCell / 2, redCol = redCell % 2;
    auto at = [&](int y, int x) -> int32_t { return m[static_cast<size_t>(y) * width + x]; };

    // Colour differences of every mosaic site. The ring just outside the interpolated area takes
    // the difference of the nearest inner site of the same colour, so border pixels are
    // interpolated like inner ones instead of mixing raw samples in as differences.
    std::vector<int32_t> diff(static_cast<size_t>(width) * height, 0);
    // First pass: fills green for each output pixel and stores colour minus green at the red and
    // blue sites. The last pass needs these differences from neighbours on all sides, so it cannot
    // be merged into this one.
    for (int i = 0; i < out.height; ++i) {
        const int y = i + 2;
        for (int j = 0; j < out.width; ++j) {
            const int x = j + 2;
            const bool rowRed = (y & 1) == redRow, colRed = (x & 1) == redCol;
            int32_t green;
            // Green sites share exactly one of row and column parity with red; red sites share
            // both and blue sites neither.
            if (rowRed != colRed) {
                green = at(y, x);
            } else {
                const int32_t l = at(y, x - 1), r = at(y, x + 1), u = at(y - 1, x), d = at(y + 1, x);
                int32_t v[4] = {u, l, r, d};
                // Averaging the middle two of four neighbours drops the extremes: 100, 104, 108
                // and 400 give 106, so a single outlier does not pull the estimate.
                std::sort(v, v + 4);
                green = (v[1] + v[2]) / 2;
                // Each opposite pair agrees within itself while the two pairs disagree with each
                // other, which points to a line or edge through this site. The average would blend
                // both sides, so a direction is sought.
                if (std::abs(l - r) < p.flatThreshold && std::abs(u - d) < p.flatThreshold &&
                    std::abs((l + r) - (u + d)) > p.differenceThreshold) {
                    // Green samples from the columns left and right of the site, and below from
                    // the rows above and under it. If just the columns are even, the vertical pair
                    // is used; if just the rows are, the horizontal pair. When both or neither
                    // are, the average of the middle two stays.
                    const int32_t col[6] = {at(y - 2, x - 1), l, at(y + 2, x - 1),
                                            at(y - 2, x + 1), r, at(y + 2, x + 1)};
                    const int32_t row[6] = {at(y - 1, x - 2), u, at(y - 1, x + 2),
                                            at(y + 1, x - 2), d, at(y + 1, x + 2)};
                    const auto [cmin, cmax] = std::minmax_element(col, col + 6);
                    const auto [rmin, rmax] = std::minmax_element(row, row + 6);
                    const bool colSmooth = *cmax - *cmin < p.columnThreshold;
                    const bool rowSmooth = *rmax - *rmin < p.rowThreshold;
                    if (colSmooth && !rowSmooth) {
                        green = (u + d) / 2;
                    } else if (rowSmooth && !colSmooth) {
                        green = (l + r) / 2;
                    }
                }
                // Both operands lie within 0 to 4095, so the difference fits 16 bits. Green sites
                // keep the initial zero.
                diff[static_cast<size_t>(y) * width + x] = static_cast<int16_t>(at(y, x) - green);
            }
            out.samples[(static_cast<size_t>(i) * out.width + j) * 3 + 1] = green;
        }
    }
    auto c = [&](int y, int x) -> int32_t { return diff[static_cast<size_t>(y) * width + x]; };
    auto inner = [&](int y, int x) { return y >= 2 && y < height - 2 && x >= 2 && x < width - 2; };
    for (int y = 1; y < height - 1; ++y) {
        for (int x = 1; x < width - 1; ++x) {
            if (inner(y, x)) {
                continue;
            }
            // Moving two samples inward keeps the parity and therefore the colour: with a height
            // of 10, row 1 takes row 3 and row 8 takes row 6.
            const int sy = y == 1 ? 3 : y == height - 2 ? height - 4 : y;
            const int sx = x == 1 ? 3 : x == width - 2 ? width - 4 : x;
            // With only 5 samples in a direction the mirrored site is itself outside the inner
            // area, so the difference stays zero.
            if (inner(sy, sx)) {
                diff[static_cast<size_t>(y) * width + x] = c(sy, sx);
            }
        }
    }
    for (int i = 0; i < out.height; ++i) {
        const int y = i + 2;
        for (int j = 0; j < out.width; ++j) {
            const int x = j + 2;
            int32_t* px = &out.samples[(static_cast<size_t>(i) * out.width + j) * 3];
            const int32_t g = px[1];
            const bool rowRed = (y & 1) == redRow, colRed = (x & 1) == redCol;
            const int32_t diagonal =
                (c(y - 1, x - 1) + c(y - 1, x + 1) + c(y + 1, x - 1) + c(y + 1, x + 1)) / 4;
            const int32_t across = (c(y, x - 1) + c(y, x + 1)) / 2;
            const int32_t vertical = (c(y - 1, x) + c(y + 1, x)) / 2;
            int32_t r, b;
            // A site's own colour is green plus its own difference, which restores the measured
            // sample exactly. The opposite colour sits on the four diagonals.
            if (rowRed && colRed) {
                r = g + c(y, x);
                b = g + diagonal;
            } else if (!rowRed && !colRed) {
                b = g + c(y, x);
                r = g + diagonal;
            } else if (rowRed) {
                r = g + across;
                b = g + vertical;
            } else {
                r = g + vertical;
                b = g + across;
            }
            px[0] = std::clamp(r, 0, 4095);
            px[1] = std::clamp(g, 0, 4095);
            px[2] = std::clamp(b, 0, 4095);
        }
    }
    return out;
}

DevelopRecord BuildDevelopRecord(const VrwDevelopSettings& s, const RawContext& ctx, bool preview) {
    const VrwModelParameters& p = *ctx.params;
    DevelopRecord rec;
    // Settings the tables have no entry for are taken to the nearest entry.
    const int program = std::min<int>(s.subjectProgram, 6);
    const int band3 = IsoBand3(ctx.iso);
    // The value 127 leaves the record's sharpness at 0, which makes DevelopRgb skip edge
    // enhancement. Other values are held to -1, 0 or 1 and select table rows 0 to 2.
    if (s.sharpness != 127) {
        const int row = std::clamp<int>(s.sharpness, -1, 1) + 1;
        rec.sharpness = p.sharpness[row][program][band3];
        if (preview) {
            rec.sharpness /= 2;
        }
    }
    std::memcpy(rec.ycc, p.yccMatrix, sizeof rec.ycc);
    // Other colour modes keep both offsets at zero, which the monochrome case below depends on to
    // stay neutral.
    if (s.colorMode == 0 || s.colorMode == 4) {
        const int index = std::clamp(p.filterBase + s.colorFilter, 0, 10);
        rec.cbOffset = p.filterCb[index];
        rec.crOffset = p.filterCr[index];
    }
    // Contrast 127 drops the filter offsets as well, while colour matching keeps them. In both
    // cases index 127 also tells DevelopRgb to leave out the camera matrix.
    if (s.contrast == 127) {
        rec.contrastIndex = 127;
        std::memcpy(rec.ycc, kFixedYcc, sizeof rec.ycc);
        rec.cbOffset = rec.crOffset = 0;
    } else if (ctx.colorMatch) {
        rec.contrastIndex = 127;
        std::memcpy(rec.ycc, kFixedYcc, sizeof rec.ycc);
    } else {
        int index = s.contrast + p.contrastBase[program];
        if (!HasToneCurve(index)) {
            // A missing curve falls back by range: an index of 20 becomes 13, 60 becomes 95 and
            // 200 becomes 105.
            index = index < 0 ? 0 : index < 54 ? 13 : index < 95 ? 95 : 105;
        }
        rec.contrastIndex = index;
    }
    // Has to follow the matrix choice above, since copying a matrix afterwards would bring back
    // the chroma columns zeroed here.
    if (s.colorMode == 1) {
        rec.ycc[1] = rec.ycc[2] = rec.ycc[4] = rec.ycc[5] = rec.ycc[7] = rec.ycc[8] = 0;
        rec.saturation = 100;
    } else {
        int index =
            p.saturationBase[program] + s.saturation + (ctx.saturationOffset ? p.saturationOffset : 0);
        rec.saturation = p.saturationTable[std::clamp(index, 0, 12)];
    }
    // Loaded last because the branches above may still change the index.
    LoadModelToneCurve(ctx.model, rec.contrastIndex, rec.curve);
    rec.exposure = s.exposureCompensation;
    const int band4 = IsoBand4(ctx.iso);
    rec.coringThreshold = p.coringThreshold[band4][program];
    rec.coringWidth = p.coringWidth[band4][program];
    rec.coringInner = p.coringInner[band4][program];
    rec.coringOuter = p.coringOuter[band4][program];
    return rec;
}

// A curve of three joined pieces, mirrored for negative v: slope inner/4 up to the threshold,
// slope outer/4 over the next width, then slope 1. The constants h and k make the pieces meet.
// With threshold 32, width 64, inner 0 and outer 2, h is 16, l is 96 and k is 64, so 32 gives 0,
// 64 gives 16, 96 gives 32 and 112 gives 48.
int32_t CoreEdge(int32_t v, int32_t threshold, int32_t width, int32_t inner, int32_t outer) {
    // Rounds down to a multiple of 16, also below zero: 37 becomes 32 and -5 becomes -16.
    v &= ~15;
    const double a = outer / 4.0, b = inner / 4.0;
    const int32_t t = threshold;
    const int32_t h = static_cast<int32_t>((a - b) * t);
    const int32_t l = t + width;
    const int32_t k = static_cast<int32_t>(h + (1 - a) * l);
    if (v >= -t && v <= t) {
        return static_cast<int32_t>(b * v);
    }
    if (v > l) {
        return v - k;
    }
    if (v < -l) {
        return v + k;
    }
    if (v > 0) {
        return static_cast<int32_t>(a * v - h);
    }
    return static_cast<int32_t>(h + a * v);
}

void DevelopRgb(RgbImage& img, const DevelopRecord& rec, const RawContext& ctx) {
    const VrwModelParameters& p = *ctx.params;
    std::vector<int32_t>& px = img.samples;
    const size_t count = static_cast<size_t>(img.width) * img.height;
    if (count == 0) {
        return;
    }
    // Ten steps double the value and minus ten halve it.
    const double exposure = std::pow(2.0, rec.exposure / 10.0);
    const bool matrix = !ctx.colorMatch && rec.contrastIndex != 127;
    const int16_t* cm = p.cameraMatrix;
    const int16_t* m = rec.ycc;
    for (size_t i = 0; i < count; ++i) {
        int32_t* v = &px[i * 3];
        if (rec.exposure != 0) {
            for (int c = 0; c < 3; ++c) {
                // The cap is applied before rounding, so the result cannot exceed 4095.
                v[c] = static_cast<int32_t>(std::min(v[c] * exposure, 4095.0) + 0.5);
            }
        }
        if (matrix) {
            const int64_t r = v[0], g = v[1], b = v[2];
            v[0] = Clamp12((r * cm[0] + g * cm[3] + b * cm[6]) / 256);
            v[1] = Clamp12((r * cm[1] + g * cm[4] + b * cm[7]) / 256);
            v[2] = Clamp12((r * cm[2] + g * cm[5] + b * cm[8]) / 256);
        }
        // The clamp keeps the index inside the 4096-entry curve when the matrix step, which clamps
        // by itself, was skipped.
        const int64_t r = rec.curve[std::clamp(v[0], 0, 4095)];
        const int64_t g = rec.curve[std::clamp(v[1], 0, 4095)];
        const int64_t b = rec.curve[std::clamp(v[2], 0, 4095)];
        const int64_t y = (r * m[0] + g * m[3] + b * m[6]) / 256;
        const int64_t cb = ((r * m[1] + g * m[4] + b * m[7]) / 256 + rec.cbOffset) * rec.saturation / 100;
        const int64_t cr = ((r * m[2] + g * m[5] + b * m[8]) / 256 + rec.crOffset) * rec.saturation / 100;
        // Cr goes before Cb here, the reverse of the matrix order; the planes and the final loop
        // below count on this placement.
        v[0] = static_cast<int32_t>(y);
        v[1] = static_cast<int32_t>(cr);
        v[2] = static_cast<int32_t>(cb);
    }

    // Chroma smoothing and edge enhancement read the image as it was before this step, strip by
    // strip, so the working set stays a few dozen rows.
    const std::vector<int32_t> source = px;
    const int band3 = IsoBand3(ctx.iso);
    for (int first = 0;; first += kStripRows - kStripOverlap) {
        const int last = std::min(first + kStripRows, img.height);
        // A strip's last two rows see repeated rows below them, so the next strip rewrites them
        // with real context. The first strip covers rows 0 to 49; the second reads from row 46 and
        // writes from row 48.
        const int writeFrom = first == 0 ? first : first + kStripOverlap / 2;
        const Plane yPlane{&source, img.width, 0, first, last};
        const Plane crPlane{&source, img.width, 1, first, last};
        const Plane cbPlane{&source, img.width, 2, first, last};
        for (int y = writeFrom; y < last; ++y) {
            for (int x = 0; x < img.width; ++x) {
                int32_t* v = &px[(static_cast<size_t>(y) * img.width + x) * 3];
                v[1] = static_cast<int32_t>(crPlane.Smooth(y, x));
                v[2] = static_cast<int32_t>(cbPlane.Smooth(y, x));
                // Without sharpening the luma is left unsmoothed too; only chroma is changed.
                if (rec.sharpness == 0) {
                    continue;
                }
                int64_t edge = 0;
                for (int dy = -2; dy <= 2; ++dy) {
                    for (int dx = -2; dx <= 2; ++dx) {
                        edge += kEdgeKernel[dy + 2][dx + 2] * int64_t{yPlane.At(y + dy, x + dx)};
                    }
                }
                // Dividing by 10 and by 128 gives the centre weight a gain of 1, so a lone pixel
                // 100 above its flat surroundings yields 100. A sharpness of 64 then keeps that
                // strength.
                edge = edge / 10 / 128;
                edge = edge * rec.sharpness / 64;
                int64_t cored =
                    CoreEdge(static_cast<int32_t>(std::clamp<int64_t>(edge, -1 << 24, 1 << 24)),
                             rec.coringThreshold, rec.coringWidth, rec.coringInner, rec.coringOuter);
                int32_t mask = kNoMask;
                // Model 9 scales the edge by local detail: the absolute responses of four
                // directional gradients are added, weighted by ISO band and sent through the mask
                // curve.
                if (ctx.model == 9) {
                    int64_t response = 0;
                    for (const auto& k : kDirectionKernels) {
                        int64_t sum = 0;
                        for (int dy = -1; dy <= 1; ++dy) {
                            for (int dx = -1; dx <= 1; ++dx) {
                                sum += k[dy + 1][dx + 1] * int64_t{yPlane.At(y + dy, x + dx)};
                            }
                        }
                        response += std::llabs(sum / 10);
                    }
                    const int32_t scaled = static_cast<int32_t>(
                        std::min<double>(static_cast<double>(response) * p.maskFactor[band3] / 64.0, 4095.0));
                    mask = MaskCurve(p.maskCurve[band3], scaled);
                }
                // A mask of 1040 leaves the edge unchanged and 520 halves it.
                cored = cored * mask / 1040;
                v[0] = Clamp12(yPlane.Smooth(y, x) + cored);
            }
        }
        if (last >= img.height) {
            break;
        }
    }

    // Runs after the strips are finished because they need the luma and chroma planes. With Y
    // 1000, Cr 100 and Cb 0, red is 1140, green 928 and blue 1000; multiplying by 16 spreads 4095
    // to 65520, which still fits 16 bits.
    for (size_t i = 0; i < count; ++i) {
        int32_t* v = &px[i * 3];
        const int64_t y = v[0], cr = v[1], cb = v[2];
        const int32_t r = Clamp12((256 * y + 359 * cr) / 256);
        const int32_t b = Clamp12((256 * y + 454 * cb) / 256);
        const int32_t g = Clamp12((256 * y - 183 * cr - 88 * cb) / 256);
        v[0] = r * 16;
        v[1] = g * 16;
        v[2] = b * 16;
    }
}

// Fits two lines through presets 1 and 3: 1/T = c1 - k1 * ln(red/blue), and 1/T less a tint term =
// c2 - k2 * ln(red). Red alone serves as red/green there, as the presets are relative to a green
// of 256.
WbLines MakeWbLines(const VrwModelParameters& p) {
    WbLines l;
    const double r1 = Ratio(p.presetRed[0]), b1 = Ratio(p.presetBlue[0]);
    const double r3 = Ratio(p.presetRed[2]), b3 = Ratio(p.presetBlue[2]);
    if (p.referenceT1 == 0 || p.referenceT3 == 0) {
        return l;
    }
    const double t1 = 1.0 / p.referenceT1, t3 = 1.0 / p.referenceT3;
    l.k1 = (t1 - t3) / (std::log(r3 / b3) - std::log(r1 / b1));
    l.c1 = t1 + l.k1 * std::log(r1 / b1);
    const double u1 = t1 - p.referenceTint1 * 1e-8, u3 = t3 - p.referenceTint3 * 1e-8;
    l.k2 = (u1 - u3) / (std::log(r3) - std::log(r1));
    l.c2 = u1 + l.k2 * std::log(r1);
    // Presets with equal ratios divide by zero above and give infinite or undefined values, which
    // are caught here. Zero slopes are refused because TemperatureToGains divides by them.
    l.valid = std::isfinite(l.k1) && std::isfinite(l.c1) && std::isfinite(l.k2) && std::isfinite(l.c2) &&
              l.k1 != 0 && l.k2 != 0;
    return l;
}

bool GainsToTemperature(const WbLines& l, double red, double green, double blue, int32_t& temperature,
                        int32_t& tint) {
    if (!l.valid) {
        return false;
    }
    red = red == 0 ? 256 : red;
    green = green == 0 ? 256 : green;
    blue = blue == 0 ? 256 : blue;
    // The first line gives the temperature from red/blue. The distance of 1/T from the second
    // line, in millionths, then gives the tint.
    const double t = 1.0 / (l.c1 - l.k1 * std::log(red / blue));
    const double d = (1.0 / t - (l.c2 - l.k2 * std::log(red / green))) * 1000000.0;
    // The limit keeps the casts below within 32 bits. A negative gain ends here as well, since its
    // logarithm is not a number.
    if (!std::isfinite(t) || !std::isfinite(d) || std::fabs(t) > 2e9 || std::fabs(d) > 2e9) {
        return false;
    }
    temperature = static_cast<int32_t>(t);
    // The factors are 1/3.49 and 1/2.13, the inverse of those in TemperatureToGains, so a tint of
    // 10 becomes 34.9 millionths there and 10 again here. The halves round away from zero.
    tint = d > 0 ? static_cast<int32_t>(d * 0.28653295128939826 + 0.5)
                 : static_cast<int32_t>(d * 0.4694835680751174 - 0.5);
    return true;
}

bool TemperatureToGains(const WbLines& l, double green, double temperature, double tint, int32_t& red,
                        int32_t& blue) {
    if (!l.valid || temperature == 0) {
        return false;
    }
    // The scale differs by sign and must match the two factors in GainsToTemperature, or a
    // temperature and tint would not survive the round trip.
    const double tau = tint > 0 ? tint * 3.49e-6 : tint * 2.13e-6;
    const double rg = std::exp((l.c2 - (1.0 / temperature - tau)) / l.k2);
    const double rb = std::exp((l.c1 - 1.0 / temperature) / l.k1);
    // The lines yield red/green and red/blue, so blue follows by dividing red by the second ratio.
    const double r = green * rg, b = green * rg / rb;
    // Red and blue are written only after this check, so a caller's values stay untouched on
    // failure.
    if (!std::isfinite(r) || !std::isfinite(b) || r < 0 || b < 0 || r > 65535 || b > 65535) {
        return false;
    }
    red = static_cast<int32_t>(r);
    blue = static_cast<int32_t>(b);
    return true;
}

}  // namespace dsc
