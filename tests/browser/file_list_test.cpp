// The browser's file list: sort keys, texts, the thumbnail store and its cache files, and the
// thumbnail sources, against files made by the image tools.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <semaphore>

#include <cstring>
#include "base/reg_settings.h"
#include "browser/file_list.h"
#include "browser_test_util.h"
#include "image/raw_image.h"
#include "imageio/image_importer.h"
#include "tests/support/exif_test_util.h"

using namespace browser_test;

namespace {

using Names = std::vector<std::string>;

// The list under test is global state, so the tests run against the same one: SetUp empties it,
// sizes it to zero and resets the current item before each test. A single Install serves the whole
// suite, and with it one cache folder, which is why a test deletes the stray files it leaves
// there.
class FileListTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { install_ = new Install("list"); }
    static void TearDownTestSuite() {
        ClearFileList(true);
        delete install_;
    }
    void SetUp() override {
        // A folder named after the running test, deleted first, keeps files of other tests and of
        // earlier runs out of the way.
        dir_ = Out(std::string("list_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        ClearFileList(true);
        PrepareFileList(0);
        SetCurrentFileItem(-1);
    }
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }
    // Lists the paths as a fresh folder would be: slot = scan order.
    void List(const std::vector<std::string>& names, bool identify = false) {
        PrepareFileList(int(names.size()));
        for (size_t i = 0; i < names.size(); ++i) {
            FileItem* item = SetFileItemAt(int(i), Path(names[i]));
            if (identify)
                EXPECT_TRUE(item->Identify(false, GetFileItemCount())) << names[i];
        }
    }
    std::vector<std::string> Listed() const {
        std::vector<std::string> out;
        for (int i = 0; i < GetFileItemCount(); ++i) out.push_back(GetFileItemName(i));
        return out;
    }
    std::string Cache(const std::string& name) const { return install_->Cache() + name; }

    static Install* install_;
    std::string dir_;
};

Install* FileListTest::install_ = nullptr;

// A JPEG whose maker note holds tag 0xD00 with the given first byte.
void WriteMakerNoteJpeg(const std::string& path, const std::string& scratch, uint8_t flags) {
    using namespace kvtest;
    // The directories refer to each other by offset, which is not known until the next one has
    // been added. Each pointer is therefore written as 0 and set once its target is in place:
    // first main to Exif, then Exif to maker note.
    TiffWriter t(false);
    t.AddIfd({{kTagModel, kExifAscii, 2, TiffWriter::Text("m")}, {kTagExifIfd, kExifLong, 1, t.U32({0})}});
    const uint32_t exif = t.AddIfd({{kTagMakerNote, kExifUndefined, 0, t.U32({0})}});
    t.SetPointer(kTagExifIfd, exif);
    const uint32_t note =
        t.AddIfd({{0, kExifUndefined, 4, TiffWriter::Text("VRK0", false)}, {0x0D00, kExifByte, 1, {flags}}});
    // The maker note's length also has to be filled in late. An IFD starts with a 2-byte entry
    // count, and an entry's count field follows 2 bytes of tag and 2 of type, hence exif + 2 + 4.
    // Size() - note is the right length because the note is the last block added.
    t.Patch32(exif + 2 + 4, t.Size() - note);
    t.SetPointer(kTagMakerNote, note);
    kvtest::WriteFile(path, WrapInJpeg(t.Bytes(), PlainJpeg(scratch)));
}

}  // namespace

TEST_F(FileListTest, SortKeysOrderAndKeepEqualKeys) {
    struct Case {
        int key;
        bool descending;
        Names input;
        Names expected;
    };
    // The second row shows that names are compared without case and that equal ones keep their
    // input order even when sorting downwards: A.jpg stays before a.JPG. Keys 9 and -3 are none of
    // the named keys used here and sort by name.
    const std::vector<Case> cases = {
        {kSortByName, false, {}, {}},
        {kSortByName, true, {"A.jpg", "b.jpg", "a.JPG"}, {"b.jpg", "A.jpg", "a.JPG"}},
        {kSortByName, false, {"b.jpg", "A.jpg", "a.jpg"}, {"A.jpg", "a.jpg", "b.jpg"}},
        {kSortByType, false, {"a.jpg", "z.bmp"}, {"z.bmp", "a.jpg"}},
        {kSortByScanOrder, true, {"x.jpg", "y.jpg", "z.jpg"}, {"z.jpg", "y.jpg", "x.jpg"}},
        // CP932 puts 亜 (0x889F) before 一 (0x88EA), code points the other way round; kana before
        // kanji; a character CP932 lacks after all of them.
        {kSortByName,
         false,
         {"一.jpg", "😀.jpg", "亜.jpg", "ア.jpg"},
         {"ア.jpg", "亜.jpg", "一.jpg", "😀.jpg"}},
        {9, false, {"c.jpg", "a.jpg", "b.jpg"}, {"a.jpg", "b.jpg", "c.jpg"}},
        {-3, true, {"c.jpg", "a.jpg", "b.jpg"}, {"c.jpg", "b.jpg", "a.jpg"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "key " << c.key << (c.descending ? " desc" : " asc"));
        List(c.input);
        SortFileList(c.key, c.descending);
        EXPECT_EQ(Listed(), c.expected);
    }
    // Equal keys keep their order both ways: every plain file is in attribute group 2.
    for (bool descending : {false, true}) {
        List({"q.wav", "p.wav", "r.wav"});
        SortFileList(kSortByAttribute, descending);
        // A descending sort made by reversing the ascending one would give r, p, q; the list has
        // to come out unchanged both ways.
        EXPECT_EQ(Listed(), (Names{"q.wav", "p.wav", "r.wav"}));
    }
}

TEST_F(FileListTest, SortBySizeUsesWholeSizeAndMissingFirst) {
    WriteText(Path("big.bin"), "");
    // 3 GiB is 3221225472 bytes, more than a signed 32-bit number holds. Cut to 32 bits it would
    // become -1073741824 and sort before the missing files' -1. The call sets the length without
    // writing the data.
    ASSERT_EQ(truncate(Path("big.bin").c_str(), off_t(3) << 30), 0);  // sparse 3 GiB
    WriteText(Path("mb.bin"), std::string(1 << 20, 'x'));
    // The last name alone has more than PATH_MAX characters, so with the folder in front the path
    // is too long for the system to look up.
    List({"big.bin", "mb.bin", "gone.bin", std::string(PATH_MAX, 'n') + ".bin"});
    SortFileList(kSortBySize, false);
    const Names names = Listed();
    ASSERT_EQ(names.size(), 4u);
    EXPECT_EQ(names[0], "gone.bin");  // -1 for the missing file and the over-long path, in list order
    EXPECT_EQ(names[2], "mb.bin");
    EXPECT_EQ(names[3], "big.bin");
    EXPECT_TRUE(FileItemExists(1)) << "a path beyond PATH_MAX counts as existing";
    EXPECT_FALSE(FileItemExists(0));
}

TEST_F(FileListTest, SortByAttributeAndComment) {
    MakeImage(Path("plain.jpg"), 32, 24);
    WriteMakerNoteJpeg(Path("maker.jpg"), dir_, 0x08);
    WriteMakerNoteJpeg(Path("other.jpg"), dir_, 0x07);
    MakeImage(Path("doc.pvn"), 8, 8);  // an extension is all the attribute key looks at
    List({"plain.jpg", "maker.jpg", "doc.pvn", "other.jpg"});
    for (int i = 0; i < GetFileItemCount(); ++i)
        SetFileItemPath(i, GetFileItem(i, false)->GetPath());  // sets the PVN flag
    SortFileList(kSortByAttribute, false);
    // doc.pvn and maker.jpg move ahead. plain.jpg and other.jpg keep their list order, so a first
    // byte of 0x07 does not lift a file as 0x08 does.
    EXPECT_EQ(Listed(), (Names{"doc.pvn", "maker.jpg", "plain.jpg", "other.jpg"}));

    for (const auto& [name, comment] : std::vector<std::pair<std::string, std::string>>{
             {"c1.jpg", "zebra"}, {"c2.jpg", "Apple"}, {"c3.jpg", ""}, {"c4.jpg", "mango"}}) {
        MakeImage(Path(name), 16, 16);
        if (!comment.empty())
            Sh("exiftool -q -overwrite_original -JFIF:all= -UserComment=" + Q(comment) + " " + Q(Path(name)));
    }
    List({"c1.jpg", "c2.jpg", "c3.jpg", "c4.jpg"});
    SortFileList(kSortByComment, false);
    // The file without a comment has an empty key and comes first; Apple, mango and zebra follow.
    EXPECT_EQ(Listed(), (Names{"c3.jpg", "c2.jpg", "c4.jpg", "c1.jpg"}));
    EXPECT_EQ(GetFileItem(1, false)->GetExifRowText(kv::kRowUserComment),
              Trim(Sh("exiftool -s3 -UserComment " + Q(Path("c2.jpg")))));
}

TEST_F(FileListTest, CurrentItemAndAccessOutsideTheList) {
    List({"b.jpg", "c.jpg", "a.jpg"});
    SetCurrentFileItem(1);
    SortFileList(kSortByName, false);
    // The current item is followed, not its position: c.jpg was at index 1 and is at 2 after the
    // sort.
    EXPECT_EQ(GetCurrentFileItemIndex(), 2);
    // Index -1 stands for the current item in GetFileItem, but the functions for name and time
    // treat it as outside the list. Other indexes differ too: 5 gives the shared empty item,
    // compared here by address, while -2 throws.
    EXPECT_EQ(GetFileItem(-1, false)->GetFileName(), "c.jpg");
    EXPECT_EQ(GetFileItem(5, false), &EmptyFileItem());
    EXPECT_EQ(GetFileItemName(-1), "");
    EXPECT_EQ(GetFileItemTime(-1), -1);
    EXPECT_EQ(GetFileItemThumbnailSize(7), QSize(0, 0));
    EXPECT_THROW(GetFileItem(-2, false), std::invalid_argument);
    EXPECT_THROW(RemoveFileItem(3), std::invalid_argument);
    SetCurrentFileItem(9);
    EXPECT_EQ(GetCurrentFileItemIndex(), 0);
    // Exact path comparison: A.JPG is another file.
    EXPECT_EQ(FindFileItemIndex(Path("a.jpg")), 0);
    EXPECT_EQ(FindFileItemIndex(Path("A.JPG")), -1);
    EXPECT_EQ(FindFileItemByPath(Path("A.JPG")), nullptr);
    // A renamed folder: items keep their names, the sound its own.
    GetFileItem(0, false)->SetSoundPath(Path("a.wav"));
    RebaseFileItemPaths("/elsewhere/new");
    EXPECT_EQ(GetFileItem(0, false)->GetPath(), "/elsewhere/new/a.jpg");
    EXPECT_EQ(GetFileItemSoundPath(0), "/elsewhere/new/a.wav");
}

TEST_F(FileListTest, CaptionAndInformationText) {
    // File dates are shown in local time. 05:00 in Tokyo is 20:00 of the day before in UTC, so a
    // caption made from UTC would say 2021/03/03. The touch command inherits TZ from this process,
    // so both sides use the same zone.
    setenv("TZ", "Asia/Tokyo", 1);
    tzset();
    MakeImage(Path("shot.jpg"), 120, 90);
    Sh("exiftool -q -overwrite_original -JFIF:all= -UserComment='at the pier' -ExposureTime=1/250 "
       "-FNumber=5.6 " +
       Q(Path("shot.jpg")));
    Sh("touch -d '2021-03-04 05:00:00' " + Q(Path("shot.jpg")));
    Sh("touch -d '2020-12-31 12:00:00' " + Q(Path("memo.wav")));
    List({"shot.jpg", "memo.wav"}, true);
    EXPECT_EQ(GetFileItemCaption(0, false), "shot.jpg");
    const std::string size = Trim(Sh("identify -format '%w x %h' " + Q(Path("shot.jpg"))));
    // Asks for the header to be loaded first, as the caption takes the pixel size from it.
    GetFileItem(0, true);
    EXPECT_EQ(GetFileItemCaption(0, true), "shot.jpg\n2021/03/04\n" + size);
    EXPECT_EQ(GetFileItemCaption(1, true), "memo.wav\n2020/12/31\n");
    EXPECT_FALSE(GetFileItem(1, true)->InfoLoaded()) << "a sound has no header to read";
    SetFileItemAt(1, Path("memo.wav"));  // fresh item: the time is unread
    EXPECT_EQ(GetFileItemCaption(1, true), "memo.wav\n\n");

    const std::string info = GetFileItemInfoText(0);
    const std::string subject = Trim(Sh("exiftool -s3 -UserComment " + Q(Path("shot.jpg"))));
    EXPECT_EQ(subject, "at the pier");
    const std::string prefix = "shot.jpg\nSize:" + size + "\nSS:";
    EXPECT_EQ(info.substr(0, prefix.size()), prefix) << info;
    EXPECT_NE(info.find("\nFNo.:"), std::string::npos);
    EXPECT_NE(info.find("\nEx.B.:"), std::string::npos);
    EXPECT_NE(info.find("\nWB:"), std::string::npos);
    EXPECT_EQ(info.substr(info.rfind('\n')), "\nSubj.:" + subject);
    // Six line breaks make seven lines: name, Size, SS, FNo., Ex.B., WB and Subj.
    EXPECT_EQ(std::count(info.begin(), info.end(), '\n'), 6);
    EXPECT_EQ(GetFileItemInfoText(5), "");
}

namespace {

// The colour of a bitmap's top-left pixel as B, G, R.
uint32_t TopLeft(const kv::CDibBitmap& b) {
    // Rows are stored bottom first, so the last stored row is the top one. With blue in the low
    // byte the value reads like a usual RGB number: red is 0xFF0000 and blue 0x0000FF.
    const uint8_t* row = b.StoredRow(b.Height() - 1);
    return uint32_t(row[0]) | uint32_t(row[1]) << 8 | uint32_t(row[2]) << 16;
}

}  // namespace

TEST_F(FileListTest, ImageListBelow384FilesFromThereOn) {
    MakeImage(Path("src.jpg"), 640, 480, "blue");
    // At 383 items no S_IDX file appears in the cache; at 384 each slot gets one.
    for (int n : {383, 384}) {
        SCOPED_TRACE(n);
        ClearFileList(true);
        Names names;
        for (int i = 0; i < n; ++i) {
            names.push_back("f" + std::to_string(i) + ".jpg");
            if (!fs::exists(Path(names.back())))
                fs::create_hard_link(Path("src.jpg"), Path(names.back()));
        }
        List(names);
        for (int i = 0; i < n; ++i) ASSERT_TRUE(MakeThumbnail(i)) << i;
        const std::string listing = Sh("ls " + Q(install_->Cache()));
        if (n == 383) {
            EXPECT_EQ(listing.find("S_IDX"), std::string::npos);
            kv::CDibBitmap b;
            ASSERT_TRUE(GetFileItemThumbnail(382, b));
            EXPECT_EQ(b.GetSize(), QSize(160, 120));
            EXPECT_GT(TopLeft(b) & 0xFF, 200u);  // blue
            continue;
        }
        std::string files;
        for (int i = 0; i < n; ++i) {
            char name[32];
            // The format pads to at least two digits and does not cut longer numbers: slot 5 is
            // S_IDX05.bmp, slot 383 is S_IDX383.bmp.
            std::snprintf(name, sizeof name, "S_IDX%2.2d.bmp", i);
            files += " " + Q(Cache(name));
        }
        ASSERT_TRUE(fs::exists(Cache("S_IDX00.bmp")));
        ASSERT_TRUE(fs::exists(Cache("S_IDX383.bmp")));
        const std::string formats = Sh("identify -format '%m %w %h %z\\n'" + files);
        std::string expected;
        for (int i = 0; i < n; ++i) expected += "BMP3 160 120 8\n";
        EXPECT_EQ(formats, expected);
        // Removing an item moves every later slot's thumbnail file down by one.
        WriteText(Cache("S_IDX201.bmp"), "marker 201");
        auto name = [](int slot) {
            char text[32];
            std::snprintf(text, sizeof text, "S_IDX%2.2d.bmp", slot);
            return std::string(text);
        };
        // The thumbnails come from one picture and have the same content, so the marker in slot
        // 201 is what shows the move: later[0] is its checksum, and after the removal it must be
        // found in slot 200.
        std::vector<QByteArray> later;
        for (int slot = 201; slot < n; ++slot) later.push_back(Sha(Cache(name(slot))));
        RemoveFileItem(200);
        EXPECT_EQ(GetFileItemCount(), 383);
        for (int slot = 200; slot < n - 1; ++slot)
            ASSERT_EQ(Sha(Cache(name(slot))), later[size_t(slot - 200)]) << slot;
        EXPECT_TRUE(fs::exists(Cache("S_IDX382.bmp")));
        EXPECT_FALSE(fs::exists(Cache("S_IDX383.bmp")));
        EXPECT_EQ(GetFileItem(382, false)->Slot(), 382);
    }
}

TEST_F(FileListTest, CacheFilesFollowSlotsAndEmptyingSparesOtherFiles) {
    List({"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg"});
    std::vector<QByteArray> sums;
    // These files are written by hand, so each slot has its own content and its checksum tells
    // where it went: after slot 2 is removed, the old 3 is in 2 and the old 4 in 3.
    for (int i = 0; i < 5; ++i) {
        WriteText(Cache("IDX0" + std::to_string(i) + ".raw"), "image " + std::to_string(i));
        sums.push_back(Sha(Cache("IDX0" + std::to_string(i) + ".raw")));
    }
    RemoveFileItem(2);
    EXPECT_FALSE(fs::exists(Cache("IDX04.raw")));
    EXPECT_EQ(Sha(Cache("IDX02.raw")), sums[3]);
    EXPECT_EQ(Sha(Cache("IDX03.raw")), sums[4]);
    EXPECT_EQ(Sha(Cache("IDX01.raw")), sums[1]);
    std::vector<int> slotNumbers;
    for (int i = 0; i < GetFileItemCount(); ++i) slotNumbers.push_back(GetFileItem(i, false)->Slot());
    EXPECT_EQ(slotNumbers, (std::vector<int>{0, 1, 2, 3}));

    // Emptying goes by the file, not by the listed slots: upper-case endings and a slot 5 that no
    // item has are removed as well. notes.txt stays, and so does sub.bmp, which is a folder
    // despite its ending.
    WriteText(Cache("S_IDX05.BMP"), "stale");
    WriteText(Cache("idx01.RAW"), "stale");
    WriteText(Cache("notes.txt"), "keep");
    fs::create_directories(Cache("sub.bmp"));
    ClearFileList(true);
    EXPECT_EQ(GetFileItemCount(), 0);
    EXPECT_FALSE(fs::exists(Cache("S_IDX05.BMP")));
    EXPECT_FALSE(fs::exists(Cache("idx01.RAW")));
    EXPECT_FALSE(fs::exists(Cache("IDX02.raw")));
    EXPECT_TRUE(fs::exists(Cache("notes.txt")));
    EXPECT_TRUE(fs::is_directory(Cache("sub.bmp")));
    fs::remove(Cache("notes.txt"));
    fs::remove(Cache("sub.bmp"));
}

TEST_F(FileListTest, AppendedItemAfterRemovalShowsItsOwnPicture) {
    const Names colours = {"red", "lime", "blue", "yellow", "cyan"};
    Names names;
    for (const std::string& c : colours) {
        names.push_back(c + ".bmp");
        MakeImage(Path(names.back()), 40, 30, c);
    }
    List(names);
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(MakeThumbnail(i));
    // Blue, yellow and cyan move up one place, and the new white picture has to take index 4. Cyan
    // had that place before, so a thumbnail left behind there would show as the wrong colour.
    RemoveFileItem(1);
    MakeImage(Path("white.bmp"), 40, 30, "white");
    AppendFileItem(Path("white.bmp"), GetFileItemCount());
    ASSERT_TRUE(MakeThumbnail(4));
    const std::vector<uint32_t> expected = {0xFF0000, 0x0000FF, 0xFFFF00, 0x00FFFF, 0xFFFFFF};
    for (int i = 0; i < 5; ++i) {
        kv::CDibBitmap b;
        ASSERT_TRUE(GetFileItemThumbnail(i, b));
        EXPECT_EQ(b.GetSize(), QSize(40, 30));
        EXPECT_EQ(TopLeft(b), expected[size_t(i)]) << GetFileItemName(i);
    }
}

// A thumbnail job reads the file's header and Exif rows with the picture, outside the view's lock:
// beginning it (under the lock) reads nothing, so a file rewritten meanwhile gives a picture and
// facts that agree.
TEST_F(FileListTest, ThumbnailJobReadsTheFileOnlyWhenDecoding) {
    MakeImage(Path("shot.jpg"), 40, 30, "red");
    Sh("exiftool -q -overwrite_original -UserComment=first " + Q(Path("shot.jpg")));
    List({"shot.jpg"});
    std::unique_ptr<CThumbnailWorker::Job> job = BeginThumbnail(0);
    ASSERT_TRUE(job);
    EXPECT_FALSE(GetFileItem(0, false)->InfoLoaded());
    MakeImage(Path("shot.jpg"), 64, 16, "blue");
    Sh("exiftool -q -overwrite_original -UserComment=second " + Q(Path("shot.jpg")));
    // Decoding begins after the rewrite, so size, comment and colour must all be those of the
    // second file.
    job->Decode();
    ASSERT_EQ(job->Publish(0), CThumbnailWorker::Job::kMade);
    FileItem* item = GetFileItem(0, false);
    ASSERT_TRUE(item->InfoLoaded());
    EXPECT_EQ(item->GetPixelSize(), QSize(64, 16));
    EXPECT_EQ(item->GetExifRowText(kv::kRowUserComment), "second");
    kv::CDibBitmap b;
    ASSERT_TRUE(GetFileItemThumbnail(0, b));
    EXPECT_EQ(b.GetSize(), QSize(64, 16));
    // Facts the listed item read itself while the job ran are kept.
    List({"shot.jpg"});
    std::unique_ptr<CThumbnailWorker::Job> again = BeginThumbnail(0);
    ASSERT_TRUE(again);
    // The item loads its own header while the job is open and sees 64 x 16. The job then decodes a
    // 20 x 20 file, but publishing must leave the item's facts alone.
    EXPECT_EQ(GetFileItem(0, true)->GetPixelSize(), QSize(64, 16));
    MakeImage(Path("shot.jpg"), 20, 20, "lime");
    again->Decode();
    ASSERT_EQ(again->Publish(0), CThumbnailWorker::Job::kMade);
    EXPECT_EQ(GetFileItem(0, false)->GetPixelSize(), QSize(64, 16));
}

// The file is rewritten in place and its thumbnail made again while a job decodes the old pixels
// (as a rotation does): the job's older picture must not cover the new one.
TEST_F(FileListTest, ThumbnailJobYieldsToAPictureStoredWhileItDecoded) {
    MakeImage(Path("turned.bmp"), 40, 30, "red");
    List({"turned.bmp"});
    std::unique_ptr<CThumbnailWorker::Job> job = BeginThumbnail(0);
    ASSERT_TRUE(job);
    // The job now holds the red picture in memory. The calls after the rewrite drop the cached
    // thumbnail, refresh the item and make the thumbnail anew, so Publish must find that its own
    // picture is the older one.
    job->Decode();
    MakeImage(Path("turned.bmp"), 40, 30, "blue");
    DeleteThumbnailCacheFile(0, false);
    RefreshFileItem(0);
    ASSERT_TRUE(MakeThumbnail(0));
    EXPECT_EQ(job->Publish(0), CThumbnailWorker::Job::kStale);
    kv::CDibBitmap b;
    ASSERT_TRUE(GetFileItemThumbnail(0, b));
    EXPECT_EQ(TopLeft(b), 0x0000FFu);
}

TEST_F(FileListTest, ThumbnailSourcesCheapestFirst) {
    // Sound: the built-in picture.
    WriteText(Path("memo.wav"), "RIFF");
    // TIFF with a companion: the companion.
    MakeImage(Path("x.tif"), 300, 200, "red");
    MakeImage(Path("x.thm.jpg"), 80, 60, "blue");
    fs::rename(Path("x.thm.jpg"), Path("x.thm"));
    // TIFF without companion or Exif thumbnail, and BMP: the importer.
    MakeImage(Path("y.tif"), 300, 200, "red");
    MakeImage(Path("z.bmp"), 320, 80, "red");
    // JPEG with and without an Exif thumbnail.
    MakeImage(Path("thumb.jpg"), 96, 72, "lime");
    MakeImage(Path("e.jpg"), 640, 480, "red");
    Sh("exiftool -q -overwrite_original -JFIF:all= -ExposureTime=1/100 '-ThumbnailImage<=" +
       Path("thumb.jpg") + "' " + Q(Path("e.jpg")));
    MakeImage(Path("n.jpg"), 640, 480, "red");
    // As cameras' files often come after an editor: a JFIF segment before the Exif one.
    Sh("convert -size 640x480 xc:red ppm:- | cjpeg > " + Q(Path("j.jpg")) +
       " && exiftool -q -overwrite_original -Model=Camera '-DateTimeOriginal=2020:01:02 12:00:00' '-ThumbnailImage<=" + Path("thumb.jpg") + "' " + Q(Path("j.jpg")));
    // A TIFF whose companion is too big to read whole (sparse 17 MiB).
    MakeImage(Path("big.tif"), 300, 200, "red");
    WriteText(Path("big.THM"), "");
    ASSERT_EQ(truncate(Path("big.THM").c_str(), off_t(17) << 20), 0);
    // A listed file rewritten as something no importer reads.
    MakeImage(Path("gone.bmp"), 30, 30, "red");

    // gone.bmp has to be a real image while the list identifies it, so it is overwritten after
    // this call.
    List({"memo.wav", "x.tif", "y.tif", "z.bmp", "e.jpg", "n.jpg", "big.tif", "gone.bmp", "j.jpg"}, true);
    WriteText(Path("gone.bmp"), "not an image at all");
    // A check of the setup: the embedded thumbnail must be there at 96 x 72, or the Exif cases
    // below would prove nothing.
    const std::string exifThumb =
        Trim(Sh("exiftool -b -ThumbnailImage " + Q(Path("e.jpg")) + " | identify -format '%w %h' -"));
    ASSERT_EQ(exifThumb, "96 72");
    struct Case {
        int index;
        FileItem::ThumbnailSource source;
        QSize size;
    };
    // Importer pictures are scaled to fit 160 x 160 with the fraction dropped: 300 x 200 gives 160
    // wide and 200 * 160 / 300 = 106 high. Companion and Exif pictures keep their own size, 80 x
    // 60 and 96 x 72. big.tif falls through to the importer because its 17 MiB companion is not
    // used.
    for (const Case& c :
         {Case{0, FileItem::kThumbSound, {160, 160}}, Case{1, FileItem::kThumbCompanion, {80, 60}},
          Case{2, FileItem::kThumbImporter, {160, 106}}, Case{3, FileItem::kThumbImporter, {160, 40}},
          Case{4, FileItem::kThumbExif, {96, 72}}, Case{5, FileItem::kThumbImporter, {160, 120}},
          Case{6, FileItem::kThumbImporter, {160, 106}}, Case{7, FileItem::kThumbPlaceholder, {64, 64}},
          Case{8, FileItem::kThumbExif, {96, 72}}}) {
        SCOPED_TRACE(GetFileItemName(c.index));
        FileItem* item = GetFileItem(c.index, true);
        kv::CDibBitmap b;
        EXPECT_EQ(item->MakeThumbnailBitmap(b), c.source);
        EXPECT_EQ(b.GetSize(), c.size);
        if (c.source == FileItem::kThumbPlaceholder)
            EXPECT_EQ(TopLeft(b), 0u);
        ASSERT_TRUE(MakeThumbnail(c.index));
        EXPECT_EQ(GetFileItemThumbnailSize(c.index), c.size);
    }

    // Another load holds the plug-in lock: the importer source gives up after its wait and the
    // thumbnail is not made; once the lock is free it is.
    std::binary_semaphore& lock = kv::CImageImporter::PluginCallSemaphore();
    // The test takes the semaphore itself, as another load would. z.bmp at index 3 gets its
    // picture from the importer, so it is a case that has to wait.
    lock.acquire();
    kv::CDibBitmap b;
    EXPECT_EQ(GetFileItem(3, false)->MakeThumbnailBitmap(b), FileItem::kThumbNone);
    EXPECT_FALSE(b.IsValid());
    EXPECT_FALSE(MakeThumbnail(3));
    lock.release();
    EXPECT_TRUE(MakeThumbnail(3));
}

TEST_F(FileListTest, JpegImporterDecodesAtTheScaleTheHintNeeds) {
    Sh("convert -size 4000x3000 gradient:red-blue -type TrueColor -quality 90 " + Q(Path("big.jpg")));
    kv::CImageImporter importer(kv::GetImporterPluginPattern());
    // An eighth of 4000 x 3000 is 500 x 375, which still covers the hint of 160 x 120, so no
    // larger decode is needed.
    const KvRect hint{0, 0, 160, 120};
    kv::CRawImage image;
    ASSERT_TRUE(importer.LoadRawImage(Path("big.jpg"), image, &hint));
    ASSERT_EQ(image.Width(), 500);
    ASSERT_EQ(image.Height(), 375);
    const std::string ppm = Sh("djpeg -scale 1/8 -pnm " + Q(Path("big.jpg")));
    // The PPM header is 15 bytes: 3 for P6, 8 for the size and 4 for the maximum, each with its
    // line break. Pixel data starts there, at 500 * 3 = 1500 bytes a row.
    ASSERT_EQ(ppm.substr(0, 15), "P6\n500 375\n255\n");
    bool same = image.Type() == 16;  // R, G, B rows, top first
    for (int y = 0; same && y < 375; ++y)
        same = std::memcmp(image.GetRow(y), ppm.data() + 15 + size_t(y) * 1500, 1500) == 0;
    EXPECT_TRUE(same);
    // Without a hint, and with one the full size only covers: full size.
    for (const KvRect* h : {static_cast<const KvRect*>(nullptr), &hint}) {
        kv::CRawImage full;
        // The loop pointer only tells whether a hint is passed; the hint itself is this one. Half
        // size would be 2000 x 1500, less than the 3000 x 2000 asked for, so the file is decoded
        // in full.
        const KvRect wide{0, 0, 3000, 2000};
        ASSERT_TRUE(importer.LoadRawImage(Path("big.jpg"), full, h ? &wide : nullptr));
        EXPECT_EQ(full.Width(), 4000);
    }
}

TEST(BrowserBitmaps, DrawnInCodeAtTheirSizes) {
    for (const auto& [id, size] : std::vector<std::pair<int, QSize>>{
             {1003, {105, 70}}, {1017, {24, 24}}, {1018, {160, 160}}, {1, {0, 0}}}) {
        const kv::CDibBitmap b = LoadBrowserBitmap(id);
        // An id without a bitmap, 1 in this table, gives an invalid one, which is compared as 0 x
        // 0.
        EXPECT_EQ(b.IsValid() ? b.GetSize() : QSize(0, 0), size) << id;
        if (!b.IsValid())
            continue;
        EXPECT_EQ(b.GetBitsPerPixel(), 24);
        QFile f(QString::fromStdString(Out("bitmap_" + std::to_string(id) + ".bmp")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        EXPECT_TRUE(b.WriteBmpFile(f, 96));
    }
}
