/*
 * Holds one annotation, its text, payload, area, font and thumbnail, and moves it between files,
 * images and the document archive. SetText, SetFile and SetImage each fix the kind and drop what
 * the previous kind left behind, and the later steps read the payload according to that kind. An
 * image payload is a JPEG stream behind a four-byte length, while a sound payload is the plain
 * bytes of its file. Store and Load must agree field by field, with Load skipping the fields that
 * an older file version does not have.
 */
#include "annotation/document/content_record.h"

#include "annotation/document/jpeg_record.h"
#include "annotation/document/parse_int.h"
#include "base/date_size_text.h"
#include "platform/archive.h"
#include "platform/cp932.h"

#include <QBuffer>
#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <QTime>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

namespace kv {

namespace {

constexpr int kThumbnailWidth = 120;
constexpr int kThumbnailHeight = 90;
constexpr int kImageQuality = 95;

// Only a dot after the first character starts an extension: "/a/b.c.wav" gives "b.c", while ".wav"
// stays whole.
std::string TitleWithoutExtension(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) {
        name.resize(dot);
    }
    return name;
}

bool MakeThumbnail(const CRawImage& image, CRawImage& thumbnail) {
    thumbnail.Clear();
    // Fit into 120 x 90 keeping the aspect ratio; never enlarge.
    int64_t w = image.Width();
    int64_t h = image.Height();
    if (w > kThumbnailWidth || h > kThumbnailHeight) {
        // Cross-multiplied comparison of the two aspect ratios without fractions. For 3000 x 1000,
        // 270000 > 120000, so the width limits and the result is 120 x 40. For 1000 x 3000 the
        // height limits and the result is 30 x 90. The lower bound of 1 keeps very long, thin
        // pictures from losing a side.
        if (w * kThumbnailHeight > h * kThumbnailWidth) {
            h = std::max<int64_t>(1, h * kThumbnailWidth / w);
            w = kThumbnailWidth;
        } else {
            w = std::max<int64_t>(1, w * kThumbnailHeight / h);
            h = kThumbnailHeight;
        }
    }
    if (!thumbnail.Create(kStorePageFile, static_cast<int>(w), static_cast<int>(h), image.Type(),
                          image.Orientation(), nullptr, image.Palette(), 96.0f, 96.0f, 100)) {
        return false;
    }
    image.ScaleInto(thumbnail, kScaleBilinear);
    return true;
}

// Clears the target before looking at the source, so the two must be different images. An invalid
// source leaves the target empty.
void CopyThumbnail(const CRawImage& from, CRawImage& to) {
    to.Clear();
    if (from.IsValid()) {
        to.CreateFromRect(from, ImageRect{0, 0, from.Width(), from.Height()});
    }
}

// Written as a byte count and then the raw image. A missing thumbnail is a count of 0, which
// LoadThumbnail takes as "none".
void StoreThumbnail(const CRawImage& thumbnail, Archive& ar) {
    if (!thumbnail.IsValid()) {
        ar.writeInt32(0);
        return;
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The count field is a signed 32-bit number, so a larger stream has to be refused before
    // anything is written.
    if (!thumbnail.WriteRaw(buffer) || bytes.size() > std::numeric_limits<int32_t>::max()) {
        throw ArchiveError(ArchiveError::Cause::Generic, "thumbnail cannot be written");
    }
    ar.writeInt32(static_cast<int32_t>(bytes.size()));
    ar.writeBytes(bytes.constData(), static_cast<size_t>(bytes.size()));
}

void LoadThumbnail(Archive& ar, CRawImage& thumbnail) {
    thumbnail.Clear();
    const int32_t n = ar.readInt32();
    if (n <= 0) {
        return;
    }
    const std::vector<uint8_t> stream = ar.readBytes(static_cast<size_t>(n));
    // fromRawData does not copy: the byte array points into the vector, which therefore has to
    // outlive the buffer reading from it.
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(stream.data()),
                                               static_cast<qsizetype>(stream.size()));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    try {
        thumbnail.ReadRaw(buffer, kStoreHeap, false);
    } catch (const CImageError& e) {
        thumbnail.Clear();
        // Translated so that callers of Load meet a damaged thumbnail as an ArchiveError like
        // other bad data. The half-read image is dropped first.
        throw ArchiveError(ArchiveError::Cause::BadData, std::string("thumbnail: ") + e.what());
    }
}

}  // namespace

void WriteDocumentText(Archive& ar, std::string_view text) {
    try {
        ar.writeString(text);
    } catch (const ArchiveError& e) {
        // Only encoding failures get the quoted text; other archive errors pass through unchanged.
        if (e.cause() != ArchiveError::Cause::BadText) {
            throw;
        }
        std::string quoted(text.substr(0, 80));
        if (text.size() > 80) {
            quoted += "...";
        }
        throw ArchiveError(ArchiveError::Cause::BadText,
                           "the text \"" + quoted + "\" cannot be saved: " + e.what());
    }
}

// ---- record ----

ContentRecord::ContentRecord() : font_(ContentFont::Default()) {}

ContentRecord::ContentRecord(int32_t kind, std::string userName, const ContentTime& time,
                             const ContentArea& area)
    : userName_(std::move(userName)), time_(time), area_(area), font_(ContentFont::Default()), kind_(kind) {}

// Delegates first so that the members are built, then lets the assignment do the copying. A new
// member has to be added to the assignment operator, or copies will silently lack it.
ContentRecord::ContentRecord(const ContentRecord& other) : ContentRecord() {
    *this = other;
}

ContentRecord& ContentRecord::operator=(const ContentRecord& other) {
    // Needed for more than speed: CopyThumbnail clears its target first, so self-assignment would
    // lose the thumbnail.
    if (&other == this) {
        return *this;
    }
    kind_ = other.kind_;
    text_ = other.text_;
    userName_ = other.userName_;
    time_ = other.time_;
    area_ = other.area_;
    payload_ = other.payload_;
    CopyThumbnail(other.thumbnail_, thumbnail_);
    font_ = other.font_;
    color_ = other.color_;
    return *this;
}

ContentRecord::~ContentRecord() = default;

// A line feed gets a carriage return only if none stands before it, so "a\nb\r\n" becomes
// "a\r\nb\r\n" and a second pass changes nothing.
std::string WithStoredLineBreaks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) {
            out += '\r';
        }
        out += text[i];
    }
    return out;
}

void ContentRecord::SetText(const std::string& text) {
    kind_ = kContentText;
    text_ = text;
    payload_.clear();
    thumbnail_.Clear();
}

// The old payload is cleared here because LoadPayloadFromFile leaves it untouched on failure;
// otherwise a sound record could keep the bytes of its former content.
bool ContentRecord::SetFile(const std::string& path) {
    text_.clear();
    payload_.clear();
    thumbnail_.Clear();
    kind_ = kContentSound;
    text_ = MakeCp932SafeText(TitleWithoutExtension(path));
    return LoadPayloadFromFile(path);
}

// Changes the payload only after the whole file has been read. Files above the signed 32-bit limit
// are refused, since Store writes the payload size in such a field.
bool ContentRecord::LoadPayloadFromFile(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    const qint64 size = file.size();
    if (size < 0 || size > std::numeric_limits<int32_t>::max()) {
        return false;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    if (file.read(reinterpret_cast<char*>(bytes.data()), size) != size) {
        return false;
    }
    payload_ = std::move(bytes);
    return true;
}

// The title comes from the path, but the pixels come from the image passed in; the file itself is
// not opened. Area, user name, time, font and colour stay as they are.
bool ContentRecord::SetImage(const std::string& path, const CRawImage& image) {
    text_.clear();
    payload_.clear();
    thumbnail_.Clear();
    kind_ = kContentImage;
    if (!image.IsValid()) {
        return false;
    }
    text_ = MakeCp932SafeText(TitleWithoutExtension(path));
    std::vector<uint8_t> record;
    // WriteJpegRecord appends, hence the fresh vector. If encoding fails, it still holds four zero
    // bytes, which DecodeImage later rejects as a length of 0.
    const bool encoded = WriteJpegRecord(image, kImageQuality, record);
    payload_ = std::move(record);
    MakeThumbnail(image, thumbnail_);
    return encoded;
}

bool ContentRecord::CopyPayloadFrom(std::span<const uint8_t> source) {
    if (source.empty()) {
        return true;
    }
    if (source.size() >= (uint64_t{1} << 32)) {
        return false;
    }
    payload_.assign(source.begin(), source.end());
    return true;
}

// The image may be left unchanged or cleared when this returns false, so callers should use it
// only on success.
bool ContentRecord::DecodeImage(CRawImage& image) const {
    if (kind_ != kContentImage || payload_.empty()) {
        return false;
    }
    return ReadJpegRecord(payload_, image);
}

bool ContentRecord::MakePreviewImage(CRawImage& image) const {
    return DecodeImage(image) && image.ResizeToFit(640, 480, kScaleBilinear);
}

// Text is converted from UTF-8 to CP932, and characters that encoding lacks make the call return
// false. An empty text succeeds with an empty file, whereas an empty payload counts as failure.
bool ContentRecord::WriteTo(std::vector<uint8_t>& file) const {
    file.clear();
    if (kind_ == kContentText) {
        try {
            const std::string bytes = Utf8ToCp932(text_);
            file.assign(bytes.begin(), bytes.end());
            return true;
        } catch (const TextEncodingError&) {
            return false;
        }
    }
    if (payload_.empty()) {
        return false;
    }
    // Image payloads begin with the four-byte length, which a JPEG file of its own must not
    // contain. The minimum keeps the start iterator inside a payload shorter than that.
    const size_t skip = kind_ == kContentImage ? std::min<size_t>(4, payload_.size()) : 0;
    file.assign(payload_.begin() + static_cast<std::ptrdiff_t>(skip), payload_.end());
    return true;
}

// Position and size are scaled by the same width ratio, so the area keeps its proportions. From
// width 4000 to 2000, an area from 100 to 301 becomes left 50 and width 201 / 2 = 100, hence right
// 150.
void ContentRecord::Rescale(int32_t oldWidth, int32_t newWidth, int fitWidth, int fitHeight) {
    if (oldWidth <= 0) {
        return;
    }
    AreaRect r = area_.Rect();
    const auto scale = [&](int64_t v) { return v * newWidth / oldWidth; };
    int64_t w = scale(r.Width());
    int64_t h = scale(r.Height());
    // A side never falls below 2 pixels, so a strongly reduced area does not collapse to nothing.
    w = w <= 1 ? 2 : w;
    h = h <= 1 ? 2 : h;
    const int64_t left = scale(r.left);
    const int64_t top = scale(r.top);
    const auto clamp32 = [](int64_t v) {
        return static_cast<int32_t>(
            std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
    };
    area_.SetRect({clamp32(left), clamp32(top), clamp32(left + w), clamp32(top + h)});

    if (kind_ == kContentImage) {
        CRawImage image;
        if (DecodeImage(image) && image.ResizeToFit(fitWidth, fitHeight, kScaleBilinear)) {
            // SetImage derives the text from its path, here an empty one, so the user's text is
            // set aside and put back. It also renews the thumbnail and encodes the picture again.
            const std::string text = text_;
            SetImage(std::string(), image);
            text_ = text;
        }
    }
}

// ---- archive form ----

void ContentRecord::Serialize(double version, Archive& ar) {
    // The version matters only for reading; Store has a single form.
    if (ar.isStoring()) {
        Store(ar);
    } else {
        Load(version, ar);
    }
}

// The order of these writes is the file format. Load reads the same sequence, so a change here
// needs a matching, version-dependent change there.
void ContentRecord::Store(Archive& ar) const {
    ar.writeInt32(kind_);
    ar.writeInt32(area_.Shape());
    const AreaRect& r = area_.Rect();
    ar.writeInt32(r.left);
    ar.writeInt32(r.top);
    ar.writeInt32(r.right);
    ar.writeInt32(r.bottom);
    WriteDocumentText(ar, text_);
    WriteDocumentText(ar, userName_);
    ar.writeString(FormatTime(time_));
    // Checked before the cast, which would otherwise turn a huge size into a wrong or negative
    // count.
    if (payload_.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
        throw ArchiveError(ArchiveError::Cause::BadData, "content payload too large");
    }
    ar.writeInt32(static_cast<int32_t>(payload_.size()));
    ar.writeBytes(payload_);
    font_.Store(ar);
    ar.writeUInt32(color_);
    area_.PointList().Store(ar);
    StoreThumbnail(thumbnail_, ar);
}

// Each version test guards fields that older files do not contain; reading one too many would
// shift everything after it. Some fields absent from the file, such as the user name, keep their
// current value, so load into a newly constructed record.
void ContentRecord::Load(double v, Archive& ar) {
    int32_t shape = kShapeRectangle;
    kind_ = kContentText;
    // Files up to this version have neither kind nor shape, so their contents are taken as text in
    // a rectangle.
    if (v > 1.01) {
        kind_ = ar.readInt32();
        shape = ar.readInt32();
    }
    AreaRect r;
    r.left = ar.readInt32();
    r.top = ar.readInt32();
    r.right = ar.readInt32();
    r.bottom = ar.readInt32();
    area_.SetRect(r);
    area_.SetShape(shape);
    text_ = ar.readString();
    if (v > 1.0) {
        userName_ = ar.readString();
    }
    time_ = ParseTime(ar.readString());
    if (v > 1.2) {
        const int32_t n = ar.readInt32();
        if (n >= 1) {
            payload_ = ar.readBytes(static_cast<size_t>(n));
        }
    }
    if (v > 1.3) {
        font_.Load(ar);
        color_ = ar.readUInt32();
    }
    if (v > 1.4) {
        area_.PointList().Load(ar);
    }
    // The same version test as for the payload, but the thumbnail is stored last and so must be
    // read after the font, colour and points.
    if (v > 1.2) {
        LoadThumbnail(ar, thumbnail_);
    }
}

// ---- time and display text ----

std::string ContentRecord::FormatTime(const ContentTime& t) {
    // Six 32-bit numbers of at most 11 characters and five separators make 71 characters, so even
    // unchecked values fit.
    char text[96];
    std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                  t.minute, t.second);
    return text;
}

ContentTime ContentRecord::Now() {
    const QDateTime now = GetCurrentSystemTime();  // the clock tests can set
    const QDate d = now.date();
    const QTime t = now.time();
    return {d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second()};
}

// Splits at brackets, spaces, slashes and colons and drops empty pieces, so "(2004/07/15 9:05:30)"
// yields 2004, 07, 15, 9, 05 and 30. Missing pieces come from the current time, except the
// seconds, which become 0. A combination that is no real date or time gives the current time as a
// whole.
ContentTime ContentRecord::ParseTime(std::string_view text) {
    std::vector<std::string_view> pieces;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t at = text.find_first_of("() /:", start);
        const size_t end = at == std::string_view::npos ? text.size() : at;
        if (end > start) {
            pieces.push_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    // Read once, so that all substituted parts belong to the same moment.
    const ContentTime now = Now();
    const auto piece = [&](size_t i, int32_t fallback) {
        return i < pieces.size() ? ParseLeadingInt(pieces[i]) : fallback;
    };
    ContentTime t;
    t.year = piece(0, now.year);
    t.month = piece(1, now.month);
    t.day = piece(2, now.day);
    t.hour = piece(3, now.hour);
    t.minute = piece(4, now.minute);
    t.second = piece(5, 0);
    if (t.year < 2000) {
        t.year += 2000;  // two-digit years of old files
    }
    // The year range of the system's time records.
    if (t.year < 1601 || t.year > 30827 || !QDate::isValid(t.year, t.month, t.day) ||
        !QTime::isValid(t.hour, t.minute, t.second)) {
        return now;
    }
    return t;
}

std::string ContentRecord::FormatDisplayText() const {
    const QLocale locale;  // the program's own, Japanese whatever the system's
    const QDate date(time_.year, time_.month, time_.day);
    const QTime time(time_.hour, time_.minute, time_.second);
    std::string t = text_;
    if (!t.empty()) {
        t += "\r\n";
    }
    std::string u = userName_;
    if (!u.empty()) {
        u += ' ';
    }
    if (date.isValid() && time.isValid()) {
        // The locale's long time form without its time zone, as the system shows times.
        QString timeFormat = locale.timeFormat(QLocale::LongFormat);
        timeFormat.remove(QLatin1Char('t'));
        const std::string dateText = locale.toString(date, QLocale::ShortFormat).toStdString();
        const std::string timeText = locale.toString(time, timeFormat.trimmed()).toStdString();
        return t + "( " + u + " " + dateText + " " + timeText + " )";
    }
    // SetCreationTime and the constructor accept unchecked values; a time that is not valid is
    // shown by its bare numbers, since the locale could not format it.
    char numbers[96];
    std::snprintf(numbers, sizeof numbers, "%04d/%02d/%02d %02d:%02d:%02d", time_.year, time_.month,
                  time_.day, time_.hour, time_.minute, time_.second);
    return t + "( " + u + " " + numbers;
}

}  // namespace kv
