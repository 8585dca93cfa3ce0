// JPEG.IPL: reads baseline and progressive 8-bit JPEG files through the JPEG glue. Colour files
// are delivered as top-down R, G, B rows (type 16), grey ones as type 14, CMYK ones as type 20;
// the DIB entries give bottom-up B, G, R or grey rows. Progressive files with more scans than the
// glue's limit fail with a read error rather than keep the loader busy.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "imageio/jpeg_glue.h"
#include "imageio/plugin_api.h"

namespace {

const PluginInfoRecord kImportInfo[] = {{".JPG", "JPEG.IPL"}, {".JPEG", "JPEG.IPL"}, {".JPE", "JPEG.IPL"}};
constexpr char kImportName[] = "JPEG";

// The file mapped read-only for the memory source. For decoding the whole file is read, so its
// pages are mapped in one go (`populate`) rather than fault by fault; the header needs only the
// first pages.
class MappedFile {
public:
    explicit MappedFile(const char* path, bool populate = false) {
        const int fd = path ? open(path, O_RDONLY | O_CLOEXEC) : -1;
        if (fd < 0)
            return;
        struct stat st {};
        if (fstat(fd, &st) == 0 && st.st_size > 0) {
            void* p = mmap(nullptr, size_t(st.st_size), PROT_READ,
                           MAP_PRIVATE | (populate ? MAP_POPULATE : 0), fd, 0);
            if (p != MAP_FAILED) {
                m_data = static_cast<const uint8_t*>(p);
                m_size = size_t(st.st_size);
            }
        }
        m_opened = true;
        close(fd);
    }
    ~MappedFile() {
        if (m_data)
            munmap(const_cast<uint8_t*>(m_data), m_size);
    }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    bool Opened() const { return m_opened; }
    const uint8_t* Data() const { return m_data; }
    size_t Size() const { return m_size; }

private:
    const uint8_t* m_data = nullptr;
    size_t m_size = 0;
    bool m_opened = false;
};

float Dpi(const kv::JpegImageInfo& info, int density) {
    if (info.densityUnit == 1 && density > 0)
        return float(density);
    if (info.densityUnit == 2 && density > 0)
        return float(density * 2.54);
    return 96.0f;
}

// Given a size hint, the picture is reported and decoded at the smallest libjpeg scale that still
// covers it: a thumbnail of a large photo then costs a fraction of the full decode.
int ScaleFor(const MappedFile& f, const KvRect* hint) {
    if (!hint)
        return 1;
    const int w = hint->right - hint->left, h = hint->bottom - hint->top;
    if (w <= 0 || h <= 0)
        return 1;
    const kv::JpegImageInfo full = kv::JpegReadInfo(f.Data(), f.Size());
    return kv::JpegScaleDenominatorFor(full.width, full.height, w, h);
}

int16_t Info(const char* path, const KvRect* hint, RawImageInfo& ri, kv::JpegImageInfo& info) {
    MappedFile f(path);
    if (!f.Opened())
        return KV_STATUS_OPEN_FAILED;
    if (!f.Data())
        return KV_STATUS_READ_ERROR;
    info = kv::JpegReadInfo(f.Data(), f.Size(), ScaleFor(f, hint));
    ri = RawImageInfo{};
    switch (info.components) {
        case 1:
            ri.type = 14, ri.channels = 1;
            break;
        case 3:
            ri.type = 16, ri.channels = 3;
            break;
        case 4:
            ri.type = 20, ri.channels = 4;
            break;
        default:
            return KV_STATUS_UNSUPPORTED;
    }
    ri.bitsPerChannel = 8;
    ri.orientation = 0;
    ri.width = info.width;
    ri.height = info.height;
    ri.xResolution = Dpi(info, info.xDensity);
    ri.yResolution = Dpi(info, info.yDensity);
    return KV_STATUS_OK;
}

int16_t Decode(const char* path, const KvRect* hint, void* pixels, bool dib, ProgressProc progress,
               void* context) {
    MappedFile f(path, true);
    if (!f.Opened())
        return KV_STATUS_OPEN_FAILED;
    if (!f.Data() || !pixels)
        return KV_STATUS_READ_ERROR;
    const int scale = ScaleFor(f, hint);
    const kv::JpegImageInfo info = kv::JpegReadInfo(f.Data(), f.Size(), scale);
    if (info.components < 1 || (dib && info.components == 4))
        return KV_STATUS_UNSUPPORTED;
    const int64_t stride = (int64_t(info.width) * info.components * 8 + 31) / 32 * 4;
    auto* base = static_cast<uint8_t*>(pixels);
    const bool done = kv::JpegDecodeRows(
        f.Data(), f.Size(),
        [&](int row) { return base + (dib ? int64_t(info.height - 1 - row) : int64_t(row)) * stride; },
        [&](int current, int total) { return progress ? progress(current, total, context) : 0; },
        kv::kMaxJpegScans, dib ? kv::JpegSampleOrder::kBgr : kv::JpegSampleOrder::kRgb, scale);
    return done ? KV_STATUS_OK : KV_STATUS_CANCELLED;
}

}  // namespace

extern "C" {

KV_PLUGIN_EXPORT extern const char STRING_2000[];
const char STRING_2000[] = "JPEG";

#include "plugins/common/import_entries.h"

KV_PLUGIN_EXPORT int16_t ImageRawInfoExProc(const char* path, const KvRect* hint, RawImageInfo* info,
                                            int32_t) {
    try {
        RawImageInfo ri;
        kv::JpegImageInfo ji;
        const int16_t s = Info(path, hint, ri, ji);
        if (s == KV_STATUS_OK && info)
            *info = ri;
        return s;
    } catch (const kv::CJpegError&) {
        return KV_STATUS_UNSUPPORTED;
    } catch (...) {
        return KV_STATUS_NO_MEMORY;
    }
}

KV_PLUGIN_EXPORT int16_t ImageDIBInfoExProc(const char* path, const KvRect* hint, KvBitmapInfoHeader* header,
                                            int32_t) {
    try {
        RawImageInfo ri;
        kv::JpegImageInfo ji;
        const int16_t s = Info(path, hint, ri, ji);
        if (s != KV_STATUS_OK)
            return s;
        if (ri.channels == 4)
            return KV_STATUS_UNSUPPORTED;
        if (header) {
            *header = KvMakeBitmapInfoHeader(ri.width, ri.height, ri.channels * 8,
                                             KvDpiToPelsPerMeter(ri.xResolution),
                                             KvDpiToPelsPerMeter(ri.yResolution));
            header->biClrUsed = ri.channels == 1 ? 256 : 0;
        }
        return KV_STATUS_OK;
    } catch (const kv::CJpegError&) {
        return KV_STATUS_UNSUPPORTED;
    } catch (...) {
        return KV_STATUS_NO_MEMORY;
    }
}

KV_PLUGIN_EXPORT int16_t ImageRawDataExProc(const char* path, const KvRect* hint, void* pixels, KvRgbQuad*,
                                            const ImportColorSource*, const ImportColorTarget*,
                                            const ImportColorTarget*, ProgressProc progress, int32_t, int32_t,
                                            void* context) {
    try {
        return Decode(path, hint, pixels, false, progress, context);
    } catch (const kv::CJpegError&) {
        return KV_STATUS_READ_ERROR;
    } catch (...) {
        return KV_STATUS_NO_MEMORY;
    }
}

KV_PLUGIN_EXPORT int16_t ImageDIBDataExProc(const char* path, const KvRect* hint, void* pixels,
                                            KvRgbQuad* palette, const ImportColorSource*,
                                            const ImportColorTarget*, const ImportColorTarget*,
                                            ProgressProc progress, int32_t, int32_t, void* context) {
    try {
        const int16_t s = Decode(path, hint, pixels, true, progress, context);
        // Grey pictures come with the grey ramp as their colour table.
        if (s == KV_STATUS_OK && palette) {
            RawImageInfo ri;
            kv::JpegImageInfo ji;
            if (Info(path, hint, ri, ji) == KV_STATUS_OK && ri.channels == 1)
                for (int i = 0; i < 256; ++i) palette[i] = KvRgbQuad{uint8_t(i), uint8_t(i), uint8_t(i), 0};
        }
        return s;
    } catch (const kv::CJpegError&) {
        return KV_STATUS_READ_ERROR;
    } catch (...) {
        return KV_STATUS_NO_MEMORY;
    }
}

}  // extern "C"
