/* The contract between the importer and exporter hosts and every image plug-in (the .IPL files in Importer/,
 * the .EPL files in Exporter/): the named entries, the records that cross the boundary, the status codes and
 * the resource symbols. Plain C; one header for hosts and plug-ins.
 *
 * 64-bit layout: RawImageInfo, PluginInfoRecord and ExportTagRecord keep their stored sizes
 * (36, 40, 68 bytes); the colour records hold pointers and take their natural 64-bit sizes;
 * progress contexts and store handles are pointer-sized. A store handle of -1 means none (0 is
 * a valid file descriptor). Mapping sizes are 64-bit.
 *
 * Resources are exported data symbols: IMPORTINFO / EXPORTINFO (id 1000, an array of
 * PluginInfoRecord) and STRING_2000 (the display name, UTF-8). A plug-in exports only its entries
 * and these symbols. No C++ exception ever leaves an entry. */
#ifndef KAVERO_IMAGE_PLUGIN_API_H
#define KAVERO_IMAGE_PLUGIN_API_H

#include <errno.h>
#include <stddef.h>
#include <stdint.h>

#include "image/bitmap_info.h"

#ifdef __cplusplus
extern "C" {
#endif

#define KV_PLUGIN_EXPORT __attribute__((visibility("default")))

/* PluginStatus: 16-bit results of the info, data and export entries. An exporter returns
 * KV_STATUS_DISK_FULL when its write failed for want of room (ENOSPC or EDQUOT, taken at the failing
 * call): only the plug-in knows why its own write failed. Hosts that predate it take it as any
 * other failure. */
enum {
    KV_STATUS_OK = 0,
    KV_STATUS_NO_MEMORY = 1,
    KV_STATUS_OPEN_FAILED = 2,
    KV_STATUS_READ_ERROR = 3,
    KV_STATUS_WRITE_ERROR = 4,
    KV_STATUS_SEEK_ERROR = 5,
    KV_STATUS_UNSUPPORTED = 6,
    KV_STATUS_CANCELLED = 7,
    KV_STATUS_EXPORT_CANCELLED = 8,
    KV_STATUS_DISK_FULL = 9
};

/* An exporter's status for a write that failed with `error` (the errno of the failing call), or
 * `otherwise` when the failure was not for want of room. */
static inline int16_t KvWriteFailureStatus(int error, int16_t otherwise) {
    return error == ENOSPC || error == EDQUOT ? (int16_t)KV_STATUS_DISK_FULL : otherwise;
}

/* ImportFlags bits. */
enum { KV_IMPORT_FULL_LOAD = 1, KV_IMPORT_COLOR_BLOCKS = 2, KV_IMPORT_OPTION = 4 };

/* ImportCapProc bit: the plug-in applies the colour blocks itself. */
enum { KV_IMPORT_CAP_COLOR_MATCHING = 2 };

typedef struct KvRect {
    int32_t left, top, right, bottom;
} KvRect;

typedef struct KvRgbQuad {
    uint8_t blue, green, red, reserved;
} KvRgbQuad;

typedef struct RawImageInfo {
    int32_t type;        /* ImageTypeCode */
    int32_t orientation; /* 1: rows bottom-up */
    int32_t width;
    int32_t height;
    float xResolution;
    float yResolution;
    int32_t channels;
    int32_t bitsPerChannel;
    int32_t packedOrIndexed;
} RawImageInfo;

typedef struct ImportColorSource {
    int16_t colorSpaceId; /* -1: not set */
    uint8_t unused[2];
    const char* profilePath;
    const void* embeddedProfile;
    int32_t embeddedLength;
} ImportColorSource;

typedef struct ImportColorTarget {
    int16_t colorSpaceId;
    uint8_t unused[2];
    const char* profilePath;
} ImportColorTarget;

typedef struct PluginInfoRecord {
    char ext[8];
    char module[32];
} PluginInfoRecord;

typedef struct ExportTagRecord {
    uint16_t tag;
    uint8_t unused[2];
    uint8_t value[64];
} ExportTagRecord;

typedef struct KvPluginResource {
    int32_t id;
    int32_t size; /* bytes */
    const void* data;
} KvPluginResource;

/* A nonzero result asks the plug-in to stop. */
typedef int (*ProgressProc)(int current, int total, void* context);

typedef int16_t (*ImportNameProcFn)(char* name);
typedef int16_t (*ImportExtProcFn)(char ext[][8], int16_t maxCount);
typedef int32_t (*ImportCapProcFn)(void);
typedef int16_t (*ImageRawInfoExProcFn)(const char* path, const KvRect* sizeHint, RawImageInfo* info,
                                        int32_t flags);
typedef int16_t (*ImageRawDataExProcFn)(const char* path, const KvRect* sizeHint, void* pixels,
                                        KvRgbQuad* palette, const ImportColorSource* source,
                                        const ImportColorTarget* working, const ImportColorTarget* monitor,
                                        ProgressProc progress, int32_t passValue, int32_t flags,
                                        void* context);
typedef int16_t (*ImageDIBInfoExProcFn)(const char* path, const KvRect* sizeHint, KvBitmapInfoHeader* header,
                                        int32_t flags);
typedef ImageRawDataExProcFn ImageDIBDataExProcFn;

typedef int16_t (*ExportNameProcFn)(char name[256]);
typedef int16_t (*ExportExtProcFn)(char ext[][8]);
typedef int32_t (*ExportInfoProcFn)(int32_t type);
typedef int16_t (*ImageExportMapProcFn)(const char* path, int32_t type, const void* pixels, intptr_t mapping,
                                        intptr_t file, int64_t mappingSize, int32_t orientation,
                                        const KvRgbQuad* palette, int32_t width, int32_t height, float xdpi,
                                        float ydpi, int32_t stride, int32_t channels, int32_t bits,
                                        int32_t quality, const void* exif, int32_t exifLength,
                                        const void* profile, int32_t profileLength,
                                        const ExportTagRecord* tags, int32_t tagBytes, int32_t noExif,
                                        ProgressProc progress, void* context);
typedef int16_t (*ImageExportWithDataProcFn)(
    const char* path, int32_t type, const void* pixels, int32_t orientation, const KvRgbQuad* palette,
    int32_t width, int32_t height, float xdpi, float ydpi, int32_t stride, int32_t channels, int32_t bits,
    int32_t quality, const void* exif, int32_t exifLength, const void* profile, int32_t profileLength,
    const ExportTagRecord* tags, int32_t tagBytes, int32_t noExif, ProgressProc progress, void* context);
typedef int16_t (*ImageExportExProcFn)(const char* path, int32_t type, const void* pixels,
                                       int32_t orientation, const KvRgbQuad* palette, int32_t width,
                                       int32_t height, float xdpi, float ydpi, int32_t stride,
                                       int32_t channels, int32_t bits, int32_t quality, ProgressProc progress,
                                       void* context);
typedef int16_t (*ImageExportProcFn)(const char* path, const void* pixels, const KvRgbQuad* palette,
                                     int32_t width, int32_t height, float xdpi, float ydpi, int32_t stride,
                                     int32_t channels, int32_t bits, int32_t quality, ProgressProc progress,
                                     int32_t type);

#ifdef __cplusplus
}

// Bytes of one row of the buffer the importer host gives a raw data entry: rows end on a 4-byte
// boundary and 15-bit (5-5-5) pixels take 16 bits.
inline int64_t KvImporterRowBytes(int64_t width, int bitsPerPixel) {
    const int64_t bits = bitsPerPixel == 15 ? 16 : bitsPerPixel;
    return (bits * width + 31) / 32 * 4;
}

static_assert(sizeof(KvRect) == 16, "size hint rectangle");
static_assert(sizeof(KvRgbQuad) == 4, "colour entry");
static_assert(sizeof(RawImageInfo) == 36, "RawImageInfo");
static_assert(sizeof(PluginInfoRecord) == 40, "PluginInfoRecord");
static_assert(sizeof(ExportTagRecord) == 68, "ExportTagRecord");
static_assert(sizeof(void*) == 8 ? sizeof(ImportColorSource) == 32 : sizeof(ImportColorSource) == 16,
              "ImportColorSource");
static_assert(sizeof(void*) == 8 ? sizeof(ImportColorTarget) == 16 : sizeof(ImportColorTarget) == 8,
              "ImportColorTarget");
static_assert(offsetof(RawImageInfo, packedOrIndexed) == 32, "RawImageInfo layout");
static_assert(offsetof(ExportTagRecord, value) == 4, "ExportTagRecord layout");
static_assert(sizeof(ProgressProc) == sizeof(void*), "progress callback");
#endif

#endif
