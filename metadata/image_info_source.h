#pragma once

// The labelled rows of information shown about an image file: file facts, the standard Exif and
// TIFF values and the cameras' maker-note values. Each group is a source that lists its rows, and
// gives a row's label and value text. Exif values become text through a formatter when one is
// given (the camera library's texts) and through the default rules below otherwise.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "metadata/exif_tags.h"
#include "metadata/icc_profile.h"

namespace kv {

// File rows and the unit text of the dimension rows.
inline constexpr int kRowFileName = 6136;
inline constexpr int kRowFileSize = 6138;
inline constexpr int kRowFileTime = 6133;
inline constexpr int kRowFileType = 6135;
inline constexpr int kRowImageWidth = 6241;
inline constexpr int kRowImageHeight = 6242;
inline constexpr int kRowBitDepth = 6243;
inline constexpr int kPixelsUnitString = 6244;
inline constexpr int kRowUserComment = 7034;

// Turns entries into text for the tags it knows; each answers true when it produced the text.
class CExifValueFormatter {
public:
    virtual ~CExifValueFormatter() = default;
    virtual bool FormatExifValue(const CExifEntry& entry, std::string& text, const std::string& model) = 0;
    virtual bool FormatMakerNoteValue(const CExifEntry& entry, std::string& text,
                                      const std::string& model) = 0;
};

class CImageInfoSource {
public:
    virtual ~CImageInfoSource() = default;
    virtual bool IsLoaded() const = 0;
    // The rows to show: labels and row ids (both cleared first). Exif sources list the rows whose
    // show flag equals showFlag; the file source lists all of its rows.
    virtual void ListItems(std::vector<std::string>& labels, std::vector<int>& ids, int showFlag) const = 0;
    virtual std::string GetLabel(int rowId) const = 0;
    virtual std::string GetValueText(int rowId) const = 0;
};

class CFileInfoSource : public CImageInfoSource {
public:
    CFileInfoSource(int width, int height, int totalBits);
    void SetFile(const std::string& path);

    bool IsLoaded() const override { return m_loaded; }
    void ListItems(std::vector<std::string>& labels, std::vector<int>& ids, int showFlag) const override;
    std::string GetLabel(int rowId) const override;
    std::string GetValueText(int rowId) const override;

private:
    bool m_loaded = false;
    std::string m_path;
    int m_totalBits;
    int m_width;
    int m_height;
};

// Common part of the two Exif sources: a cache from row label to value text.
class CTagInfoSource : public CImageInfoSource {
public:
    explicit CTagInfoSource(CExifValueFormatter* formatter) : m_formatter(formatter) {}

    bool IsLoaded() const override { return m_loaded; }
    void ListItems(std::vector<std::string>& labels, std::vector<int>& ids, int showFlag) const override;
    std::string GetLabel(int rowId) const override;
    std::string GetValueText(int rowId) const override;

    // Not loaded, nothing cached.
    virtual void Clear();
    // Stores a value text for the row's label (after the user edited a value).
    void SetItemText(int rowId, const std::string& text);
    // The Model text the values were formatted for.
    const std::string& CameraModel() const { return m_model; }
    // The formatter later loads use (a copy of the rows keeps its source's until told).
    void SetFormatter(CExifValueFormatter* formatter) { m_formatter = formatter; }

protected:
    CTagInfoSource(CExifValueFormatter* formatter, int firstRow, int lastRow)
        : m_formatter(formatter), m_firstRow(firstRow), m_lastRow(lastRow) {}

    CExifValueFormatter* m_formatter;
    int m_firstRow = 0;
    int m_lastRow = -1;
    bool m_loaded = false;
    std::string m_model;
    std::map<std::string, std::string> m_cache;
};

class CExifInfoSource : public CTagInfoSource {
public:
    explicit CExifInfoSource(CExifValueFormatter* formatter = nullptr);
    void Clear() override;
    // Fills every Exif row from a parsed file of the kind, and takes the embedded profile of JPEG
    // and TIFF files.
    void Load(const CExifTags& tags, int32_t kind);
    const CIccProfile& Profile() const { return m_profile; }

private:
    void FillExifRow(const CExifTags& tags, int rowId);
    CIccProfile m_profile;
};

class CMakerNoteInfoSource : public CTagInfoSource {
public:
    explicit CMakerNoteInfoSource(CExifValueFormatter* formatter = nullptr);
    void Load(const CExifTags& tags);

private:
    void FillMakerNoteRow(const CExifTags& tags, int rowId);
};

// Parses the JPEG, TIFF or VRW file and loads both sources; with the out arguments, the maker
// note's byte 0x0D00 and 16-bit value 0x0D02 (each written only when present). False, with both
// sources empty and not loaded, for another kind of file or one that cannot be opened or parsed.
bool QueryImageInfoFromFile(const std::string& path, CExifInfoSource& exif, CMakerNoteInfoSource& makerNote,
                            uint8_t* makerByte = nullptr, uint16_t* makerShort = nullptr);

// The text of an entry by its type alone; numbers never take the user's decimal comma.
std::string FormatEntryValue(const CExifEntry& entry);
// The value text of a tag of IFD index 0 (any directory): the formatter's when it answers, else the
// default rules; empty when the file lacks the tag.
std::string FormatExifTag(const CExifTags& tags, uint16_t tag, const std::string& model,
                          CExifValueFormatter* formatter);
std::string FormatMakerNoteTag(const CExifTags& tags, uint16_t tag, const std::string& model,
                               CExifValueFormatter* formatter);
// The Model text through the formatter (for the file's other texts).
std::string GetCameraModelText(const CExifTags& tags, CExifValueFormatter* formatter);
// A user comment's text by its character code: 0 ASCII, 1 JIS, 2 Unicode (little-endian, as the
// reader leaves it); empty for other codes. Text stops at the first NUL.
std::string FormatUserComment(const uint8_t* bytes, size_t length, int code);
// Stored ASCII fields: kept when they are valid UTF-8, else read as CP932 (older Japanese cameras).
std::string StoredTextToUtf8(std::string_view bytes);

}  // namespace kv
