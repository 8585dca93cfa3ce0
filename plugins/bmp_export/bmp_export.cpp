// BMP.EPL: writes uncompressed Windows bitmap files of 1, 4 or 8 bits with a colour table, or 24
// bits, from the host's rows. The file is written beside the target and renamed over it when
// complete, so a failed or cancelled export leaves an existing target untouched.
#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include "imageio/plugin_api.h"
#include "base/atomic_target.h"
#include "plugins/common/plugin_io.h"

namespace {

// Stores v lowest byte first, the order BMP header fields use, whatever the byte order of the
// machine: 1078 (0x436) becomes 36 04 00 00.
void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// Used when the host passes type 0. Some results, such as 12 for four 8-bit channels, have no case
// in ColorEntries, so WriteBmp then refuses the export just as it does for 0.
int32_t TypeFromLayout(int32_t channels, int32_t bits) {
    if (channels == 1 && (bits == 1 || bits == 4 || bits == 8))
        return bits;
    if (channels == 1 && bits == 16)
        return 10;
    if (channels == 3 && bits == 5)
        return 9;
    if (channels == 3 && bits == 8)
        return 11;
    if (channels == 3 && bits == 16)
        return 18;
    if (channels == 4 && bits == 8)
        return 12;
    return 0;
}

// Doubles as the test of which types can be written: -1 means unsupported, while 0 is a valid
// answer for the 24-bit types, which carry no colour table.
int ColorEntries(int32_t type) {
    switch (type) {
        case 1:
            return 2;
        case 4:
            return 16;
        case 8:
        case 14:
            return 256;
        case 11:
        case 16:
            return 0;
        default:
            return -1;
    }
}

int16_t WriteBmp(const char* path, int32_t type, const void* pixels, intptr_t mapping, intptr_t file,
                 int64_t mappingSize, int32_t bottomUp, const KvRgbQuad* palette, int32_t width,
                 int32_t height, float xdpi, float ydpi, int32_t stride, int32_t channels, int32_t bits,
                 ProgressProc progress) {
    if (type == 0)
        type = TypeFromLayout(channels, bits);
    const int entries = ColorEntries(type);
    if (entries < 0 || !path || width <= 0 || height <= 0 || stride <= 0)
        return KV_STATUS_UNSUPPORTED;
    const int bpp = channels * bits;
    // A row must hold its pixels rounded up to whole bytes: 10 pixels at 24 bits need 30 bytes, 3
    // pixels at 1 bit need 1. The product is formed in 64 bits so that a large width cannot
    // overflow it.
    if (int64_t(stride) < (int64_t(bpp) * width + 7) / 8)
        return KV_STATUS_UNSUPPORTED;
    kv::CAtomicTarget target;
    if (!target.Open(path))
        return KvWriteFailureStatus(errno, KV_STATUS_UNSUPPORTED);
    const uint32_t imageBytes = uint32_t(int64_t(stride) * height);
    uint8_t header[54] = {'B', 'M'};
    // The file size and the offset of the pixels both count the 14-byte file header, the 40-byte
    // info header and 4 bytes per table entry. With 256 entries the pixels start at 54 + 1024 =
    // 1078.
    Put32(header + 2, 54 + 4 * uint32_t(entries) + imageBytes);
    Put32(header + 10, 54 + 4 * uint32_t(entries));
    KvBitmapInfoHeaderToBytes(
        KvMakeBitmapInfoHeader(width, height, bpp, KvDpiToPelsPerMeter(xdpi), KvDpiToPelsPerMeter(ydpi)),
        header + 14);
    if (!target.Write(header, sizeof(header)))
        return KvWriteFailureStatus(errno, KV_STATUS_UNSUPPORTED);
    if (entries > 0) {
        std::vector<KvRgbQuad> table(static_cast<size_t>(entries));
        for (int i = 0; i < entries; ++i) {
            // A palette from the host must hold as many entries as the type calls for (2, 16 or
            // 256), since its length is not passed.
            if (palette) {
                table[size_t(i)] = palette[i];
            } else {
                const uint8_t v = uint8_t(255 * i / entries);  // the grey ramp ends at 254
                table[size_t(i)] = KvRgbQuad{v, v, v, 0};
            }
        }
        if (!target.Write(table.data(), table.size() * 4))
            return KvWriteFailureStatus(errno, KV_STATUS_UNSUPPORTED);
    }
    if (progress)
        progress(0, height, nullptr);
    std::vector<uint8_t> row;
    try {
        row.resize(size_t(stride));
    } catch (const std::bad_alloc&) {
        return KV_STATUS_NO_MEMORY;
    }
    kv::CRowSource source(pixels, mapping, file, mappingSize);
    for (int32_t i = 0; i < height; ++i) {
        // The file stores the bottom row first. A bottom-up source is therefore read in order and
        // a top-down one from its end: with height 3, storage rows 2, 1, 0.
        const int64_t storageRow = bottomUp ? i : height - 1 - i;
        const uint8_t* src = source.Get(storageRow * stride, stride);
        if (!src)
            return KV_STATUS_WRITE_ERROR;
        // Type 16 arrives as R, G, B but the file wants B, G, R. The source row is read-only, so
        // the swap is done in a copy, which also carries over the padding bytes.
        if (type == 16) {
            std::memcpy(row.data(), src, size_t(stride));
            for (int32_t x = 0; x < width; ++x) std::swap(row[3 * size_t(x)], row[3 * size_t(x) + 2]);
            src = row.data();
        }
        if (!target.Write(src, size_t(stride)))
            return KvWriteFailureStatus(errno, KV_STATUS_WRITE_ERROR);
        // Leaving before Commit is what keeps an existing target as it was.
        if (progress && progress(i, height, nullptr) != 0)
            return KV_STATUS_EXPORT_CANCELLED;
    }
    return target.Commit() ? int16_t(KV_STATUS_OK) : KvWriteFailureStatus(errno, KV_STATUS_WRITE_ERROR);
}

constexpr char kExportName[] = "BMP";
constexpr const char* kExportExts[] = {"BMP"};

}  // namespace

extern "C" {

KV_PLUGIN_EXPORT extern const char STRING_2000[];
const char STRING_2000[] = "BMP";

KV_PLUGIN_EXPORT int32_t ExportInfoProc(int32_t type) {
    // Lists the same types as ColorEntries accepts; a change to one needs the same change in the
    // other.
    return type == 1 || type == 4 || type == 8 || type == 11 || type == 14 || type == 16;
}

KV_PLUGIN_EXPORT int16_t ImageExportMapProc(const char* path, int32_t type, const void* pixels,
                                            intptr_t mapping, intptr_t file, int64_t mappingSize,
                                            int32_t orientation, const KvRgbQuad* palette, int32_t width,
                                            int32_t height, float xdpi, float ydpi, int32_t stride,
                                            int32_t channels, int32_t bits, int32_t, const void*, int32_t,
                                            const void*, int32_t, const ExportTagRecord*, int32_t, int32_t,
                                            ProgressProc progress, void*) {
    // No exception may cross the C interface to the host, so whatever is thrown below becomes a
    // status code.
    try {
        return WriteBmp(path, type, pixels, mapping, file, mappingSize, orientation, palette, width, height,
                        xdpi, ydpi, stride, channels, bits, progress);
    } catch (...) {
        return KV_STATUS_NO_MEMORY;
    }
}

#include "plugins/common/export_entries.h"

}  // extern "C"
