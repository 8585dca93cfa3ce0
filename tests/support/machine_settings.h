// The machine-wide settings file a test uses instead of the system's: it names the folder the
// program is installed in (its plug-ins, help and sample folders are found from there).
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/registry.h"

namespace kvtest {

// Writes folder/machine.reg with `installFolder` as the install path and reads machine settings
// from it from now on.
inline void UseMachineSettings(const std::filesystem::path& folder, const std::string& installFolder) {
    const std::filesystem::path file = folder / "machine.reg";
    std::ofstream(file, std::ios::binary) << "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kavero\\7321]\n"
                                             "\"HomePath\"=\""
                                          << installFolder << "\"\n";
    kv::registry::SetMachineFilePath(file);
}

}  // namespace kvtest
