// The user-comment rewrite (checked with exiftool and djpeg), its failure behaviour, and the Exif
// blocks made for exported images.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>

#include "metadata/exif_tags.h"
#include "tests/metadata/exiftool_oracle.h"
#include "tests/support/exif_test_util.h"

using namespace exif_test;
using namespace kvtest;
namespace fs = std::filesystem;

namespace {

// Splits each UTF-16 code unit into two bytes, low byte first, whatever the byte order of the
// host: U+00E9 becomes E9 00. No byte order mark and no terminator are added, so the result is
// exactly twice as long as the string.
std::vector<uint8_t> Utf16Le(const std::u16string& s) {
    std::vector<uint8_t> b;
    for (char16_t c : s) {
        b.push_back(static_cast<uint8_t>(c));
        b.push_back(static_cast<uint8_t>(c >> 8));
    }
    return b;
}

// Drops line ends at the back only, since exiftool closes its printed values with one. Line breaks
// between values stay, which the check of three tags in one call relies on.
std::string Trim(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) {
        s.pop_back();
    }
    return s;
}

ExifTool& Oracle() {
    return ExifTool::Shared();
}

// The tests compare this report before and after an edit instead of expecting a fixed text, so a
// warning the source file already gives does not fail them.
std::string Validate(const std::string& path) {
    return Oracle().Validate(path);
}

// Builds the source files once for the whole suite: a JPEG and a TIFF in each byte order, all with
// the same 16-character comment. The tests share them through the static dir, so a test must edit
// a copy and leave the src_ files as they are.
class UserCommentRewrite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = ScratchDir("exif_writer");
        // Has to come before the cjpeg and convert calls, which read plain.ppm from the same
        // directory.
        std::vector<uint8_t> plain = PlainJpeg(dir);
        Sh("cjpeg -quality 80 " + Quote(dir + "/plain.ppm") + " > " + Quote(dir + "/thumb.jpg"));
        WriteFile(dir + "/small.icc", MakeIccProfile(3000));
        for (const char* order : {"II", "MM"}) {
            const std::string path = dir + "/src_" + order + ".jpg";
            WriteFile(path, plain);
            // Removing JFIF lets these files cover a JPEG without that segment;
            // ExifAfterJfifIsEditedInPlace covers the other layout. The GPS, interoperability and
            // thumbnail data add further directories whose offsets an edit must keep valid. The
            // old comment, "hello world 1234", is 16 bytes long, and the shorter, equal and longer
            // texts of the tests are measured against it.
            Oracle().Run({"-q", "-overwrite_original", "-JFIF:all=", std::string("-ExifByteOrder=") + order,
                          "-Model=Cam", "-ExifImageWidth=64", "-ExifImageHeight=48",
                          "-UserComment=hello world 1234", "-GPSLatitude=1.5", "-InteropIndex=R98",
                          "-ThumbnailImage<=" + dir + "/thumb.jpg", "-ICC_Profile<=" + dir + "/small.icc",
                          path});
        }
        Sh("convert " + Quote(dir + "/plain.ppm") + " -compress none " + Quote(dir + "/src_II.tif"));
        // The -B option makes tiffcp write big-endian, so the MM file carries the same picture as
        // the II file.
        Sh("tiffcp -B " + Quote(dir + "/src_II.tif") + " " + Quote(dir + "/src_MM.tif"));
        // The tags are set only after the conversion, so both TIFF files get them in the same way
        // and do not depend on what tiffcp copies.
        for (const char* order : {"II", "MM"}) {
            Oracle().Run({"-q", "-overwrite_original", "-Model=Cam", "-UserComment=hello world 1234",
                          dir + "/src_" + order + ".tif"});
        }
    }
    static std::string dir;
};
std::string UserCommentRewrite::dir;

TEST_F(UserCommentRewrite, NewTextReadsBackAndTheImageIsUnchanged) {
    // One replacement text: bytes is what goes to the writer and is expected back from our reader,
    // while utf8 is the same text as exiftool prints it. The code selects the character set, 0 for
    // ASCII and 2 for Unicode here.
    struct Text {
        const char* what;
        int code;
        std::vector<uint8_t> bytes;
        std::string utf8;
    };
    // Lengths count in bytes, not characters. "HELLO WORLD 4321" has 16 bytes, and the equal
    // Unicode text has 8 code units of 2 bytes, again 16, so both just fill the room of the old
    // comment.
    const std::vector<Text> texts = {
        {"ascii shorter", 0, {'h', 'i'}, "hi"},
        {"ascii equal",
         0,
         {'H', 'E', 'L', 'L', 'O', ' ', 'W', 'O', 'R', 'L', 'D', ' ', '4', '3', '2', '1'},
         "HELLO WORLD 4321"},
        {"ascii longer", 0, std::vector<uint8_t>(300, 'x'), std::string(300, 'x')},
        {"unicode shorter", 2, Utf16Le(u"h\u00e9"), "h\xc3\xa9"},
        {"unicode equal", 2, Utf16Le(u"w\u00f6rld 12"), "w\xc3\xb6rld 12"},
        {"unicode longer", 2, Utf16Le(u"\u65e5\u672c\u8a9e\u306e\u30b3\u30e1\u30f3\u30c8 and more text"),
         "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae\xe3\x82\xb3\xe3\x83\xa1\xe3\x83\xb3\xe3\x83\x88 "
         "and more text"},
    };
    for (const char* container : {"jpg", "tif"}) {
        for (const char* order : {"II", "MM"}) {
            const std::string src = dir + "/src_" + order + "." + container;
            const bool jpeg = container[0] == 'j';
            // The validation report and the pixel checksum are taken once per source, before any
            // edit, and serve as the reference for all six texts.
            const std::string before = Validate(src);
            const std::string pixels = jpeg ? Sh("djpeg -pnm " + Quote(src) + " | md5sum") : "";
            for (const Text& t : texts) {
                SCOPED_TRACE(std::string(order) + " " + container + " " + t.what);
                const std::string path = dir + "/out." + container;
                // Starting from a fresh copy each time keeps the old comment at 16 bytes;
                // otherwise the size classes would depend on the text written in the previous
                // round.
                fs::copy_file(src, path, fs::copy_options::overwrite_existing);
                const auto oldSize = fs::file_size(path);
                ASSERT_EQ(
                    CExifTags::WriteUserCommentToFile(path, jpeg ? kExifKindJpeg : kExifKindTiff, t.code,
                                                      t.bytes.data(), static_cast<uint32_t>(t.bytes.size())),
                    0);
                EXPECT_EQ(Trim(Oracle().Run({"-s3", "-ExifIFD:UserComment", path})), t.utf8);
                // A shorter text fits where the old one was, so nothing may be appended. For equal
                // and longer texts the size is left open.
                if (std::string(t.what).find("shorter") != std::string::npos) {
                    EXPECT_EQ(fs::file_size(path), oldSize);
                }
                EXPECT_EQ(Validate(path), before);
                if (jpeg) {
                    // Comparing decoded pixels shows that the image data still decodes to the same
                    // picture, wherever the segments in front of it have moved.
                    EXPECT_EQ(Sh("djpeg -pnm " + Quote(path) + " | md5sum"), pixels);
                } else {
                    // tiffcmp prints only the differences it finds, so empty output means it
                    // reported none.
                    EXPECT_EQ(Sh("tiffcmp " + Quote(src) + " " + Quote(path)), "");
                }
                // Our own reader finds the text, held little-endian.
                std::vector<uint8_t> bytes = ReadFile(path);
                Parsed p(bytes, jpeg ? kExifKindJpeg : kExifKindTiff);
                // An assertion rather than an expectation, because the lookup below dereferences
                // the entry it finds.
                ASSERT_EQ(p.result, 0);
                // Starts at a value no test text uses, so a code that was never filled in cannot
                // match by chance.
                int code = -1;
                auto text = p.tags.FindEntry(kTagUserComment, 0, kExifIfdExif)->GetUserComment(code);
                ASSERT_TRUE(text);
                EXPECT_EQ(code, t.code);
                // The same input bytes are expected for II and MM files, so any swapping done on
                // writing has to be undone on reading.
                EXPECT_EQ(*text, t.bytes);
                EXPECT_EQ(GetCameraModelText(p.tags), "Cam");
            }
        }
    }
}

// Makes the edit fail at several points and checks that the file keeps its bytes and that no
// second file stays behind. Further blocks cover a text too large for a JPEG segment and an edit
// through a symbolic link.
TEST_F(UserCommentRewrite, FailuresLeaveTheOriginalUntouched) {
    const std::vector<uint8_t> longer(500, 'y');
    for (const char* name : {"src_II.jpg", "src_MM.tif"}) {
        SCOPED_TRACE(name);
        const std::string sub = ScratchDir(std::string("exif_writer_fail_") + name);
        const std::string path = sub + "/photo";
        fs::copy_file(dir + "/" + name, path);
        const std::vector<uint8_t> original = ReadFile(path);
        // Both names have the extension at index 7: in "src_II.jpg" that is the 'j', in
        // "src_MM.tif" the 't'.
        const int32_t kind = name[7] == 'j' ? kExifKindJpeg : kExifKindTiff;
        // Failures in the copy, in the edit and at its last write.
        for (int64_t budget : {int64_t{0}, int64_t{100}, static_cast<int64_t>(original.size()) + 10,
                               static_cast<int64_t>(original.size()) + 520}) {
            // The two small budgets run out before the file is copied. The others leave 10 and 520
            // bytes beyond a full copy. The new value takes 8 bytes of character code plus 500 of
            // text, 508 in all, so the last case has room for the value but not for everything the
            // edit writes.
            SCOPED_TRACE(budget);
            EXPECT_EQ(CExifTags::WriteUserCommentToFile(path, kind, 0, longer.data(), 500, budget), -1);
            EXPECT_EQ(ReadFile(path), original);
            // The directory holds just the photo, so a count of one proves that a failed edit
            // removes its working file.
            EXPECT_EQ(std::distance(fs::directory_iterator(sub), fs::directory_iterator()), 1);
        }
        // The same edit without the failure goes through.
        EXPECT_EQ(CExifTags::WriteUserCommentToFile(path, kind, 0, longer.data(), 500), 0);
        EXPECT_NE(ReadFile(path), original);
    }
    // A JPEG structure beyond what one APP1 segment carries is refused.
    {
        const std::string sub = ScratchDir("exif_writer_big");
        const std::string path = sub + "/photo.jpg";
        fs::copy_file(dir + "/src_MM.jpg", path);
        const std::vector<uint8_t> original = ReadFile(path);
        // With its 8-byte code this value takes 65008 bytes, still below the 65535 that a segment
        // length can express. It is the value together with the rest of the Exif structure that
        // goes over the limit.
        const std::vector<uint8_t> huge(65000, 'z');
        EXPECT_EQ(CExifTags::WriteUserCommentToFile(path, kExifKindJpeg, 0, huge.data(), 65000), -1);
        EXPECT_EQ(ReadFile(path), original);
        EXPECT_EQ(std::distance(fs::directory_iterator(sub), fs::directory_iterator()), 1);
    }
    // Through a symbolic link: the link stays a link to the edited file, its mode kept.
    {
        const std::string sub = ScratchDir("exif_writer_link");
        fs::copy_file(dir + "/src_II.jpg", sub + "/real.jpg");
        ::chmod((sub + "/real.jpg").c_str(), 0640);
        // The target is relative, so it is resolved against the directory of the link and not the
        // working directory of the test.
        fs::create_symlink("real.jpg", sub + "/link.jpg");
        const uint8_t text[] = {'l', 'i', 'n', 'k', 'e', 'd', ' ', 'c', 'o', 'm', 'm',
                                'e', 'n', 't', ' ', 'l', 'o', 'n', 'g', 'e', 'r'};
        ASSERT_EQ(CExifTags::WriteUserCommentToFile(sub + "/link.jpg", kExifKindJpeg, 0, text, sizeof text),
                  0);
        // Replacing the path itself would turn the link into a regular file and leave real.jpg
        // with the old comment, hence the checks on both names.
        EXPECT_TRUE(fs::is_symlink(sub + "/link.jpg"));
        EXPECT_EQ(Trim(Oracle().Run({"-s3", "-UserComment", sub + "/real.jpg"})), "linked comment longer");
        EXPECT_EQ(fs::status(sub + "/real.jpg").permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    }
}

// Edits in memory through WriteUserComment on a stream, without the file handling of
// WriteUserCommentToFile, and parses the result again. Both byte orders are run for a JPEG with a
// maker note and for a VRW file.
TEST(UserCommentEdit, MakerNoteAndRawContainerSurviveTheEdit) {
    const std::string dir = ScratchDir("exif_writer_makernote");
    std::vector<uint8_t> plain = PlainJpeg(dir);
    const std::vector<uint8_t> longer(40, 'q');
    for (bool big : {false, true}) {
        SCOPED_TRACE(big ? "MM" : "II");
        // JPEG: the maker note is laid out again with the rest of the structure.
        std::vector<uint8_t> jpeg = WrapInJpeg(MakeMakerNoteTiff(big, "VRK0", 4, 128), plain);
        MemByteStream s(jpeg.data(), jpeg.size());
        CExifTags editor;
        ASSERT_EQ(editor.WriteUserComment(&s, kExifKindJpeg, 0, longer.data(), 40), 0);
        Parsed p(s.Data(), kExifKindJpeg);
        ASSERT_EQ(p.result, 0);
        // Entry count, quality value and preview are read through the parsed maker note, so they
        // show that it can still be followed after the edit and not merely that its entry exists.
        EXPECT_EQ(p.tags.CountEntries(0, kExifIfdMakerNote), 3);
        EXPECT_EQ(p.tags.GetCameraQualityLoss(), 10);
        EXPECT_EQ(p.tags.GetMakerNotePreviewJpeg(),
                  std::vector<uint8_t>({0xFF, 0xD8, 0xFF, 0xD9, 0xAB, 0xCD}));
        // The edit changes the length of the front part, so the image data is located from the
        // end: the last plain.size() - 20 bytes must equal plain from its byte 20 on.
        EXPECT_EQ(std::vector<uint8_t>(s.Data().end() - static_cast<std::ptrdiff_t>(plain.size() - 20),
                                       s.Data().end()),
                  std::vector<uint8_t>(plain.begin() + 20, plain.end()));

        // VRW: a new Exif IFD at the end of the file.
        std::vector<uint8_t> vrw =
            MakeVrw("VRM", MakeTiff(big, {{33434, kExifRational, 1, TiffWriter(big).U32({1, 8})}}), true);
        MemByteStream v(vrw.data(), vrw.size());
        CExifTags vrwEditor;
        ASSERT_EQ(vrwEditor.WriteUserComment(&v, kExifKindVrw, 0, longer.data(), 40), 0);
        Parsed pv(v.Data(), kExifKindVrw);
        ASSERT_EQ(pv.result, 0);
        int code;
        EXPECT_EQ(pv.tags.FindEntry(kTagUserComment, 0, kExifIfdExif)->GetUserComment(code), longer);
        // The 1/8 rational was in the Exif directory before the edit. Finding it beside the new
        // comment shows that the new directory took over the old entries.
        EXPECT_EQ(pv.tags.FindEntry(33434, 0, kExifIfdExif)->GetRational(0).denominator, 8u);
        EXPECT_GT(v.Data().size(), vrw.size());  // appended, the samples where they were
        // Compares the last 64 bytes of the old file with the same offsets in the new one, not
        // with its end, as the appended data now follows them.
        EXPECT_TRUE(std::equal(vrw.end() - 64, vrw.end(),
                               v.Data().begin() + static_cast<std::ptrdiff_t>(vrw.size()) - 64));
    }
}

// cjpeg output with exiftool's Exif behind the JFIF segment: the edit rewrites only the Exif
// segment, every other byte before and after it stays.
TEST_F(UserCommentRewrite, ExifAfterJfifIsEditedInPlace) {
    const std::string src = dir + "/jfif_src.jpg";
    Sh("cjpeg " + Quote(dir + "/plain.ppm") + " > " + Quote(src));
    Oracle().Run({"-q", "-overwrite_original", "-Make=Maker", "-Model=Cam",
                  "-DateTimeOriginal=2020:01:02 03:04:05", "-ExposureTime=1/60",
                  "-ThumbnailImage<=" + dir + "/thumb.jpg", src});
    const std::vector<uint8_t> original = ReadFile(src);
    // The offsets below are computed on the assumption that the JFIF segment comes directly after
    // the two-byte start marker, so this must hold before going on.
    ASSERT_EQ(original[3], 0xE0);
    // A segment length counts its own two bytes but not the marker. The length field starts at
    // offset 4, so a JFIF length of 16 puts the next marker at 4 + 16 = 20.
    const size_t exifAt = 4 + ((original[4] << 8) | original[5]);
    ASSERT_EQ(original[exifAt + 1], 0xE1);
    // Here the start is the marker itself, so its two bytes are added to the length: a length of
    // 256 ends the segment 258 bytes after exifAt.
    const size_t exifEnd = exifAt + 2 + ((original[exifAt + 2] << 8) | original[exifAt + 3]);
    const std::string before = Validate(src);
    const std::string thumb = Oracle().Run({"-b", "-ThumbnailImage", src});
    // The source was given no user comment, so even the two-character text has no old value to
    // reuse and needs a new entry.
    for (const std::string& text : {std::string("a new comment"), std::string("sh"), std::string(200, 'w')}) {
        SCOPED_TRACE(text.size());
        const std::string path = dir + "/jfif_out.jpg";
        fs::copy_file(src, path, fs::copy_options::overwrite_existing);
        ASSERT_EQ(CExifTags::WriteUserCommentToFile(path, kExifKindJpeg, 0,
                                                    reinterpret_cast<const uint8_t*>(text.data()),
                                                    static_cast<uint32_t>(text.size())),
                  0);
        EXPECT_EQ(Trim(Oracle().Run({"-s3", "-ExifIFD:UserComment", path})), text);
        EXPECT_EQ(Validate(path), before);
        EXPECT_EQ(Trim(Oracle().Run({"-s3", "-Make", "-Model", "-ExposureTime", path})), "Maker\nCam\n1/60");
        EXPECT_EQ(Oracle().Run({"-b", "-ThumbnailImage", path}), thumb);
        const std::vector<uint8_t> edited = ReadFile(path);
        // Checked before the subtraction, since size_t would wrap to a huge number if the file had
        // shrunk.
        ASSERT_GE(edited.size(), original.size());
        const size_t grown = edited.size() - original.size();
        // The range ends behind the Exif marker. The two length bytes after it are left out
        // because they change when the segment grows.
        EXPECT_TRUE(std::equal(original.begin(), original.begin() + static_cast<std::ptrdiff_t>(exifAt + 2),
                               edited.begin()));
        // Everything behind the Exif segment is expected unchanged but shifted by exactly the
        // number of bytes the file has grown.
        EXPECT_TRUE(std::equal(original.begin() + static_cast<std::ptrdiff_t>(exifEnd), original.end(),
                               edited.begin() + static_cast<std::ptrdiff_t>(exifEnd + grown)));
        // Nothing of the old structure moved: only what the edit appends is new.
        EXPECT_TRUE(std::equal(original.begin() + static_cast<std::ptrdiff_t>(exifAt + 4),
                               original.begin() + static_cast<std::ptrdiff_t>(exifAt + 40),
                               edited.begin() + static_cast<std::ptrdiff_t>(exifAt + 4)));
    }
}

// A maker note of another maker (offsets from the TIFF header) and an uncompressed strip
// thumbnail keep their bytes and their offsets through the edit.
TEST(UserCommentEdit, ForeignMakerNoteAndStripThumbnailKeepTheirBytes) {
    const std::string dir = ScratchDir("exif_writer_foreign");
    const std::vector<uint8_t> plain = PlainJpeg(dir);
    for (bool big : {false, true}) {
        SCOPED_TRACE(big ? "MM" : "II");
        const std::string src = dir + (big ? "/src_mm.jpg" : "/src_ii.jpg");
        const std::string path = dir + (big ? "/out_mm.jpg" : "/out_ii.jpg");
        WriteFile(src, WrapInJpeg(MakeForeignMakerNoteTiff(big), plain));
        WriteFile(path, ReadFile(src));
        const std::string noteBefore = Oracle().Run({"-U", "-s", "-MakerNotes:all", src});
        // Makes sure exiftool really read the note; two empty listings would also compare equal
        // further down.
        ASSERT_NE(noteBefore.find("NOTE TEXT 1"), std::string::npos) << noteBefore;
        const std::string before = Validate(src);
        const uint8_t text[] = "a comment long enough to go behind the structure";
        // The size is passed without the terminating zero of the literal, which is not part of the
        // comment.
        ASSERT_EQ(CExifTags::WriteUserCommentToFile(path, kExifKindJpeg, 0, text, sizeof text - 1), 0);
        EXPECT_EQ(Trim(Oracle().Run({"-s3", "-ExifIFD:UserComment", path})),
                  std::string(reinterpret_cast<const char*>(text)));
        EXPECT_EQ(Oracle().Run({"-U", "-s", "-MakerNotes:all", path}), noteBefore);
        EXPECT_EQ(Validate(path), before);
        EXPECT_EQ(Oracle().Run({"-b", "-ThumbnailImage", path}),
                  Oracle().Run({"-b", "-ThumbnailImage", src}));

        Parsed a(ReadFile(src), kExifKindJpeg);
        Parsed b(ReadFile(path), kExifKindJpeg);
        ASSERT_EQ(a.result, 0);
        ASSERT_EQ(b.result, 0);
        const CExifEntry* noteA = a.tags.FindEntry(kTagMakerNote, 0, kExifIfdExif);
        const CExifEntry* noteB = b.tags.FindEntry(kTagMakerNote, 0, kExifIfdExif);
        ASSERT_TRUE(noteA && noteB);
        // Offsets inside this note count from the TIFF header, so they stay valid only if the note
        // keeps its place. Equal bytes alone would not show that.
        EXPECT_EQ(noteB->valueOffset, noteA->valueOffset);
        EXPECT_EQ(std::vector<uint8_t>(noteB->GetData(), noteB->GetData() + noteB->GetByteSize()),
                  std::vector<uint8_t>(noteA->GetData(), noteA->GetData() + noteA->GetByteSize()));
        // Two rows of 12 bytes each, matching the row length passed to ReadThumbnailStrip.
        std::vector<uint8_t> stripA(12 * 2), stripB(12 * 2);
        ASSERT_EQ(a.tags.ReadThumbnailStrip(stripA.data(), stripA.size(), 12), 0);
        ASSERT_EQ(b.tags.ReadThumbnailStrip(stripB.data(), stripB.size(), 12), 0);
        EXPECT_EQ(stripB, stripA);
        // Both buffers start out as zeros, so a read that filled nothing would still compare
        // equal. The known last byte, 233 at index 23, shows that the strip was read to its end.
        EXPECT_EQ(stripA[23], 233);
    }
}

// An Exif pointer that leads nowhere: the edit fails and the file stays as it was, byte for byte.
TEST(UserCommentEdit, BrokenExifPointerFailsAndLeavesTheFile) {
    const std::string dir = ScratchDir("exif_writer_badpointer");
    const std::vector<uint8_t> plain = PlainJpeg(dir);
    // Describes the Exif pointer entry as it is written into the first directory; type, count and
    // value are varied separately.
    struct Case {
        const char* what;
        uint16_t type;
        uint32_t count;
        uint32_t value;
    };
    // Each case breaks one condition for following the pointer: it must be numeric, have a value,
    // be non-zero and lie inside the file. The last offset, 0x00FFFFF0, is 16777200 and far beyond
    // these small files.
    for (const Case& c : {Case{"text", kExifAscii, 4, 0x31323300}, Case{"count 0", kExifLong, 0, 0},
                          Case{"offset 0", kExifLong, 1, 0}, Case{"outside", kExifLong, 1, 0x00FFFFF0}}) {
        // Both containers are run because the structure sits inside a segment in one and is the
        // whole file in the other.
        for (int32_t kind : {kExifKindJpeg, kExifKindTiff}) {
            SCOPED_TRACE(std::string(c.what) + (kind == kExifKindJpeg ? " jpg" : " tif"));
            TiffWriter w(false);
            w.AddIfd({{kTagModel, kExifAscii, 2, TiffWriter::Text("m")},
                      {kTagExifIfd, c.type, c.count, w.U32({c.value})}});
            // A directory with an exposure time does exist, but the pointer above does not lead to
            // it. Ignoring the pointer and starting a new directory would count as success, which
            // the test rules out.
            w.AddIfd({{33434, kExifRational, 1, w.U32({1, 60})}});
            const std::string path = dir + (kind == kExifKindJpeg ? "/photo.jpg" : "/photo.tif");
            WriteFile(path, kind == kExifKindJpeg ? WrapInJpeg(w.Bytes(), plain) : w.Bytes());
            const std::vector<uint8_t> before = ReadFile(path);
            const uint8_t text[] = "comment";
            // The length 7 leaves out the terminating zero of the literal.
            EXPECT_EQ(CExifTags::WriteUserCommentToFile(path, kind, 0, text, 7), -1);
            EXPECT_EQ(ReadFile(path), before);
        }
    }
}

}  // namespace
