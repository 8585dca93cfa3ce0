/*
 * Checks helpers that work on names and numbers rather than on files: joining and splitting paths,
 * file kinds by extension, forbidden name characters, dialog filters, image sides and clipboard
 * format ids. No test creates the paths it names, so the results have to come from the text alone.
 * Most tests walk a table and use EXPECT, so one wrong row is reported with its input and the rest
 * still run. The clipboard test differs in that it depends on call order: it asks for a format
 * before and after registration.
 */
#include "base/path_helpers.h"
#include "base/file_kinds.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

// A separator goes in only when the folder is not empty and does not already end in one. "/" thus
// gives "/a.jpg" rather than "//a.jpg", and an empty folder leaves the name relative instead of
// moving it to the root.
TEST(PathParts, JoinTable) {
    struct Case {
        const char* folder;
        const char* name;
        const char* expected;
    };
    const Case cases[] = {
        {"/", "a.jpg", "/a.jpg"},
        {"/photos", "a.jpg", "/photos/a.jpg"},
        {"/photos/", "a.jpg", "/photos/a.jpg"},
        {"", "a.jpg", "a.jpg"},
        {"", "", ""},
        {"/\xE5\x86\x99\xE7\x9C\x9F", "a.jpg", "/\xE5\x86\x99\xE7\x9C\x9F/a.jpg"},  // folder ending in 写真
    };
    for (const Case& c : cases) {
        EXPECT_EQ(JoinPath(c.folder, c.name), c.expected) << c.folder << " + " << c.name;
    }
}

TEST(PathParts, SplitTable) {
    struct Case {
        const char* path;
        const char* folder;
        const char* title;      // without extension
        const char* name;       // with extension
        const char* extension;  // with dot
    };
    // The last slash ends the folder and the last dot after it starts the extension:
    // "/photos/a.b.JPG" gives "/photos", title "a.b" and ".JPG". The root keeps its slash, as "/a"
    // would otherwise look like a relative path. A name that starts with its only dot is all
    // extension and has an empty title.
    const Case cases[] = {
        {"/photos/a.b.JPG", "/photos", "a.b", "a.b.JPG", ".JPG"},
        {"/old.photos/file", "/old.photos", "file", "file", ""},  // the only dot is in a folder
        {"/a", "/", "a", "a", ""},
        {"a.jpg", "", "a", "a.jpg", ".jpg"},
        {"/photos/.hidden", "/photos", "", ".hidden", ".hidden"},
        {"/photos/dir/", "/photos/dir", "", "", ""},
        {"", "", "", "", ""},
    };
    for (const Case& c : cases) {
        std::string out;
        // The folder call succeeds even when the path has no folder, while the title and extension
        // calls return false for an empty part. One string serves all the calls, so the rows with
        // empty parts also prove that a helper clears what the previous call left in it.
        EXPECT_TRUE(GetFolderPart(c.path, out));
        EXPECT_EQ(out, c.folder) << c.path;
        EXPECT_EQ(GetFileTitlePart(c.path, out, false), *c.title != '\0') << c.path;
        EXPECT_EQ(out, c.title) << c.path;
        GetFileTitlePart(c.path, out, true);
        EXPECT_EQ(out, c.name) << c.path;
        EXPECT_EQ(GetExtensionPart(c.path, out, true), *c.extension != '\0') << c.path;
        EXPECT_EQ(out, c.extension) << c.path;
    }
    std::string ext;
    GetExtensionPart("/p/a.b.JPG", ext, false);
    EXPECT_EQ(ext, "JPG");
    // Another separator where a caller asks for one.
    GetFolderPart("C:\\photos\\a.jpg", ext, '\\');
    EXPECT_EQ(ext, "C:\\photos");
}

TEST(FileKinds, ByExtensionInAnyCase) {
    struct Case {
        const char* path;
        bool jpeg, tiff, vrw, bmp, wav, movie, pvn;
    };
    // Only the listed spellings count: "jfif" and "wave" belong to no kind here. The last rows
    // guard the search for the dot: one in a folder name, no dot at all, and a known extension
    // that is not the last one.
    const Case cases[] = {
        {"a.jpg", 1, 0, 0, 0, 0, 0, 0}, {"a.JPEG", 1, 0, 0, 0, 0, 0, 0},
        {"a.Jpe", 1, 0, 0, 0, 0, 0, 0}, {"a.jfif", 0, 0, 0, 0, 0, 0, 0},
        {"a.Tif", 0, 1, 0, 0, 0, 0, 0}, {"a.tiff", 0, 1, 0, 0, 0, 0, 0},
        {"a.VRW", 0, 0, 1, 0, 0, 0, 0}, {"a.bmp", 0, 0, 0, 1, 0, 0, 0},
        {"a.WaV", 0, 0, 0, 0, 1, 0, 0}, {"a.wave", 0, 0, 0, 0, 0, 0, 0},
        {"a.avi", 0, 0, 0, 0, 0, 1, 0}, {"a.MOV", 0, 0, 0, 0, 0, 1, 0},
        {"a.Pvn", 0, 0, 0, 0, 0, 0, 1}, {"/x.pvn/file", 0, 0, 0, 0, 0, 0, 0},
        {"jpg", 0, 0, 0, 0, 0, 0, 0},   {"a.jpg.bak", 0, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsJpegFile(c.path), c.jpeg) << c.path;
        EXPECT_EQ(IsTiffFile(c.path), c.tiff) << c.path;
        EXPECT_EQ(IsVrwFile(c.path), c.vrw) << c.path;
        EXPECT_EQ(IsBmpFile(c.path), c.bmp) << c.path;
        EXPECT_EQ(IsWavFile(c.path), c.wav) << c.path;
        EXPECT_EQ(IsSoundPath(c.path), c.wav) << c.path;
        EXPECT_EQ(IsMovieFile(c.path), c.movie) << c.path;
        EXPECT_EQ(IsMoviePath(c.path), c.movie) << c.path;
        EXPECT_EQ(IsPvnDocumentPath(c.path), c.pvn) << c.path;
    }
    // Unlike the calls above, this one takes the bare extension instead of a path.
    EXPECT_TRUE(IsTiffExtension("tif"));
    EXPECT_FALSE(IsTiffExtension(".TIF"));
}

TEST(FileNames, ForbiddenCharacters) {
    for (const char* bad : {"a\\b", "a/b", "a:b", "a,b", "a*b", "a?b", "a\"b", "a<b", "a>b", "a|b"}) {
        EXPECT_TRUE(ContainsInvalidFileNameChar(bad)) << bad;
    }
    // The semicolon is allowed although the comma is not, and an empty name passes, so callers
    // have to check for emptiness themselves. In UTF-8 the bytes of a non-ASCII character are all
    // 0x80 or above and cannot be mistaken for a forbidden one.
    for (const char* good : {"", "a;b", "photo 1.jpg", "\xE5\x86\x99\xE7\x9C\x9F.jpg", "a'b(1)"}) {
        EXPECT_FALSE(ContainsInvalidFileNameChar(good)) << good;
    }
}

TEST(FileNames, FilterExtensions) {
    const std::string filter = "JPEG|*.JPG;*.jpeg|TIFF|*.TIF||";
    std::vector<std::string> list;
    // Entries are pairs of description and patterns, counted from 1. Each pattern loses its "*."
    // and keeps its case and order; index 0 and an index past the last pair fail.
    ASSERT_TRUE(GetFilterExtensions(filter, 1, list, '|'));
    EXPECT_EQ(list, (std::vector<std::string>{"JPG", "jpeg"}));
    ASSERT_TRUE(GetFilterExtensions(filter, 2, list, '|'));
    EXPECT_EQ(list, (std::vector<std::string>{"TIF"}));
    EXPECT_FALSE(GetFilterExtensions(filter, 3, list, '|'));
    EXPECT_FALSE(GetFilterExtensions(filter, 0, list, '|'));
    // The desktop form with NUL separators; an empty pattern list and empty patterns.
    const std::string nul("All\0*.*;;*\0Empty\0\0\0", 19);
    // The length of 19 is passed to the string because it would otherwise end at the first NUL.
    // "*.*;;*" has three patterns: "*.*" leaves "*", the empty one stays empty, and "*" has no
    // dot, so nothing is left of it. Entry 2 exists but its pattern list is empty, which fails
    // just like entry 7 past the end.
    ASSERT_TRUE(GetFilterExtensions(nul, 1, list, '\0'));
    EXPECT_EQ(list, (std::vector<std::string>{"*", "", ""}));
    EXPECT_FALSE(GetFilterExtensions(nul, 2, list, '\0'));
    EXPECT_FALSE(GetFilterExtensions(nul, 7, list, '\0'));
}

TEST(ImageLimits, SidesFrom8To3840) {
    struct Case {
        int w, h;
        bool allowed;
    };
    // Both limits are inclusive and apply to each side on its own, so a strip of 3840 x 8 passes
    // either way round.
    const Case cases[] = {{3840, 8, true}, {8, 3840, true},    {3841, 100, false}, {7, 100, false},
                          {100, 7, false}, {100, 3841, false}, {-8, 100, false},   {0, 0, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(IsImageSizeAllowed(c.w, c.h), c.allowed) << c.w << "x" << c.h;
    }
}

TEST(ClipboardFormats, RegisteredInOrderWithTheirMimeTypes) {
    // Has to stay ahead of the registration, since it checks that an id without a format gives an
    // empty string.
    EXPECT_EQ(ClipboardFormatMimeType(0xC000), QString());
    RegisterClipboardFormats();
    const ClipboardFormatIds& ids = GetClipboardFormatIds();
    EXPECT_NE(ids.FileCopy, 0u);
    // The first id is left open except that it is not zero; the others must follow it without a
    // gap, in this order.
    EXPECT_EQ(ids.FileCut, ids.FileCopy + 1);
    EXPECT_EQ(ids.Folder, ids.FileCopy + 2);
    EXPECT_EQ(ids.PathList, ids.FileCopy + 3);
    EXPECT_EQ(ClipboardFormatMimeType(ids.FileCopy), QStringLiteral("application/x-VelmoraZelFileCopyCF"));
    EXPECT_EQ(ClipboardFormatMimeType(ids.PathList), QStringLiteral("application/x-VelmoraZelPathListCF"));
    EXPECT_EQ(ClipboardFormatMimeType(15), QString());
}

}  // namespace
}  // namespace kv
