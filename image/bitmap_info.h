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

/* Resolution in dots per inch to the header's pixels per metre. Resolutions come from files, so a
 * value that does not fit (negative, huge, not a number) is stored as 0, "not known". */
inline int32_t KvDpiToPelsPerMeter(double dpi) {
    const double ppm = dpi * 39.370078740157474;
    return (ppm >= 0.0 && ppm < 2147483647.0) ? int32_t(ppm) : 0;
}
#endif

#endif
