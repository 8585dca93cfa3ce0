/*
 * Turns a camera's tagged text into three parallel lists holding the kind, rectangle and disk path
 * of each linked file. Parse loads the file for ParseText, which converts it to UTF-8 and pulls
 * out tags and attributes through small readers that all consume the same view, rest_. The main
 * image value and the latest posLink rectangle are carried forward, so they must come before the
 * links that rely on them. Each link goes through ResolveLinkedPath and is dropped when that
 * returns an empty path.
 */
#include "annotation/document/camera_annotation.h"

#include "annotation/document/content_record.h"
#include "annotation/document/parse_int.h"
#include "platform/cp932.h"

#include <QFile>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <limits>
#include <stdexcept>

namespace kv {

namespace {

// Descriptions are a few hundred bytes; anything this large is not one.
constexpr qint64 kMaxDescriptionBytes = 16 * 1024 * 1024;

// Empty pieces are kept: "/DCIM/F1/P1.JPG" gives "", "DCIM", "F1" and "P1.JPG". Even an empty text
// gives one piece, so callers may use back() and end() - 1 unchecked. The pieces point into the
// text and must not outlive it.
std::vector<std::string_view> SplitAll(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(separator, start);
        pieces.push_back(
            text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) {
            return pieces;
        }
        start = at + 1;
    }
}

int32_t Clamp32(int64_t v) {
    return static_cast<int32_t>(
        std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// "/a/b" gives "/a", "/a" gives "/", and a name without a slash gives an empty string. The root is
// its own parent, so a loop that climbs needs its own stop.
std::string ParentFolder(const std::string& path) {
    const size_t at = path.find_last_of('/');
    if (at == std::string::npos) {
        return {};
    }
    return at == 0 ? std::string("/") : path.substr(0, at);
}

std::string Join(const std::string& folder, std::string_view name) {
    if (folder.empty()) {
        return std::string(name);
    }
    std::string out = folder;
    if (out.back() != '/') {
        out += '/';
    }
    out += name;
    return out;
}

// `path` equals `root` or lies below it, compared component by component.
bool IsUnder(const std::filesystem::path& path, const std::filesystem::path& root) {
    // Whole components are compared, so "/card2" does not count as lying below "/card" as it would
    // with a plain prefix test.
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++p) {
        if (r->empty() && std::next(r) == root.end()) {
            break;  // a trailing separator
        }
        if (p == path.end() || *p != *r) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::string CameraAnnotation::ResolveLinkedPath(const std::string& baseFolder,
                                                std::string_view mainImageValue,
                                                std::string_view sourceValue) {
    for (std::string_view piece : SplitAll(sourceValue, '/')) {
        if (piece == "..") {
            return {};
        }
    }
    // The camera root: the base folder less as many folders as the camera's path of the photo has.
    std::string root = baseFolder;
    const auto mainPieces = SplitAll(mainImageValue, '/');
    // The last piece is the photo's file name and is left out. "/DCIM/F1/P1.JPG" has two folders,
    // so the base folder "/mnt/DCIM/F1" leads to the root "/mnt".
    const auto folders = std::count_if(mainPieces.begin(), mainPieces.end() - 1,
                                       [](std::string_view piece) { return !piece.empty(); });
    for (long i = 0; i < folders && root != "/" && !root.empty(); ++i) {
        root = ParentFolder(root);
    }

    // Walk up the camera's folders of the photo and the base folder together until the source
    // lies below one of them; the match is replaced at the start only.
    std::string folder = baseFolder;
    std::string_view m = mainImageValue;
    std::string resolved;
    while (!m.empty()) {
        const size_t cut = m.find_last_of('/');
        m = cut == std::string_view::npos ? std::string_view() : m.substr(0, cut);
        // The slash test keeps "/DCIM/F1" from matching "/DCIM/F10/S.WAV". With the base folder
        // "/mnt/DCIM/F1", the source "/DCIM/F2/S.WAV" fails at "/DCIM/F1", matches at "/DCIM" one
        // step up and becomes "/mnt/DCIM/F2/S.WAV".
        if (!m.empty() && sourceValue.size() > m.size() && sourceValue.substr(0, m.size()) == m &&
            sourceValue[m.size()] == '/') {
            resolved = Join(folder, sourceValue.substr(m.size() + 1));
            break;
        }
        folder = ParentFolder(folder);
    }
    if (resolved.empty()) {
        // No common folder: the source's own folders below the camera root.
        std::string_view rest = sourceValue;
        while (!rest.empty() && rest.front() == '/') {
            rest.remove_prefix(1);
        }
        resolved = Join(root, rest);
    }

    std::error_code error;
    // Resolving both paths follows symbolic links, so a link that points outside the root is
    // refused too. The weak form accepts a file that does not exist, so a returned path is no
    // proof that the file is there.
    const auto canonicalRoot = std::filesystem::weakly_canonical(root, error);
    if (error) {
        return {};
    }
    const auto canonical = std::filesystem::weakly_canonical(resolved, error);
    if (error || !IsUnder(canonical, canonicalRoot)) {
        return {};
    }
    return resolved;
}

// The delimiter is consumed but a ">" is left unread. The next attribute name then comes back
// empty, which ends the attribute loop in ParseText.
std::string CameraAnnotation::ReadToken(char delimiter) {
    size_t i = 0;
    while (i < rest_.size() && rest_[i] != delimiter && rest_[i] != '>') {
        ++i;
    }
    std::string token(rest_.substr(0, i));
    if (i < rest_.size() && rest_[i] == delimiter) {
        ++i;
    }
    rest_.remove_prefix(i);
    return token;
}

std::string CameraAnnotation::ReadTagName() {
    const size_t open = rest_.find('<');
    if (open == std::string_view::npos) {
        rest_ = {};
        return {};
    }
    rest_.remove_prefix(open + 1);
    return ReadToken(' ');
}

std::string CameraAnnotation::ReadAttributeName() {
    while (!rest_.empty() && std::isspace(static_cast<unsigned char>(rest_.front()))) {
        rest_.remove_prefix(1);
    }
    std::string name = ReadToken('=');
    // The slash of a self-closing "/>" is read as a name; turning it into an empty one ends the
    // attributes there.
    return name == "/" ? std::string() : name;
}

std::string CameraAnnotation::ReadAttributeValue() {
    if (rest_.empty() || rest_.front() != '"') {
        return {};
    }
    rest_.remove_prefix(1);
    return ReadToken('"');
}

bool CameraAnnotation::SkipToAnnotation() {
    for (;;) {
        const size_t open = rest_.find('<');
        if (open == std::string_view::npos) {
            rest_ = {};
            return false;
        }
        rest_.remove_prefix(open);
        // Only looks ahead: rest_ stays on the "<", so ReadTagName can read the same tag again
        // with its attributes. The name must match whole, up to a space or ">".
        std::string_view probe = rest_.substr(1);
        const size_t end = probe.find_first_of(" >");
        if (probe.substr(0, end) == "Annotation") {
            return true;
        }
        rest_.remove_prefix(1);
    }
}

void CameraAnnotation::ParseText(std::string_view text, const std::string& descriptionPath) {
    text = text.substr(0, text.find('\0'));
    const std::string utf8 = Cp932ToUtf8(text);
    // rest_ views this local string, so it is emptied on the way out, also when an exception
    // passes through.
    rest_ = utf8;
    descriptionPath_ = descriptionPath;
    mainImagePath_.clear();
    kinds_.clear();
    rects_.clear();
    paths_.clear();
    descriptionFolder_ = ParentFolder(descriptionPath);
    baseFolder_ = ParentFolder(descriptionFolder_);

    // The result can be ignored: when no such tag exists rest_ is empty, the first tag name is
    // empty too, and the lists stay empty.
    SkipToAnnotation();
    std::string mainValue;
    AreaRect current;
    try {
        for (;;) {
            const std::string tag = ReadTagName();
            if (tag.empty() || tag == "/Annotation") {
                break;
            }
            std::string position, size, source;
            bool haveMain = false;
            for (std::string name = ReadAttributeName(); !name.empty(); name = ReadAttributeName()) {
                std::string value = ReadAttributeValue();
                if (tag == "Annotation" && name == "mainImage") {
                    mainValue = std::move(value);
                    haveMain = true;
                } else if (name == "position") {
                    position = std::move(value);
                } else if (name == "areaSize") {
                    size = std::move(value);
                } else if (name == "source") {
                    source = std::move(value);
                }
            }
            if (tag == "Annotation") {
                if (haveMain) {
                    const std::string_view last = SplitAll(mainValue, '/').back();
                    // A name taken from the file must stay a name inside the base folder.
                    mainImagePath_ = (last.empty() || last == "." || last == "..") ? std::string()
                                                                                   : Join(baseFolder_, last);
                }
            } else if (tag == "posLink") {
                const auto pos = SplitAll(position, ' ');
                const auto extent = SplitAll(size, ' ');
                if (pos.size() < 2 || extent.size() < 2) {
                    throw std::invalid_argument(
                        "annotation description: position or areaSize needs two numbers");
                }
                // Position and size become edges: "100 50" with "40 30" gives 100, 50, 140, 80.
                // The sums are made in 64 bits and then clamped, so a large size stops at the
                // 32-bit limit and does not wrap.
                const int64_t left = ParseLeadingInt(pos[0]);
                const int64_t top = ParseLeadingInt(pos[1]);
                current = {Clamp32(left), Clamp32(top), Clamp32(left + ParseLeadingInt(extent[0])),
                           Clamp32(top + ParseLeadingInt(extent[1]))};
            } else if (tag == "linkedImg" || tag == "linkedSnd") {
                std::string path = ResolveLinkedPath(baseFolder_, mainValue, source);
                if (!path.empty()) {
                    // The three lists grow together, so one index fits them all. Several links
                    // inside one posLink repeat its rectangle.
                    kinds_.push_back(tag == "linkedImg" ? kContentImage : kContentSound);
                    rects_.push_back(current);
                    paths_.push_back(std::move(path));
                }
            }
        }
    } catch (...) {
        rest_ = {};
        // Entries gathered before the exception stay in the lists; the next parse clears them.
        throw;
    }
    rest_ = {};
}

bool CameraAnnotation::Parse(const std::string& descriptionPath) {
    QFile file(QString::fromStdString(descriptionPath));
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    const qint64 size = file.size();
    // Checked before the buffer is allocated, so an oversized file costs no memory.
    if (size < 0 || size > kMaxDescriptionBytes) {
        return false;
    }
    std::string text(static_cast<size_t>(size), '\0');
    if (file.read(text.data(), size) != size) {
        return false;
    }
    ParseText(text, descriptionPath);
    return true;
}

}  // namespace kv
