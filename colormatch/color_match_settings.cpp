/*
 * Holds one copy of the colour settings in memory between the settings store and the code that
 * uses them. Loading fills it, readers take copies of it, and replacing changes the memory alone,
 * so new choices reach the store at the next save. No lock is taken here.
 */
#include "colormatch/color_match_settings.h"

#include "base/reg_settings.h"

namespace kv {

namespace {

ColorMatchSettings g_settings;
std::string g_installFolder;

}  // namespace

void LoadColorMatchSettings(const std::string& installFolder, int32_t displayDefault, int32_t printerDefault,
                            int32_t colorSpaceDefault) {
    g_installFolder = installFolder;
    g_settings.DoInputCM = GetRegDword(kPreferenceSection, "DoInputCM", 0);
    g_settings.DoDispCM = GetRegDword(kPreferenceSection, "DoDispCM", displayDefault);
    g_settings.DoPrintCM = GetRegDword(kPreferenceSection, "DoPrintCM", printerDefault);
    g_settings.ColorSpace = GetRegDword(kPreferenceSection, "ColorSpace", colorSpaceDefault);
    g_settings.ColorSpaceProfile = GetRegString(kPreferenceSection, "ColorSpaceProfile");
    g_settings.PrinterProfile = GetRegString(kPreferenceSection, "PrinterProfile");
    g_settings.DisplayProfile = GetRegString(kPreferenceSection, "DisplayProfile");
}

// Writes all seven values whether or not they changed. Called before a load, it would store the
// record's initial values, such as 17 for ColorSpace, over the user's choices.
void SaveColorMatchSettings() {
    SetRegDword(kPreferenceSection, "DoInputCM", g_settings.DoInputCM);
    SetRegDword(kPreferenceSection, "DoDispCM", g_settings.DoDispCM);
    SetRegDword(kPreferenceSection, "DoPrintCM", g_settings.DoPrintCM);
    SetRegDword(kPreferenceSection, "ColorSpace", g_settings.ColorSpace);
    SetRegString(kPreferenceSection, "ColorSpaceProfile", g_settings.ColorSpaceProfile);
    SetRegString(kPreferenceSection, "DisplayProfile", g_settings.DisplayProfile);
    SetRegString(kPreferenceSection, "PrinterProfile", g_settings.PrinterProfile);
}

void GetColorMatchSettings(ColorMatchSettings& out) {
    out = g_settings;
}

int ReplaceColorMatchSettings(const ColorMatchSettings& settings) {
    const ColorMatchSettings& s = settings;
    const ColorMatchSettings& g = g_settings;
    // The comparison must come before the assignment, because g refers to the record about to be
    // overwritten. A field added to the struct needs a term here too, or its change is stored but
    // reported as 0.
    const bool changed = s.DoInputCM != g.DoInputCM || s.DoDispCM != g.DoDispCM ||
                         s.DoPrintCM != g.DoPrintCM || s.ColorSpace != g.ColorSpace ||
                         s.ColorSpaceProfile != g.ColorSpaceProfile || s.PrinterProfile != g.PrinterProfile ||
                         s.DisplayProfile != g.DisplayProfile;
    g_settings = settings;
    return changed ? 1 : 0;
}

// Returns a reference to the global, so a later load changes what the caller sees; copy it to keep
// it.
const std::string& GetColorMatchInstallFolder() {
    return g_installFolder;
}

}  // namespace kv
