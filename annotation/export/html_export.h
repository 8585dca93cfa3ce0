#pragma once

// Writing a document as a small web page: the page (CP932, CR LF), the main image, one picture of
// the area of every top-level content, and the image and sound files of the contents, all beside
// each other in one folder. No widgets: the dialog in front of it reaches the user through the
// hooks.

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "annotation/document/photo_doc_body.h"

namespace kv {

// "%s_%03d.%s" when m is below 1, else "%s_%03d_%03d.%s".
std::string MakeMediaName(const std::string& base, int n, int m, const char* extension);
// Counters of levels 0 to 7: "3-2" for the second child of the third top-level content.
std::string FormatHeadingNumber(const std::array<int, 8>& counters);
// UTF-8 text as page text: CP932 bytes, "&", "<", ">" as entities, characters CP932 lacks as
// numeric character references.
std::string EncodeHtmlText(std::string_view utf8);
// A file name as the value of SRC or HREF: non-ASCII and control bytes of its UTF-8 form and
// "%", "#", "?", "\" percent-encoded, then "&", '"', "<", ">" as entities.
std::string EncodeHtmlUrlName(std::string_view utf8Name);
// The content text's lines joined by "<br>" CR LF (a CR before an LF stays on its line).
void WriteTextLines(std::string& page, std::string_view utf8Text);

class HtmlExport {
public:
    static constexpr int kMaxLevel = 7;

    // `body` is read only while the export runs; its title is the base of every name.
    HtmlExport(PhotoDocBody& body, std::string folder);

    std::string Base() const;
    std::string PageName() const { return Base() + ".htm"; }
    std::string PagePath() const;
    // Every file the export writes, in the order it writes them, the page first.
    std::vector<std::string> TargetPaths() const;

    struct Hooks {
        std::function<void(int lower, int upper)> progressRange;
        std::function<void(int position)> progressPos;
        std::function<bool()> cancelled;
        // Called after content `index` (0-based) is done; tests set the cancel flag here.
        std::function<void(int index)> contentDone;
    };
    enum class Failure { None, Picture, ContentFile, Page };
    struct Result {
        Failure failure = Failure::None;
        std::string failedName;  // the file name that could not be written
        bool cancelled = false;
    };

    // Builds the page in memory while writing the media files, then writes the page (up to a
    // failing file, or whole). Each file goes through a temporary file and a rename.
    Result Run(const Hooks& hooks);

    // The page as it is built; after Run, what was written.
    const std::string& Page() const { return page_; }

private:
    bool WritePage(const Hooks& hooks, Result& result);
    bool ExportPicture(CRawImage& image, const std::string& name);
    bool ExportAreaCrop(const AreaRect& rect, const std::string& name);
    bool WriteContentFile(const ContentRecord& content, const std::string& name);
    std::string Path(const std::string& name) const;

    PhotoDocBody& body_;
    std::string folder_;
    std::string page_;
};

// Writes `bytes` to `path` through a temporary file and a rename; false on any failure (the old
// file untouched).
bool WriteFileAtomically(const std::string& path, std::string_view bytes);

}  // namespace kv
