#pragma once

// The dropped-file block the program's own clipboard formats carry: a 20-byte header (offset of the
// file list, drop point x and y, non-client flag, wide flag; little-endian 32-bit values), then each
// path followed by one NUL, and one more NUL at the end. Paths are the file system's own bytes; the
// wide flag is 0. Blocks with the wide flag set (UTF-16 paths) are read too.

#include <cstddef>
#include <string>
#include <vector>

inline constexpr size_t kDropFilesHeaderSize = 20;

std::string PackDropFilesBlock(const std::vector<std::string>& paths, int x = 0, int y = 0,
                               bool nonClient = false);

// Appends the block's paths to `list`; true when `list` then holds at least one entry. A malformed
// block (short header, an offset outside the data, an unterminated path) yields the paths that were
// whole; a path of PATH_MAX bytes or more is skipped.
bool ReadDropFilesBlock(const void* data, size_t size, std::vector<std::string>& list);
