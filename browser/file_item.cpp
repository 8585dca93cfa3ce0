/*
 * Holds what the browser knows about one listed file: whether it can be listed, its header and
 * Exif data, its time, and how to obtain a thumbnail. Identify decides on listing, EnsureInfo
 * loads the details once, and Refresh throws them away and reads again. The loaded data is guarded
 * by the item's mutex, and getters return values taken under it. MakeThumbnailBitmap works apart
 * from that, trying several sources in turn and locking only to record the resulting size.
 */
#include "browser/file_item.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <limits.h>
#include <QRect>
#include <algorithm>
#include <cctype>
#include <vector>

#include "base/file_helpers.h"
#include "base/file_kinds.h"
#include "base/geometry.h"
#include "base/path_helpers.h"
#include "base/reg_settings.h"
#include "browser/file_list.h"
#include "camproc/byte_stream.h"
#include "image/dib_bitmap.h"
#include "image/image_type.h"
#include "imageio/image_importer.h"
#include "imageio/jpeg_dib.h"
#include "metadata/exif_tags.h"

namespace {

bool IsListedImageType(int type) {
    return type == kv::kTypeBgr24 || type == kv::kTypeBgr48 || type == kv::kTypeRgb24 ||
           type == kv::kTypeRgb48;
}

// The cast to unsigned char matters because toupper is undefined for negative values, which bytes
// of a non-ASCII name can be.
std::string UpperExtension(const std::string& path) {
    std::string ext;
    kv::GetExtensionPart(path, ext, false);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::toupper(c); });
    return ext;
}

}  // namespace

// Gives 0 when the header cannot be read. A type that is returned need not be one the browser
// lists; Identify checks that separately.
int GetImageTypeCode(const std::string& path) {
    kv::CImageImporter importer(kv::GetImporterPluginPattern());
    RawImageInfo info{};
    if (!importer.GetRawInfo(path, info))
        return 0;
    return info.type;
}

FileItem::FileItem(int slot, std::string path)
    : m_slot(slot), m_imageListIndex(slot), m_path(std::move(path)) {}

FileItem::~FileItem() = default;

// Path and PVN flag change together here. Info loaded for the old path is left alone; Refresh is
// what drops it.
void FileItem::SetPath(std::string path) {
    m_path = std::move(path);
    m_pvn = kv::IsPvnDocumentPath(m_path);
}

std::string FileItem::GetFileName() const {
    std::string name;
    kv::GetFileTitlePart(m_path, name, true);
    return name;
}

// Accepts a file only for a slot from 0 to listCount - 1. Sound and movie files pass by kind
// alone, and the short-circuit keeps the importer from opening them. Failing to read the time or
// the info does not reject the file.
bool FileItem::Identify(bool loadInfo, int listCount) {
    if (m_slot >= listCount)
        return false;
    SetThumbnailSize(QSize(kThumbnailSide, 120));
    if (m_slot < 0)
        return false;
    if (!IsWavFile() && !IsMovieFile() && !IsListedImageType(GetImageTypeCode(m_path)))
        return false;
    SetDisplaySize(QSize(0, 0));
    ReadLastWriteTime();
    if (loadInfo)
        EnsureInfo();
    m_pvn = kv::IsPvnDocumentPath(m_path);
    return true;
}

namespace {

QSize FittedThumbnailSize(int width, int height) {
    return kv::FitRectCentered(QRect(0, 0, kThumbnailSide, kThumbnailSide), QRect(0, 0, width, height), 1).size();
}

}  // namespace

// The caller must hold m_mutex. Members are written only after the header has been read and its
// type accepted, so a failure leaves the earlier values whole. Depth is per pixel: 3 channels of
// 16 bits give 48.
bool FileItem::ReadHeaderInfoLocked() {
    kv::CImageImporter importer(kv::GetImporterPluginPattern());
    RawImageInfo info{};
    if (!importer.GetRawInfo(m_path, info) || !IsListedImageType(info.type))
        return false;
    m_imageType = info.type;
    m_width = info.width;
    m_height = info.height;
    m_bitsPerPixel = info.channels * info.bitsPerChannel;
    m_thumbnailSize = FittedThumbnailSize(info.width, info.height);
    return true;
}

bool FileItem::ReadHeaderInfo() {
    std::lock_guard lock(m_mutex);
    return ReadHeaderInfoLocked();
}

// The file is opened, not merely queried by name, so one that cannot be read yields no time and
// m_time stays as it was. The lock is taken only for the final store, which keeps readers from
// waiting on the disk.
bool FileItem::ReadLastWriteTime() {
    const int fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    const bool ok = ::fstat(fd, &st) == 0;
    ::close(fd);
    if (!ok)
        return false;
    std::lock_guard lock(m_mutex);
    m_time = st.st_mtime;
    return true;
}

// The lock is held across the file reads, so two threads cannot both load and getters wait until
// the data is complete. A failed header read leaves m_infoLoaded false and the next call tries
// again. The result of the Exif query is not checked: an image without such data still counts as
// loaded.
bool FileItem::EnsureInfo() {
    std::lock_guard lock(m_mutex);
    if (m_infoLoaded)
        return true;
    if (!ReadHeaderInfoLocked())
        return false;
    uint8_t makerFlags = 0;
    kv::QueryImageInfoFromFile(m_path, m_exifRows, m_makerRows, &makerFlags);
    m_makerFlags = makerFlags;
    m_infoLoaded = true;
    return true;
}

void FileItem::TakeInfoFrom(FileItem& other) {
    // Locking both mutexes in one step avoids a deadlock when two items take info from each other
    // at the same time.
    std::scoped_lock lock(m_mutex, other.m_mutex);
    if (m_infoLoaded || !other.m_infoLoaded)
        return;
    m_imageType = other.m_imageType;
    m_width = other.m_width;
    m_height = other.m_height;
    m_bitsPerPixel = other.m_bitsPerPixel;
    m_thumbnailSize = FittedThumbnailSize(m_width, m_height);
    m_exifRows = other.m_exifRows;
    // The rows now belong to this item, so they are given its own formatter and not the one held
    // by the other item.
    m_exifRows.SetFormatter(&m_formatter);
    m_makerRows = other.m_makerRows;
    m_makerRows.SetFormatter(&m_formatter);
    m_makerFlags = other.m_makerFlags;
    m_infoLoaded = true;
}

// The flag must be cleared, or EnsureInfo would return at once. The block ends before the two
// reads because each takes the lock itself. Type, pixel size and depth are not reset, so they keep
// their old values if the header cannot be read again.
void FileItem::Refresh() {
    {
        std::lock_guard lock(m_mutex);
        m_infoLoaded = false;
        m_exifRows.Clear();
        m_makerRows.Clear();
        m_makerFlags = 0;
        m_time = -1;
        m_displaySize = QSize(0, 0);
        m_thumbnailSize = QSize(kThumbnailSide, 120);
    }
    ReadLastWriteTime();
    EnsureInfo();
}

void FileItem::ReloadProfile() {
    std::lock_guard lock(m_mutex);
    // The query needs somewhere to put maker rows; this local one receives them and is discarded,
    // leaving m_makerRows as loaded.
    kv::CMakerNoteInfoSource maker(&m_formatter);
    uint8_t makerFlags = 0;
    m_exifRows.Clear();
    if (kv::QueryImageInfoFromFile(m_path, m_exifRows, maker, &makerFlags))
        m_makerFlags = makerFlags;
}

bool FileItem::InfoLoaded() const {
    std::lock_guard lock(m_mutex);
    return m_infoLoaded;
}

bool FileItem::HasMakerFlag3() const {
    std::lock_guard lock(m_mutex);
    // Tests bit 3 alone: flags of 0x0A pass, 0x07 do not.
    return (m_makerFlags & 0x08) != 0;
}

QSize FileItem::GetPixelSize() const {
    std::lock_guard lock(m_mutex);
    return QSize(m_width, m_height);
}

int FileItem::GetBitsPerPixel() const {
    std::lock_guard lock(m_mutex);
    return m_bitsPerPixel;
}

int FileItem::GetImageType() const {
    std::lock_guard lock(m_mutex);
    return m_imageType;
}

int64_t FileItem::GetTime() const {
    std::lock_guard lock(m_mutex);
    return m_time;
}

QSize FileItem::GetDisplaySize() const {
    std::lock_guard lock(m_mutex);
    return m_displaySize;
}

void FileItem::SetDisplaySize(QSize size) {
    std::lock_guard lock(m_mutex);
    m_displaySize = size;
}

QSize FileItem::GetThumbnailSize() const {
    std::lock_guard lock(m_mutex);
    return m_thumbnailSize;
}

void FileItem::SetThumbnailSize(QSize size) {
    std::lock_guard lock(m_mutex);
    m_thumbnailSize = size;
}

std::string FileItem::GetExifRowText(int rowId) const {
    std::lock_guard lock(m_mutex);
    if (!m_exifRows.IsLoaded())
        return {};
    return m_exifRows.GetValueText(rowId);
}

// The profile is filled under the lock because Refresh and ReloadProfile clear the rows it comes
// from.
CIccProfile FileItem::GetProfile() const {
    std::lock_guard lock(m_mutex);
    CIccProfile profile;
    profile.Assign(m_exifRows.Profile());
    return profile;
}

bool FileItem::IsJpegFile() const {
    return kv::IsJpegFile(m_path);
}
bool FileItem::IsTiffFile() const {
    return kv::IsTiffFile(m_path);
}
bool FileItem::IsBmpFile() const {
    return kv::IsBmpFile(m_path);
}
bool FileItem::IsVrwFile() const {
    return kv::IsVrwFile(m_path);
}
bool FileItem::IsWavFile() const {
    return kv::IsWavFile(m_path);
}
bool FileItem::IsMovieFile() const {
    return kv::IsMovieFile(m_path);
}

// Goes by the extension alone, in either case. The number is passed to CExifTags::Open as the file
// kind; 3 stands for everything else and makes GetExifThumbnail give up without opening the file.
int FileItem::GetTagFileKind() const {
    const std::string ext = UpperExtension(m_path);
    if (ext == "JPEG" || ext == "JPE" || ext == "JFIF" || ext == "JPG")
        return 0;
    if (ext == "TIFF" || ext == "TIF")
        return 1;
    if (ext == "VRW")
        return 2;
    return 3;
}

bool FileItem::LoadCompanionThumbnail(kv::CDibBitmap& bitmap) {
    const std::string companion = kv::FindCompanionFile(m_path, "THM");
    if (companion.empty())
        return false;
    const int64_t size = kv::GetFileSize64(companion);
    // Checked before the buffer is allocated, so an empty or oversized companion costs no memory.
    if (size <= 0 || size > kMaxCompanionThumbnailBytes)
        return false;
    FileByteStream in;
    if (!in.Open(companion, FileByteStream::kRead))
        return false;
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    size_t got = 0;
    try {
        got = in.Read(bytes.data(), bytes.size());
    } catch (const std::exception&) {
        return false;
    }
    // Only the bytes actually read are decoded, as the read may return fewer than the file size
    // promised.
    bitmap = kv::JpegToDibSection(bytes.data(), got);
    if (!bitmap.IsValid())
        return false;
    SetThumbnailSize(bitmap.GetSize());
    return true;
}

bool FileItem::GetExifThumbnail(kv::CDibBitmap& bitmap) {
    const int kind = GetTagFileKind();
    if (kind > 2)
        return false;
    // Declared outside the try block so that the stream outlives the tags object, which is given a
    // pointer to it.
    FileByteStream in;
    if (!in.Open(m_path, FileByteStream::kRead))
        return false;
    try {
        CExifTags tags;
        if (tags.Open(&in, kind) != 0)
            return false;
        if (tags.GetThumbnail(bitmap) != 1 || !bitmap.IsValid())
            return false;
    } catch (const std::exception&) {
        return false;
    }
    SetThumbnailSize(bitmap.GetSize());
    return true;
}

// Tries the sources in a fixed order and returns which one delivered. Sound files get a stock
// picture at once; TIFF and VRW files try a THM companion first; then come the embedded Exif
// thumbnail, the importer and the placeholder. A movie has kind 3, so it goes straight to the
// importer.
FileItem::ThumbnailSource FileItem::MakeThumbnailBitmap(kv::CDibBitmap& bitmap) {
    bitmap.Release();
    if (IsWavFile()) {
        bitmap = LoadBrowserBitmap(1018);
        return kThumbSound;
    }
    const int kind = GetTagFileKind();
    if ((kind == 1 || kind == 2) && LoadCompanionThumbnail(bitmap))
        return kThumbCompanion;
    // A failed attempt may leave something in the bitmap, so it is emptied before the next source
    // is tried.
    bitmap.Release();
    if (GetExifThumbnail(bitmap))
        return kThumbExif;
    bitmap.Release();
    // When the importer reports success but the bitmap is not valid, the answer is kThumbNone and
    // no placeholder is made.
    if (LoadImporterThumbnail(bitmap))
        return bitmap.IsValid() ? kThumbImporter : kThumbNone;
    MakePlaceholderThumbnail(bitmap);
    return kThumbPlaceholder;
}
