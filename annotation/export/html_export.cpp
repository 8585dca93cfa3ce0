/*
 * Walks a document's contents once, building an HTML page in memory while it writes each media
 * file the page refers to, and saves the page last. Run drives this through WritePage, which
 * appends to the shared page buffer and stops at the first file that fails. File names and heading
 * numbers come from one walker, which must see the contents in document order; TargetPaths repeats
 * the same walk without writing, so both must number alike. Text leaves the encoders as CP932 or
 * ASCII bytes ready to append, never to be encoded a second time.
 */
#include "annotation/export/html_export.h"

#include <QString>

#include <algorithm>
#include <cstdio>

#include "base/atomic_target.h"
#include "base/path_helpers.h"
#include "base/reg_settings.h"
#include "image/image_type.h"
#include "imageio/image_exporter.h"
#include "platform/cp932.h"

namespace kv {

namespace {

constexpr const char* kCrLf = "\r\n";

// The stored level comes from the document and is used as an index into eight counters, so it is
// forced into range: -3 becomes 0 and 12 becomes 7.
int ClampLevel(int32_t level) {
    return std::clamp<int32_t>(level, 0, HtmlExport::kMaxLevel);
}

void Line(std::string& page, std::string_view text) {
    page += text;
    page += kCrLf;
}

// The charset declared here must agree with the bytes EncodeHtmlText produces; change both
// together or not at all.
void WriteHtmlHead(std::string& page) {
    Line(page, "<HTML>");
    Line(page, "<HEAD>");
    // Without it a browser in a UTF-8 locale guesses and garbles the text and non-ASCII links.
    Line(page, "<META http-equiv=\"Content-Type\" content=\"text/html; charset=Shift_JIS\">");
    Line(page, "<TITLE></TITLE>");
    Line(page, "</HEAD>");
    Line(page, "<BODY>");
}

void WriteHtmlTail(std::string& page) {
    Line(page, "</BODY>");
    Line(page, "</HTML>");
}

void WriteHtmlBreak(std::string& page) {
    Line(page, "<br>");
}
void WriteHtmlRule(std::string& page) {
    Line(page, "<hr>");
}

// The "./" keeps a name with a colon, such as "a:b_001.jpg", from being read as a URL with a
// scheme.
void WriteHtmlImage(std::string& page, const std::string& name) {
    Line(page, "<IMG SRC=\"./" + EncodeHtmlUrlName(name) + "\">");
}

void WriteHtmlLink(std::string& page, const std::string& name, const std::string& text) {
    Line(page, "<A HREF=\"./" + EncodeHtmlUrlName(name) + "\">" + EncodeHtmlText(text) + "</A>");
}

// "name<br>" then the picture element and "<br>".
void WritePictureBlock(std::string& page, const std::string& name) {
    page += EncodeHtmlText(name);
    WriteHtmlBreak(page);
    WriteHtmlImage(page, name);
    WriteHtmlBreak(page);
}

// The names of the media files in the order the export walks the contents.
struct NameWalker {
    // Copied into every name. The counters below start at zero, so a child that comes before any
    // top-level content gets heading "0-1" and file number 000, as in "ANO_000_001.jpg", which
    // differs from the main picture "ANO_000.jpg".
    std::string base;
    std::array<int, 8> counters{};
    int topNumber = 0;
    // Images and sounds are numbered apart, so the first of each shares its digits and differs by
    // extension only. Both count through all nested levels below one top-level content.
    int imageNumber = 1;
    int soundNumber = 1;

    // Advances to the content; returns its area picture name when it is top-level, else "".
    std::string Enter(int32_t storedLevel) {
        const int level = ClampLevel(storedLevel);
        counters[level]++;
        // Deeper counters restart under a new parent. Levels 0, 1, 1, 0, 1 give the headings 1,
        // 1-1, 1-2, 2, 2-1.
        for (int i = level + 1; i < 8; ++i) counters[i] = 0;
        if (level != 0)
            return {};
        ++topNumber;
        imageNumber = 1;
        soundNumber = 1;
        return MakeMediaName(base, topNumber, 0, "jpg");
    }
    // The file of an image or sound content (empty for other kinds); takes its number.
    std::string TakeFileName(int32_t kind) {
        // The number is used up by the call, so call this exactly once per content and after
        // Enter, which sets the top number and restarts the counts.
        if (kind == kContentImage)
            return MakeMediaName(base, topNumber, imageNumber++, "jpg");
        if (kind == kContentSound)
            return MakeMediaName(base, topNumber, soundNumber++, "wav");
        return {};
    }
};

// Splits the code point into six-bit groups behind a lead byte that tells the length: U+3042
// becomes E3 81 82.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

}  // namespace

std::string MakeMediaName(const std::string& base, int n, int m, const char* extension) {
    // Holds only the numbers and punctuation, at most 25 characters for two ints, so the length of
    // the base does not matter. Three digits are a minimum: 2 and 3 give "_002_003.", while 1000
    // gives "_1000.".
    char numbers[48];
    if (m < 1)
        std::snprintf(numbers, sizeof numbers, "_%03d.", n);
    else
        std::snprintf(numbers, sizeof numbers, "_%03d_%03d.", n, m);
    return base + numbers + extension;
}

std::string FormatHeadingNumber(const std::array<int, 8>& counters) {
    // Trailing zeros are dropped but zeros in between stay, so a level 2 content directly under
    // the first top-level one reads "1-0-1".
    size_t deepest = 0;
    for (size_t i = 0; i < counters.size(); ++i)
        if (counters[i] != 0)
            deepest = i;
    std::string text = std::to_string(counters[0]);
    for (size_t i = 1; i <= deepest; ++i) text += "-" + std::to_string(counters[i]);
    return text;
}

// Quotes pass through unchanged, so the result suits element text and not an attribute value.
// Ill-formed UTF-8 has already become U+FFFD when the loop sees it.
std::string EncodeHtmlText(std::string_view utf8) {
    std::string out;
    const QString text = QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
    for (char32_t c : text.toUcs4()) {
        switch (c) {
            case '&':
                out += "&amp;";
                continue;
            case '<':
                out += "&lt;";
                continue;
            case '>':
                out += "&gt;";
                continue;
            default:
                break;
        }
        if (c < 0x80) {
            out += char(c);
            continue;
        }
        // Converting one character at a time confines a failure to that character; converting the
        // whole text at once would lose the rest with it.
        std::string one;
        AppendUtf8(one, c);
        try {
            out += Utf8ToCp932(one);
        } catch (const TextEncodingError&) {
            out += "&#" + std::to_string(uint32_t(c)) + ";";
        }
    }
    return out;
}

// Works on bytes, and its output is plain ASCII, so links do not depend on the page's charset. "&"
// becomes an entity because the browser undoes entities before it reads the URL: "A#1&2.jpg" gives
// "A%231&amp;2.jpg".
std::string EncodeHtmlUrlName(std::string_view utf8Name) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char ch : utf8Name) {
        const auto b = uint8_t(ch);
        if (b >= 0x80 || b < 0x20 || b == 0x7F || b == '%' || b == '#' || b == '?' || b == '\\') {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 15];
        } else if (b == '&') {
            out += "&amp;";
        } else if (b == '"') {
            out += "&quot;";
        } else if (b == '<') {
            out += "&lt;";
        } else if (b == '>') {
            out += "&gt;";
        } else {
            out += char(b);
        }
    }
    return out;
}

// Splitting before decoding is sound because an LF byte never occurs inside a multi-byte UTF-8
// sequence. "a\nb" gives two lines with one break between them; the last line gets none, so
// callers add it. Empty text adds nothing.
void WriteTextLines(std::string& page, std::string_view utf8Text) {
    size_t start = 0;
    for (;;) {
        const size_t lf = utf8Text.find('\n', start);
        page += EncodeHtmlText(utf8Text.substr(start, lf == std::string_view::npos ? lf : lf - start));
        if (lf == std::string_view::npos)
            return;
        page += "<br>";
        page += kCrLf;
        start = lf + 1;
    }
}

bool WriteFileAtomically(const std::string& path, std::string_view bytes) {
    CAtomicTarget target;
    if (!target.Open(path))
        return false;
    // A failed write skips the commit, so incomplete bytes never replace the file at the path.
    if (!target.Write(bytes.data(), bytes.size()) || !target.Commit()) {
        target.Abandon();
        return false;
    }
    return true;
}

HtmlExport::HtmlExport(PhotoDocBody& body, std::string folder) : body_(body), folder_(std::move(folder)) {}

// An untitled document still needs a non-empty base, otherwise its page would be called just
// ".htm".
std::string HtmlExport::Base() const {
    return body_.title.empty() ? std::string("ANO") : body_.title;
}

std::string HtmlExport::Path(const std::string& name) const {
    return JoinPath(folder_, name);
}

std::string HtmlExport::PagePath() const {
    return Path(PageName());
}

// Enter and TakeFileName must be called in the same order as in WritePage, or the listed paths
// stop matching the written files.
std::vector<std::string> HtmlExport::TargetPaths() const {
    std::vector<std::string> paths{PagePath(), Path(MakeMediaName(Base(), 0, 0, "jpg"))};
    NameWalker names{Base()};
    for (const ContentTreeItem& item : body_.contents) {
        const std::string area = names.Enter(item.level);
        if (!area.empty())
            paths.push_back(Path(area));
        const std::string file = names.TakeFileName(item.record.Kind());
        if (!file.empty())
            paths.push_back(Path(file));
    }
    return paths;
}

// Turns any exception, including one from building the exporter, into false, so that WritePage can
// name the failed file and Run can still save the page.
bool HtmlExport::ExportPicture(CRawImage& image, const std::string& name) {
    try {
        CImageExporter exporter(GetExporterMask());
        exporter.Export(Path(name), image);
        return true;
    } catch (...) {
        return false;
    }
}

bool HtmlExport::ExportAreaCrop(const AreaRect& rect, const std::string& name) {
    // The area may reach past the picture, so it is clipped first: left -10 and right 700 on a 640
    // wide image become 0 and 640. An area wholly outside ends up empty and counts as a failure.
    ImageRect r{std::max(rect.left, 0), std::max(rect.top, 0), std::min(rect.right, body_.mainImage.Width()),
                std::min(rect.bottom, body_.mainImage.Height())};
    CRawImage crop;
    if (r.IsEmpty() || !crop.CreateFromRect(body_.mainImage, r))
        return false;
    return ExportPicture(crop, name);
}

bool HtmlExport::WriteContentFile(const ContentRecord& content, const std::string& name) {
    std::vector<uint8_t> bytes;
    if (!content.WriteTo(bytes))
        return false;
    return WriteFileAtomically(Path(name),
                               std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

bool HtmlExport::WritePage(const Hooks& hooks, Result& result) {
    // Always returns false, so a caller can record the failure and leave in one statement.
    const auto fail = [&](Failure failure, const std::string& name) {
        result.failure = failure;
        result.failedName = name;
        return false;
    };
    const int count = int(body_.contents.size());
    if (hooks.progressRange)
        hooks.progressRange(0, count + 1);
    WriteHtmlHead(page_);
    const std::string mainName = MakeMediaName(Base(), 0, 0, "jpg");
    // The markup goes in before the file is written, so after a failure the page still refers to
    // the picture that is missing.
    WritePictureBlock(page_, mainName);
    if (!ExportPicture(body_.mainImage, mainName))
        return fail(Failure::Picture, mainName);
    WriteHtmlRule(page_);
    if (hooks.progressPos)
        hooks.progressPos(1);
    NameWalker names{Base()};
    for (int i = 0; i < count; ++i) {
        // Asked only between contents, so a content is either absent or complete with its files.
        if (hooks.cancelled && hooks.cancelled()) {
            result.cancelled = true;
            // Leaves the loop rather than the method: the closing tags are still added, and the
            // cancelled page is well ended, unlike one cut short by a failure.
            break;
        }
        const ContentTreeItem& item = body_.contents[size_t(i)];
        const ContentRecord& content = item.record;
        const std::string area = names.Enter(item.level);
        if (!area.empty()) {
            WritePictureBlock(page_, area);
            if (!ExportAreaCrop(content.Area().Rect(), area))
                return fail(Failure::Picture, area);
        }
        // Needs the counters Enter has just advanced. Contents of every kind take a heading
        // number, even those that print nothing.
        const std::string heading = FormatHeadingNumber(names.counters);
        const std::string file = names.TakeFileName(content.Kind());
        switch (content.Kind()) {
            case kContentText:
                page_ += EncodeHtmlText(heading + " ");
                WriteTextLines(page_, content.GetText());
                WriteHtmlBreak(page_);
                break;
            case kContentImage:
                page_ += EncodeHtmlText(heading + " " + file);
                WriteHtmlBreak(page_);
                WriteTextLines(page_, content.GetText());
                WriteHtmlBreak(page_);
                WriteHtmlImage(page_, file);
                WriteHtmlBreak(page_);
                break;
            case kContentSound:
                WriteHtmlLink(page_, file, heading + " " + file);
                WriteHtmlBreak(page_);
                WriteTextLines(page_, content.GetText());
                WriteHtmlBreak(page_);
                break;
            default:
                break;
        }
        // Text contents have an empty file name and are skipped here.
        if (!file.empty() && !WriteContentFile(content, file))
            return fail(Failure::ContentFile, file);
        WriteHtmlRule(page_);
        if (hooks.progressPos)
            hooks.progressPos(i + 1);
        if (hooks.contentDone)
            hooks.contentDone(i);
    }
    WriteHtmlTail(page_);
    return true;
}

HtmlExport::Result HtmlExport::Run(const Hooks& hooks) {
    Result result;
    // Lets the same object run again without the former page in front of the new one.
    page_.clear();
    WritePage(hooks, result);
    // The page is written whatever happened: up to a failing file, or whole.
    if (!WriteFileAtomically(PagePath(), page_) && result.failure == Failure::None) {
        // The first failure is kept, since a bad media file says more than a page that failed
        // after it. The write stands first in the condition so that it happens even then.
        result.failure = Failure::Page;
        result.failedName = PageName();
    }
    return result;
}

}  // namespace kv
