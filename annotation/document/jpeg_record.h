#pragma once

// JPEG streams inside documents: the record form (int32 length, then a baseline JPEG file; length
// 0 when there is nothing) used by image contents and by the main image of a document.

#include <cstdint>
#include <span>
#include <vector>

namespace kv {

class Archive;
class CRawImage;

// The image as a baseline JPEG at the quality and 96 dpi; an image of another depth is encoded
// from a 24-bit copy. Empty when the image is invalid or cannot be encoded.
std::vector<uint8_t> EncodeImageToJpeg(const CRawImage& image, int quality);
// Decodes into a 24-bit BGR image (type 11, rows bottom-up, 96 dpi). On failure the image is
// cleared and ArchiveError is thrown.
void DecodeJpegToImage(std::span<const uint8_t> jpeg, CRawImage& image);
// Width and height from the stream's header; false when it is no JPEG.
bool ReadJpegSize(std::span<const uint8_t> jpeg, int& width, int& height);

// Appends the record to `out`; false when the image could not be encoded (only the length 0 is
// written then).
bool WriteJpegRecord(const CRawImage& image, int quality, std::vector<uint8_t>& out);
// False for a short record, a length of 0 or less, or a stream that does not decode.
bool ReadJpegRecord(std::span<const uint8_t> record, CRawImage& image);

// The same record written into an archive; true when JPEG bytes were written. The document body
// reads it back itself, since it must tell a lost image from a file that ends inside the record.
bool StoreJpegStream(const CRawImage& image, int quality, Archive& ar);

}  // namespace kv
