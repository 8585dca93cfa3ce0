/*
 * Converts between raw images and JPEG streams, with or without a four-byte length in front.
 * Encoding brings other pixel layouts to 24 bits first and reports failure as an empty stream.
 * Decoding checks the header before allocating the image, then lets the coder write straight into
 * its rows. WriteJpegRecord and ReadJpegRecord are the two ends of the length-prefixed form, and
 * StoreJpegStream puts the same count and stream into an archive.
 */
#include "annotation/document/jpeg_record.h"

#include "image/raw_image.h"
#include "imageio/jpeg_glue.h"
#include "platform/archive.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace kv {

namespace {

// The stream's size and sample count per pixel; false for what does not decode to an image.
bool ReadHeader(std::span<const uint8_t> jpeg, JpegImageInfo& info) {
    if (jpeg.empty()) {
        return false;
    }
    try {
        info = JpegReadInfo(jpeg.data(), jpeg.size());
    } catch (const CJpegError&) {
        return false;
    }
    // Widened to 64 bits so that the size product cannot wrap. The + 3 leaves room for row
    // padding: a width of 101 counts as 306 bytes a row.
    const int64_t w = info.width;
    const int64_t h = info.height;
    return (info.components == 1 || info.components == 3) && w > 0 && h > 0 && w <= kMaxImageSide &&
           h <= kMaxImageSide && (w * 3 + 3) * h <= kMaxImageBytes;
}

// Decodes into a new type 11 image. The coder writes B, G, R (or one grey sample) straight into
// the image's rows, several at a time; grey rows are then spread to three samples in place.
bool DecodeInto(std::span<const uint8_t> jpeg, CRawImage& image) {
    JpegImageInfo info;
    // The header is tested first, so a stream announcing an oversized picture is turned away
    // before memory is requested. On later failures the image may be partly filled;
    // DecodeJpegToImage clears it.
    if (!ReadHeader(jpeg, info) || !image.Create(kStorePageFile, info.width, info.height, kTypeBgr24, 1,
                                                 nullptr, nullptr, 96.0f, 96.0f, 100)) {
        return false;
    }
    try {
        if (!JpegDecodeRows(
                jpeg.data(), jpeg.size(), [&](int r) { return image.GetRow(r); }, {}, kMaxJpegScans,
                JpegSampleOrder::kBgr)) {
            return false;
        }
    } catch (const CJpegError&) {
        return false;
    }
    for (int y = 0; info.components == 1 && y < info.height; ++y) {
        uint8_t* row = image.GetRow(y);
        // With four grey samples, x = 3 writes bytes 9 to 11 while samples 0 to 2 are still
        // unread. Starting at x = 0 would overwrite samples 1 and 2 before their turn.
        for (int x = info.width - 1; x >= 0; --x) {  // from the end: the grey samples sit in front
            const uint8_t grey = row[x];
            row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = grey;
        }
    }
    return true;
}

// Accepts only the four 8-bit colour layouts listed and returns an empty vector for everything
// else, as for each encoding failure.
std::vector<uint8_t> EncodeConverted(const CRawImage& image, int quality) {
    const ImageTypeCode type = image.Type();
    if (type != kTypeBgr24 && type != kTypeRgb24 && type != kTypeBgrx32 && type != kTypeRgbx32) {
        return {};
    }
    if (image.Width() > 65500 || image.Height() > 65500) {
        return {};  // beyond what a JPEG frame can hold
    }
    JpegEncodeParams params;
    // Dropping the fourth byte keeps the order of the other three, so an RGBX image is announced
    // as RGB and a BGRX image as BGR.
    params.type = type == kTypeRgb24 || type == kTypeRgbx32 ? kTypeRgb24 : kTypeBgr24;
    params.width = image.Width();
    params.height = image.Height();
    params.quality = std::clamp(quality, 1, 100);
    params.xDensity = 96;
    params.yDensity = 96;
    // Four-byte pixels drop their fourth byte on the way.
    std::vector<uint8_t> packed(static_cast<size_t>(image.Width()) * 3);
    const bool fourBytes = type == kTypeBgrx32 || type == kTypeRgbx32;
    std::vector<uint8_t> out;
    try {
        const uint16_t status = JpegEncode(
            params,
            [&](int r) -> const uint8_t* {
                // Three-byte rows are handed over in place. Four-byte rows share one buffer, so a
                // returned pointer holds its row only until the next call.
                const uint8_t* row = image.GetRow(r);
                if (!row || !fourBytes) {
                    return row;
                }
                for (int x = 0; x < image.Width(); ++x) {
                    std::memcpy(packed.data() + 3 * x, row + 4 * x, 3);
                }
                return packed.data();
            },
            out);
        if (status != 0) {
            return {};
        }
    } catch (const CJpegError&) {
        return {};
    }
    return out;
}

}  // namespace

// Images that are already 24-bit or four-byte colour are encoded directly; others are converted in
// a copy, because the caller's image must not change.
std::vector<uint8_t> EncodeImageToJpeg(const CRawImage& image, int quality) {
    if (!image.IsValid()) {
        return {};
    }
    if (image.Channels() * image.BitsPerChannel() == 24 || image.Type() == kTypeBgrx32 ||
        image.Type() == kTypeRgbx32) {
        return EncodeConverted(image, quality);
    }
    CRawImage copy;
    copy.Assign(image);
    if (!copy.ConvertToBitsPerPixel(24)) {
        return {};
    }
    return EncodeConverted(copy, quality);
}

// On failure the image is empty, not partly decoded, and the error is thrown as an ArchiveError.
void DecodeJpegToImage(std::span<const uint8_t> jpeg, CRawImage& image) {
    image.Clear();
    if (!DecodeInto(jpeg, image)) {
        image.Clear();
        throw ArchiveError(ArchiveError::Cause::Generic, "JPEG stream cannot be decoded");
    }
}

// Reads only the header, so a true result does not promise that the pixel data decodes. On false,
// width and height keep their values.
bool ReadJpegSize(std::span<const uint8_t> jpeg, int& width, int& height) {
    JpegImageInfo info;
    if (!ReadHeader(jpeg, info)) {
        return false;
    }
    width = info.width;
    height = info.height;
    return true;
}

// Appends to out without clearing it. The length goes lowest byte first: 300 is written as 44, 1,
// 0, 0. A failed encoding still appends a length of 0 and returns false.
bool WriteJpegRecord(const CRawImage& image, int quality, std::vector<uint8_t>& out) {
    const std::vector<uint8_t> jpeg = EncodeImageToJpeg(image, quality);
    const uint32_t n = static_cast<uint32_t>(jpeg.size());
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<uint8_t>(n >> (8 * i)));
    }
    out.insert(out.end(), jpeg.begin(), jpeg.end());
    return !jpeg.empty();
}

bool ReadJpegRecord(std::span<const uint8_t> record, CRawImage& image) {
    // Fewer than four bytes cannot hold the length. This exit and the one for a length of 0 or
    // less leave the image untouched, whereas a failed decode clears it.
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

bool StoreJpegStream(const CRawImage& image, int quality, Archive& ar) {
    const std::vector<uint8_t> jpeg = EncodeImageToJpeg(image, quality);
    // The count is written even when encoding failed, so a reader finds 0 there and stays in step
    // with the fields that follow.
    ar.writeInt32(static_cast<int32_t>(jpeg.size()));
    ar.writeBytes(jpeg);
    return !jpeg.empty();
}

}  // namespace kv
