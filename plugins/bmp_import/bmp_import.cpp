// BMP.IPL: reads Windows bitmap files of 1, 4, 8, 16, 24 or 32 bits per pixel, uncompressed, with
// bit-field masks or run-length encoded, and delivers the rows as a bottom-up DIB stores them.
// No state survives a call.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include "imageio/plugin_api.h"

namespace {

constexpr int64_t kMaxSide = 65535;
// Needed besides kMaxSide: an image within the side limit can still be far larger, about 17 GB for
// 65535 by 65535 pixels at 32 bits.
constexpr int64_t kMaxBytes = int64_t(1) << 31;

const PluginInfoRecord kImportInfo[] = {{".BMP", "BMP.IPL"}};
constexpr char kImportName[] = "BMP";

// Owns a read-only descriptor and closes it on every return path. Copying is disabled because two
// owners would close the same descriptor twice.
class File {
public:
    explicit File(const char* path) : m_fd(path ? open(path, O_RDONLY | O_CLOEXEC) : -1) {}
    ~File() {
        if (m_fd >= 0)
            close(m_fd);
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    bool IsOpen() const { return m_fd >= 0; }
    // Reads up to n bytes at offset; returns the count read, -1 on error.
    int64_t ReadAt(void* p, int64_t n, int64_t at) const {
        int64_t done = 0;
        while (done < n) {
            // pread takes an explicit position, so reads do not depend on each other's order. A
            // partial read resumes at the first byte still wanted.
            const ssize_t r = pread(m_fd, static_cast<char*>(p) + done, size_t(n - done), off_t(at + done));
            if (r < 0 && errno == EINTR)
                continue;
            if (r < 0)
                return -1;
            // End of file is not an error here; callers that need all n bytes must compare the
            // returned count.
            if (r == 0)
                break;
            done += r;
        }
        return done;
    }
    int64_t Size() const {
        struct stat st {};
        return fstat(m_fd, &st) == 0 ? int64_t(st.st_size) : -1;
    }

private:
    int m_fd;
};

// Builds the value byte by byte, so it needs neither an aligned pointer nor a little-endian
// machine: 36 04 00 00 gives 0x436, or 1078.
uint32_t U32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t U16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}

struct Headers {
    uint32_t offBits = 0;
    KvBitmapInfoHeader info{};
    // The info header size as the file states it. It is kept apart because ReadHeaders sets
    // info.biSize to 40, while ReadPixels needs the real size to find the colour table.
    uint32_t headerSize = 0;
};

// Fills h from the first 54 bytes: the 14-byte file header and the first 40 bytes of the info
// header. It checks only the length and the signature; dimensions, bit count and compression are
// left to the callers.
int16_t ReadHeaders(const File& f, Headers& h) {
    uint8_t fh[14], ih[40];
    if (f.ReadAt(fh, 14, 0) != 14)
        return KV_STATUS_READ_ERROR;
    // The letters "BM" read as a little-endian number: 'B' (0x42) is the low byte, 'M' (0x4D) the
    // high one.
    if (U16(fh) != 0x4D42)
        return KV_STATUS_UNSUPPORTED;
    if (f.ReadAt(ih, 40, 14) != 40)
        return KV_STATUS_READ_ERROR;
    h.offBits = U32(fh + 10);
    h.info = KvBitmapInfoHeaderFromBytes(ih);
    h.headerSize = h.info.biSize;
    h.info.biSize = 40;
    return KV_STATUS_OK;
}

// Translates the bit count into the host's type and channel layout. For any other count it returns
// false and leaves ri untouched, which is how callers reject such files.
bool TypeOfBits(int bits, RawImageInfo& ri) {
    switch (bits) {
        case 1:
            ri.type = 1, ri.channels = 1, ri.bitsPerChannel = 1, ri.packedOrIndexed = 1;
            return true;
        case 4:
            ri.type = 4, ri.channels = 1, ri.bitsPerChannel = 4, ri.packedOrIndexed = 1;
            return true;
        case 8:
            ri.type = 8, ri.channels = 1, ri.bitsPerChannel = 8, ri.packedOrIndexed = 1;
            return true;
        case 16:
            ri.type = 9, ri.channels = 3, ri.bitsPerChannel = 5, ri.packedOrIndexed = 1;
            return true;
        case 24:
            ri.type = 11, ri.channels = 3, ri.bitsPerChannel = 8, ri.packedOrIndexed = 0;
            return true;
        case 32:
            ri.type = 12, ri.channels = 4, ri.bitsPerChannel = 8, ri.packedOrIndexed = 0;
            return true;
        default:
            return false;
    }
}

// Rows are padded to a multiple of 4 bytes: 10 pixels at 24 bits take 240 bits, and (240 + 31) /
// 32 * 4 gives 32 bytes rather than 30.
int64_t RowBytes(int bits, int64_t width) {
    return (int64_t(bits) * width + 31) / 32 * 4;
}

// Run-length decoders. Every run, delta and absolute run is clipped to the image: pixels outside
// the rows are dropped and decoding goes on; the compressed block is never read past its end.
struct RleTarget {
    uint8_t* buffer;
    int64_t width, height, stride;
    // The next pixel to write. Row 0 is the first row in the buffer, which is the bottom of the
    // picture.
    int64_t x = 0, y = 0;
    void Put8(uint8_t v) {
        if (x >= 0 && x < width && y >= 0 && y < height)
            buffer[y * stride + x] = v;
        // The position moves on even when the pixel was dropped, so later pixels keep their place.
        ++x;
    }
    void Put4(uint8_t v) {  // v in the low nibble
        if (x >= 0 && x < width && y >= 0 && y < height) {
            uint8_t& b = buffer[y * stride + x / 2];
            // Two pixels share a byte, the even x in the high nibble, and the other nibble must
            // survive. Pixel x = 5 goes into the low nibble of byte 2.
            b = (x & 1) ? uint8_t((b & 0xF0) | (v & 0x0F)) : uint8_t((b & 0x0F) | (v << 4));
        }
        ++x;
    }
    void EndOfLine() {
        if (x != 0) {
            x = 0;
            ++y;
        }
    }
};

// Reads the block as byte pairs. A non-zero first byte is a repeat count for the second; a zero
// first byte makes the second an escape code or the length of an absolute run. Decoding stops at
// the end code, at the end of the block or once y passes the last row, and whatever was not
// reached keeps its earlier contents.
void DecodeRle(const uint8_t* block, int64_t size, RleTarget& t, bool four) {
    int64_t i = 0;
    while (i + 1 < size && t.y < t.height) {
        const uint8_t first = block[i], second = block[i + 1];
        i += 2;
        if (first != 0) {
            // The run alternates the byte's two nibbles for 4-bit pixels, high one first.
            for (int k = 0; k < first && t.x < t.width; ++k) {
                if (four)
                    t.Put4((k & 1) ? (second & 0x0F) : (second >> 4));
                else
                    t.Put8(second);
            }
            continue;
        }
        if (second == 0) {
            t.EndOfLine();
        } else if (second == 1) {
            // Code 1 marks the end of the bitmap; bytes after it are ignored.
            return;
        } else if (second == 2) {
            if (i + 1 >= size)
                return;
            // Code 2 skips pixels: the next two bytes are unsigned offsets, so the position can
            // only move right and towards later rows.
            t.x += block[i];
            t.y += block[i + 1];
            i += 2;
        } else {
            // From 3 up, the second byte counts literal pixels, and their data is padded to an
            // even number of bytes. Five 4-bit pixels take 3 bytes and are padded to 4, so i must
            // advance by 4 to meet the next pair.
            const int64_t bytes = four ? (second + 1) / 2 : second;
            const int64_t padded = (bytes + 1) / 2 * 2;
            for (int k = 0; k < second; ++k) {
                const int64_t at = i + (four ? k / 2 : k);
                if (at >= size)
                    return;
                if (four)
                    t.Put4((k & 1) ? (block[at] & 0x0F) : (block[at] >> 4));
                else
                    t.Put8(block[at]);
            }
            i += padded;
        }
    }
}

// Validates the headers, reads the colour table, then fills pixels. The caller must provide
// RowBytes(bits, width) * height bytes, and a palette, if given, with room for 1 << bits entries,
// or 3 for 16-bit files.
int16_t ReadPixels(const char* path, void* pixels, KvRgbQuad* palette, ProgressProc progress, void* context) {
    File f(path);
    if (!f.IsOpen())
        return KV_STATUS_OPEN_FAILED;
    // A non-zero answer from the host means cancel; without a callback nothing is ever cancelled.
    auto ask = [&](int at) { return progress && progress(at, 100, context) != 0; };
    Headers h;
    uint8_t fh[14];
    // The signature is tested before the first progress call, so a file of another kind is refused
    // without calling back to the host. ReadHeaders then reads the same bytes again.
    if (f.ReadAt(fh, 14, 0) != 14)
        return KV_STATUS_READ_ERROR;
    if (U16(fh) != 0x4D42)
        return KV_STATUS_UNSUPPORTED;
    if (ask(10))
        return KV_STATUS_CANCELLED;
    const int16_t hs = ReadHeaders(f, h);
    if (hs != KV_STATUS_OK)
        return hs;
    if (ask(20))
        return KV_STATUS_CANCELLED;
    const KvBitmapInfoHeader& b = h.info;
    const int bits = b.biBitCount;
    RawImageInfo ri{};
    if (!TypeOfBits(bits, ri))
        return KV_STATUS_UNSUPPORTED;
    // Top-down files, which have a negative height, are refused here. These limits also keep the
    // 64-bit size calculation below from overflowing.
    if (b.biWidth <= 0 || b.biHeight <= 0 || b.biWidth > kMaxSide || b.biHeight > kMaxSide)
        return KV_STATUS_UNSUPPORTED;
    const int64_t stride = RowBytes(bits, b.biWidth);
    const int64_t total = stride * b.biHeight;
    if (total > kMaxBytes)
        return KV_STATUS_UNSUPPORTED;

    // The colour table follows the info header, whatever its size; 16-bit files get their masks.
    if (bits < 24 && palette) {
        const int maxEntries = bits == 16 ? 3 : 1 << bits;
        // A colour count of 0 or one beyond the maximum means a full table: a 4-bit file stating 0
        // or 300 gets 16 entries.
        const int entries =
            (b.biClrUsed >= 1 && b.biClrUsed <= uint32_t(maxEntries)) ? int(b.biClrUsed) : maxEntries;
        // Masks sit right after the first 40 header bytes, at 14 + 40 = 54. A colour table comes
        // after the whole header, so a 124-byte header puts it at 138; the stated size is held
        // between 40 and 1024.
        const int64_t tableStart =
            bits == 16 ? 54 : 14 + std::max<int64_t>(40, std::min<int64_t>(h.headerSize, 1024));
        // The table may not run into the pixel data. If the pixels start at or before the table,
        // the difference is not positive and nothing is read.
        const int64_t available = int64_t(h.offBits) - tableStart;
        const int64_t n = std::min<int64_t>(int64_t(entries) * 4, available);
        if (n > 0 && f.ReadAt(palette, n, tableStart) < 0)
            return KV_STATUS_READ_ERROR;
    }
    if (ask(30))
        return KV_STATUS_CANCELLED;

    int16_t status = KV_STATUS_OK;
    switch (b.biCompression) {
        case 0:  // BI_RGB
        case 3:  // BI_BITFIELDS: rows from bfOffBits, delivered as stored
            if (b.biCompression == 3 && bits != 16 && bits != 32)
                return KV_STATUS_UNSUPPORTED;
            if (ask(40))
                return KV_STATUS_CANCELLED;
            if (ask(60))
                return KV_STATUS_CANCELLED;
            // One read is enough because the file's rows already have the padding and bottom-up
            // order that the host receives.
            if (f.ReadAt(pixels, total, h.offBits) < 0)
                status = KV_STATUS_READ_ERROR;
            break;
        case 1:    // BI_RLE8
        case 2: {  // BI_RLE4
            const bool four = b.biCompression == 2;
            if (bits != (four ? 4 : 8))
                return KV_STATUS_UNSUPPORTED;
            const int64_t fileSize = f.Size();
            if (fileSize < 0)
                return KV_STATUS_SEEK_ERROR;
            // The compressed length is taken as everything from the pixel offset to the end of the
            // file. It is negative when the offset lies past the end; the block is then empty and
            // the image stays all zero.
            const int64_t size = std::min<int64_t>(fileSize - int64_t(h.offBits), kMaxBytes);
            std::vector<uint8_t> block;
            try {
                block.assign(size_t(std::max<int64_t>(size, 0)), 0);
            } catch (const std::bad_alloc&) {
                return KV_STATUS_NO_MEMORY;
            }
            if (size > 0 && f.ReadAt(block.data(), size, h.offBits) != size)
                return KV_STATUS_READ_ERROR;
            // Run-length data may skip pixels or end early, so the buffer is cleared first to give
            // those pixels a defined value.
            std::memset(pixels, 0, size_t(total));
            RleTarget t{static_cast<uint8_t*>(pixels), b.biWidth, b.biHeight, stride};
            DecodeRle(block.data(), int64_t(block.size()), t, four);
            break;
        }
        default:
            return KV_STATUS_UNSUPPORTED;
    }
    // The answer is ignored, since the work is finished and there is nothing left to cancel.
    ask(100);
    return status;
}

}  // namespace

extern "C" {

KV_PLUGIN_EXPORT extern const char STRING_2000[];
const char STRING_2000[] = "BMP";

#include "plugins/common/import_entries.h"

KV_PLUGIN_EXPORT int16_t ImageDIBInfoExProc(const char* path, const KvRect*, KvBitmapInfoHeader* header,
                                            int32_t) {
    File f(path);
    if (!f.IsOpen())
        return KV_STATUS_OPEN_FAILED;
    Headers h;
    const int16_t s = ReadHeaders(f, h);
    if (s != KV_STATUS_OK)
        return s;
    if (header) {
        *header = h.info;
        // Run-length data is expanded before delivery, so the header must not announce the file's
        // compression.
        header->biCompression = 0;
    }
    return KV_STATUS_OK;
}

// Does not look at the compression or the size limits, so success here does not guarantee that
// ReadPixels accepts the file.
KV_PLUGIN_EXPORT int16_t ImageRawInfoExProc(const char* path, const KvRect*, RawImageInfo* info, int32_t) {
    File f(path);
    if (!f.IsOpen())
        return KV_STATUS_OPEN_FAILED;
    Headers h;
    const int16_t s = ReadHeaders(f, h);
    if (s != KV_STATUS_OK)
        return s;
    RawImageInfo ri{};
    if (!TypeOfBits(h.info.biBitCount, ri))
        return KV_STATUS_UNSUPPORTED;
    // 1 stands for bottom-up rows, the same meaning WriteBmp gives to its orientation argument.
    ri.orientation = 1;
    ri.width = h.info.biWidth;
    ri.height = h.info.biHeight;  // a top-down file keeps its negative height, which hosts refuse
    // Converts pixels per metre to dots per inch: 3780 * 0.0254 is about 96.
    ri.xResolution = float(h.info.biXPelsPerMeter * 0.0254);
    ri.yResolution = float(h.info.biYPelsPerMeter * 0.0254);
    if (info)
        *info = ri;
    return KV_STATUS_OK;
}

KV_PLUGIN_EXPORT int16_t ImageDIBDataExProc(const char* path, const KvRect*, void* pixels, KvRgbQuad* palette,
                                            const ImportColorSource*, const ImportColorTarget*,
                                            const ImportColorTarget*, ProgressProc progress, int32_t, int32_t,
                                            void* context) {
    if (!pixels)
        return KV_STATUS_UNSUPPORTED;
    try {
        return ReadPixels(path, pixels, palette, progress, context);
    } catch (...) {
        return KV_STATUS_NO_MEMORY;
    }
}

KV_PLUGIN_EXPORT int16_t ImageRawDataExProc(const char* path, const KvRect* hint, void* pixels,
                                            KvRgbQuad* palette, const ImportColorSource* source,
                                            const ImportColorTarget* working,
                                            const ImportColorTarget* monitor, ProgressProc progress,
                                            int32_t pass, int32_t flags, void* context) {
    // Raw rows and DIB rows have the same layout for this format, so one reader serves both
    // entries.
    return ImageDIBDataExProc(path, hint, pixels, palette, source, working, monitor, progress, pass, flags,
                              context);
}

}  // extern "C"
