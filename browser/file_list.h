#pragma once
// The browser's file list: the files of the shown folder as one ordered list of FileItem records
// with a current item, and the store that keeps their thumbnails (an in-memory image list for
// folders of fewer than 384 files, bitmap files in the cache folder from 384 on). The cache folder
// also keeps an item's decoded full image once it was loaded for copying.
//
// Threads: a folder scan fills a CFileList of its own that no other code sees, and
// InstallFileList swaps it in. The free functions act on the installed list. Entries, order, count
// and current index change only on the UI thread under the view's lock (SetFileListLock); other
// threads read them under that lock. An item's lazily read facts and the thumbnail store have
// locks of their own, so the UI thread reads those without the view's lock.

#include <QSize>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "browser/file_item.h"
#include "browser/thumbnail_worker.h"
#include "image/dib_bitmap.h"

class QWidget;
namespace kv {
class CRawImage;
}

// From this many files on, thumbnails go to cache files instead of the image list.
inline constexpr int kThumbnailFileModeCount = 384;

enum FileSortKey : int32_t {
    kSortByName = 0,
    kSortBySize = 1,
    kSortByType = 2,
    kSortByTime = 3,
    kSortByAttribute = 4,
    kSortByScanOrder = 5,
    kSortByComment = 6,
};

// The thumbnails of one list: an image list of 160 x 160 pictures, or the cache files.
class CThumbnailStore {
public:
    // For a list of n files: the image list with n placeholder pictures below 384, else files.
    void Prepare(int n);
    void Clear();
    bool InUse() const;
    int ImageCount() const;
    // A new image-list entry at the end for an appended item; its index (-1 in file mode).
    int AddImage();
    // Puts the bitmap at the index (the image list) or into the slot's cache file.
    void Store(int imageIndex, int slot, const kv::CDibBitmap& bitmap, QSize& thumbnailSize);
    // The stored picture at the thumbnail size; false when there is none.
    bool Read(int imageIndex, int slot, QSize thumbnailSize, kv::CDibBitmap& bitmap) const;
    // The image-list picture (160 x 160) as stored; for tests and the view's drawing.
    bool ImageAt(int imageIndex, kv::CDibBitmap& bitmap) const;
    // Cache files are touched under this lock, so a remove's renumbering and a worker's write
    // never cross.
    std::mutex& Mutex() const { return m_mutex; }

private:
    mutable std::mutex m_mutex;
    bool m_inUse = false;
    std::vector<kv::CDibBitmap> m_images;
};

class CFileList {
public:
    CFileList();
    ~CFileList();
    CFileList(const CFileList&) = delete;
    CFileList& operator=(const CFileList&) = delete;

    void Prepare(int n);
    void Truncate(int n);
    FileItem* Append(const std::string& path, int slot);
    FileItem* SetItemAt(int index, const std::string& path);
    // Deletes the item's cache files (moving later slots' files down), then the item.
    void Remove(int index);
    // The slot-named cache files of one item (index -1: every item); with renumber, the files of
    // the later slots move down by one.
    void DeleteCacheFiles(bool thumbnails, int index, bool renumber);
    void Clear(bool emptyCache);

    int Count() const { return int(m_items.size()); }
    // The item at the index: -1 the current item; EmptyFileItem outside the list or for an empty
    // entry. Below -1 is a caller error.
    FileItem* At(int index) const;
    // The entry as it stands, null when outside or empty.
    FileItem* EntryAt(int index) const;
    int CurrentIndex() const { return m_currentIndex; }
    FileItem* CurrentItem() const { return m_current; }
    void SetCurrent(int index);
    void Sort(int key, bool descending);

    CThumbnailStore& Store() { return m_store; }
    const CThumbnailStore& Store() const { return m_store; }

private:
    std::vector<std::unique_ptr<FileItem>> m_items;
    int m_currentIndex = -1;
    FileItem* m_current;
    CThumbnailStore m_store;
};

// ---- life cycle ----
void InitFileList();
void ShutdownFileList();
// The main window, the parent of the full-image load (kept by the GUI part, kv_browser).
void SetFileListMainWnd(QWidget* window);
QWidget* GetFileListMainWnd();
// The view's lock, which guards the installed list's entries, order, count and current index.
void SetFileListLock(std::mutex* lock);
std::mutex* GetFileListLock();
// Swaps `list` with the installed one, under the view's lock (the caller must not hold it); the
// caller gets the old list back to free it outside the lock.
void InstallFileList(std::unique_ptr<CFileList>& list);
CFileList& GetInstalledFileList();

void ClearFileList(bool emptyCache);
void PrepareFileList(int n);
void TruncateFileList(int n);
FileItem* AppendFileItem(const std::string& path, int slot);
FileItem* SetFileItemAt(int index, const std::string& path);
void RemoveFileItem(int index);

// ---- access ----
FileItem& EmptyFileItem();
int GetFileItemCount();
int GetCurrentFileItemIndex();
FileItem* GetFileItem(int index, bool loadInfo);
void SetCurrentFileItem(int index);
// Paths compare exactly: a.jpg and A.JPG are two files.
FileItem* FindFileItemByPath(const std::string& path);
int FindFileItemIndex(const std::string& path);
std::string GetFileItemName(int index);
std::string GetFileItemSoundPath(int index);
int64_t GetFileItemTime(int index);
QSize GetFileItemSize(int index);
QSize GetFileItemDisplaySize(int index);
int GetFileItemType(int index);
QSize GetFileItemThumbnailSize(int index);
bool FileItemExists(int index);
bool SetFileItemPath(int index, const std::string& path);
void RebaseFileItemPaths(const std::string& folder);
void SortFileList(int key, bool descending);
std::string GetFileItemCaption(int index, bool details);
std::string GetFileItemInfoText(int index);
// After the item's file was rewritten: forget and reread its information; reread its profile.
void RefreshFileItem(int index);
void ReloadFileItemProfile(int index);

// ---- thumbnails and cache ----
// Makes and stores the item's thumbnail at once, under the caller's view's lock.
bool MakeThumbnail(int index);
// The worker's form of it: begun under the view's lock, decoded outside it from a copy of what
// the decode needs, published only when the item is still the one decoded (not removed, moved by a
// re-sort, renamed or given a newer thumbnail meanwhile). Null when the index names no item.
std::unique_ptr<CThumbnailWorker::Job> BeginThumbnail(int index);
void MakePlaceholderThumbnail(kv::CDibBitmap& bitmap);
void StoreFileItemThumbnail(int index, const kv::CDibBitmap& bitmap);
bool GetFileItemThumbnail(int index, kv::CDibBitmap& bitmap);
void DeleteThumbnailCacheFile(int index, bool renumber);
void DeleteImageCacheFile(int index, bool renumber);
// Deletes the cache's thumbnail and image files ("*.bmp", "*.raw" in any case); nothing else.
void EmptyThumbnailCache();
std::string ItemThumbnailCacheFile(int slot);
std::string ItemImageCacheFile(int slot);
bool LoadItemImageCache(int index, kv::CRawImage& image);

// The pictures drawn in code: 1003 placeholder (105 x 70), 1017 sound badge (24 x 24), 1018 sound
// picture (160 x 160), all 24-bit.
kv::CDibBitmap LoadBrowserBitmap(int id);

// A path that does not fit PATH_MAX (the counterpart of 259 characters).
bool IsPathTooLong(const std::string& path);
