/*
 * Packs a list of paths into one byte block and reads such a block back. The reader treats its
 * input as untrusted: the offset and each terminator are checked against the size before bytes are
 * used, and the paths found before a defect are kept. Narrow paths are copied byte for byte, wide
 * ones are converted to UTF-8.
 */
#include "ui/drop_files_block.h"

#include <climits>
#include <cstdint>
#include <cstring>

namespace {

void PutLE32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    }
}

// Each byte is widened before its shift, because a byte of 0x80 or more moved up by 24 would
// overflow a signed int.
uint32_t GetLE32(const unsigned char* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// The lead byte tells the length and each following byte carries six bits: 0x20AC becomes E2 82
// AC.
void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

void Accept(std::string&& path, std::vector<std::string>& list) {
    if (path.size() < PATH_MAX) {
        list.push_back(std::move(path));
    }
}

}  // namespace

std::string PackDropFilesBlock(const std::vector<std::string>& paths, int x, int y, bool nonClient) {
    std::string block;
    PutLE32(block, kDropFilesHeaderSize);
    PutLE32(block, static_cast<uint32_t>(x));
    PutLE32(block, static_cast<uint32_t>(y));
    PutLE32(block, nonClient ? 1 : 0);
    // The wide flag at byte 16, where the reader looks for it. An empty list still gives 21 bytes,
    // the header and the closing NUL.
    PutLE32(block, 0);
    for (const std::string& path : paths) {
        // A path cannot hold a NUL; one that does would split into two entries, so it is cut there.
        block.append(path.c_str());
        block.push_back('\0');
    }
    block.push_back('\0');
    return block;
}

bool ReadDropFilesBlock(const void* data, size_t size, std::vector<std::string>& list) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    if (!bytes || size < kDropFilesHeaderSize) {
        return !list.empty();
    }
    const uint32_t offset = GetLE32(bytes);
    const bool wide = GetLE32(bytes + 16) != 0;
    if (offset < kDropFilesHeaderSize || offset >= size) {
        return !list.empty();
    }
    size_t pos = offset;
    if (!wide) {
        // A NUL at the start of an entry is the closing one. A block that ends without it is read
        // up to its last whole path.
        while (pos < size && bytes[pos] != 0) {
            const void* nul = std::memchr(bytes + pos, 0, size - pos);
            if (!nul) {
                break;  // unterminated: not a whole path
            }
            const size_t len = static_cast<const unsigned char*>(nul) - (bytes + pos);
            Accept(std::string(reinterpret_cast<const char*>(bytes + pos), len), list);
            pos += len + 1;
        }
        return !list.empty();
    }
    // UTF-16 little-endian paths.
    auto unit = [&](size_t at) { return uint32_t(bytes[at]) | (uint32_t(bytes[at + 1]) << 8); };
    // `pos` advances by 2 after a check that two bytes remain, so `size - pos` cannot wrap below
    // zero; a single odd byte at the end is ignored.
    while (size - pos >= 2 && unit(pos) != 0) {
        std::string path;
        bool terminated = false;
        while (size - pos >= 2) {
            uint32_t u = unit(pos);
            pos += 2;
            if (u == 0) {
                terminated = true;
                break;
            }
            if (u >= 0xD800 && u < 0xDC00 && size - pos >= 2 && unit(pos) >= 0xDC00 && unit(pos) < 0xE000) {
                // Joins a surrogate pair: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
                u = 0x10000 + ((u - 0xD800) << 10) + (unit(pos) - 0xDC00);
                pos += 2;
            } else if (u >= 0xD800 && u < 0xE000) {
                u = 0xFFFD;  // a lone surrogate
            }
            AppendUtf8(path, u);
        }
        if (!terminated) {
            break;
        }
        Accept(std::move(path), list);
    }
    return !list.empty();
}
