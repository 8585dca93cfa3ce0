/*
 * Holds an uncompressed bitmap of 1 to 32 bits per pixel with bottom-up rows and a colour table
 * for the shallow depths, and loads, writes, draws, converts, scales, rotates and dithers it.
 * Create checks the limits and allocates; operations that replace the image build a separate
 * bitmap through it and move that in last, so a failure keeps the old image. Pixel coordinates
 * count from the top, hence the m_height - 1 - y passed to StoredRow. StretchInto picks dithering
 * (HalftoneDraw) or the nearest-pixel copy (BlitInto), and HalftoneDraw ends in an undithered
 * draw, so the two do not call each other endlessly.
 */
#include "image/dib_bitmap.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "image/pixel_helpers.h"
#include "image/raw_image.h"
#include "image/resampler.h"

namespace kv {

namespace {


// Depths that Create accepts. 15 is allowed here, but both loaders refuse it on their own.
bool ValidDepth(int bits) {
    return bits == 1 || bits == 4 || bits == 8 || bits == 15 || bits == 16 || bits == 24 || bits == 32;
}

// Table size that goes with a depth: 2, 16 or 256 entries for 1, 4 or 8 bits, and 0 for deeper
// images, which have no table.
int DefaultColorCount(int bits) {
    return bits <= 8 ? 1 << bits : 0;
}

// The Put and Get helpers work byte by byte, low byte first, so the stored form depends on neither
// the byte order of the machine nor the alignment of the pointer.
void PutU16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void PutU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
uint32_t GetU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t GetU16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}

// QIODevice::read may deliver fewer bytes than asked, so it is repeated until n bytes have
// arrived. End of data and an error both give false, with the stream left wherever the last read
// stopped; n of 0 succeeds without reading.
bool ReadExact(QIODevice& in, void* p, int64_t n) {
    char* d = static_cast<char*>(p);
    while (n > 0) {
        const qint64 r = in.read(d, n);
        if (r <= 0)
            return false;
        d += r;
        n -= r;
    }
    return true;
}

// Reads and discards instead of seeking, so that it also works on a sequential device. A count of
// 0 or less does nothing and succeeds.
bool Skip(QIODevice& in, int64_t n) {
    char buf[256];
    while (n > 0) {
        const int64_t k = std::min<int64_t>(n, sizeof(buf));
        if (!ReadExact(in, buf, k))
            return false;
        n -= k;
    }
    return true;
}

struct Rgb {
    uint8_t r, g, b;
};

// Smallest squared distance in RGB. The largest possible distance is 3 * 255 * 255 = 195075, well
// below the starting value, so a non-empty table always yields a real match. On a tie the lowest
// index wins, and an empty table gives 0.
int NearestIndex(const std::vector<RgbQuad>& table, Rgb c) {
    int best = 0;
    int bestD = 1 << 30;
    for (size_t i = 0; i < table.size(); ++i) {
        const int dr = table[i].red - c.r, dg = table[i].green - c.g, db = table[i].blue - c.b;
        const int d = dr * dr + dg * dg + db * db;
        if (d < bestD) {
            bestD = d;
            best = int(i);
            if (d == 0)
                break;
        }
    }
    return best;
}

}  // namespace

void CDibBitmap::Release() {
    m_width = m_height = m_bitCount = 0;
    // 3779 is what KvDpiToPelsPerMeter gives for 96 dpi (3779.53, truncated). Since Create calls
    // Release, a newly created bitmap starts with this resolution and callers that want to keep
    // another must copy it over afterwards.
    m_xppm = m_yppm = 3779;
    // Swapping with an empty vector gives the pixel memory back at once; clear() would keep the
    // capacity.
    std::vector<uint8_t>().swap(m_bits);
    m_colors.clear();
}

int64_t CDibBitmap::GetStride() const {
    return ComputeStride(m_width, m_bitCount, false);
}

int CDibBitmap::GetChannelCount() const {
    return ChannelsOfDepth(m_bitCount);
}
int CDibBitmap::GetBitsPerChannel() const {
    return BitsPerChannelOfDepth(m_bitCount);
}

// The default covers depth 15 as well as the empty bitmap, whose depth is 0.
ImageTypeCode CDibBitmap::GetImageType() const {
    switch (m_bitCount) {
        case 1:
            return kTypeBits1;
        case 4:
            return kTypeBits4;
        case 8:
            return kTypeIndexed8;
        case 16:
            return kTypeBgr555;
        case 24:
            return kTypeBgr24;
        case 32:
            return kTypeBgrx32;
        default:
            return kTypeUnknown;
    }
}

// Replaces the image. With `bits`, ComputeDibSize bytes are copied in the stored row order and
// `fill` is ignored; otherwise the pixels get the colour nearest to `fill`. Neither `bits` nor
// `palette` may point into this bitmap, because Release drops both buffers before they are read.
bool CDibBitmap::Create(int width, int height, int bitCount, const uint8_t* bits, const RgbQuad* palette,
                        ColorRef fill) {
    if (width <= 0 || height <= 0 || !ValidDepth(bitCount))
        return false;
    if (width > kMaxImageSide || height > kMaxImageSide)
        return false;
    // The side limits are tested before this product is formed, and the byte limit before memory
    // is requested, so a size from a damaged header ends here as a plain false.
    const int64_t size = ComputeDibSize(width, height, bitCount);
    if (size > kMaxImageBytes)
        return false;
    // Allocated before Release, so that running out of memory leaves the present image untouched.
    // resize also zeroes the bytes, which the 32-bit fill below relies on for the fourth byte.
    std::vector<uint8_t> pixels;
    try {
        pixels.resize(size_t(size));
    } catch (const std::bad_alloc&) {
        return false;
    }
    Release();
    m_width = width;
    m_height = height;
    m_bitCount = bitCount;
    m_bits = std::move(pixels);
    const int colors = DefaultColorCount(bitCount);
    if (colors > 0) {
        // A caller's palette must have the full number of entries for the depth, for example 256
        // at 8 bits even if the image uses fewer.
        const RgbQuad* table = palette ? palette : GetDefaultPalette(colors);
        m_colors.assign(table, table + colors);
    }
    if (bits) {
        std::memcpy(m_bits.data(), bits, size_t(size));
        return true;
    }
    // `fill` carries red in its low byte: 0x0000FF is red and 0xFF0000 is blue.
    const Rgb c{uint8_t(fill), uint8_t(fill >> 8), uint8_t(fill >> 16)};
    const int64_t stride = GetStride();
    switch (bitCount) {
        case 1:
        case 4:
        case 8: {
            // The index is repeated over a whole byte so that one memset fills the image: index 1
            // becomes 0xFF at 1 bit, and index 5 becomes 0x55 at 4 bits.
            const int idx = NearestIndex(m_colors, c);
            uint8_t v = uint8_t(idx);
            if (bitCount == 1)
                v = idx ? 0xFF : 0x00;
            if (bitCount == 4)
                v = uint8_t(idx << 4 | idx);
            std::memset(m_bits.data(), v, m_bits.size());
            break;
        }
        case 15:
        case 16: {
            // Five bits per channel with red on top. Red 255, green 128, blue 0 gives 31 << 10 |
            // 16 << 5 | 0 = 0x7E00.
            const uint16_t w = uint16_t((c.r >> 3) << 10 | (c.g >> 3) << 5 | (c.b >> 3));
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) PutU16(m_bits.data() + y * stride + 2 * x, w);
            break;
        }
        // 24 and 32 bits share this loop. Only blue, green and red are written, so the fourth byte
        // of a 32-bit pixel stays 0.
        default: {
            const int px = bitCount / 8;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    uint8_t* p = m_bits.data() + y * stride + int64_t(x) * px;
                    p[0] = c.b;
                    p[1] = c.g;
                    p[2] = c.r;
                }
            break;
        }
    }
    return true;
}

// 300 dpi is stored as 11811 pixels per metre. The fraction is cut off, so converting back does
// not give exactly 300.
void CDibBitmap::SetResolutionDpi(float xdpi, float ydpi) {
    m_xppm = KvDpiToPelsPerMeter(xdpi);
    m_yppm = KvDpiToPelsPerMeter(ydpi);
}

// Describes the bitmap as it is held in memory. The colour counts are 0 for images without a
// table, and biSizeImage is the byte count that WritePackedDib later writes.
void CDibBitmap::FillHeader(KvBitmapInfoHeader& h) const {
    h = KvMakeBitmapInfoHeader(m_width, m_height, m_bitCount, m_xppm, m_yppm);
    h.biSizeImage = uint32_t(GetStride() * m_height);
    h.biClrUsed = uint32_t(m_colors.size());
    h.biClrImportant = uint32_t(m_colors.size());
}

// ---- loading ----

bool CDibBitmap::LoadPackedDib(QIODevice& in) {
    // Expects the info header at the current position, followed by the colour table and the
    // pixels. The parts are read strictly in that order, with no seeking, so a sequential device
    // will do.
    uint8_t raw[40];
    if (!ReadExact(in, raw, 40))
        return false;
    const KvBitmapInfoHeader h = KvBitmapInfoHeaderFromBytes(raw);
    // Longer headers are accepted because their first 40 bytes have the same layout; the remainder
    // is skipped further down. The upper bound keeps a damaged size field from swallowing the
    // stream.
    if (h.biSize < 40 || h.biSize > 1024)
        return false;
    // Rows are bottom-up; sizes are checked before anything is allocated.
    if (h.biWidth <= 0 || h.biHeight <= 0 || h.biWidth > kMaxImageSide || h.biHeight > kMaxImageSide)
        return false;
    if (!ValidDepth(h.biBitCount) || h.biBitCount == 15)
        return false;
    if (h.biCompression != KV_BI_RGB && h.biCompression != KV_BI_BITFIELDS)
        return false;
    if (!Skip(in, int64_t(h.biSize) - 40))
        return false;
    // A count of 0 in the header means the full table for the depth: 256 entries at 8 bits, none
    // above 8. Deep images may still state a count, and that table has to be read to reach the
    // pixels.
    int64_t colors =
        h.biClrUsed ? int64_t(h.biClrUsed) : (h.biBitCount <= 8 ? int64_t(1) << h.biBitCount : 0);
    if (colors > 256)
        colors = 0;
    // With bit fields, three 4-byte masks stand where the table would be. They are read only to
    // move on to the pixels and are not copied into the palette.
    if (h.biCompression == KV_BI_BITFIELDS)
        colors = 3;
    std::vector<RgbQuad> table(static_cast<size_t>(colors));
    if (colors > 0 && !ReadExact(in, table.data(), colors * 4))
        return false;
    const int64_t size = ComputeDibSize(h.biWidth, h.biHeight, h.biBitCount);
    if (size > kMaxImageBytes)
        return false;
    // A device that knows its size is checked before the pixel memory is allocated, so a short
    // file with a large header costs nothing. A sequential device cannot tell; there the read
    // below fails instead.
    if (!in.isSequential() && in.size() - in.pos() < size)
        return false;
    CDibBitmap dib;
    std::vector<RgbQuad> palette;
    if (h.biBitCount <= 8) {
        // Create needs a full table, so a shorter one is padded with zero entries: an 8-bit image
        // with 16 stored colours gets 240 more. A longer table is cut to the size of the depth.
        palette.assign(size_t(DefaultColorCount(h.biBitCount)), RgbQuad{});
        if (h.biCompression == KV_BI_RGB)
            std::copy_n(table.begin(), std::min(table.size(), palette.size()), palette.begin());
    }
    if (!dib.Create(h.biWidth, h.biHeight, h.biBitCount, nullptr, palette.empty() ? nullptr : palette.data(),
                    0))
        return false;
    // The stored rows are already bottom-up, so the block can be read straight into the pixel
    // buffer.
    if (!ReadExact(in, dib.m_bits.data(), size))
        return false;
    // Set only now, because Create has just put the default resolution in place.
    dib.m_xppm = h.biXPelsPerMeter;
    dib.m_yppm = h.biYPelsPerMeter;
    *this = std::move(dib);
    return true;
}

bool CDibBitmap::LoadFromStream(QIODevice& in) {
    // Remembered because the test for a file header uses up 14 bytes; the device-dependent record
    // has to be read again from its first byte.
    const qint64 start = in.pos();
    uint8_t fh[14];
    // After the 14-byte file header the data is a packed bitmap. The pixels are taken to follow
    // the table directly; the offset field of the file header is not used.
    if (ReadExact(in, fh, 14) && fh[0] == 'B' && fh[1] == 'M')
        return LoadPackedDib(in);
    // A device-dependent bitmap record: type, width, height, bytes per row, planes, bits per
    // pixel, bits pointer; rows top-down, as many bytes per row as the record says.
    if (in.isSequential() || !in.seek(start))
        return false;
    uint8_t rec[24];
    if (!ReadExact(in, rec, 24))
        return false;
    // The fields are picked by fixed offsets, and the final 4 bytes, the bits pointer, are ignored
    // since it means nothing outside the process that stored it.
    const int32_t width = int32_t(GetU32(rec + 4)), height = int32_t(GetU32(rec + 8));
    const int32_t rowBytes = int32_t(GetU32(rec + 12));
    const int bits = GetU16(rec + 18);
    if (width <= 0 || height <= 0 || rowBytes <= 0 || !ValidDepth(bits) || bits == 15)
        return false;
    if (width > kMaxImageSide || height > kMaxImageSide || int64_t(rowBytes) * height > kMaxImageBytes)
        return false;
    // A row must be long enough for its pixels, or the copy below would read past the row buffer.
    // 10 pixels of 24 bits need 30 bytes, so 32 bytes per row pass and 28 do not.
    if ((int64_t(width) * bits + 7) / 8 > rowBytes)
        return false;
    if (in.size() - in.pos() < int64_t(rowBytes) * height)
        return false;
    CDibBitmap dib;
    if (!dib.Create(width, height, bits, nullptr, nullptr, 0))
        return false;
    std::vector<uint8_t> row(static_cast<size_t>(rowBytes));
    const int64_t used = (int64_t(width) * bits + 7) / 8;
    for (int y = 0; y < height; ++y) {
        if (!ReadExact(in, row.data(), rowBytes))
            return false;
        // The record's first row is the top one and goes to the highest stored row. Only the bytes
        // with pixels are copied, since the padding of the record and of the stored row may
        // differ.
        std::memcpy(dib.StoredRow(height - 1 - y), row.data(), size_t(used));
    }
    *this = std::move(dib);
    return true;
}

bool CDibBitmap::LoadFromGlobal(const QByteArray& packedDib) {
    if (packedDib.isEmpty())
        return false;
    // QBuffer wants a non-const array. The copy shares its data with the argument and must be
    // declared before the buffer, so that it outlives it.
    QByteArray copy = packedDib;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    return LoadPackedDib(buffer);
}

// Without `force`, only a name ending in bmp, in upper or lower case, is opened; `force` leaves
// the decision to the contents.
bool CDibBitmap::LoadBmpFile(const QString& path, bool force) {
    if (!force && QFileInfo(path).suffix().toLower() != QLatin1String("bmp"))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return LoadFromStream(file);
}

// ---- writing ----

bool CDibBitmap::WritePackedDib(QIODevice& out, int dpi) const {
    // Writes header, colour table and pixels one after the other, the form LoadPackedDib reads. A
    // failed write gives false but does not take back what has already gone out.
    if (!IsValid())
        return false;
    KvBitmapInfoHeader h;
    FillHeader(h);
    // The caller's dpi replaces the bitmap's own resolution in the output only; the members stay
    // as they are.
    h.biXPelsPerMeter = h.biYPelsPerMeter = KvDpiToPelsPerMeter(dpi);
    uint8_t raw[40];
    KvBitmapInfoHeaderToBytes(h, raw);
    if (out.write(reinterpret_cast<const char*>(raw), 40) != 40)
        return false;
    const qint64 tableBytes = qint64(m_colors.size()) * 4;
    if (tableBytes && out.write(reinterpret_cast<const char*>(m_colors.data()), tableBytes) != tableBytes)
        return false;
    return out.write(reinterpret_cast<const char*>(m_bits.data()), qint64(h.biSizeImage)) ==
           qint64(h.biSizeImage);
}

bool CDibBitmap::WriteBmpFile(QIODevice& out, int dpi) const {
    // Tested here although WritePackedDib tests it too, because otherwise an empty bitmap would
    // leave a lone file header in the output.
    if (!IsValid())
        return false;
    const uint32_t colors = uint32_t(m_colors.size());
    const uint32_t imageSize = uint32_t(GetStride() * m_height);
    uint8_t fh[14] = {'B', 'M'};
    // 54 is the 14-byte file header plus the 40-byte info header. With 256 colours the pixels
    // start at 4 * 256 + 54 = 1078, and the file size is that plus the pixel bytes.
    PutU32(fh + 2, imageSize + 4 * colors + 54);
    PutU32(fh + 10, 4 * colors + 54);
    if (out.write(reinterpret_cast<const char*>(fh), 14) != 14)
        return false;
    return WritePackedDib(out, dpi);
}

QByteArray CDibBitmap::CopyToGlobalDib() const {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!WritePackedDib(buffer, 96))
        return {};
    return bytes;
}

// ---- queries ----

bool CDibBitmap::GetPaletteEntries(RgbQuad* out) const {
    // `out` must have room for the whole table, 2, 16 or 256 entries depending on the depth.
    if (m_colors.empty() || !out)
        return false;
    for (size_t i = 0; i < m_colors.size(); ++i)
        out[i] = RgbQuad{m_colors[i].blue, m_colors[i].green, m_colors[i].red, 0};
    return true;
}

// Returns the colour with red in the low byte. -1 stands for a point outside the image and for
// depths not handled here (4, 15, 16 and 32), so test the sign before unpacking.
int64_t CDibBitmap::GetPixel(int x, int y) const {
    if (!IsValid() || x < 0 || y < 0 || x >= m_width || y >= m_height)
        return -1;
    const uint8_t* row = StoredRow(m_height - 1 - y);
    switch (m_bitCount) {
        case 1:
            return ((row[x >> 3] >> (7 - (x & 7))) & 1) ? 0 : 0xFFFFFF;
        case 8: {
            if (m_colors.empty())
                return 0;
            const RgbQuad& q = m_colors[row[x]];
            return int64_t(q.red) | int64_t(q.green) << 8 | int64_t(q.blue) << 16;
        }
        case 24: {
            const uint8_t* p = row + 3 * int64_t(x);
            return int64_t(p[2]) | int64_t(p[1]) << 8 | int64_t(p[0]) << 16;
        }
        default:
            return -1;
    }
}

// Not the counterpart of GetPixel: `value` is a table index at 8 bits, cut to its low byte, and at
// 1 bit any value but 0 sets the bit. Other depths are refused.
bool CDibBitmap::SetPixel(int x, int y, uint32_t value) {
    if (!IsValid() || x < 0 || y < 0 || x >= m_width || y >= m_height)
        return false;
    uint8_t* row = StoredRow(m_height - 1 - y);
    if (m_bitCount == 1) {
        // The leftmost pixel is the highest bit: x = 10 lies in byte 1 under mask 0x20.
        const uint8_t m = uint8_t(0x80 >> (x & 7));
        row[x >> 3] = value ? (row[x >> 3] | m) : (row[x >> 3] & ~m);
        return true;
    }
    if (m_bitCount == 8) {
        row[x] = uint8_t(value);
        return true;
    }
    return false;
}

namespace {

// Colour of pixel x of a stored row, for any depth.
Rgb ColorAt(const uint8_t* row, int x, int bits, const std::vector<RgbQuad>& colors) {
    switch (bits) {
        case 1:
        case 4:
        case 8: {
            // Packed pixels run from the high bits down: at 4 bits an even x is the upper half of
            // the byte. An index beyond the table reads as black instead of running over its end.
            int idx = bits == 8   ? row[x]
                      : bits == 4 ? (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 15
                                  : (row[x >> 3] >> (7 - (x & 7))) & 1;
            if (idx >= int(colors.size()))
                return {0, 0, 0};
            return {colors[size_t(idx)].red, colors[size_t(idx)].green, colors[size_t(idx)].blue};
        }
        case 15:
        case 16: {
            const uint16_t v = GetU16(row + 2 * int64_t(x));
            // Five-bit channels are shifted up without filling the low bits, so the brightest
            // value is 31 << 3 = 248, not 255. The top bit of the word is ignored.
            return {uint8_t(((v >> 10) & 31) << 3), uint8_t(((v >> 5) & 31) << 3), uint8_t((v & 31) << 3)};
        }
        case 24:
            return {row[3 * int64_t(x) + 2], row[3 * int64_t(x) + 1], row[3 * int64_t(x)]};
        case 32:
            return {row[4 * int64_t(x) + 2], row[4 * int64_t(x) + 1], row[4 * int64_t(x)]};
        default:
            return {0, 0, 0};
    }
}

// Writes one pixel in the given depth and leaves its neighbours in a shared byte alone. The cache
// saves the table search for repeated colours; it is keyed by colour only, so one cache must serve
// a single table.
void PutColor(uint8_t* row, int x, int bits, Rgb c, const std::vector<RgbQuad>& colors,
              std::unordered_map<uint32_t, uint8_t>& cache) {
    switch (bits) {
        case 1:
        case 4:
        case 8: {
            const uint32_t key = uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b;
            auto it = cache.find(key);
            const uint8_t idx =
                it != cache.end() ? it->second : (cache[key] = uint8_t(NearestIndex(colors, c)));
            if (bits == 8) {
                row[x] = idx;
            } else if (bits == 4) {
                uint8_t& b = row[x >> 1];
                b = (x & 1) ? uint8_t((b & 0xF0) | idx) : uint8_t((b & 0x0F) | idx << 4);
            } else {
                const uint8_t m = uint8_t(0x80 >> (x & 7));
                row[x >> 3] = idx ? (row[x >> 3] | m) : (row[x >> 3] & ~m);
            }
            break;
        }
        case 15:
        case 16:
            PutU16(row + 2 * int64_t(x), uint16_t((c.r >> 3) << 10 | (c.g >> 3) << 5 | (c.b >> 3)));
            break;
        case 24:
        case 32: {
            uint8_t* p = row + int64_t(x) * (bits / 8);
            p[0] = c.b;
            p[1] = c.g;
            p[2] = c.r;
            break;
        }
        default:
            break;
    }
}

}  // namespace

// ---- drawing ----

QImage CDibBitmap::ToQImage() const {
    if (!IsValid())
        return {};
    QImage img;
    switch (m_bitCount) {
        case 24:
            img = QImage(m_width, m_height, QImage::Format_BGR888);
            break;
        case 32:
            img = QImage(m_width, m_height, QImage::Format_RGB32);
            break;
        case 15:
        case 16:
            img = QImage(m_width, m_height, QImage::Format_RGB555);
            break;
        default:
            img = QImage(m_width, m_height, QImage::Format_Indexed8);
            break;
    }
    if (img.isNull())
        return {};
    // Qt has no 4-bit format, so 1-bit and 4-bit images are widened to one index per byte and keep
    // their colours through the table.
    if (img.format() == QImage::Format_Indexed8) {
        QList<QRgb> table;
        for (const RgbQuad& q : m_colors) table.append(qRgb(q.red, q.green, q.blue));
        img.setColorTable(table);
    }
    const int64_t bytes = (int64_t(m_width) * m_bitCount + 7) / 8;
    // QImage counts lines from the top, so line y comes from stored row m_height - 1 - y. Copying
    // by row also lets the two buffers have different padding.
    for (int y = 0; y < m_height; ++y) {
        const uint8_t* s = StoredRow(m_height - 1 - y);
        uchar* d = img.scanLine(y);
        if (m_bitCount <= 4) {
            for (int x = 0; x < m_width; ++x)
                d[x] = uint8_t(m_bitCount == 4 ? (s[x >> 1] >> ((x & 1) ? 0 : 4)) & 15
                                               : (s[x >> 3] >> (7 - (x & 7))) & 1);
        } else {
            std::memcpy(d, s, size_t(bytes));
        }
    }
    img.setDotsPerMeterX(m_xppm);
    img.setDotsPerMeterY(m_yppm);
    return img;
}

bool CDibBitmap::Draw(QPainter& p, const QRect& src, const QRect& dst, const QRegion* clip,
                      bool noHalftone) const {
    if (!IsValid())
        return false;
    // Dithers only when the device has 8 bits or fewer and less than the bitmap. Callers with an
    // already dithered image pass noHalftone, which is what keeps HalftoneDraw from coming back
    // here without end.
    const int deviceBits = p.device() ? p.device()->depth() : 0;
    if (!noHalftone && deviceBits > 0 && deviceBits <= 8 && deviceBits < m_bitCount)
        return HalftoneDraw(*this, p, src, dst, clip, deviceBits);
    const QImage img = ToQImage();
    // Clip and render hint are changed on the caller's painter, so its state is saved and put
    // back. The clip is intersected and can only narrow the one already set.
    p.save();
    if (clip)
        p.setClipRegion(*clip, Qt::IntersectClip);
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    if (dst.width() == m_width && dst.height() == m_height)
        p.drawImage(dst.topLeft(), img);  // whole bitmap, unscaled
    else
        p.drawImage(dst, img, src);
    p.restore();
    return true;
}

bool CDibBitmap::DrawWhole(QPainter& p, const QRect& dst, const QRegion* clip, bool noHalftone) const {
    return Draw(p, QRect(0, 0, m_width, m_height), dst, clip, noHalftone);
}

bool CDibBitmap::DrawScaledBicubic(QPainter& p, const QRect& src, const QRect& dst,
                                   const QRegion* clip) const {
    if (!IsDibSection())
        return false;
    // The resampler path is kept for 24-bit images that really change size; the rest goes to Draw,
    // which scales without smoothing.
    if (m_bitCount != 24 || (dst.width() == m_width && dst.height() == m_height))
        return Draw(p, src, dst, clip);
    // A single source pixel has no neighbours to interpolate, so the target is filled with its
    // colour. GetPixel gives red in the low byte, hence the order of the shifts.
    if (src.width() == 1 && src.height() == 1) {
        const int64_t c = GetPixel(src.left(), src.top());
        p.fillRect(dst, QColor(int(c & 255), int(c >> 8 & 255), int(c >> 16 & 255)));
        return true;
    }
    // The source part is scaled to the full target size first, whatever the clip, and the result
    // is then drawn one to one.
    CDibBitmap tmp;
    if (!tmp.ResizeBicubic(*this, QRect(0, 0, dst.width(), dst.height()), src))
        return false;
    return tmp.DrawWhole(p, dst, clip);
}

bool CDibBitmap::DrawScaledBilinear(QPainter& p, const QRect& src, const QRect& dst,
                                    const QRegion* clip) const {
    // Same steps as DrawScaledBicubic, only with the bilinear kernel; a change to the special
    // cases belongs in both.
    if (!IsDibSection())
        return false;
    if (m_bitCount != 24 || (dst.width() == m_width && dst.height() == m_height))
        return Draw(p, src, dst, clip);
    if (src.width() == 1 && src.height() == 1) {
        const int64_t c = GetPixel(src.left(), src.top());
        p.fillRect(dst, QColor(int(c & 255), int(c >> 8 & 255), int(c >> 16 & 255)));
        return true;
    }
    CDibBitmap tmp;
    if (!tmp.ResizeBilinear(*this, QRect(0, 0, dst.width(), dst.height()), src))
        return false;
    return tmp.DrawWhole(p, dst, clip);
}

// ---- conversion ----

bool CDibBitmap::StretchInto(CDibBitmap& target, const QRect& targetRect, const QRect& srcRect,
                             const QRegion* clip, bool plain) const {
    // Scales srcRect onto targetRect, converting depth on the way. Dithering is tried only from
    // more than 8 bits down to 8 or fewer and only when `plain` is false; in the other cases the
    // nearest pixel is copied.
    if (!target.IsValid())
        return false;
    // The target rectangle is made white first, without regard to the clip, because BlitInto skips
    // pixels whose source lies outside the image and these would otherwise keep their old
    // contents.
    const QRect tr = targetRect.intersected(QRect(0, 0, target.m_width, target.m_height));
    std::unordered_map<uint32_t, uint8_t> cache;
    for (int y = tr.top(); y <= tr.bottom(); ++y) {
        uint8_t* row = target.StoredRow(target.m_height - 1 - y);
        for (int x = tr.left(); x <= tr.right(); ++x)
            PutColor(row, x, target.m_bitCount, Rgb{255, 255, 255}, target.m_colors, cache);
    }
    // An empty source or rectangle counts as success, with the white area as the result. The test
    // also protects the divisions by the target size in BlitInto.
    if (!IsValid() || srcRect.isEmpty() || targetRect.isEmpty())
        return true;
    // Depth pairs the dither does not serve (a 4-bit target) fall back to the nearest colours
    // rather than leaving the target blank.
    if (plain || target.m_bitCount > 8 || m_bitCount <= 8 ||
        !HalftoneDraw(*this, target, srcRect, targetRect, clip, target.m_bitCount))
        BlitInto(target, targetRect, srcRect, clip);
    return true;
}

void CDibBitmap::BlitInto(CDibBitmap& target, const QRect& targetRect, const QRect& srcRect,
                          const QRegion* clip) const {
    // Both rectangles must be non-empty, since their sizes are divisors or factors below. Only the
    // loop is clipped; the mapping still uses the full targetRect, so clipping does not shift the
    // picture.
    const QRect tr = targetRect.intersected(QRect(0, 0, target.m_width, target.m_height));
    const QRegion area = clip ? clip->intersected(tr) : QRegion(tr);
    std::unordered_map<uint32_t, uint8_t> cache;
    for (const QRect& part : area) {
        for (int y = part.top(); y <= part.bottom(); ++y) {
            // Nearest source row, rounded down: 100 source rows on 50 target rows put row 20 on
            // target row 10. The product is formed in 64 bits so that large sizes cannot overflow.
            const int64_t sy =
                srcRect.top() + int64_t(y - targetRect.top()) * srcRect.height() / targetRect.height();
            if (sy < 0 || sy >= m_height)
                continue;
            const uint8_t* srow = StoredRow(m_height - 1 - int(sy));
            uint8_t* row = target.StoredRow(target.m_height - 1 - y);
            for (int x = part.left(); x <= part.right(); ++x) {
                const int64_t sx =
                    srcRect.left() + int64_t(x - targetRect.left()) * srcRect.width() / targetRect.width();
                if (sx < 0 || sx >= m_width)
                    continue;
                PutColor(row, x, target.m_bitCount, ColorAt(srow, int(sx), m_bitCount, m_colors),
                         target.m_colors, cache);
            }
        }
    }
}

bool CDibBitmap::CopyRectFrom(const CDibBitmap& source, const QRect& sizeRect, const QRect& srcRect,
                              int bits) {
    if (!source.IsValid())
        return false;
    // `bits` of 0 keeps the depth of the source. The source's table is only passed on when the
    // depth stays the same, because Create reads as many entries as the new depth needs.
    const int depth = bits ? bits : source.m_bitCount;
    const bool sharePalette = depth <= 8 && depth == source.m_bitCount;
    CDibBitmap out;
    if (!out.Create(sizeRect.width(), sizeRect.height(), depth, nullptr,
                    sharePalette ? source.m_colors.data() : nullptr, 0xFFFFFF))
        return false;
    // `out` is separate from *this, so a bitmap may be copied from itself. The resolution is not
    // carried over; the result has the default one.
    source.StretchInto(out, QRect(0, 0, out.m_width, out.m_height), srcRect);
    *this = std::move(out);
    return true;
}

namespace {

bool Resample(CDibBitmap& self, const CDibBitmap& source, const QRect& dstRect, const QRect& srcRect,
              bool bicubic) {
    // Common part of both resizers. The result is always 24-bit and has the size of dstRect, whose
    // position plays no part.
    if (!source.IsValid() || dstRect.isEmpty() || (bicubic && srcRect.isEmpty()))
        return false;
    CDibBitmap copy;
    const CDibBitmap* src = &source;
    QRect sr = srcRect;
    // The resampler is given 3 channels of 8 bits, so other depths are first converted. Only the
    // wanted part is copied, at its own size, and the source rectangle then starts at 0, 0.
    if (source.GetBitsPerPixel() != 24) {
        if (!copy.CopyRectFrom(source, QRect(0, 0, srcRect.width(), srcRect.height()), srcRect, 24))
            return false;
        src = &copy;
        sr = QRect(0, 0, copy.Width(), copy.Height());
    }
    sr = sr.intersected(QRect(0, 0, src->Width(), src->Height()));
    if (sr.isEmpty())
        return false;
    CDibBitmap out;
    if (!out.Create(dstRect.width(), dstRect.height(), 24, nullptr, nullptr, 0xFFFFFF))
        return false;
    ScaleBlocks b;
    b.src = src->GetBits();
    b.dst = out.GetBits();
    b.srcWidth = src->Width();
    b.srcHeight = src->Height();
    b.dstWidth = out.Width();
    b.dstHeight = out.Height();
    // QRect's right and bottom are the last pixels inside, while the block's edges are exclusive,
    // hence the + 1.
    b.srcRect = ImageRect{sr.left(), sr.top(), sr.right() + 1, sr.bottom() + 1};
    b.dstRect = ImageRect{0, 0, out.Width(), out.Height()};
    b.srcStride = src->GetStride();
    b.dstStride = out.GetStride();
    b.channels = 3;
    b.bitsPerChannel = 8;
    b.srcOrientation = b.dstOrientation = 1;
    const bool ok = bicubic ? CResampler::ScaleBicubic(b) : CResampler::ScaleBilinear(b);
    if (!ok)
        return false;
    // Assigned only after scaling has succeeded, so `self` and `source` may be the same bitmap.
    self = std::move(out);
    return true;
}

}  // namespace

bool CDibBitmap::ResizeBilinear(const CDibBitmap& source, const QRect& dstRect, const QRect& srcRect) {
    return Resample(*this, source, dstRect, srcRect, false);
}

bool CDibBitmap::ResizeBicubic(const CDibBitmap& source, const QRect& dstRect, const QRect& srcRect) {
    return Resample(*this, source, dstRect, srcRect, true);
}

bool CDibBitmap::ConvertDepth(int bits) {
    if (!IsValid())
        return false;
    if (bits == m_bitCount)
        return true;
    // Goes through 24 bits in any case, so the second step has to deal with one source depth only.
    // An unsupported `bits` fails in Create and leaves this bitmap unchanged.
    CDibBitmap rgb;
    if (!rgb.Create(m_width, m_height, 24, nullptr, nullptr, 0xFFFFFF))
        return false;
    StretchInto(rgb, QRect(0, 0, m_width, m_height), QRect(0, 0, m_width, m_height));
    if (bits != 24) {
        CDibBitmap out;
        if (!out.Create(m_width, m_height, bits, nullptr, nullptr, 0xFFFFFF))
            return false;
        // The nearest colours of the default table, no dithering.
        rgb.StretchInto(out, QRect(0, 0, m_width, m_height), QRect(0, 0, m_width, m_height), nullptr, true);
        rgb = std::move(out);
    }
    // Create has set the default resolution, so the old one is carried over by hand.
    rgb.m_xppm = m_xppm;
    rgb.m_yppm = m_yppm;
    *this = std::move(rgb);
    return true;
}

bool CDibBitmap::Combine(const CDibBitmap& source, const QRect& rect) {
    if (!IsValid() || !source.IsValid() || m_bitCount != 24 || source.m_bitCount != 24)
        return false;
    // The source is laid unscaled with its corner at rect's corner and cut to `rect` and to this
    // bitmap. No overlap is a success without effect.
    const QRect placed(rect.topLeft(), QSize(source.m_width, source.m_height));
    const QRect r = placed.intersected(rect).intersected(QRect(0, 0, m_width, m_height));
    if (r.isEmpty())
        return true;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        // The column offset matters when the left part is cut off: with rect.left() at -5, copying
        // starts at source column 5, 15 bytes into the row.
        const uint8_t* s = source.StoredRow(source.m_height - 1 - (y - placed.top())) +
                           3 * int64_t(r.left() - placed.left());
        uint8_t* d = StoredRow(m_height - 1 - y) + 3 * int64_t(r.left());
        std::memcpy(d, s, size_t(3 * r.width()));
    }
    return true;
}

bool CDibBitmap::Rotate(int degrees) {
    if (!IsValid())
        return false;
    if (degrees % 360 == 0)
        return true;
    // The bounds of the full size give the size of the result. Those taken with width - 1 and
    // height - 1, the coordinates of the last pixel, give the offset for the kernel.
    const ImageRect box = RotateRectBounds(ImageRect{0, 0, m_width, m_height}, degrees);
    const ImageRect corner = RotateRectBounds(ImageRect{0, 0, m_width - 1, m_height - 1}, degrees);
    CDibBitmap out;
    if (!out.Create(box.Width(), box.Height(), m_bitCount, nullptr,
                    m_colors.empty() ? nullptr : m_colors.data(), 0))
        return false;
    // 15-bit pixels are stored as 16-bit words like the 16-bit ones, so the kernel is told 16.
    const RotateSpec spec{m_width,
                          m_height,
                          out.m_width,
                          out.m_height,
                          corner.left,
                          corner.top,
                          m_bitCount == 15 ? 16 : m_bitCount,
                          degrees};
    // The kernel is handed rows counted from the top; the two functions translate them to the
    // bottom-up storage.
    RotateKernel(
        spec, [this](int y) { return StoredRow(m_height - 1 - y); },
        [&out](int y) { return out.StoredRow(out.m_height - 1 - y); });
    // A quarter turn exchanges the axes and with them the two resolutions; for a half turn the
    // exchange is undone.
    out.m_xppm = m_yppm;
    out.m_yppm = m_xppm;
    if (degrees % 180 == 0)
        std::swap(out.m_xppm, out.m_yppm);
    *this = std::move(out);
    return true;
}

// ---- dithering ----

CDibBitmap CDibBitmap::DitherToMono() const {
    // Floyd-Steinberg error diffusion on grey values with 16 fractional bits. It returns an empty
    // bitmap on failure, so callers have to test IsValid.
    CDibBitmap out;
    if (!IsValid() || !out.Create(m_width, m_height, 1, nullptr, nullptr, 0xFFFFFF))
        return out;
    const int w = m_width;
    std::vector<int32_t> cur(static_cast<size_t>(w)), next(static_cast<size_t>(w));
    const RgbQuad* table = out.m_colors.data();
    ExpandRowGrey(cur.data(), StoredRow(0), w, m_bitCount, m_colors.data());
    for (int row = 0; row < m_height; ++row) {
        const bool hasNext = row + 1 < m_height;
        // The next row is expanded before the current one is dithered, since the errors are added
        // to it. It is not cleared first, so ExpandRowGrey has to overwrite the w values.
        if (hasNext)
            ExpandRowGrey(next.data(), StoredRow(row + 1), w, m_bitCount, m_colors.data());
        for (int x = 0; x < w; ++x) {
            const int32_t v = cur[size_t(x)];
            const int bit = ClampFixed(v) >= 128 ? 1 : 0;
            // The error is measured against the table entry really chosen. Grey 100 shown as an
            // entry of 0 leaves 100 * 65536, of which the right neighbour gets 7/16, or 43.75 grey
            // levels; 3/16, 5/16 and 1/16 go to the row after.
            const int32_t e = v - int32_t(table[bit].red) * 65536;
            if (x + 1 < w)
                cur[size_t(x) + 1] += (7 * e) >> 4;
            if (hasNext) {
                if (x > 0)
                    next[size_t(x) - 1] += (3 * e) >> 4;
                next[size_t(x)] += (5 * e) >> 4;
                if (x + 1 < w)
                    next[size_t(x) + 1] += e >> 4;
            }
            // `row` counts stored rows from the bottom and SetPixel counts from the top, so the
            // conversion lands in the same stored row.
            out.SetPixel(x, m_height - 1 - row, uint32_t(bit));
        }
        std::swap(cur, next);
    }
    return out;
}

CDibBitmap CDibBitmap::DitherToHalftone8() const {
    CDibBitmap out;
    if (!IsValid() || !out.Create(m_width, m_height, 8, nullptr, nullptr, 0xFFFFFF))
        return out;
    const int w = m_width;
    // One pixel of margin on each side absorbs the shares that fall outside.
    std::vector<int32_t> cur(size_t(w + 2) * 3), next(size_t(w + 2) * 3);
    const RgbQuad* table = out.m_colors.data();
    // The offset of 3 steps over the left margin pixel, so image pixel x sits at position x + 1 in
    // the buffers.
    ExpandRowRgb(cur.data() + 3, StoredRow(0), w, m_bitCount, m_colors.data());
    for (int row = 0; row < m_height; ++row) {
        // Clears the margins, which still hold shares from an earlier row, and gives the last row
        // a defined place to drop its errors.
        std::fill(next.begin(), next.end(), 0);
        if (row + 1 < m_height)
            ExpandRowRgb(next.data() + 3, StoredRow(row + 1), w, m_bitCount, m_colors.data());
        uint8_t* dst = out.StoredRow(row);
        for (int x = 0; x < w; ++x) {
            int32_t* px = cur.data() + 3 * (x + 1);
            // The index refers to the default 256-colour table, which Create installed because no
            // palette was passed; the error below is taken from that same table.
            const int idx = HalftoneIndex(px[0], px[1], px[2]);
            dst[x] = uint8_t(idx);
            const int32_t chosen[3] = {table[idx].red, table[idx].green, table[idx].blue};
            for (int c = 0; c < 3; ++c) {
                const int32_t e = px[c] - chosen[c] * 65536;
                px[3 + c] += (7 * e) >> 4;
                // Because of the margin, 3 * x is the pixel to the lower left, 3 * (x + 1) the one
                // below and 3 * (x + 2) the lower right. At x = 0 the first share falls into the
                // margin and is lost.
                next[size_t(3 * x + c)] += (3 * e) >> 4;
                next[size_t(3 * (x + 1) + c)] += (5 * e) >> 4;
                next[size_t(3 * (x + 2) + c)] += e >> 4;
            }
        }
        std::swap(cur, next);
    }
    return out;
}

// ---- drawing for devices of few colours ----

namespace {

// The visible part of `dst` inside `clipBox`, mapped back into `src` (truncating, as the
// right and bottom edges are mapped from their own side), copied at the visible size and
// dithered for the device. 0: nothing visible; 1: `out` and `visible` are set; -1: the depth
// pair is not served.
int HalftoneCopy(const CDibBitmap& bitmap, const QRect& src, const QRect& dst, const QRect& clipBox,
                 int deviceBits, CDibBitmap& out, QRect& visible) {
    visible = dst.intersected(clipBox);
    if (visible.isEmpty() || src.isEmpty())
        return 0;
    // A 1-bit device is served from any depth, an 8-bit one only from 24 bits.
    const bool served = deviceBits == 1 || (deviceBits == 8 && bitmap.GetBitsPerPixel() == 24);
    if (!served)
        return -1;
    // Edges as exclusive coordinates, the way the mapping is stated.
    const int64_t sw = src.width(), sh = src.height(), dw = dst.width(), dh = dst.height();
    // 100 source columns on a target 200 wide, visible from 50 to 149, give left 25 and right 100
    // - 25 = 75. Division truncates towards zero, so left and top round down and right and bottom
    // round up, and partly visible source pixels are included.
    const int64_t left = src.left() + int64_t(visible.left() - dst.left()) * sw / dw;
    const int64_t top = src.top() + int64_t(visible.top() - dst.top()) * sh / dh;
    const int64_t right = src.left() + sw + int64_t(visible.right() - dst.right()) * sw / dw;
    const int64_t bottom = src.top() + sh + int64_t(visible.bottom() - dst.bottom()) * sh / dh;
    if (right <= left || bottom <= top)
        return 0;
    CDibBitmap part;
    // Depth 0 keeps the depth of the bitmap, for which StretchInto uses the nearest-pixel copy;
    // with a change of depth it could call HalftoneDraw and end up here again.
    if (!part.CopyRectFrom(bitmap, QRect(0, 0, visible.width(), visible.height()),
                           QRect(int(left), int(top), int(right - left), int(bottom - top)), 0))
        return -1;
    out = deviceBits == 1 ? part.DitherToMono() : part.DitherToHalftone8();
    return out.IsValid() ? 1 : -1;
}

}  // namespace

bool HalftoneDraw(const CDibBitmap& bitmap, QPainter& p, const QRect& src, const QRect& dst,
                  const QRegion* clip, int deviceBits) {
    QPaintDevice* device = p.device();
    if (!bitmap.IsValid() || !device)
        return false;
    // Limits the work to what can show: the device area, the painter's clip and the bounding box
    // of `clip`. The exact shape of `clip` is applied when the result is drawn.
    QRect box(0, 0, device->width(), device->height());
    if (p.hasClipping())
        box &= p.clipBoundingRect().toAlignedRect();
    if (clip)
        box &= clip->boundingRect();
    CDibBitmap dithered;
    QRect visible;
    const int made =
        HalftoneCopy(bitmap, src, dst, box, deviceBits ? deviceBits : device->depth(), dithered, visible);
    // Nothing visible counts as drawn; only an unserved depth pair or a failed copy is reported as
    // false.
    if (made <= 0)
        return made == 0;
    // The final true turns halftoning off in Draw, which would otherwise lead back into this
    // function.
    return dithered.DrawWhole(p, visible, clip, true);
}

// Same procedure with a bitmap as the target. StretchInto takes false as the sign to fall back to
// BlitInto.
bool HalftoneDraw(const CDibBitmap& bitmap, CDibBitmap& target, const QRect& src, const QRect& dst,
                  const QRegion* clip, int deviceBits) {
    if (!bitmap.IsValid() || !target.IsValid())
        return false;
    QRect box(0, 0, target.Width(), target.Height());
    if (clip)
        box &= clip->boundingRect();
    CDibBitmap dithered;
    QRect visible;
    const int made = HalftoneCopy(bitmap, src, dst, box, deviceBits ? deviceBits : target.GetBitsPerPixel(),
                                  dithered, visible);
    if (made <= 0)
        return made == 0;
    // The dithered part already has the visible size, so this copies one to one. BlitInto matches
    // colours against the target's own table, which may differ from the default one used for
    // dithering.
    dithered.BlitInto(target, visible, QRect(0, 0, visible.width(), visible.height()), clip);
    return true;
}

}  // namespace kv
