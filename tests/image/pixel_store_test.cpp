/*
 * Exercises the two file-backed pixel stores, first directly and then through CRawImage. Both hand
 * out pointers into a window over a larger block, so the tests write through one window, move it
 * elsewhere and read the data back. Pointers are fetched again after a move, since an earlier one
 * need not still refer to the same bytes. For temporary files the number of files in the folder is
 * followed too, to show that moving, clearing and destroying a store leaves none behind.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <cstring>
#include <numeric>

#include "image/pixel_store.h"
#include "image/raw_image.h"

using namespace kv;

namespace {

// Callers compare this count with one taken at their start, so files already in the folder do not
// matter.
int RawFilesIn(const std::string& folder) {
    return int(QDir(QString::fromStdString(folder)).entryList({"Raw*"}, QDir::Files).size());
}

// Forcing windowed mode is a switch shared by all page-file stores. The destructor turns it off
// even when an ASSERT returns early from a test, so later tests do not inherit it.
struct WindowedPages {
    WindowedPages() { CPageFileStore::ForceWindowed(true); }
    ~WindowedPages() { CPageFileStore::ForceWindowed(false); }
};

}  // namespace

TEST(PageFileStore, WindowSpanningTwoUnitsAndClippedEnd) {
    WindowedPages windowed;
    CPageFileStore store;
    const uint64_t unit = store.WindowUnit();
    // Two full units and a 100-byte remainder give one inner boundary to cross and a last unit
    // that is shorter than the others.
    const uint64_t size = 2 * unit + 100;
    ASSERT_TRUE(store.Create(size));
    EXPECT_FALSE(store.IsMappedWhole());
    // Write a pattern across the first boundary through one window, read it back through others.
    uint8_t* p = store.GetPtr(unit - 8, 16);
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 16; ++i) p[i] = uint8_t(i + 1);
    ASSERT_NE(store.GetPtr(size - 10, 10), nullptr);  // the last unit, clipped to the block
    const uint8_t* q = store.GetPtr(unit - 8, 16);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(q[i], i + 1);
    const uint8_t* tail = store.GetPtr(size - 1, 1);
    ASSERT_NE(tail, nullptr);
    EXPECT_EQ(*tail, 0);
    // An offset past the end yields null, not a pointer clipped back into the block.
    EXPECT_EQ(store.GetPtr(size + 1, 1), nullptr);
}

TEST(PageFileStore, ZeroSizeMakesNothing) {
    CPageFileStore store;
    EXPECT_FALSE(store.Create(0));
    EXPECT_FALSE(store.HasMapping());
}

TEST(TempFileStore, WindowsSpanUnitsAndClipAtEnd) {
    CTempFileStore store;
    ASSERT_TRUE(store.Create(10000));
    uint8_t* p = store.GetPtr(4090, 12);  // spans the first two 4096-byte units
    ASSERT_NE(p, nullptr);
    std::memset(p, 0xAB, 12);
    uint8_t* again = store.GetPtr(4090, 12);
    EXPECT_EQ(again, p) << "same window, same buffer";
    ASSERT_NE(store.GetPtr(9990, 100), nullptr);  // clipped at the file's end
    // The window has been at the end of the file meanwhile, so these bytes must have been written
    // out and loaded again.
    const uint8_t* q = store.GetPtr(4090, 12);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(q[i], 0xAB);
}

TEST(TempFileStore, MoveFromKeepsLastWindowAndNoFileIsLeft) {
    const std::string folder = CTempFileStore::Folder();
    ASSERT_FALSE(folder.empty());
    const int before = RawFilesIn(folder);
    {
        CTempFileStore a, b;
        ASSERT_TRUE(a.Create(20000));
        ASSERT_TRUE(b.Create(30));
        EXPECT_EQ(RawFilesIn(folder), before + 2);
        // Offset 12000 lies far beyond the 30 bytes of b, so reading it through b later can only
        // succeed with the block taken from a.
        std::memset(a.GetPtr(12000, 8), 0x5A, 8);  // only in a's window buffer so far
        ASSERT_TRUE(b.MoveFrom(a));
        EXPECT_FALSE(a.IsOpen());
        EXPECT_EQ(RawFilesIn(folder), before + 1) << "b's own file is deleted";
        const uint8_t* q = b.GetPtr(12000, 8);
        ASSERT_NE(q, nullptr);
        for (int i = 0; i < 8; ++i) EXPECT_EQ(q[i], 0x5A);
    }
    // Leaving the block destroyed both stores, and with them the one remaining file.
    EXPECT_EQ(RawFilesIn(folder), before);
    CTempFileStore empty;
    EXPECT_FALSE(empty.Create(0));
    EXPECT_EQ(RawFilesIn(folder), before);
}

TEST(TempFileStore, ImageClearDeletesItsFile) {
    const std::string folder = CTempFileStore::Folder();
    const int before = RawFilesIn(folder);
    CRawImage image;
    ASSERT_TRUE(image.Create(kStoreTempFile, 300, 200, kTypeBgr24, 1));
    EXPECT_EQ(RawFilesIn(folder), before + 1);
    // Three bytes for each of 300 pixels make 900; row numbers stay below 200 and fit a byte.
    for (int y = 0; y < 200; ++y) std::memset(image.GetRow(y), y, 900);
    CRawImage moved;
    moved.MoveFrom(image);
    // The source gives up its block, so the file has a single owner and clearing the new image
    // deletes it.
    EXPECT_FALSE(image.IsValid());
    for (int y = 0; y < 200; ++y) ASSERT_EQ(moved.GetRow(y)[899], uint8_t(y));
    moved.Clear();
    EXPECT_EQ(RawFilesIn(folder), before);
}

TEST(PageFileStore, ImageRowsStartZeroAndSurviveMove) {
    for (const bool windowed : {true, false}) {
        SCOPED_TRACE(windowed ? "windowed" : "whole");
        CPageFileStore::ForceWindowed(windowed);
        CRawImage image;
        // A few windows' worth of rows so that row access has to move the window.
        const int w = 1000, h = 1200;
        const bool made = image.Create(kStorePageFile, w, h, kTypeBgr24, 0);
        // The switch goes back before the ASSERT, which could leave the function. The image keeps
        // the mode it was created with, as the next checks show.
        CPageFileStore::ForceWindowed(false);
        ASSERT_TRUE(made);
        // A windowed image has no single address for its whole block, so its pixels are reachable
        // only row by row.
        EXPECT_EQ(image.GetPixels() == nullptr, windowed);
        EXPECT_EQ(image.PageStore().GetHandle() >= 0, windowed) << "only a windowed block has a handle";
        for (int y = 0; y < h; y += 97) ASSERT_EQ(image.GetRow(y)[2999], 0) << "fresh rows are zero";
        for (int y = 0; y < h; ++y) std::memset(image.GetRow(y), y & 0xFF, 3 * w);
        CRawImage moved;
        moved.MoveFrom(image);
        EXPECT_FALSE(image.IsValid());
        EXPECT_FALSE(image.PageStore().HasMapping());
        // Row numbers above 255 wrap in the same way on both sides: row 291 was filled with 35.
        for (int y = 0; y < h; y += 97) ASSERT_EQ(moved.GetRow(y)[2999], uint8_t(y));
    }
}
