#pragma once

// Parses a settings file; whatever parses must write out as text that parses back to the same
// contents, or a rewrite would change settings nobody touched.

#include "platform/registry_data.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace kv::fuzz {

// Returns false when a parsed text did not survive a rewrite.
inline bool ExerciseRegistryText(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto parsed = RegistryData::parse(text, "HKEY_CURRENT_USER");
    if (!parsed) {
        return true;
    }
    std::string written = parsed->serialize("HKEY_CURRENT_USER");
    auto again = RegistryData::parse(written, "HKEY_CURRENT_USER");
    return again && *again == *parsed && again->serialize("HKEY_CURRENT_USER") == written;
}

}  // namespace kv::fuzz
