#pragma once
// The folder scan: lists a folder's readable images and its WAV sounds, identifies each, pairs an
// image with the sound of the same name and sorts the result. A full scan fills a list of its own
// (installed by the view afterwards); the refresh form appends the new files to the installed list.
// No window: the progress dialog, the tests and the benchmark all run ScanFolderInto.

#include <string>
#include <vector>

class CFileList;
class FileItem;

// What the scan reports to and asks of whoever runs it (the progress dialog's bar and Cancel).
class CFolderScanProgress {
public:
    virtual ~CFolderScanProgress() = default;
    virtual void SetRange(int upper) = 0;
    virtual void SetPos(int position) = 0;
    virtual bool IsCancelled() = 0;
};

// The extensions of every importer plug-in, upper-cased with their dot.
void GetImporterExtensions(std::vector<std::string>& list);
// The folder's images (extension listed by an importer, not ".WAV") and sounds (".WAV"), in the
// order the file system gives; `folders` receives the sub-folders. An empty path does nothing.
void ClassifyFolderFiles(const std::string& folder, std::vector<std::string>& images,
                         std::vector<std::string>& sounds, std::vector<std::string>& folders);
// Pairs the item with the first sound whose name matches the image's (case ignored); the sound
// leaves the list and the item keeps the sound's real path. True when one was paired.
bool AttachSameNameSound(FileItem& item, const std::string& path, std::vector<std::string>& sounds);

// The full scan into `list` (emptied first, the cache folder with it). On cancel the list keeps the
// images identified so far, unsorted and without lone sounds; the result is then false.
bool ScanFolderInto(CFileList& list, const std::string& folder, int sortKey, bool descending,
                    CFolderScanProgress* progress);

// The refresh: the installed list gains the folder's files it does not hold yet, at its end.
// The caller holds the view's lock.
void AddFolderFilesToBrowserList(const std::vector<std::string>& images, std::vector<std::string> sounds);
void AddNewFolderFilesToBrowserList(const std::string& folder);
