// The folder scan and its refresh form, against folders made with the image and sound tools.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <set>

#include "base/file_helpers.h"
#include "browser/file_list.h"
#include "browser/folder_scan.h"
#include "browser_test_util.h"

using namespace browser_test;

namespace {

// Records the bar and cancels once the bar reached `cancelAt` (0: never).
class Recorder : public CFolderScanProgress {
public:
    explicit Recorder(int cancelAt = 0) : cancelAt_(cancelAt) {}
    void SetRange(int upper) override { range = upper; }
    void SetPos(int position) override { positions.push_back(position); }
    // The last reported position decides, so a Recorder(2) starts answering true right after
    // SetPos(2) and not before. The empty check comes before back(), which is undefined on an
    // empty vector.
    bool IsCancelled() override {
        return cancelAt_ > 0 && !positions.empty() && positions.back() >= cancelAt_;
    }
    // Starts at -1 so that a scan that never calls SetRange can be told from one that reports 0,
    // which the empty folder test expects.
    int range = -1;
    std::vector<int> positions;

private:
    int cancelAt_;
};

// The tests share one Install, made before the first of them, while each test works in a folder of
// its own. The global file list is cleared before the Install is deleted, so its items are
// released while the Install still exists.
class FolderScanTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { install_ = new Install("scan"); }
    static void TearDownTestSuite() {
        ClearFileList(true);
        delete install_;
    }
    void SetUp() override {
        // The test's name keeps the folders apart. Removing the folder first drops what an earlier
        // run, or an earlier SetUp call in the same test, left there.
        dir_ = Out(std::string("scan_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }
    void Jpeg(const std::string& name, int w = 40, int h = 30) { MakeImage(Path(name), w, h); }
    void Wav(const std::string& name) { Sh("sox -n -r 8000 -c 1 " + Q(Path(name)) + " trim 0 0.05"); }
    // Keeps the list's own order, so comparing the result checks the sorting as well as the
    // contents.
    static std::vector<std::string> Names(const CFileList& list) {
        std::vector<std::string> out;
        for (int i = 0; i < list.Count(); ++i) out.push_back(list.At(i)->GetFileName());
        return out;
    }

    static Install* install_;
    std::string dir_;
};
Install* FolderScanTest::install_ = nullptr;

TEST_F(FolderScanTest, PairsSoundsIgnoringCaseAndKeepsTheRealPath) {
    struct Case {
        std::vector<std::string> jpegs, wavs;
        std::vector<std::string> expected;  // names, sorted by name
        std::string pairedImage, pairedSound;
        int range;
    };
    // The bar counts a paired sound although it gets no entry of its own: one image and two sounds
    // give a range of 3 but only two names. In the second case the stems differ in case, and the
    // sound path must still read IMG1.wav as on disk, not a name built from img1.jpg.
    const Case cases[] = {
        {{"IMG1.JPG"}, {"IMG1.WAV", "NOTE.WAV"}, {"IMG1.JPG", "NOTE.WAV"}, "IMG1.JPG", "IMG1.WAV", 3},
        {{"img1.jpg"}, {"IMG1.wav"}, {"img1.jpg"}, "img1.jpg", "IMG1.wav", 2},
    };
    for (const Case& c : cases) {
        // Empties the folder again, as both cases run inside one test. Otherwise the files of the
        // first case would appear in the second list.
        SetUp();
        for (const auto& j : c.jpegs) Jpeg(j);
        for (const auto& w : c.wavs) Wav(w);
        CFileList list;
        Recorder rec;
        EXPECT_TRUE(ScanFolderInto(list, dir_, kSortByName, false, &rec));
        EXPECT_EQ(Names(list), c.expected);
        EXPECT_EQ(rec.range, c.range);
        ASSERT_FALSE(rec.positions.empty());
        EXPECT_EQ(rec.positions.back(), c.range);
        for (int i = 0; i < list.Count(); ++i) {
            const FileItem* item = list.At(i);
            // An unpaired sound such as NOTE.WAV is an item too, and its own SoundPath stays
            // empty.
            if (item->GetFileName() == c.pairedImage)
                EXPECT_EQ(item->SoundPath(), Path(c.pairedSound));
            else
                EXPECT_EQ(item->SoundPath(), "");
        }
    }
}

TEST_F(FolderScanTest, LeavesOutGreyscaleAndHiddenFilesWithConsecutiveSlots) {
    for (const char* n : {"a.jpg", "c.jpg", "d.jpg", ".hidden.jpg"}) Jpeg(n);
    // Builds a JPEG with a single grey component, then removes the intermediate PGM so that only
    // b.jpg is left for the scan to meet.
    Sh("convert -size 20x20 xc:gray " + Q(Path("g.pgm")) + " && cjpeg -grayscale " + Q(Path("g.pgm")) +
       " > " + Q(Path("b.jpg")) + " && rm " + Q(Path("g.pgm")));
    CFileList list;
    Recorder rec;
    ASSERT_TRUE(ScanFolderInto(list, dir_, kSortByName, false, &rec));
    EXPECT_EQ(Names(list), (std::vector<std::string>{"a.jpg", "c.jpg", "d.jpg"}));
    // Three items giving exactly the set 0, 1, 2 means no slot is used twice and b.jpg left no
    // gap. Which item has which slot is not checked.
    std::set<int> slotSet;
    for (int i = 0; i < list.Count(); ++i) slotSet.insert(list.At(i)->Slot());
    EXPECT_EQ(slotSet, (std::set<int>{0, 1, 2}));
    // The four are a, b, c and d; .hidden.jpg is not counted.
    EXPECT_EQ(rec.range, 4);  // the greyscale file still advances the bar
    EXPECT_EQ(rec.positions.back(), 4);
}

TEST_F(FolderScanTest, CancelKeepsTheImagesSoFarInFolderOrderWithoutLoneSounds) {
    for (const char* n : {"e.jpg", "d.jpg", "c.jpg", "b.jpg", "a.jpg"}) Jpeg(n);
    Wav("lone.wav");
    std::vector<std::string> order, folders;
    // The order in which a folder yields its entries depends on the file system, so the expected
    // order is read from the folder and not spelled out.
    kv::ListFolderFiles(dir_, {"JPG"}, order, folders);
    ASSERT_EQ(order.size(), 5u);
    CFileList list;
    Recorder rec(2);
    // A cancelled scan returns false but still leaves its partial result in the list. Here it
    // stops at position 2 with two images, in listing order although sorting by name was asked
    // for.
    EXPECT_FALSE(ScanFolderInto(list, dir_, kSortByName, false, &rec));
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.At(0)->GetPath(), order[0]);
    EXPECT_EQ(list.At(1)->GetPath(), order[1]);
}

TEST_F(FolderScanTest, EmptyFolderGivesAnEmptyList) {
    CFileList list;
    Recorder rec;
    EXPECT_TRUE(ScanFolderInto(list, dir_, kSortByName, false, &rec));
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(rec.range, 0);
}

TEST_F(FolderScanTest, RefreshAppendsNewFilesAndLeavesTheOldAlone) {
    std::mutex lock;
    SetFileListLock(&lock);
    for (const char* n : {"b.jpg", "a.jpg"}) Jpeg(n);
    auto list = std::make_unique<CFileList>();
    // The true asks for descending order, hence b.jpg before a.jpg. Files added by the refresh
    // must not disturb that order.
    ASSERT_TRUE(ScanFolderInto(*list, dir_, kSortByName, true, nullptr));
    InstallFileList(list);
    const std::vector<std::string> before = {"b.jpg", "a.jpg"};
    ASSERT_EQ(Names(GetInstalledFileList()), before);

    Jpeg("new.jpg");
    // Differs from a.jpg only in case and must still count as a new file, so on a case-sensitive
    // file system the refresh may not match names loosely.
    Jpeg("A.JPG");
    Wav("memo.wav");
    {
        // The caller holds the list lock during the refresh. A std::mutex is not recursive, so the
        // refresh must not lock it again on this thread.
        std::lock_guard guard(lock);
        AddNewFolderFilesToBrowserList(dir_);
    }
    std::vector<std::string> names = Names(GetInstalledFileList());
    ASSERT_EQ(names.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 2), before);
    std::vector<std::string> added(names.begin() + 2, names.end());
    // Only the first two places are fixed; the new files may come in any order, so they are sorted
    // before comparing.
    std::sort(added.begin(), added.end());
    EXPECT_EQ(added, (std::vector<std::string>{"A.JPG", "memo.wav", "new.jpg"}));
    const int memo = FindFileItemIndex(Path("memo.wav"));
    ASSERT_GE(memo, 0);
    // A lone sound has no picture data: its time is -1 and its thumbnail size 0 by 0, whereas
    // new.jpg must have a real time.
    EXPECT_EQ(GetFileItemTime(memo), -1);
    EXPECT_EQ(GetFileItemThumbnailSize(memo), QSize(0, 0));
    EXPECT_NE(GetFileItemTime(FindFileItemIndex(Path("new.jpg"))), -1);

    // A second refresh finds nothing new.
    {
        std::lock_guard guard(lock);
        AddNewFolderFilesToBrowserList(dir_);
    }
    EXPECT_EQ(GetFileItemCount(), 5);
    // The mutex is local to this test, so the pointer to it is withdrawn before it goes out of
    // scope.
    SetFileListLock(nullptr);
}

}  // namespace
