/*
 * Puts POSIX file calls and Qt's MIME and URL classes behind functions that take paths as UTF-8
 * strings. They differ in how they treat symbolic links: size, identity and read-only tests use
 * stat and judge the file a link leads to, while folder listing and the search for a free name
 * look at the link itself. Failures come back as -1, false or an empty result, depending on the
 * function.
 */
#include "base/file_helpers.h"

#include "base/date_size_text.h"
#include "base/helper_messages.h"
#include "base/path_helpers.h"

#include <QMimeData>
#include <QMimeDatabase>
#include <QUrl>

#include <dirent.h>
#include <sys/stat.h>

#include <strings.h>
#include <cerrno>
#include <climits>
#include <memory>

namespace kv {

std::int64_t GetFileSize64(const std::string& path) {
    struct stat st;
    if (path.empty() || path.size() >= PATH_MAX || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return -1;
    }
    return st.st_size;
}

// An existing empty file gives "0 B"; only a negative size, meaning unknown, gives the empty text.
std::string FormatFileSize(const std::string& path) {
    const std::int64_t size = GetFileSize64(path);
    return size < 0 ? std::string() : FormatByteSize(size);
}

// By default QMimeDatabase goes by both name and content, so this call may read from the file.
std::string GetShellTypeName(const std::string& path) {
    return QMimeDatabase().mimeTypeForFile(QString::fromStdString(path)).comment().toStdString();
}

std::string GetShellIconName(const std::string& path) {
    return QMimeDatabase().mimeTypeForFile(QString::fromStdString(path)).iconName().toStdString();
}

bool ListFolderFiles(const std::string& folder, const std::vector<std::string>& extensions,
                     std::vector<std::string>& files, std::vector<std::string>& folders) {
    // Only files is cleared. Because folders keeps growing, a caller can walk a whole tree with
    // one list.
    files.clear();
    // The unique_ptr closes the directory on every way out. A folder that cannot be opened is
    // treated like an empty one, and the result is still true.
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir) {
        return true;
    }
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name.empty() || name[0] == '.') {
            continue;
        }
        const std::string path = JoinPath(folder, name);
        unsigned char type = entry->d_type;
        // Some file systems leave d_type unknown, so lstat has to tell. Whatever is neither folder
        // nor regular file is marked DT_LNK, which here only means that both branches below skip
        // it.
        if (type == DT_UNKNOWN) {
            struct stat st;
            if (::lstat(path.c_str(), &st) != 0) {
                continue;
            }
            type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
        }
        if (type == DT_DIR) {
            folders.push_back(path);
        } else if (type == DT_REG) {
            bool wanted = extensions.empty();
            for (const std::string& ext : extensions) {
                if (ext == "*" || HasExtension(name, ext)) {
                    wanted = true;
                    break;
                }
            }
            if (wanted) {
                files.push_back(path);
            }
        }
    }
    return true;
}

// The folder is scanned instead of trying one name, since a case-sensitive file system would miss
// other spellings. For "IMG_0001.JPG" and "wav", "IMG_0001.WAV" is returned as soon as it turns
// up, while "img_0001.wav" is only remembered until the scan ends.
std::string FindCompanionFile(const std::string& path, std::string_view extension) {
    std::string folder;
    std::string title;
    GetFolderPart(path, folder);
    GetFileTitlePart(path, title, false);
    std::string wanted = title + "." + std::string(extension);
    std::string exact = title + ".";
    for (char c : extension) {
        // Only ASCII letters are raised, so the result does not depend on the locale.
        exact += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    }
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.empty() ? "." : folder.c_str()), ::closedir);
    if (!dir) {
        return {};
    }
    std::string found;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        // The lengths are compared first, because strncasecmp alone would accept a longer name
        // that merely begins with the wanted one.
        if (name.size() != wanted.size() || ::strncasecmp(name.data(), wanted.data(), name.size()) != 0) {
            continue;
        }
        const std::string candidate = JoinPath(folder, name);
        struct stat st;
        // stat follows links, so a link to a regular file can be a companion although
        // ListFolderFiles would skip it.
        if (::stat(candidate.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            continue;
        }
        if (name == exact) {
            return candidate;
        }
        if (found.empty()) {
            found = candidate;
        }
    }
    return found;
}

// Inode numbers are unique only within one device, so both values must match. If either file is
// missing the answer is false, even for two equal paths.
bool IsSameFile(const std::string& a, const std::string& b) {
    struct stat sa;
    struct stat sb;
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

bool CreateFolderTree(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) {
        return S_ISDIR(st.st_mode);
    }
    std::string parent;
    GetFolderPart(path, parent);
    // The recursion climbs until it meets something that exists, then creates folders on the way
    // back: with only "/a" present, "/a/b/c" makes "/a/b" first. An empty parent, or one equal to
    // the path, ends it with false.
    if (parent.empty() || parent == path || !CreateFolderTree(parent)) {
        return false;
    }
    // Another process may create the folder between the check above and mkdir; EEXIST is therefore
    // a success if a folder is now there.
    return ::mkdir(path.c_str(), 0777) == 0 ||
           (errno == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
}

bool MakeUniqueFileName(const std::string& path, std::string& out, bool appendExtension,
                        char suffixSeparator) {
    std::string folder;
    std::string title;
    std::string extension;
    const auto sep = path.rfind('/');
    if (sep != std::string::npos) {
        // The folder keeps its slash so names can simply be appended. Without a slash it stays
        // empty, and names are tried in the working folder.
        folder = path.substr(0, sep + 1);
    }
    GetFileTitlePart(path, title, false);
    GetExtensionPart(path, extension, true);

    // lstat also finds a link whose target is gone, so such a name counts as taken.
    auto exists = [](const std::string& p) {
        struct stat st;
        return ::lstat(p.c_str(), &st) == 0;
    };
    // A free path keeps its name as it is, suffix or not: there is nothing to avoid.
    if (!exists(path)) {
        out = appendExtension ? title + extension : title;
        return true;
    }
    const auto mark = title.rfind(suffixSeparator);
    // "New~12" is reduced to "New", but "New~a" stays whole. A bare separator at the end goes too,
    // as nothing after it is a non-digit.
    if (mark != std::string::npos && title.find_first_not_of("0123456789", mark + 1) == std::string::npos) {
        title.resize(mark);
    }
    // Counting starts at 1 whatever suffix was removed, so gaps are filled: if "New~2.wav" is
    // taken and "New~1.wav" is free, the result is number 1.
    for (unsigned long n = 1;; ++n) {
        const std::string candidate = title + suffixSeparator + std::to_string(n);
        if (!exists(folder + candidate + extension)) {
            out = appendExtension ? candidate + extension : candidate;
            return true;
        }
    }
}

// A file that cannot be examined, for instance a missing one, counts as not read-only.
bool IsReadOnlyFile(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && (st.st_mode & S_IWUSR) == 0;
}

bool WarnIfReadOnly(const std::string& path) {
    if (!IsReadOnlyFile(path)) {
        return false;
    }
    ShowHelperMessage(kStrFileIsReadOnly, path);
    return true;
}

QByteArray BuildDropFilesBlock(const std::vector<std::string>& paths) {
    QByteArray block;
    for (const std::string& path : paths) {
        // The encoded URL writes line breaks and non-ASCII characters as percent codes, so a file
        // name cannot break the one-line-per-file layout.
        block += QUrl::fromLocalFile(QString::fromStdString(path)).toEncoded();
        block += "\r\n";
    }
    return block;
}

bool GetDroppedFiles(const QByteArray& block, std::vector<std::string>& list) {
    for (const QByteArray& rawLine : block.split('\n')) {
        // Trimming takes off the CR left by the split, so lists with CRLF and with bare LF line
        // ends both work.
        const QByteArray line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith('#')) {
            continue;
        }
        const QUrl url = QUrl::fromEncoded(line);
        const QString path = url.isLocalFile() ? url.toLocalFile() : QString();
        // Only an absolute path names a file; "file:x" would be read against our working folder.
        if (path.startsWith(QLatin1Char('/'))) {
            list.push_back(path.toStdString());
        }
    }
    // The list is appended to, so paths already in it make the result true even if this block
    // added none.
    return !list.empty();
}

bool GetDroppedFiles(const QMimeData* data, const QString& mimeType, std::vector<std::string>& list) {
    // Without data or the wanted format, false is returned and the list is not touched, whatever
    // it already holds.
    if (data == nullptr || !data->hasFormat(mimeType)) {
        return false;
    }
    return GetDroppedFiles(data->data(mimeType), list);
}

}  // namespace kv
