#pragma once
// Start-up and shutdown steps of the application that belong to other modules. Each module
// answers its step here; a step whose module is not in the program yet does nothing.

#include <string>

namespace kv::shell_hooks {

// Image-information row labels and their show flags.
void LoadExifRowTables();
void SaveExifRowVisibility();
// Colour-matching settings: display and printer matching off and colour space 17 by default.
void LoadColorMatchSettings(const std::string& installFolder, int displayDefault, int printerDefault,
                            int colorSpaceDefault);
void SaveColorMatchSettings();

}  // namespace kv::shell_hooks
