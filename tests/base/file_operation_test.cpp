/*
 * Runs copies, moves, deletions and renames on real folders and checks both the returned result
 * and what is left on disk. ScriptedUi plays the user: a test sets its answers and its cancelling
 * point first, the operation calls it while working, and the test then reads what it recorded. Its
 * counters add up over its lifetime, so a new one is made for each operation. The rename tests at
 * the end swap the system calls for CaseFoldingVolume, whose destructor must run before the disk
 * is checked with the ordinary rules.
 */
#include "base/file_operation.h"

#include "tests/base/helpers_test_util.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <functional>

namespace kv {
namespace {

namespace fs = std::filesystem;
using kvtest::ReadText;
using test::FreshFolder;
using test::WriteFile;

// Answers the questions from a script and records what the operation showed.
class ScriptedUi : public FileOperationUi {
public:
    void Begin(FileOpKind, int title, std::int64_t total) override {
        titleId = title;
        begunTotal = total;
    }
    // Returning false cancels the operation. The call number is counted from 1, so the default of
    // -1 is never reached and the work runs to its end.
    bool Progress(std::int64_t done, std::int64_t total, const std::string&) override {
        lastDone = done;
        EXPECT_LE(done, total);
        return ++progressCalls != cancelAtProgressCall;
    }
    // The question is recorded before it is answered, so refused and cancelled questions are
    // counted as well.
    FileOpAnswer Ask(FileOpQuestion question, const std::vector<std::string>& paths) override {
        asked.emplace_back(question, paths);
        return answer(question);
    }
    void ReportError(const std::string& path, int error) override { errors.emplace_back(path, error); }
    void End() override { ended = true; }

    // Agrees to everything unless a test replaces it; a test that expects no question must
    // therefore check that asked is empty.
    std::function<FileOpAnswer(FileOpQuestion)> answer = [](FileOpQuestion) { return FileOpAnswer::Yes; };
    int cancelAtProgressCall = -1;
    int progressCalls = 0;
    int titleId = 0;
    std::int64_t begunTotal = 0;
    // Compared with begunTotal after a full run, to show that the progress reached the announced
    // total.
    std::int64_t lastDone = 0;
    bool ended = false;
    std::vector<std::pair<FileOpQuestion, std::vector<std::string>>> asked;
    // The path that failed and its errno value.
    std::vector<std::pair<std::string, int>> errors;
};

// Names in a folder that a transfer left behind by mistake (its temporary files).
bool HasLeftovers(const std::string& dir) {
    // Searches all levels, since a temporary file may lie beside its target deep in a copied
    // folder. A rfind from position 0 that returns 0 means that the name starts with the prefix.
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (entry.path().filename().string().rfind(".kv-transfer-", 0) == 0) {
            return true;
        }
    }
    return false;
}

TEST(FileOperation, CopiesFilesAndFoldersKeepingTimes) {
    const std::string src = FreshFolder("src");
    const std::string dst = FreshFolder("dst");
    WriteFile(src + "/a.jpg", "jpeg bytes");
    fs::create_directories(src + "/album/inner");
    WriteFile(src + "/album/b.wav", "wave");
    WriteFile(src + "/album/inner/.hidden", "hidden goes too");
    const struct timespec times[2] = {{1600000000, 0}, {1600000000, 0}};
    // The time is set after the writing, which would otherwise replace it. A fixed past value
    // cannot be mistaken for the time of the copy.
    ASSERT_EQ(utimensat(AT_FDCWD, (src + "/a.jpg").c_str(), times, 0), 0);

    ScriptedUi ui;
    // The slash after album must not change the meaning: the folder itself arrives as dst/album,
    // not its contents loose in dst.
    const FileOpResult result = CopyFilesWithShell(ui, 6210, {src + "/a.jpg", src + "/album/"}, dst);
    EXPECT_EQ(result.status, FileOpStatus::Success);
    // Counts the sources handed in, not the files inside them: three files were copied, but there
    // were two sources.
    EXPECT_EQ(result.completed, 2u);
    EXPECT_EQ(ui.titleId, 6210);
    EXPECT_EQ(ui.lastDone, ui.begunTotal);
    EXPECT_TRUE(ui.ended);
    EXPECT_TRUE(ui.asked.empty());
    EXPECT_EQ(ReadText(dst + "/a.jpg"), "jpeg bytes");
    EXPECT_EQ(ReadText(dst + "/album/b.wav"), "wave");
    EXPECT_EQ(ReadText(dst + "/album/inner/.hidden"), "hidden goes too");
    EXPECT_EQ(ReadText(src + "/a.jpg"), "jpeg bytes");
    struct stat st;
    ASSERT_EQ(::stat((dst + "/a.jpg").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1600000000);
    EXPECT_FALSE(HasLeftovers(dst));
}

TEST(FileOperation, NeverReplacesWithoutAYes) {
    struct Case {
        FileOpAnswer answer;
        FileOpStatus status;
        std::size_t completed;
        std::size_t skipped;
        const char* targetAfter;
    };
    // No skips the file and still ends in Success, while Cancel ends the operation and counts the
    // file neither as completed nor as skipped. In both cases the old target stays.
    const Case cases[] = {
        {FileOpAnswer::No, FileOpStatus::Success, 0, 1, "old"},
        {FileOpAnswer::Cancel, FileOpStatus::Cancelled, 0, 0, "old"},
        {FileOpAnswer::Yes, FileOpStatus::Success, 1, 0, "new"},
    };
    for (const FileOpKind kind : {FileOpKind::Copy, FileOpKind::Move}) {
        for (const Case& c : cases) {
            const std::string src = FreshFolder("src");
            const std::string dst = FreshFolder("dst");
            WriteFile(src + "/a.jpg", "new");
            WriteFile(dst + "/a.jpg", "old");
            ScriptedUi ui;
            ui.answer = [&](FileOpQuestion) { return c.answer; };
            const FileOpResult result = ShellFileOperation(ui, kind, 0, {src + "/a.jpg"}, dst);
            EXPECT_EQ(result.status, c.status);
            EXPECT_EQ(result.completed, c.completed);
            EXPECT_EQ(result.skipped, c.skipped);
            EXPECT_EQ(ReadText(dst + "/a.jpg"), c.targetAfter);
            ASSERT_EQ(ui.asked.size(), 1u);
            EXPECT_EQ(ui.asked[0].first, FileOpQuestion::ReplaceFile);
            // The paths come in a fixed order, the target that would be replaced first and the new
            // source second.
            EXPECT_EQ(ui.asked[0].second, (std::vector<std::string>{dst + "/a.jpg", src + "/a.jpg"}));
            // A move may remove its source in one case alone, after the user agreed to replace the
            // target.
            const bool sourceGone = kind == FileOpKind::Move && c.answer == FileOpAnswer::Yes;
            EXPECT_EQ(fs::exists(src + "/a.jpg"), !sourceGone);
            EXPECT_FALSE(HasLeftovers(dst));
        }
    }
}

TEST(FileOperation, ReplacingThroughALinkKeepsTheLink) {
    const std::string src = FreshFolder("src");
    const std::string dst = FreshFolder("dst");
    const std::string real = FreshFolder("real");
    WriteFile(src + "/a.jpg", "new");
    WriteFile(real + "/a.jpg", "old");
    // Renaming a finished copy over this name would replace the link and leave the real file old.
    // The data must go to the file behind the link instead.
    fs::create_symlink(real + "/a.jpg", dst + "/a.jpg");
    ScriptedUi ui;
    EXPECT_TRUE(CopyFilesWithShell(ui, 0, {src + "/a.jpg"}, dst).ok());
    EXPECT_TRUE(fs::is_symlink(dst + "/a.jpg"));
    EXPECT_EQ(ReadText(real + "/a.jpg"), "new");
}

TEST(FileOperation, PartialFailureIsReportedAsFailure) {
    const std::string src = FreshFolder("src");
    const std::string dst = FreshFolder("dst");
    WriteFile(src + "/a.jpg", "a");
    WriteFile(src + "/c.jpg", "c");
    ScriptedUi ui;
    const FileOpResult result =
        CopyFilesWithShell(ui, 0, {src + "/a.jpg", src + "/missing.jpg", src + "/c.jpg"}, dst);
    // The work stops at the first error: a.jpg was done and stays, the missing file is reported,
    // and c.jpg is not started. One completed source does not turn the result into a success.
    EXPECT_EQ(result.status, FileOpStatus::Failed);
    EXPECT_EQ(result.completed, 1u);
    ASSERT_EQ(ui.errors.size(), 1u);
    EXPECT_EQ(ui.errors[0], std::make_pair(src + "/missing.jpg", ENOENT));
    EXPECT_TRUE(fs::exists(dst + "/a.jpg"));
    EXPECT_FALSE(fs::exists(dst + "/c.jpg"));

    // A destination that is a file, not a folder, fails without leaving anything behind.
    ScriptedUi second;
    WriteFile(dst + "/plain", "x");
    EXPECT_EQ(CopyFilesWithShell(second, 0, {src + "/a.jpg"}, dst + "/plain").status, FileOpStatus::Failed);
    EXPECT_EQ(second.errors.size(), 1u);
    EXPECT_EQ(ReadText(dst + "/plain"), "x");
}

TEST(FileOperation, CancelInTheMiddleOfAFileLeavesNoPartialCopy) {
    const std::string src = FreshFolder("src");
    const std::string dst = FreshFolder("dst");
    WriteFile(src + "/a.jpg", "small");
    // 3 << 20 is 3145728 bytes, enough for the copy to report progress before the file is
    // finished.
    WriteFile(src + "/big.tif", std::string(3 << 20, 'x'));  // several chunks
    ScriptedUi ui;
    // Calls 1 and 2 belong to a.jpg, and call 3 returns false while big.tif is partly written. So
    // one source is complete and the other must disappear, temporary file included.
    ui.cancelAtProgressCall = 3;  // a.jpg: data + done; big.tif: first chunk
    const FileOpResult result = CopyFilesWithShell(ui, 0, {src + "/a.jpg", src + "/big.tif"}, dst);
    EXPECT_EQ(result.status, FileOpStatus::Cancelled);
    EXPECT_EQ(result.completed, 1u);
    EXPECT_TRUE(fs::exists(dst + "/a.jpg"));
    EXPECT_FALSE(fs::exists(dst + "/big.tif"));
    EXPECT_FALSE(HasLeftovers(dst));
}

TEST(FileOperation, FolderNeverGoesIntoItself) {
    const std::string src = FreshFolder("src");
    fs::create_directories(src + "/album/sub");
    for (const FileOpKind kind : {FileOpKind::Copy, FileOpKind::Move}) {
        ScriptedUi ui;
        // The target lies inside the source, so a copy would keep finding its own output as new
        // input, and a move would cut the folder off from its parent. Both must be refused with
        // EINVAL before anything is created.
        const FileOpResult result = ShellFileOperation(ui, kind, 0, {src + "/album"}, src + "/album/sub");
        EXPECT_EQ(result.status, FileOpStatus::Failed);
        ASSERT_EQ(ui.errors.size(), 1u);
        EXPECT_EQ(ui.errors[0].second, EINVAL);
    }
    EXPECT_FALSE(fs::exists(src + "/album/sub/album"));
}

TEST(FileOperation, MoveWithinAFileSystemMergesFolders) {
    const std::string src = FreshFolder("src");
    const std::string dst = FreshFolder("dst");
    fs::create_directories(src + "/album/day1");
    WriteFile(src + "/album/new.jpg", "n");
    WriteFile(src + "/album/day1/same.jpg", "source");
    fs::create_directories(dst + "/album/day1");
    WriteFile(dst + "/album/day1/same.jpg", "kept");
    ScriptedUi ui;
    // Agrees to join the folders but refuses to replace a file, so new.jpg moves while same.jpg is
    // kept on both sides.
    ui.answer = [](FileOpQuestion q) {
        return q == FileOpQuestion::MergeFolder ? FileOpAnswer::Yes : FileOpAnswer::No;
    };
    const FileOpResult result = MoveFilesWithShell(ui, 0, {src + "/album"}, dst);
    // A refusal is the user's choice, not an error, so the status is Success and skipped tells the
    // caller that something stayed behind.
    EXPECT_EQ(result.status, FileOpStatus::Success);
    EXPECT_EQ(result.skipped, 1u);
    EXPECT_EQ(result.completed, 0u);  // the album is not wholly moved
    EXPECT_TRUE(ui.errors.empty());
    EXPECT_EQ(ReadText(dst + "/album/new.jpg"), "n");
    EXPECT_EQ(ReadText(dst + "/album/day1/same.jpg"), "kept");
    // The folders holding the file the user kept stay where they were.
    EXPECT_FALSE(fs::exists(src + "/album/new.jpg"));
    EXPECT_EQ(ReadText(src + "/album/day1/same.jpg"), "source");
}

// Two file systems: the test output folder and the shared-memory file system.
std::string OtherFileSystemFolder(const std::string& name, const std::string& here) {
    // Different device numbers mean different file systems, where a rename cannot work and a move
    // has to copy. The tests joined by || run in order, so the numbers are compared after both
    // stat calls have filled them. An empty result tells the caller to skip.
    struct stat a;
    struct stat b;
    if (::stat("/dev/shm", &b) != 0 || ::stat(here.c_str(), &a) != 0 || a.st_dev == b.st_dev ||
        ::access("/dev/shm", W_OK) != 0) {
        return {};
    }
    // The process id keeps test runs at the same time apart. This folder is outside the test
    // output, so the caller has to remove it.
    const std::string dir = "/dev/shm/kavero-test-" + std::to_string(::getpid()) + "-" + name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

TEST(FileOperation, MoveAcrossFileSystemsCopiesChecksThenDeletes) {
    const std::string src = FreshFolder("src");
    const std::string other = OtherFileSystemFolder("move", src);
    if (other.empty()) {
        GTEST_SKIP() << "no second file system";
    }
    WriteFile(src + "/a.jpg", "photo");
    fs::create_directories(src + "/album");
    WriteFile(src + "/album/b.wav", "sound");
    // The link must arrive as a link with the same relative text, not as a copy of b.wav.
    fs::create_symlink("b.wav", src + "/album/link");
    ScriptedUi ui;
    const FileOpResult result = MoveFilesWithShell(ui, 0, {src + "/a.jpg", src + "/album"}, other);
    EXPECT_EQ(result.status, FileOpStatus::Success);
    EXPECT_EQ(result.completed, 2u);
    EXPECT_EQ(ReadText(other + "/a.jpg"), "photo");
    EXPECT_EQ(ReadText(other + "/album/b.wav"), "sound");
    EXPECT_EQ(fs::read_symlink(other + "/album/link"), "b.wav");
    EXPECT_FALSE(fs::exists(src + "/a.jpg"));
    EXPECT_FALSE(fs::exists(src + "/album"));

    // A folder whose contents did not all arrive (one file kept by the user) is not deleted.
    fs::create_directories(src + "/album");
    // The first move left "sound" under this name in the target, so the second move meets a
    // conflict.
    WriteFile(src + "/album/b.wav", "newer sound");
    ScriptedUi keep;
    keep.answer = [](FileOpQuestion q) {
        return q == FileOpQuestion::MergeFolder ? FileOpAnswer::Yes : FileOpAnswer::No;
    };
    EXPECT_EQ(MoveFilesWithShell(keep, 0, {src + "/album"}, other).status, FileOpStatus::Success);
    // The refused file exists in two different versions now. Deleting the source folder after the
    // merge would lose the newer one.
    EXPECT_EQ(ReadText(src + "/album/b.wav"), "newer sound");
    EXPECT_EQ(ReadText(other + "/album/b.wav"), "sound");
    EXPECT_FALSE(HasLeftovers(other));

    // Cancelled half-way through a folder: the source stays whole, the partial copy goes.
    fs::create_directories(src + "/second");
    WriteFile(src + "/second/1.jpg", "1");
    WriteFile(src + "/second/2.jpg", "2");
    ScriptedUi cancel;
    // The first progress call passes and the second cancels. The sources may be deleted only after
    // the whole folder has arrived, so both are still there, and the part already copied is
    // removed.
    cancel.cancelAtProgressCall = 2;
    EXPECT_EQ(MoveFilesWithShell(cancel, 0, {src + "/second"}, other).status, FileOpStatus::Cancelled);
    EXPECT_FALSE(fs::exists(other + "/second"));
    EXPECT_EQ(ReadText(src + "/second/1.jpg"), "1");
    EXPECT_EQ(ReadText(src + "/second/2.jpg"), "2");
    fs::remove_all(other);
}

TEST(FileOperation, DeleteAsksOnceAndIsPermanent) {
    const std::string dir = FreshFolder("del");
    WriteFile(dir + "/a.jpg", "a");
    fs::create_directories(dir + "/album/inner");
    WriteFile(dir + "/album/inner/b.jpg", "b");
    WriteFile(dir + "/album/locked.jpg", "l");
    ::chmod((dir + "/album/locked.jpg").c_str(), 0444);
    // One plain file and one folder with a read-only file in it, used for the refused and for the
    // partial deletion alike.
    const std::vector<std::string> sources = {dir + "/a.jpg", dir + "/album"};

    ScriptedUi refuse;
    refuse.answer = [](FileOpQuestion) { return FileOpAnswer::No; };
    // No to the main question leaves nothing to do and reports Cancelled, unlike No to replacing
    // one file, which skips it and reports Success.
    EXPECT_EQ(DeleteFilesWithShell(refuse, 6211, sources).status, FileOpStatus::Cancelled);
    ASSERT_EQ(refuse.asked.size(), 1u);
    // A single question carries the whole list, not one question for each source.
    EXPECT_EQ(refuse.asked[0], std::make_pair(FileOpQuestion::DeleteItems, sources));
    EXPECT_TRUE(fs::exists(dir + "/a.jpg"));

    // Yes to the deletion, no to the read-only file: it and its folder stay.
    ScriptedUi keepLocked;
    // On Linux the mode of a file does not prevent its deletion, since the folder's permissions
    // decide, so the question is what keeps it.
    keepLocked.answer = [](FileOpQuestion q) {
        return q == FileOpQuestion::DeleteReadOnly ? FileOpAnswer::No : FileOpAnswer::Yes;
    };
    const FileOpResult kept = DeleteFilesWithShell(keepLocked, 6211, sources);
    EXPECT_EQ(kept.status, FileOpStatus::Success);
    // Only a.jpg was wholly deleted. The album still holds locked.jpg, so it is not counted as
    // completed, although its inner folder is already gone; the locked file is the one skipped.
    EXPECT_EQ(kept.completed, 1u);
    EXPECT_EQ(kept.skipped, 1u);
    EXPECT_FALSE(fs::exists(dir + "/a.jpg"));
    EXPECT_FALSE(fs::exists(dir + "/album/inner"));
    EXPECT_TRUE(fs::exists(dir + "/album/locked.jpg"));

    ScriptedUi all;
    // The default answer agrees to the read-only question too, so the rest of the album goes.
    EXPECT_TRUE(DeleteFilesWithShell(all, 6211, {dir + "/album"}).ok());
    EXPECT_FALSE(fs::exists(dir + "/album"));
    EXPECT_TRUE(fs::is_empty(dir));  // nothing set aside in a trash folder

    ScriptedUi missing;
    EXPECT_EQ(DeleteFilesWithShell(missing, 6211, {dir + "/gone"}).status, FileOpStatus::Failed);
}

TEST(FileOperation, RenameNoReplaceRefusesAnExistingTarget) {
    const std::string dir = FreshFolder("rename");
    WriteFile(dir + "/a", "a");
    WriteFile(dir + "/b", "b");
    // The result is the errno value itself, with 0 for success. The refusal must leave both files
    // as they were.
    EXPECT_EQ(RenameNoReplace(dir + "/a", dir + "/b"), EEXIST);
    EXPECT_EQ(ReadText(dir + "/a"), "a");
    EXPECT_EQ(ReadText(dir + "/b"), "b");
    EXPECT_EQ(RenameNoReplace(dir + "/a", dir + "/c"), 0);
    EXPECT_EQ(ReadText(dir + "/c"), "a");
}

// A volume that ignores letter case: "Album" looks up the entry "album".
class CaseFoldingVolume {
public:
    // Puts two functions in place of the system's rename and lookup, both capturing this, so the
    // object must keep its address while they are installed. With failSecondStep the rename by way
    // of a temporary name breaks half-way.
    explicit CaseFoldingVolume(std::string folder, bool failSecondStep = false) : folder_(std::move(folder)) {
        SetRenameSystemForTest({[this, failSecondStep](const std::string& from, const std::string& to) {
                                    // Recorded before any refusal, so failed attempts count in the
                                    // size tested below.
                                    renames.emplace_back(from, to);
                                    // The name is taken in another spelling alone, which the real
                                    // file system would not notice, so the refusal is made here. A
                                    // name taken in its exact spelling goes on to renameat2, which
                                    // refuses it through RENAME_NOREPLACE.
                                    if (Exists(to) && !fs::exists(to)) {
                                        return EEXIST;
                                    }
                                    // The first rename is refused and the second goes to the
                                    // temporary name, so the third is the step to the new
                                    // spelling. A fourth, back to the old name, is let through.
                                    if (failSecondStep && renames.size() == 3) {
                                        return EIO;
                                    }
                                    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(),
                                                       RENAME_NOREPLACE) == 0
                                               ? 0
                                               : errno;
                                },
                                [this](const std::string& path, struct stat* st) {
                                    // Both spellings lead to one directory entry and so to the
                                    // same device and inode numbers, as on a volume that ignores
                                    // case.
                                    const std::string found = Folded(path);
                                    return ::lstat(found.c_str(), st) == 0 ? 0 : errno;
                                }});
    }
    // Empty functions take the place of those that point into this object, so nothing calls it
    // after its end.
    ~CaseFoldingVolume() { SetRenameSystemForTest({}); }
    std::vector<std::pair<std::string, std::string>> renames;

private:
    // Turns a path into the spelling found on disk, for entries directly in the folder: in this
    // test "Album" becomes "album". Paths outside the folder, and names without a match, come back
    // unchanged.
    std::string Folded(const std::string& path) const {
        if (path.rfind(folder_ + "/", 0) != 0) {
            return path;
        }
        const std::string name = path.substr(folder_.size() + 1);
        for (const auto& entry : fs::directory_iterator(folder_)) {
            const std::string e = entry.path().filename().string();
            // The lengths are compared first because std::equal takes its range from e alone and
            // would read past the end of a shorter name.
            if (e.size() == name.size() && std::equal(e.begin(), e.end(), name.begin(), [](char a, char b) {
                    return tolower(a) == tolower(b);
                })) {
                return entry.path().string();
            }
        }
        return path;
    }
    // Uses lstat, so a link whose target is gone still counts as a taken name.
    bool Exists(const std::string& path) const {
        struct stat st;
        return ::lstat(Folded(path).c_str(), &st) == 0;
    }
    std::string folder_;
};

TEST(FileOperation, RenameNoReplaceChangesLetterCaseOnACaseIgnoringVolume) {
    const std::string dir = FreshFolder("rename_case");
    fs::create_directory(dir + "/album");
    WriteFile(dir + "/album/x", "x");
    WriteFile(dir + "/other", "o");
    {
        CaseFoldingVolume volume(dir);
        EXPECT_TRUE(IsRespellingOf(dir + "/album", dir + "/Album"));
        EXPECT_EQ(RenameNoReplace(dir + "/album", dir + "/Album"), 0);
        // album to Album is refused because the folded name is taken by the folder itself; then
        // album goes to a temporary name, and from there to Album. The direct way must be tried
        // first, which explains three calls.
        ASSERT_EQ(volume.renames.size(), 3u);  // refused, then through a temporary name
        EXPECT_EQ(volume.renames[1].first, dir + "/album");
        EXPECT_EQ(volume.renames[2].second, dir + "/Album");
        // Another file under a folded name is still refused.
        EXPECT_EQ(RenameNoReplace(dir + "/other", dir + "/ALBUM"), EEXIST);
    }
    // The volume has ended with its scope, so this path has to match the spelling on disk exactly.
    EXPECT_EQ(ReadText(dir + "/Album/x"), "x");
    EXPECT_FALSE(fs::exists(dir + "/album"));
    // Album and other are the two entries; a third would be a forgotten temporary name.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);

    // A hard link is a second name, not a respelling.
    ::link((dir + "/other").c_str(), (dir + "/other2").c_str());
    // Both names share one inode, so equal identity is not enough: the names must also differ in
    // letter case alone.
    EXPECT_FALSE(IsRespellingOf(dir + "/other", dir + "/other2"));
}

TEST(FileOperation, RenameThroughATemporaryNameIsUndoneWhenTheSecondStepFails) {
    const std::string dir = FreshFolder("rename_case_fail");
    fs::create_directory(dir + "/album");
    {
        CaseFoldingVolume volume(dir, true);
        // The caller gets the error of the step that failed, not the outcome of the rename back.
        EXPECT_EQ(RenameNoReplace(dir + "/album", dir + "/Album"), EIO);
    }
    EXPECT_TRUE(fs::is_directory(dir + "/album"));
    // A single entry shows that the folder is back under its old name and not left under the
    // temporary one.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace kv
