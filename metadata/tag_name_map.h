#pragma once

// Which image-information rows are shown: a process-wide map from a row's label to its show flag,
// loaded from the settings at start-up and written back at exit.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

// A string-keyed map of 16-bit flags. Keys fall into 17 buckets by their byte length, and a lookup
// compares the length before the bytes, so the many labels of different lengths are found quickly.
class CTagNameMap {
public:
    static constexpr size_t kBuckets = 17;

    void SetAt(std::string_view key, int16_t value);
    std::optional<int16_t> Lookup(std::string_view key) const;
    void RemoveAll();
    size_t GetCount() const;

private:
    struct Node {
        std::string key;
        int16_t value;
    };
    std::vector<Node> m_buckets[kBuckets];
};

// The map of the Exif and maker-note rows (filled by LoadExifRowTables; used on the UI thread).
CTagNameMap& ExifRowFlags();

// Ids of the rows the string table defines: Exif rows, then the maker-note rows.
inline constexpr int kFirstExifRow = 7000;
inline constexpr int kLastExifRow = 7034;
inline constexpr int kFirstMakerNoteRow = 7500;
inline constexpr int kLastMakerNoteRow = 7503;

// A row string taken apart: its label and the tags it reads, in order.
struct ExifRowDef {
    std::string label;
    std::vector<uint16_t> tags;
};
// The definition of row id; no label and no tags when the string is missing. Tags are hexadecimal,
// with or without "0x"; a field that is not a number ends the list.
ExifRowDef GetExifRowDef(int rowId);

// Empties the map, then stores each defined row's show flag from the settings (1 when missing).
void LoadExifRowTables();
// Writes every defined row's flag back, 0 for a label missing from the map.
void SaveExifRowVisibility();

// The language of the camera library's texts named by string 27: "JP" 0, "US" 1, "DE" 2, "FR" 3,
// "ES" 4, "CH" 5; anything else 1.
int GetExifRegionIndex();

}  // namespace kv
