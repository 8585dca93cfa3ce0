/*
 * Loads and saves the show flags of the image-information rows. LoadExifRowTables takes each row
 * string apart with GetExifRowDef and puts the label's stored flag into the one map behind
 * ExifRowFlags; SaveExifRowVisibility walks the same rows and writes the flags back. Loading has
 * to come first, because a label absent from the map is saved as 0.
 */
#include "metadata/tag_name_map.h"

#include <cstdlib>

#include "base/reg_settings.h"
#include "resources/string_table.h"

namespace kv {

namespace {

constexpr int kRegionString = 27;

// The length alone picks the bucket: a 20-byte key lands in bucket 20 % 17 = 3, beside the 3-byte
// keys.
size_t BucketOf(std::string_view key) {
    return key.size() % CTagNameMap::kBuckets;
}

// Visits 7000 to 7034, then 7500 to 7503, both ends included, which makes 39 ids.
template <class F>
void ForEachRow(F&& f) {
    for (int id = kFirstExifRow; id <= kLastExifRow; ++id) {
        f(id);
    }
    for (int id = kFirstMakerNoteRow; id <= kLastMakerNoteRow; ++id) {
        f(id);
    }
}

}  // namespace

// Overwrites an existing key, so a key occurs once at most and two rows with the same label share
// one flag.
void CTagNameMap::SetAt(std::string_view key, int16_t value) {
    std::vector<Node>& bucket = m_buckets[BucketOf(key)];
    for (Node& n : bucket) {
        if (n.key.size() == key.size() && n.key == key) {
            n.value = value;
            return;
        }
    }
    bucket.push_back({std::string(key), value});
}

std::optional<int16_t> CTagNameMap::Lookup(std::string_view key) const {
    for (const Node& n : m_buckets[BucketOf(key)]) {
        if (n.key.size() == key.size() && n.key == key) {
            return n.value;
        }
    }
    return std::nullopt;
}

void CTagNameMap::RemoveAll() {
    for (auto& bucket : m_buckets) {
        bucket.clear();
    }
}

size_t CTagNameMap::GetCount() const {
    size_t n = 0;
    for (const auto& bucket : m_buckets) {
        n += bucket.size();
    }
    return n;
}

CTagNameMap& ExifRowFlags() {
    static CTagNameMap map;
    return map;
}

ExifRowDef GetExifRowDef(int rowId) {
    ExifRowDef def;
    const std::vector<std::string> fields = SplitResString(static_cast<unsigned>(rowId), '\t');
    if (fields.empty()) {
        return def;
    }
    def.label = fields[0];
    for (size_t i = 1; i < fields.size(); ++i) {
        const char* text = fields[i].c_str();
        char* end = nullptr;
        const unsigned long tag = std::strtoul(text, &end, 16);
        // An empty field, trailing characters as in "10g" or a value above 16 bits ends the list;
        // the tags before it are kept.
        if (end == text || *end != '\0' || tag > 0xFFFF) {
            break;
        }
        def.tags.push_back(static_cast<uint16_t>(tag));
    }
    return def;
}

void LoadExifRowTables() {
    CTagNameMap& map = ExifRowFlags();
    map.RemoveAll();
    ForEachRow([&](int id) {
        const ExifRowDef def = GetExifRowDef(id);
        if (!def.label.empty() && !def.tags.empty()) {
            map.SetAt(def.label, static_cast<int16_t>(GetRegDword(kPreferenceSection, def.label, 1)));
        }
    });
}

void SaveExifRowVisibility() {
    const CTagNameMap& map = ExifRowFlags();
    ForEachRow([&](int id) {
        const ExifRowDef def = GetExifRowDef(id);
        if (!def.label.empty() && !def.tags.empty()) {
            SetRegDword(kPreferenceSection, def.label, map.Lookup(def.label).value_or(0));
        }
    });
}

int GetExifRegionIndex() {
    static const char* const kRegions[] = {"JP", "US", "DE", "FR", "ES", "CH"};
    const std::string region = LoadResString(kRegionString);
    for (int i = 0; i < 6; ++i) {
        if (region == kRegions[i]) {
            return i;
        }
    }
    return 1;
}

}  // namespace kv
