// The browser's settings for a benchmark run: a machine file whose home is the staged build (every
// plug-in), and user settings, data and caches of their own under the root.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/reg_settings.h"
#include "platform/registry.h"

inline void UseSettingsUnder(const std::string& root) {
    std::filesystem::create_directories(root + "/home");
    std::ofstream(root + "/home/machine.reg")
        << "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kavero\\7321]\n\"HomePath\"=\"" << KAVERO_STAGE_DIR
        << "\"\n";
    kv::registry::SetMachineFilePath(root + "/home/machine.reg");
    kv::SetRegistryRoot(kv::RegRoot::CurrentUser);
    kv::SetRegistryBaseFromString(kv::kSettingsBaseString);
    setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
}
