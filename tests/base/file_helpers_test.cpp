/*
 * Runs the file, drop and shell helpers on real files, pipes, links and child processes rather
 * than on mocks. The tests that touch the disk build a small tree with FreshFolder and WriteFile,
 * call one helper and compare its result with the tree or, for listings, with the output of find.
 * Messages go through a process-wide handler, which MessageRecorder replaces for the length of a
 * test and puts back in its destructor. The launch tests write small shell scripts as tools and
 * wait for a log file, because those programs run detached from the test.
 */
#include "base/file_helpers.h"
#include "base/helper_messages.h"
#include "base/shell_open.h"

#include "tests/base/helpers_test_util.h"
#include "tests/support/eventually.h"

#include <QMimeData>
#include <QProcess>
#include <QUrl>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>

namespace kv {
namespace {

using kvtest::ReadText;
using test::FreshFolder;
using test::WriteFile;

// Records the helpers' messages instead of showing them.
class MessageRecorder {
public:
    // The handler captures this, so the recorder must stay at its address and outlive any message.
    // It keeps the handler it displaced for the destructor.
    MessageRecorder() {
        previous_ = SetHelperMessageHandler(
            [this](int id, const std::string& argument) { messages.emplace_back(id, argument); });
    }
    // Restoring the former handler also makes nested recorders unwind properly, the inner one
    // handing back to the outer one.
    ~MessageRecorder() { SetHelperMessageHandler(previous_); }
    // Message id and argument, in order of arrival; the tests check the count too, which shows
    // that silent paths stayed silent.
    std::vector<std::pair<int, std::string>> messages;

private:
    HelperMessageHandler previous_;
};

TEST(FileSizes, SixtyFourBitsAndTheSizeText) {
    const std::string dir = FreshFolder("sizes");
    struct Case {
        off_t size;
        const char* text;
    };
    // The cases sit on the unit borders: 1023 stays in bytes and 1024 is the first KB. 1572864 /
    // 1048576 gives 1.5 MB, and 5 GB is still written in MB, 5 * 1024 = 5120.0. That last size
    // does not fit in 32 bits.
    const Case cases[] = {{0, "0 B"},
                          {1023, "1023 B"},
                          {1024, "1 KB"},
                          {1572864, "1.5 MB"},
                          {5LL * 1024 * 1024 * 1024, "5120.0 MB"}};  // sparse, 5 GB
    for (const Case& c : cases) {
        const std::string path = dir + "/f" + std::to_string(c.size);
        WriteFile(path, "");
        // Growing an empty file this way leaves a hole, so the largest case needs no disk space of
        // its size. A file system that refuses the size ends the test here.
        ASSERT_EQ(::truncate(path.c_str(), c.size), 0);
        EXPECT_EQ(GetFileSize64(path), c.size);
        EXPECT_EQ(FormatFileSize(path), c.text);
    }
    // A failed lookup gives -1 and an empty text, which keeps it apart from an empty file with 0
    // and "0 B".
    EXPECT_EQ(GetFileSize64(dir + "/missing"), -1);
    EXPECT_EQ(FormatFileSize(dir + "/missing"), "");
    EXPECT_EQ(GetFileSize64(dir), -1);  // a folder is no file
    // 5000 characters exceed the system's limits for a path, so the lookup itself fails; this too
    // must come out as -1.
    EXPECT_EQ(GetFileSize64(std::string(5000, 'a')), -1);
}

// Gives an independent answer to compare the listing with. The depth options limit find to direct
// children, -type without -L judges a link as a link, and the last pattern drops dot names. The
// arguments go to find without a shell, so nothing expands the pattern first.
std::vector<std::string> FindOracle(const std::string& dir, const char* type) {
    QProcess find;
    find.start(QStringLiteral("find"), {QString::fromStdString(dir), QStringLiteral("-mindepth"),
                                        QStringLiteral("1"), QStringLiteral("-maxdepth"), QStringLiteral("1"),
                                        QStringLiteral("-type"), QString::fromLatin1(type),
                                        QStringLiteral("!"), QStringLiteral("-name"), QStringLiteral(".*")});
    // EXPECT is needed here because a fatal ASSERT cannot be used in a function that returns a
    // value.
    EXPECT_TRUE(find.waitForFinished(120000));
    std::vector<std::string> lines;
    // The output ends with a newline, so the split yields an empty last item, which is dropped. A
    // file name holding a newline would break into two lines, so the tests must not use one.
    for (const QByteArray& line : find.readAllStandardOutput().split('\n')) {
        if (!line.isEmpty()) {
            lines.push_back(line.toStdString());
        }
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

TEST(FolderListing, EqualsFindWithoutFollowingLinks) {
    const std::string dir = FreshFolder("listing");
    const std::string outside = FreshFolder("outside");
    for (const char* name :
         {"a.jpg", "B.JPG", "c.Wav", "d.txt", "noext", ".hidden.jpg", "with space.jpg", "写真.jpg"}) {
        WriteFile(dir + "/" + name, "x");
    }
    WriteFile(outside + "/target.jpg", "x");
    // A folder with a picture extension shows that the type of the entry decides, not its name.
    std::filesystem::create_directory(dir + "/sub.jpg");
    std::filesystem::create_directory(dir + "/.hiddendir");
    // Links are neither files nor folders of the listing, whatever they point at.
    std::filesystem::create_symlink(outside + "/target.jpg", dir + "/link.jpg");
    std::filesystem::create_symlink(outside, dir + "/linkdir");
    std::filesystem::create_symlink(dir + "/gone.jpg", dir + "/broken.jpg");
    // A pipe is neither a regular file nor a folder, so it must not appear in either list despite
    // its .jpg name.
    ASSERT_EQ(::mkfifo((dir + "/pipe.jpg").c_str(), 0600), 0);

    // The two seeds tell the output rules apart: files is replaced, so "stale" must vanish, while
    // folders is appended to, so "kept" must remain first.
    std::vector<std::string> files{"stale"};
    std::vector<std::string> folders{"kept"};
    ASSERT_TRUE(ListFolderFiles(dir, {}, files, folders));
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, FindOracle(dir, "f"));
    // Eight names were written and one is hidden, leaving seven. The fixed number also catches the
    // case where the listing and find are both empty.
    EXPECT_EQ(files.size(), 7u);
    ASSERT_EQ(folders.size(), 2u);
    EXPECT_EQ(folders[0], "kept");
    EXPECT_EQ(std::vector<std::string>{folders[1]}, FindOracle(dir, "d"));

    // Folders found by the next call would be added to the old ones, so the list is emptied first.
    folders.clear();
    ASSERT_TRUE(ListFolderFiles(dir, {"jpg", "wav"}, files, folders));
    std::sort(files.begin(), files.end());
    // The filter ignores letter case, so "jpg" admits B.JPG and "wav" admits c.Wav. Sorting is by
    // bytes: capital B comes before a, and the UTF-8 name comes last.
    EXPECT_EQ(files, (std::vector<std::string>{dir + "/B.JPG", dir + "/a.jpg", dir + "/c.Wav",
                                               dir + "/with space.jpg", dir + "/写真.jpg"}));
    // One "*" among the extensions lifts the filter, even for noext, which has no extension at
    // all.
    ASSERT_TRUE(ListFolderFiles(dir, {"bmp", "*"}, files, folders));
    EXPECT_EQ(files.size(), 7u);
    // A missing folder counts as an empty one: the call succeeds and still clears what the
    // previous call left in files.
    ASSERT_TRUE(ListFolderFiles(dir + "/missing", {}, files, folders));
    EXPECT_TRUE(files.empty());
}

TEST(Companions, FoundWithoutRegardToCaseAndByIdentity) {
    const std::string dir = FreshFolder("companions");
    for (const char* name : {"IMG_0001.JPG", "img_0001.wav", "IMG_0002.JPG", "IMG_0002.thm", "IMG_0002.THM",
                             "IMG_0003.JPG", "IMG_00033.WAV"}) {
        WriteFile(dir + "/" + name, "x");
    }
    std::filesystem::create_directory(dir + "/IMG_0003.wav");  // a folder is no companion
    // Both the stem and the extension match without regard to case, and the result carries the
    // spelling found on disk.
    EXPECT_EQ(FindCompanionFile(dir + "/IMG_0001.JPG", "WAV"), dir + "/img_0001.wav");
    // Two files match here. The upper-case one is expected although the argument is lower-case, so
    // an exact spelling of the extension gives no precedence; in byte order "THM" comes before
    // "thm".
    EXPECT_EQ(FindCompanionFile(dir + "/IMG_0002.JPG", "thm"), dir + "/IMG_0002.THM");
    // IMG_00033.WAV must not match either: its stem merely begins with the one asked for.
    EXPECT_EQ(FindCompanionFile(dir + "/IMG_0003.JPG", "WAV"), "");
    EXPECT_EQ(FindCompanionFile(dir + "/missing/IMG_0001.JPG", "WAV"), "");

    // Saving a.jpg as A.JPG is another file on this system; a link to it is the same file.
    WriteFile(dir + "/a.jpg", "a");
    WriteFile(dir + "/A.JPG", "b");
    // The link target is relative and so resolves from the link's own folder, to a.jpg beside it.
    std::filesystem::create_symlink("a.jpg", dir + "/link.jpg");
    EXPECT_FALSE(IsSameFile(dir + "/a.jpg", dir + "/A.JPG"));
    EXPECT_TRUE(IsSameFile(dir + "/a.jpg", dir + "/link.jpg"));
    // A detour through the parent folder gives a different path text for one file, so comparing
    // strings would fail here.
    EXPECT_TRUE(IsSameFile(dir + "/a.jpg", dir + "/../companions/a.jpg"));
    EXPECT_FALSE(IsSameFile(dir + "/a.jpg", dir + "/gone.jpg"));
}

TEST(FolderTree, CreatesMissingParents) {
    const std::string dir = FreshFolder("tree");
    EXPECT_TRUE(CreateFolderTree(dir + "/a/b/c"));
    EXPECT_TRUE(std::filesystem::is_directory(dir + "/a/b/c"));
    // Asking for a folder that already exists is a success, so callers need not check first.
    EXPECT_TRUE(CreateFolderTree(dir + "/a/b"));
    WriteFile(dir + "/file", "x");
    // A regular file blocks the tree both as the last part and as a parent of it.
    EXPECT_FALSE(CreateFolderTree(dir + "/file"));
    EXPECT_FALSE(CreateFolderTree(dir + "/file/below"));
    // A bare name has no parent part, and the call must refuse it rather than create a folder in
    // the working directory.
    EXPECT_FALSE(CreateFolderTree("relative-name-without-parent"));
}

TEST(UniqueNames, NextFreeSuffix) {
    const std::string dir = FreshFolder("unique");
    std::string out;
    struct Case {
        std::vector<const char*> present;
        const char* asked;
        // False drops the extension from the result, yet files with it still count as taken: with
        // New.wav and New~1.wav present the answer is "New~2", not "New~1".
        bool withExtension;
        const char* expected;
    };
    // In the fifth case "New~1.wav" is taken, so the stem becomes "New" and the numbers are tried:
    // 1 and 2 are taken, 3 is free. The bare "New.wav" is free as well but is not chosen.
    const Case cases[] = {
        {{}, "New.wav", true, "New.wav"},
        {{"New.wav"}, "New.wav", true, "New~1.wav"},
        {{"New.wav", "New~1.wav"}, "New.wav", true, "New~2.wav"},
        {{"New.wav", "New~1.wav"}, "New.wav", false, "New~2"},
        {{"New~1.wav", "New~2.wav"}, "New~1.wav", true, "New~3.wav"},  // its own suffix is dropped first
        {{"New~.wav"}, "New~.wav", true, "New~1.wav"},                 // an empty suffix counts as one
        {{"a~b.wav"}, "a~b.wav", true, "a~b~1.wav"},                   // not digits: part of the name
        {{}, "Take~7.wav", true, "Take~7.wav"},                        // free: kept as it is
        {{"Dir"}, "Dir", true, "Dir~1"},
    };
    for (const Case& c : cases) {
        // Files left by one case would take names in the next one, so the folder is rebuilt each
        // time.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        for (const char* name : c.present) {
            WriteFile(dir + "/" + name, "");
        }
        // The path goes in whole, but out receives the name without its folder.
        ASSERT_TRUE(MakeUniqueFileName(dir + "/" + c.asked, out, c.withExtension, '~'));
        EXPECT_EQ(out, c.expected) << c.asked;
    }
    // A dangling link takes its name, so the new file can never be written through it.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    // A check that follows links would find nothing at the target and call the name free.
    std::filesystem::create_symlink(dir + "/nowhere", dir + "/New.wav");
    MakeUniqueFileName(dir + "/New.wav", out, true, '~');
    EXPECT_EQ(out, "New~1.wav");
}

TEST(ReadOnly, OwnerWriteBitDecides) {
    const std::string dir = FreshFolder("readonly");
    const std::string path = dir + "/photo.jpg";
    WriteFile(path, "x");
    MessageRecorder recorder;
    EXPECT_FALSE(WarnIfReadOnly(path));
    ::chmod(path.c_str(), 0444);
    EXPECT_TRUE(IsReadOnlyFile(path));  // also for root, who could still write it
    EXPECT_TRUE(WarnIfReadOnly(path));
    EXPECT_FALSE(WarnIfReadOnly(dir + "/missing.jpg"));
    // Three WarnIfReadOnly calls gave one message: the writable file and the missing one stay
    // silent, and so does IsReadOnlyFile.
    ASSERT_EQ(recorder.messages.size(), 1u);
    EXPECT_EQ(recorder.messages[0],
              std::make_pair(kStrFileIsReadOnly, path + "\nこのファイルは読み取り専用です"));
}

TEST(HelperMessages, ArgumentIsTakenLiterally) {
    // The name contains printf-like marks. They must survive unchanged, which they would not if
    // the name were used as a format string.
    EXPECT_EQ(FormatHelperMessage(kStrFileNotFound, "100%s %d.jpg"),
              "ファイル\"100%s %d.jpg\""
              "が見つかりません");
}

TEST(DroppedFiles, RoundTripKeepsQuotesAndOddNames) {
    // The characters %, # and ? have a meaning of their own in URLs, and quotes and non-ASCII
    // letters need care too, so the block must encode them and the reader must decode them again.
    const std::vector<std::string> paths = {"/photos/a \"quoted\" name.jpg", "/photos/100%/#1?.jpg",
                                            "/写真/b.jpg"};
    const QByteArray block = BuildDropFilesBlock(paths);
    std::vector<std::string> list{"kept"};
    ASSERT_TRUE(GetDroppedFiles(block, list));
    // Dropped paths are appended in their order, behind what the list already held.
    EXPECT_EQ(list, (std::vector<std::string>{"kept", paths[0], paths[1], paths[2]}));

    QMimeData data;
    // The web address has no local path; it is passed over without making the whole drop fail.
    data.setUrls(
        {QUrl::fromLocalFile(QStringLiteral("/x/y.jpg")), QUrl(QStringLiteral("https://example.org/z"))});
    list.clear();
    ASSERT_TRUE(GetDroppedFiles(&data, QStringLiteral("text/uri-list"), list));
    EXPECT_EQ(list, std::vector<std::string>{"/x/y.jpg"});
    list.clear();
    // No usable path means false: here a format the data does not carry, then no data at all, then
    // a comment line alone, and last two file URLs that name no absolute local file.
    EXPECT_FALSE(GetDroppedFiles(&data, QStringLiteral("application/x-VelmoraZelPathListCF"), list));
    EXPECT_FALSE(GetDroppedFiles(nullptr, QStringLiteral("text/uri-list"), list));
    EXPECT_FALSE(GetDroppedFiles(QByteArray("# comment only\r\n"), list));
    EXPECT_FALSE(GetDroppedFiles(QByteArray("file:b//x.jpg\r\nfile://\r\n"), list));
}

TEST(TypeNames, FromTheMimeDatabase) {
    const std::string dir = FreshFolder("types");
    // The first bytes are those of a JPEG, so matching by name and by content lead to the same
    // type.
    WriteFile(dir + "/a.jpg", "\xFF\xD8\xFF\xE0");
    // The descriptive name may be translated, so the test asks just for some text; the icon name
    // is fixed and can be compared.
    EXPECT_FALSE(GetShellTypeName(dir + "/a.jpg").empty());
    EXPECT_EQ(GetShellIconName(dir + "/a.jpg"), "image-jpeg");
}

// Shell scripts standing in for the desktop's tools record how they were called.
std::string WriteTool(const std::string& dir, const std::string& name, const std::string& body) {
    const std::string path = dir + "/" + name;
    WriteFile(path, "#!/bin/sh\n" + body + "\n");
    ::chmod(path.c_str(), 0755);
    return path;
}

// A path as one word of a shell script, whatever it holds (spaces, quotes).
std::string ShellWord(const std::string& path) {
    // Nothing is special inside single quotes except the quote itself, so each one closes the
    // word, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
    std::string word = "'";
    for (char c : path) {
        word += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return word + "'";
}

// The tools run detached: on a loaded machine they may take a while to start.
bool WaitForFile(const std::string& path) {
    return kvtest::Eventually([&] { return std::filesystem::exists(path); });
}

TEST(ShellOpen, LaunchUsesAnArgumentVectorAndNoPathSearch) {
    const std::string dir = FreshFolder("launch");
    const std::string log = dir + "/args.log";
    // The script prints each argument on its own line, so a path split at a space would show as
    // several lines. It writes to a temporary name and renames it at the end; once the log exists,
    // its text is complete.
    const std::string tool = WriteTool(dir, "viewer",
                                       "printf '%s\\n' \"$@\" > " + ShellWord(log + ".tmp") + "; mv " +
                                           ShellWord(log + ".tmp") + " " + ShellWord(log));
    MessageRecorder recorder;
    // Starts as true so that the check below proves the call sets it to false on success.
    bool failed = true;
    // If a shell ever read this name, the semicolon would start a second command that creates the
    // file "pwned"; its absence is checked below.
    const std::string tricky = dir + "/a b; touch " + dir + "/pwned \"x\".jpg";
    ASSERT_TRUE(LaunchProgram(tool, tricky, &failed));
    EXPECT_FALSE(failed);
    ASSERT_TRUE(WaitForFile(log));
    EXPECT_EQ(ReadText(log), tricky + "\n");
    EXPECT_FALSE(std::filesystem::exists(dir + "/pwned"));

    // An absolute path that does not exist is not looked up by its name in PATH ("sh" exists there).
    EXPECT_FALSE(LaunchProgram(dir + "/sh", {}, &failed));
    EXPECT_TRUE(failed);
    ASSERT_EQ(recorder.messages.size(), 1u);
    EXPECT_EQ(recorder.messages[0],
              std::make_pair(kStrProgramNotFound, FormatHelperMessage(kStrProgramNotFound, dir + "/sh")));
}

TEST(ShellOpen, AssociationDecidesTheMessage) {
    const std::string dir = FreshFolder("open");
    const std::string photo = dir + "/photo.jpg";
    WriteFile(photo, "\xFF\xD8\xFF\xE0");
    const std::string log = dir + "/opened.log";
    ShellOpenTools tools;
    tools.opener = WriteTool(dir, "opener",
                             "printf '%s\\n' \"$@\" > " + ShellWord(log + ".tmp") + "; mv " +
                                 ShellWord(log + ".tmp") + " " + ShellWord(log));
    // A query tool that succeeds but prints nothing means that no program is associated with the
    // type.
    tools.queryDefault = WriteTool(dir, "query-none", "exit 0");
    SetShellOpenTools(tools);
    MessageRecorder recorder;

    bool noAssociation = false;
    EXPECT_FALSE(OpenWithShell(photo, &noAssociation));
    EXPECT_TRUE(noAssociation);
    // Without an association the caller learns of it through the flag, and no message appears.
    EXPECT_TRUE(recorder.messages.empty());

    tools.queryDefault = WriteTool(dir, "query-viewer", "echo viewer.desktop");
    SetShellOpenTools(tools);
    EXPECT_TRUE(OpenWithShell(photo, &noAssociation));
    EXPECT_FALSE(noAssociation);
    ASSERT_TRUE(WaitForFile(log));
    EXPECT_EQ(ReadText(log), photo + "\n");

    EXPECT_FALSE(OpenWithShell(dir + "/missing.jpg", &noAssociation));
    // An empty path fails without a message. Of the failing calls from here down, counting the
    // missing file above, two report something.
    EXPECT_FALSE(OpenWithShell("", &noAssociation));
    tools.opener = dir + "/no-such-opener";
    SetShellOpenTools(tools);
    EXPECT_FALSE(OpenWithShell(photo, &noAssociation));
    // The tools are a process-wide setting, so the defaults return before the next ASSERT can end
    // the test.
    SetShellOpenTools(ShellOpenTools{});
    ASSERT_EQ(recorder.messages.size(), 2u);
    EXPECT_EQ(recorder.messages[0].second, "ファイル\"" + dir + "/missing.jpg\"が見つかりません");
    EXPECT_EQ(recorder.messages[1],
              std::make_pair(kStrCannotOpenFile, FormatHelperMessage(kStrCannotOpenFile, photo)));
}

}  // namespace
}  // namespace kv
