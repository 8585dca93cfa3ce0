/* The stored bitmap headers (little-endian, naturally aligned, no padding). Shared by the image
 * model, the plug-in interface and the plug-ins, so it stays plain C. */
#ifndef KAVERO_IMAGE_BITMAP_INFO_H
#define KAVERO_IMAGE_BITMAP_INFO_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct KvBitmapInfoHeader {
    uint32_t biSize;
    int32_t biWidth;
    int32_t biHeight;
    uint16_t biPlanes;
    uint16_t biBitCount;
    uint32_t biCompression;
    uint32_t biSizeImage;
    int32_t biXPelsPerMeter;
    int32_t biYPelsPerMeter;
    uint32_t biClrUsed;
    uint32_t biClrImportant;
} KvBitmapInfoHeader;

enum { KV_BI_RGB = 0, KV_BI_RLE8 = 1, KV_BI_RLE4 = 2, KV_BI_BITFIELDS = 3 };

#ifdef __cplusplus
}
static_assert(sizeof(KvBitmapInfoHeader) == 40, "bitmap info header is 40 bytes");

/* A header for an uncompressed bitmap of 40 bytes and one plane; the other fields stay 0. */
inline KvBitmapInfoHeader KvMakeBitmapInfoHeader(int32_t width, int32_t height, int bitCount,
                                                 int32_t xPelsPerMeter, int32_t yPelsPerMeter) {
    KvBitmapInfoHeader h{};
    h.biSize = 40;
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = uint16_t(bitCount);
    h.biCompression = KV_BI_RGB;
    h.biXPelsPerMeter = xPelsPerMeter;
    h.biYPelsPerMeter = yPelsPerMeter;
    return h;
}

/* The header in its stored form: 40 bytes, little-endian. */
inline void KvBitmapInfoHeaderToBytes(const KvBitmapInfoHeader& h, uint8_t* b) {
    const auto put = [](uint8_t* p, uint32_t v, int n) {
        for (int i = 0; i < n; ++i) p[i] = uint8_t(v >> (8 * i));
    };
    put(b, h.biSize, 4);
    put(b + 4, uint32_t(h.biWidth), 4);
    put(b + 8, uint32_t(h.biHeight), 4);
    put(b + 12, h.biPlanes, 2);
    put(b + 14, h.biBitCount, 2);
    put(b + 16, h.biCompression, 4);
    put(b + 20, h.biSizeImage, 4);
    put(b + 24, uint32_t(h.biXPelsPerMeter), 4);
    put(b + 28, uint32_t(h.biYPelsPerMeter), 4);
    put(b + 32, h.biClrUsed, 4);
    put(b + 36, h.biClrImportant, 4);
}

inline KvBitmapInfoHeader KvBitmapInfoHeaderFromBytes(const uint8_t* b) {
    const auto get = [](const uint8_t* p, int n) {
        uint32_t v = 0;
        for (int i = n - 1; i >= 0; --i) v = v << 8 | p[i];
        return v;
    };
    KvBitmapInfoHeader h{};
    h.biSize = get(b, 4);
    h.biWidth = int32_t(get(b + 4, 4));
    h.biHeight = int32_t(get(b + 8, 4));
    h.biPlanes = uint16_t(get(b + 12, 2));
    h.biBitCount = uint16_t(get(b + 14, 2));
    h.biCompression = get(b + 16, 4);
    h.biSizeImage = get(b + 20, 4);
    h.biXPelsPerMeter = int32_t(get(b + 24, 4));
    h.biYPelsPerMeter = int32_t(get(b + 28, 4));
    h.biClrUsed = get(b + 32, 4);
    h.biClrImportant = get(b + 36, 4);
    return h;
}

/* Resolution in dots per inch to the header's pixels per metre. Resolutions come from files, so a
 * value that does not fit (negative, huge, not a number) is stored as 0, "not known". */
inline int32_t KvDpiToPelsPerMeter(double dpi) {
    const double ppm = dpi * 39.370078740157474;
    return (ppm >= 0.0 && ppm < 2147483647.0) ? int32_t(ppm) : 0;
}
#endif

#endif
