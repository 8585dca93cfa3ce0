/*
 * Wraps one dlopen handle in a movable owner and finds the files to open. A caller lists the files
 * of a pattern, builds a module from a path, and asks it for symbols; a failed load shows up as a
 * null handle, after which lookups give null or empty. Pointers obtained from a module go stale
 * once its library is unloaded.
 */
#include "imageio/plugin_module.h"

#include <dirent.h>
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>

namespace kv {

CPluginModule::CPluginModule(const std::string& path) : m_path(path) {
    m_handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

CPluginModule::~CPluginModule() {
    if (m_handle)
        dlclose(m_handle);
}

CPluginModule::CPluginModule(CPluginModule&& o) noexcept : m_handle(o.m_handle), m_path(std::move(o.m_path)) {
    // The source must give up the handle, or both destructors would close it.
    o.m_handle = nullptr;
}

CPluginModule& CPluginModule::operator=(CPluginModule&& o) noexcept {
    if (this != &o) {
        if (m_handle)
            dlclose(m_handle);
        m_handle = o.m_handle;
        m_path = std::move(o.m_path);
        o.m_handle = nullptr;
    }
    return *this;
}

void* CPluginModule::Symbol(const char* name) const {
    return m_handle ? dlsym(m_handle, name) : nullptr;
}

const KvPluginResource* CPluginModule::Resource(const char* name) const {
    auto* r = static_cast<const KvPluginResource*>(Symbol(name));
    if (!r || r->id != 1000 || r->size < 0 || !r->data)
        return nullptr;
    return r;
}

std::string CPluginModule::DisplayName() const {
    const char* s = static_cast<const char*>(Symbol("STRING_2000"));
    if (!s)
        return {};
    // The cap of 255 bytes bounds the read when the symbol has no terminator.
    return std::string(s, strnlen(s, 255));
}

namespace {

bool WildMatch(const char* pat, const char* s) {
    for (; *pat; ++pat, ++s) {
        if (*pat == '*') {
            // The star is tried against each remaining suffix, the empty one included: "*.ipl" on
            // "Jpeg.IPL" skips four letters, then matches ".IPL" without regard to case.
            for (const char* t = s;; ++t) {
                if (WildMatch(pat + 1, t))
                    return true;
                if (!*t)
                    return false;
            }
        }
        if (!*s)
            return false;
        if (*pat != '?' && std::toupper(uint8_t(*pat)) != std::toupper(uint8_t(*s)))
            return false;
    }
    return *s == 0;
}

}  // namespace

std::vector<std::string> ListPluginFiles(const std::string& pattern) {
    const size_t slash = pattern.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : pattern.substr(0, slash);
    const std::string mask = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return names;
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.' && (!e->d_name[1] || (e->d_name[1] == '.' && !e->d_name[2])))
            continue;
        // Only entries reported as directories are dropped; links and entries of unknown type
        // still go through the name test.
        if (e->d_type == DT_DIR)
            continue;
        if (WildMatch(mask.c_str(), e->d_name))
            names.emplace_back(e->d_name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    for (std::string& n : names) n = folder + "/" + n;
    return names;
}

std::string ProgramFolder() {
    char buf[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n <= 0)
        return "./";
    // readlink adds no terminator, so the length comes from its result.
    std::string path(buf, size_t(n));
    return path.substr(0, path.rfind('/') + 1);
}

std::string ToUpperAscii(std::string s) {
    for (char& c : s) c = char(std::toupper(uint8_t(c)));
    return s;
}

std::string ExtensionOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    // A dot in a folder name does not count: "a.b/file" has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    return path.substr(dot + 1);
}

}  // namespace kv
