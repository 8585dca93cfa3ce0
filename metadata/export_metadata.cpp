#include "metadata/export_metadata.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include <QRect>

#include "base/path_helpers.h"
#include "camproc/byte_stream.h"
#include "image/dib_bitmap.h"
#include "image/raw_image.h"
#include "imageio/jpeg_glue.h"
#include "metadata/exif_tags.h"
#include "metadata/icc_profile.h"

namespace {

constexpr int kThumbWidth = 160;
constexpr int kThumbHeight = 120;
// Application data and profile together below this size; above it the profile goes alone.
constexpr int64_t kAppDataLimit = 0x10000;
// The most a JPEG segment holds after its two length bytes.
constexpr int64_t kMaxJpegSegmentPayload = 0xFFFF - 2;
constexpr uint16_t kTagOrientation = 274;

// Record of the tag block: the tag, two zero bytes, 64 value bytes.
constexpr size_t kTagRecordSize = 68;

// The largest rectangle of the image's aspect ratio inside the thumbnail, centred.
// (Kept here rather than taken from the app geometry helpers, whose rotation tables clash at link
// time with the image model's.)
QRect FitThumbnailRect(int width, int height) {
    const bool byWidth = int64_t{width} * kThumbHeight >= int64_t{height} * kThumbWidth;
    const int w =
        byWidth ? kThumbWidth : std::max(1, static_cast<int>(int64_t{width} * kThumbHeight / height));
    const int h =
        byWidth ? std::max(1, static_cast<int>(int64_t{height} * kThumbWidth / width)) : kThumbHeight;
    return QRect((kThumbWidth - w) / 2, (kThumbHeight - h) / 2, w, h);
}

}  // namespace

int32_t ExifFileKindOf(const std::string& path) {
    if (kv::IsTiffFile(path)) {
        return kExifKindTiff;
    }
    if (kv::IsJpegFile(path)) {
        return kExifKindJpeg;
    }
    if (kv::IsVrwFile(path)) {
        return kExifKindVrw;
    }
    return kExifKindOther;
}

int64_t BuildExportExif(ByteStream& out, const kv::CRawImage& image, const std::string& sourcePath,
                        int32_t targetKind, int option, bool turned) {
    FileByteStream source;
    if (!source.Open(sourcePath, FileByteStream::kRead)) {
        return 0;
    }
    return BuildExportExifFromStream(source, out, image, ExifFileKindOf(sourcePath), targetKind, option,
                                     turned);
}

int64_t BuildExportExifFromStream(ByteStream& source, ByteStream& out, const kv::CRawImage& image,
                                  int32_t sourceKind, int32_t targetKind, int option, bool turned) {
    if (targetKind != kExifKindJpeg && targetKind != kExifKindTiff) {
        return 0;
    }
    // Each attempt reads the source afresh: building a block rearranges the parsed directories. A
    // JPEG target whose source has no Exif data to carry (none, an XMP packet alone, a structure
    // that does not parse, a file of another kind) gets the block of a source without tags, so
    // that its IFD0 has the image structure tags of every other export.
    const auto build = [&](ByteStream& block, const uint8_t* thumb, int64_t thumbLength, QSize thumbSize,
                           bool withMakerNote) {
        CExifTags tags;
        if (tags.Open(&source, sourceKind) != 0) {
            if (targetKind != kExifKindJpeg) {
                return int64_t{0};
            }
            tags.StartEmpty();
        }
        if (turned) {
            // Pixels turned after reading are stored upright.
            if (CExifEntry* e = tags.FindEntry(kTagOrientation, 0, kExifIfdMain)) {
                e->SetValue(1, 0);
            }
        }
        if (!withMakerNote) {
            if (CExifEntry* e = tags.FindEntry(kTagMakerNote, 0, kExifIfdExif)) {
                tags.RemoveEntry(e);
            }
        }
        return tags.BuildExifBlock(block, thumb, thumbLength, image.Width(), image.Height(),
                                   thumbSize.width(), thumbSize.height(), targetKind == kExifKindTiff,
                                   option);
    };
    if (targetKind == kExifKindTiff) {
        return build(out, nullptr, 0, QSize(0, 0), true);
    }
    MemByteStream thumb;
    QSize size;
    const int64_t length = MakeExifThumbnail(image, size, thumb);
    if (length <= 0) {
        return 0;
    }
    // The block goes into one APP1 segment. What does not fit is left out, the thumbnail first and
    // then a maker note (one placed at its offset can outgrow the segment alone), so that the pixels
    // are saved whatever the source's metadata holds.
    MemByteStream block;
    int64_t n = build(block, thumb.Data().data(), length, size, true);
    for (const bool withMakerNote : {true, false}) {
        if (n <= kMaxJpegSegmentPayload) {
            break;
        }
        block = MemByteStream();
        n = build(block, nullptr, 0, QSize(0, 0), withMakerNote);
    }
    if (n <= 0 || n > kMaxJpegSegmentPayload) {
        return 0;
    }
    out.Write(block.Data().data(), static_cast<size_t>(n));
    return n;
}

int64_t MakeExifThumbnail(const kv::CRawImage& image, QSize& size, ByteStream& out) {
    if (!image.IsValid()) {
        return 0;
    }
    const QRect fit = FitThumbnailRect(image.Width(), image.Height());
    kv::CRawImage scaled;
    if (!scaled.Create(kv::kStorePageFile, fit.width(), fit.height(), image.Type(), image.Orientation(),
                       nullptr, image.GetPaletteSize() > 0 ? image.Palette() : nullptr)) {
        return 0;
    }
    image.ScaleInto(scaled, 0);
    std::unique_ptr<kv::CDibBitmap> section = scaled.CreateDibSection();
    if (!section || (section->GetBitsPerPixel() != 24 && !section->ConvertDepth(24))) {
        return 0;
    }
    kv::CDibBitmap canvas;
    if (!canvas.Create(kThumbWidth, kThumbHeight, 24, nullptr, nullptr, 0xFFFFFF) ||
        !canvas.Combine(*section, fit)) {
        return 0;
    }
    const int64_t length = MakeExifThumbnailJpeg(canvas, out);
    if (length > 0) {
        size = QSize(kThumbWidth, kThumbHeight);
    }
    return length;
}

int64_t MakeExifThumbnailJpeg(const kv::CDibBitmap& dib, ByteStream& out) {
    if (!dib.IsValid() || dib.GetBitsPerPixel() != 24) {
        return 0;
    }
    std::vector<uint8_t> jpeg;
    if (kv::JpegEncodeImage(dib.GetBits(), 11, true, dib.Width(), dib.Height(), 90, 72, 72, false, jpeg) !=
            0 ||
        jpeg.empty()) {
        return 0;
    }
    out.Write(jpeg.data(), jpeg.size());
    return static_cast<int64_t>(jpeg.size());
}

int64_t BuildExportProfileBlock(const std::string& sourcePath, const CIccProfile& profile, ByteStream& out) {
    FileByteStream source;
    if (!source.Open(sourcePath, FileByteStream::kRead)) {
        return 0;
    }
    return WriteAppDataAndProfile(source, out, &profile, ExifFileKindOf(sourcePath));
}

int64_t WriteAppDataAndProfile(ByteStream& source, ByteStream& out, const CIccProfile* profile,
                               int32_t sourceKind) {
    MemByteStream appData;
    CopySourceAppData(source, appData, sourceKind);
    const int64_t profileLength = profile ? profile->Length() : 0;
    int64_t written = 0;
    if (static_cast<int64_t>(appData.Data().size()) + profileLength < kAppDataLimit &&
        !appData.Data().empty()) {
        out.Write(appData.Data().data(), appData.Data().size());
        written += static_cast<int64_t>(appData.Data().size());
    }
    if (profile) {
        written += profile->WriteTo(out);
    }
    return written;
}

int64_t CopySourceAppData(ByteStream& source, ByteStream& out, int32_t kind) {
    if (kind < kExifKindJpeg || kind > kExifKindVrw) {
        return 0;
    }
    CExifTags tags;
    tags.Open(&source, kind);
    const std::vector<uint8_t>& app2 = tags.App2Copy();
    int64_t n = CExifTags::FindText("ICC_PROFILE", app2.data(), static_cast<int64_t>(app2.size()));
    if (n < 0) {
        n = static_cast<int64_t>(app2.size());
    }
    if (n > 0) {
        out.Write(app2.data(), static_cast<size_t>(n));
    }
    return n;
}

int64_t BuildExportTagBlock(const std::string& sourcePath, ByteStream& out, bool turned) {
    FileByteStream source;
    if (!source.Open(sourcePath, FileByteStream::kRead)) {
        return 0;
    }
    return WriteExportTagRecords(source, out, ExifFileKindOf(sourcePath), turned);
}

int64_t WriteExportTagRecords(ByteStream& source, ByteStream& out, int32_t kind, bool turned) {
    if (kind < kExifKindJpeg || kind > kExifKindVrw) {
        return 0;
    }
    CExifTags tags;
    // A TIFF without an Exif IFD fails the parse but still has its main tags.
    tags.Open(&source, kind);
    int64_t written = 0;
    for (uint16_t tag : {270, 271, 272, 305, 306, 282, 283}) {
        if (WriteTagRecord(out, tags, tag)) {
            written += kTagRecordSize;
        }
    }
    // The Orientation travels to targets whose main directory the exporter writes (TIFF).
    const CExifEntry* orientation = tags.FindEntry(kTagOrientation, 0, kExifIfdMain);
    if (turned || orientation) {
        const uint32_t value = turned ? 1 : orientation->GetInt(0);
        uint8_t record[kTagRecordSize] = {};
        record[0] = static_cast<uint8_t>(kTagOrientation);
        record[1] = static_cast<uint8_t>(kTagOrientation >> 8);
        record[4] = static_cast<uint8_t>(value);
        record[5] = static_cast<uint8_t>(value >> 8);
        out.Write(record, sizeof record);
        written += kTagRecordSize;
    }
    return written;
}

bool WriteTagRecord(ByteStream& out, const CExifTags& tags, uint16_t tag) {
    const CExifEntry* e = tags.FindEntry(tag, 0, kExifIfdMain);
    if (!e) {
        return false;
    }
    uint8_t record[kTagRecordSize] = {};
    record[0] = static_cast<uint8_t>(tag);
    record[1] = static_cast<uint8_t>(tag >> 8);
    uint8_t* value = record + 4;
    if (tag == 282 || tag == 283) {
        if (e->type == kExifRational || e->type == kExifSRational) {
            const ExifRational r = e->GetRational(0);
            const uint32_t fields[3] = {r.numerator, r.denominator, 1};
            for (int i = 0; i < 3; ++i) {
                for (int b = 0; b < 4; ++b) {
                    value[4 * i + b] = static_cast<uint8_t>(fields[i] >> (8 * b));
                }
            }
        }
    } else {
        const std::string text = e->GetText();
        std::memcpy(value, text.data(), std::min<size_t>(text.size(), 63));
    }
    out.Write(record, sizeof record);
    return true;
}
