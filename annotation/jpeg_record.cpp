/*
 * Turns raw images into JPEG streams in memory with libjpeg and back, and frames the streams as
 * records: a four-byte length, then the JPEG bytes. Encoding runs from EncodeImageToJpeg through
 * EncodeConverted to EncodeRows and reports failure as an empty vector. Decoding runs through
 * DecodeInto, which also serves the size query. DecodeJpegToImage throws ArchiveError on a bad
 * stream, and the two record readers turn that into false. A failed encode is still stored, as a
 * record of length zero, which the readers refuse.
 */
#include "annotation/jpeg_record.h"

#include "image/raw_image.h"
#include "platform/archive.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include <jpeglib.h>

namespace kv {

namespace {

// libjpeg reports fatal errors through a callback that must not return; the coder functions
// below jump back out of it. They keep no C++ objects with destructors between setjmp and the
// end, so the jump skips nothing.
struct CoderState {
    // Has to stay the first member: OnFatal gets a pointer to this field and casts it to the whole
    // CoderState.
    jpeg_error_mgr error;
    std::jmp_buf jump;
    // Starts null so that jpeg_mem_dest allocates the buffer itself. It sits in the caller's
    // state, so the result outlives EncodeRows.
    unsigned char* outBuffer = nullptr;
    unsigned long outSize = 0;
};

// The 1 passed here is what setjmp returns the second time, which sends the coder into its cleanup
// branch.
[[noreturn]] void OnFatal(j_common_ptr info) {
    std::longjmp(reinterpret_cast<CoderState*>(info->err)->jump, 1);
}

// Drops libjpeg's warnings and trace messages, so a stream with damage that libjpeg can work
// around still decodes.
void OnMessage(j_common_ptr, int) {}

// Decodes the header and, when `image` is given, the pixels into a new type 11 image.
bool DecodeInto(const uint8_t* data, size_t size, CRawImage* image, int* width, int* height) {
    // jpeg_mem_src takes an unsigned long, which is narrower than size_t on some platforms; a
    // larger size would be cut off by the cast below.
    if (size == 0 || size > std::numeric_limits<unsigned long>::max()) {
        return false;
    }
    jpeg_decompress_struct info;
    CoderState state;
    info.err = jpeg_std_error(&state.error);
    state.error.error_exit = OnFatal;
    state.error.emit_message = OnMessage;
    // Returns 0 when first set and 1 after a fatal error in a later libjpeg call. The image is
    // cleared because some of its rows may already be filled.
    if (setjmp(state.jump)) {
        jpeg_destroy_decompress(&info);
        if (image) {
            image->Clear();
        }
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    const int64_t w = info.image_width;
    const int64_t h = info.image_height;
    // Checked before the size is reported or memory is taken for pixels. The 3 added to the row
    // leaves room for padding: a width of 5 counts as 18 bytes per row. The 64-bit operands keep
    // the product from overflowing.
    if (w <= 0 || h <= 0 || w > kMaxImageSide || h > kMaxImageSide || (w * 3 + 3) * h > kMaxImageBytes) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    *width = static_cast<int>(w);
    *height = static_cast<int>(h);
    // The size query ends here, after the header, so no pixels are decoded for it.
    if (!image) {
        jpeg_destroy_decompress(&info);
        return true;
    }
    // Set after jpeg_read_header, which fills in its own default, and before
    // jpeg_start_decompress, which acts on it. Blue-first output matches kTypeBgr24, so rows need
    // no swapping.
    info.out_color_space = JCS_EXT_BGR;
    if (!image->Create(kStorePageFile, *width, *height, kTypeBgr24, 1, nullptr, nullptr, 96.0f, 96.0f, 100)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_start_decompress(&info);
    // The rows were allocated for w pixels of three bytes; other output dimensions would write
    // past them.
    if (info.output_components != 3 || static_cast<int64_t>(info.output_width) != w ||
        static_cast<int64_t>(info.output_height) != h) {
        jpeg_destroy_decompress(&info);
        image->Clear();
        return false;
    }
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = image->GetRow(static_cast<int>(info.output_scanline));
        if (!row) {
            jpeg_destroy_decompress(&info);
            image->Clear();
            return false;
        }
        // Decodes straight into the image's memory and advances output_scanline, which ends the
        // loop.
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

// Encodes 24- or 32-bit rows; the result is a malloc'd buffer the caller frees.
bool EncodeRows(const CRawImage& image, J_COLOR_SPACE space, int components, int quality, CoderState& state) {
    jpeg_compress_struct info;
    info.err = jpeg_std_error(&state.error);
    state.error.error_exit = OnFatal;
    state.error.emit_message = OnMessage;
    if (setjmp(state.jump)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &state.outBuffer, &state.outSize);
    info.image_width = static_cast<JDIMENSION>(image.Width());
    info.image_height = static_cast<JDIMENSION>(image.Height());
    info.input_components = components;
    info.in_color_space = space;
    // Picks the JPEG colour space from in_color_space, so that must be set first. It also resets
    // quality and density, so those must follow.
    jpeg_set_defaults(&info);
    // Out-of-range qualities are clamped: 0 becomes 1 and 150 becomes 100. TRUE keeps the
    // quantisation tables within baseline JPEG.
    jpeg_set_quality(&info, quality < 1 ? 1 : quality > 100 ? 100 : quality, TRUE);
    info.density_unit = 1;  // dots per inch
    info.X_density = 96;
    info.Y_density = 96;
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = image.GetRow(static_cast<int>(info.next_scanline));
        if (!row) {
            jpeg_destroy_compress(&info);
            return false;
        }
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

// Maps the pixel layout to the libjpeg colour space that reads it in place; in the 32-bit layouts
// the fourth byte is ignored. Other types give an empty result, so callers convert first.
std::vector<uint8_t> EncodeConverted(const CRawImage& image, int quality) {
    J_COLOR_SPACE space;
    int components = 3;
    switch (image.Type()) {
        case kTypeBgr24:
            space = JCS_EXT_BGR;
            break;
        case kTypeRgb24:
            space = JCS_RGB;
            break;
        case kTypeBgrx32:
            space = JCS_EXT_BGRX;
            components = 4;
            break;
        case kTypeRgbx32:
            space = JCS_EXT_RGBX;
            components = 4;
            break;
        default:
            return {};
    }
    if (image.Width() > 65500 || image.Height() > 65500) {
        return {};  // beyond what a JPEG frame can hold
    }
    CoderState state;
    const bool ok = EncodeRows(image, space, components, quality, state);
    std::vector<uint8_t> out;
    if (ok && state.outBuffer && state.outSize > 0) {
        // Copied before the free below, since the vector cannot take over a malloc'd buffer.
        out.assign(state.outBuffer, state.outBuffer + state.outSize);
    }
    std::free(state.outBuffer);
    return out;
}

}  // namespace

std::vector<uint8_t> EncodeImageToJpeg(const CRawImage& image, int quality) {
    if (!image.IsValid()) {
        return {};
    }
    if (image.Channels() * image.BitsPerChannel() == 24 || image.Type() == kTypeBgrx32 ||
        image.Type() == kTypeRgbx32) {
        return EncodeConverted(image, quality);
    }
    // The conversion works on a copy because it changes the pixels' format, and the caller's image
    // must stay as it is.
    CRawImage copy;
    copy.Assign(image);
    if (!copy.ConvertToBitsPerPixel(24)) {
        return {};
    }
    return EncodeConverted(copy, quality);
}

// On failure the image is left empty and ArchiveError is thrown, so callers can handle bad JPEG
// data and a short archive in one catch.
void DecodeJpegToImage(std::span<const uint8_t> jpeg, CRawImage& image) {
    image.Clear();
    int width = 0, height = 0;
    if (!DecodeInto(jpeg.data(), jpeg.size(), &image, &width, &height)) {
        image.Clear();
        throw ArchiveError(ArchiveError::Cause::Generic, "JPEG stream cannot be decoded");
    }
}

bool ReadJpegSize(std::span<const uint8_t> jpeg, int& width, int& height) {
    return DecodeInto(jpeg.data(), jpeg.size(), nullptr, &width, &height);
}

// Appends to `out` and keeps what it holds. The length goes low byte first: 300 is written as 2C
// 01 00 00. After a failed encode four zero bytes are still added and the result is false.
bool WriteJpegRecord(const CRawImage& image, int quality, std::vector<uint8_t>& out) {
    const std::vector<uint8_t> jpeg = EncodeImageToJpeg(image, quality);
    const uint32_t n = static_cast<uint32_t>(jpeg.size());
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<uint8_t>(n >> (8 * i)));
    }
    out.insert(out.end(), jpeg.begin(), jpeg.end());
    return !jpeg.empty();
}

// Bytes after the stated length are ignored. When the record is too short or its length is not
// positive, the image keeps its earlier contents, unlike in LoadJpegStream.
bool ReadJpegRecord(std::span<const uint8_t> record, CRawImage& image) {
    if (record.size() <= 3) {
        return false;
    }
    try {
        Archive ar(record);
        const int32_t n = ar.readInt32();
        if (n <= 0) {
            return false;
        }
        const std::vector<uint8_t> jpeg = ar.readBytes(static_cast<size_t>(n));
        DecodeJpegToImage(jpeg, image);
        return true;
    } catch (const ArchiveError&) {
        return false;
    }
}

// Writes the count even when encoding failed, so that LoadJpegStream finds a zero there and
// whatever follows in the archive stays in step.
bool StoreJpegStream(const CRawImage& image, int quality, Archive& ar) {
    const std::vector<uint8_t> jpeg = EncodeImageToJpeg(image, quality);
    ar.writeInt32(static_cast<int32_t>(jpeg.size()));
    ar.writeBytes(jpeg);
    return !jpeg.empty();
}

// The whole stream is read before it is decoded, so a JPEG that fails to decode still leaves the
// archive behind this record. The image is empty after every failure.
bool LoadJpegStream(Archive& ar, CRawImage& image) {
    image.Clear();
    try {
        const int32_t n = ar.readInt32();
        if (n <= 0) {
            return false;
        }
        const std::vector<uint8_t> jpeg = ar.readBytes(static_cast<size_t>(n));
        DecodeJpegToImage(jpeg, image);
        return true;
    } catch (const ArchiveError&) {
        image.Clear();
        return false;
    }
}

}  // namespace kv
