#pragma once

// The program's string resources: message, label and name texts addressed by number, UTF-8.
// Texts live in resources/strings/<area>.txt and are compiled into the program.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The text of string id; empty when the table has no such string.
std::string LoadResString(unsigned id);

namespace kv {

// The text of string id, or nothing when the table has no such string (an empty text is a text).
std::optional<std::string_view> FindResString(unsigned id);

// The parts of string id between separators, empty parts kept ("a\n\nb" gives three parts); no
// string gives no parts.
std::vector<std::string> SplitResString(unsigned id, char separator);

// Part index of string id split at separator; throws std::invalid_argument when there is no such
// part.
std::string GetResStringPart(unsigned id, size_t index, char separator = '\n');

}  // namespace kv
