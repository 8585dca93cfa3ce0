// Geometry, depth conversions and bitmap output of the deep image.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "image/dib_bitmap.h"
#include "image/pixel_helpers.h"
#include "image/raw_image.h"
#include "image/resampler.h"

namespace kv {

namespace {

// Joins two bytes with the low byte first, so the value does not depend on the byte order of the
// host and the pointer needs no alignment. Bytes E0 03 give 0x03E0.
uint16_t Load16(const uint8_t* p) {
    return uint16_t(p[0] | (p[1] << 8));
}

// Gathers an index starting from the high bit of a byte, so a pixel may straddle two bytes. With
// 3-bit pixels, pixel 2 starts at bit 6: it takes the last two bits of byte 0, then the top bit of
// byte 1 as its lowest bit.
int ReadBits(const uint8_t* row, int64_t bitOffset, int bits) {
    int v = 0;
    for (int k = 0; k < bits; ++k) {
        const int64_t b = bitOffset + k;
        v = (v << 1) | ((row[b >> 3] >> (7 - (b & 7))) & 1);
    }
    return v;
}

}  // namespace

// Turning upside down moves no pixels: it switches the orientation between 1 and 0, which changes
// how stored rows map to picture rows. Mirroring does rewrite the pixels, in place; storage order
// is good enough for it because a row is reversed by itself.
void CRawImage::Flip(bool mirror, bool upsideDown) {
    if (!IsValid())
        return;
    if (upsideDown)
        m_orientation = m_orientation == 1 ? 0 : 1;
    // Pixels narrower than a byte cannot be swapped with memcpy, so they are not mirrored. An
    // upside-down request has already taken effect by now.
    if (!mirror || m_channels * m_bits < 8)
        return;
    const int px = m_bytesPerPixel;
    std::vector<uint8_t> tmp(static_cast<size_t>(px));
    for (int i = 0; i < m_height; ++i) {
        uint8_t* row = GetStoredRow(i);
        if (!row)
            return;
        // The two indices close in from the ends, and the middle pixel of an odd width stays put.
        // Whole pixels are swapped, so the order of the samples inside a pixel is kept.
        for (int a = 0, b = m_width - 1; a < b; ++a, --b) {
            std::memcpy(tmp.data(), row + int64_t(a) * px, px);
            std::memcpy(row + int64_t(a) * px, row + int64_t(b) * px, px);
            std::memcpy(row + int64_t(b) * px, tmp.data(), px);
        }
    }
}

// Builds the turned picture in a second image of the same type, store and orientation and takes it
// over at the very end, so an early return leaves this image as it was. Multiples of 360, negative
// ones too, change nothing.
void CRawImage::Rotate(int degrees) {
    if (!IsValid() || degrees % 360 == 0)
        return;
    const ImageRect box = RotateRectBounds(ImageRect{0, 0, m_width, m_height}, degrees);
    // The new size comes from the full rectangle, but the offsets come from the rectangle of pixel
    // indices, which ends at width - 1 and height - 1. A row of 4 pixels has size 4 but indices 0
    // to 3.
    const ImageRect corner = RotateRectBounds(ImageRect{0, 0, m_width - 1, m_height - 1}, degrees);
    // After a quarter turn rows have become columns, so 300 x 600 dpi turns into 600 x 300. A half
    // turn keeps the pair.
    const bool swapRes = degrees % 180 != 0;
    CRawImage out;
    if (!out.Create(m_kind, box.Width(), box.Height(), m_type, m_orientation, nullptr, Palette(),
                    swapRes ? m_ydpi : m_xdpi, swapRes ? m_xdpi : m_ydpi, m_quality, m_unpadded))
        return;
    // The spec counts stored bits: a 5-5-5 pixel has 15 bits of colour but fills two bytes, so it
    // is passed as 16.
    RotateSpec spec{m_width,
                    m_height,
                    out.m_width,
                    out.m_height,
                    corner.left,
                    corner.top,
                    m_channels * m_bits == 15 ? 16 : m_channels * m_bits,
                    degrees};
    // With both blocks mapped whole, pointers to different rows stay good together, so the kernel
    // can go from row to row freely. GetRow gives it picture rows, which keeps the orientation out
    // of its arithmetic.
    if (GetPixels() && out.GetPixels()) {
        RotateKernel(
            spec, [this](int y) { return GetRow(y); }, [&out](int y) { return out.GetRow(y); });
    } else {
        // A store that only keeps a window: rotate from a heap copy of the source.
        CRawImage src;
        // The copy has the same type, width, height and row padding, so its stride matches and
        // stored rows can be copied whole.
        if (!src.Create(kStoreHeap, m_width, m_height, m_type, m_orientation, nullptr, nullptr, 96, 96, 100,
                        m_unpadded))
            return;
        for (int i = 0; i < m_height; ++i) {
            const uint8_t* r = GetStoredRow(i);
            if (!r)
                return;
            std::memcpy(src.GetStoredRow(i), r, size_t(m_stride));
        }
        std::vector<uint8_t> row(static_cast<size_t>(out.m_stride));
        for (int y = 0; y < out.m_height; ++y) {
            // Shifting offsetY by y makes row 0 of a one-row target stand for row y of the real
            // one: with an offset of -3, row 2 is computed at -1. The kernel writes to a plain
            // buffer, and the target store is touched just once per finished row.
            RotateSpec one = spec;
            one.offsetY = spec.offsetY + y;
            one.dstHeight = 1;
            RotateKernel(
                one, [&src](int yy) { return src.GetRow(yy); }, [&row](int) { return row.data(); });
            uint8_t* d = out.GetRow(y);
            if (!d)
                return;
            std::memcpy(d, row.data(), row.size());
        }
    }
    MoveFrom(out);
}

// The target must already be created, because its width and height set the scale factors.
void CRawImage::ScaleInto(CRawImage& target, int method) const {
    if (method == kScaleBilinear)
        ScaleBilinearInto(target);
    else if (method == kScaleBicubic)
        ScaleBicubicInto(target);
}

// Needs both blocks mapped whole and 3 channels of 8 or 16 bits. Anything else ends in bad_alloc,
// which Resize and ResizeToFit catch and turn into false.
void CRawImage::ScaleBicubicInto(CRawImage& target) const {
    ScaleBlocks b;
    b.src = GetPixels();
    b.dst = target.GetPixels();
    if (!b.src || !b.dst)
        throw std::bad_alloc();
    b.srcWidth = m_width;
    b.srcHeight = m_height;
    b.dstWidth = target.m_width;
    b.dstHeight = target.m_height;
    b.srcRect = ImageRect{0, 0, m_width, m_height};
    b.dstRect = ImageRect{0, 0, target.m_width, target.m_height};
    b.srcStride = m_stride;
    b.dstStride = target.m_stride;
    b.channels = m_channels;
    b.bitsPerChannel = m_bits;
    // ScaleBicubic does not read the two orientations and works on stored rows as they come. The
    // target must therefore share this image's orientation, as the images made by Resize and
    // ResizeToFit do, or the picture would come out upside down.
    b.srcOrientation = m_orientation;
    b.dstOrientation = target.m_orientation;
    if (!CResampler::ScaleBicubic(b))
        throw std::bad_alloc();
}

// Reports failure like the bicubic variant, by bad_alloc, but also handles single-channel images,
// and its resampling finds picture rows through the two orientations.
void CRawImage::ScaleBilinearInto(CRawImage& target) const {
    ScaleBlocks b;
    b.src = GetPixels();
    b.dst = target.GetPixels();
    if (!b.src || !b.dst)
        throw std::bad_alloc();
    b.srcWidth = m_width;
    b.srcHeight = m_height;
    b.dstWidth = target.m_width;
    b.dstHeight = target.m_height;
    b.srcRect = ImageRect{0, 0, m_width, m_height};
    b.dstRect = ImageRect{0, 0, target.m_width, target.m_height};
    b.srcStride = m_stride;
    b.dstStride = target.m_stride;
    b.channels = m_channels;
    b.bitsPerChannel = m_bits;
    b.srcOrientation = m_orientation;
    b.dstOrientation = target.m_orientation;
    if (!CResampler::ScaleBilinear(b))
        throw std::bad_alloc();
}

// The scaled picture is built beside the original, so a failed allocation or an unsupported layout
// returns false with this image unchanged.
bool CRawImage::Resize(int width, int height, int method) {
    if (width == m_width && height == m_height)
        return true;
    try {
        CRawImage out;
        if (!out.Create(m_kind, width, height, m_type, m_orientation, nullptr, nullptr, 96, 96, 100,
                        m_unpadded))
            return false;
        ScaleInto(out, method);
        // Must follow the scaling, which still reads this image's pixels.
        MoveFrom(out);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool CRawImage::ResizeToFit(int width, int height, int method) {
    if (!IsValid() || width <= 0 || height <= 0)
        return false;
    int w = m_width, h = m_height;
    // The narrower of the two ratios decides which side fills the box. They are compared by
    // cross-multiplying in 64 bits, which avoids both rounding and overflow. For 4000 x 3000 into
    // 800 x 800, 2400000 <= 3200000 picks the width, and the height becomes 3000 * 800 / 4000 =
    // 600.
    if (w > width || h > height) {
        // Largest size inside the box with the image's aspect ratio.
        if (int64_t(width) * m_height <= int64_t(height) * m_width) {
            w = width;
            // Very flat images would round down to nothing: 10000 x 5 into 100 x 100 gives 500 /
            // 10000 = 0, which is raised to 1.
            h = int(std::max<int64_t>(1, int64_t(m_height) * width / m_width));
        } else {
            h = height;
            w = int(std::max<int64_t>(1, int64_t(m_width) * height / m_height));
        }
    }
    if (w == m_width && h == m_height)
        return true;
    try {
        CRawImage out;
        if (!out.Create(kStorePageFile, w, h, m_type, m_orientation, nullptr, nullptr, 96, 96, 100,
                        m_unpadded))
            return false;
        ScaleInto(out, method);
        MoveFrom(out);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// ---- depth ----

bool CRawImage::ConvertToBitsPerPixel(int bits) {
    if (!IsValid())
        return false;
    // Compares bits of colour, not stored width, so a 5-5-5 image answers to 15 and not to 16.
    if (m_channels * m_bits == bits)
        return true;
    // The four-byte types are shown and written as 24-bit colour.
    if (bits == 24 && (m_type == kTypeBgrx32 || m_type == kTypeRgbx32))
        return true;
    if (bits != 24)
        return false;
    switch (m_type) {
        case kTypeIndexed8:
        case kTypeBgr555:
        case kTypeGrey16:
        case kTypeBgr48:
        case kTypeRgb48:
            return ConvertTo24Bit();
        default:
            return false;
    }
}

// Keeps the number of channels, so Grey16 becomes Grey8 here, while ConvertToBitsPerPixel(24)
// spreads it over three channels.
bool CRawImage::ConvertToBitsPerChannel(int bits) {
    if (!IsValid())
        return false;
    if (m_bits == bits)
        return true;
    if (bits != 8)
        return false;
    switch (m_type) {
        case kTypeGrey16:
        case kTypeBgr48:
        case kTypeRgb48:
            return ConvertTo8BitChannels();
        default:
            return false;
    }
}

// Writes a new image with the same orientation, so stored row i goes to stored row i whichever way
// up the picture is. This image is replaced after the last row, and a failure before that leaves
// it unchanged.
bool CRawImage::ConvertTo24Bit() {
    if (!IsValid())
        return false;
    ImageTypeCode to;
    // The target keeps the sample order of the source, so the 48-bit types need no swapping below.
    // Palette entries are written red first and therefore go to Rgb24; for grey the order makes no
    // difference.
    switch (m_type) {
        case kTypeIndexed8:
        case kTypeGrey16:
        case kTypeRgb48:
            to = kTypeRgb24;
            break;
        case kTypeBgr48:
        case kTypeBgr555:
            to = kTypeBgr24;
            break;
        default:
            return false;
    }
    CRawImage out;
    if (!out.Create(m_kind, m_width, m_height, to, m_orientation, nullptr, nullptr, m_xdpi, m_ydpi, m_quality,
                    m_unpadded))
        return false;
    std::vector<uint8_t> src(static_cast<size_t>(m_stride));
    for (int i = 0; i < m_height; ++i) {
        const uint8_t* s0 = GetStoredRow(i);
        if (!s0)
            return false;
        std::memcpy(src.data(), s0, src.size());
        const uint8_t* s = src.data();
        uint8_t* d = out.GetStoredRow(i);
        if (!d)
            return false;
        for (int x = 0; x < m_width; ++x, d += 3) {
            switch (m_type) {
                case kTypeIndexed8: {
                    const uint8_t v = s[x];
                    // Without a palette the index itself is the grey level.
                    if (!m_palette.empty()) {
                        d[0] = m_palette[v].red;
                        d[1] = m_palette[v].green;
                        d[2] = m_palette[v].blue;
                    } else {
                        d[0] = d[1] = d[2] = v;
                    }
                    break;
                }
                // Samples are little-endian, so the odd byte is the high one. Dropping the low
                // byte truncates: 0x12FF becomes 0x12.
                case kTypeGrey16:
                    d[0] = d[1] = d[2] = s[2 * x + 1];
                    break;
                case kTypeRgb48:
                case kTypeBgr48:
                    d[0] = s[6 * x + 1];
                    d[1] = s[6 * x + 3];
                    d[2] = s[6 * x + 5];
                    break;
                case kTypeBgr555: {
                    // 5-5-5, blue in the low bits; each field shifted up without replication.
                    const uint16_t v = Load16(s + 2 * x);
                    // The largest field value, 31, becomes 248 and not 255, so full white ends up
                    // as 248, 248, 248.
                    d[0] = uint8_t((v & 0x1F) << 3);
                    d[1] = uint8_t(((v >> 5) & 0x1F) << 3);
                    d[2] = uint8_t(((v >> 10) & 0x1F) << 3);
                    break;
                }
                default:
                    break;
            }
        }
    }
    MoveFrom(out);
    return true;
}

// Same plan as ConvertTo24Bit, but the channel count and order stay, so one loop over samples
// serves grey and colour alike.
bool CRawImage::ConvertTo8BitChannels() {
    if (!IsValid())
        return false;
    ImageTypeCode to;
    switch (m_type) {
        case kTypeGrey16:
            to = kTypeGrey8;
            break;
        case kTypeBgr48:
            to = kTypeBgr24;
            break;
        case kTypeRgb48:
            to = kTypeRgb24;
            break;
        default:
            return false;
    }
    CRawImage out;
    if (!out.Create(m_kind, m_width, m_height, to, m_orientation, nullptr, nullptr, m_xdpi, m_ydpi, m_quality,
                    m_unpadded))
        return false;
    const int64_t samples = int64_t(m_width) * m_channels;
    std::vector<uint8_t> src(static_cast<size_t>(m_stride));
    for (int i = 0; i < m_height; ++i) {
        const uint8_t* s = GetStoredRow(i);
        if (!s)
            return false;
        std::memcpy(src.data(), s, src.size());
        uint8_t* d = out.GetStoredRow(i);
        if (!d)
            return false;
        // Keeps the high byte of sample k. Two Bgr48 pixels make 6 samples, and the last one is
        // read from byte 11.
        for (int64_t k = 0; k < samples; ++k) d[k] = src[2 * k + 1];
    }
    MoveFrom(out);
    return true;
}

// ---- bitmap output ----

void CRawImage::FillDibHeader(KvBitmapInfoHeader& h) const {
    h = KvMakeBitmapInfoHeader(m_width, m_height, GetDibBitCount(), KvDpiToPelsPerMeter(m_xdpi),
                               KvDpiToPelsPerMeter(m_ydpi));
    // Set after the assignment above, which overwrites the whole header. The size follows the
    // DIB's bit count and not m_stride, because the DIB's pixels can differ in width from the
    // stored ones.
    h.biSizeImage = uint32_t(ComputeDibSize(m_width, m_height, GetDibBitCount()));
}

// The table needs room for GetDibColorCount() entries; a count of 0 writes nothing.
void CRawImage::FillDibColorTable(RgbQuad* table) const {
    const int n = GetDibColorCount();
    for (int i = 0; i < n; ++i) {
        // A palette shorter than the table is filled up with zero entries: 4 colours in a table of
        // 16 leave entries 4 to 15 black. With no palette, entry i is grey level i.
        if (!m_palette.empty())
            table[i] = i < int(m_palette.size()) ? m_palette[size_t(i)] : RgbQuad{};
        else
            table[i] = RgbQuad{uint8_t(i), uint8_t(i), uint8_t(i), 0};
    }
}

// Converts part of one picture row to the DIB's pixel layout, with colour in B, G, R order. It
// does not clip: the caller must keep x and count inside the row, as CopyRectToDib does.
void CRawImage::CopyRowsToDib(int x, int row, int count, uint8_t* dst) const {
    const uint8_t* s = GetRow(row);
    if (!s || count <= 0)
        return;
    const int bpp = m_channels * m_bits;
    switch (m_type) {
        case kTypeGrey16:
            for (int i = 0; i < count; ++i) dst[i] = s[2 * (x + i) + 1];
            return;
        case kTypeBgr48:
            for (int i = 0; i < count; ++i)
                for (int c = 0; c < 3; ++c) dst[3 * i + c] = s[6 * (x + i) + 2 * c + 1];
            return;
        // Reverses the samples: c = 0 reads offset 2, the blue one.
        case kTypeRgb24:
            for (int i = 0; i < count; ++i)
                for (int c = 0; c < 3; ++c) dst[3 * i + c] = s[3 * (x + i) + 2 - c];
            return;
        // Reverses the samples and keeps their high bytes, so blue comes from byte 5, green from
        // byte 3 and red from byte 1.
        case kTypeRgb48:
            for (int i = 0; i < count; ++i)
                for (int c = 0; c < 3; ++c) dst[3 * i + c] = s[6 * (x + i) + 2 * (2 - c) + 1];
            return;
        // The fourth byte is dropped, since these types are shown as 24-bit colour.
        case kTypeBgrx32:
            for (int i = 0; i < count; ++i)
                for (int c = 0; c < 3; ++c) dst[3 * i + c] = s[4 * (x + i) + c];
            return;
        case kTypeRgbx32:
            for (int i = 0; i < count; ++i)
                for (int c = 0; c < 3; ++c) dst[3 * i + c] = s[4 * (x + i) + 2 - c];
            return;
        case kTypeRgb555:
            for (int i = 0; i < count; ++i) {
                const uint16_t v = Load16(s + 2 * (x + i));
                // Exchanges the outer 5-bit fields and leaves the middle one in place: 0x001F
                // becomes 0x7C00.
                const uint16_t w = uint16_t(((v & 0x1F) << 10) | (v & 0x3E0) | ((v >> 10) & 0x1F));
                dst[2 * i] = uint8_t(w);
                dst[2 * i + 1] = uint8_t(w >> 8);
            }
            return;
        case kTypeBits2:
        case kTypeBits3:
        case kTypeBits5:
        case kTypeBits6:
        case kTypeBits7: {
            // Narrow indices widened to the DIB's 4- or 8-bit pixels.
            const int dibBits = GetDibBitCount();
            for (int i = 0; i < count; ++i) {
                const int v = ReadBits(s, int64_t(x + i) * bpp, bpp);
                // For 4-bit pixels the even one comes first and sets the whole byte, high half
                // filled and low half zero; the odd one then fills the low half. The buffer thus
                // needs no clearing, and an odd count ends in a zero half. Indices 2 and 3 give
                // 0x20, then 0x23.
                if (dibBits == 8) {
                    dst[i] = uint8_t(v);
                } else if (i & 1) {
                    dst[i >> 1] = uint8_t((dst[i >> 1] & 0xF0) | v);
                } else {
                    dst[i >> 1] = uint8_t(v << 4);
                }
            }
            return;
        }
        default: {
            const int bits = bpp == 15 ? 16 : bpp;
            const int64_t first = int64_t(x) * bits / 8;
            // Rounds up so that a partly used last byte is copied too: 5 pixels of 4 bits need (20
            // + 7) / 8 = 3 bytes.
            const int64_t bytes = (int64_t(count) * bits + 7) / 8;
            std::memcpy(dst, s + first, size_t(bytes));
            return;
        }
    }
}

void CRawImage::CopyRectToDib(uint8_t* bits, const ImageRect& rect) const {
    const ImageRect r = rect.Intersected(ImageRect{0, 0, m_width, m_height});
    if (r.IsEmpty() || !bits)
        return;
    // The stride follows the clipped width, so the buffer must be laid out for the clipped
    // rectangle and not for the one passed in.
    const int64_t dibStride = ComputeStride(r.Width(), GetDibBitCount(), false);
    // DIB rows run bottom-up, so the top picture row goes last: with 3 rows, i = 0 lands in row 2.
    for (int i = 0; i < r.Height(); ++i)
        CopyRowsToDib(r.left, r.top + i, r.Width(), bits + int64_t(r.Height() - 1 - i) * dibStride);
}

// Returns null for an invalid image, a type with no DIB form, a rectangle outside the picture or a
// failed creation. The caller owns the result, which has the size of the clipped rectangle.
std::unique_ptr<CDibBitmap> CRawImage::CreateDibSectionRect(const ImageRect& rect) const {
    if (!IsValid() || GetDibBitCount() == 0)
        return nullptr;
    const ImageRect r = rect.Intersected(ImageRect{0, 0, m_width, m_height});
    if (r.IsEmpty())
        return nullptr;
    std::vector<RgbQuad> table(static_cast<size_t>(GetDibColorCount()));
    FillDibColorTable(table.data());
    auto dib = std::make_unique<CDibBitmap>();
    // Types without a colour table leave the vector empty, and null is passed for it.
    if (!dib->Create(r.Width(), r.Height(), GetDibBitCount(), nullptr, table.empty() ? nullptr : table.data(),
                     0xFFFFFF))
        return nullptr;
    dib->SetResolutionDpi(m_xdpi, m_ydpi);
    // The rectangle is already clipped, so CopyRectToDib's own clipping changes nothing and its
    // stride fits the new DIB.
    CopyRectToDib(dib->GetBits(), r);
    return dib;
}

std::unique_ptr<CDibBitmap> CRawImage::CreateDibSection() const {
    return CreateDibSectionRect(ImageRect{0, 0, m_width, m_height});
}

// Mixes an overlay into this image's own pixels. It needs a 24-bit type in a store that maps the
// block whole, and returns false otherwise.
bool CRawImage::RenderRegion(const uint8_t* overlay, int overlayWidth, int overlayHeight,
                             int64_t overlayStride, bool overlayBottomUp, bool overlayDibOrder,
                             const ImageRect& rect, int opacity, const uint8_t* mask, int64_t maskStride,
                             int mode, const uint8_t* keyColor, const bool* channelSwitches) {
    if (!IsValid() || !GetPixels() || (m_type != kTypeBgr24 && m_type != kTypeRgb24) || !overlay)
        return false;
    CompositeArgs a;
    a.overlay = overlay;
    a.overlayWidth = overlayWidth;
    a.overlayHeight = overlayHeight;
    a.overlayStride = overlayStride;
    a.overlayBottomUp = overlayBottomUp;
    a.overlayDibOrder = overlayDibOrder;
    // Passed on unclipped, because overlay positions are counted from the rectangle's own corner
    // even when that lies outside the picture.
    a.rect = rect;
    a.opacity = opacity;
    a.mask = mask;
    a.maskStride = maskStride;
    a.mode = mode;
    a.keyColor = keyColor;
    a.channelSwitches = channelSwitches;
    return CResampler::CompositeRegion(GetPixels(), m_width, m_height, m_stride, m_orientation, m_type, a);
}

}  // namespace kv
