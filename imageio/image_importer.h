// The importer host: finds the importer plug-in that lists a file's extension, asks it for the
// image information, allocates the buffers, calls its data entry under the process-wide plug-in
// call lock and turns the result into a deep image (raw path) or a bitmap (DIB path).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <semaphore>
#include <string>
#include <utility>
#include <vector>

#include "imageio/plugin_api.h"
#include "imageio/plugin_module.h"

namespace kv {

class CRawImage;
class CDibBitmap;

// Load error codes thrown as int by the OrThrow loads (and kept as the last status).
enum ImportError : int32_t {
    kImportMemory = -11000,
    kImportFile = -11001,
    kImportOle = -11002,
    kImportResource = -11003,
    kImportUser = -11004,
    kImportOther = -11005,
};

// What produced the last DIB load's picture.
enum ImportKind : int32_t {
    kKindNone = 0,
    kKindRendered = 2,  // the desktop icon of the file's type, for files no plug-in reads
    kKindText = 3,
    kKindPlugin = 4,
    kKindBmp = 5,
    kKindIcon = 6,
};

class CImageImporter {
public:
    CImageImporter();
    explicit CImageImporter(std::string pattern);
    virtual ~CImageImporter();
    CImageImporter(const CImageImporter&) = delete;
    CImageImporter& operator=(const CImageImporter&) = delete;

    void SetColorMatchParams(const ImportColorSource* source, const ImportColorTarget* working,
                             const ImportColorTarget* monitor);
    void SetPassValue(int32_t v) { m_passValue = v; }
    void SetFullLoad(bool on) { m_fullLoad = on; }
    void SetFlagsBit0(bool on) { m_fullLoad = on; }
    void SetOptionFlag(bool on) { m_optionFlag = on; }
    // Process-wide; the last call wins.
    static void SetProgressCallback(ProgressProc callback, void* context);
    // This importer reports to its own callback (a silent one for nullptr) instead of the
    // process-wide one: a load on a thread of its own (the browser's thumbnails) must never call
    // into the progress dialog of another window's load.
    void SetOwnProgressCallback(ProgressProc callback, void* context);

    // Upper-cased extensions with their dot, plug-in by plug-in; a plug-in sharing an extension
    // with the exclusions is left out whole.
    void GetAllExtensions(std::vector<std::string>& list,
                          const std::vector<std::string>* exclusions = nullptr);
    // Open-dialog filter text; names and extensions describe the caller's own types.
    std::string BuildOpenFilter(bool allFiles, bool showPatterns,
                                const std::vector<std::string>* names = nullptr,
                                const std::vector<std::string>* extensions = nullptr,
                                const std::vector<std::string>* exclusions = nullptr);

    bool GetRawInfo(const std::string& path, RawImageInfo& info);
    bool PluginDoesColorMatching(const std::string& path);
    bool PluginDidColorMatching() const { return m_didColorMatching; }

    // timeoutMs: wait for the plug-in call lock; -1 without limit.
    void LoadRawImageOrThrow(const std::string& path, CRawImage& image, const KvRect* hint,
                             const char* modulePath, int timeoutMs);
    bool LoadRawImage(const std::string& path, CRawImage& image, const KvRect* hint = nullptr,
                      int timeoutMs = -1);
    void LoadDibOrThrow(const std::string& path, CDibBitmap& dib, const KvRect* hint, const char* modulePath,
                        int timeoutMs);
    bool LoadDib(const std::string& path, CDibBitmap& dib, const KvRect* hint = nullptr, int timeoutMs = -1);

    int32_t GetLastStatus() const { return m_lastStatus; }
    bool LockFailed() const { return m_lockFailed; }
    int32_t LastLoadKind() const { return m_kind; }
    const std::string& Pattern() const { return m_pattern; }

    // The lock held around every importer data call in the process.
    static std::binary_semaphore& PluginCallSemaphore();
    // Plug-in file cached for an extension (upper case, no dot); empty when none.
    static std::string CachedPluginFor(const std::string& extension);

private:
    bool SelectPlugin(const std::string& path, const char* modulePath);
    std::vector<std::string> ExtensionsOf(const CPluginModule& module) const;
    int32_t Flags() const;
    void RawLoad(const std::string& path, CRawImage& image, const KvRect* hint, const char* modulePath,
                 int timeoutMs);
    void DibLoad(const std::string& path, CDibBitmap& dib, const KvRect* hint, const char* modulePath,
                 int timeoutMs);
    void PluginDibImport(const std::string& path, CDibBitmap& dib, const KvRect* hint, int timeoutMs);
    template <class Load>
    void RunMapped(Load&& load);
    // The callback and context a plug-in call gets: this importer's own, else the process-wide one.
    std::pair<ProgressProc, void*> ProgressFor() const;

    int32_t m_lastStatus = 0;
    bool m_lockFailed = false;
    bool m_didColorMatching = false;
    std::string m_pattern;
    bool m_fullLoad = true;
    bool m_optionFlag = true;
    bool m_colorBlocks = false;
    bool m_monitorBlock = false;
    ImportColorSource m_source{-1, {0, 0}, nullptr, nullptr, 0};
    ImportColorTarget m_working{-1, {0, 0}, nullptr};
    ImportColorTarget m_monitor{-1, {0, 0}, nullptr};
    int32_t m_passValue = 0;
    bool m_ownProgress = false;
    ProgressProc m_progress = nullptr;
    void* m_progressContext = nullptr;
    int32_t m_kind = kKindNone;
    std::map<std::string, std::unique_ptr<CPluginModule>> m_modules;
    CPluginModule* m_current = nullptr;
};

}  // namespace kv
