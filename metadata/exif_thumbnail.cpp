// The pictures the Exif data carries, decoded into bitmaps.

#include <algorithm>
#include <cstring>
#include <vector>

#include "image/dib_bitmap.h"
#include "imageio/jpeg_dib.h"
#include "metadata/exif_tags.h"

namespace {

// Sanity cap of a decoded picture's bytes.
constexpr int64_t kMaxBitmapBytes = int64_t{1} << 31;

bool DecodeJpeg(const std::vector<uint8_t>& jpeg, kv::CDibBitmap& bitmap) {
    bitmap = kv::JpegToDibSection(jpeg.data(), jpeg.size());
    return bitmap.IsValid();
}

}  // namespace

// Returns 1 with the picture in the bitmap, or 0. Releasing the bitmap first keeps an early
// failure from leaving the caller's previous picture in it.
int CExifTags::GetThumbnail(kv::CDibBitmap& bitmap) {
    bitmap.Release();
    int64_t size = 0;
    int kind = 0;
    if (!m_stream || GetThumbnailInfo(size, kind) != 0) {
        return 0;
    }
    // Kind 2 is a JPEG stream and goes to the decoder whole; any other kind is read below as
    // uncompressed RGB, three bytes a pixel.
    if (kind == 2) {
        std::vector<uint8_t> jpeg(static_cast<size_t>(size), 0);
        if (ReadThumbnailJpeg(jpeg.data(), jpeg.size()) != 0) {
            return 0;
        }
        return DecodeJpeg(jpeg, bitmap) ? 1 : 0;
    }
    int width = 0;
    int height = 0;
    // The stored size must cover the stated dimensions before anything is allocated: 160 x 120
    // needs 57600 bytes.
    if (GetThumbnailSize(width, height) != 0 || width <= 0 || height <= 0 ||
        int64_t{width} * height * 3 > std::min<int64_t>(size, kMaxBitmapBytes) ||
        !bitmap.Create(width, height, 24)) {
        return 0;
    }
    uint8_t* bits = bitmap.GetBits();
    const int64_t stride = bitmap.GetStride();
    if (ReadThumbnailStrip(bits, static_cast<size_t>(stride * height), static_cast<int>(stride)) != 0) {
        // The bitmap already exists here, so it is dropped rather than returned partly filled.
        bitmap.Release();
        return 0;
    }
    // RGB rows top-down become BGR rows bottom-up.
    std::vector<uint8_t> row(static_cast<size_t>(stride));
    for (int y = 0; y < height; ++y) {
        uint8_t* r = bits + y * stride;
        for (int x = 0; x < width; ++x) {
            std::swap(r[3 * x], r[3 * x + 2]);
        }
    }
    // Stopping at half the height swaps each pair once; a full pass would undo the flip. With 5
    // rows, 0-4 and 1-3 swap and row 2 stays.
    for (int y = 0; y < height / 2; ++y) {
        uint8_t* a = bits + y * stride;
        uint8_t* b = bits + (height - 1 - y) * stride;
        std::memcpy(row.data(), a, row.size());
        std::memcpy(a, b, row.size());
        std::memcpy(b, row.data(), row.size());
    }
    return 1;
}

int CExifTags::GetMakerNotePreview(kv::CDibBitmap& bitmap) const {
    bitmap.Release();
    return DecodeJpeg(GetMakerNotePreviewJpeg(), bitmap) ? 1 : 0;
}
