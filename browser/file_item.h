#pragma once
// One listed file of the browser: an image, a PVN document, a movie or a sound memo. The path,
// slot number, sound path and flags are written only on the UI thread under the view's lock; the
// lazily read facts (header, time, Exif rows, sizes) have a lock of their own, because the
// thumbnail worker and the comment search read them beside the UI thread.

#include <QSize>

#include <cstdint>
#include <mutex>
#include <string>

#include "metadata/dsc_exif_formatter.h"
#include "metadata/image_info_source.h"

namespace kv {
class CDibBitmap;
}

inline constexpr int kThumbnailSide = 160;

class FileItem {
public:
    FileItem(int slot, std::string path);
    virtual ~FileItem();
    FileItem(const FileItem&) = delete;
    FileItem& operator=(const FileItem&) = delete;

    // Whether the file is listed: a sound or movie, or an image the importers read as 24 or 48-bit
    // colour. `listCount` is the count of the list the item is for.
    bool Identify(bool loadInfo, int listCount);
    // Reads header and tags once; false (and tried again next time) when the header cannot be read.
    bool EnsureInfo();
    bool ReadHeaderInfo();
    bool ReadLastWriteTime();
    // Forgets what was read (the file was rewritten) and reads time, header and rows again.
    void Refresh();
    // Rereads the file's embedded profile (and the rows that come with it).
    void ReloadProfile();

    // ---- UI-thread facts ----
    const std::string& GetPath() const { return m_path; }
    void SetPath(std::string path);
    std::string GetFileName() const;
    int Slot() const { return m_slot; }
    void SetSlot(int slot) { m_slot = slot; }
    int ImageListIndex() const { return m_imageListIndex; }
    void SetImageListIndex(int index) { m_imageListIndex = index; }
    const std::string& SoundPath() const { return m_soundPath; }
    void SetSoundPath(std::string path) { m_soundPath = std::move(path); }
    int SelectionMark() const { return m_selectionMark; }
    void SetSelectionMark(int mark) { m_selectionMark = mark; }
    bool IsPvnDocument() const { return m_pvn; }
    // Counts the thumbnails stored for the item, so a decode begun before the latest one (the
    // file was rewritten meanwhile) is not published over it.
    uint32_t ThumbnailStamp() const { return m_thumbnailStamp; }
    void BumpThumbnailStamp() { ++m_thumbnailStamp; }

    // ---- lazy facts (own lock) ----
    bool InfoLoaded() const;
    bool HasMakerFlag3() const;
    QSize GetPixelSize() const;
    int GetBitsPerPixel() const;
    int GetImageType() const;
    int64_t GetTime() const;
    QSize GetDisplaySize() const;
    void SetDisplaySize(QSize size);
    QSize GetThumbnailSize() const;
    void SetThumbnailSize(QSize size);
    // The value text of an Exif row; empty without rows.
    std::string GetExifRowText(int rowId) const;
    // The embedded profile read with the rows.
    CIccProfile GetProfile() const;
    // Takes over the header facts and Exif rows another item of the same file has read (a
    // thumbnail job's copy, which reads them outside the view's lock), unless this item has read
    // its own meanwhile.
    void TakeInfoFrom(FileItem& other);

    // ---- kinds ----
    bool IsJpegFile() const;
    bool IsTiffFile() const;
    bool IsBmpFile() const;
    bool IsVrwFile() const;
    bool IsWavFile() const;
    bool IsMovieFile() const;
    // 0 JPEG, 1 TIFF, 2 VRW raw container, 3 other.
    int GetTagFileKind() const;

    // ---- thumbnail sources, first success wins ----
    // Which source made the picture; kThumbNone with an empty bitmap when the plug-in lock was busy.
    enum ThumbnailSource {
        kThumbNone,
        kThumbSound,
        kThumbCompanion,
        kThumbExif,
        kThumbImporter,
        kThumbPlaceholder
    };
    ThumbnailSource MakeThumbnailBitmap(kv::CDibBitmap& bitmap);
    bool LoadCompanionThumbnail(kv::CDibBitmap& bitmap);
    bool GetExifThumbnail(kv::CDibBitmap& bitmap);
    // True with an empty bitmap when the plug-in call lock could not be had in time.
    bool LoadImporterThumbnail(kv::CDibBitmap& bitmap);

private:
    bool ReadHeaderInfoLocked();

    // UI thread, under the view's lock.
    int m_selectionMark = 0;
    std::string m_soundPath;
    int m_slot;
    int m_imageListIndex;
    std::string m_path;
    bool m_pvn = false;
    uint32_t m_thumbnailStamp = 0;

    mutable std::mutex m_mutex;  // guards everything below
    int m_imageType = 0;
    QSize m_displaySize{0, 0};
    int64_t m_time = -1;
    int m_width = 0;
    int m_height = 0;
    int m_bitsPerPixel = 0;
    QSize m_thumbnailSize{0, 0};
    kv::CDscExifFormatter m_formatter;
    kv::CExifInfoSource m_exifRows{&m_formatter};
    kv::CMakerNoteInfoSource m_makerRows{&m_formatter};
    uint8_t m_makerFlags = 0;
    bool m_infoLoaded = false;
};

// The ImageTypeCode the importer host reports for the file; 0 when it cannot.
int GetImageTypeCode(const std::string& path);
// A ".THM" companion over this size counts as missing: it is read whole.
inline constexpr int64_t kMaxCompanionThumbnailBytes = int64_t(16) << 20;
