#pragma once
// The program's settings in the registry store: a process-wide root and base key, sections named by
// string-table ids, typed reads that always take a default and writes that never report. Also the
// program's folders (installation, plug-ins, user data, cache, desktop) and the legacy colour
// settings block. Paths are UTF-8 with '/' and, where a folder is returned, a trailing '/'.

#include <QRect>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kv {

// The root a setting is read from; Default is the settings root set at start-up.
enum class RegRoot { Default, CurrentUser, LocalMachine };

// String ids of the two sections ("Preference") and of the base key.
inline constexpr int kPreferenceSection = 7;
inline constexpr int kPreferenceSection2 = 9;
inline constexpr int kSettingsBaseString = 10;
inline constexpr int kRegistryNamesString = 36;

void SetRegistryRoot(RegRoot root);
// Sets the base key path to the string's text; a missing string leaves it unchanged.
void SetRegistryBaseFromString(int stringId);
// The framework's own names, used only while no base path is set ("Software\<key>\<app>").
void SetFrameworkRegistryNames(std::string_view registryKey, std::string_view appName);

// "<base>\<section>", or the base alone for an empty section.
std::string BuildSettingsKeyPath(std::string_view section);
std::string BuildSettingsKeyPathById(int sectionId);

int32_t GetRegDword(int sectionId, std::string_view name, int32_t fallback, RegRoot root = RegRoot::Default);
void SetRegDword(int sectionId, std::string_view name, int32_t value, RegRoot root = RegRoot::Default);
// Texts longer than a path can be read as missing, like any value of the wrong type.
std::string GetRegString(int sectionId, std::string_view name, RegRoot root = RegRoot::Default);
void SetRegString(int sectionId, std::string_view name, std::string_view text,
                  RegRoot root = RegRoot::Default);
std::string GetRegStringById(int sectionId, int nameId, RegRoot root = RegRoot::Default);
void SetRegStringById(int sectionId, int nameId, std::string_view text, RegRoot root = RegRoot::Default);
// Reads at most `size` bytes; false (buffer untouched) when missing, of another type or larger.
bool GetRegBinary(int sectionId, std::string_view name, void* buffer, size_t size);
void SetRegBinary(int sectionId, std::string_view name, const void* data, size_t size);

// Window rectangles: 16 bytes, left, top, right, bottom as little-endian int32 (right and bottom
// exclusive, so QRect::width() is right - left and may be 0 or negative).
bool GetRegRect(int sectionId, int nameId, QRect* rect);
void SetRegRect(int sectionId, int nameId, const QRect& rect);
bool GetRegRectByName(std::string_view section, std::string_view name, QRect* rect);
void SetRegRectByName(std::string_view section, std::string_view name, const QRect& rect);
// A rectangle with width and height that meets the geometry of any screen.
bool IsRectOnScreen(const QRect& rect);

// Window placement (any widget; templates keep this library free of the widget module). The screen
// rectangle of the window with its frame is stored; restoring moves the window to the stored
// top-left corner and keeps its size, only while the stored rectangle is still on the screen.
template <class Window>
void SaveWindowRect(const Window* window, int sectionId, int nameId) {
    SetRegRect(sectionId, nameId, window->frameGeometry());
}
template <class Window>
void SaveWindowRectByName(const Window* window, std::string_view section, std::string_view name) {
    SetRegRectByName(section, name, window->frameGeometry());
}
template <class Window>
bool RestoreWindowPosition(Window* window, int sectionId, int nameId) {
    QRect rect;
    if (!GetRegRect(sectionId, nameId, &rect) || !IsRectOnScreen(rect))
        return false;
    window->move(rect.topLeft());
    window->update();
    return true;
}

// Folders. The installation folder comes from "HomePath" of the machine's settings (created when
// missing) or else is the program's own folder; never from the user's settings.
std::string GetInstallFolder();
std::string GetModuleFolder();
std::string GetImporterMask();
std::string GetExporterMask();
std::string GetImporterPluginPattern();
std::string GetProfilesFolder();
// "$XDG_DATA_HOME/KAVERO/.Zel/" and below it "Prefs/" and "Prefs/Cache/", created when missing;
// empty when the data folder cannot be had (so nothing is ever made or emptied elsewhere).
std::string GetUserDataFolder();
std::string GetPrefsFolder();
std::string GetCacheFolder();
std::string GetDesktopFolder();

// The colour settings block of earlier versions, kept for them: loaded at start-up, saved at exit.
struct LegacyCMSettingsBlock {
    int32_t CM = 0;
    int32_t UseICCProfile = 0;
    int32_t CMColorSpace = 0;
    std::string CMProfile;
};
LegacyCMSettingsBlock& LegacyCMSettings();
void LoadLegacyCMSettings();
void SaveLegacyCMSettings();

}  // namespace kv
