#pragma once

// The user's colour-management choices: one process-wide record, loaded from the settings at
// start-up, replaced by the settings dialog and saved at exit. Read and written on the UI thread.

#include <cstdint>
#include <string>

namespace kv {

struct ColorMatchSettings {
    int32_t DoInputCM = 0;  // the master switch: display and printer matching need it too
    int32_t DoDispCM = 0;
    int32_t DoPrintCM = 0;
    int32_t ColorSpace = 17;        // working colour space code; 17 keeps the image's own space
    std::string ColorSpaceProfile;  // a profile file that replaces the working space when set
    std::string PrinterProfile;
    std::string DisplayProfile;
};

// Keeps the installation folder (with its trailing separator) and reads the seven values; missing
// values and values of another type read as the defaults (DoInputCM always 0, strings empty).
void LoadColorMatchSettings(const std::string& installFolder, int32_t displayDefault, int32_t printerDefault,
                            int32_t colorSpaceDefault);
void SaveColorMatchSettings();
void GetColorMatchSettings(ColorMatchSettings& out);
// Copies the record over the process-wide one; 1 when any number or text differed, else 0.
int ReplaceColorMatchSettings(const ColorMatchSettings& settings);
// The installation folder the settings were loaded with (camera profiles are found below it).
const std::string& GetColorMatchInstallFolder();

}  // namespace kv
