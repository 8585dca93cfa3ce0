/*
 * Reads the JPEG header to size the bitmap, then decodes the same bytes into its pixels. A failure
 * after creation releases the bitmap, so the caller gets either a fully decoded picture or an
 * invalid one.
 */
#include "imageio/jpeg_dib.h"

#include <new>
#include <vector>

#include "imageio/jpeg_glue.h"

namespace kv {

CDibBitmap JpegToDibSection(const uint8_t* data, size_t size) {
    CDibBitmap bitmap;
    if (!data || size == 0)
        return bitmap;
    try {
        KvBitmapInfoHeader header{};
        if (!JpegReadHeaderInfo(data, size, header))
            return bitmap;
        std::vector<RgbQuad> grey;
        // Grey pixels are stored as table indexes, so entry 128 must be (128, 128, 128, 0) to show
        // sample 128 unchanged.
        if (header.biBitCount == 8) {
            grey.resize(256);
            for (int i = 0; i < 256; ++i) grey[size_t(i)] = RgbQuad{uint8_t(i), uint8_t(i), uint8_t(i), 0};
        }
        // Create refuses sizes beyond the bitmap limits before allocating.
        if (!bitmap.Create(header.biWidth, header.biHeight, header.biBitCount, nullptr,
                           grey.empty() ? nullptr : grey.data(), 0) ||
            !JpegDecodeToDibBuffer(data, size, bitmap.GetBits()))
            bitmap.Release();
    } catch (const CJpegError&) {
        bitmap.Release();
    } catch (const std::bad_alloc&) {
        bitmap.Release();
    }
    return bitmap;
}

}  // namespace kv
