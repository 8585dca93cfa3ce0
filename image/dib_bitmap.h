// The screen-side image: a device-independent bitmap in the stored layout (bottom-up rows padded
// to 4 bytes, optional colour table, 96 dpi), read from and written as BMP and packed-DIB bytes,
// drawn through QPainter and converted, stretched and rotated by our own pixel code.
#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QImage>
#include <QRect>
#include <QRegion>
#include <QString>
#include <cstdint>
#include <vector>

#include "image/bitmap_info.h"
#include "image/image_type.h"

class QPainter;

namespace kv {

// Colours passed in or out are COLORREF values: red in the low byte, then green, then blue.
using ColorRef = uint32_t;

class CDibBitmap {
public:
    CDibBitmap() = default;
    CDibBitmap(const CDibBitmap&) = delete;
    CDibBitmap& operator=(const CDibBitmap&) = delete;
    CDibBitmap(CDibBitmap&&) = default;
    CDibBitmap& operator=(CDibBitmap&&) = default;

    bool IsValid() const { return m_width > 0 && m_height > 0 && m_bitCount > 0; }
    void Release();

    // ---- creation ----
    // Palette: colour table of used-colours entries; none gives the default table of that size.
    bool Create(int width, int height, int bitCount, const uint8_t* bits = nullptr,
                const RgbQuad* palette = nullptr, ColorRef fill = 0xFFFFFF);
    void SetResolutionDpi(float xdpi, float ydpi);

    // ---- loading (false on malformed or short data) ----
    bool LoadFromStream(QIODevice& in);
    bool LoadPackedDib(QIODevice& in);
    bool LoadFromGlobal(const QByteArray& packedDib);
    bool LoadBmpFile(const QString& path, bool force);

    // ---- writing ----
    bool WritePackedDib(QIODevice& out, int dpi) const;
    bool WriteBmpFile(QIODevice& out, int dpi) const;
    // Packed DIB at 96 dpi, the layout of the clipboard and of drag and drop.
    QByteArray CopyToGlobalDib() const;

    // ---- queries ----
    QSize GetSize() const { return QSize(m_width, m_height); }
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    int GetBitsPerPixel() const { return m_bitCount; }
    int GetChannelCount() const;
    int GetBitsPerChannel() const;
    int64_t GetStride() const;
    uint8_t* GetBits() { return m_bits.empty() ? nullptr : m_bits.data(); }
    const uint8_t* GetBits() const { return m_bits.empty() ? nullptr : m_bits.data(); }
    ImageTypeCode GetImageType() const;
    bool IsDibSection() const { return IsValid(); }
    bool IsPaletted() const { return !m_colors.empty(); }
    bool GetPaletteEntries(RgbQuad* out) const;
    const std::vector<RgbQuad>& ColorTable() const { return m_colors; }
    void FillHeader(KvBitmapInfoHeader& h) const;
    int32_t XPelsPerMeter() const { return m_xppm; }
    int32_t YPelsPerMeter() const { return m_yppm; }
    uint8_t* StoredRow(int i) { return m_bits.data() + int64_t(i) * GetStride(); }
    const uint8_t* StoredRow(int i) const { return m_bits.data() + int64_t(i) * GetStride(); }
    // y counted from the top.
    int64_t GetPixel(int x, int y) const;
    bool SetPixel(int x, int y, uint32_t value);

    // ---- drawing ----
    QImage ToQImage() const;
    // On a device of 8 bits or fewer per pixel a deeper bitmap is dithered (HalftoneDraw) unless
    // `noHalftone` is set; false when that device depth cannot be served.
    bool Draw(QPainter& p, const QRect& src, const QRect& dst, const QRegion* clip = nullptr,
              bool noHalftone = false) const;
    bool DrawWhole(QPainter& p, const QRect& dst, const QRegion* clip = nullptr,
                   bool noHalftone = false) const;
    bool DrawScaledBicubic(QPainter& p, const QRect& src, const QRect& dst,
                           const QRegion* clip = nullptr) const;
    bool DrawScaledBilinear(QPainter& p, const QRect& src, const QRect& dst,
                            const QRegion* clip = nullptr) const;

    // ---- conversion ----
    // Draws this bitmap into `target` (nearest pixel). The target rectangle is filled white first,
    // then only pixels inside `clip` (when given) are drawn. A deeper bitmap going into a target of
    // 8 bits or less is dithered (HalftoneDraw) unless `plain` is set; plain copies, and depth
    // pairs the dither does not serve, take the nearest colour of the target's table.
    bool StretchInto(CDibBitmap& target, const QRect& targetRect, const QRect& srcRect,
                     const QRegion* clip = nullptr, bool plain = false) const;
    // The plain copy of StretchInto without the white fill: leaves the target's pixels outside
    // the clip as they are.
    void BlitInto(CDibBitmap& target, const QRect& targetRect, const QRect& srcRect,
                  const QRegion* clip = nullptr) const;
    bool CopyRectFrom(const CDibBitmap& source, const QRect& sizeRect, const QRect& srcRect, int bits);
    bool ResizeBilinear(const CDibBitmap& source, const QRect& dstRect, const QRect& srcRect);
    bool ResizeBicubic(const CDibBitmap& source, const QRect& dstRect, const QRect& srcRect);
    bool ConvertDepth(int bits);
    bool Combine(const CDibBitmap& source, const QRect& rect);
    bool Rotate(int degrees);

    // Error diffusion to the 2-entry table and to the 256-entry halftone table.
    CDibBitmap DitherToMono() const;
    CDibBitmap DitherToHalftone8() const;

private:
    int m_width = 0;
    int m_height = 0;
    int m_bitCount = 0;
    int32_t m_xppm = 3779;
    int32_t m_yppm = 3779;
    std::vector<uint8_t> m_bits;
    std::vector<RgbQuad> m_colors;
};

// Error-diffusion drawing for devices of few colours: the visible part of `dst` (inside the clip)
// is mapped back into `src`, copied at that size and dithered for the device depth (0: the
// painter's device): a 24-bit bitmap through the 256-entry halftone table on 8 bits, any bitmap
// through black and white on 1 bit. Other depth pairs draw nothing and answer false; nothing
// visible answers true.
bool HalftoneDraw(const CDibBitmap& bitmap, QPainter& p, const QRect& src, const QRect& dst,
                  const QRegion* clip = nullptr, int deviceBits = 0);
// The same into another bitmap, whose depth is the device depth unless `deviceBits` is given.
bool HalftoneDraw(const CDibBitmap& bitmap, CDibBitmap& target, const QRect& src, const QRect& dst,
                  const QRegion* clip = nullptr, int deviceBits = 0);

}  // namespace kv
