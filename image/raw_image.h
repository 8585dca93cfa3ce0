// The deep image: an uncompressed raster of any ImageTypeCode with 8 or 16 bits per channel,
// an optional palette, a resolution and a JPEG quality, whose pixels live on the heap, in an
// anonymous mapping or in a temporary file.
//
// Notes on the layouts (see image_type.h for the four-byte and 5-5-5 types):
//  * Bytes per pixel is the stored pixel width in whole bytes (2 for the 5-5-5 types, 0 for
//    pixels narrower than a byte).
//  * Bitmap output of the narrow index types (2, 3, 5, 6, 7) unpacks each index into the
//    4- or 8-bit DIB it is shown in; type 15 is reordered into the DIB's 5-5-5 layout.
//
// Serial form ("Halcyonworks RawImage" stream), little-endian:
//   0 char[32] signature, NUL-padded    32 int32 version (1)    36 int32 type
//   40 int32 orientation   44 float x dpi   48 float y dpi   52 int32 width   56 int32 height
//   60 int32 quality   64 int32 palette bytes P   68 P bytes palette (B, G, R, 0)
//   68+P int32 pixel bytes N   72+P N bytes of rows in storage order.
#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

#include "image/bitmap_info.h"
#include "image/image_type.h"
#include "image/pixel_store.h"

namespace kv {

class Archive;
class CDibBitmap;

// A stream or file that cannot be read as a deep image.
class CImageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Limits applied to sizes read from outside (streams, files, plug-ins) before allocation.
inline constexpr int64_t kMaxImageSide = 65535;
inline constexpr int64_t kMaxImageBytes = int64_t(1) << 31;

enum ScaleMethod : int { kScaleBilinear = 0, kScaleBicubic = 1 };

class CRawImage {
public:
    CRawImage() = default;
    virtual ~CRawImage();
    CRawImage(const CRawImage&) = delete;
    CRawImage& operator=(const CRawImage&) = delete;
    CRawImage(CRawImage&& other) noexcept { MoveFrom(other); }
    CRawImage& operator=(CRawImage&& other) noexcept {
        MoveFrom(other);
        return *this;
    }

    // ---- lifetime and state ----
    void Assign(const CRawImage& other);
    void Clear();
    bool IsValid() const;
    void GetResolution(float& x, float& y) const {
        x = m_xdpi;
        y = m_ydpi;
    }
    int GetPaletteSize() const { return GetImagePaletteSize(m_type); }
    bool GetPalette(RgbQuad* dst, int n) const;
    const RgbQuad* Palette() const { return m_palette.empty() ? nullptr : m_palette.data(); }
    RgbQuad* Palette() { return m_palette.empty() ? nullptr : m_palette.data(); }
    // Picture row i (0 = top). For the temporary-file store the pointer is good until the next
    // access to the store.
    uint8_t* GetRow(int i) const;
    // Storage row i (0 = first stored row).
    uint8_t* GetStoredRow(int i) const;
    // The whole block when the store maps it whole, else null.
    uint8_t* GetPixels() const;

    ImageTypeCode Type() const { return m_type; }
    int Orientation() const { return m_orientation; }
    int BitsPerChannel() const { return m_bits; }
    int BytesPerPixel() const { return m_bytesPerPixel; }
    int Channels() const { return m_channels; }
    int64_t Stride() const { return m_stride; }
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    int Quality() const { return m_quality; }
    float XResolution() const { return m_xdpi; }
    float YResolution() const { return m_ydpi; }
    PixelStoreKind StorageKind() const { return m_kind; }
    bool RowsUnpadded() const { return m_unpadded; }
    int64_t BlockSize() const { return m_stride * m_height; }
    void SetResolution(float x, float y) {
        m_xdpi = x;
        m_ydpi = y;
    }
    void SetQuality(int q) { m_quality = q; }
    CPageFileStore& PageStore() { return m_pageStore; }
    CTempFileStore& TempStore() { return m_tempStore; }

    // ---- creation and copies ----
    bool Create(PixelStoreKind kind, int width, int height, ImageTypeCode type, int orientation,
                const uint8_t* pixels = nullptr, const RgbQuad* palette = nullptr, float xdpi = 96.0f,
                float ydpi = 96.0f, int quality = 100, bool rowsUnpadded = false);
    bool Allocate(const uint8_t* pixels, const RgbQuad* palette);
    bool CreateFromRect(const CRawImage& source, const ImageRect& rect);
    void MoveFrom(CRawImage& other);
    bool PasteInto(CRawImage& target, const ImageRect& rect) const;
    bool Fill(uint8_t value);

    // ---- serial forms ----
    bool WriteRaw(QIODevice& out) const;
    // Throws CImageError on a malformed or short stream.
    void ReadRaw(QIODevice& in, PixelStoreKind kind, bool rowsUnpadded);
    bool LoadRawFile(PixelStoreKind kind, const QString& path, bool rowsUnpadded);
    // Archive form: int32 length L, then L bytes of the stream (0: no image). Loading reads into
    // page-file storage with padded rows; false for no image or a bad stream (the image is
    // then cleared). The device and archive forms give the same bytes.
    bool StoreArchive(QIODevice& out) const;
    bool LoadArchive(QIODevice& in);
    bool Serialize(Archive& ar);

    // ---- geometry ----
    void Flip(bool mirror, bool upsideDown);
    void Rotate(int degrees);
    void ScaleInto(CRawImage& target, int method) const;
    void ScaleBicubicInto(CRawImage& target) const;
    void ScaleBilinearInto(CRawImage& target) const;
    bool Resize(int width, int height, int method);
    // Fits inside width x height keeping the aspect ratio; never enlarges.
    bool ResizeToFit(int width, int height, int method);

    // ---- depth ----
    bool ConvertToBitsPerPixel(int bits);
    bool ConvertToBitsPerChannel(int bits);
    bool ConvertTo24Bit();
    bool ConvertTo8BitChannels();

    // ---- bitmap output ----
    int GetDibBitCount() const { return GetDibBitCountOfType(m_type); }
    int GetDibColorCount() const { return GetDibColorCountOfType(m_type); }
    void FillDibHeader(KvBitmapInfoHeader& header) const;
    void FillDibColorTable(RgbQuad* table) const;
    void CopyRowsToDib(int x, int row, int count, uint8_t* dst) const;
    void CopyRectToDib(uint8_t* bits, const ImageRect& rect) const;
    std::unique_ptr<CDibBitmap> CreateDibSectionRect(const ImageRect& rect) const;
    std::unique_ptr<CDibBitmap> CreateDibSection() const;
    bool RenderRegion(const uint8_t* overlay, int overlayWidth, int overlayHeight, int64_t overlayStride,
                      bool overlayBottomUp, bool overlayDibOrder, const ImageRect& rect, int opacity,
                      const uint8_t* mask, int64_t maskStride, int mode, const uint8_t* keyColor,
                      const bool* channelSwitches);

private:
    // The stream bytes of the archive form; empty for an invalid image.
    bool StreamBytes(QByteArray& bytes) const;
    bool LoadStreamBytes(QByteArray& bytes);
    void DeriveLayout();
    void ReleasePixels();

    PixelStoreKind m_kind = kStoreHeap;
    mutable CTempFileStore m_tempStore;
    mutable CPageFileStore m_pageStore;
    std::unique_ptr<uint8_t[]> m_heap;
    std::vector<RgbQuad> m_palette;
    ImageTypeCode m_type = kTypeUnknown;
    int m_orientation = 1;
    int m_bits = 0;
    int m_bytesPerPixel = 0;
    int m_channels = 0;
    int64_t m_stride = 0;
    float m_xdpi = 96.0f;
    float m_ydpi = 96.0f;
    int m_width = 0;
    int m_height = 0;
    int m_quality = 100;
    bool m_unpadded = false;
};

}  // namespace kv
