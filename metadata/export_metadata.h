#pragma once

// The metadata an image saved from another image file carries over from it: an Exif block (with a
// new thumbnail for JPEG targets), the source's application data with an ICC profile, and the
// source's main text and resolution tags as ExportTagRecords. Every builder writes to `out` and
// returns the bytes written; 0 means no block, and the save goes on without it.

#include <cstdint>
#include <string>

#include <QSize>

class ByteStream;
class CExifTags;
class CIccProfile;
namespace kv {
class CDibBitmap;
class CRawImage;
}  // namespace kv

// 0 JPEG, 1 TIFF, 2 VRW raw file, 3 any other file, by extension.
int32_t ExifFileKindOf(const std::string& path);

// The Exif block for a target of the kind (0: with header and a 160 x 120 thumbnail of the image,
// made from the default directories alone when the source has no Exif data to carry; 1: the bare
// Exif IFD a TIFF file appends, none without the source's; others: none). `option` is the light source to
// set, or negative. `turned` says the pixels were turned after reading: their Orientation becomes 1
// (top-left), else the source's stays. A JPEG block too large for its one segment goes without its
// thumbnail, and without both when still too large (0). The thumbnail's coding errors propagate as
// kv::CJpegError.
int64_t BuildExportExif(ByteStream& out, const kv::CRawImage& image, const std::string& sourcePath,
                        int32_t targetKind, int option, bool turned = false);
int64_t BuildExportExifFromStream(ByteStream& source, ByteStream& out, const kv::CRawImage& image,
                                  int32_t sourceKind, int32_t targetKind, int option, bool turned = false);

// The image scaled into the largest rectangle of its aspect ratio inside 160 x 120, centred on
// white, as a JPEG (quality 90, 72 dpi, no JFIF header, no markers). Gives the size (160, 120).
int64_t MakeExifThumbnail(const kv::CRawImage& image, QSize& size, ByteStream& out);
int64_t MakeExifThumbnailJpeg(const kv::CDibBitmap& dib, ByteStream& out);

// The source's application data (a JPEG's first APP2 payload up to "ICC_PROFILE") followed by the
// profile; the profile alone when the two reach 64 KiB.
int64_t BuildExportProfileBlock(const std::string& sourcePath, const CIccProfile& profile, ByteStream& out);
int64_t WriteAppDataAndProfile(ByteStream& source, ByteStream& out, const CIccProfile* profile,
                               int32_t sourceKind);
int64_t CopySourceAppData(ByteStream& source, ByteStream& out, int32_t kind);

// One 68-byte record for each of the tags 270, 271, 272, 305, 306, 282, 283 the source has, and one
// for its Orientation (274, a little-endian SHORT): the source's, or 1 when the pixels were turned.
int64_t BuildExportTagBlock(const std::string& sourcePath, ByteStream& out, bool turned = false);
int64_t WriteExportTagRecords(ByteStream& source, ByteStream& out, int32_t kind, bool turned = false);
bool WriteTagRecord(ByteStream& out, const CExifTags& tags, uint16_t tag);
