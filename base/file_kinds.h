// Process-wide facts every window checks the same way: the program's clipboard formats, the
// document, sound and movie kinds by file name, and the pixel sizes of images the windows accept.
#pragma once

#include <QString>

#include <string>
#include <string_view>

namespace kv {

// The four registered clipboard formats; ids are 0 until RegisterClipboardFormats() ran.
struct ClipboardFormatIds {
    unsigned FileCopy = 0;  // "VelmoraZelFileCopyCF": files copied in the browser
    unsigned FileCut = 0;   // "VelmoraZelFileCutCF": files cut in the browser
    unsigned Folder = 0;    // "VelmoraZelFolderCF": a folder of the browser's folder tree
    unsigned PathList = 0;  // "VelmoraZelPathListCF": paths dragged between the windows
};

void RegisterClipboardFormats();
const ClipboardFormatIds& GetClipboardFormatIds();
// The MIME type that carries a registered format in drag and drop and on the clipboard
// (empty for an unknown id).
QString ClipboardFormatMimeType(unsigned id);

bool IsPvnDocumentPath(std::string_view path);
bool IsSoundPath(std::string_view path);
bool IsMoviePath(std::string_view path);

inline constexpr unsigned kMinWindowImageSide = 8;
inline constexpr unsigned kMaxWindowImageSide = 3840;

// Both sides within 8..3840, compared unsigned so that a negative side is refused.
bool IsImageSizeAllowed(int width, int height);
// The tests of image files, which ask the importer plug-ins, are in imageio/importable_file.h.

}  // namespace kv
