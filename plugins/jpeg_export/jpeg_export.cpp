// JPEG.EPL: writes baseline JPEG files through the JPEG glue. The Exif block goes right after SOI
// as APP1 (the JFIF header is then left out, since Exif readers want APP1 first); the profile
// block (application data followed by an ICC profile) is split at the profile: the profile is
// written as standard "ICC_PROFILE" APP2 chunks, any application data as an APP2 of its own.
#include <cerrno>
#include <cstring>
#include <vector>

#include "base/atomic_target.h"
#include "imageio/jpeg_glue.h"
#include "imageio/plugin_api.h"
#include "metadata/profile_block.h"
#include "plugins/common/plugin_io.h"

namespace {

constexpr size_t kIccChunk = 65519;

int16_t WriteJpeg(const char* path, int32_t type, const void* pixels, intptr_t mapping, intptr_t file,
                  int64_t mappingSize, int32_t bottomUp, int32_t width, int32_t height, float xdpi,
                  float ydpi, int32_t stride, int32_t quality, const void* exif, int32_t exifLength,
                  const void* profile, int32_t profileLength, int32_t noExif, ProgressProc progress) {
    if (type != 11 && type != 14 && type != 16 && type != 20)
        return KV_STATUS_UNSUPPORTED;
    if (!path || width <= 0 || height <= 0 || stride <= 0)
        return KV_STATUS_UNSUPPORTED;
    kv::JpegEncodeParams p;
    p.type = type;
    p.width = width;
    p.height = height;
    p.quality = quality <= 0 || quality > 100 ? 100 : quality;
    // The exporter never learns how a JPEG source sampled its colour, so at the highest qualities it
    // keeps full colour resolution: 2x2 sampling alone costs fine colour detail 8 to 10 dB of PSNR
    // there. Below them the library's 2x2 sampling stays.
    p.subsampleChroma = p.quality < 95;
    // The file holds 16-bit densities; a resolution that does not fit is written as "not known".
    const auto density = [](float dpi) { return dpi >= 0.0f && dpi < 65535.5f ? int(dpi + 0.5f) : 0; };
    p.xDensity = density(xdpi);
    p.yDensity = density(ydpi);
    const bool withExif = exif && exifLength > 0 && !noExif;
    p.jfif = !withExif;
    if (withExif)
        p.markers.push_back({0xE1, static_cast<const uint8_t*>(exif), size_t(exifLength)});
    std::vector<std::vector<uint8_t>> chunks;
    if (profile && profileLength > 0) {
        const auto* block = static_cast<const uint8_t*>(profile);
        const int64_t at = FindProfileInBlock(block, profileLength);
        const int64_t appLength = at < 0 ? profileLength : at;
        if (appLength > 0)
            p.markers.push_back({0xE2, block, size_t(appLength)});
        if (at >= 0) {
            const size_t size = size_t(profileLength - at);
            const size_t count = (size + kIccChunk - 1) / kIccChunk;
            if (count > 255)
                return KV_STATUS_UNSUPPORTED;
            for (size_t i = 0; i < count; ++i) {
                const size_t n = std::min(kIccChunk, size - i * kIccChunk);
                std::vector<uint8_t> chunk(14 + n);
                std::memcpy(chunk.data(), "ICC_PROFILE", 12);
                chunk[12] = uint8_t(i + 1);
                chunk[13] = uint8_t(count);
                std::memcpy(chunk.data() + 14, block + at + int64_t(i * kIccChunk), n);
                chunks.push_back(std::move(chunk));
            }
            for (const auto& c : chunks) p.markers.push_back({0xE2, c.data(), c.size()});
        }
    }
    if (progress)
        p.progress = [progress](int current, int total) { return progress(current, total, nullptr); };
    kv::CRowSource source(pixels, mapping, file, mappingSize);
    std::vector<uint8_t> out;
    uint16_t status;
    try {
        status = kv::JpegEncode(
            p,
            [&](int row) {
                const int64_t storageRow = bottomUp ? int64_t(height - 1 - row) : int64_t(row);
                return source.Get(storageRow * stride, stride);
            },
            out);
    } catch (const kv::CJpegError&) {
        return KV_STATUS_WRITE_ERROR;
    }
    if (status == kv::kJpegCancelled)
        return KV_STATUS_EXPORT_CANCELLED;
    kv::CAtomicTarget target;
    if (!target.Open(path))
        return KvWriteFailureStatus(errno, KV_STATUS_OPEN_FAILED);
    if (!target.Write(out.data(), out.size()) || !target.Commit())
        return KvWriteFailureStatus(errno, KV_STATUS_WRITE_ERROR);
    return KV_STATUS_OK;
}

constexpr char kExportName[] = "JPEG";
constexpr const char* kExportExts[] = {"JPG", "JPEG", "JPE"};

}  // namespace

extern "C" {

KV_PLUGIN_EXPORT extern const char STRING_2000[];
const char STRING_2000[] = "JPEG";

KV_PLUGIN_EXPORT int32_t ExportInfoProc(int32_t type) {
    return type == 11 || type == 14 || type == 16 || type == 20;
}

KV_PLUGIN_EXPORT int16_t ImageExportMapProc(const char* path, int32_t type, const void* pixels,
                                            intptr_t mapping, intptr_t file, int64_t mappingSize,
                                            int32_t orientation, const KvRgbQuad*, int32_t width,
                                            int32_t height, float xdpi, float ydpi, int32_t stride, int32_t,
                                            int32_t, int32_t quality, const void* exif, int32_t exifLength,
                                            const void* profile, int32_t profileLength,
                                            const ExportTagRecord*, int32_t, int32_t noExif,
                                            ProgressProc progress, void*) {
    try {
        return WriteJpeg(path, type, pixels, mapping, file, mappingSize, orientation, width, height, xdpi,
                         ydpi, stride, quality, exif, exifLength, profile, profileLength, noExif, progress);
    } catch (...) {
        return KV_STATUS_NO_MEMORY;
    }
}

#include "plugins/common/export_entries.h"

}  // extern "C"
