// BMP files from outside through the importer's info and data entries, with a buffer sized from
// the reported information through the host's own row-size helper.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "imageio/plugin_api.h"

// These declarations must match the plug-in's definitions by hand: C linkage carries no parameter
// types, so a mismatch would still link.
extern "C" int16_t ImageRawInfoExProc(const char*, const KvRect*, RawImageInfo*, int32_t);
extern "C" int16_t ImageRawDataExProc(const char*, const KvRect*, void*, KvRgbQuad*, const ImportColorSource*,
                                      const ImportColorTarget*, const ImportColorTarget*, ProgressProc,
                                      int32_t, int32_t, void*);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const int fd = memfd_create("bmp", 0);
    if (fd < 0)
        return 0;
    // Emptying the file first keeps the tail of a longer earlier input from staying behind a
    // shorter one.
    ftruncate(fd, 0);
    pwrite(fd, data, size, 0);
    // Opening this path gives the importer its own file position on the same memory file.
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    RawImageInfo info{};
    if (ImageRawInfoExProc(path.c_str(), nullptr, &info, 0) != 0)
        return 0;
    const int64_t bpp = int64_t(info.channels) * info.bitsPerChannel;
    // Bounds the buffer below and rules out sizes that are zero or negative before they reach the
    // allocation.
    if (info.width <= 0 || info.height <= 0 || info.width > 4096 || info.height > 4096 || bpp <= 0)
        return 0;
    const int64_t stride = KvImporterRowBytes(info.width, int(bpp));
    std::vector<uint8_t> pixels(size_t(stride * info.height));
    // 256 entries hold the largest colour table an 8-bit picture can index.
    std::vector<KvRgbQuad> palette(256);
    ImageRawDataExProc(path.c_str(), nullptr, pixels.data(), palette.data(), nullptr, nullptr, nullptr,
                       nullptr, 0, 0, nullptr);
    return 0;
}
