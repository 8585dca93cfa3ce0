#include "app/shell_hooks.h"

#include "image/tag_name_map.h"

namespace kv::shell_hooks {

void LoadExifRowTables() {
    kv::LoadExifRowTables();
}

void SaveExifRowVisibility() {
    kv::SaveExifRowVisibility();
}

void LoadColorMatchSettings(const std::string&, int, int, int) {}

void SaveColorMatchSettings() {}

}  // namespace kv::shell_hooks

namespace kv::shell_hooks {

std::string OpenFileFilter(bool addParent) {
    // Until the importer host lists its plug-ins' types, only documents are known.
    return addParent ? std::string("* (*)") : std::string("Kavero Notaviser (*.pvn)");
}

}  // namespace kv::shell_hooks
