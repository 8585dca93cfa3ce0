/*
 * Opens an exporter shared library from the stage folder, resolves its two entry points and
 * forwards an image's properties and pixels to one of them. The plug-in object holds the library
 * handle for its lifetime, so the resolved pointers must not be called after it is destroyed.
 * Check Loaded() before Export(), which calls through its pointer unchecked. MakeImage builds
 * input for it from a per-channel function.
 */
#pragma once

// Loading the staged exporter plug-ins and making the deep images the export tests write.

#include <dlfcn.h>

#include <string>
#include <vector>

#include "image/raw_image.h"
#include "imageio/plugin_api.h"

namespace kvtest {

class ExporterPlugin {
public:
    explicit ExporterPlugin(const std::string& file) {
        // RTLD_NOW resolves undefined functions here, so a missing one leaves the handle null and
        // Loaded() false instead of failing mid-export. RTLD_LOCAL keeps one plug-in's symbols
        // from resolving references in libraries loaded later.
        m_handle =
            ::dlopen((std::string(KAVERO_STAGE_DIR) + "/Exporter/" + file).c_str(), RTLD_NOW | RTLD_LOCAL);
        if (m_handle) {
            withData =
                reinterpret_cast<ImageExportWithDataProcFn>(::dlsym(m_handle, "ImageExportWithDataProc"));
            map = reinterpret_cast<ImageExportMapProcFn>(::dlsym(m_handle, "ImageExportMapProc"));
        }
    }
    ~ExporterPlugin() {
        if (m_handle) {
            ::dlclose(m_handle);
        }
    }
    bool Loaded() const { return withData && map; }

    // Exports a deep image with the three metadata blocks.
    int16_t Export(const std::string& path, const kv::CRawImage& image, const std::vector<uint8_t>& exif,
                   const std::vector<uint8_t>& profile, const std::vector<uint8_t>& tags,
                   ProgressProc progress = nullptr) const {
        // An empty metadata block goes in as null with size 0. The tag size counts bytes, not
        // records.
        return withData(path.c_str(), image.Type(), image.GetPixels(), image.Orientation(),
                        reinterpret_cast<const KvRgbQuad*>(image.Palette()), image.Width(), image.Height(),
                        image.XResolution(), image.YResolution(), static_cast<int32_t>(image.Stride()),
                        image.Channels(), image.BitsPerChannel(), 90, exif.empty() ? nullptr : exif.data(),
                        static_cast<int32_t>(exif.size()), profile.empty() ? nullptr : profile.data(),
                        static_cast<int32_t>(profile.size()),
                        tags.empty() ? nullptr : reinterpret_cast<const ExportTagRecord*>(tags.data()),
                        static_cast<int32_t>(tags.size()), 0, progress, nullptr);
    }

    ImageExportWithDataProcFn withData = nullptr;
    ImageExportMapProcFn map = nullptr;

private:
    void* m_handle = nullptr;
};

// A deep image whose pixel (x, y) has the channel values f(x, y, c).
template <typename F>
kv::CRawImage MakeImage(kv::ImageTypeCode type, int width, int height, int orientation, F f) {
    kv::CRawImage image;
    image.Create(kv::kStoreHeap, width, height, type, orientation);
    const int channels = image.Channels();
    const int bytes = image.BitsPerChannel() / 8;
    for (int y = 0; y < height; ++y) {
        // Orientation 1 stores rows in reverse: with height 4, y = 0 lands in stored row 3.
        const int stored = orientation == 1 ? height - 1 - y : y;
        uint8_t* row = image.GetPixels() + stored * image.Stride();
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < channels; ++c) {
                const unsigned v = f(x, y, c);
                if (bytes == 2) {
                    // Low byte first: 0x1234 is stored as 0x34, 0x12.
                    row[(x * channels + c) * 2] = static_cast<uint8_t>(v);
                    row[(x * channels + c) * 2 + 1] = static_cast<uint8_t>(v >> 8);
                } else {
                    // Keeps only the low eight bits, so 256 becomes 0.
                    row[x * channels + c] = static_cast<uint8_t>(v);
                }
            }
        }
    }
    return image;
}

}  // namespace kvtest
