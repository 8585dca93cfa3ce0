/*
 * Sorts a folder's files into images and sounds and turns them into list items, pairing an image
 * with the sound of the same name. ScanFolderInto fills a separate list, reporting steps and
 * checking for cancel, and sorts at the end. The refresh functions work on the installed list
 * instead and append what it does not hold yet. Both paths depend on AttachSameNameSound taking a
 * paired sound out of the vector, because whatever is left there becomes an item of its own.
 */
#include "browser/folder_scan.h"

#include <algorithm>
#include <cctype>

#include "base/file_helpers.h"
#include "base/reg_settings.h"
#include "browser/file_list.h"
#include "imageio/image_importer.h"

namespace {

std::string Upper(std::string s) {
    // The parameter is an unsigned char because toupper is undefined for negative values, which
    // bytes above 127 may have as plain char.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return s;
}

std::string UpperExtension(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    // A dot before the last slash belongs to a folder name: "/a.b/c" has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    return Upper(path.substr(dot));
}

// The path without its extension.
std::string Title(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return path;
    return path.substr(0, dot);
}

}  // namespace

void GetImporterExtensions(std::vector<std::string>& list) {
    list.clear();
    kv::CImageImporter importer(kv::GetImporterPluginPattern());
    importer.GetAllExtensions(list);
    for (std::string& ext : list) ext = Upper(ext);
}

void ClassifyFolderFiles(const std::string& folder, std::vector<std::string>& images,
                         std::vector<std::string>& sounds, std::vector<std::string>& folders) {
    images.clear();
    sounds.clear();
    if (folder.empty())
        return;
    std::vector<std::string> extensions;
    GetImporterExtensions(extensions);
    // Added so that the listing returns sounds whether or not an importer names the extension.
    extensions.push_back(".WAV");
    // The listing compares extensions without their dot.
    for (std::string& ext : extensions)
        if (!ext.empty() && ext[0] == '.')
            ext.erase(0, 1);
    std::vector<std::string> files;
    kv::ListFolderFiles(folder, extensions, files, folders);
    for (std::string& path : files) {
        const std::string ext = UpperExtension(path);
        // Tested first, so a WAV file counts as a sound even when an importer lists that
        // extension.
        if (ext == ".WAV")
            sounds.push_back(std::move(path));
        else if (!ext.empty())
            images.push_back(std::move(path));
    }
}

bool AttachSameNameSound(FileItem& item, const std::string& path, std::vector<std::string>& sounds) {
    // The folder is part of the comparison: "/p/a.jpg" expects "/P/A.WAV", which the upper-cased
    // "/p/A.wav" matches.
    const std::string expected = Upper(Title(path) + ".WAV");
    for (auto it = sounds.begin(); it != sounds.end(); ++it) {
        if (Upper(*it) == expected) {
            // The real spelling: on this file system the upper-cased name may not exist.
            item.SetSoundPath(*it);
            // Taken out so that the sound is not listed again by itself. The iterator is invalid
            // afterwards, hence the immediate return.
            sounds.erase(it);
            return true;
        }
    }
    return false;
}

bool ScanFolderInto(CFileList& list, const std::string& folder, int sortKey, bool descending,
                    CFolderScanProgress* progress) {
    list.Clear(true);
    std::vector<std::string> images, sounds, folders;
    ClassifyFolderFiles(folder, images, sounds, folders);
    const int total = int(images.size() + sounds.size());
    // The range is capped at 65535, while the positions reported below go on counting past it.
    if (progress)
        progress->SetRange(std::min(total, 0xFFFF));
    list.Prepare(total);
    // Sorting by attribute or comment needs the items' information, so it is read during the scan
    // for these two keys.
    const bool loadInfo = sortKey == kSortByAttribute || sortKey == kSortByComment;
    int kept = 0;
    int steps = 0;
    for (const std::string& path : images) {
        // The index kept is the next free entry. Of images A, B and C with B refused, A gets 0, B
        // gets 1 and is removed, and C then gets 1.
        FileItem* item = list.SetItemAt(kept, path);
        if (item->Identify(loadInfo, list.Count())) {
            const bool paired = AttachSameNameSound(*item, path, sounds);
            ++kept;
            if (paired) {
                // A paired sound was counted in total but will not reach the loop over the sounds,
                // so its step is counted here.
                ++steps;
                if (progress)
                    progress->SetPos(steps);
            }
        } else {
            list.Remove(kept);
        }
        ++steps;
        if (progress) {
            progress->SetPos(steps);
            if (progress->IsCancelled()) {
                list.Truncate(kept);
                return false;
            }
        }
    }
    for (size_t j = 0; j < sounds.size(); ++j) {
        FileItem* item = list.SetItemAt(kept, sounds[j]);
        item->Identify(false, list.Count());
        // Here steps equals the images plus the paired sounds, so the last lone sound brings the
        // position to total.
        if (progress)
            progress->SetPos(steps + int(j) + 1);
        ++kept;
    }
    list.Truncate(kept);
    list.Sort(sortKey, descending);
    return true;
}

void AddFolderFilesToBrowserList(const std::vector<std::string>& images, std::vector<std::string> sounds) {
    for (const std::string& path : images) {
        if (FileItem* listed = FindFileItemByPath(path)) {
            // An image already listed still claims its sound, which would otherwise be appended as
            // a separate item below.
            AttachSameNameSound(*listed, path, sounds);
            continue;
        }
        // The count before the append is the new item's index, and RemoveFileItem uses it again if
        // the image is refused.
        const int index = GetFileItemCount();
        FileItem* item = AppendFileItem(path, index);
        if (item->Identify(true, GetFileItemCount()))
            AttachSameNameSound(*item, path, sounds);
        else
            RemoveFileItem(index);
    }
    for (const std::string& path : sounds) {
        if (FindFileItemByPath(path))
            continue;
        // Not identified: the new sound keeps no date and no thumbnail size.
        AppendFileItem(path, GetFileItemCount());
    }
}

void AddNewFolderFilesToBrowserList(const std::string& folder) {
    std::vector<std::string> images, sounds, folders;
    ClassifyFolderFiles(folder, images, sounds, folders);
    AddFolderFilesToBrowserList(images, std::move(sounds));
}
