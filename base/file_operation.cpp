/*
 * Copies, moves and deletes lists of files and folders, and offers a rename that refuses to
 * replace. Each request gets one short-lived object that adds up the work, then takes the sources
 * in order through recursive steps, which report progress and ask questions through the caller's
 * interface. Each step hands back an outcome: a skip lets the run go on, while a cancel or failure
 * unwinds to the top and ends it. File data is written under a temporary name beside its target
 * and renamed into place once checked. The no-replace rename serves both that last step and plain
 * moves.
 */
#include "base/file_operation.h"

#include "base/path_helpers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace kv {

namespace {

// 1 MiB, or 1,048,576 bytes. Progress is reported and a cancel noticed once per chunk, so a larger
// value makes cancelling slower to respond.
constexpr std::size_t kCopyChunk = 1 << 20;

// Skipped leaves the rest of the operation running but keeps a moved or deleted parent folder in
// place; Cancelled and Failed are passed straight up and end the run.
enum class Outcome { Done, Skipped, Cancelled, Failed };

// Reads the whole listing before returning, so callers can rename or delete the entries without
// disturbing an open directory stream. An empty result is ambiguous on its own: `error` is 0 for
// an empty folder and an errno value when the folder could not be opened.
std::vector<std::string> EntriesOf(const std::string& folder, int& error) {
    std::vector<std::string> names;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir) {
        error = errno;
        return names;
    }
    error = 0;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    return names;
}

// "/a/b//" becomes "/a/b", while "/" stays as it is. With a trailing slash, lstat would follow a
// symbolic link to a folder instead of looking at the link itself.
std::string StripTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

// Resolves links, "." and ".." through realpath, whose buffer comes from malloc and so is released
// with free. The result is empty when the path cannot be resolved, for instance when it does not
// exist.
std::string CanonicalPath(const std::string& path) {
    std::unique_ptr<char, void (*)(void*)> resolved(::realpath(path.c_str(), nullptr), std::free);
    return resolved ? std::string(resolved.get()) : std::string();
}

// Inode numbers are unique only within one device, so both fields have to match.
bool IsSameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// State for a single operation. The counters, the cancel flag and the "yes to all" answers are not
// reset between runs, so an object serves one call of Run.
class FileOperation {
public:
    FileOperation(FileOperationUi& ui, FileOpKind kind) : ui_(ui), kind_(kind) {}

    FileOpResult Run(int titleId, const std::vector<std::string>& sources, const std::string& destination,
                     const std::vector<int>& companionOf) {
        FileOpResult result;
        if (kind_ == FileOpKind::Delete) {
            // The delete question comes before Begin, so a refusal returns without either Begin or
            // End being called. Yes and YesToAll both let the run go on.
            const FileOpAnswer answer = ui_.Ask(FileOpQuestion::DeleteItems, sources);
            if (answer == FileOpAnswer::No || answer == FileOpAnswer::Cancel) {
                result.status = FileOpStatus::Cancelled;
                return result;
            }
        }
        for (const std::string& source : sources) {
            // The total has to be complete before Begin announces it, and before the first move or
            // delete takes away entries that are still to be counted.
            total_ += WorkOf(StripTrailingSlashes(source));
        }
        ui_.Begin(kind_, titleId, total_);
        // Per source: done, and whether replacing its target was agreed.
        std::vector<Outcome> outcomes(sources.size(), Outcome::Skipped);
        std::vector<bool> replaced(sources.size(), false);
        for (std::size_t i = 0; i < sources.size(); ++i) {
            const std::string source = StripTrailingSlashes(sources[i]);
            // A short or empty companionOf means -1, no main source. Only an index below i counts,
            // because only earlier sources have a settled outcome: with {-1, 0}, source 1 follows
            // source 0, whereas {1, -1} makes source 0 an ordinary source.
            const int main = i < companionOf.size() ? companionOf[i] : -1;
            const bool companion = main >= 0 && std::size_t(main) < i;
            if (companion && outcomes[std::size_t(main)] != Outcome::Done) {
                // The main file stays where it was: its memo or thumbnail stays with it.
                ++skipped_;
                // outcomes[i] keeps its initial Skipped, so a source that names this one as its
                // main source is passed over as well.
                continue;
            }
            // Both flags belong to one top-level source: the first carries the main source's
            // agreed replace into AskReplace, the second brings this source's own answer back for
            // later companions.
            replaceAgreed_ = companion && replaced[std::size_t(main)];
            replaceAsked_ = false;
            Outcome outcome;
            if (kind_ == FileOpKind::Delete) {
                outcome = DeleteItem(source);
            } else {
                outcome = TransferTopLevel(source, destination);
            }
            replaceAgreed_ = false;
            outcomes[i] = outcome;
            replaced[i] = replaceAsked_;
            if (outcome == Outcome::Cancelled || outcome == Outcome::Failed) {
                result.status =
                    outcome == Outcome::Cancelled ? FileOpStatus::Cancelled : FileOpStatus::Failed;
                break;
            }
            if (outcome == Outcome::Done) {
                ++result.completed;
            }
            // A cancel can arrive with the last progress report of a source that still finished.
            // That source has been counted as completed, and the run stops before the next one.
            if (cancelled_) {
                result.status = FileOpStatus::Cancelled;
                break;
            }
        }
        result.skipped = skipped_;
        ui_.End();
        return result;
    }

private:
    // Work units of a tree: its bytes plus one per entry, so empty files move the bar too.
    std::int64_t WorkOf(const std::string& path) {
        // lstat makes a symbolic link count as one entry instead of as the tree it points to. A
        // path that cannot be examined adds nothing here.
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0) {
            return 0;
        }
        // For a copy or move, a folder holding a 100-byte file and an empty one gives 1 + 101 + 1
        // = 103 units; for a delete it gives 3, since removing a file takes no time per byte.
        std::int64_t work = 1;
        if (S_ISREG(st.st_mode) && kind_ != FileOpKind::Delete) {
            work += st.st_size;
        } else if (S_ISDIR(st.st_mode)) {
            int error = 0;
            for (const std::string& name : EntriesOf(path, error)) {
                work += WorkOf(JoinPath(path, name));
            }
        }
        return work;
    }

    // Counts finished work; a cancel takes effect at the next check between items (or chunks).
    bool Advance(std::int64_t units, const std::string& current) {
        // The cancel flag is never cleared. Callers whose item is already finished ignore the
        // return value and leave it to the loops above them to look at the flag.
        done_ += units;
        if (!ui_.Progress(done_, total_, current)) {
            cancelled_ = true;
        }
        return !cancelled_;
    }

    // Called where the error occurs; the Failed it returns is then passed up without another call,
    // so the user sees one error, not one for each folder level.
    Outcome Fail(const std::string& path, int error) {
        ui_.ReportError(path, error);
        return Outcome::Failed;
    }

    // Asks a question that "yes to all" answers for the rest of the operation.
    Outcome AskOnce(FileOpQuestion question, bool& yesToAll, const std::vector<std::string>& paths) {
        // The caller's flag decides how far a "yes to all" reaches, as each kind of question has
        // its own. Done here means only that the step may proceed.
        if (yesToAll) {
            return Outcome::Done;
        }
        switch (ui_.Ask(question, paths)) {
            case FileOpAnswer::YesToAll:
                yesToAll = true;
                return Outcome::Done;
            case FileOpAnswer::Yes:
                return Outcome::Done;
            case FileOpAnswer::No:
                // Each "no" counts as one skipped item, even when it declines to merge a whole
                // folder.
                ++skipped_;
                return Outcome::Skipped;
            case FileOpAnswer::Cancel:
                break;
        }
        cancelled_ = true;
        return Outcome::Cancelled;
    }

    // Holds the checks needed once per source; the recursive steps below it build their paths from
    // a target already known to lie outside the source folder.
    Outcome TransferTopLevel(const std::string& source, const std::string& destination) {
        struct stat st;
        if (::lstat(source.c_str(), &st) != 0) {
            return Fail(source, errno);
        }
        std::string name;
        GetFileTitlePart(source, name, true);
        if (destination.empty() || name.empty()) {
            return Fail(source, EINVAL);
        }
        const std::string target = JoinPath(destination, name);
        if (S_ISDIR(st.st_mode)) {
            // A folder can never go into itself or below itself.
            const std::string from = CanonicalPath(source);
            const std::string into = CanonicalPath(destination);
            // The added slash keeps "/a/bc" from passing as something below "/a/b", while "/a/b/c"
            // is refused. An empty `from` must be left out: from + "/" would then be "/" and match
            // every absolute destination.
            if (!from.empty() && (into == from || into.rfind(from + "/", 0) == 0)) {
                return Fail(source, EINVAL);
            }
        }
        return kind_ == FileOpKind::Copy ? CopyItem(source, target) : MoveItem(source, target);
    }

    // Prefers a rename, which moves a whole tree in one step, and turns to copying and deleting
    // only when the rename reports EXDEV. An existing target leads to a merge for two folders, a
    // replace question for two non-folders, and an error for a mix.
    Outcome MoveItem(const std::string& source, const std::string& target) {
        struct stat src;
        struct stat dst;
        if (::lstat(source.c_str(), &src) != 0) {
            return Fail(source, errno);
        }
        if (::lstat(target.c_str(), &dst) == 0) {
            if (IsSameFile(src, dst)) {
                return Fail(source, EINVAL);
            }
            if (S_ISDIR(src.st_mode) && S_ISDIR(dst.st_mode)) {
                const Outcome asked = AskOnce(FileOpQuestion::MergeFolder, mergeAll_, {target, source});
                if (asked != Outcome::Done) {
                    return asked;
                }
                return MergeFolder(source, target, true);
            }
            if (S_ISDIR(src.st_mode) != S_ISDIR(dst.st_mode)) {
                return Fail(target, S_ISDIR(dst.st_mode) ? EISDIR : ENOTDIR);
            }
            Outcome asked = AskReplace(source, target);
            if (asked != Outcome::Done) {
                return asked;
            }
            // The replace was agreed just above, so plain rename, which swaps out the old target
            // in one step, is right here.
            if (::rename(source.c_str(), target.c_str()) == 0) {
                // Measured at the target because the source name is gone. The rename did the whole
                // item at once, so all its units are booked together.
                Advance(WorkOf(target), target);
                return Outcome::Done;
            }
            if (errno != EXDEV) {
                return Fail(source, errno);
            }
            asked = S_ISLNK(src.st_mode) ? CopyLink(source, target, true)
                                         : CopyFileData(source, src, target, true);
            // The source is removed only after the copy is in place; a failed or cancelled copy
            // leaves it untouched.
            return asked == Outcome::Done ? RemoveSource(source) : asked;
        }
        // The look-up found no target, but one may have appeared since; this rename then reports
        // EEXIST instead of replacing it.
        const int error = RenameNoReplace(source, target);
        if (error == 0) {
            Advance(WorkOf(target), target);
            return Outcome::Done;
        }
        if (error != EXDEV) {
            return Fail(source, error);
        }
        // Across file systems: copy everything, and delete the source only when all of it arrived.
        const std::size_t skippedBefore = skipped_;
        const Outcome copied = CopyItem(source, target);
        // cancelled_ is tested as well because a cancel during the last progress report still
        // comes back as Done. The source is whole at this point, so dropping the copy loses
        // nothing, and that Done is turned into Cancelled.
        if (copied == Outcome::Cancelled || copied == Outcome::Failed || cancelled_) {
            // The target did not exist before: the half-moved copy is ours to take back.
            struct stat st;
            if (::lstat(target.c_str(), &st) == 0) {
                RemoveTree(target);
            }
            return copied == Outcome::Done ? Outcome::Cancelled : copied;
        }
        // Copying a folder returns Done even if something inside it was skipped, so only the
        // changed count reveals it. Removing the source then would destroy the items that were not
        // copied.
        if (copied != Outcome::Done || skipped_ != skippedBefore) {
            return copied;
        }
        return RemoveSource(source);
    }

    // Handles the contents of one folder, for a copy into a new folder as well as a merge into an
    // existing one. Subfolders come back here through MoveItem or CopyItem.
    Outcome MergeFolder(const std::string& source, const std::string& target, bool move) {
        int error = 0;
        const std::vector<std::string> names = EntriesOf(source, error);
        if (error != 0) {
            return Fail(source, error);
        }
        bool allMoved = true;
        for (const std::string& name : names) {
            const Outcome outcome = move ? MoveItem(JoinPath(source, name), JoinPath(target, name))
                                         : CopyItem(JoinPath(source, name), JoinPath(target, name));
            if (outcome == Outcome::Cancelled || outcome == Outcome::Failed) {
                return outcome;
            }
            if (cancelled_) {
                return Outcome::Cancelled;
            }
            allMoved = allMoved && outcome == Outcome::Done;
        }
        // The one unit WorkOf counted for the folder itself; its entries have booked their own.
        Advance(1, target);
        if (!move) {
            return Outcome::Done;
        }
        // A moved folder goes once it is empty; one that keeps skipped files stays, and so do
        // the folders above it.
        if (!allMoved) {
            // Skipped makes the parent's allMoved false too, so no folder above tries to remove
            // itself while it still holds something.
            return Outcome::Skipped;
        }
        // rmdir refuses a folder that is not empty, so files added to the source after it was
        // listed cause an error and are not lost.
        return ::rmdir(source.c_str()) == 0 ? Outcome::Done : Fail(source, errno);
    }

    // Looks at the source with lstat, so links are copied as links, and recurses through
    // MergeFolder for folders. A question is asked only when the target already exists.
    Outcome CopyItem(const std::string& source, const std::string& target) {
        struct stat src;
        if (::lstat(source.c_str(), &src) != 0) {
            return Fail(source, errno);
        }
        struct stat dst;
        const bool exists = ::lstat(target.c_str(), &dst) == 0;
        if (exists && IsSameFile(src, dst)) {
            return Fail(source, EINVAL);
        }
        if (S_ISDIR(src.st_mode)) {
            if (exists) {
                if (!S_ISDIR(dst.st_mode)) {
                    return Fail(target, ENOTDIR);
                }
                const Outcome asked = AskOnce(FileOpQuestion::MergeFolder, mergeAll_, {target, source});
                if (asked != Outcome::Done) {
                    return asked;
                }
                return MergeFolder(source, target, false);
            }
            // The owner needs full access while the folder is being filled. A source folder of
            // mode 0555 is created as at most 0755 and gets 0555 back once its contents are in,
            // also when filling it stopped early.
            if (::mkdir(target.c_str(), (src.st_mode & 07777) | S_IRWXU) != 0) {
                return Fail(target, errno);
            }
            const Outcome outcome = MergeFolder(source, target, false);
            ::chmod(target.c_str(), src.st_mode & 07777);
            return outcome;
        }
        if (exists && S_ISDIR(dst.st_mode)) {
            return Fail(target, EISDIR);
        }
        if (exists) {
            const Outcome asked = AskReplace(source, target);
            if (asked != Outcome::Done) {
                return asked;
            }
        }
        if (S_ISLNK(src.st_mode)) {
            return CopyLink(source, target, exists);
        }
        // Pipes, sockets and devices have no fixed contents to copy; opening a pipe for reading
        // could also block until a writer appears.
        if (!S_ISREG(src.st_mode)) {
            return Fail(source, EINVAL);
        }
        return CopyFileData(source, src, target, exists);
    }

    // Can ask two questions: whether to replace, then whether to do so although the target is
    // read-only. Agreement to the first, even "yes to all", does not answer the second.
    Outcome AskReplace(const std::string& source, const std::string& target) {
        // A companion's replace was agreed with its main file's.
        bool agreed = replaceAll_ || replaceAgreed_;
        Outcome asked = AskOnce(FileOpQuestion::ReplaceFile, agreed, {target, source});
        // Keeps a "yes to all" but not an agreement borrowed from a main source. If a photo was
        // answered with a plain Yes, its memo arrives with agreed already true; without the second
        // test that would silently switch on replacing for all later files.
        replaceAll_ = replaceAll_ || (agreed && !replaceAgreed_);
        // Also true when no dialog appeared because an earlier answer covered it; what matters to
        // a companion is that the replace was agreed.
        replaceAsked_ = asked == Outcome::Done;
        if (asked == Outcome::Done && IsReadOnlyTarget(target)) {
            asked = AskOnce(FileOpQuestion::DeleteReadOnly, readOnlyAll_, {target});
        }
        return asked;
    }

    // Tests the owner's write bit, not whether this process could write. Links and folders do not
    // count as read-only here.
    static bool IsReadOnlyTarget(const std::string& path) {
        struct stat st;
        return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0;
    }

    // A unique, exclusively created name beside `target` for the data on its way in.
    static std::string MakeTempBeside(const std::string& target, int& fd) {
        std::string folder;
        GetFolderPart(target, folder);
        // Using the target's own folder keeps both names on one file system, so the final rename
        // does not run into EXDEV.
        std::string pattern = JoinPath(folder.empty() ? "." : folder, ".kv-transfer-XXXXXX");
        // mkstemp overwrites the six X characters in place, which is why it gets the string's own
        // buffer. On failure fd is -1 and errno holds the reason.
        fd = ::mkstemp(pattern.data());
        return pattern;
    }

    Outcome CopyLink(const std::string& source, const std::string& target, bool replace) {
        char buf[PATH_MAX];
        // readlink does not terminate the text, so one byte of the buffer is held back for the
        // zero added below.
        const ssize_t len = ::readlink(source.c_str(), buf, sizeof buf - 1);
        if (len < 0) {
            return Fail(source, errno);
        }
        buf[len] = '\0';
        int fd = -1;
        const std::string temp = MakeTempBeside(target, fd);
        if (fd < 0) {
            return Fail(target, errno);
        }
        ::close(fd);
        ::unlink(temp.c_str());
        // symlink needs an unused name, so the file mkstemp made was removed first and its name is
        // used again. Should something take the name in between, symlink fails instead of
        // overwriting it. The link text is copied unchanged, so a relative link stays relative.
        if (::symlink(buf, temp.c_str()) != 0) {
            return Fail(target, errno);
        }
        // Until this rename the old target is intact; without an agreed replace, a target that has
        // turned up meanwhile gives EEXIST.
        const int error = replace ? (::rename(temp.c_str(), target.c_str()) == 0 ? 0 : errno)
                                  : RenameNoReplace(temp, target);
        if (error != 0) {
            ::unlink(temp.c_str());
            return Fail(target, error);
        }
        Advance(1, target);
        return Outcome::Done;
    }

    // Copies a regular file into a temporary file beside the target, checks it, then puts it in
    // place: over the target only when replacing was agreed, else never over anything.
    Outcome CopyFileData(const std::string& source, const struct stat& src, std::string target,
                         bool replace) {
        if (replace) {
            // Replacing through a symbolic link replaces the file it points to; the link stays.
            struct stat link;
            if (::lstat(target.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
                const std::string resolved = CanonicalPath(target);
                // A link that leads nowhere cannot be resolved; target then stays the link's own
                // name and the final rename replaces the link.
                if (!resolved.empty()) {
                    target = resolved;
                }
            }
        }
        const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
        if (in < 0) {
            return Fail(source, errno);
        }
        int out = -1;
        const std::string temp = MakeTempBeside(target, out);
        if (out < 0) {
            // Saved first because close may change errno.
            const int error = errno;
            ::close(in);
            return Fail(target, error);
        }
        // The common exit for failures once both files are open. The error is passed in as a value
        // because close and unlink can change errno. A cancel is returned without an error report.
        auto abandon = [&](Outcome outcome, const std::string& path, int error) {
            ::close(in);
            if (out >= 0) {
                ::close(out);
            }
            ::unlink(temp.c_str());
            return outcome == Outcome::Failed ? Fail(path, error) : outcome;
        };
        std::vector<char> buffer(kCopyChunk);
        std::int64_t copied = 0;
        for (;;) {
            const ssize_t got = ::read(in, buffer.data(), buffer.size());
            if (got < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return abandon(Outcome::Failed, source, errno);
            }
            if (got == 0) {
                break;
            }
            // write may accept fewer bytes than offered, so the rest is offered again until the
            // chunk is out.
            for (ssize_t written = 0; written < got;) {
                const ssize_t put = ::write(out, buffer.data() + written, got - written);
                if (put < 0) {
                    if (errno == EINTR) {
                        continue;
                    }
                    return abandon(Outcome::Failed, target, errno);
                }
                written += put;
            }
            copied += got;
            // The bytes booked here and the single unit after the final rename together make up
            // what WorkOf counted for this file. A cancel discards only the temporary file; the
            // target has not been touched.
            if (!Advance(got, target)) {
                return abandon(Outcome::Cancelled, target, 0);
            }
        }
        // Mode and times are applied after the last write, since writing would move the
        // modification time again. Their results are not checked, so a volume that cannot store
        // them still gets its copy.
        const struct timespec times[2] = {src.st_atim, src.st_mtim};
        ::fchmod(out, src.st_mode & 07777);
        ::futimens(out, times);
        struct stat written;
        // Forces the data to disk before the file takes the target's name, and brings out write
        // errors that were held back until now.
        if (::fsync(out) != 0 || ::fstat(out, &written) != 0) {
            return abandon(Outcome::Failed, target, errno);
        }
        // If the source was 1000 bytes when examined but 1200 were read, copied differs from
        // src.st_size and the copy is dropped with EIO.
        if (written.st_size != copied || copied != src.st_size) {
            // The source changed under us, or the copy is short: never pass it off as complete.
            return abandon(Outcome::Failed, target, EIO);
        }
        const int closed = ::close(out);
        // Marks the descriptor as closed even if close failed, so that abandon does not close it a
        // second time.
        out = -1;
        if (closed != 0) {
            return abandon(Outcome::Failed, target, errno);
        }
        const int error = replace ? (::rename(temp.c_str(), target.c_str()) == 0 ? 0 : errno)
                                  : RenameNoReplace(temp, target);
        if (error != 0) {
            return abandon(Outcome::Failed, target, error);
        }
        ::close(in);
        // The file is already in place, so a cancel reported here leaves it Done and takes effect
        // in the caller's loop.
        Advance(1, target);
        return Outcome::Done;
    }

    // The source of a move that arrived in full elsewhere; it goes without further questions.
    Outcome RemoveSource(const std::string& path) {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0) {
            return Fail(path, errno);
        }
        // Contents go before their folder, as rmdir needs it empty. No progress is booked, because
        // the copy has already accounted for every unit.
        if (S_ISDIR(st.st_mode)) {
            int error = 0;
            for (const std::string& name : EntriesOf(path, error)) {
                const Outcome outcome = RemoveSource(JoinPath(path, name));
                if (outcome != Outcome::Done) {
                    return outcome;
                }
            }
            if (error != 0) {
                return Fail(path, error);
            }
            return ::rmdir(path.c_str()) == 0 ? Outcome::Done : Fail(path, errno);
        }
        return ::unlink(path.c_str()) == 0 ? Outcome::Done : Fail(path, errno);
    }

    // Removes a tree this operation created, quietly: the error that stopped it is reported.
    static void RemoveTree(const std::string& path) {
        // The error_code form does not throw, and remove_all deletes symbolic links without
        // following them.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }

    // Deletes contents first, then the folder. Only read-only files raise a question here; the
    // general one was answered before the run began.
    Outcome DeleteItem(const std::string& path) {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0) {
            return Fail(path, errno);
        }
        if (S_ISDIR(st.st_mode)) {
            int error = 0;
            bool allDeleted = true;
            for (const std::string& name : EntriesOf(path, error)) {
                const Outcome outcome = DeleteItem(JoinPath(path, name));
                if (outcome == Outcome::Cancelled || outcome == Outcome::Failed) {
                    return outcome;
                }
                if (cancelled_) {
                    return Outcome::Cancelled;
                }
                allDeleted = allDeleted && outcome == Outcome::Done;
            }
            if (error != 0) {
                return Fail(path, error);
            }
            // A file the user kept also keeps each folder above it, and the folder is reported as
            // skipped without raising the skipped count again.
            if (!allDeleted) {
                return Outcome::Skipped;
            }
            if (::rmdir(path.c_str()) != 0) {
                return Fail(path, errno);
            }
        } else {
            if (S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0) {
                const Outcome asked = AskOnce(FileOpQuestion::DeleteReadOnly, readOnlyAll_, {path});
                if (asked != Outcome::Done) {
                    return asked;
                }
            }
            if (::unlink(path.c_str()) != 0) {
                return Fail(path, errno);
            }
        }
        Advance(1, path);
        return Outcome::Done;
    }

    FileOperationUi& ui_;
    FileOpKind kind_;
    std::int64_t total_ = 0;
    std::int64_t done_ = 0;
    // Counts "no" answers and companions left behind with their main source.
    std::size_t skipped_ = 0;
    bool cancelled_ = false;
    bool replaceAll_ = false;
    // The top-level source now running is a companion whose main file's target was replaced.
    bool replaceAgreed_ = false;
    // A replace of the top-level source now running was agreed.
    bool replaceAsked_ = false;
    // Kept apart from replaceAll_: agreeing to merge all folders must not agree to replace the
    // files inside them.
    bool mergeAll_ = false;
    bool readOnlyAll_ = false;
};

}  // namespace

namespace {

RenameSystem& TestRenameSystem() {
    static RenameSystem system;
    return system;
}

int SystemRenameNoReplace(const std::string& from, const std::string& to) {
    if (const RenameSystem& test = TestRenameSystem(); test.renameNoReplace) {
        return test.renameNoReplace(from, to);
    }
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
}

// Serves the look-ups of a rename's target and the respelling test. The class above and
// RenameStep's look at its source call lstat directly, so a test's function does not affect them.
int SystemLstat(const std::string& path, struct stat* st) {
    if (const RenameSystem& test = TestRenameSystem(); test.lstat) {
        return test.lstat(path, st);
    }
    return ::lstat(path.c_str(), st) == 0 ? 0 : errno;
}

// One rename step that never replaces: atomically where the file system can refuse a replace,
// else by a hard link for files and an existence check for folders.
int RenameStep(const std::string& from, const std::string& to) {
    const int error = SystemRenameNoReplace(from, to);
    // These three codes can mean that the kernel or file system does not support the flag.
    // Anything else is final, including 0, EEXIST and EXDEV.
    if (error != EINVAL && error != ENOSYS && error != ENOTSUP) {
        return error;
    }
    struct stat st;
    if (::lstat(from.c_str(), &st) != 0) {
        return errno;
    }
    if (!S_ISDIR(st.st_mode)) {
        // link fails with EEXIST if the name is taken, so a file gets the no-replace rule without
        // a separate check. EPERM and ENOTSUP point to a volume without hard links, which goes on
        // to the look-up below.
        if (::link(from.c_str(), to.c_str()) != 0) {
            if (errno != EPERM && errno != ENOTSUP) {
                return errno;
            }
        } else {
            return ::unlink(from.c_str()) == 0 ? 0 : errno;
        }
    }
    // Needed because plain rename would replace an existing file, or an empty folder when a folder
    // is renamed.
    if (SystemLstat(to, &st) == 0) {
        return EEXIST;
    }
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// A volume that ignores letter case finds the source under its new spelling, so the rename goes
// through a free name of the same folder; the first step is undone when the second fails.
int RenameThroughTemporaryName(const std::string& from, const std::string& to) {
    std::string folder;
    GetFolderPart(from, folder);
    std::string temp;
    int error = EEXIST;
    // Starting from EEXIST lets the loop begin, and the same value is returned if all 1000 names
    // are taken. A name that gets taken between the look-up and the rename also gives EEXIST and
    // moves on to the next number.
    for (int n = 0; n < 1000 && error == EEXIST; ++n) {
        temp = JoinPath(folder, ".kv-rename-" + std::to_string(::getpid()) + "-" + std::to_string(n));
        struct stat st;
        if (SystemLstat(temp, &st) == 0) {
            continue;
        }
        error = RenameStep(from, temp);
    }
    if (error != 0) {
        return error;
    }
    error = RenameStep(temp, to);
    if (error != 0) {
        // Puts the old name back as far as possible; the caller gets the error of the second step,
        // not the result of this one.
        RenameStep(temp, from);
    }
    return error;
}

}  // namespace

// The functions are shared by the whole process and read without a lock, so set them while no
// operation runs on another thread. A default RenameSystem brings the system's calls back.
void SetRenameSystemForTest(RenameSystem system) {
    TestRenameSystem() = std::move(system);
}

// On a volume that ignores case, "img.jpg" and "IMG.jpg" reach the same inode while the folder
// lists only "img.jpg", so the answer is true. Were "IMG.jpg" listed too, it would be a hard link
// and the answer false.
bool IsRespellingOf(const std::string& from, const std::string& to) {
    struct stat a;
    struct stat b;
    if (SystemLstat(from, &a) != 0 || SystemLstat(to, &b) != 0 || a.st_dev != b.st_dev ||
        a.st_ino != b.st_ino) {
        return false;
    }
    std::string folder;
    GetFolderPart(to, folder);
    // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole string is the
    // name.
    const std::string name = to.substr(to.find_last_of('/') + 1);
    int error = 0;
    for (const std::string& entry : EntriesOf(folder.empty() ? std::string(".") : folder, error)) {
        if (entry == name) {
            return false;  // a second name of the same file (a hard link), not a respelling
        }
    }
    // If the folder could not be listed, nothing shows that the exact name is absent, so the
    // answer is false.
    return error == 0;
}

int RenameNoReplace(const std::string& from, const std::string& to) {
    const int error = RenameStep(from, to);
    // The folder is searched only after EEXIST, so ordinary renames do not pay for it; a target
    // that really is another entry keeps its EEXIST.
    if (error == EEXIST && IsRespellingOf(from, to)) {
        return RenameThroughTemporaryName(from, to);
    }
    return error;
}

// Runs to the end on the calling thread. Each call builds a new object, so a "yes to all" does not
// carry over to the next operation.
FileOpResult ShellFileOperation(FileOperationUi& ui, FileOpKind kind, int titleId,
                                const std::vector<std::string>& sources, const std::string& destination,
                                const std::vector<int>& companionOf) {
    return FileOperation(ui, kind).Run(titleId, sources, destination, companionOf);
}

FileOpResult CopyFilesWithShell(FileOperationUi& ui, int titleId, const std::vector<std::string>& sources,
                                const std::string& destination) {
    return ShellFileOperation(ui, FileOpKind::Copy, titleId, sources, destination);
}

FileOpResult MoveFilesWithShell(FileOperationUi& ui, int titleId, const std::vector<std::string>& sources,
                                const std::string& destination) {
    return ShellFileOperation(ui, FileOpKind::Move, titleId, sources, destination);
}

// The destination can stay empty, as a delete never reaches the step that uses it.
FileOpResult DeleteFilesWithShell(FileOperationUi& ui, int titleId, const std::vector<std::string>& sources) {
    return ShellFileOperation(ui, FileOpKind::Delete, titleId, sources, {});
}

}  // namespace kv
