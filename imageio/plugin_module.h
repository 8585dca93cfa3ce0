// A loaded plug-in shared object (dlopen with RTLD_NOW | RTLD_LOCAL) and the listing of the
// plug-in files of a search pattern such as "<folder>/Importer/*.ipl".
#pragma once

#include <string>
#include <vector>

#include "imageio/plugin_api.h"

namespace kv {

class CPluginModule {
public:
    CPluginModule() = default;
    explicit CPluginModule(const std::string& path);
    ~CPluginModule();
    CPluginModule(CPluginModule&& o) noexcept;
    CPluginModule& operator=(CPluginModule&& o) noexcept;
    CPluginModule(const CPluginModule&) = delete;
    CPluginModule& operator=(const CPluginModule&) = delete;

    bool IsLoaded() const { return m_handle != nullptr; }
    void* Handle() const { return m_handle; }
    const std::string& Path() const { return m_path; }
    void* Symbol(const char* name) const;
    template <class Fn>
    Fn Entry(const char* name) const {
        return reinterpret_cast<Fn>(Symbol(name));
    }
    const KvPluginResource* Resource(const char* name) const;
    // String resource 2000, the plug-in's display name; empty when absent.
    std::string DisplayName() const;
    // Keeps the library loaded for the life of the process.
    void Leak() { m_handle = nullptr; }

private:
    void* m_handle = nullptr;
    std::string m_path;
};

// Files of the pattern's folder whose names match its file part (only '*' and '?' wildcards,
// compared case-insensitively), sorted by name so that "the first plug-in found" is stable.
std::vector<std::string> ListPluginFiles(const std::string& pattern);

// Folder of the running program, with a trailing '/'.
std::string ProgramFolder();

std::string ToUpperAscii(std::string s);

// Extension after the last dot of the file name (after the last '/'), without the dot.
std::string ExtensionOf(const std::string& path);

}  // namespace kv
