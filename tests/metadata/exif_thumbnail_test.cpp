// The pictures of the Exif data decoded into bitmaps.

#include <gtest/gtest.h>

#include "image/dib_bitmap.h"
#include "metadata/exif_tags.h"
#include "tests/support/exif_test_util.h"

using namespace kvtest;

namespace {

// Feeds a hand-made RGB strip of 5 by 2 pixels through GetThumbnail and checks each pixel. Red
// encodes the column and green the row, so swapped channels, flipped rows or a shifted column each
// show up as a different value.
TEST(ExifThumbnail, UncompressedStripBecomesBottomUpBgr) {
    TiffWriter t(true);
    std::vector<uint8_t> strip;
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 5; ++x) {
            strip.insert(strip.end(), {static_cast<uint8_t>(10 * x), static_cast<uint8_t>(100 + y), 200});
        }
    }
    // AddBytes returns the offset that the StripOffsets entry needs, so the strip has to be added
    // before the tags are listed.
    const uint32_t data = t.AddBytes(strip);
    Parsed p(MakeTiffWithIfd1(t, {{kTagImageWidth, kExifShort, 1, t.U16({5})},
                                  {kTagImageLength, kExifShort, 1, t.U16({2})},
                                  {kTagCompression, kExifShort, 1, t.U16({1})},
                                  {kTagPhotometric, kExifShort, 1, t.U16({2})},
                                  {kTagStripOffsets, kExifLong, 1, t.U32({data})},
                                  {kTagStripByteCounts, kExifLong, 1, t.U32({30})}}),
             kExifKindTiff);
    kv::CDibBitmap bitmap;
    ASSERT_EQ(p.tags.GetThumbnail(bitmap), 1);
    ASSERT_EQ(bitmap.Width(), 5);
    ASSERT_EQ(bitmap.Height(), 2);
    // A row holds 5 * 3 = 15 bytes and is padded to a multiple of four, which gives 16.
    EXPECT_EQ(bitmap.GetStride(), 16);
    for (int y = 0; y < 2; ++y) {
        const uint8_t* row = bitmap.StoredRow(1 - y);  // stored bottom-up
        for (int x = 0; x < 5; ++x) {
            EXPECT_EQ(row[3 * x], 200);
            EXPECT_EQ(row[3 * x + 1], 100 + y);
            EXPECT_EQ(row[3 * x + 2], 10 * x);
        }
    }
}

TEST(ExifThumbnail, JpegThumbnailAndMakerNotePreviewDecode) {
    const std::string dir = ScratchDir("exif_thumbnail");
    const std::vector<uint8_t> jpeg = PlainJpeg(dir, 24, 16);
    TiffWriter t(false);
    const uint32_t at = t.AddBytes(jpeg);
    Parsed p(
        MakeTiffWithIfd1(t, {{kTagCompression, kExifShort, 1, t.U16({6})},
                             {kTagJpegIfOffset, kExifLong, 1, t.U32({at})},
                             {kTagJpegIfLength, kExifLong, 1, t.U32({static_cast<uint32_t>(jpeg.size())})}}),
        kExifKindTiff);
    // This one bitmap serves all the calls below, so it still holds the decoded thumbnail when the
    // preview call runs.
    kv::CDibBitmap bitmap;
    ASSERT_EQ(p.tags.GetThumbnail(bitmap), 1);
    EXPECT_EQ(bitmap.Width(), 24);
    EXPECT_EQ(bitmap.Height(), 16);
    EXPECT_EQ(bitmap.GetBitsPerPixel(), 24);

    // A preview that is no JPEG gives nothing, and the bitmap is released.
    Parsed q(MakeMakerNoteTiff(false, "VRK0", 3, 128), kExifKindTiff);
    EXPECT_EQ(q.tags.GetMakerNotePreview(bitmap), 0);
    // The 24 by 16 picture loaded above must not outlive the failed call, or a caller could show
    // it as the preview.
    EXPECT_FALSE(bitmap.IsValid());
    EXPECT_EQ(q.tags.GetThumbnail(bitmap), 0);
}

}  // namespace
