#include "imageio/image_exporter.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <stdexcept>

#include "image/raw_image.h"

namespace kv {

namespace {

std::atomic<ProgressProc> g_exportProgress{nullptr};

int NoProgress(int, int, void*) {
    return 0;
}

struct UserFailure {};

std::string WithoutLeadingDot(const std::string& s) {
    return !s.empty() && s[0] == '.' ? s.substr(1) : s;
}

}  // namespace

CImageExporter::CImageExporter() : m_pattern(ProgramFolder() + "Exporter/*.epl") {}

CImageExporter::CImageExporter(std::string pattern) : m_pattern(std::move(pattern)) {}

CImageExporter::~CImageExporter() = default;

void CImageExporter::SetProgressCallback(ProgressProc callback, int32_t passValue) {
    g_exportProgress = callback;
    m_passValue = passValue;
}

std::string CImageExporter::GetPluginName(const CPluginModule& module) {
    if (auto fn = module.Entry<ExportNameProcFn>("ExportNameProc")) {
        char name[256] = {};
        if (fn(name) != 0)
            return std::string(name, strnlen(name, 255));
    }
    return module.DisplayName();
}

int CImageExporter::GetPluginExtensions(const CPluginModule& module, std::vector<std::string>& list) {
    if (auto fn = module.Entry<ExportExtProcFn>("ExportExtProc")) {
        char entries[32][8] = {};
        const int n = fn(entries);
        if (n > 0) {
            for (int i = 0; i < std::min(n, 32); ++i)
                list.push_back(ToUpperAscii(std::string(entries[i], strnlen(entries[i], 8))));
            return std::min(n, 32);
        }
    }
    if (const KvPluginResource* r = module.Resource("EXPORTINFO")) {
        const auto* records = static_cast<const PluginInfoRecord*>(r->data);
        for (int i = 0; i < r->size / int(sizeof(PluginInfoRecord)); ++i)
            list.push_back(
                WithoutLeadingDot(ToUpperAscii(std::string(records[i].ext, strnlen(records[i].ext, 8)))));
    }
    return 0;
}

void CImageExporter::GetAllNames(std::vector<std::string>& list) {
    for (const std::string& file : ListPluginFiles(m_pattern)) {
        CPluginModule module(file);
        if (module.IsLoaded())
            list.push_back(GetPluginName(module));
    }
}

void CImageExporter::GetAllExtensions(std::vector<std::string>& list, bool firstOnly) {
    for (const std::string& file : ListPluginFiles(m_pattern)) {
        CPluginModule module(file);
        if (!module.IsLoaded())
            continue;
        std::vector<std::string> exts;
        GetPluginExtensions(module, exts);
        if (firstOnly) {
            if (exts.empty())
                throw std::invalid_argument("exporter without extensions");
            list.push_back(exts.front());
        } else {
            list.insert(list.end(), exts.begin(), exts.end());
        }
    }
}

std::string CImageExporter::BuildSaveFilter(int32_t type) {
    std::string filter;
    for (const std::string& file : ListPluginFiles(m_pattern)) {
        CPluginModule module(file);
        if (!module.IsLoaded())
            continue;
        if (type != -1) {
            auto info = module.Entry<ExportInfoProcFn>("ExportInfoProc");
            if (!info || !info(type))
                continue;
        }
        std::vector<std::string> exts;
        GetPluginExtensions(module, exts);
        std::string patterns;
        for (const std::string& e : exts) {
            if (!patterns.empty())
                patterns += ";";
            patterns += "*." + WithoutLeadingDot(e);
        }
        filter += GetPluginName(module) + " (" + patterns + ")|" + patterns + "|";
    }
    return filter + "|";
}

bool CImageExporter::CanExport(const std::string& extension, int32_t type) {
    const std::string wanted = "." + WithoutLeadingDot(ToUpperAscii(extension));
    for (const std::string& file : ListPluginFiles(m_pattern)) {
        CPluginModule module(file);
        if (!module.IsLoaded())
            continue;
        std::vector<std::string> exts;
        GetPluginExtensions(module, exts);
        const bool lists = std::any_of(exts.begin(), exts.end(), [&](const std::string& e) {
            return "." + WithoutLeadingDot(e) == wanted;
        });
        if (!lists)
            continue;
        auto info = module.Entry<ExportInfoProcFn>("ExportInfoProc");
        if (info && info(type))
            return true;
    }
    return false;
}

bool CImageExporter::Select(const std::string& path) {
    const std::string ext = ToUpperAscii(ExtensionOf(path));
    for (const std::string& file : ListPluginFiles(m_pattern)) {
        auto module = std::make_unique<CPluginModule>(file);
        if (!module->IsLoaded())
            continue;
        std::vector<std::string> exts;
        GetPluginExtensions(*module, exts);
        if (std::find(exts.begin(), exts.end(), ext) != exts.end()) {
            m_selected = std::move(module);
            return true;
        }
    }
    return false;
}

void CImageExporter::CallExportProc(const std::string& path, CRawImage& image, const void* exif,
                                    int32_t exifLength, const void* profile, int32_t profileLength,
                                    const ExportTagRecord* tags, int32_t tagBytes, int32_t noExif) {
    if (!m_selected)
        throw UserFailure{};
    const void* pixels = image.GetPixels();
    const intptr_t file = image.StorageKind() == kStoreTempFile ? image.TempStore().Flush() : -1;
    // Only a windowed page-file block has a handle; one mapped whole goes as its pixels.
    const bool mapped = image.StorageKind() == kStorePageFile && image.PageStore().GetHandle() >= 0;
    const intptr_t mapping = mapped ? image.PageStore().GetHandle() : -1;
    const int64_t mappingSize = mapped ? int64_t(image.PageStore().GetSize()) : 0;
    const auto* palette = reinterpret_cast<const KvRgbQuad*>(image.Palette());
    const ProgressProc progress = g_exportProgress.load() ? g_exportProgress.load() : NoProgress;
    const int32_t stride = int32_t(image.Stride());
    int16_t status;
    if (auto map = m_selected->Entry<ImageExportMapProcFn>("ImageExportMapProc")) {
        status = map(path.c_str(), image.Type(), pixels, mapping, file, mappingSize, image.Orientation(),
                     palette, image.Width(), image.Height(), image.XResolution(), image.YResolution(), stride,
                     image.Channels(), image.BitsPerChannel(), image.Quality(), exif, exifLength, profile,
                     profileLength, tags, tagBytes, noExif, progress, nullptr);
    } else if (auto data = m_selected->Entry<ImageExportWithDataProcFn>("ImageExportWithDataProc")) {
        status = data(path.c_str(), image.Type(), pixels, image.Orientation(), palette, image.Width(),
                      image.Height(), image.XResolution(), image.YResolution(), stride, image.Channels(),
                      image.BitsPerChannel(), image.Quality(), exif, exifLength, profile, profileLength, tags,
                      tagBytes, noExif, progress, nullptr);
    } else if (auto ex = m_selected->Entry<ImageExportExProcFn>("ImageExportExProc")) {
        status = ex(path.c_str(), image.Type(), pixels, image.Orientation(), palette, image.Width(),
                    image.Height(), image.XResolution(), image.YResolution(), stride, image.Channels(),
                    image.BitsPerChannel(), image.Quality(), progress, nullptr);
    } else if (auto plain = m_selected->Entry<ImageExportProcFn>("ImageExportProc")) {
        status = plain(path.c_str(), pixels, palette, image.Width(), image.Height(), image.XResolution(),
                       image.YResolution(), stride, image.Channels(), image.BitsPerChannel(), image.Quality(),
                       progress, image.Type());
    } else {
        throw UserFailure{};
    }
    if (status != 0) {
        m_diskFull = status == KV_STATUS_DISK_FULL;
        throw UserFailure{};
    }
}

void CImageExporter::Export(const std::string& path, CRawImage& image, const void* exif, int32_t exifLength,
                            const void* profile, int32_t profileLength, const ExportTagRecord* tags,
                            int32_t tagBytes, int32_t noExif) {
    int32_t code = kExportNoPlugin;
    m_diskFull = false;
    try {
        if (Select(path)) {
            CallExportProc(path, image, exif, exifLength, profile, profileLength, tags, tagBytes, noExif);
            code = 0;
        }
    } catch (const std::bad_alloc&) {
        code = kExportMemory;
    } catch (const UserFailure&) {
        code = kExportUser;
    } catch (...) {
        code = kExportOther;
    }
    if (code != 0)
        throw int(code);
}

}  // namespace kv
