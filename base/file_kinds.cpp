#include "base/file_kinds.h"

#include "base/path_helpers.h"

#include <array>

namespace kv {

namespace {

constexpr std::array<const char*, 4> kFormatNames = {"VelmoraZelFileCopyCF", "VelmoraZelFileCutCF",
                                                     "VelmoraZelFolderCF", "VelmoraZelPathListCF"};
// Registered formats get ids from this base, as registered window formats do on the desktop the
// program came from; the numbers only have to differ from the predefined formats.
constexpr unsigned kFirstRegisteredFormat = 0xC000;

ClipboardFormatIds g_formatIds;

}  // namespace

void RegisterClipboardFormats() {
    g_formatIds.FileCopy = kFirstRegisteredFormat;
    g_formatIds.FileCut = kFirstRegisteredFormat + 1;
    g_formatIds.Folder = kFirstRegisteredFormat + 2;
    g_formatIds.PathList = kFirstRegisteredFormat + 3;
}

const ClipboardFormatIds& GetClipboardFormatIds() {
    return g_formatIds;
}

QString ClipboardFormatMimeType(unsigned id) {
    if (g_formatIds.FileCopy == 0 || id < kFirstRegisteredFormat || id >= kFirstRegisteredFormat + 4) {
        return {};
    }
    return QStringLiteral("application/x-") + QLatin1String(kFormatNames[id - kFirstRegisteredFormat]);
}

bool IsPvnDocumentPath(std::string_view path) {
    return HasExtension(path, "PVN");
}
bool IsSoundPath(std::string_view path) {
    return IsWavFile(path);
}
bool IsMoviePath(std::string_view path) {
    return IsMovieFile(path);
}

bool IsImageSizeAllowed(int width, int height) {
    const auto w = static_cast<unsigned>(width);
    const auto h = static_cast<unsigned>(height);
    return w >= kMinWindowImageSide && w <= kMaxWindowImageSide && h >= kMinWindowImageSide &&
           h <= kMaxWindowImageSide;
}

}  // namespace kv
