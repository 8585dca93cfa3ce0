/*
 * Serialises an image into a metafile of three records (header, one stretched bitmap, end marker)
 * and stores the bytes through a target that replaces the file only on commit. Record sizes are
 * computed up front from the image's dimensions, so the fields must be appended in exactly this
 * order. Only the total length is filled in afterwards.
 */
#include "annotation/print/page_metafile.h"

#include "base/atomic_target.h"

#include <QtEndian>

#include <vector>

namespace kv {

namespace {

// A function-local static, so the setter and the writer share one hook that is constructed on
// first use.
std::function<bool(int)>& WriteHook() {
    static std::function<bool(int)> hook;
    return hook;
}

// Appends fields in little-endian order whatever the host's byte order, as the metafile format
// demands.
class RecordWriter {
public:
    void U32(uint32_t v) {
        char b[4];
        qToLittleEndian(v, b);
        bytes.append(b, 4);
    }
    void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
    void U16(uint16_t v) {
        char b[2];
        qToLittleEndian(v, b);
        bytes.append(b, 2);
    }
    void Rect(int32_t l, int32_t t, int32_t r, int32_t b) {
        I32(l);
        I32(t);
        I32(r);
        I32(b);
    }
    // Overwrites four bytes already written; the offset must lie inside the buffer.
    void PatchU32(qsizetype at, uint32_t v) { qToLittleEndian(v, bytes.data() + at); }
    QByteArray bytes;
};

constexpr uint32_t kHeaderSize = 108;        // with the pixel-format and micrometre fields
constexpr uint32_t kSignature = 0x464D4520;  // " EMF"
// Twenty 32-bit fields, from the record type to the destination height.
constexpr uint32_t kStretchFixedSize = 80;
constexpr uint32_t kBitmapInfoSize = 40;
constexpr uint32_t kSrcCopy = 0x00CC0020;

}  // namespace

QByteArray BuildPageMetafile(const QImage& picture, const QSize& page) {
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    const int pw = rgb.width(), ph = rgb.height();
    const int w = page.width(), h = page.height();
    // Bitmap rows are padded to a multiple of four bytes: 5 pixels take 15 bytes and become 16.
    const uint32_t stride = static_cast<uint32_t>((pw * 3 + 3) & ~3);
    const uint32_t bitsSize = stride * static_cast<uint32_t>(ph);
    // The frame in 0.01 mm: 2540 per inch of 96 units; both rectangles are inclusive.
    const int32_t frameRight = static_cast<int32_t>((int64_t{w} * 2540 + 48) / 96) - 1;
    // Adding 48, half the divisor, rounds to nearest: 960 units give 25400, and the inclusive edge
    // is 25399.
    const int32_t frameBottom = static_cast<int32_t>((int64_t{h} * 2540 + 48) / 96) - 1;

    RecordWriter out;
    out.U32(kEmrHeader);
    out.U32(kHeaderSize);
    out.Rect(0, 0, w - 1, h - 1);
    out.Rect(0, 0, frameRight, frameBottom);
    out.U32(kSignature);
    out.U32(0x10000);  // version
    out.U32(0);        // total bytes, patched below
    out.U32(3);        // records
    out.U16(1);        // handles: only the reserved one
    out.U16(0);
    out.U32(0);  // description length and offset
    out.U32(0);
    out.U32(0);  // palette entries
    // The reference device: the page itself at 96 dpi.
    out.I32(w);
    out.I32(h);
    // The device size in millimetres, rounded to nearest: 960 units are 254 mm. The same size
    // follows in micrometres at the end of the header.
    out.I32(static_cast<int32_t>((int64_t{w} * 254 + 480) / 960));
    out.I32(static_cast<int32_t>((int64_t{h} * 254 + 480) / 960));
    out.U32(0);  // pixel format size, offset, OpenGL
    out.U32(0);
    out.U32(0);
    out.I32(static_cast<int32_t>((int64_t{w} * 254000 + 480) / 960));
    out.I32(static_cast<int32_t>((int64_t{h} * 254000 + 480) / 960));

    out.U32(kEmrStretchDiBits);
    // Stays a multiple of four, as records must, because the stride already is.
    out.U32(kStretchFixedSize + kBitmapInfoSize + bitsSize);
    out.Rect(0, 0, w - 1, h - 1);
    out.I32(0);  // destination x, y
    out.I32(0);
    out.I32(0);  // source x, y, width, height
    out.I32(0);
    out.I32(pw);
    out.I32(ph);
    // Offsets count from the start of this record: the bitmap header lies at 80, the pixels at
    // 120.
    out.U32(kStretchFixedSize);
    out.U32(kBitmapInfoSize);
    out.U32(kStretchFixedSize + kBitmapInfoSize);
    out.U32(bitsSize);
    out.U32(0);  // DIB_RGB_COLORS
    out.U32(kSrcCopy);
    // The destination is the page, not the picture, so a picture with more pixels only prints
    // finer.
    out.I32(w);
    out.I32(h);
    // BITMAPINFOHEADER: bottom-up 24-bit rows.
    out.U32(kBitmapInfoSize);
    out.I32(pw);
    out.I32(ph);
    out.U16(1);
    out.U16(24);
    out.U32(0);  // BI_RGB
    out.U32(bitsSize);
    out.I32(7559);  // 192 dpi in pixels per metre
    out.I32(7559);
    out.U32(0);
    out.U32(0);
    // Reused for each row; the loop never writes the padding bytes, so they stay zero.
    std::vector<char> row(stride, 0);
    // A positive bitmap height means the bottom row comes first.
    for (int y = ph - 1; y >= 0; --y) {
        const uchar* src = rgb.constScanLine(y);
        for (int x = 0; x < pw; ++x) {
            // Format_RGB888 stores red first, the bitmap blue first, so the outer two bytes swap.
            row[3 * x + 0] = static_cast<char>(src[3 * x + 2]);
            row[3 * x + 1] = static_cast<char>(src[3 * x + 1]);
            row[3 * x + 2] = static_cast<char>(src[3 * x + 0]);
        }
        out.bytes.append(row.data(), static_cast<qsizetype>(stride));
    }

    out.U32(kEmrEof);
    out.U32(20);
    out.U32(0);   // palette entries
    out.U32(16);  // their offset
    out.U32(20);  // this record's size, again
    // The total-size field is at byte 48, after twelve 32-bit values. It can only be set once all
    // records are appended.
    out.PatchU32(48, static_cast<uint32_t>(out.bytes.size()));
    return out.bytes;
}

bool WritePageMetafile(const std::string& path, const QByteArray& bytes) {
    CAtomicTarget target;
    if (!target.Open(path)) {
        return false;
    }
    // The hook runs only after a successful write; either failure abandons the temporary file
    // before anything is renamed.
    if (!target.Write(bytes.constData(), static_cast<size_t>(bytes.size())) ||
        (WriteHook() && !WriteHook()(target.Fd()))) {
        target.Abandon();
        return false;
    }
    return target.Commit();
}

void SetPageMetafileWriteHook(std::function<bool(int fd)> hook) {
    WriteHook() = std::move(hook);
}

}  // namespace kv
