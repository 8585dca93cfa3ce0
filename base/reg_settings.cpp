/*
 * Reads and writes the program's settings in a registry store and works out its folders. Each
 * accessor turns its section into a key path with BuildSettingsKeyPath, picks the store root
 * through ToStoreRoot and then calls the registry functions. The root, the base key and the
 * framework names are shared state that must be set before the first access, or values are sought
 * under another key. The user folders build on each other, cache on prefs and prefs on user data,
 * and an empty string passes a failure down that chain.
 */
#include "base/reg_settings.h"

#include <algorithm>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QStandardPaths>

#include <climits>
#include <cstring>
#include <optional>
#include <vector>

#include "base/path_helpers.h"
#include "platform/registry.h"
#include "resources/string_table.h"

namespace kv {

namespace {

// Written at start-up on the user-interface thread only.
RegRoot g_root = RegRoot::CurrentUser;
std::string g_base;
std::string g_frameworkKey;
std::string g_frameworkApp;

// Default stands for the program-wide root. Should that be Default as well, CurrentUser is taken,
// so a real store always comes out.
RegistryRoot ToStoreRoot(RegRoot root) {
    if (root == RegRoot::Default)
        root = g_root == RegRoot::Default ? RegRoot::CurrentUser : g_root;
    return root == RegRoot::LocalMachine ? RegistryRoot::LocalMachine : RegistryRoot::CurrentUser;
}

// Id 0 gives empty text; as a section it addresses the top key itself.
std::string StringById(int id) {
    return id == 0 ? std::string() : LoadResString(static_cast<unsigned>(id));
}

// The least significant byte goes first whatever the machine: 258 becomes 2, 1, 0, 0. GetI32
// reverses this, negative values included.
void PutI32(uint8_t* p, int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(u >> (8 * i));
}

int32_t GetI32(const uint8_t* p) {
    uint32_t u = 0;
    for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(p[i]) << (8 * i);
    return static_cast<int32_t>(u);
}

// The stored right and bottom edges are exclusive, while QRect's corner constructor takes
// inclusive ones, hence the - 1: 10, 20, 110, 70 comes back as 100 x 50 at 10, 20. Data of any
// size but four 4-byte numbers leaves `rect` unchanged.
bool ReadRect(const std::string& key, std::string_view name, QRect* rect) {
    const auto data = registry::GetBinary(ToStoreRoot(RegRoot::Default), key, name);
    if (!data || data->size() != 16)
        return false;
    const int32_t l = GetI32(data->data()), t = GetI32(data->data() + 4);
    const int32_t r = GetI32(data->data() + 8), b = GetI32(data->data() + 12);
    *rect = QRect(QPoint(l, t), QPoint(r - 1, b - 1));
    return true;
}

void WriteRect(const std::string& key, std::string_view name, const QRect& rect) {
    uint8_t bytes[16];
    PutI32(bytes, rect.left());
    PutI32(bytes + 4, rect.top());
    PutI32(bytes + 8, rect.left() + rect.width());
    PutI32(bytes + 12, rect.top() + rect.height());
    registry::SetBinary(ToStoreRoot(RegRoot::Default), key, name, bytes);
}

// Makes the folder and its missing parents; the path is returned whether that worked or not.
std::string EnsureFolder(const std::string& folder) {
    if (!folder.empty())
        QDir().mkpath(QString::fromStdString(folder));
    return folder;
}

// An empty folder stays empty; a slash would turn a failure into the root folder.
std::string WithSlash(std::string folder) {
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder;
}

}  // namespace

void SetRegistryRoot(RegRoot root) {
    g_root = root;
}

// An id without a string leaves the base as it was.
void SetRegistryBaseFromString(int stringId) {
    if (const auto text = FindResString(static_cast<unsigned>(stringId)))
        g_base = std::string(*text);
}

void SetFrameworkRegistryNames(std::string_view registryKey, std::string_view appName) {
    g_frameworkKey = registryKey;
    g_frameworkApp = appName;
}

// A base takes precedence over the framework names. Without one, key "Maker", application "Viewer"
// and section "Recent" give Software\Maker\Viewer\Recent; with the base Software\Maker the same
// section gives Software\Maker\Recent.
std::string BuildSettingsKeyPath(std::string_view section) {
    if (!g_base.empty())
        return section.empty() ? g_base : g_base + '\\' + std::string(section);
    if (section.empty())
        return g_frameworkKey;
    return "Software\\" + g_frameworkKey + '\\' + g_frameworkApp + '\\' + std::string(section);
}

std::string BuildSettingsKeyPathById(int sectionId) {
    return BuildSettingsKeyPath(StringById(sectionId));
}

// The fallback is used only when the store yields no value; a stored 0 is returned as 0.
int32_t GetRegDword(int sectionId, std::string_view name, int32_t fallback, RegRoot root) {
    const auto v = registry::GetDword(ToStoreRoot(root), BuildSettingsKeyPathById(sectionId), name);
    return v ? static_cast<int32_t>(*v) : fallback;
}

void SetRegDword(int sectionId, std::string_view name, int32_t value, RegRoot root) {
    registry::SetDword(ToStoreRoot(root), BuildSettingsKeyPathById(sectionId), name,
                       static_cast<uint32_t>(value));
}

// An empty result may mean a missing value, an empty one, or one of PATH_MAX bytes or more.
std::string GetRegString(int sectionId, std::string_view name, RegRoot root) {
    auto v = registry::GetString(ToStoreRoot(root), BuildSettingsKeyPathById(sectionId), name);
    if (!v || v->size() >= PATH_MAX)
        return std::string();
    return std::move(*v);
}

void SetRegString(int sectionId, std::string_view name, std::string_view text, RegRoot root) {
    registry::SetString(ToStoreRoot(root), BuildSettingsKeyPathById(sectionId), name, text);
}

std::string GetRegStringById(int sectionId, int nameId, RegRoot root) {
    return GetRegString(sectionId, StringById(nameId), root);
}

void SetRegStringById(int sectionId, int nameId, std::string_view text, RegRoot root) {
    SetRegString(sectionId, StringById(nameId), text, root);
}

// A value longer than the buffer is refused before anything is copied. A shorter one succeeds but
// fills only the front, and its length is not reported, so the caller has to preset the buffer if
// the rest matters.
bool GetRegBinary(int sectionId, std::string_view name, void* buffer, size_t size) {
    const auto v =
        registry::GetBinary(ToStoreRoot(RegRoot::Default), BuildSettingsKeyPathById(sectionId), name);
    if (!v || v->size() > size)
        return false;
    if (!v->empty())
        std::memcpy(buffer, v->data(), v->size());
    return true;
}

void SetRegBinary(int sectionId, std::string_view name, const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    registry::SetBinary(ToStoreRoot(RegRoot::Default), BuildSettingsKeyPathById(sectionId), name,
                        std::span<const uint8_t>(p, size));
}

bool GetRegRect(int sectionId, int nameId, QRect* rect) {
    return ReadRect(BuildSettingsKeyPathById(sectionId), StringById(nameId), rect);
}

void SetRegRect(int sectionId, int nameId, const QRect& rect) {
    WriteRect(BuildSettingsKeyPathById(sectionId), StringById(nameId), rect);
}

bool GetRegRectByName(std::string_view section, std::string_view name, QRect* rect) {
    return ReadRect(BuildSettingsKeyPath(section), name, rect);
}

void SetRegRectByName(std::string_view section, std::string_view name, const QRect& rect) {
    WriteRect(BuildSettingsKeyPath(section), name, rect);
}

bool IsRectOnScreen(const QRect& rect) {
    if (rect.width() <= 0 || rect.height() <= 0)
        return false;
    // Screens are known only to a QGuiApplication; without one, no rectangle counts as visible.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return false;
    // Any screen will do: a window left on a second monitor comes back there.
    const QList<QScreen*> screens = QGuiApplication::screens();
    return std::any_of(screens.begin(), screens.end(),
                       [&](const QScreen* screen) { return rect.intersects(screen->geometry()); });
}

// applicationDirPath() needs an application object. Before one exists, the link /proc/self/exe
// leads to the program file and so to its folder.
std::string GetModuleFolder() {
    QString dir;
    if (QCoreApplication::instance())
        dir = QCoreApplication::applicationDirPath();
    else
        dir = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
    return WithSlash(dir.toStdString());
}

// HomePath is read from the top key of LocalMachine, whatever root SetRegistryRoot chose. Without
// it the program's own folder serves. The outcome of mkdir is not checked, so the returned path
// need not exist.
std::string GetInstallFolder() {
    const std::string home = GetRegString(0, "HomePath", RegRoot::LocalMachine);
    if (home.empty())
        return GetModuleFolder();
    const QString path = QString::fromStdString(home);
    if (!QFileInfo::exists(path))
        QDir().mkdir(path);  // one level, as the installer would have made it
    return home + '/';
}

std::string GetImporterMask() {
    return GetInstallFolder() + "Importer/*.ipl";
}

std::string GetExporterMask() {
    return GetInstallFolder() + "Exporter/*.epl";
}

std::string GetImporterPluginPattern() {
    return JoinPath(JoinPath(GetInstallFolder(), "Importer"), "*.ipl");
}

std::string GetProfilesFolder() {
    return JoinPath(GetInstallFolder(), "Profiles");
}

// A missing or relative data location gives an empty string, since mkpath would otherwise create
// the folders under the working directory. A returned path does not prove that they could be
// created.
std::string GetUserDataFolder() {
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty() || !QDir::isAbsolutePath(data))
        return std::string();
    return WithSlash(EnsureFolder(JoinPath(JoinPath(data.toStdString(), StringById(33)), StringById(34))));
}

std::string GetPrefsFolder() {
    const std::string base = GetUserDataFolder();
    // An empty base must stop here: JoinPath would return the bare name, and EnsureFolder would
    // create it in the working directory.
    return base.empty() ? std::string() : WithSlash(EnsureFolder(JoinPath(base, StringById(32))));
}

std::string GetCacheFolder() {
    const std::string prefs = GetPrefsFolder();
    return prefs.empty() ? std::string() : WithSlash(EnsureFolder(JoinPath(prefs, "Cache")));
}

std::string GetDesktopFolder() {
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    return desktop.isEmpty() ? std::string() : desktop.toStdString();
}

// The one block lives in this function, so loading, saving and all callers share the same values.
LegacyCMSettingsBlock& LegacyCMSettings() {
    static LegacyCMSettingsBlock block;
    return block;
}

void LoadLegacyCMSettings() {
    LegacyCMSettingsBlock& s = LegacyCMSettings();
    s.CM = GetRegDword(kPreferenceSection2, "CM", 0);
    s.UseICCProfile = GetRegDword(kPreferenceSection2, "UseICCProfile", 0);
    s.CMColorSpace = GetRegDword(kPreferenceSection2, "CMColorSpace", 0);
    s.CMProfile = GetRegString(kPreferenceSection2, "CMProfile");
}

// Writes all four values, so a call before LoadLegacyCMSettings() replaces the stored settings
// with whatever the block holds.
void SaveLegacyCMSettings() {
    const LegacyCMSettingsBlock& s = LegacyCMSettings();
    SetRegDword(kPreferenceSection2, "CM", s.CM);
    SetRegDword(kPreferenceSection2, "UseICCProfile", s.UseICCProfile);
    SetRegDword(kPreferenceSection2, "CMColorSpace", s.CMColorSpace);
    SetRegString(kPreferenceSection2, "CMProfile", s.CMProfile);
}

}  // namespace kv
