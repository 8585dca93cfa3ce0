/*
 * Wraps libjpeg for JPEG data held in memory: it encodes into a byte vector, reads header facts,
 * decodes into caller-supplied rows and copies out a scan's coded bytes. Library callbacks find
 * their state by casting the public struct pointer back, so pub must stay the first member of each
 * wrapper. A fatal library error jumps to the setjmp of the running function, which destroys the
 * codec object and throws CJpegError. The bitmap functions parse the header for the row size and
 * then decode from the start again, so the input must not change in between.
 */
#include "imageio/jpeg_glue.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

// B, G, R output straight from the colour converter needs libjpeg-turbo's colour-space extensions.
#ifndef JCS_EXTENSIONS
#error "libjpeg without JCS_EXT_BGR: build against libjpeg-turbo's libjpeg"
#endif

namespace kv {

namespace {

constexpr size_t kDestChunk = 1048576;

struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// libjpeg requires that error_exit does not return, hence the jump. The message is stored in the
// manager, which lives in the frame that called setjmp and can still be read there.
void ErrorExit(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}
// Negative levels are warnings about damaged data: they are counted and the work goes on. Trace
// messages are dropped.
void EmitMessage(j_common_ptr cinfo, int level) {
    if (level < 0)
        ++cinfo->err->num_warnings;
}
void OutputMessage(j_common_ptr) {}
void ResetErrorManager(j_common_ptr cinfo) {
    cinfo->err->num_warnings = 0;
    cinfo->err->msg_code = 0;
}

jpeg_error_mgr* ThrowingErrorManager(ErrorManager& m) {
    // Fills in the library defaults, format_message among them, so it must run before the
    // overrides.
    jpeg_std_error(&m.pub);
    m.pub.error_exit = ErrorExit;
    m.pub.emit_message = EmitMessage;
    m.pub.output_message = OutputMessage;
    m.pub.reset_error_mgr = ResetErrorManager;
    m.pub.trace_level = 0;
    m.message[0] = 0;
    return &m.pub;
}

// ---- memory source ----

struct MemorySource {
    jpeg_source_mgr pub;
    const uint8_t* data;
    size_t size;
    size_t handed;
    // True until the first bytes are handed over, which tells empty input from input that ran out.
    bool startOfFile;
    JOCTET eoi[2];  // the end marker handed on once the data is used up
};

void InitSource(j_decompress_ptr cinfo) {
    reinterpret_cast<MemorySource*>(cinfo->src)->startOfFile = true;
}

boolean FillInput(j_decompress_ptr cinfo) {
    auto* src = reinterpret_cast<MemorySource*>(cinfo->src);
    const size_t left = src->size - src->handed;
    if (left == 0) {
        if (src->startOfFile)
            ERREXIT(cinfo, JERR_INPUT_EMPTY);
        // Running out after some data is just a warning: a made-up end marker, FF D9, lets the
        // library finish a truncated picture.
        WARNMS(cinfo, JWRN_JPEG_EOF);
        src->eoi[0] = 0xFF;
        src->eoi[1] = JPEG_EOI;
        src->pub.next_input_byte = src->eoi;
        src->pub.bytes_in_buffer = 2;
        return TRUE;
    }
    // All the rest at once, read in place: the Huffman decoder takes its fast path only while
    // enough input stands in the buffer, so chunks would send it down the slow one at every
    // chunk's end.
    src->pub.next_input_byte = src->data + src->handed;
    src->pub.bytes_in_buffer = left;
    src->handed = src->size;
    src->startOfFile = false;
    return TRUE;
}

// Skips across refills: with 10 bytes buffered and n = 25, those 10 are dropped, the buffer is
// refilled and the other 15 come off the new one.
void SkipInput(j_decompress_ptr cinfo, long n) {
    auto* src = reinterpret_cast<MemorySource*>(cinfo->src);
    if (n <= 0)
        return;
    while (size_t(n) > src->pub.bytes_in_buffer) {
        n -= long(src->pub.bytes_in_buffer);
        FillInput(cinfo);
    }
    src->pub.next_input_byte += n;
    src->pub.bytes_in_buffer -= size_t(n);
}

void TermSource(j_decompress_ptr) {}

// The struct comes from the permanent pool and is freed with the codec object. The data is read in
// place, so it must stay valid until then.
void JpegMemorySource(j_decompress_ptr cinfo, const uint8_t* data, size_t size) {
    if (!cinfo->src)
        cinfo->src = static_cast<jpeg_source_mgr*>((*cinfo->mem->alloc_small)(
            reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(MemorySource)));
    auto* src = reinterpret_cast<MemorySource*>(cinfo->src);
    src->pub.init_source = InitSource;
    src->pub.fill_input_buffer = FillInput;
    src->pub.skip_input_data = SkipInput;
    src->pub.resync_to_restart = jpeg_resync_to_restart;
    src->pub.term_source = TermSource;
    // An empty buffer makes the library's first read call FillInput.
    src->pub.bytes_in_buffer = 0;
    src->pub.next_input_byte = nullptr;
    src->data = data;
    src->size = size;
    src->handed = 0;
}

// ---- memory destination ----

struct MemoryDestination {
    jpeg_destination_mgr pub;
    std::vector<uint8_t>* out;
    JOCTET* buffer;
};

// The chunk belongs to the image pool, so the library frees it, also after an error.
void InitDestination(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<MemoryDestination*>(cinfo->dest);
    dest->buffer = static_cast<JOCTET*>(
        (*cinfo->mem->alloc_large)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE, kDestChunk));
    dest->pub.next_output_byte = dest->buffer;
    dest->pub.free_in_buffer = kDestChunk;
}

// A failed insert is caught because a C++ exception must not pass through the library's C frames.
// The error is raised after the handler has ended, so that the longjmp does not leave a catch
// block.
void Append(j_compress_ptr cinfo, MemoryDestination* dest, size_t n) {
    bool grown = true;
    try {
        dest->out->insert(dest->out->end(), dest->buffer, dest->buffer + n);
    } catch (...) {
        grown = false;
    }
    if (!grown)
        ERREXIT(cinfo, JERR_FILE_WRITE);
}

boolean EmptyOutput(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<MemoryDestination*>(cinfo->dest);
    // The library expects the whole chunk to be taken here, whatever free_in_buffer says.
    Append(cinfo, dest, kDestChunk);
    dest->pub.next_output_byte = dest->buffer;
    dest->pub.free_in_buffer = kDestChunk;
    return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<MemoryDestination*>(cinfo->dest);
    // jpeg_finish_compress leaves the last chunk partly used: with 1048000 bytes free, 576 are
    // appended.
    const size_t n = kDestChunk - dest->pub.free_in_buffer;
    if (n > 0)
        Append(cinfo, dest, n);
}

void JpegMemoryDestination(j_compress_ptr cinfo, std::vector<uint8_t>* out) {
    if (!cinfo->dest)
        cinfo->dest = static_cast<jpeg_destination_mgr*>((*cinfo->mem->alloc_small)(
            reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(MemoryDestination)));
    auto* dest = reinterpret_cast<MemoryDestination*>(cinfo->dest);
    dest->pub.init_destination = InitDestination;
    dest->pub.empty_output_buffer = EmptyOutput;
    dest->pub.term_destination = TermDestination;
    dest->out = out;
}

// Refuses progressive streams with more scans than allowed.
struct ScanLimit {
    jpeg_progress_mgr pub;
    int maxScans;
};

// Called by the library as it works; with maxScans at 100, reaching scan 101 raises the error.
void CheckScans(j_common_ptr cinfo) {
    auto* limit = reinterpret_cast<ScanLimit*>(cinfo->progress);
    auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (d->input_scan_number > limit->maxScans)
        ERREXIT(cinfo, JERR_NOTIMPL);
}

// Bytes of a row rounded up to a multiple of four: 5 pixels of 24 bits are 120 bits, (120 + 31) /
// 32 gives 4 words, so 16 bytes.
int64_t PaddedRow(int width, int bitsPerPixel) {
    return (int64_t(width) * bitsPerPixel + 31) / 32 * 4;
}

}  // namespace

// The functions that call setjmp keep every C++ object with a destructor outside the frames
// a longjmp may cross, and throw only after jpeg_destroy_* has run.

uint16_t JpegEncode(const JpegEncodeParams& params, const JpegRowFetch& rows, std::vector<uint8_t>& out) {
    out.clear();
    if (params.progress)
        params.progress(0, params.height);
    jpeg_compress_struct cinfo{};
    ErrorManager err;
    cinfo.err = ThrowingErrorManager(err);
    std::vector<uint8_t> rowBuffer;
    int components = 0;
    bool swap = false;
    J_COLOR_SPACE space = JCS_UNKNOWN;
    // Type 11 arrives as B, G, R and is swapped row by row; the other listed types go to the
    // library as they are. An unlisted type keeps 0 components, which raises an error once the
    // codec object exists.
    switch (params.type) {
        case 11:
            components = 3, space = JCS_RGB, swap = true;
            break;
        case 16:
            components = 3, space = JCS_RGB;
            break;
        case 14:
            components = 1, space = JCS_GRAYSCALE;
            break;
        case 20:
            components = 4, space = JCS_CMYK;
            break;
        default:
            break;
    }
    rowBuffer.resize(size_t(params.width > 0 ? params.width : 1) * 4);
    volatile uint16_t result = 0;
    // Set before jpeg_create_compress so that an error during creation lands here too; the zeroed
    // cinfo can be destroyed even then.
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        throw CJpegError(err.message);
    }
    jpeg_create_compress(&cinfo);
    cinfo.image_width = JDIMENSION(params.width);
    cinfo.image_height = JDIMENSION(params.height);
    cinfo.input_components = components;
    cinfo.in_color_space = space;
    if (components == 0)
        ERREXIT(&cinfo, JERR_BAD_IN_COLORSPACE);
    // Needs in_color_space, and overwrites the density, JFIF and sampling fields, so the settings
    // below must follow it.
    jpeg_set_defaults(&cinfo);
    cinfo.density_unit = 1;
    cinfo.X_density = UINT16(params.xDensity);
    cinfo.Y_density = UINT16(params.yDensity);
    cinfo.write_JFIF_header = params.jfif && space != JCS_CMYK ? TRUE : FALSE;
    jpeg_set_quality(&cinfo, params.quality, TRUE);
    // The default luma factors of 2 by 2 halve the chroma in both directions; 1 by 1 keeps it at
    // full size.
    if (!params.subsampleChroma && cinfo.jpeg_color_space == JCS_YCbCr)
        cinfo.comp_info[0].h_samp_factor = cinfo.comp_info[0].v_samp_factor = 1;
    JpegMemoryDestination(&cinfo, &out);
    jpeg_start_compress(&cinfo, TRUE);
    // Markers must follow jpeg_start_compress, which writes the file header, and precede the first
    // row.
    for (const JpegMarker& m : params.markers)
        if (m.data && m.length > 0)
            jpeg_write_marker(&cinfo, m.code, m.data, unsigned(m.length));
    while (cinfo.next_scanline < cinfo.image_height) {
        const int row = int(cinfo.next_scanline);
        // A nonzero answer cancels. Chunks already flushed stay in out, which then holds no
        // complete JPEG.
        if (params.progress && params.progress(row, params.height) != 0) {
            result = kJpegCancelled;
            break;
        }
        const uint8_t* src = rows(row);
        if (!src)
            ERREXIT(&cinfo, JERR_FILE_READ);
        JSAMPROW line;
        if (swap) {
            for (int x = 0; x < params.width; ++x) {
                rowBuffer[3 * size_t(x)] = src[3 * x + 2];
                rowBuffer[3 * size_t(x) + 1] = src[3 * x + 1];
                rowBuffer[3 * size_t(x) + 2] = src[3 * x];
            }
            line = rowBuffer.data();
        } else {
            line = const_cast<JSAMPROW>(src);
        }
        jpeg_write_scanlines(&cinfo, &line, 1);
    }
    // Finishing with rows missing would raise an error, so a cancelled run goes straight to the
    // destroy.
    if (result == 0)
        jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return result;
}

uint16_t JpegEncodeImage(const uint8_t* pixels, int type, bool bottomUp, int width, int height, int quality,
                         int xDensity, int yDensity, bool jfif, std::vector<uint8_t>& out,
                         const JpegProgress& progress) {
    JpegEncodeParams p;
    p.type = type;
    p.width = width;
    p.height = height;
    p.quality = quality;
    p.xDensity = xDensity;
    p.yDensity = yDensity;
    p.jfif = jfif;
    p.progress = progress;
    const int components = type == 14 ? 1 : (type == 20 ? 4 : 3);
    // The caller's rows must be padded to four bytes. Bottom-up with height 10, row 0 is read at 9
    // * stride and row 9 at 0.
    const int64_t stride = PaddedRow(width, components * 8);
    return JpegEncode(
        p, [&](int row) { return pixels + (bottomUp ? int64_t(height - 1 - row) : int64_t(row)) * stride; },
        out);
}

// Picks the strongest reduction that still covers the wanted size, rounding up. For 4000 x 3000
// and a wanted 600 x 400, 8 gives 500 x 375, too small, and 4 gives 1000 x 750, so the result is
// 4. An image smaller than wanted gets 1.
int JpegScaleDenominatorFor(int imageWidth, int imageHeight, int width, int height) {
    for (int d : {8, 4, 2}) {
        if ((int64_t(imageWidth) + d - 1) / d >= width && (int64_t(imageHeight) + d - 1) / d >= height)
            return d;
    }
    return 1;
}

// Parses the header without decoding pixels. Width and height are those after scaling, so rows
// sized from them need the same scaleDenom in JpegDecodeRows.
JpegImageInfo JpegReadInfo(const uint8_t* data, size_t size, int scaleDenom) {
    jpeg_decompress_struct cinfo{};
    ErrorManager err;
    cinfo.err = ThrowingErrorManager(err);
    JpegImageInfo info;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        throw CJpegError(err.message);
    }
    jpeg_create_decompress(&cinfo);
    JpegMemorySource(&cinfo, data, size);
    jpeg_read_header(&cinfo, TRUE);
    cinfo.scale_num = 1;
    cinfo.scale_denom = unsigned(scaleDenom);
    jpeg_calc_output_dimensions(&cinfo);
    info.width = int(cinfo.output_width);
    info.height = int(cinfo.output_height);
    info.components =
        cinfo.out_color_space == JCS_GRAYSCALE ? 1 : (cinfo.out_color_space == JCS_CMYK ? 4 : 3);
    // The expression above yields 3 for unlisted colour spaces too; 0 marks them as unsupported.
    if (cinfo.out_color_space != JCS_GRAYSCALE && cinfo.out_color_space != JCS_RGB &&
        cinfo.out_color_space != JCS_CMYK)
        info.components = 0;
    if (cinfo.saw_JFIF_marker) {
        info.densityUnit = cinfo.density_unit;
        info.xDensity = cinfo.X_density;
        info.yDensity = cinfo.Y_density;
    }
    jpeg_destroy_decompress(&cinfo);
    return info;
}

bool JpegDecodeRows(const uint8_t* data, size_t size, const std::function<uint8_t*(int row)>& rowAt,
                    const JpegProgress& progress, int maxScans, JpegSampleOrder order, int scaleDenom) {
    jpeg_decompress_struct cinfo{};
    ErrorManager err;
    cinfo.err = ThrowingErrorManager(err);
    ScanLimit limit{};
    limit.pub.progress_monitor = CheckScans;
    limit.maxScans = maxScans;
    volatile bool cancelled = false;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        throw CJpegError(err.message);
    }
    jpeg_create_decompress(&cinfo);
    // Must follow jpeg_create_decompress, which clears the struct. A maxScans of 0 or less sets no
    // limit.
    if (maxScans > 0)
        cinfo.progress = &limit.pub;
    JpegMemorySource(&cinfo, data, size);
    jpeg_read_header(&cinfo, TRUE);
    // jpeg_read_header picks the default output space, so the change to B, G, R belongs between it
    // and jpeg_start_decompress. Grey and CMYK output stay as they are.
    if (order == JpegSampleOrder::kBgr && cinfo.out_color_space == JCS_RGB)
        cinfo.out_color_space = JCS_EXT_BGR;
    cinfo.scale_num = 1;
    cinfo.scale_denom = unsigned(scaleDenom);
    jpeg_start_decompress(&cinfo);
    const int height = int(cinfo.output_height);
    while (cinfo.output_scanline < cinfo.output_height) {
        const int row = int(cinfo.output_scanline);
        if (progress && (row & 63) == 0 && progress(row, height) != 0) {
            cancelled = true;
            break;
        }
        // Up to eight rows a call: the library hands over a whole MCU row at once.
        JSAMPROW lines[8];
        int n = 0;
        // The library may fill fewer rows than offered; the rest are then asked for again, so
        // rowAt must give the same storage for the same row.
        for (; n < 8 && row + n < height; ++n) lines[n] = rowAt(row + n);
        jpeg_read_scanlines(&cinfo, lines, JDIMENSION(n));
    }
    if (!cancelled)
        jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return !cancelled;
}

// CMYK and unsupported colour spaces return false and leave h untouched; a fatal header error
// throws CJpegError.
bool JpegReadHeaderInfo(const uint8_t* data, size_t size, KvBitmapInfoHeader& h) {
    const JpegImageInfo info = JpegReadInfo(data, size);
    if (info.components != 1 && info.components != 3)
        return false;
    h = KvMakeBitmapInfoHeader(info.width, info.height, info.components == 1 ? 8 : 24, 5668, 5668);
    return true;
}

// The buffer must hold height times the padded stride. Rows are stored bottom-up: for 5 x 10
// colour pixels the stride is 16 and the top row starts at byte 144.
bool JpegDecodeToDibBuffer(const uint8_t* data, size_t size, uint8_t* buffer) {
    const JpegImageInfo info = JpegReadInfo(data, size);
    if (info.components != 1 && info.components != 3)
        return false;
    const int64_t stride = PaddedRow(info.width, info.components * 8);
    JpegDecodeRows(
        data, size, [&](int row) { return buffer + int64_t(info.height - 1 - row) * stride; }, {}, 0,
        JpegSampleOrder::kBgr);
    return true;
}

// Counts the first scan's coded bytes up to the first real marker, and copies them when buffer is
// set. The bytes 12 FF 00 34 FF D9 give a count of 4 and true. Another marker than the end of
// image, such as a restart marker or the start of a further table, gives false. The buffer needs
// room for the count found by a pass with nullptr.
bool JpegEntropyInfo(const uint8_t* data, size_t size, size_t& count, uint8_t* buffer) {
    jpeg_decompress_struct cinfo{};
    ErrorManager err;
    cinfo.err = ThrowingErrorManager(err);
    count = 0;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        throw CJpegError(err.message);
    }
    jpeg_create_decompress(&cinfo);
    JpegMemorySource(&cinfo, data, size);
    jpeg_read_header(&cinfo, TRUE);
    // The source now stands at the first scan's coded data.
    jpeg_source_mgr* src = cinfo.src;
    auto next = [&](int& b) -> bool {
        // Once the data is used up, FillInput supplies FF D9, so the loop ends on truncated input
        // as well.
        if (src->bytes_in_buffer == 0)
            (*src->fill_input_buffer)(&cinfo);
        b = *src->next_input_byte++;
        --src->bytes_in_buffer;
        return true;
    };
    bool endOfImage = false;
    int b = 0;
    while (true) {
        next(b);
        if (b != 0xFF) {
            if (buffer)
                buffer[count] = uint8_t(b);
            ++count;
            continue;
        }
        int c = 0;
        next(c);
        while (c == 0xFF) next(c);
        // FF 00 is a coded FF with its stuffed zero; both are kept, so the copy stays in coded
        // form.
        if (c == 0) {
            if (buffer) {
                buffer[count] = 0xFF;
                buffer[count + 1] = 0;
            }
            count += 2;
            continue;
        }
        endOfImage = c == JPEG_EOI;
        break;
    }
    jpeg_destroy_decompress(&cinfo);
    return endOfImage;
}

// The first pass finds the size and the second fills a vector of exactly that size. An empty
// result means that the scan did not end at the end-of-image marker or held no bytes; CJpegError
// passes through to the caller.
std::vector<uint8_t> JpegExtractEntropyData(const uint8_t* data, size_t size) {
    size_t count = 0;
    if (!JpegEntropyInfo(data, size, count, nullptr))
        return {};
    std::vector<uint8_t> out(count);
    size_t again = 0;
    if (!JpegEntropyInfo(data, size, again, out.data()) || again != count)
        return {};
    return out;
}

}  // namespace kv
