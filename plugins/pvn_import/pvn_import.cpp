// PVN.IPL: opens an annotated photo document as a plain image. The document is read with the
// program's own document code; only the main image reaches the host, always as 24-bit colour,
// so the information entries describe exactly the rows the data entries write. Contents, sounds
// and profiles are read and dropped. No state survives a call; no exception leaves an entry.
#include "annotation/document/photo_doc_body.h"
#include "image/raw_image.h"
#include "imageio/plugin_api.h"
#include "platform/archive.h"

#include <QFile>

#include <algorithm>
#include <cstring>
#include <limits>
#include <span>
#include <vector>

namespace {

const PluginInfoRecord kImportInfo[] = {{".PVN", "PVN.IPL"}};
constexpr char kImportName[] = "PVN";


bool ReadWholeFile(const char* path, std::vector<uint8_t>& bytes) {
    if (!path) {
        return false;
    }
    QFile file(QString::fromUtf8(path));
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    const qint64 size = file.size();
    if (size < 0 || size > std::numeric_limits<int32_t>::max()) {
        return false;
    }
    bytes.resize(static_cast<size_t>(size));
    return file.read(reinterpret_cast<char*>(bytes.data()), size) == size;
}

// The format of the image the data entries deliver.
bool PvnGetInfo(const char* path, kv::MainImageInfo& info) {
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(path, bytes)) {
        return false;
    }
    if (!kv::PhotoDocBody::ReadMainImageFormat(bytes, info)) {
        return false;
    }
    return info.width > 0 && info.height > 0 && info.width <= kv::kMaxImageSide &&
           info.height <= kv::kMaxImageSide;
}

// The whole document; true when its main image decoded to the format PvnGetInfo reports.
bool PvnLoadDocument(const char* path, kv::PhotoDocBody& body, kv::MainImageInfo& info) {
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(path, bytes) || !kv::PhotoDocBody::ReadMainImageFormat(bytes, info)) {
        return false;
    }
    body.Load(bytes);
    const kv::CRawImage& image = body.mainImage;
    return image.IsValid() && image.Type() == info.type && image.Width() == info.width &&
           image.Height() == info.height;
}

// Rows of 24-bit pixels padded to 4 bytes, as the host sizes its buffer.
int64_t HostStride(int width) {
    return (int64_t{width} * 24 + 31) / 32 * 4;
}

template <typename Work>
int16_t Guarded(Work work) {
    try {
        return work();
    } catch (...) {
        return KV_STATUS_UNSUPPORTED;
    }
}

}  // namespace

extern "C" {

KV_PLUGIN_EXPORT extern const char STRING_2000[];
const char STRING_2000[] = "Kavero Notaviser";

#include "plugins/common/import_entries.h"

KV_PLUGIN_EXPORT int16_t ImageRawInfoExProc(const char* path, const KvRect*, RawImageInfo* out, int32_t) {
    return Guarded([&]() -> int16_t {
        kv::MainImageInfo info;
        if (!out || !PvnGetInfo(path, info)) {
            return KV_STATUS_UNSUPPORTED;
        }
        *out = RawImageInfo{info.type,     info.orientation,    info.width, info.height, info.xDpi, info.yDpi,
                            info.channels, info.bitsPerChannel, 0};
        return KV_STATUS_OK;
    });
}

KV_PLUGIN_EXPORT int16_t ImageDIBInfoExProc(const char* path, const KvRect*, KvBitmapInfoHeader* out,
                                            int32_t) {
    return Guarded([&]() -> int16_t {
        kv::MainImageInfo info;
        if (!out || !PvnGetInfo(path, info)) {
            return KV_STATUS_UNSUPPORTED;
        }
        *out = KvMakeBitmapInfoHeader(info.width, info.height, 24, KvDpiToPelsPerMeter(info.xDpi),
                                      KvDpiToPelsPerMeter(info.yDpi));
        return KV_STATUS_OK;
    });
}

KV_PLUGIN_EXPORT int16_t ImageRawDataExProc(const char* path, const KvRect*, void* pixels, KvRgbQuad*,
                                            const ImportColorSource*, const ImportColorTarget*,
                                            const ImportColorTarget*, ProgressProc, int32_t, int32_t, void*) {
    return Guarded([&]() -> int16_t {
        kv::PhotoDocBody body;
        kv::MainImageInfo info;
        if (!pixels || !PvnLoadDocument(path, body, info)) {
            return KV_STATUS_UNSUPPORTED;
        }
        // Stored order, host stride: never more than the host sized for the reported format.
        const kv::CRawImage& image = body.mainImage;
        const int64_t stride = HostStride(image.Width());
        const size_t copy = static_cast<size_t>(std::min<int64_t>(stride, image.Stride()));
        auto* out = static_cast<uint8_t*>(pixels);
        for (int i = 0; i < image.Height(); ++i) {
            const uint8_t* row = image.GetStoredRow(i);
            if (!row) {
                return KV_STATUS_READ_ERROR;
            }
            std::memcpy(out + stride * i, row, copy);
            std::memset(out + stride * i + copy, 0, static_cast<size_t>(stride) - copy);
        }
        return KV_STATUS_OK;
    });
}

KV_PLUGIN_EXPORT int16_t ImageDIBDataExProc(const char* path, const KvRect*, void* pixels, KvRgbQuad*,
                                            const ImportColorSource*, const ImportColorTarget*,
                                            const ImportColorTarget*, ProgressProc, int32_t, int32_t, void*) {
    return Guarded([&]() -> int16_t {
        kv::PhotoDocBody body;
        kv::MainImageInfo info;
        if (!pixels || !PvnLoadDocument(path, body, info)) {
            return KV_STATUS_UNSUPPORTED;
        }
        const kv::CRawImage& image = body.mainImage;
        image.CopyRectToDib(static_cast<uint8_t*>(pixels),
                            kv::ImageRect{0, 0, image.Width(), image.Height()});
        return KV_STATUS_OK;
    });
}

}  // extern "C"
