/*
 * Answers questions about a pixel layout code from one constant table, and supplies the rectangle
 * intersection and the row-length arithmetic. Every per-type query goes through Info, which sends
 * a code outside the table to row 0, so such a code yields zeros and false.
 */
#include "image/image_type.h"

#include <algorithm>

namespace kv {

namespace {

struct TypeInfo {
    int channels;
    int bits;
    bool dibOrder;
    int imagePalette;
    int importerPalette;
    int dibBits;
    int dibColors;
};

// The row's position is the type code, so order matters, and a new row also needs the bound in
// Info raised. The DIB columns describe the bitmap made from the type: type 13 holds 16 bits per
// channel but gives 24-bit output.
constexpr TypeInfo kTypes[] = {
    {0, 0, false, 0, 0, 0, 0},        // 0 unknown
    {1, 1, false, 2, 2, 1, 2},        // 1
    {1, 2, false, 4, 16, 4, 16},      // 2
    {1, 3, false, 8, 16, 4, 16},      // 3
    {1, 4, false, 16, 16, 4, 16},     // 4
    {1, 5, false, 32, 256, 8, 256},   // 5
    {1, 6, false, 64, 256, 8, 256},   // 6
    {1, 7, false, 128, 256, 8, 256},  // 7
    {1, 8, false, 256, 256, 8, 256},  // 8
    {3, 5, true, 0, 3, 16, 0},        // 9
    {1, 16, false, 0, 256, 8, 256},   // 10
    {3, 8, true, 0, 0, 24, 0},        // 11
    {4, 8, true, 0, 3, 24, 0},        // 12
    {3, 16, true, 0, 0, 24, 0},       // 13
    {1, 8, false, 0, 256, 8, 256},    // 14
    {3, 5, false, 0, 3, 16, 0},       // 15
    {3, 8, false, 0, 0, 24, 0},       // 16
    {4, 8, false, 0, 3, 24, 0},       // 17
    {3, 16, false, 0, 0, 24, 0},      // 18
    {0, 0, false, 0, 3, 0, 0},        // 19
    {4, 8, false, 0, 0, 0, 0},        // 20
};

const TypeInfo& Info(ImageTypeCode type) {
    if (type < 0 || type > 20)
        return kTypes[0];
    return kTypes[type];
}

}  // namespace

ImageRect ImageRect::Intersected(const ImageRect& o) const {
    ImageRect r{std::max(left, o.left), std::max(top, o.top), std::min(right, o.right),
                std::min(bottom, o.bottom)};
    // Rectangles that don't overlap leave crossed edges here; all zeros makes every empty result
    // compare equal.
    if (r.IsEmpty())
        return {};
    return r;
}

int GetChannelCount(ImageTypeCode type) {
    return Info(type).channels;
}
int GetBitsPerChannel(ImageTypeCode type) {
    return Info(type).bits;
}
bool IsDibOrderType(ImageTypeCode type) {
    return Info(type).dibOrder;
}
int GetImagePaletteSize(ImageTypeCode type) {
    return Info(type).imagePalette;
}
int GetImporterPaletteSize(ImageTypeCode type) {
    return Info(type).importerPalette;
}
int GetDibBitCountOfType(ImageTypeCode type) {
    return Info(type).dibBits;
}
int GetDibColorCountOfType(ImageTypeCode type) {
    return Info(type).dibColors;
}
int GetBitsPerPixel(ImageTypeCode type) {
    // Types 9 and 15 give 3 x 5 = 15, which ComputeStride widens to 16.
    return Info(type).channels * Info(type).bits;
}

int64_t ComputeStride(int64_t width, int bitsPerPixel, bool rowsUnpadded) {
    // A 15-bit pixel occupies a 16-bit word in packed rows too.
    const int64_t bits = bitsPerPixel == 15 ? 16 : bitsPerPixel;
    if (rowsUnpadded)
        return bits * width / 8;
    // Rounds up to whole 32-bit words: 5 pixels of 24 bits are 120 bits, so 4 words or 16 bytes.
    return (bits * width + 31) / 32 * 4;
}

}  // namespace kv
