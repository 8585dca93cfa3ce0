/*
 * Splits and joins path strings, tests file kinds by extension and reads the extensions out of
 * dialog filter texts. It works on the text alone and never touches the file system. The kind
 * tests that take a path get its extension from GetExtensionPart, which looks only at the name
 * after the last separator, so a dot in a folder name does not count.
 */
#include "base/path_helpers.h"

#include "base/text_helpers.h"

#include <strings.h>

namespace kv {

namespace {

std::string_view NamePart(std::string_view path, char separator) {
    const auto sep = path.rfind(separator);
    return sep == std::string_view::npos ? path : path.substr(sep + 1);
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    // Comparing the sizes first keeps strncasecmp inside both views, which need not end in a zero
    // byte.
    return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

bool ExtensionIsOneOf(std::string_view path, std::initializer_list<std::string_view> extensions) {
    std::string ext;
    if (!GetExtensionPart(path, ext, false)) {
        return false;
    }
    for (std::string_view candidate : extensions) {
        if (EqualsIgnoringCase(ext, candidate)) {
            return true;
        }
    }
    return false;
}

}  // namespace

// The last dot decides: "photo.tar.gz" gives "gz". A name ending in a dot returns true, with empty
// text unless the dot is wanted.
bool GetExtensionPart(std::string_view path, std::string& out, bool withDot, char separator) {
    const std::string_view name = NamePart(path, separator);
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos) {
        out.clear();
        return false;
    }
    out = name.substr(withDot ? dot : dot + 1);
    return true;
}

// Without the extension, ".profile" leaves nothing, so the result is false.
bool GetFileTitlePart(std::string_view path, std::string& out, bool withExtension, char separator) {
    std::string_view name = NamePart(path, separator);
    if (!withExtension) {
        const auto dot = name.rfind('.');
        if (dot != std::string_view::npos) {
            name = name.substr(0, dot);
        }
    }
    out = name;
    return !out.empty();
}

// Returns true even for a bare name, so a caller has to test `out` to learn whether there was a
// folder.
bool GetFolderPart(std::string_view path, std::string& out, char separator) {
    const auto sep = path.rfind(separator);
    if (sep == std::string_view::npos) {
        out.clear();
    } else if (sep == 0) {
        out.assign(1, separator);
    } else {
        out = path.substr(0, sep);
    }
    return true;
}

std::string JoinPath(std::string_view folder, std::string_view name) {
    std::string out(folder);
    if (!folder.empty() && folder.back() != '/') {
        out += '/';
    }
    out += name;
    return out;
}

bool IsJpegFile(std::string_view path) {
    return ExtensionIsOneOf(path, {"JPEG", "JPG", "JPE"});
}
bool IsTiffFile(std::string_view path) {
    return ExtensionIsOneOf(path, {"TIFF", "TIF"});
}
bool IsTiffExtension(std::string_view extension) {
    return EqualsIgnoringCase(extension, "TIFF") || EqualsIgnoringCase(extension, "TIF");
}
bool IsVrwFile(std::string_view path) {
    return ExtensionIsOneOf(path, {"VRW"});
}
bool IsBmpFile(std::string_view path) {
    return ExtensionIsOneOf(path, {"BMP"});
}
bool IsWavFile(std::string_view path) {
    return ExtensionIsOneOf(path, {"WAV"});
}
bool IsMovieFile(std::string_view path) {
    return ExtensionIsOneOf(path, {"AVI", "MOV"});
}
bool HasExtension(std::string_view path, std::string_view extension) {
    return ExtensionIsOneOf(path, {extension});
}

bool ContainsInvalidFileNameChar(std::string_view text) {
    return text.find_first_of("\\/:,*?\"<>|") != std::string_view::npos;
}

// For "JPEG|*.jpg|TIFF|*.tif;*.tiff|" with '|' and filter 2, the loop skips the first pair, "TIFF"
// is read as the description and the patterns yield "tif" and "tiff". Past the end nextField gives
// empty fields, so an empty description counts as the end of the filters. On false `list` is left
// as it was.
bool GetFilterExtensions(std::string_view filterText, int filter, std::vector<std::string>& list,
                         char separator) {
    if (filter < 1) {
        return false;
    }
    std::size_t pos = 0;
    // The next field, ended by the separator or by the end of the text.
    auto nextField = [&]() {
        const auto end = filterText.find(separator, pos);
        const std::string_view field =
            filterText.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        pos = end == std::string_view::npos ? filterText.size() : end + 1;
        return field;
    };
    for (int i = 1; i < filter; ++i) {
        if (nextField().empty()) {
            return false;
        }
        nextField();
    }
    if (nextField().empty()) {
        return false;
    }
    const std::string_view patterns = nextField();
    if (patterns.empty()) {
        return false;
    }
    SplitString(patterns, list, ';', false);
    for (std::string& entry : list) {
        // A pattern without a dot becomes an empty entry, because GetExtensionPart clears `ext`.
        std::string ext;
        GetExtensionPart(entry, ext, false, '/');
        entry = ext;
    }
    return true;
}

}  // namespace kv
