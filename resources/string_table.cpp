/*
 * Looks up the program's texts by number in a compiled table. FindResString does the one search,
 * and the other functions build on it, so they differ only in how they report a missing id: no
 * value, no parts, std::invalid_argument, or an empty string from LoadResString.
 */
#include "resources/string_table.h"

#include "resources/string_table_data.h"

#include <algorithm>
#include <stdexcept>

namespace kv {

std::optional<std::string_view> FindResString(unsigned id) {
    const strings::StringEntry* first = strings::kStringEntries;
    const strings::StringEntry* last = first + strings::kStringEntryCount;
    // The binary search needs the table in ascending id order. It stops at the first id not below
    // the wanted one, which may be a larger id or the end, hence the check below.
    const auto* it =
        std::lower_bound(first, last, id, [](const strings::StringEntry& e, unsigned v) { return e.id < v; });
    if (it == last || it->id != id) {
        return std::nullopt;
    }
    return std::string_view(it->text, it->size);
}

std::vector<std::string> SplitResString(unsigned id, char separator) {
    std::vector<std::string> parts;
    auto text = FindResString(id);
    if (!text) {
        return parts;
    }
    size_t start = 0;
    for (;;) {
        size_t end = text->find(separator, start);
        parts.emplace_back(
            text->substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) {
            return parts;
        }
        // A separator at the very end still leaves one more, empty part: "a\n" gives "a" and "".
        start = end + 1;
    }
}

std::string GetResStringPart(unsigned id, size_t index, char separator) {
    std::vector<std::string> parts = SplitResString(id, separator);
    if (index >= parts.size()) {
        throw std::invalid_argument("string " + std::to_string(id) + " has no part " + std::to_string(index));
    }
    return parts[index];
}

}  // namespace kv

std::string LoadResString(unsigned id) {
    return std::string(kv::FindResString(id).value_or(std::string_view()));
}
