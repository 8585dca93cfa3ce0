// File helpers: sizes, folder listing, folder creation, unique names, the read-only test, the
// desktop's type name and icon of a file, and the dropped-file lists of drag and drop.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class QMimeData;

namespace kv {

// The size of a regular file (symbolic links followed); -1 when it is missing, not a regular
// file, or the path is too long.
std::int64_t GetFileSize64(const std::string& path);
// The size as FormatByteSize gives it; empty when the size is unknown.
std::string FormatFileSize(const std::string& path);

// The desktop's description of the file's type ("JPEG image") and the theme icon name for it.
std::string GetShellTypeName(const std::string& path);
std::string GetShellIconName(const std::string& path);

// Lists the folder in the order the file system gives: `files` (cleared first) receives the full
// paths of regular files whose extension is in `extensions` (case-insensitive; empty list or an
// entry "*": every file); `folders` (appended to) receives the sub-folders. Names starting with a
// dot are hidden and skipped. Symbolic links are skipped whatever they point to, so a link can
// neither bring in a file from elsewhere nor loop the folder tree; entries that are neither
// regular files nor folders (pipes, sockets, devices) are skipped too.
bool ListFolderFiles(const std::string& folder, const std::vector<std::string>& extensions,
                     std::vector<std::string>& files, std::vector<std::string>& folders);

// The companion of `path` with another extension ("IMG_0001.JPG" -> "IMG_0001.wav"): the path of
// the regular file in the same folder whose name is the path's title, a dot and `extension`,
// compared without regard to case. Empty when there is none; with several, the exact spelling
// (title as given, extension upper-case) wins, else the first the folder lists.
std::string FindCompanionFile(const std::string& path, std::string_view extension);
// Whether two paths name the same file (the same device and inode), however they are spelt.
bool IsSameFile(const std::string& a, const std::string& b);

// True when the folder exists or was created together with its missing parents.
bool CreateFolderTree(const std::string& path);

// A file name (not a path) for `path` that does not exist yet in its folder: the path's own name
// when it is free, else the name without a trailing "<separator><digits>" suffix followed by
// separator and 1, 2, 3, ...: "New~2.wav" when New.wav and New~1.wav exist. The extension is
// appended when `appendExtension` is set.
bool MakeUniqueFileName(const std::string& path, std::string& out, bool appendExtension,
                        char suffixSeparator);

// Read-only means the owner-write bit is clear (not an access() check, which root always passes).
bool IsReadOnlyFile(const std::string& path);
// Shows the read-only message with the path and returns true when the file is read-only.
bool WarnIfReadOnly(const std::string& path);

// A file list as drag and drop carries it (text/uri-list: one file URL a line, CRLF-ended).
QByteArray BuildDropFilesBlock(const std::vector<std::string>& paths);
// Appends the local absolute paths of a file list (other URLs and comment lines are skipped). Paths are
// taken as they are: double quotes are legal in file names. True when `list` is then not empty.
bool GetDroppedFiles(const QByteArray& block, std::vector<std::string>& list);
bool GetDroppedFiles(const QMimeData* data, const QString& mimeType, std::vector<std::string>& list);

}  // namespace kv
