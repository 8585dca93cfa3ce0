// Pixel layout codes shared by the programs and every importer and exporter plug-in,
// and the small geometry and colour records the image model passes around.
//
// Layout decisions:
//  * Types 12 and 17 are four-byte pixels: four channels of 8 bits (32 bits per pixel).
//    Type 12 stores B, G, R, X (the 32-bit DIB layout, as 32-bit BMP files deliver it);
//    type 17 stores R, G, B, X. The fourth byte is carried along but never shown. Their
//    bitmap output is a 24-bit DIB of the three colour bytes (B, G, R).
//  * Types 9 and 15 are 5-5-5 pixels in a little-endian 16-bit word (blue in bits 0-4,
//    green 5-9, red 10-14 for type 9; red in the low bits for type 15). Bit 15 is ignored.
//  * Sixteen-bit samples are little-endian.
#pragma once

#include <cstdint>

namespace kv {

using ImageTypeCode = int32_t;

enum ImageType : ImageTypeCode {
    kTypeUnknown = 0,
    kTypeBits1 = 1,
    kTypeBits2 = 2,
    kTypeBits3 = 3,
    kTypeBits4 = 4,
    kTypeBits5 = 5,
    kTypeBits6 = 6,
    kTypeBits7 = 7,
    kTypeIndexed8 = 8,
    kTypeBgr555 = 9,
    kTypeGrey16 = 10,
    kTypeBgr24 = 11,
    kTypeBgrx32 = 12,
    kTypeBgr48 = 13,
    kTypeGrey8 = 14,
    kTypeRgb555 = 15,
    kTypeRgb24 = 16,
    kTypeRgbx32 = 17,
    kTypeRgb48 = 18,
    kTypeMasked16 = 19,
    kTypeCmyk32 = 20,
};

// One colour-table entry as DIBs and the deep-image stream store it.
struct RgbQuad {
    uint8_t blue = 0;
    uint8_t green = 0;
    uint8_t red = 0;
    uint8_t reserved = 0;
    friend bool operator==(const RgbQuad&, const RgbQuad&) = default;
};
static_assert(sizeof(RgbQuad) == 4);

// Rectangle with exclusive right and bottom edges.
struct ImageRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    int32_t Width() const { return right - left; }
    int32_t Height() const { return bottom - top; }
    bool IsEmpty() const { return right <= left || bottom <= top; }
    ImageRect Intersected(const ImageRect& o) const;
    friend bool operator==(const ImageRect&, const ImageRect&) = default;
};

int GetChannelCount(ImageTypeCode type);
int GetBitsPerChannel(ImageTypeCode type);
bool IsDibOrderType(ImageTypeCode type);
// Entries of the palette an image of this type carries (0 for direct-colour types).
int GetImagePaletteSize(ImageTypeCode type);
// Entries of the palette buffer handed to importer plug-ins (3 means bit masks).
int GetImporterPaletteSize(ImageTypeCode type);
int GetDibBitCountOfType(ImageTypeCode type);
int GetDibColorCountOfType(ImageTypeCode type);
// Bits per pixel as stored (channels x bits per channel).
int GetBitsPerPixel(ImageTypeCode type);

// Bytes per row. A depth of 15 is stored as 16. Padded rows are rounded up to 4 bytes.
int64_t ComputeStride(int64_t width, int bitsPerPixel, bool rowsUnpadded);

}  // namespace kv
