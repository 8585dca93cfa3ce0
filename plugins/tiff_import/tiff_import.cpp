// TIFF.IPL: reads striped TIFF files through libtiff: RGB and grey at 8 or 16 bits
// per sample, palette images of 1, 4 or 8 bits, and bilevel images; the layouts the TIFF exporter
// writes. The raw entries deliver the rows top-down at the file's depth; the DIB entries deliver
// bottom-up bitmap rows (B, G, R, or grey through a grey-ramp table, 16-bit samples rounded to
// 8 bits). Other layouts are refused (status 6).
#include <tiffio.h>

#include <cstdarg>
#include <cstring>
#include <vector>

#include "imageio/plugin_api.h"

namespace {

const PluginInfoRecord kImportInfo[] = {{".TIF", "TIFF.IPL"}, {".TIFF", "TIFF.IPL"}};
constexpr char kImportName[] = "TIFF";

// A 16-bit colour-map value to the nearest 8-bit one.
uint8_t To8(uint16_t v) {
    // 257 * 255 is 65535, so dividing by 257 spans the full range, and adding 128 first rounds to
    // nearest: 128 gives 0, 129 gives 1, and 65535 gives 65663 / 257 = 255. The sum is formed as
    // an int, so it can't wrap at 16 bits.
    return uint8_t((v + 128) / 257);
}

// Takes the place of libtiff's default handlers, which print to stderr; failures reach the host
// through the returned status alone.
void Silent(const char*, const char*, va_list) {}

// Owns one libtiff handle, so the file is closed on every early return and also when an allocation
// throws.
class Tiff {
public:
    // libtiff keeps its handlers process-wide, and they are set before TIFFOpen so that messages
    // from opening are silenced too. A null path leaves the handle null, which OpenLayout reports
    // as an open failure.
    explicit Tiff(const char* path) {
        TIFFSetErrorHandler(Silent);
        TIFFSetWarningHandler(Silent);
        m_tif = path ? TIFFOpen(path, "r") : nullptr;
    }
    ~Tiff() {
        if (m_tif)
            TIFFClose(m_tif);
    }
    // A copy would close the same handle twice.
    Tiff(const Tiff&) = delete;
    Tiff& operator=(const Tiff&) = delete;
    TIFF* get() const { return m_tif; }

private:
    TIFF* m_tif = nullptr;
};

// What ReadLayout learns about a file. The tag values stay beside the host's record because
// ri.type alone can't tell min-is-white from min-is-black, or a 1-bit palette from 1-bit grey.
struct Layout {
    RawImageInfo ri{};
    uint16_t photometric = 0;
    uint16_t samples = 0;
    uint16_t bits = 0;
};

// Accepts or refuses the file and fills l. A refusal can leave l partly filled, so callers use it
// only after KV_STATUS_OK.
int16_t ReadLayout(TIFF* tif, Layout& l) {
    uint32_t w = 0, h = 0;
    uint16_t planar = PLANARCONFIG_CONTIG, unit = RESUNIT_INCH;
    float xres = 0, yres = 0;
    if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h))
        return KV_STATUS_UNSUPPORTED;
    // These tags may be absent: libtiff then supplies 1 sample and 1 bit, so a bilevel file that
    // omits both still matches below. Size and photometric tags are required.
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &l.samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &l.bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &l.photometric))
        return KV_STATUS_UNSUPPORTED;
    // TIFFReadScanline can't read tiles, and separate planes would need one read per plane for
    // each row.
    if (planar != PLANARCONFIG_CONTIG || TIFFIsTiled(tif))
        return KV_STATUS_UNSUPPORTED;
    // Within this bound the casts to int32_t below lose nothing.
    if (w == 0 || h == 0 || w > 65535 || h > 65535)
        return KV_STATUS_UNSUPPORTED;
    RawImageInfo& ri = l.ri;
    // The sample count must match exactly, so RGB or grey with an extra alpha sample is refused.
    const bool rgb = l.photometric == PHOTOMETRIC_RGB && l.samples == 3;
    const bool grey = (l.photometric == PHOTOMETRIC_MINISBLACK || l.photometric == PHOTOMETRIC_MINISWHITE) &&
                      l.samples == 1;
    const bool palette = l.photometric == PHOTOMETRIC_PALETTE && l.samples == 1;
    // The type number steers later steps: 10 and 14 are grey, 1 covers both bilevel and 1-bit
    // palette files, and 4 and 8 are palettes named by their depth. 1-bit grey counts as indexed
    // because FillPalette gives it two colours.
    if (rgb && l.bits == 8)
        ri.type = 16, ri.channels = 3, ri.bitsPerChannel = 8;
    else if (rgb && l.bits == 16)
        ri.type = 18, ri.channels = 3, ri.bitsPerChannel = 16;
    else if (grey && l.bits == 8)
        ri.type = 14, ri.channels = 1, ri.bitsPerChannel = 8;
    else if (grey && l.bits == 16)
        ri.type = 10, ri.channels = 1, ri.bitsPerChannel = 16;
    else if ((grey || palette) && l.bits == 1)
        ri.type = 1, ri.channels = 1, ri.bitsPerChannel = 1, ri.packedOrIndexed = 1;
    else if (palette && (l.bits == 4 || l.bits == 8))
        ri.type = l.bits, ri.channels = 1, ri.bitsPerChannel = l.bits, ri.packedOrIndexed = 1;
    else
        return KV_STATUS_UNSUPPORTED;
    ri.orientation = 0;
    ri.width = int32_t(w);
    ri.height = int32_t(h);
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    // Resolutions are reported per inch: 100 dots per centimetre become 254. A missing or
    // non-positive value becomes 72, separately for each axis.
    const double scale = unit == RESUNIT_CENTIMETER ? 2.54 : 1.0;
    ri.xResolution = TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xres) && xres > 0 ? float(xres * scale) : 72.0f;
    ri.yResolution = TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yres) && yres > 0 ? float(yres * scale) : 72.0f;
    return KV_STATUS_OK;
}

// The layout of an opened file; the open failure when the file did not open.
int16_t OpenLayout(const Tiff& t, Layout& l) {
    return t.get() ? ReadLayout(t.get(), l) : int16_t(KV_STATUS_OPEN_FAILED);
}

// Writes 2, 16 or 256 entries for a colour map and two for other bilevel files, so the caller's
// table needs room for 1 << bitsPerChannel. Grey at 8 or 16 bits and RGB leave it untouched. The
// r, g and b arrays belong to libtiff and aren't freed here.
void FillPalette(TIFF* tif, const Layout& l, KvRgbQuad* palette) {
    const RawImageInfo& ri = l.ri;
    uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
    if (l.photometric == PHOTOMETRIC_PALETTE && TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b)) {
        const int n = 1 << ri.bitsPerChannel;
        for (int i = 0; i < n; ++i) palette[i] = KvRgbQuad{To8(b[i]), To8(g[i]), To8(r[i]), 0};
    } else if (ri.type == 1) {
        // With min-is-white, index 0 is white and index 1 black. The table carries the polarity,
        // so the bits themselves stay as read; ReadScanlines skips type 1 for this reason.
        const uint8_t zero = l.photometric == PHOTOMETRIC_MINISWHITE ? 255 : 0;
        palette[0] = KvRgbQuad{zero, zero, zero, 0};
        palette[1] = KvRgbQuad{uint8_t(255 - zero), uint8_t(255 - zero), uint8_t(255 - zero), 0};
    }
}

// Reads every picture row, top first, into rowAt(y) (room for `rowBytes`), turns grey so that
// 0 is black, and hands the row to done(y, row).
template <class RowAt, class Done>
int16_t ReadScanlines(TIFF* tif, const Layout& l, int64_t rowBytes, ProgressProc progress, void* context,
                      RowAt rowAt, Done done) {
    const RawImageInfo& ri = l.ri;
    const tmsize_t scanline = TIFFScanlineSize(tif);
    // TIFFReadScanline writes a whole scanline without knowing the buffer's size, so a longer one
    // is refused before the first read.
    if (scanline <= 0 || scanline > rowBytes)
        return KV_STATUS_UNSUPPORTED;
    for (int32_t y = 0; y < ri.height; ++y) {
        // Called at rows 0, 64, 128 and so on, so the host can cancel before any row is read.
        if (progress && (y & 63) == 0 && progress(y, ri.height, context) != 0)
            return KV_STATUS_CANCELLED;
        uint8_t* row = rowAt(y);
        // Rows are requested in ascending order, as compressed strips decode sequentially.
        if (TIFFReadScanline(tif, row, uint32_t(y), 0) < 0)
            return KV_STATUS_READ_ERROR;
        // Inverting byte by byte also works for 16-bit samples in either byte order, since 65535 -
        // v inverts each byte: 0x1234 becomes 0xEDCB. Only grey files get here, so width times
        // sample bytes covers the row.
        if (l.photometric == PHOTOMETRIC_MINISWHITE && ri.type != 1) {
            const int64_t n = int64_t(ri.width) * (ri.bitsPerChannel / 8);
            for (int64_t i = 0; i < n; ++i) row[i] = uint8_t(255 - row[i]);
        }
        done(y, row);
    }
    return KV_STATUS_OK;
}

// Bytes in a row rounded up to a multiple of 4: 5 pixels at 24 bits are 120 bits, (120 + 31) / 32
// = 4 words, so 16 bytes.
int64_t PaddedRow(int64_t width, int bits) {
    return (width * bits + 31) / 32 * 4;
}

// Decodes straight into the caller's buffer, which must hold height rows of the padded stride.
// Padding bytes aren't written, and 16-bit samples stay in machine byte order.
int16_t ReadRows(const char* path, uint8_t* pixels, KvRgbQuad* palette, ProgressProc progress,
                 void* context) {
    Tiff t(path);
    Layout l;
    const int16_t s = OpenLayout(t, l);
    if (s != KV_STATUS_OK)
        return s;
    const RawImageInfo& ri = l.ri;
    const int64_t stride = PaddedRow(ri.width, ri.channels * ri.bitsPerChannel);
    // Filled before the pixels, so it is already set if reading is cancelled or fails.
    if (palette)
        FillPalette(t.get(), l, palette);
    return ReadScanlines(
        t.get(), l, stride, progress, context, [&](int32_t y) { return pixels + int64_t(y) * stride; },
        [](int32_t, uint8_t*) {});
}

// The bitmap depth of a layout: colour becomes 24 bits, grey 8 bits, indexed keeps its depth.
int DibBits(const RawImageInfo& ri) {
    if (ri.channels == 3)
        return 24;
    return ri.type == 10 ? 8 : ri.bitsPerChannel;
}

// 1-bit grey is left out: it stays indexed and takes its two colours from FillPalette.
bool IsGrey(const RawImageInfo& ri) {
    return ri.type == 14 || ri.type == 10;
}

// Reads each row into one reused line buffer at the file's depth, then converts it into its place
// in the bitmap.
int16_t ReadDibRows(const char* path, uint8_t* bits, KvRgbQuad* palette, ProgressProc progress,
                    void* context) {
    Tiff t(path);
    Layout l;
    const int16_t s = OpenLayout(t, l);
    if (s != KV_STATUS_OK)
        return s;
    const RawImageInfo& ri = l.ri;
    if (palette) {
        // The ramp needs room for 256 entries. It suits min-is-white files too, because
        // ReadScanlines has already inverted their samples.
        if (IsGrey(ri))
            for (int i = 0; i < 256; ++i) palette[i] = KvRgbQuad{uint8_t(i), uint8_t(i), uint8_t(i), 0};
        else
            FillPalette(t.get(), l, palette);
    }
    // The bitmap stride and the line buffer can differ: 5 pixels of 16-bit RGB take 32 bytes in
    // the buffer but 16 in the bitmap.
    const int64_t stride = PaddedRow(ri.width, DibBits(ri));
    const int64_t samples = int64_t(ri.width) * ri.channels;
    std::vector<uint8_t> line(static_cast<size_t>(PaddedRow(ri.width, ri.channels * ri.bitsPerChannel)));
    return ReadScanlines(
        t.get(), l, int64_t(line.size()), progress, context, [&](int32_t) { return line.data(); },
        [&](int32_t y, uint8_t* row) {
            // Row 0 of a 3-row image goes to bitmap row 2, the last in memory.
            uint8_t* d = bits + int64_t(ri.height - 1 - y) * stride;
            if (ri.bitsPerChannel == 16) {
                // libtiff hands samples over in the machine's byte order; each sample is
                // narrowed in place (it is read before its byte is overwritten).
                for (int64_t i = 0; i < samples; ++i) {
                    // Sample 1 is read from bytes 2 and 3 and stored in byte 1. Afterwards the row
                    // looks like an 8-bit one, so the code below serves both depths.
                    uint16_t w;
                    std::memcpy(&w, row + 2 * i, 2);
                    row[i] = To8(w);
                }
            }
            if (ri.channels == 3)
                for (int64_t x = 0; x < ri.width; ++x) {
                    d[3 * x] = row[3 * x + 2];
                    d[3 * x + 1] = row[3 * x + 1];
                    d[3 * x + 2] = row[3 * x];
                }
            else
                std::memcpy(d, row, size_t((int64_t(ri.width) * DibBits(ri) + 7) / 8));
        });
}

}  // namespace

extern "C" {

// A const object has internal linkage in C++ by default; this extern declaration gives the
// definition below external linkage so it can be exported.
KV_PLUGIN_EXPORT extern const char STRING_2000[];
const char STRING_2000[] = "TIFF";

#include "plugins/common/import_entries.h"

// Only reads tags, never pixels. A null info still yields the status, and info is written only on
// success.
KV_PLUGIN_EXPORT int16_t ImageRawInfoExProc(const char* path, const KvRect*, RawImageInfo* info, int32_t) {
    try {
        Tiff t(path);
        Layout l;
        const int16_t s = OpenLayout(t, l);
        if (s == KV_STATUS_OK && info)
            *info = l.ri;
        return s;
    } catch (...) {
        // No exception may cross the C interface, so whatever is thrown becomes this status.
        return KV_STATUS_NO_MEMORY;
    }
}

KV_PLUGIN_EXPORT int16_t ImageRawDataExProc(const char* path, const KvRect*, void* pixels, KvRgbQuad* palette,
                                            const ImportColorSource*, const ImportColorTarget*,
                                            const ImportColorTarget*, ProgressProc progress, int32_t, int32_t,
                                            void* context) {
    if (!pixels)
        return KV_STATUS_UNSUPPORTED;
    try {
        return ReadRows(path, static_cast<uint8_t*>(pixels), palette, progress, context);
    } catch (...) {
        return KV_STATUS_NO_MEMORY;
    }
}

KV_PLUGIN_EXPORT int16_t ImageDIBInfoExProc(const char* path, const KvRect*, KvBitmapInfoHeader* header,
                                            int32_t) {
    try {
        Tiff t(path);
        Layout l;
        const int16_t s = OpenLayout(t, l);
        // A null header is allowed and just checks whether the file is readable.
        if (s != KV_STATUS_OK || !header)
            return s;
        const RawImageInfo& ri = l.ri;
        *header =
            KvMakeBitmapInfoHeader(ri.width, ri.height, DibBits(ri), KvDpiToPelsPerMeter(ri.xResolution),
                                   KvDpiToPelsPerMeter(ri.yResolution));
        header->biSizeImage = uint32_t(PaddedRow(ri.width, DibBits(ri)) * ri.height);
        return KV_STATUS_OK;
    } catch (...) {
        return KV_STATUS_NO_MEMORY;
    }
}

// The buffer must hold height rows padded at the DibBits depth, not at the file's depth.
KV_PLUGIN_EXPORT int16_t ImageDIBDataExProc(const char* path, const KvRect*, void* pixels, KvRgbQuad* palette,
                                            const ImportColorSource*, const ImportColorTarget*,
                                            const ImportColorTarget*, ProgressProc progress, int32_t, int32_t,
                                            void* context) {
    if (!pixels)
        return KV_STATUS_UNSUPPORTED;
    try {
        return ReadDibRows(path, static_cast<uint8_t*>(pixels), palette, progress, context);
    } catch (...) {
        return KV_STATUS_NO_MEMORY;
    }
}

}  // extern "C"
