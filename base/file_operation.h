// Copying, moving and deleting files and folders the way the desktop's file manager does it:
// one destination per source, confirmation questions and progress through an interface that the
// user interface implements with dialogs (and tests with a script), cancel at any time.
//
// Nothing is ever replaced without a "yes" to the replace question; a move within one file system
// is a rename, across file systems a copy that is checked and only then deletes the source;
// deletion is permanent, after the delete question. A cancelled or failed operation says so in
// its result, with the number of sources that were done before it stopped; only what the
// operation itself created (a half-written copy) is removed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct stat;

namespace kv {

enum class FileOpKind { Move, Copy, Delete };

enum class FileOpQuestion {
    DeleteItems,     // delete these sources permanently? (asked once, with the whole list)
    ReplaceFile,     // the destination file exists: replace it? (paths: destination, source)
    MergeFolder,     // the destination folder exists: put the folder's contents into it?
    DeleteReadOnly,  // the file is read-only: delete (or replace) it anyway?
};

enum class FileOpAnswer { Yes, YesToAll, No, Cancel };

enum class FileOpStatus { Success, Cancelled, Failed };

struct FileOpResult {
    FileOpStatus status = FileOpStatus::Success;
    std::size_t completed = 0;  // sources done completely, in order
    std::size_t skipped = 0;    // items the user chose not to replace or delete
    bool ok() const { return status == FileOpStatus::Success; }
};

// The operation calls these on the thread it runs on; run it on a worker and let a dialog
// implementation hand its questions and progress to the UI thread.
class FileOperationUi {
public:
    virtual ~FileOperationUi() = default;
    // The operation starts; `titleId` is the string id of the progress title, `total` the work
    // in units that Progress counts (bytes plus one per entry).
    virtual void Begin(FileOpKind kind, int titleId, std::int64_t total) {}
    // Returns false to cancel.
    virtual bool Progress(std::int64_t done, std::int64_t total, const std::string& current) { return true; }
    virtual FileOpAnswer Ask(FileOpQuestion question, const std::vector<std::string>& paths) = 0;
    // An error stops the operation; `error` is an errno value.
    virtual void ReportError(const std::string& path, int error) = 0;
    virtual void End() {}
};

// `destination` is the target folder for copy and move, each source keeping its name there.
// `companionOf` gives, for each source, the index of an earlier source it belongs to (a photo's sound
// memo: its photo), or -1; it may be empty. A companion goes only where its main source went: when
// the main source was skipped or refused, so is the companion, and a replace agreed for the main
// source covers the companion without a second question.
FileOpResult ShellFileOperation(FileOperationUi& ui, FileOpKind kind, int titleId,
                                const std::vector<std::string>& sources, const std::string& destination,
                                const std::vector<int>& companionOf = {});
FileOpResult CopyFilesWithShell(FileOperationUi& ui, int titleId, const std::vector<std::string>& sources,
                                const std::string& destination);
FileOpResult MoveFilesWithShell(FileOperationUi& ui, int titleId, const std::vector<std::string>& sources,
                                const std::string& destination);
FileOpResult DeleteFilesWithShell(FileOperationUi& ui, int titleId, const std::vector<std::string>& sources);

// Renames without ever replacing an existing `to` (EEXIST then); where the file system cannot do
// that atomically, a hard link plus unlink for files, an existence check for folders. Returns 0
// or an errno value (EXDEV across file systems).
// A rename that changes only the letter case on a volume that ignores it (the target found is the
// source itself) goes through a temporary name in the same folder.
int RenameNoReplace(const std::string& from, const std::string& to);

// Whether `to` finds the very entry `from` names under another spelling: the same device and inode,
// and no entry of its folder spelt exactly as `to`'s name (a volume that ignores letter case).
bool IsRespellingOf(const std::string& from, const std::string& to);

// Stand-ins for the file system's no-replace rename and name look-up (each 0 or an errno value), so
// tests can act as a volume that ignores letter case; empty functions use the system's.
struct RenameSystem {
    std::function<int(const std::string& from, const std::string& to)> renameNoReplace;
    std::function<int(const std::string& path, struct stat* st)> lstat;
};
void SetRenameSystemForTest(RenameSystem system);

}  // namespace kv
