#pragma once

// One content of a document: a text comment, a sound or a further image, stamped with the user
// name and the creation time, attached to an area of the main photo and carrying the font and
// colour its text is shown in. Records are plain values: every holder owns its own copy with its
// own payload and thumbnail. Drawing of the record's icon and cell lives in content_drawing.h.

#include "annotation/document/content_area.h"
#include "base/content_font.h"
#include "image/raw_image.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

class Archive;

enum ContentKind : int32_t {
    kContentText = 1,
    kContentSound = 2,
    kContentImage = 3,
};

// The local creation time of a content (the stored text holds it to the second).
struct ContentTime {
    int32_t year = 2000;
    int32_t month = 1;
    int32_t day = 1;
    int32_t hour = 0;
    int32_t minute = 0;
    int32_t second = 0;
    friend bool operator==(const ContentTime&, const ContentTime&) = default;
};

// A text with the document's line breaks (CR LF) whatever the editor gave: lone LFs become CR LF.
std::string WithStoredLineBreaks(std::string_view text);

class ContentRecord {
public:
    ContentRecord();
    ContentRecord(int32_t kind, std::string userName, const ContentTime& time, const ContentArea& area);
    ContentRecord(const ContentRecord& other);
    ContentRecord& operator=(const ContentRecord& other);
    ContentRecord(ContentRecord&&) noexcept = default;
    ContentRecord& operator=(ContentRecord&&) noexcept = default;
    ~ContentRecord();

    // Kind 1 with the text; payload and thumbnail dropped.
    void SetText(const std::string& text);
    // Replaces the text only (renaming an item).
    void SetTextOnly(const std::string& text) { text_ = text; }
    // Kind 2 titled after the file, the file's bytes as payload. False when the file cannot be
    // read whole (the record keeps kind, title and an empty payload).
    bool SetFile(const std::string& path);
    bool LoadPayloadFromFile(const std::string& path);
    // Kind 3 titled after the file, the image as a JPEG record at quality 95 and a thumbnail
    // of at most 120 x 90. An invalid image leaves kind 3 without payload. False when the image
    // could not be encoded.
    bool SetImage(const std::string& path, const CRawImage& image);
    // An empty source leaves the payload as it is.
    bool CopyPayloadFrom(std::span<const uint8_t> source);

    bool HasValidKind() const { return kind_ >= kContentText && kind_ <= kContentImage; }
    bool HasSource() const { return HasValidKind() && !text_.empty(); }
    const std::string& GetText() const { return text_; }
    int32_t Kind() const { return kind_; }
    void SetKind(int32_t kind) { kind_ = kind; }
    const std::string& UserName() const { return userName_; }
    void SetUserName(const std::string& name) { userName_ = name; }
    const ContentTime& CreationTime() const { return time_; }
    void SetCreationTime(const ContentTime& time) { time_ = time; }
    const ContentArea& Area() const { return area_; }
    ContentArea& Area() { return area_; }
    const CRawImage& Thumbnail() const { return thumbnail_; }
    const ContentFont& Font() const { return font_; }
    void SetFont(const ContentFont& font) { font_ = font; }
    uint32_t TextColor() const { return color_; }
    void SetTextColor(uint32_t color) { color_ = color; }
    const std::vector<uint8_t>& Payload() const { return payload_; }

    // Kind 3 with a payload: the JPEG record decoded into the image.
    bool DecodeImage(CRawImage& image) const;
    // Kind 3: the picture fitted into 640 x 480, sharper than the thumbnail.
    bool MakePreviewImage(CRawImage& image) const;
    // The content as a file of its own: the text's bytes, a bare JPEG file or a WAV file.
    bool WriteTo(std::vector<uint8_t>& file) const;
    // Follows a resize of the main image (only the widths count); image payloads are fitted
    // into fitWidth x fitHeight again.
    void Rescale(int32_t oldWidth, int32_t newWidth, int fitWidth, int fitHeight);

    // The archive form at file version `version`. Reading fails with ArchiveError. Storing
    // always writes every field (the form of version 1.51).
    void Serialize(double version, Archive& ar);
    void Store(Archive& ar) const;
    void Load(double version, Archive& ar);

    static std::string FormatTime(const ContentTime& time);
    static ContentTime ParseTime(std::string_view text);
    static ContentTime Now();
    // "<text>\r\n( <user> <date> <time> )", the form shown in the tree and on paper.
    std::string FormatDisplayText() const;

private:
    std::vector<uint8_t> payload_;
    std::string userName_;
    ContentTime time_;
    ContentArea area_;
    CRawImage thumbnail_;
    ContentFont font_;
    uint32_t color_ = 0;
    std::string text_;
    int32_t kind_ = kContentText;
};

// Writes a string of the document; text that CP932 cannot hold fails with an ArchiveError
// (BadText) whose message quotes the text, so the user learns which text to change.
void WriteDocumentText(Archive& ar, std::string_view text);

// One entry of a document's content array: the record and its level (0 = top level). The array
// is kept in pre-order, each child one level below its parent.
struct ContentTreeItem {
    int32_t level = 0;
    ContentRecord record;
};

}  // namespace kv
