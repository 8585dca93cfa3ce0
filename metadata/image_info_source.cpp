/*
 * Turns file facts and parsed Exif and maker-note entries into labelled text rows. Loading a tag
 * source settles the camera model first, since the formatter calls for its rows receive it, then
 * walks the row ids and caches texts by row label. Reading a row goes from id to label to cache,
 * so the tag sources need no parsed file by then, while the file source works out its texts on
 * each request. For a tag's text the formatter is asked first and the entry's type decides
 * otherwise.
 */
#include "metadata/image_info_source.h"

#include <charconv>
#include <cstdio>

#include "base/date_size_text.h"
#include "base/file_helpers.h"
#include "base/path_helpers.h"
#include "base/text_helpers.h"
#include "camproc/byte_stream.h"
#include "metadata/tag_name_map.h"
#include "platform/cp932.h"
#include "resources/string_table.h"

namespace kv {

namespace {

// Also a marker in FillExifRow: a row whose first tag is this one gets no fallback to its other
// tags.
constexpr uint16_t kTagFocalLength35mm = 0xA405;
constexpr uint16_t kMakerTagQuality = 0x0D00;
constexpr uint16_t kMakerTagShort = 0x0D02;

const int kFileRows[] = {kRowFileName,   kRowFileSize,    kRowFileTime, kRowFileType,
                         kRowImageWidth, kRowImageHeight, kRowBitDepth};

// printf's "%f" and "%e" in the C locale.
std::string FormatFloating(double value, std::chars_format format) {
    // Fixed form of the largest double needs 309 digits before the point; with sign, point and six
    // decimals that is 317 characters, so 400 hold any finite value.
    char buf[400];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, format, 6);
    return ec == std::errc() ? std::string(buf, end) : std::string();
}

void RemoveTrailingWhiteSpace(std::string& text) {
    // When nothing but white space is found the result is npos, and erasing from 0 empties the
    // text; "ab \n" has its last kept character at 1 and is cut from 2.
    const size_t last = text.find_last_not_of(" \t\r\n\v\f");
    text.erase(last == std::string::npos ? 0 : last + 1);
}

}  // namespace

std::string StoredTextToUtf8(std::string_view bytes) {
    for (size_t i = 0; i < bytes.size();) {
        const size_t n = Utf8CharLength(bytes, i);
        // A byte of 0x80 or above standing alone is not a UTF-8 character. One such byte makes the
        // whole text be read as CP932, because a field is taken to have a single encoding.
        if (n == 1 && static_cast<unsigned char>(bytes[i]) >= 0x80) {
            return Cp932ToUtf8(bytes);
        }
        i += n;
    }
    return std::string(bytes);
}

// Numeric types show their first element only, so a SHORT entry holding 8, 8, 8 gives "8". An
// unlisted type gives empty text, which the row-filling loops treat as no value and go on to the
// next tag.
std::string FormatEntryValue(const CExifEntry& entry) {
    char buf[64];
    switch (entry.type) {
        case kExifByte:
            std::snprintf(buf, sizeof buf, "%d", entry.GetByte(0));
            return buf;
        case kExifAscii:
            return StoredTextToUtf8(entry.GetText());
        case kExifShort:
            std::snprintf(buf, sizeof buf, "%d", entry.GetShort(0));
            return buf;
        case kExifLong:
            std::snprintf(buf, sizeof buf, "%u", entry.GetLong(0));
            return buf;
        case kExifRational:
        case kExifSRational: {
            const ExifRational r = entry.GetRational(0);
            // The sign is kept apart from the unsigned numerator and dropped for zero, so a
            // negative 0/10 prints as "0/10". The fraction is not reduced: 10/600 stays "10/600".
            std::snprintf(buf, sizeof buf, "%s%u/%u", r.sign < 0 && r.numerator != 0 ? "-" : "", r.numerator,
                          r.denominator);
            return buf;
        }
        case kExifSByte:
            // The raw byte is reinterpreted as signed: 0xFF prints as -1. The signed SHORT and
            // LONG cases do the same at their widths.
            std::snprintf(buf, sizeof buf, "%d", static_cast<int8_t>(entry.GetByte(0)));
            return buf;
        case kExifUndefined:
            return "Undefined";
        case kExifSShort:
            std::snprintf(buf, sizeof buf, "%d", static_cast<int16_t>(entry.GetShort(0)));
            return buf;
        case kExifSLong:
            std::snprintf(buf, sizeof buf, "%d", static_cast<int32_t>(entry.GetLong(0)));
            return buf;
        case kExifFloat:
            // 0.5 becomes "0.500000" here and "5.000000e-01" for a double.
            return FormatFloating(entry.GetFloat(0), std::chars_format::fixed);
        case kExifDouble:
            return FormatFloating(entry.GetDouble(0), std::chars_format::scientific);
        default:
            return {};
    }
}

std::string FormatExifTag(const CExifTags& tags, uint16_t tag, const std::string& model,
                          CExifValueFormatter* formatter) {
    const CExifEntry* entry = tags.FindEntry(tag, 0, 0);
    if (!entry) {
        return {};
    }
    std::string text;
    // A formatter that answers true has the last word, even with empty text. When it answers
    // false, whatever it left in text is dropped.
    if (formatter && formatter->FormatExifValue(*entry, text, model)) {
        return text;
    }
    return FormatEntryValue(*entry);
}

std::string FormatMakerNoteTag(const CExifTags& tags, uint16_t tag, const std::string& model,
                               CExifValueFormatter* formatter) {
    // The directory argument confines the search to the maker note, whose tag numbers may coincide
    // with standard ones.
    const CExifEntry* entry = tags.FindEntry(tag, 0, kExifIfdMakerNote);
    if (!entry) {
        return {};
    }
    std::string text;
    if (formatter && formatter->FormatMakerNoteValue(*entry, text, model)) {
        return text;
    }
    return FormatEntryValue(*entry);
}

std::string GetCameraModelText(const CExifTags& tags, CExifValueFormatter* formatter) {
    // The model is not known yet at this point, so the formatter gets an empty one.
    return FormatExifTag(tags, kTagModel, std::string(), formatter);
}

std::string FormatUserComment(const uint8_t* bytes, size_t length, int code) {
    if (!bytes) {
        length = 0;
    }
    switch (code) {
        case 0: {
            const std::string_view text(reinterpret_cast<const char*>(bytes), length);
            // Cut at the NUL before decoding, so bytes behind it cannot sway the choice between
            // UTF-8 and CP932.
            return StoredTextToUtf8(text.substr(0, text.find('\0')));
        }
        case 1: {
            const std::string cp932 = JisToShiftJis(bytes, length);
            return Cp932ToUtf8(std::string_view(cp932).substr(0, cp932.find('\0')));
        }
        case 2: {
            std::u16string units;
            // Only whole pairs are read; a length of 5 yields at most two units and ignores the
            // last byte.
            for (size_t i = 0; i + 1 < length; i += 2) {
                // Low byte first: 0x42 0x30 becomes 0x3042.
                const auto u = static_cast<char16_t>(bytes[i + 1] << 8 | bytes[i]);
                if (u == 0) {
                    break;
                }
                units.push_back(u);
            }
            return WideToOem(units.data(), units.size() * 2);
        }
        default:
            return {};
    }
}

// ---- file rows ----

CFileInfoSource::CFileInfoSource(int width, int height, int totalBits)
    : m_totalBits(totalBits), m_width(width), m_height(height) {}

// Only the path is kept; the name, size, time and type are derived from it when a row is asked
// for.
void CFileInfoSource::SetFile(const std::string& path) {
    m_path = path;
    m_loaded = true;
}

void CFileInfoSource::ListItems(std::vector<std::string>& labels, std::vector<int>& ids, int) const {
    labels.clear();
    ids.clear();
    for (int id : kFileRows) {
        labels.push_back(LoadResString(id));
        ids.push_back(id);
    }
}

std::string CFileInfoSource::GetLabel(int rowId) const {
    return LoadResString(static_cast<unsigned>(rowId));
}

std::string CFileInfoSource::GetValueText(int rowId) const {
    char buf[64];
    switch (rowId) {
        case kRowFileTime:
            return FormatFileTime(m_path);
        case kRowFileType:
            return GetShellTypeName(m_path);
        case kRowFileName: {
            std::string name;
            GetFileTitlePart(m_path, name, true);
            return name;
        }
        case kRowFileSize:
            return FormatFileSize(m_path);
        case kRowImageWidth:
        case kRowImageHeight:
            std::snprintf(buf, sizeof buf, "%d ", rowId == kRowImageWidth ? m_width : m_height);
            return buf + LoadResString(kPixelsUnitString);
        case kRowBitDepth:
            // The total is split over three channels: 24 bits show as 8, 48 as 16.
            std::snprintf(buf, sizeof buf, "%d", m_totalBits / 3);
            return buf;
        default:
            return {};
    }
}

// ---- Exif and maker-note rows ----

void CTagInfoSource::ListItems(std::vector<std::string>& labels, std::vector<int>& ids, int showFlag) const {
    labels.clear();
    ids.clear();
    const CTagNameMap& flags = ExifRowFlags();
    for (int id = m_firstRow; id <= m_lastRow; ++id) {
        const ExifRowDef def = GetExifRowDef(id);
        if (def.label.empty() || def.tags.empty()) {
            continue;
        }
        // A label without a flag counts as 0, so it is listed when showFlag is 0. The cache is not
        // consulted, and rows without a value are listed too.
        if (flags.Lookup(def.label).value_or(0) == showFlag) {
            labels.push_back(def.label);
            ids.push_back(id);
        }
    }
}

std::string CTagInfoSource::GetLabel(int rowId) const {
    ExifRowDef def = GetExifRowDef(rowId);
    return def.tags.empty() ? std::string() : std::move(def.label);
}

std::string CTagInfoSource::GetValueText(int rowId) const {
    const ExifRowDef def = GetExifRowDef(rowId);
    auto it = m_cache.find(def.label);
    // The fill methods check only a row's tags, so a text may be cached under an empty label; this
    // test keeps it from being returned.
    if (def.label.empty() || it == m_cache.end()) {
        return {};
    }
    std::string text = it->second;
    // Only the returned copy is trimmed; the cached comment keeps its trailing white space.
    if (rowId == kRowUserComment) {
        RemoveTrailingWhiteSpace(text);
    }
    return text;
}

// The formatter and the row range stay, so the source can be loaded again.
void CTagInfoSource::Clear() {
    m_loaded = false;
    m_model.clear();
    m_cache.clear();
}

void CTagInfoSource::SetItemText(int rowId, const std::string& text) {
    const ExifRowDef def = GetExifRowDef(rowId);
    if (!def.label.empty()) {
        // Rows with the same label share this slot, and the next load may overwrite it.
        m_cache[def.label] = text;
    }
}

CExifInfoSource::CExifInfoSource(CExifValueFormatter* formatter)
    : CTagInfoSource(formatter, kFirstExifRow, kLastExifRow) {}

void CExifInfoSource::Clear() {
    CTagInfoSource::Clear();
    m_profile.Clear();
}

// Call Clear before loading another file: a missing 35 mm value or profile leaves the previous one
// standing.
void CExifInfoSource::Load(const CExifTags& tags, int32_t kind) {
    // Must come before the rows, which are formatted with m_model.
    m_model = GetCameraModelText(tags, m_formatter);
    for (int id = kFirstExifRow; id <= kLastExifRow; ++id) {
        FillExifRow(tags, id);
    }
    if (kind == kExifKindJpeg || kind == kExifKindTiff) {
        m_profile.FromExif(tags);
    }
    m_loaded = true;
}

void CExifInfoSource::FillExifRow(const CExifTags& tags, int rowId) {
    const ExifRowDef def = GetExifRowDef(rowId);
    if (def.tags.empty()) {
        return;
    }
    // The 35 mm equivalent is shown only when the camera wrote it; the real focal length listed
    // after it is no substitute.
    if (def.tags.front() == kTagFocalLength35mm) {
        std::string text = FormatExifTag(tags, kTagFocalLength35mm, m_model, m_formatter);
        // Nothing is cached without a value; GetValueText returns empty text for a missing label
        // as well.
        if (!text.empty()) {
            m_cache[def.label] = std::move(text);
        }
        return;
    }
    std::string text;
    // The tags are alternatives in order of preference, and the first with non-empty text wins. If
    // none has any, the empty text is stored and replaces an older value.
    for (uint16_t tag : def.tags) {
        text = FormatExifTag(tags, tag, m_model, m_formatter);
        if (!text.empty()) {
            break;
        }
    }
    m_cache[def.label] = std::move(text);
}

CMakerNoteInfoSource::CMakerNoteInfoSource(CExifValueFormatter* formatter)
    : CTagInfoSource(formatter, kFirstMakerNoteRow, kLastMakerNoteRow) {}

void CMakerNoteInfoSource::Load(const CExifTags& tags) {
    // The model comes from the standard tags, not from the maker note.
    m_model = GetCameraModelText(tags, m_formatter);
    for (int id = kFirstMakerNoteRow; id <= kLastMakerNoteRow; ++id) {
        FillMakerNoteRow(tags, id);
    }
    m_loaded = true;
}

void CMakerNoteInfoSource::FillMakerNoteRow(const CExifTags& tags, int rowId) {
    const ExifRowDef def = GetExifRowDef(rowId);
    if (def.tags.empty()) {
        return;
    }
    std::string text;
    // The same first-match rule as for Exif rows, with the search kept to the maker note.
    for (uint16_t tag : def.tags) {
        text = FormatMakerNoteTag(tags, tag, m_model, m_formatter);
        if (!text.empty()) {
            break;
        }
    }
    m_cache[def.label] = std::move(text);
}

bool QueryImageInfoFromFile(const std::string& path, CExifInfoSource& exif, CMakerNoteInfoSource& makerNote,
                            uint8_t* makerByte, uint16_t* makerShort) {
    // Cleared before the first check, so each early return leaves both sources empty.
    exif.Clear();
    makerNote.Clear();
    int32_t kind;
    if (IsTiffFile(path)) {
        kind = kExifKindTiff;
    } else if (IsJpegFile(path)) {
        kind = kExifKindJpeg;
    } else if (IsVrwFile(path)) {
        kind = kExifKindVrw;
    } else {
        return false;
    }
    // Declared before tags, which is given its address, so it is destroyed after it.
    FileByteStream stream;
    if (!stream.Open(path, FileByteStream::kRead)) {
        return false;
    }
    CExifTags tags;
    if (tags.Open(&stream, kind) != 0) {
        return false;
    }
    exif.Load(tags, kind);
    makerNote.Load(tags);
    // Early returns and absent tags leave the caller's variables untouched, so set them to a
    // default before the call.
    if (makerByte) {
        if (const CExifEntry* e = tags.FindEntry(kMakerTagQuality, 0, kExifIfdMakerNote)) {
            *makerByte = e->GetByte(0);
        }
    }
    if (makerShort) {
        if (const CExifEntry* e = tags.FindEntry(kMakerTagShort, 0, kExifIfdMakerNote)) {
            *makerShort = e->GetShort(0);
        }
    }
    return true;
}

}  // namespace kv
