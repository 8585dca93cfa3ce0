/*
 * Holds one image as rows of equal stride in a heap array, a page store or a temporary file, and
 * copies, moves, pastes, fills and serialises it. DeriveLayout works out channels, bits and stride
 * from the type code and width, and Allocate then makes the store and the palette. Pixels are
 * reached by GetStoredRow in memory order or GetRow in picture order; GetPixels gives the block
 * only if it lies in memory in one piece. WriteRaw and ReadRaw define the stream that the archive
 * methods wrap. ReadRaw reports bad input by exception, which its callers here turn into false and
 * an empty image.
 */
#include "image/raw_image.h"

#include <QBuffer>
#include <QFile>
#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "platform/archive.h"

namespace kv {

namespace {

constexpr char kSignature[] = "Halcyonworks RawImage";
// The signature sits at offset 0 and the numeric fields start at offset 32, four bytes apart.
constexpr int kHeaderSize = 64;

// Shifting an unsigned copy gives little-endian bytes on any host: 0x01020304 is stored as 04 03
// 02 01.
void PutI32(uint8_t* p, int32_t v) {
    const uint32_t u = uint32_t(v);
    p[0] = uint8_t(u);
    p[1] = uint8_t(u >> 8);
    p[2] = uint8_t(u >> 16);
    p[3] = uint8_t(u >> 24);
}

int32_t GetI32(const uint8_t* p) {
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

// The bit pattern of the float is copied, not its value converted, so it comes back exactly.
void PutF32(uint8_t* p, float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    PutI32(p, int32_t(u));
}

float GetF32(const uint8_t* p) {
    const uint32_t u = uint32_t(GetI32(p));
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

bool WriteAll(QIODevice& out, const void* p, int64_t n) {
    return out.write(static_cast<const char*>(p), n) == n;
}

// A device may return less than asked, so this repeats until n bytes are in. End of data or an
// error throws, with `what` naming the part that was being read.
void ReadExact(QIODevice& in, void* p, int64_t n, const char* what) {
    char* d = static_cast<char*>(p);
    while (n > 0) {
        const qint64 r = in.read(d, n);
        if (r <= 0)
            throw CImageError(std::string("deep image stream: short ") + what);
        d += r;
        n -= r;
    }
}

// Bytes still available, or -1 for a sequential device that cannot tell.
int64_t Remaining(const QIODevice& in) {
    if (in.isSequential())
        return -1;
    return in.size() - in.pos();
}

}  // namespace

CRawImage::~CRawImage() {
    Clear();
}

// Empties all three stores whatever m_kind says, so the kind may change afterwards. Size, type and
// stride stay, because Allocate calls this after the layout is derived. A temporary file is
// deleted.
void CRawImage::ReleasePixels() {
    m_heap.reset();
    m_pageStore.Close();
    m_tempStore.Close(true);
    m_palette.clear();
    m_palette.shrink_to_fit();
}

// Kind, type, orientation and row padding keep their old values; Create and ReadRaw set them anew
// after calling this.
void CRawImage::Clear() {
    ReleasePixels();
    m_channels = m_bits = m_bytesPerPixel = 0;
    m_stride = 0;
    m_width = m_height = 0;
    m_xdpi = m_ydpi = 96.0f;
    m_quality = 100;
}

bool CRawImage::IsValid() const {
    // Only the store selected by m_kind counts.
    const bool hasPixels = (m_kind == kStoreHeap && m_heap) ||
                           (m_kind == kStorePageFile && m_pageStore.HasMapping()) ||
                           (m_kind == kStoreTempFile && m_tempStore.IsOpen());
    return hasPixels && m_bits > 0 && m_channels > 0 && m_stride > 0 && m_width > 0 && m_height > 0;
}

bool CRawImage::GetPalette(RgbQuad* dst, int n) const {
    if (m_palette.empty() || n <= 0 || !dst)
        return false;
    std::copy_n(m_palette.begin(), std::min<size_t>(size_t(n), m_palette.size()), dst);
    return true;
}

// Row i in memory order, or null when out of range or when the store fails. With a windowed or
// temporary-file store the pointer is good only until the next row is fetched, so a caller needing
// two rows of one image must copy the first.
uint8_t* CRawImage::GetStoredRow(int i) const {
    if (i < 0 || i >= m_height || m_stride <= 0)
        return nullptr;
    const uint64_t offset = uint64_t(i) * uint64_t(m_stride);
    switch (m_kind) {
        case kStoreHeap:
            return m_heap ? m_heap.get() + offset : nullptr;
        case kStorePageFile:
            return m_pageStore.GetPtr(offset, uint64_t(m_stride));
        case kStoreTempFile:
            return m_tempStore.GetPtr(offset, uint64_t(m_stride));
    }
    return nullptr;
}

// Orientation 1 means the bottom row is stored first: with height 10, picture row 0 is stored row
// 9. An index just outside the picture stays outside after the flip and gives null.
uint8_t* CRawImage::GetRow(int i) const {
    return GetStoredRow(m_orientation == 1 ? m_height - 1 - i : i);
}

// Null does not mean there are no pixels: a windowed or temporary-file block has to be walked row
// by row. The block begins with stored row 0, which is the bottom of the picture for orientation
// 1.
uint8_t* CRawImage::GetPixels() const {
    if (m_kind == kStoreHeap)
        return m_heap.get();
    if (m_kind == kStorePageFile && m_pageStore.IsMappedWhole())
        return m_pageStore.GetWholeView();
    return nullptr;
}

// Needs m_type, m_width and m_unpadded to be set, and must run again when one of them changes.
void CRawImage::DeriveLayout() {
    m_channels = GetChannelCount(m_type);
    m_bits = GetBitsPerChannel(m_type);
    const int bpp = m_channels * m_bits;
    // 15 bits occupy two bytes, where 15 / 8 would give 1. For 24 bits the division gives 3.
    m_bytesPerPixel = bpp == 15 ? 2 : bpp / 8;
    m_stride = ComputeStride(m_width, bpp, m_unpadded);
}

// `pixels`, if given, must hold stride x height bytes in stored row order with the padding chosen
// by rowsUnpadded, and `palette` as many entries as the type calls for. Without them both start as
// zeros.
bool CRawImage::Create(PixelStoreKind kind, int width, int height, ImageTypeCode type, int orientation,
                       const uint8_t* pixels, const RgbQuad* palette, float xdpi, float ydpi, int quality,
                       bool rowsUnpadded) {
    Clear();
    m_kind = kind;
    m_type = type;
    m_orientation = orientation;
    m_width = width;
    m_height = height;
    m_xdpi = xdpi;
    m_ydpi = ydpi;
    m_quality = quality;
    m_unpadded = rowsUnpadded;
    DeriveLayout();
    // Growing the palette or opening a store may throw; that ends in the same clean-up as a plain
    // failure.
    try {
        if (Allocate(pixels, palette))
            return true;
    } catch (...) {
    }
    ReleasePixels();
    m_stride = 0;
    return false;
}

bool CRawImage::Allocate(const uint8_t* pixels, const RgbQuad* palette) {
    ReleasePixels();
    if (m_width <= 0 || m_height <= 0 || m_stride <= 0 || m_channels <= 0 || m_bits <= 0)
        return false;
    if (m_stride > std::numeric_limits<int32_t>::max())
        return false;
    // The stride is below 2^31 at this point and the height is an int, so the product stays below
    // 2^62 and cannot wrap.
    const uint64_t size = uint64_t(m_stride) * uint64_t(m_height);
    switch (m_kind) {
        case kStoreHeap:
            m_heap.reset(new (std::nothrow) uint8_t[size]);
            if (!m_heap)
                return false;
            break;
        case kStorePageFile:
            if (!m_pageStore.Create(size))
                return false;
            break;
        case kStoreTempFile:
            if (!m_tempStore.Create(size))
                return false;
            break;
        default:
            return false;
    }
    // A block in one piece is filled by one copy. Heap memory comes uninitialised from new and has
    // to be zeroed when there are no pixels to copy.
    if (uint8_t* block = GetPixels()) {
        if (pixels)
            std::memcpy(block, pixels, size);
        else if (m_kind == kStoreHeap)
            std::memset(block, 0, size);  // fresh mappings are already zero
    } else if (pixels) {
        // Each row is finished before the next is fetched, since fetching may replace the window
        // behind the pointer.
        for (int i = 0; i < m_height; ++i) {
            uint8_t* row = GetStoredRow(i);
            if (!row) {
                ReleasePixels();
                return false;
            }
            std::memcpy(row, pixels + int64_t(i) * m_stride, size_t(m_stride));
        }
    }
    const int n = GetPaletteSize();
    if (n > 0) {
        m_palette.assign(size_t(n), RgbQuad{});
        if (palette)
            std::copy_n(palette, n, m_palette.begin());
    }
    return true;
}

void CRawImage::Assign(const CRawImage& other) {
    if (&other == this)
        return;
    if (other.IsValid())
        CreateFromRect(other, ImageRect{0, 0, other.m_width, other.m_height});
}

bool CRawImage::CreateFromRect(const CRawImage& source, const ImageRect& rect) {
    if (!source.IsValid() || &source == this)
        return false;
    const ImageRect r = rect.Intersected(ImageRect{0, 0, source.m_width, source.m_height});
    // A rectangle that sticks out of the source is refused, not clipped.
    if (r.IsEmpty() || r != rect)
        return false;
    if (!Create(source.m_kind, r.Width(), r.Height(), source.m_type, source.m_orientation, nullptr, nullptr,
                96.0f, 96.0f, 100, source.m_unpadded))
        return false;
    const int bpp = m_channels * m_bits;
    // Byte offset of the left edge. Pixels of 15 bits take 16 in memory, so left = 10 gives 20; at
    // 24 bits it gives 30.
    const int64_t first = int64_t(bpp == 15 ? 16 : bpp) * r.left / 8;
    // Padding can make the new stride longer than what is left of the source row. With a source
    // stride of 16 and first = 9, only 7 bytes remain, so a new stride of 8 is cut to 7.
    const int64_t rowBytes = std::min<int64_t>(m_stride, source.m_stride - first);
    std::vector<uint8_t> copy(static_cast<size_t>(m_stride));
    for (int i = 0; i < m_height; ++i) {
        // Both sides go by picture row, so the rectangle's top counts from the top of the picture
        // in either orientation.
        const uint8_t* s = source.GetRow(r.top + i);
        if (!s)
            return false;
        // Stage through a buffer: both images may use the temporary-file store.
        std::memcpy(copy.data(), s + first, size_t(rowBytes));
        uint8_t* d = GetRow(i);
        if (!d)
            return false;
        std::memcpy(d, copy.data(), size_t(rowBytes));
    }
    return true;
}

void CRawImage::MoveFrom(CRawImage& other) {
    if (&other == this)
        return;
    Clear();
    m_kind = other.m_kind;
    m_heap = std::move(other.m_heap);
    m_pageStore.MoveFrom(other.m_pageStore);
    if (other.m_tempStore.IsOpen())
        m_tempStore.MoveFrom(other.m_tempStore);
    m_palette = std::move(other.m_palette);
    other.m_palette.clear();
    m_type = other.m_type;
    m_orientation = other.m_orientation;
    m_bits = other.m_bits;
    m_bytesPerPixel = other.m_bytesPerPixel;
    m_channels = other.m_channels;
    m_stride = other.m_stride;
    m_xdpi = other.m_xdpi;
    m_ydpi = other.m_ydpi;
    m_width = other.m_width;
    m_height = other.m_height;
    m_quality = other.m_quality;
    m_unpadded = other.m_unpadded;
    // Comes last because it zeroes the fields copied above. The stores have changed hands by then,
    // so the moved pixels are not touched.
    other.Clear();
}

// The rectangle must lie inside the target and be at least as large as this image, which lands
// unscaled in its top left corner. Rows are matched by picture position, so the two images may
// differ in orientation.
bool CRawImage::PasteInto(CRawImage& target, const ImageRect& rect) const {
    if (!IsValid() || !target.IsValid() || &target == this)
        return false;
    if (m_type != target.m_type || m_channels != target.m_channels || m_bits != target.m_bits)
        return false;
    if (rect.left < 0 || rect.top < 0 || rect.right > target.m_width || rect.bottom > target.m_height)
        return false;
    if (rect.Width() < m_width || rect.Height() < m_height)
        return false;
    if (int64_t(rect.left) + m_width > target.m_width || int64_t(rect.top) + m_height > target.m_height)
        return false;
    const int bpp = m_channels * m_bits;
    const int64_t first = int64_t(bpp == 15 ? 16 : bpp) * rect.left / 8;
    // Row length without padding. At 24 bits a width of 3 gives 9 bytes; copying a padded stride
    // of 12 would overwrite the target pixel to the right.
    const int64_t bytes = ComputeStride(m_width, bpp, true);
    std::vector<uint8_t> copy(static_cast<size_t>(m_stride));
    for (int i = 0; i < m_height; ++i) {
        const uint8_t* s = GetRow(i);
        if (!s)
            return false;
        std::memcpy(copy.data(), s, size_t(m_stride));
        uint8_t* d = target.GetRow(rect.top + i);
        if (!d)
            return false;
        std::memcpy(d + first, copy.data(), size_t(bytes));
    }
    return true;
}

// Sets bytes, not channel values, and covers row padding too: with 16-bit channels, value 0x12
// makes each channel 0x1212.
bool CRawImage::Fill(uint8_t value) {
    if (!IsValid())
        return false;
    if (uint8_t* block = GetPixels()) {
        std::memset(block, value, size_t(BlockSize()));
        return true;
    }
    for (int i = 0; i < m_height; ++i) {
        uint8_t* row = GetStoredRow(i);
        if (!row)
            return false;
        std::memset(row, value, size_t(m_stride));
    }
    return true;
}

// ---- serial forms ----

bool CRawImage::WriteRaw(QIODevice& out) const {
    // The four bytes beyond the header hold the palette length, so both go out in one write.
    // ReadRaw fetches them separately.
    uint8_t header[kHeaderSize + 4] = {};
    std::memcpy(header, kSignature, sizeof(kSignature));
    PutI32(header + 32, 1);
    PutI32(header + 36, m_type);
    PutI32(header + 40, m_orientation);
    PutF32(header + 44, m_xdpi);
    PutF32(header + 48, m_ydpi);
    PutI32(header + 52, m_width);
    PutI32(header + 56, m_height);
    PutI32(header + 60, m_quality);
    // An invalid image is written as a header followed by two zero counts.
    const bool valid = IsValid();
    const int32_t paletteBytes = valid ? int32_t(m_palette.size() * 4) : 0;
    PutI32(header + 64, paletteBytes);
    if (!WriteAll(out, header, sizeof(header)))
        return false;
    if (paletteBytes > 0 && !WriteAll(out, m_palette.data(), paletteBytes))
        return false;
    const int64_t n = valid ? ComputeStride(m_width, m_channels * m_bits, m_unpadded) * m_height : 0;
    uint8_t count[4];
    PutI32(count, int32_t(n));
    if (!WriteAll(out, count, 4))
        return false;
    if (n <= 0)
        return true;
    if (const uint8_t* block = GetPixels())
        return WriteAll(out, block, n);
    // Rows go out in stored order, giving the same bytes as the single write above. The
    // orientation in the header tells the reader how to take them.
    for (int i = 0; i < m_height; ++i) {
        const uint8_t* row = GetStoredRow(i);
        if (!row || !WriteAll(out, row, m_stride))
            return false;
    }
    return true;
}

// Row padding is not part of the stream, so rowsUnpadded must match the image that was written.
// The store kind is free to differ. An exception can leave the image half set up, and the caller
// has to Clear it.
void CRawImage::ReadRaw(QIODevice& in, PixelStoreKind kind, bool rowsUnpadded) {
    uint8_t header[kHeaderSize];
    ReadExact(in, header, kHeaderSize, "header");
    // The compared length includes the terminating zero, so a longer text that merely begins with
    // the signature is refused.
    if (std::strncmp(reinterpret_cast<const char*>(header), kSignature, sizeof(kSignature)) != 0)
        throw CImageError("deep image stream: bad signature");
    Clear();
    m_kind = kind;
    m_unpadded = rowsUnpadded;
    m_type = GetI32(header + 36);
    m_orientation = GetI32(header + 40);
    m_xdpi = GetF32(header + 44);
    m_ydpi = GetF32(header + 48);
    m_width = GetI32(header + 52);
    m_height = GetI32(header + 56);
    m_quality = GetI32(header + 60);
    // Checked before DeriveLayout, so that stride and block size are computed from bounded sides.
    if (m_width < 0 || m_height < 0 || m_width > kMaxImageSide || m_height > kMaxImageSide)
        throw CImageError("deep image stream: size out of range");
    DeriveLayout();
    const int64_t blockSize = m_stride * m_height;
    if (blockSize > kMaxImageBytes)
        throw CImageError("deep image stream: image too large");

    uint8_t word[4];
    ReadExact(in, word, 4, "palette count");
    const int32_t paletteBytes = GetI32(word);
    std::vector<RgbQuad> palette(static_cast<size_t>(GetPaletteSize()));
    if (paletteBytes > 0) {
        const int64_t left = Remaining(in);
        if (left >= 0 && paletteBytes > left)
            throw CImageError("deep image stream: short palette");
        // Only as many entries as the type uses are kept, and the rest is skipped to reach the
        // pixel count. With 256 entries and 1100 bytes in the stream, 1024 are kept and 76
        // skipped.
        const int64_t keep = std::min<int64_t>(paletteBytes, int64_t(palette.size()) * 4);
        ReadExact(in, palette.data(), keep, "palette");
        char skip[256];
        for (int64_t rest = paletteBytes - keep; rest > 0;) {
            const int64_t n = std::min<int64_t>(rest, sizeof(skip));
            ReadExact(in, skip, n, "palette");
            rest -= n;
        }
    }
    ReadExact(in, word, 4, "pixel count");
    const int32_t count = GetI32(word);
    const bool hasArea = int64_t(m_width) * m_height > 0;
    // Our writer never stores an image without its pixels.
    if (hasArea && count <= 0)
        throw CImageError("deep image stream: no pixels");
    if (count > blockSize)
        throw CImageError("deep image stream: pixel count too large");
    // Comparing with what the device still holds makes a cut-off stream fail before the pixel
    // block is allocated.
    const int64_t left = Remaining(in);
    if (left >= 0 && count > left)
        throw CImageError("deep image stream: short pixel data");
    if (!Allocate(nullptr, palette.data())) {
        Clear();
        throw CImageError("deep image stream: cannot allocate pixels");
    }
    if (count <= 0)
        return;
    if (uint8_t* block = GetPixels()) {
        ReadExact(in, block, count, "pixel data");
        return;
    }
    // A count below the block size is accepted, and the remainder keeps the zeros from Allocate.
    // With stride 100 and count 250, the rows receive 100, 100 and 50 bytes.
    int64_t rest = count;
    for (int i = 0; i < m_height && rest > 0; ++i) {
        uint8_t* row = GetStoredRow(i);
        if (!row)
            throw CImageError("deep image stream: store failure");
        const int64_t n = std::min<int64_t>(rest, m_stride);
        ReadExact(in, row, n, "pixel data");
        rest -= n;
    }
}

bool CRawImage::LoadRawFile(PixelStoreKind kind, const QString& path, bool rowsUnpadded) {
    // The old image is gone even if the file cannot be opened.
    Clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    try {
        ReadRaw(file, kind, rowsUnpadded);
        return true;
    } catch (const std::exception&) {
        Clear();
        return false;
    }
}

// An invalid image succeeds with an empty array, which the archive methods store as length 0.
bool CRawImage::StreamBytes(QByteArray& bytes) const {
    bytes.clear();
    if (!IsValid())
        return true;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The archive forms keep the length in 32 signed bits, so a longer stream is reported as
    // failure.
    return WriteRaw(buffer) && bytes.size() <= std::numeric_limits<int32_t>::max();
}

// The pixels go to the page store with padded rows, whatever kind of store the image had when it
// was written.
bool CRawImage::LoadStreamBytes(QByteArray& bytes) {
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    try {
        ReadRaw(buffer, kStorePageFile, false);
        return true;
    } catch (const std::exception&) {
        Clear();
        return false;
    }
}

bool CRawImage::StoreArchive(QIODevice& out) const {
    QByteArray bytes;
    if (!StreamBytes(bytes))
        return false;
    uint8_t len[4];
    PutI32(len, int32_t(bytes.size()));
    return WriteAll(out, len, 4) && WriteAll(out, bytes.constData(), bytes.size());
}

// Reads what StoreArchive wrote. Length 0, the mark of an invalid image, gives false and leaves
// this image empty.
bool CRawImage::LoadArchive(QIODevice& in) {
    Clear();
    try {
        uint8_t len[4];
        ReadExact(in, len, 4, "length");
        const int32_t n = GetI32(len);
        if (n <= 0)
            return false;
        // Tested before the array is made, so a wrong length does not cause a huge allocation.
        const int64_t left = Remaining(in);
        if (left >= 0 && n > left)
            throw CImageError("deep image: short archive");
        QByteArray bytes(n, Qt::Uninitialized);
        // The whole record is taken from the device before it is parsed, so the device stands
        // behind it even when parsing fails.
        ReadExact(in, bytes.data(), n, "image");
        return LoadStreamBytes(bytes);
    } catch (const std::exception&) {
        Clear();
        return false;
    }
}

bool CRawImage::Serialize(Archive& ar) {
    try {
        if (ar.isStoring()) {
            QByteArray bytes;
            if (!StreamBytes(bytes))
                return false;
            ar.writeInt32(int32_t(bytes.size()));
            ar.writeBytes(bytes.constData(), size_t(bytes.size()));
            return true;
        }
        Clear();
        const int32_t n = ar.readInt32();
        if (n <= 0 || size_t(n) > ar.remaining())
            return false;
        const std::vector<uint8_t> stream = ar.readBytes(size_t(n));
        // fromRawData does not copy, so `stream` has to outlive `bytes`; it is declared first and
        // therefore destroyed last.
        QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(stream.data()), n);
        return LoadStreamBytes(bytes);
    } catch (const std::exception&) {
        Clear();
        return false;
    }
}

}  // namespace kv
