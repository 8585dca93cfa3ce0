#include "imageio/image_importer.h"

#include <sys/stat.h>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QMimeDatabase>
#include <QPainter>
#include <QTextOption>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>

#include "base/semaphore_lock.h"
#include "image/dib_bitmap.h"
#include "image/raw_image.h"
#include "resources/string_table.h"

namespace kv {

namespace {

// Process-wide: extension (upper case, no dot) -> plug-in file that lists it.
struct ExtensionCache {
    std::mutex mutex;
    std::map<std::string, std::string> map;
};

ExtensionCache& Cache() {
    static ExtensionCache cache;
    return cache;
}

int NoProgress(int, int, void*) {
    return 0;
}

struct ProgressSetting {
    std::mutex mutex;
    ProgressProc callback = nullptr;
    void* context = nullptr;

    // The callback and context to hand a plug-in call; a silent callback when none is set.
    std::pair<ProgressProc, void*> Current() {
        std::lock_guard lock(mutex);
        return {callback ? callback : NoProgress, context};
    }
};

ProgressSetting& Progress() {
    static ProgressSetting p;
    return p;
}

// Failures inside a load; mapped to the load error codes at the OrThrow boundary.
struct UserFailure {};
struct FileFailure {};

int64_t PaddedRow(int64_t width, int bitsPerPixel) {
    return KvImporterRowBytes(width, bitsPerPixel);
}

int ImporterPaletteEntries(int32_t type) {
    return GetImporterPaletteSize(type);
}

bool FileExists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

CImageImporter::CImageImporter() : m_pattern(ProgramFolder() + "Importer/*.ipl") {}

CImageImporter::CImageImporter(std::string pattern) : m_pattern(std::move(pattern)) {}

CImageImporter::~CImageImporter() = default;

std::binary_semaphore& CImageImporter::PluginCallSemaphore() {
    static std::binary_semaphore semaphore(1);
    return semaphore;
}

std::string CImageImporter::CachedPluginFor(const std::string& extension) {
    ExtensionCache& c = Cache();
    std::lock_guard lock(c.mutex);
    auto it = c.map.find(ToUpperAscii(extension));
    return it == c.map.end() ? std::string() : it->second;
}

void CImageImporter::SetProgressCallback(ProgressProc callback, void* context) {
    ProgressSetting& p = Progress();
    std::lock_guard lock(p.mutex);
    p.callback = callback;
    p.context = context;
}

void CImageImporter::SetOwnProgressCallback(ProgressProc callback, void* context) {
    m_ownProgress = true;
    m_progress = callback;
    m_progressContext = context;
}

std::pair<ProgressProc, void*> CImageImporter::ProgressFor() const {
    if (m_ownProgress)
        return {m_progress ? m_progress : NoProgress, m_progressContext};
    return Progress().Current();
}

void CImageImporter::SetColorMatchParams(const ImportColorSource* source, const ImportColorTarget* working,
                                         const ImportColorTarget* monitor) {
    if (!source || !working)
        return;
    m_source = *source;
    m_working = *working;
    m_colorBlocks = true;
    if (monitor) {
        m_monitor = *monitor;
        m_monitorBlock = true;
    }
}

int32_t CImageImporter::Flags() const {
    return (m_fullLoad ? KV_IMPORT_FULL_LOAD : 0) | (m_colorBlocks ? KV_IMPORT_COLOR_BLOCKS : 0) |
           (m_optionFlag ? KV_IMPORT_OPTION : 0);
}

std::vector<std::string> CImageImporter::ExtensionsOf(const CPluginModule& module) const {
    std::vector<std::string> list;
    if (auto ext = module.Entry<ImportExtProcFn>("ImportExtProc")) {
        char entries[32][8] = {};
        const int n = ext(entries, 32);
        if (n > 0) {
            for (int i = 0; i < std::min(n, 32); ++i)
                list.push_back(ToUpperAscii(std::string(entries[i], strnlen(entries[i], 8))));
            return list;
        }
    }
    if (const KvPluginResource* r = module.Resource("IMPORTINFO")) {
        const auto* records = static_cast<const PluginInfoRecord*>(r->data);
        for (int i = 0; i < r->size / int(sizeof(PluginInfoRecord)); ++i)
            list.push_back(ToUpperAscii(std::string(records[i].ext, strnlen(records[i].ext, 8))));
    }
    return list;
}

bool CImageImporter::SelectPlugin(const std::string& path, const char* modulePath) {
    m_current = nullptr;
    std::string pluginPath;
    if (modulePath) {
        pluginPath = modulePath;
    } else {
        const std::string key = ToUpperAscii(ExtensionOf(path));
        const std::string wanted = "." + key;
        ExtensionCache& c = Cache();
        // Held through the scan, so two threads asking for one extension load the list once.
        std::lock_guard lock(c.mutex);
        auto it = c.map.find(key);
        if (it != c.map.end()) {
            pluginPath = it->second;
        } else if (!key.empty()) {
            for (const std::string& file : ListPluginFiles(m_pattern)) {
                CPluginModule module(file);
                if (!module.IsLoaded())
                    continue;
                const std::vector<std::string> exts = ExtensionsOf(module);
                if (std::find(exts.begin(), exts.end(), wanted) != exts.end()) {
                    c.map[key] = file;
                    module.Leak();  // plug-ins found for the cache stay loaded
                    pluginPath = file;
                    break;
                }
            }
        }
        if (pluginPath.empty())
            return false;
    }
    auto& slot = m_modules[pluginPath];
    if (!slot)
        slot = std::make_unique<CPluginModule>(pluginPath);
    m_current = slot->IsLoaded() ? slot.get() : nullptr;
    return m_current != nullptr;
}

namespace {

std::string Undotted(const std::string& s) {
    std::string r;
    for (char ch : s)
        if (ch != '.')
            r += char(std::toupper(uint8_t(ch)));
    return r;
}

bool SharesExtension(const std::vector<std::string>& exts, const std::vector<std::string>* exclusions) {
    if (!exclusions)
        return false;
    for (const std::string& e : exts)
        for (const std::string& x : *exclusions)
            if (Undotted(e) == Undotted(x))
                return true;
    return false;
}

}  // namespace

void CImageImporter::GetAllExtensions(std::vector<std::string>& list,
                                      const std::vector<std::string>* exclusions) {
    for (const std::string& file : ListPluginFiles(m_pattern)) {
        CPluginModule module(file);
        if (!module.IsLoaded())
            continue;
        const std::vector<std::string> exts = ExtensionsOf(module);
        if (!SharesExtension(exts, exclusions))
            list.insert(list.end(), exts.begin(), exts.end());
    }
}

std::string CImageImporter::BuildOpenFilter(bool allFiles, bool showPatterns,
                                            const std::vector<std::string>* names,
                                            const std::vector<std::string>* extensions,
                                            const std::vector<std::string>* exclusions) {
    struct Plugin {
        std::string name;
        std::vector<std::string> exts;
    };
    std::vector<Plugin> plugins;
    for (const std::string& file : ListPluginFiles(m_pattern)) {
        CPluginModule module(file);
        if (!module.IsLoaded())
            continue;
        std::vector<std::string> exts = ExtensionsOf(module);
        if (!SharesExtension(exts, exclusions))
            plugins.push_back({module.DisplayName(), std::move(exts)});
    }
    std::string all;
    bool anyPluginExtension = false;
    auto add = [&all](const std::string& ext) {
        if (!all.empty())
            all += ";";
        all += "*" + ext;
    };
    if (extensions)
        for (const std::string& e : *extensions) add(e);
    for (const Plugin& p : plugins)
        for (const std::string& e : p.exts) {
            add(e);
            anyPluginExtension = true;
        }
    std::string filter;
    const std::string supported = LoadResString(6257);
    if (anyPluginExtension)
        filter += showPatterns ? supported + " (" + all + ")|" + all + "|" : supported + "|" + all + "|";
    if (names && extensions)
        for (size_t i = 0; i < std::min(names->size(), extensions->size()); ++i)
            filter += (*names)[i] + " (*" + (*extensions)[i] + ")|*" + (*extensions)[i] + "|";
    for (const Plugin& p : plugins) {
        std::string patterns;
        for (const std::string& e : p.exts) {
            if (!patterns.empty())
                patterns += ";";
            patterns += "*." + (!e.empty() && e[0] == '.' ? e.substr(1) : e);
        }
        filter += p.name + " (" + patterns + ")|" + patterns + "|";
    }
    if (allFiles)
        filter += LoadResString(2022);
    return filter + "|";
}

bool CImageImporter::GetRawInfo(const std::string& path, RawImageInfo& info) {
    if (!SelectPlugin(path, nullptr))
        return false;
    auto fn = m_current->Entry<ImageRawInfoExProcFn>("ImageRawInfoExProc");
    if (!fn)
        return false;
    return int16_t(fn(path.c_str(), nullptr, &info, KV_IMPORT_OPTION)) == 0;
}

bool CImageImporter::PluginDoesColorMatching(const std::string& path) {
    if (!SelectPlugin(path, nullptr))
        return false;
    auto cap = m_current->Entry<ImportCapProcFn>("ImportCapProc");
    return cap && (cap() & KV_IMPORT_CAP_COLOR_MATCHING) != 0;
}

template <class Load>
void CImageImporter::RunMapped(Load&& load) {
    int32_t code = 0;
    try {
        load();
    } catch (const std::bad_alloc&) {
        code = kImportMemory;
    } catch (const FileFailure&) {
        code = kImportFile;
    } catch (const UserFailure&) {
        code = m_lastStatus == KV_STATUS_CANCELLED ? int32_t(KV_STATUS_CANCELLED) : int32_t(kImportUser);
    } catch (const CImageError&) {
        code = m_lastStatus == KV_STATUS_CANCELLED ? int32_t(KV_STATUS_CANCELLED) : int32_t(kImportUser);
    } catch (...) {
        code = kImportOther;
    }
    if (code != 0) {
        m_lastStatus = code;
        throw int(code);
    }
}

void CImageImporter::RawLoad(const std::string& path, CRawImage& image, const KvRect* hint,
                             const char* modulePath, int timeoutMs) {
    m_didColorMatching = false;
    if (!SelectPlugin(path, modulePath))
        return;  // no plug-in: the image stays as it was
    auto info = m_current->Entry<ImageRawInfoExProcFn>("ImageRawInfoExProc");
    auto data = m_current->Entry<ImageRawDataExProcFn>("ImageRawDataExProc");
    auto cap = m_current->Entry<ImportCapProcFn>("ImportCapProc");
    m_kind = kKindPlugin;
    if (!info || !data || !cap)
        throw UserFailure{};
    const int32_t flags = Flags();
    RawImageInfo ri{};
    if (int16_t(info(path.c_str(), hint, &ri, flags)) != 0)
        throw UserFailure{};
    // Sizes from outside are checked before anything is allocated, in 64 bits.
    const int bpp = ri.channels * ri.bitsPerChannel;
    if (ri.width <= 0 || ri.height <= 0 || ri.width > kMaxImageSide || ri.height > kMaxImageSide ||
        bpp <= 0 || ri.channels > 4 || ri.bitsPerChannel > 16)
        throw UserFailure{};
    const int64_t rowSize = PaddedRow(ri.width, bpp);
    const int64_t bufferSize = rowSize * ri.height;
    if (bufferSize <= 0 || bufferSize > kMaxImageBytes)
        throw UserFailure{};
    if (GetChannelCount(ri.type) * GetBitsPerChannel(ri.type) != bpp)
        throw UserFailure{};
    const int orientation = ri.orientation == 1 ? 1 : 0;

    // The pixels go straight into the page-file block the image keeps.
    CRawImage out;
    if (!out.Create(kStorePageFile, ri.width, ri.height, ri.type, orientation, nullptr, nullptr,
                    ri.xResolution, ri.yResolution, 100, false))
        throw std::bad_alloc();
    std::vector<uint8_t> fallback;
    uint8_t* pixels = out.GetPixels();
    if (!pixels || out.Stride() != rowSize) {
        fallback.resize(size_t(bufferSize));
        pixels = fallback.data();
    }
    std::vector<KvRgbQuad> palette(size_t(ImporterPaletteEntries(ri.type)));
    const auto [progress, context] = ProgressFor();
    int16_t status;
    {
        CSemaphoreLock lock(PluginCallSemaphore(), timeoutMs);
        if (!lock.IsLocked()) {
            m_lockFailed = true;
            throw UserFailure{};
        }
        m_lockFailed = false;
        status = int16_t(data(path.c_str(), hint, pixels, palette.empty() ? nullptr : palette.data(),
                              m_colorBlocks ? &m_source : nullptr, m_colorBlocks ? &m_working : nullptr,
                              m_colorBlocks && m_monitorBlock ? &m_monitor : nullptr, progress, m_passValue,
                              flags, context));
    }
    if (status == KV_STATUS_CANCELLED)
        m_lastStatus = KV_STATUS_CANCELLED;
    m_didColorMatching = (cap() & KV_IMPORT_CAP_COLOR_MATCHING) != 0 && m_colorBlocks;
    if (status != 0)
        throw UserFailure{};
    if (!fallback.empty())
        for (int i = 0; i < ri.height; ++i)
            std::memcpy(out.GetStoredRow(i), fallback.data() + int64_t(i) * rowSize, size_t(rowSize));
    if (out.Palette())
        std::memcpy(static_cast<void*>(out.Palette()), palette.data(),
                    std::min<size_t>(palette.size(), size_t(out.GetPaletteSize())) * sizeof(KvRgbQuad));
    image.MoveFrom(out);
}

void CImageImporter::LoadRawImageOrThrow(const std::string& path, CRawImage& image, const KvRect* hint,
                                         const char* modulePath, int timeoutMs) {
    RunMapped([&] { RawLoad(path, image, hint, modulePath, timeoutMs); });
}

bool CImageImporter::LoadRawImage(const std::string& path, CRawImage& image, const KvRect* hint,
                                  int timeoutMs) {
    try {
        LoadRawImageOrThrow(path, image, hint, nullptr, timeoutMs);
        return true;
    } catch (...) {
        return false;
    }
}

void CImageImporter::PluginDibImport(const std::string& path, CDibBitmap& dib, const KvRect* hint,
                                     int timeoutMs) {
    if (!FileExists(path))
        throw FileFailure{};
    auto info = m_current->Entry<ImageDIBInfoExProcFn>("ImageDIBInfoExProc");
    auto data = m_current->Entry<ImageDIBDataExProcFn>("ImageDIBDataExProc");
    auto cap = m_current->Entry<ImportCapProcFn>("ImportCapProc");
    if (!info || !data || !cap)
        throw UserFailure{};
    const int32_t flags = Flags();
    KvBitmapInfoHeader h{};
    if (int16_t(info(path.c_str(), hint, &h, flags)) != 0)
        throw UserFailure{};
    const int bits = h.biBitCount;
    if (h.biWidth <= 0 || h.biHeight <= 0 || h.biWidth > kMaxImageSide || h.biHeight > kMaxImageSide ||
        bits <= 0 || bits > 32)
        throw UserFailure{};
    const int64_t rowSize = PaddedRow(h.biWidth, bits);
    const int64_t size = rowSize * h.biHeight;
    if (size <= 0 || size > kMaxImageBytes)
        throw UserFailure{};
    int colors = 0;
    if (h.biClrUsed)
        colors = int(std::min<uint32_t>(h.biClrUsed, 256));
    else if (bits == 15 || bits == 16 || bits == 32)
        colors = 3;
    else if (bits < 9)
        colors = 1 << bits;
    std::vector<uint8_t> buffer(static_cast<size_t>(size));
    std::vector<KvRgbQuad> table(size_t(std::max(colors, 1)));
    int16_t status;
    {
        CSemaphoreLock lock(PluginCallSemaphore(), timeoutMs);
        if (lock.IsLocked()) {
            m_lockFailed = false;
            const auto [progress, context] = ProgressFor();
            status = int16_t(data(path.c_str(), hint, buffer.data(), table.data(),
                                  m_colorBlocks ? &m_source : nullptr, m_colorBlocks ? &m_working : nullptr,
                                  m_colorBlocks && m_monitorBlock ? &m_monitor : nullptr, progress,
                                  m_passValue, flags, context));
        } else {
            m_lockFailed = true;
            status = KV_STATUS_CANCELLED;
        }
    }
    if (status == KV_STATUS_CANCELLED)
        m_lastStatus = KV_STATUS_CANCELLED;
    if (status != 0)
        throw UserFailure{};
    int depth;
    if (bits == 1)
        depth = 1;
    else if (bits <= 4)
        depth = 4;
    else if (bits <= 8)
        depth = 8;
    else if (bits == 15 || bits == 16 || bits == 24 || bits == 32)
        depth = bits == 15 ? 16 : bits;
    else
        throw UserFailure{};
    std::vector<RgbQuad> palette;
    if (depth <= 8) {
        palette.assign(size_t(1) << depth, RgbQuad{});
        for (size_t i = 0; i < std::min(palette.size(), size_t(colors)); ++i)
            palette[i] = RgbQuad{table[i].blue, table[i].green, table[i].red, 0};
    }
    CDibBitmap out;
    if (!out.Create(h.biWidth, h.biHeight, depth, nullptr, palette.empty() ? nullptr : palette.data(), 0))
        throw std::bad_alloc();
    const int64_t outStride = out.GetStride();
    for (int y = 0; y < h.biHeight; ++y) {
        const uint8_t* s = buffer.data() + int64_t(y) * rowSize;
        uint8_t* d = out.StoredRow(y);
        if (depth == bits || (bits == 15 && depth == 16)) {
            std::memcpy(d, s, size_t(std::min(rowSize, outStride)));
            continue;
        }
        // Narrow pixels widened into the DIB's field, most significant bits first.
        for (int x = 0; x < h.biWidth; ++x) {
            int v = 0;
            for (int k = 0; k < bits; ++k) {
                const int64_t b = int64_t(x) * bits + k;
                v = (v << 1) | ((s[b >> 3] >> (7 - (b & 7))) & 1);
            }
            if (depth == 8)
                d[x] = uint8_t(v);
            else
                d[x >> 1] = (x & 1) ? uint8_t(d[x >> 1] | v) : uint8_t(v << 4);
        }
    }
    dib = std::move(out);
}

namespace {

// The first 64 KiB of a text file (up to its first zero byte), drawn black on white.
void RenderTextFile(const std::string& path, CDibBitmap& dib, const KvRect* hint) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        throw FileFailure{};
    QByteArray bytes = file.read(65535);
    const int zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    const int w = hint ? hint->right - hint->left : 300;
    const int h = hint ? hint->bottom - hint->top : 300;
    if (w <= 0 || h <= 0 || !qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        throw UserFailure{};
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::white);
    {
        QPainter p(&img);
        QFont font(QStringLiteral("Noto Sans Mono CJK JP"));
        font.setPointSize(9);
        p.setFont(font);
        p.setPen(Qt::black);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        option.setTabStopDistance(p.fontMetrics().horizontalAdvance(QLatin1Char(' ')) * 8);
        p.drawText(QRectF(0, 0, w, h), QString::fromUtf8(bytes), option);
    }
    CDibBitmap out;
    if (!out.Create(w, h, 1, nullptr, nullptr, 0xFFFFFF))
        throw std::bad_alloc();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (qGray(img.pixel(x, y)) < 128)
                out.SetPixel(x, y, 0);
    dib = std::move(out);
}

// The desktop's icon for the file's type, 32 x 32 on white.
bool RenderTypeIcon(const std::string& path, CDibBitmap& dib) {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return false;
    const QMimeType mime = QMimeDatabase().mimeTypeForFile(QString::fromStdString(path));
    QIcon icon = QIcon::fromTheme(mime.iconName());
    if (icon.isNull())
        icon = QIcon::fromTheme(mime.genericIconName());
    if (icon.isNull())
        return false;
    QImage img(32, 32, QImage::Format_RGB32);
    img.fill(Qt::white);
    {
        QPainter p(&img);
        icon.paint(&p, QRect(0, 0, 32, 32));
    }
    CDibBitmap rgb;
    if (!rgb.Create(32, 32, 24, nullptr, nullptr, 0xFFFFFF))
        return false;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const QRgb c = img.pixel(x, y);
            uint8_t* px = rgb.StoredRow(31 - y) + 3 * x;
            px[0] = uint8_t(qBlue(c));
            px[1] = uint8_t(qGreen(c));
            px[2] = uint8_t(qRed(c));
        }
    if (!rgb.ConvertDepth(8))
        return false;
    dib = std::move(rgb);
    return true;
}

}  // namespace

void CImageImporter::DibLoad(const std::string& path, CDibBitmap& dib, const KvRect* hint,
                             const char* modulePath, int timeoutMs) {
    m_didColorMatching = false;
    if (SelectPlugin(path, modulePath)) {
        m_kind = kKindPlugin;
        PluginDibImport(path, dib, hint, timeoutMs);
        return;
    }
    const std::string ext = ToUpperAscii(ExtensionOf(path));
    if (ext == "BMP") {
        m_kind = kKindBmp;
        if (!dib.LoadBmpFile(QString::fromStdString(path), true))
            throw UserFailure{};
        return;
    }
    static const char* const kText[] = {"TXT", "C", "CPP", "H", "BAT", "INI", "LOG"};
    if (std::find(std::begin(kText), std::end(kText), ext) != std::end(kText)) {
        m_kind = kKindText;
        RenderTextFile(path, dib, hint);
        return;
    }
    m_kind = (ext == "EXE" || ext == "SYS" || ext == "DLL") ? kKindIcon : kKindRendered;
    if (!RenderTypeIcon(path, dib))
        throw UserFailure{};
}

void CImageImporter::LoadDibOrThrow(const std::string& path, CDibBitmap& dib, const KvRect* hint,
                                    const char* modulePath, int timeoutMs) {
    RunMapped([&] { DibLoad(path, dib, hint, modulePath, timeoutMs); });
}

bool CImageImporter::LoadDib(const std::string& path, CDibBitmap& dib, const KvRect* hint, int timeoutMs) {
    try {
        LoadDibOrThrow(path, dib, hint, nullptr, timeoutMs);
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace kv
