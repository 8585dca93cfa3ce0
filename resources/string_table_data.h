#pragma once

// The compiled string table, sorted by id (generated from resources/strings/*.txt).

#include <cstddef>

namespace kv::strings {

struct StringEntry {
    unsigned id;
    unsigned size;
    const char* text;
};

extern const StringEntry kStringEntries[];
extern const size_t kStringEntryCount;

}  // namespace kv::strings
