#pragma once

// The typed registry store. Each root is one REGEDIT4 text file: the current user's in
// $XDG_CONFIG_HOME/Kavero/user.reg (default ~/.config), the local machine's in machine.reg beside
// the program file, which the program only reads. Every write takes an advisory lock, rereads
// the file and replaces it atomically, so concurrent writers lose nothing and other processes
// see the change at their next read. A file that cannot be parsed is reported once and read as
// empty; before it is rewritten a copy is kept beside it with the suffix ".bad".
//
// Key paths are backslash-separated ("SOFTWARE\\Kavero\\7321\\Preference"); key and value names
// compare without regard to case. A missing value, or one of another type, reads as nothing.

#include "platform/registry_data.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

enum class RegistryRoot { CurrentUser, LocalMachine };

namespace registry {

std::filesystem::path FilePath(RegistryRoot root);
// Points the local machine's file somewhere else (tests, other hosts); empty restores the
// default beside the program file.
void SetMachineFilePath(const std::filesystem::path& path);

std::optional<uint32_t> GetDword(RegistryRoot root, std::string_view key, std::string_view name);
std::optional<std::string> GetString(RegistryRoot root, std::string_view key, std::string_view name);
std::optional<std::vector<uint8_t>> GetBinary(RegistryRoot root, std::string_view key, std::string_view name);

inline uint32_t GetDword(RegistryRoot root, std::string_view key, std::string_view name, uint32_t fallback) {
    return GetDword(root, key, name).value_or(fallback);
}
inline std::string GetString(RegistryRoot root, std::string_view key, std::string_view name,
                             std::string_view fallback) {
    auto v = GetString(root, key, name);
    return v ? *v : std::string(fallback);
}

// False when nothing was written (the local machine's file, a lock or file failure, or a current
// file that could not be read).
bool SetDword(RegistryRoot root, std::string_view key, std::string_view name, uint32_t value);
bool SetString(RegistryRoot root, std::string_view key, std::string_view name, std::string_view value);
bool SetBinary(RegistryRoot root, std::string_view key, std::string_view name,
               std::span<const uint8_t> value);

}  // namespace registry
}  // namespace kv
