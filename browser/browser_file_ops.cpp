/*
 * Works out which files belong together by folder, title and extension, renames such a group as a
 * unit, and builds serial names. A rename gathers the companions first, computes all new paths,
 * checks them for length and clashes, and only then touches the disk. Renames already done are
 * reversed when a later one fails. Extensions and titles are compared without regard to ASCII
 * letter case, but folders must match exactly. The functions keep no state between calls.
 */
#include "browser/browser_file_ops.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "base/error_texts.h"
#include "base/file_helpers.h"
#include "base/file_operation.h"
#include "base/path_helpers.h"
#include "resources/string_table.h"
#include "ui/dialog_data.h"

namespace {

std::string Upper(std::string s) {
    // The cast matters: toupper is undefined for negative values, which bytes above 127 can be
    // where char is signed.
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

bool EqualNoCase(const std::string& a, const std::string& b) {
    return Upper(a) == Upper(b);
}

// Folder (without the slash), title and extension (without the dot) of a path.
struct PathParts {
    std::string folder, title, ext;
};

// The dot is looked for only after the last slash, so a dot in a folder name is never taken for an
// extension. Only the last dot counts: "a.b.JPG" has the title "a.b" and the extension "JPG".
PathParts Split(const std::string& path) {
    PathParts p;
    const size_t slash = path.find_last_of('/');
    p.folder = slash == std::string::npos ? std::string() : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    p.title = dot == std::string::npos ? name : name.substr(0, dot);
    p.ext = dot == std::string::npos ? std::string() : name.substr(dot + 1);
    return p;
}

bool Exists(const std::string& path) {
    struct stat st;
    // lstat does not follow links, so a symbolic link whose target is gone still counts as an
    // existing entry.
    return ::lstat(path.c_str(), &st) == 0;
}

// Empty extensions add no dot. Title "a" with "txt" and "JPG" gives "a.txt.JPG".
std::string Join(const std::string& title, const std::string& a, const std::string& b = {}) {
    std::string out = title;
    for (const std::string* ext : {&a, &b})
        if (!ext->empty())
            out += "." + *ext;
    return out;
}

}  // namespace

void AddCompanionFiles(std::vector<std::string>& paths) {
    // Fixes the loop's end before anything is appended, so that added companions are not searched
    // for companions of their own.
    const size_t given = paths.size();
    // A memo selected along with its photo is listed once.
    const auto add = [&paths](const std::string& path) {
        if (!path.empty() && std::find(paths.begin(), paths.end(), path) == paths.end())
            paths.push_back(path);
    };
    for (size_t i = 0; i < given; ++i) {
        const std::string ext = Upper(Split(paths[i]).ext);
        if (ext == "WAV")
            continue;
        // Copied: appending may move the vector's storage.
        const std::string path = paths[i];
        add(kv::FindCompanionFile(path, "WAV"));
        if (ext == "TIF" || ext == "TIFF" || ext == "VRW")
            add(kv::FindCompanionFile(path, "THM"));
    }
}

// The order of the list matters, because only earlier entries can be mains: P1.JPG, P1.WAV gives
// -1, 0, while P1.WAV, P1.JPG gives -1, -1.
std::vector<int> CompanionIndexes(const std::vector<std::string>& paths) {
    std::vector<int> mains(paths.size(), -1);
    std::vector<PathParts> parts;
    for (const std::string& path : paths)
        parts.push_back(Split(path));
    for (size_t i = 0; i < paths.size(); ++i) {
        const std::string ext = Upper(parts[i].ext);
        if (ext != "WAV" && ext != "THM")
            continue;
        // Stops at the first match, so with P1.JPG, P1.TIF, P1.WAV the memo belongs to index 0.
        for (size_t j = 0; j < i && mains[i] < 0; ++j) {
            const std::string mainExt = Upper(parts[j].ext);
            const bool takes = ext == "WAV" ? mainExt != "WAV"
                                            : mainExt == "TIF" || mainExt == "TIFF" || mainExt == "VRW";
            if (takes && parts[j].folder == parts[i].folder && EqualNoCase(parts[j].title, parts[i].title))
                mains[i] = int(j);
        }
    }
    return mains;
}

RenameResult RenameItemFiles(const std::string& itemPath, const std::string& editedText,
                             const RenameFunction& renameFn) {
    // Callers may pass their own rename function, for instance to provoke a failure; an empty one
    // selects the real, non-replacing rename.
    const RenameFunction rename = renameFn ? renameFn : RenameFunction(&kv::RenameNoReplace);
    RenameResult r;
    r.newPath = itemPath;
    const std::string name = editedText.substr(0, editedText.find('\n'));
    if (name.empty())
        return r;  // an emptied edit renames nothing
    if (kv::ContainsInvalidFileNameChar(name)) {
        r.errorText = LoadResString(6001);
        return r;
    }

    // The item itself stays at index 0, which the naming below and the returned path rely on.
    std::vector<std::string> oldPaths{itemPath};
    AddCompanionFiles(oldPaths);
    const PathParts typed = Split(name);
    const std::string itemExt = Split(itemPath).ext;
    // Typing "b.jpg" for a.JPG counts as the same extension, and the item takes the typed letter
    // case. A name typed without an extension keeps the old one.
    const bool sameExt = EqualNoCase(typed.ext, itemExt);
    std::vector<std::string> newPaths;
    for (size_t i = 0; i < oldPaths.size(); ++i) {
        const PathParts old = Split(oldPaths[i]);
        std::string file;
        // For a.JPG with a.WAV, typing "b.txt" gives b.txt.JPG and b.txt.WAV, so the pair still
        // shares one title.
        if (i == 0)
            file = sameExt || typed.ext.empty() ? Join(typed.title, sameExt ? typed.ext : old.ext)
                                                : Join(typed.title, typed.ext, old.ext);
        else
            file = sameExt || typed.ext.empty() ? Join(typed.title, old.ext)
                                                : Join(typed.title, typed.ext, old.ext);
        const std::string path = old.folder + "/" + file;
        // PATH_MAX includes the terminating null and NAME_MAX does not, hence >= for the one and >
        // for the other.
        if (path.size() >= PATH_MAX || file.size() > NAME_MAX) {
            r.boxMessageId = 6214;
            return r;
        }
        newPaths.push_back(path);
    }
    // An unchanged item path counts as success, and the companions are left as they are.
    if (newPaths[0] == oldPaths[0]) {
        r.result = 1;
        return r;
    }
    // Another file under the new name stops everything before a file is touched; the file itself
    // under another letter case (a case-folding card) is no clash.
    for (size_t i = 0; i < oldPaths.size(); ++i) {
        if (newPaths[i] != oldPaths[i] && Exists(newPaths[i]) && !kv::IsSameFile(oldPaths[i], newPaths[i])) {
            r.errorText = LoadResString(6015);
            return r;
        }
    }
    // Indexes of the files renamed so far, walked backwards to undo them after a failure.
    std::vector<size_t> done;
    for (size_t i = 0; i < oldPaths.size(); ++i) {
        // Changing only the case of the item's extension leaves the companions' paths as they
        // were, so there is nothing to rename for them.
        if (newPaths[i] == oldPaths[i])
            continue;
        // kv::RenameNoReplace takes a case-only rename on a case-folding card through a free name.
        const int error = rename(oldPaths[i], newPaths[i]);
        if (error != 0) {
            // Still possible after the check above, since another program can create the file in
            // between.
            if (error == EEXIST)
                r.errorText = LoadResString(6015);
            else
                r.errorText = kv::SystemErrorText(error);
            // The photo and its memo stay together: what was renamed goes back.
            for (auto it = done.rbegin(); it != done.rend(); ++it) rename(newPaths[*it], oldPaths[*it]);
            return r;
        }
        done.push_back(i);
    }
    r.newPath = newPaths[0];
    r.result = 1;
    return r;
}

// The text's length sets the minimum width, not a limit: "007" with count 5 gives "012", and "99"
// with count 1 gives "100".
std::string MakeSerialName(int count, const std::string& prefix, const std::string& number) {
    const long long value = std::atoll(number.c_str()) + count;
    char digits[32];
    std::snprintf(digits, sizeof digits, "%0*lld", int(number.size()), value);
    return prefix + digits;
}

void ProposeSerialName(const QString& title, QString& prefix, QString& number) {
    int start = title.size();
    // Stops after five digits, so "P1234567" splits into the prefix "P12" and the number "34567".
    // A title without trailing digits gives an empty number.
    while (start > 0 && title.size() - start < 5 && title[start - 1] >= '0' && title[start - 1] <= '9')
        --start;
    number = title.mid(start);
    prefix = title.left(start);
    // Whole characters only: a double-byte character that would end at byte 11 is left out.
    int keep = 0;
    while (keep < prefix.size()) {
        // A surrogate pair is stepped over as one character, so the cut can never leave half of it
        // behind.
        const int next = prefix[keep].isHighSurrogate() && keep + 1 < prefix.size() ? keep + 2 : keep + 1;
        if (Cp932ByteLength(prefix.left(next)) > 10)
            break;
        keep = next;
    }
    prefix.truncate(keep);
}
