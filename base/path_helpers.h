// Taking paths apart and putting them together, file kinds by extension, forbidden name
// characters and file-dialog filters. Paths are UTF-8 with '/' as the separator; kinds compare
// extensions without regard to case.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kv {

// The text after the last dot that follows the last separator (a name starting with a dot has
// the rest as its extension). Returns false, with `out` empty, when there is none.
bool GetExtensionPart(std::string_view path, std::string& out, bool withDot, char separator = '/');
// The name after the last separator (the whole path without one), without its extension unless
// `withExtension`. Returns whether the result is not empty.
bool GetFileTitlePart(std::string_view path, std::string& out, bool withExtension, char separator = '/');
// The path up to the separator before the name; empty for a bare name; "/" for a name right
// under the root.
bool GetFolderPart(std::string_view path, std::string& out, char separator = '/');
// The folder and the name with one separator between them; an empty folder gives the name.
std::string JoinPath(std::string_view folder, std::string_view name);

bool IsJpegFile(std::string_view path);
bool IsTiffFile(std::string_view path);
bool IsTiffExtension(std::string_view extension);
bool IsVrwFile(std::string_view path);
bool IsBmpFile(std::string_view path);
bool IsWavFile(std::string_view path);
bool IsMovieFile(std::string_view path);
// Whether the path's extension equals `extension` (without dot), ignoring case.
bool HasExtension(std::string_view path, std::string_view extension);

// True when the text holds one of \ / : , * ? " < > | (names must travel to other systems too).
bool ContainsInvalidFileNameChar(std::string_view text);

// The extensions (without dot) of the patterns of filter number `filter` (from 1) of a filter
// text made of (description, pattern list) pairs, each field ended by `separator`. False when
// there is no such filter or its pattern list is empty.
bool GetFilterExtensions(std::string_view filterText, int filter, std::vector<std::string>& list,
                         char separator);

}  // namespace kv
