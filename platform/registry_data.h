#pragma once

// The contents of one registry file: keys named by backslash-separated paths, each holding
// named typed values. Key and value names compare without regard to case but keep the spelling
// they were created with. The text form is REGEDIT4 in UTF-8.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

struct RegistryValue {
    // The registry's type numbers, kept as stored so that unknown types survive a rewrite.
    enum Type : uint32_t { String = 1, Binary = 3, Dword = 4 };

    uint32_t type = Binary;
    std::vector<uint8_t> data;  // String: UTF-8 without terminator; Dword: 4 bytes little-endian

    bool operator==(const RegistryValue&) const = default;
};

class RegistryData {
public:
    // rootName is the first component of every key line ("HKEY_CURRENT_USER"). Returns nothing
    // when the text is not a well-formed file of that root.
    static std::optional<RegistryData> parse(std::string_view text, std::string_view rootName);
    // The same contents always give the same text: keys in path order, values in name order.
    std::string serialize(std::string_view rootName) const;

    const RegistryValue* find(std::string_view keyPath, std::string_view name) const;
    // Creates the key when it is missing. "" or "@" names the key's default value.
    void set(std::string_view keyPath, std::string_view name, RegistryValue value);

    bool operator==(const RegistryData&) const = default;

private:
    struct NamedValue {
        std::string name;
        RegistryValue value;
        bool operator==(const NamedValue&) const = default;
    };
    struct Key {
        std::string path;
        std::map<std::string, NamedValue> values;  // by folded name
        bool operator==(const Key&) const = default;
    };
    // Orders paths component by component, so a key comes right before its subkeys.
    struct PathLess {
        bool operator()(const std::string& a, const std::string& b) const;
    };

    Key& key(std::string_view keyPath);

    std::map<std::string, Key, PathLess> keys_;  // by folded path
};

}  // namespace kv
