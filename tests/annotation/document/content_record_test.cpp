/*
 * Checks the records behind an annotation's contents: their times, texts, pictures, sounds, areas
 * and fonts, and the JPEG form in which pictures are kept. A setter fills kind, text and payload
 * together, and a failed one still leaves a record with a kind but no payload. Pictures go in as
 * raw images, are held as JPEG data behind a length, and are decoded again on request. Fonts are
 * stored to an archive and loaded back to see that extreme values come out bounded.
 */
#include "annotation/document/content_record.h"
#include "annotation/document/jpeg_record.h"
#include "doc_test_util.h"
#include "platform/archive.h"

#include <QDate>
#include <QLocale>

#include <gtest/gtest.h>

namespace kv {
namespace {

TEST(ContentRecord, ParsesCreationTimes) {
    // The current time is taken up front, as the parser falls back on it for missing or impossible
    // parts.
    const ContentTime now = ContentRecord::Now();
    EXPECT_EQ(ContentRecord::ParseTime("2004/05/06 07:08:09"), (ContentTime{2004, 5, 6, 7, 8, 9}));
    // Two-digit years, missing seconds, and the hour and minute of now when missing.
    const ContentTime shortForm = ContentRecord::ParseTime("04/5/6");
    EXPECT_EQ(shortForm.year, 2004);
    EXPECT_EQ(shortForm.month, 5);
    EXPECT_EQ(shortForm.day, 6);
    EXPECT_EQ(shortForm.second, 0);
    EXPECT_EQ(shortForm.hour, now.hour);
    // Month 13 is no date: the current time stands in.
    const ContentTime bad = ContentRecord::ParseTime("2004/13/06 07:08:09");
    EXPECT_EQ(bad.year, now.year);
    // The fallback replaces the whole date, so the wrong month must not survive beside the current
    // year.
    EXPECT_NE(bad.month, 13);
    EXPECT_EQ(ContentRecord::FormatTime({2004, 5, 6, 7, 8, 9}), "2004/05/06 07:08:09");
    // Digits beyond int range must not overflow.
    EXPECT_EQ(ContentRecord::ParseTime("99999999999999/1/1").year, now.year);
}

TEST(ContentRecord, DisplayTextOfAnEmptyCommentNamesUserAndTime) {
    ContentRecord record(kContentText, "A", {2004, 5, 6, 7, 8, 9}, {});
    // The expected date is built with the default locale, so the test holds whatever language the
    // system uses.
    const std::string date = QLocale().toString(QDate(2004, 5, 6), QLocale::ShortFormat).toStdString();
    const std::string text = record.FormatDisplayText();
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test. The time after the date is left unchecked apart from the closing bracket.
    EXPECT_EQ(text.rfind("( A  " + date + " ", 0), 0u) << text;
    EXPECT_EQ(text.substr(text.size() - 2), " )");

    record.SetText("note");
    EXPECT_EQ(record.FormatDisplayText().rfind("note\r\n( A  ", 0), 0u);
}

TEST(ContentRecord, ImageContentsCarryAJpegRecordAndAThumbnail) {
    CRawImage image;
    test::MakeGradient(image, 400, 100);
    ContentRecord record;
    ASSERT_TRUE(record.SetImage("/photos/Shot 1.JPG", image));
    EXPECT_EQ(record.Kind(), kContentImage);
    EXPECT_EQ(record.GetText(), "Shot 1");
    // The longer side is brought to 120, so 400 by 100 shrinks to 120 by 30.
    EXPECT_EQ(record.Thumbnail().Width(), 120);
    EXPECT_EQ(record.Thumbnail().Height(), 30);

    // The file form is the bare JPEG, without the record's length.
    std::vector<uint8_t> file;
    ASSERT_TRUE(record.WriteTo(file));
    // The payload is the JPEG stream behind a four-byte length; WriteTo leaves those four bytes
    // out so that other programs can read the file.
    EXPECT_EQ(file.size() + 4, record.Payload().size());
    EXPECT_TRUE(std::equal(file.begin(), file.end(), record.Payload().begin() + 4));
    // FF D8 is the marker that starts every JPEG stream.
    EXPECT_EQ(file[0], 0xFF);
    EXPECT_EQ(file[1], 0xD8);

    CRawImage decoded;
    ASSERT_TRUE(record.DecodeImage(decoded));
    // JPEG loses detail, so the pictures are compared by signal-to-noise ratio and not byte by
    // byte.
    EXPECT_GT(test::Psnr(image, decoded), 35.0);

    // Copies own their payload and thumbnail.
    ContentRecord copy(record);
    // Changing the source after the copy shows whether the two still share anything.
    record.SetText("replaced");
    EXPECT_EQ(copy.Kind(), kContentImage);
    EXPECT_TRUE(copy.Thumbnail().IsValid());
    EXPECT_EQ(copy.Payload().size(), file.size() + 4);

    // A picture that is not valid leaves kind 3 without payload.
    ContentRecord empty;
    EXPECT_FALSE(empty.SetImage("/x.jpg", CRawImage()));
    // The kind alone does not promise a picture; callers have to look at the payload or at the
    // result of DecodeImage.
    EXPECT_EQ(empty.Kind(), kContentImage);
    EXPECT_TRUE(empty.Payload().empty());
    EXPECT_FALSE(empty.DecodeImage(decoded));
}

TEST(ContentRecord, SoundFilesAndUnreadableOnes) {
    const auto dir = kvtest::OutputDir("content_record");
    const auto wav = dir / "Memo.WAV";
    // These seven bytes are no complete WAV file. SetFile takes them as they are, and unlike a
    // picture's payload they get no length in front.
    kvtest::WriteAll(wav, {'R', 'I', 'F', 'F', 1, 2, 3});
    ContentRecord record;
    ASSERT_TRUE(record.SetFile(wav.string()));
    EXPECT_EQ(record.Kind(), kContentSound);
    EXPECT_EQ(record.GetText(), "Memo");
    EXPECT_EQ(record.Payload(), kvtest::ReadFile(wav));

    // The record still holds the first sound here. The failed call takes over the new name and has
    // to drop the old bytes, or Gone would play Memo.
    EXPECT_FALSE(record.SetFile((dir / "Gone.WAV").string()));
    EXPECT_EQ(record.Kind(), kContentSound);
    EXPECT_EQ(record.GetText(), "Gone");
    EXPECT_TRUE(record.Payload().empty());
}

TEST(ContentRecord, RescaleFollowsTheWidthsAndKeepsAreasVisible) {
    struct Case {
        AreaRect before;
        int32_t oldWidth, newWidth;
        AreaRect after;
    };
    const Case cases[] = {
        {{0, 0, 3, 3}, 200, 100, {0, 0, 2, 2}},
        {{10, 20, 50, 60}, 200, 100, {5, 10, 25, 30}},
        {{2000000000, 0, 2000000100, 100}, 1000, 2000, {2147483647, 0, 2147483647, 200}},
    };
    for (const Case& c : cases) {
        ContentRecord record(kContentText, "", {}, ContentArea(c.before, kShapeRectangle));
        // Both axes follow the ratio of the widths: from 200 to 100, the top 20 becomes 10 just as
        // the left 10 becomes 5. In the last case 2000000000 doubled exceeds 32 signed bits and
        // stops at 2147483647.
        record.Rescale(c.oldWidth, c.newWidth, 640, 480);
        EXPECT_EQ(record.Area().Rect(), c.after);
    }
}

TEST(ContentRecord, FontFaceWithoutTerminatorAndExtremeHeightsAreBounded) {
    Archive out;
    ContentFont font = ContentFont::Default();
    // The smallest int is written as a subtraction because 2147483648 does not fit an int. It has
    // no positive counterpart, so a limit check that simply negates it would overflow.
    font.height = -2147483647 - 1;
    font.width = 2147483647;
    // With every byte filled the name has no terminator, so reading it must stop at the field's
    // end.
    font.faceName.fill('A');
    font.Store(out);
    // The face name takes 32 of the 60 bytes, which leaves 28 for the numeric fields.
    ASSERT_EQ(out.data().size(), 60u);
    Archive in(out.data());
    ContentFont read;
    read.Load(in);
    EXPECT_EQ(read.height, -ContentFont::kMaxExtent);
    EXPECT_EQ(read.width, ContentFont::kMaxExtent);
    EXPECT_EQ(read.FaceNameUtf8(), std::string(31, 'A'));
    EXPECT_EQ(ContentFont::Default().FaceNameUtf8(), "ＭＳ Ｐゴシック");
}

TEST(ContentFont, FromFaceStoresWholeCp932Characters) {
    struct {
        std::string face;
        std::string stored;
    } const cases[] = {
        {"ＭＳ ゴシック", "ＭＳ ゴシック"},
        {"Font 😀 X", "Font ? X"},                             // CP932 lacks the character
        {std::string(40, 'B'), std::string(31, 'B')},         // room for 31 bytes and the NUL
        {"A" + std::string(10, '\0') + "B", "A"},             // the face ends at its NUL
        {std::string(30, 'C') + "あ", std::string(30, 'C')},  // no half of a double-byte character
    };
    for (const auto& c : cases) {
        // In the last case あ needs two bytes in CP932, but after 30 letters just one is free
        // before the NUL, so the whole character is dropped.
        const ContentFont font = ContentFont::FromFace(c.face, -11);
        EXPECT_EQ(font.FaceNameUtf8(), c.stored) << c.face;
        EXPECT_EQ(font.faceName.back(), '\0');
        EXPECT_EQ(font.height, -11);
        EXPECT_EQ(font.charSet, 1);
    }
    // The limit applies to the size of the number and keeps its sign.
    EXPECT_EQ(ContentFont::FromFace("A", -5000).height, -ContentFont::kMaxExtent);
}

TEST(JpegRecord, ShortAndBrokenRecords) {
    CRawImage image;
    // A record is a four-byte length, low byte first, and then the stream. The rows are no data, a
    // cut-off length, a length of zero, a huge length with one byte behind it, 8 declared but 4
    // held, and a correct length in front of bytes that are no JPEG.
    const std::vector<std::vector<uint8_t>> records = {
        {},
        {1, 0, 0},
        {0, 0, 0, 0},
        {0xFF, 0xFF, 0xFF, 0xFF, 1},
        {8, 0, 0, 0, 0xFF, 0xD8, 0xFF, 0xE0},  // declares more than it holds
        {4, 0, 0, 0, 'J', 'U', 'N', 'K'},
    };
    for (const auto& record : records) {
        EXPECT_FALSE(ReadJpegRecord(record, image));
        // The same image is passed each time and has to be invalid after every failure.
        EXPECT_FALSE(image.IsValid());
    }
}

}  // namespace
}  // namespace kv

namespace kv {
namespace {

TEST(JpegRecord, GreyStreamsDecodeToColourRows) {
    const auto dir = kvtest::OutputDir("content_record");
    const auto colour = test::MakeOutsideJpeg(dir, "for_grey", 33, 21);
    const auto grey = dir / "grey.jpg";
    // The grey file comes from the command-line JPEG tools, so both must be installed. The shell
    // reports the status of cjpeg, the last command in the pipe.
    ASSERT_EQ(
        std::system(("djpeg '" + colour.string() + "' | cjpeg -grayscale > '" + grey.string() + "'").c_str()),
        0);
    CRawImage image;
    DecodeJpegToImage(kvtest::ReadFile(grey), image);
    // A grey stream has one component, yet the image gets three bytes per pixel, so code that
    // reads rows needs no special case.
    ASSERT_EQ(image.Type(), kTypeBgr24);
    ASSERT_EQ(image.Width(), 33);
    // Row 20 is the last of 21, so a decoder that stops early would show here.
    const uint8_t* row = image.GetRow(20);
    for (int x = 0; x < 33; ++x) {
        // The one grey value has to be repeated in blue, green and red.
        EXPECT_EQ(row[3 * x], row[3 * x + 2]);
        EXPECT_EQ(row[3 * x + 1], row[3 * x + 2]);
    }
    EXPECT_GT(row[3 * 32], row[0]);  // the gradient survives
}

}  // namespace
}  // namespace kv
