// The exporter host: lists the exporters' names and extensions, builds Save filters, and writes
// a deep image through the first exporter that lists the target's extension, calling its
// richest export entry with the image's fields, its store and the metadata blocks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imageio/plugin_api.h"
#include "imageio/plugin_module.h"

namespace kv {

class CRawImage;

// Error codes thrown as int by Export.
enum ExportError : int32_t {
    kExportMemory = -10000,
    kExportNoPlugin = -10001,  // also a file error
    kExportResource = -10003,
    kExportUser = -10004,  // a plug-in status or no export entry
    kExportOther = -10006,
};

class CImageExporter {
public:
    CImageExporter();
    explicit CImageExporter(std::string pattern);
    virtual ~CImageExporter();
    CImageExporter(const CImageExporter&) = delete;
    CImageExporter& operator=(const CImageExporter&) = delete;

    // Process-wide callback; the pass value is kept but not handed to plug-ins.
    void SetProgressCallback(ProgressProc callback, int32_t passValue);

    static std::string GetPluginName(const CPluginModule& module);
    // Upper-cased extensions without a dot; returns the entry's count, 0 when the resource was used.
    static int GetPluginExtensions(const CPluginModule& module, std::vector<std::string>& list);
    void GetAllNames(std::vector<std::string>& list);
    // With firstOnly, a plug-in listing no extension throws std::invalid_argument.
    void GetAllExtensions(std::vector<std::string>& list, bool firstOnly);
    std::string BuildSaveFilter(int32_t type);
    bool CanExport(const std::string& extension, int32_t type);

    // Whether the last Export failed because the plug-in found no room for the file.
    bool DiskWasFull() const { return m_diskFull; }

    // Writes the image; throws an ExportError code as int on failure.
    void Export(const std::string& path, CRawImage& image, const void* exif = nullptr, int32_t exifLength = 0,
                const void* profile = nullptr, int32_t profileLength = 0,
                const ExportTagRecord* tags = nullptr, int32_t tagBytes = 0, int32_t noExif = 1);

private:
    bool Select(const std::string& path);
    void CallExportProc(const std::string& path, CRawImage& image, const void* exif, int32_t exifLength,
                        const void* profile, int32_t profileLength, const ExportTagRecord* tags,
                        int32_t tagBytes, int32_t noExif);

    std::unique_ptr<CPluginModule> m_selected;
    std::string m_pattern;
    int32_t m_passValue = 0;
    bool m_diskFull = false;
};

}  // namespace kv
