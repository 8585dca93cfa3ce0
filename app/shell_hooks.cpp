/*
 * Forwards each start-up and shutdown step to the function of the same name directly in namespace
 * kv.
 */
#include "app/shell_hooks.h"

#include "colormatch/color_match_settings.h"
#include "metadata/tag_name_map.h"

namespace kv::shell_hooks {

void LoadExifRowTables() {
    // The kv:: prefix is needed: without it the name finds this function again and recurses.
    kv::LoadExifRowTables();
}

void SaveExifRowVisibility() {
    kv::SaveExifRowVisibility();
}

void LoadColorMatchSettings(const std::string& installFolder, int displayDefault, int printerDefault,
                            int colorSpaceDefault) {
    kv::LoadColorMatchSettings(installFolder, displayDefault, printerDefault, colorSpaceDefault);
}

void SaveColorMatchSettings() {
    kv::SaveColorMatchSettings();
}

}  // namespace kv::shell_hooks
