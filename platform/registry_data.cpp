/*
 * Turns REGEDIT4 text into a sorted map of keys and typed values, and turns that map back into
 * text. Parsing splits the text into lines, lets each key line select the current key, and hands
 * the right-hand side of each value line to ParseData, which may consume continuation lines as
 * well. One malformed line fails the whole parse, so a caller gets a complete result or none. Maps
 * are indexed by case-folded strings, while the spelling first seen is stored beside each entry
 * and is what serialize() writes.
 */
#include "platform/registry_data.h"

#include <QString>

#include <algorithm>
#include <cstdio>

namespace kv {
namespace {

constexpr std::string_view kHeader = "REGEDIT4";
constexpr size_t kHexBytesPerLine = 24;

// Makes the form used as a map index: "Software" and "SOFTWARE" both become "software". It goes
// through QString so that letters outside ASCII are folded too. Use the result for comparing only,
// since the original spelling cannot be recovered from it.
std::string Fold(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())).toCaseFolded().toStdString();
}

// Drops empty components, so "A\\\\B\\" and "A\\B" name the same key.
std::string NormalizePath(std::string_view path) {
    std::string out;
    size_t i = 0;
    // The bound is <= so that the last component is handled like the others: when no separator is
    // left, j becomes path.size(), and i = j + 1 then ends the loop. An empty path gives an empty
    // result.
    while (i <= path.size()) {
        size_t j = path.find('\\', i);
        if (j == std::string_view::npos) {
            j = path.size();
        }
        if (j > i) {
            if (!out.empty()) {
                out += '\\';
            }
            out.append(path.substr(i, j - i));
        }
        i = j + 1;
    }
    return out;
}

// The default value is stored under the empty name, so "@" is mapped to it before any lookup or
// insertion.
std::string_view ValueName(std::string_view name) {
    return name == "@" ? std::string_view() : name;
}

bool IsValidUtf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = s[i];
        // The top bits of the lead byte give the sequence length, and 0 marks a byte that cannot
        // start one. For example 0xC3 >> 5 is 6, so two bytes are expected, and the following 0xA9
        // passes because 0xA9 & 0xC0 is 0x80.
        int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (len == 0 || i + len > s.size()) {
            return false;
        }
        for (int k = 1; k < len; ++k) {
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) {
                return false;
            }
        }
        i += len;
    }
    return true;
}

// Text the quoted form can hold: valid UTF-8 without control characters.
bool IsQuotable(std::string_view s) {
    return IsValidUtf8(s) && std::none_of(s.begin(), s.end(), [](char c) {
               return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
           });
}

// Escapes just the backslash and the quote, the same two escapes that Unquote accepts; the two
// must change together. The text C:\a is written as "C:\\a".
std::string Quote(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '\\' || c == '"') {
            out += '\\';
        }
        out += c;
    }
    out += '"';
    return out;
}

// Reads a quoted text at line[pos] (pos at the opening quote); pos ends after the closing quote.
std::optional<std::string> Unquote(std::string_view line, size_t& pos) {
    if (pos >= line.size() || line[pos] != '"') {
        return std::nullopt;
    }
    std::string out;
    for (size_t i = pos + 1; i < line.size(); ++i) {
        char c = line[i];
        if (c == '"') {
            pos = i + 1;
            return out;
        }
        if (c == '\\') {
            // An unknown escape, or a backslash at the end of the line, fails the text instead of
            // being taken literally. On failure pos keeps its old value.
            if (i + 1 >= line.size() || (line[i + 1] != '\\' && line[i + 1] != '"')) {
                return std::nullopt;
            }
            c = line[++i];
        }
        out += c;
    }
    return std::nullopt;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string_view TrimLeft(std::string_view s) {
    size_t i = s.find_first_not_of(" \t");
    return i == std::string_view::npos ? std::string_view() : s.substr(i);
}

std::string_view TrimRight(std::string_view s) {
    size_t i = s.find_last_not_of(" \t");
    return i == std::string_view::npos ? std::string_view() : s.substr(0, i + 1);
}

// "xx,xx,..." spread over continuation lines ending in a backslash.
bool ParseHexBytes(const std::vector<std::string_view>& lines, size_t& index, std::string_view first,
                   std::vector<uint8_t>& out) {
    std::string_view part = first;
    for (;;) {
        part = TrimRight(part);
        // The backslash has to be cut off before the digits are read, and blanks after it are
        // tolerated because the right side was trimmed first.
        bool more = !part.empty() && part.back() == '\\';
        if (more) {
            part.remove_suffix(1);
        }
        part = TrimRight(TrimLeft(part));
        size_t i = 0;
        // Each round takes exactly two digits and then a comma or the end of the part, so "1,02"
        // fails on the comma. An empty part skips the loop, which makes "hex:" a valid value of no
        // bytes.
        while (i < part.size()) {
            if (i + 2 > part.size()) {
                return false;
            }
            int hi = HexDigit(part[i]), lo = HexDigit(part[i + 1]);
            if (hi < 0 || lo < 0) {
                return false;
            }
            out.push_back(static_cast<uint8_t>(hi << 4 | lo));
            i += 2;
            i = part.find_first_not_of(" \t", i);
            if (i == std::string_view::npos) {
                break;
            }
            if (part[i] != ',') {
                return false;
            }
            i = part.find_first_not_of(" \t", i + 1);
            if (i == std::string_view::npos) {
                // A trailing comma is only allowed before a continuation.
                if (!more) {
                    return false;
                }
                break;
            }
        }
        if (!more) {
            return true;
        }
        // index belongs to the loop in parse(). It is left on the last line consumed, so that
        // loop's own increment moves on to the first line after the value. A continuation mark on
        // the last line of the text is an error.
        if (++index >= lines.size()) {
            return false;
        }
        part = lines[index];
    }
}

// Chooses the form by how the data begins: a quote, "dword:", or "hex" with an optional type in
// brackets. Nothing is returned for any other form, and only the hex forms can move index.
std::optional<RegistryValue> ParseData(const std::vector<std::string_view>& lines, size_t& index,
                                       std::string_view data) {
    RegistryValue v;
    if (!data.empty() && data[0] == '"') {
        size_t pos = 0;
        auto text = Unquote(data, pos);
        // Only blanks may follow the closing quote; other trailing text rejects the value.
        if (!text || !TrimLeft(data.substr(pos)).empty()) {
            return std::nullopt;
        }
        v.type = RegistryValue::String;
        v.data.assign(text->begin(), text->end());
        return v;
    }
    if (data.starts_with("dword:")) {
        std::string_view digits = TrimRight(data.substr(6));
        // Exactly eight digits are required, so n is filled without overflow and short forms such
        // as "dword:1" are refused.
        if (digits.size() != 8) {
            return std::nullopt;
        }
        uint32_t n = 0;
        for (char c : digits) {
            int d = HexDigit(c);
            if (d < 0) {
                return std::nullopt;
            }
            n = n << 4 | static_cast<uint32_t>(d);
        }
        v.type = RegistryValue::Dword;
        // Stored lowest byte first whatever the host's byte order: dword:00000102 becomes 02 01 00
        // 00.
        v.data = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n >> 16),
                  static_cast<uint8_t>(n >> 24)};
        return v;
    }
    size_t colon = data.find(':');
    if (colon == std::string_view::npos) {
        return std::nullopt;
    }
    // In "hex(7)" the type is the hexadecimal text between the brackets. The size limits of 6 to
    // 13 characters leave one to eight digits, which fit in 32 bits.
    std::string_view kind = data.substr(0, colon);
    if (kind == "hex") {
        v.type = RegistryValue::Binary;
    } else if (kind.starts_with("hex(") && kind.ends_with(")") && kind.size() > 5 && kind.size() <= 13) {
        uint32_t t = 0;
        for (char c : kind.substr(4, kind.size() - 5)) {
            int d = HexDigit(c);
            if (d < 0) {
                return std::nullopt;
            }
            t = t << 4 | static_cast<uint32_t>(d);
        }
        v.type = t;
    } else {
        return std::nullopt;
    }
    if (!ParseHexBytes(lines, index, data.substr(colon + 1), v.data)) {
        return std::nullopt;
    }
    // The hex form of a string carries its terminator.
    if (v.type == RegistryValue::String && !v.data.empty() && v.data.back() == 0) {
        // Just one zero is removed, matching the one that serialize() adds, so zeros that belong
        // to the text itself survive a round trip.
        v.data.pop_back();
    }
    return v;
}

void AppendHex(std::string& out, const std::vector<uint8_t>& bytes) {
    char buf[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0) {
            // The break comes before bytes 24, 48 and so on, never after the last byte, so no
            // continuation is left dangling. Thirty bytes give one line of 24 and an indented one
            // of 6.
            out += (i % kHexBytesPerLine == 0) ? ",\\\n  " : ",";
        }
        std::snprintf(buf, sizeof buf, "%02x", bytes[i]);
        out += buf;
    }
}

}  // namespace

bool RegistryData::PathLess::operator()(const std::string& a, const std::string& b) const {
    // The separator sorts before every other character.
    auto rank = [](char c) { return c == '\\' ? -1 : static_cast<int>(static_cast<unsigned char>(c)); };
    // With plain character order "a b" would come before "a\b", because a space is less than a
    // backslash, and would separate "a" from its subkey. Ranking the separator lowest gives "a",
    // "a\b", "a b".
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [&](char x, char y) { return rank(x) < rank(y); });
}

// Finds or creates the entry for a path. The spelling is recorded only on creation, so a later
// call in other case reaches the same key without renaming it. Parent keys are not created: "A\B"
// adds one entry.
RegistryData::Key& RegistryData::key(std::string_view keyPath) {
    std::string path = NormalizePath(keyPath);
    auto [it, inserted] = keys_.try_emplace(Fold(path));
    if (inserted) {
        it->second.path = path;
    }
    return it->second;
}

// Unlike key(), this never inserts, so asking for a missing key leaves the data unchanged. The
// result points into the map and belongs to this object.
const RegistryValue* RegistryData::find(std::string_view keyPath, std::string_view name) const {
    auto k = keys_.find(Fold(NormalizePath(keyPath)));
    if (k == keys_.end()) {
        return nullptr;
    }
    auto v = k->second.values.find(Fold(ValueName(name)));
    return v == k->second.values.end() ? nullptr : &v->second.value;
}

void RegistryData::set(std::string_view keyPath, std::string_view name, RegistryValue value) {
    name = ValueName(name);
    auto [it, inserted] = key(keyPath).values.try_emplace(Fold(name));
    // Overwriting replaces type and data but keeps the name as it was first spelled.
    if (inserted) {
        it->second.name = std::string(name);
    }
    it->second.value = std::move(value);
}

std::optional<RegistryData> RegistryData::parse(std::string_view text, std::string_view rootName) {
    if (text.starts_with("\xEF\xBB\xBF")) {
        text.remove_prefix(3);
    }
    std::vector<std::string_view> lines;
    // The lines are views into text, with no copies made. Text ending in a newline yields one more
    // empty line, which is skipped later, and a carriage return before the newline is dropped.
    for (size_t i = 0; i <= text.size();) {
        size_t j = text.find('\n', i);
        if (j == std::string_view::npos) {
            j = text.size();
        }
        std::string_view line = text.substr(i, j - i);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        i = j + 1;
    }

    RegistryData data;
    const std::string root = Fold(rootName);
    Key* current = nullptr;
    bool header = false;
    for (size_t index = 0; index < lines.size(); ++index) {
        std::string_view line = TrimLeft(lines[index]);
        if (line.empty() || line[0] == ';') {
            continue;
        }
        if (!header) {
            // The header must be the first line that is neither blank nor a comment.
            if (TrimRight(line) != kHeader) {
                return std::nullopt;
            }
            header = true;
            continue;
        }
        if (line[0] == '[') {
            line = TrimRight(line);
            if (line.size() < 2 || line.back() != ']') {
                return std::nullopt;
            }
            std::string_view path = line.substr(1, line.size() - 2);
            size_t sep = path.find('\\');
            std::string_view first = path.substr(0, sep);
            if (Fold(first) != root) {
                return std::nullopt;
            }
            // A line naming only the root selects the key with the empty path. A key line that
            // appears twice continues the same key. The pointer stays valid while more keys are
            // added, because inserting into std::map does not move its elements.
            current = &data.key(sep == std::string_view::npos ? std::string_view() : path.substr(sep + 1));
            continue;
        }
        // A value line before the first key line has nowhere to go, so the text is refused.
        if (current == nullptr) {
            return std::nullopt;
        }
        std::string name;
        size_t pos = 0;
        if (line[0] == '@') {
            pos = 1;
        } else {
            auto quoted = Unquote(line, pos);
            // An empty quoted name is refused because the empty name stands for the default value,
            // which is written as @.
            if (!quoted || quoted->empty()) {
                return std::nullopt;
            }
            name = std::move(*quoted);
        }
        std::string_view rest = TrimLeft(line.substr(pos));
        if (rest.empty() || rest[0] != '=') {
            return std::nullopt;
        }
        auto value = ParseData(lines, index, TrimLeft(rest.substr(1)));
        if (!value) {
            return std::nullopt;
        }
        // When a name occurs twice, the later value wins and the first spelling stays.
        auto [it, inserted] = current->values.try_emplace(Fold(name));
        if (inserted) {
            it->second.name = std::move(name);
        }
        it->second.value = std::move(*value);
    }
    // Text that is empty or holds only comments ends up here and is refused, not read as an empty
    // registry.
    if (!header) {
        return std::nullopt;
    }
    return data;
}

std::string RegistryData::serialize(std::string_view rootName) const {
    std::string out(kHeader);
    out += "\n\n";
    char buf[32];
    for (const auto& [folded, k] : keys_) {
        out += '[';
        out += rootName;
        if (!k.path.empty()) {
            out += '\\';
            out += k.path;
        }
        out += "]\n";
        for (const auto& [foldedName, nv] : k.values) {
            out += nv.name.empty() ? std::string("@") : Quote(nv.name);
            out += '=';
            const RegistryValue& v = nv.value;
            std::string_view text(reinterpret_cast<const char*>(v.data.data()), v.data.size());
            // Text with control characters or broken UTF-8 cannot stand between quotes on one
            // line, so it falls through to the hex(1) form below.
            if (v.type == RegistryValue::String && IsQuotable(text)) {
                out += Quote(text);
            } else if (v.type == RegistryValue::Dword && v.data.size() == 4) {
                // The top byte is cast before the shift because shifting it as an int could reach
                // the sign bit. Bytes 05 00 00 80 give dword:80000005.
                uint32_t n =
                    v.data[0] | v.data[1] << 8 | v.data[2] << 16 | static_cast<uint32_t>(v.data[3]) << 24;
                std::snprintf(buf, sizeof buf, "dword:%08x", n);
                out += buf;
            } else if (v.type == RegistryValue::Binary) {
                out += "hex:";
                AppendHex(out, v.data);
            } else {
                // Also takes a Dword whose data is not four bytes long, which is kept as hex(4) so
                // that its bytes are not lost.
                std::snprintf(buf, sizeof buf, "hex(%x):", v.type);
                out += buf;
                std::vector<uint8_t> bytes = v.data;
                if (v.type == RegistryValue::String) {
                    bytes.push_back(0);
                }
                AppendHex(out, bytes);
            }
            out += '\n';
        }
        out += '\n';
    }
    return out;
}

}  // namespace kv
