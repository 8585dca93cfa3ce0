// Test importers, built in three flavours by compile definitions:
//  FAKE_RESOURCE_ONLY  lists ".RES" only through its IMPORTINFO resource
//  FAKE_MANY           ImportExtProc reports 40 extensions (writes at most the host's maximum)
//  FAKE_STATUS         ".STA" files: the data call returns the status written in the file
//  FAKE_NO_RAW_INFO    without ImageRawInfoExProc, FAKE_NO_DIB_DATA without ImageDIBDataExProc
//                      (stand-ins for a broken JPEG.IPL)
//  FAKE_COUNTING       ".CNT" files, 24-bit 4 x 3: each data call appends a line to "<path>.calls"
//                      and waits while "<path>.latch" exists
// The other flavours deliver a 2 x 2 grey image whose bytes are 10, 20 / 30, 40.
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "imageio/plugin_api.h"

extern "C" {

KV_PLUGIN_EXPORT extern const KvPluginResource IMPORTINFO;
KV_PLUGIN_EXPORT extern const char STRING_2000[];

#if defined(FAKE_RESOURCE_ONLY)
static const PluginInfoRecord kInfo[] = {{".RES", "A_RESOURCE.ipl"}};
const KvPluginResource IMPORTINFO = {1000, int32_t(sizeof(kInfo)), kInfo};
const char STRING_2000[] = "Resource only";
#else
static const PluginInfoRecord kInfo[] = {{".NONE", "x"}};
const KvPluginResource IMPORTINFO = {1000, int32_t(sizeof(kInfo)), kInfo};
const char STRING_2000[] = "Fake";
#endif

#if defined(FAKE_MANY)
KV_PLUGIN_EXPORT int16_t ImportExtProc(char ext[][8], int16_t maxCount) {
    for (int i = 0; i < 40 && i < maxCount; ++i) std::snprintf(ext[i], 8, ".e%02d", i);
    return 40;
}
#elif defined(FAKE_STATUS)
KV_PLUGIN_EXPORT int16_t ImportExtProc(char ext[][8], int16_t maxCount) {
    if (maxCount < 1)
        return 0;
    std::strcpy(ext[0], ".sta");
    return 1;
}
#elif defined(FAKE_COUNTING)
KV_PLUGIN_EXPORT int16_t ImportExtProc(char ext[][8], int16_t maxCount) {
    if (maxCount < 1)
        return 0;
    std::strcpy(ext[0], ".cnt");
    return 1;
}
#endif

KV_PLUGIN_EXPORT int32_t ImportCapProc(void) {
    return 0;
}

#if defined(FAKE_COUNTING)
KV_PLUGIN_EXPORT int16_t ImageRawInfoExProc(const char*, const KvRect*, RawImageInfo* info, int32_t) {
    *info = RawImageInfo{16, 0, 4, 3, 96.0f, 96.0f, 3, 8, 0};
    return 0;
}
#elif !defined(FAKE_NO_RAW_INFO)
KV_PLUGIN_EXPORT int16_t ImageRawInfoExProc(const char*, const KvRect*, RawImageInfo* info, int32_t) {
    *info = RawImageInfo{14, 0, 2, 2, 72.0f, 72.0f, 1, 8, 0};
    return 0;
}
#endif

static int16_t StatusOf(const char* path) {
    FILE* f = std::fopen(path, "rb");
    if (!f)
        return 2;
    int status = 0;
    if (std::fscanf(f, "%d", &status) != 1)
        status = 0;
    std::fclose(f);
    return int16_t(status);
}

static int16_t Deliver(const char* path, void* pixels, ProgressProc progress, void* context) {
    if (progress && progress(0, 100, context) != 0)
        return 7;
#if defined(FAKE_COUNTING)
    char name[4096];
    std::snprintf(name, sizeof name, "%s.calls", path);
    if (FILE* f = std::fopen(name, "ab")) {
        std::fputs("data\n", f);
        std::fclose(f);
    }
    std::snprintf(name, sizeof name, "%s.latch", path);
    while (access(name, F_OK) == 0) {  // polled: the test ends the wait by removing the file
        const timespec pause{0, 5000000};
        nanosleep(&pause, nullptr);
    }
    uint8_t* rows = static_cast<uint8_t*>(pixels);
    for (int i = 0; i < 3 * 12; ++i) rows[i] = uint8_t(i * 5);  // 4 x 3 R, G, B: rows of 12 bytes
    return 0;
#endif
    uint8_t* p = static_cast<uint8_t*>(pixels);
    p[0] = 10, p[1] = 20, p[4] = 30, p[5] = 40;
    return StatusOf(path);
}

KV_PLUGIN_EXPORT int16_t ImageRawDataExProc(const char* path, const KvRect*, void* pixels, KvRgbQuad*,
                                            const ImportColorSource*, const ImportColorTarget*,
                                            const ImportColorTarget*, ProgressProc progress, int32_t, int32_t,
                                            void* context) {
    return Deliver(path, pixels, progress, context);
}

KV_PLUGIN_EXPORT int16_t ImageDIBInfoExProc(const char*, const KvRect*, KvBitmapInfoHeader* h, int32_t) {
    *h = KvBitmapInfoHeader{40, 2, 2, 1, 8, 0, 0, 0, 0, 0, 0};
    return 0;
}

#if !defined(FAKE_NO_DIB_DATA)
KV_PLUGIN_EXPORT int16_t ImageDIBDataExProc(const char* path, const KvRect*, void* pixels, KvRgbQuad*,
                                            const ImportColorSource*, const ImportColorTarget*,
                                            const ImportColorTarget*, ProgressProc progress, int32_t, int32_t,
                                            void* context) {
    return Deliver(path, pixels, progress, context);
}
#endif

}  // extern "C"
