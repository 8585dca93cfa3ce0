/*
 * Checks how a document body is read from and written to its file format, with a separate encoder
 * as the judge. Some tests describe a document in JSON, have the encoder turn it into bytes and
 * compare the loaded fields with the literals in the JSON. Others fill a body in memory, then
 * store and reload it, or undo the byte substitution and look at the stored layout. The JSON text,
 * the constants and the expected values must therefore change together.
 */
#include "annotation/document/photo_doc_body.h"
#include "annotation/document/jpeg_record.h"
#include "doc_test_util.h"
#include "platform/archive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace kv {
namespace {

namespace fs = std::filesystem;

// The main JPEG is made in this size, and the imageInfo list in DocumentJson repeats it as 64 and
// 48.
constexpr int kImageWidth = 64;
constexpr int kImageHeight = 48;
// The same bytes as payloadHex 524946461020 in DocumentJson. The points below likewise repeat the
// list of its first item.
const std::vector<uint8_t> kSoundBytes = {'R', 'I', 'F', 'F', 0x10, 0x20};
const std::vector<AreaPoint> kPoints = {{0, 0}, {10, 5}, {3, 9}};

// Members are initialised in the order they are declared, so dir has to stay first: both JPEGs are
// written into it.
struct Fixture {
    fs::path dir = kvtest::OutputDir("photo_doc_body");
    fs::path jpeg = test::MakeOutsideJpeg(dir, "main", kImageWidth, kImageHeight);
    fs::path contentJpeg = test::MakeOutsideJpeg(dir, "content", 32, 24);
};

// Built on the first call and then kept, so each JPEG is encoded once per run and not before a
// test asks for it.
Fixture& Files() {
    static Fixture fixture;
    return fixture;
}

// One document of every kind of content, in the tree 0, 1, 2, 0.
std::string DocumentJson(const std::string& magic, const std::string& version, const std::string& mainJpeg,
                         const std::string& extra) {
    const std::string font =
        R"({"height": -20, "weight": 700, "italic": 1, "charSet": 128, "pitchAndFamily": 34, "faceHex": "417269616c"})";
    // The extra text is pasted in after the last member, so it must be empty or start with a
    // comma.
    return R"({"magic": ")" + magic + R"(", "version": ")" + version +
           R"(", "identifier": "Kavero test", "title": "港の写真",
  "imageInfo": [11, 1, 64, 48, 96.0, 96.0, 3, 8], "jpeg": ")" +
           mainJpeg + R"(",
  "contents": [
    {"level": 0, "kind": 1, "shape": 4, "rect": [1, 2, 30, 40], "text": "船です", "user": "A",
     "time": "2004/05/06 07:08:09", "font": )" +
           font + R"(, "color": 255, "points": [[0, 0], [10, 5], [3, 9]]},
    {"level": 1, "kind": 2, "shape": 2, "rect": [5, 5, 20, 20], "text": "Memo", "user": "B",
     "time": "2005/06/07 08:09:10", "payloadHex": "524946461020"},
    {"level": 2, "kind": 3, "shape": 3, "rect": [6, 7, 8, 9], "text": "Pic", "user": "C",
     "time": "2006/07/08 09:10:11", "payloadJpegFile": ")" +
           Files().contentJpeg.string() + R"(",
     "thumbnail": {"type": 11, "width": 5, "height": 3, "fill": [1, 2, 3]}},
    {"level": 0, "kind": 1, "shape": 1, "rect": [0, 0, 1, 1], "text": "end", "user": "D",
     "time": "2007/08/09 10:11:12"}
  ],
  "profileHex": "0011223344", "cameraModel": "CAM-1", "sourceKind": 2, "readOnly": 1, "originState": 2)" +
           extra + "}";
}

TEST(PhotoDocBody, ReadsFilesOfEveryVersion) {
    struct Case {
        const char* magic;
        const char* version;
        bool substituted;
    };
    // 1.1 and 1.51 occur both plain and substituted. The two forms share a file name, which works
    // because Encode returns the bytes before the next case overwrites the file.
    const Case cases[] = {
        {"#7321", "1.51", false}, {"#7320", "1.1", false}, {"#7320", "1.0", true}, {"#7320", "1.01", true},
        {"#7320", "1.1", true},   {"#7320", "1.2", true},  {"#7320", "1.3", true}, {"#7321", "1.4", true},
        {"#7321", "1.5", true},   {"#7321", "1.51", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.magic) + " " + c.version + (c.substituted ? " substituted" : " plain"));
        // The comparisons below are exact: stod and the compiler round the same decimal text to
        // the same double, so for 1.2 the test v > 1.2 is false and v >= 1.2 is true.
        const double v = std::stod(c.version);
        // Passing the nibble map makes the encoder substitute bytes; without it the file stays
        // plain.
        const std::string extra = c.substituted ? ", \"nibbleMap\": " + test::NibbleMapJson() : "";
        const auto file = test::Encode(Files().dir, std::string("v") + c.version,
                                       DocumentJson(c.magic, c.version, Files().jpeg.string(), extra));
        EXPECT_EQ(PhotoDocBody::IsPlainStream(file), !c.substituted);

        PhotoDocBody body;
        ASSERT_NO_THROW(body.Load(file));
        EXPECT_EQ(body.version, c.version);
        EXPECT_EQ(body.title, "港の写真");
        EXPECT_EQ(body.mainImage.Width(), kImageWidth);
        EXPECT_EQ(body.mainImage.Height(), kImageHeight);
        EXPECT_EQ(body.mainImage.Type(), kTypeBgr24);
        ASSERT_EQ(body.contents.size(), 4u);
        const int32_t levels[] = {0, 1, 2, 0};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(body.contents[i].level, levels[i]);
        }

        const ContentRecord& text = body.contents[0].record;
        const ContentRecord& sound = body.contents[1].record;
        const ContentRecord& image = body.contents[2].record;
        EXPECT_EQ(text.GetText(), "船です");
        EXPECT_EQ(text.CreationTime(), (ContentTime{2004, 5, 6, 7, 8, 9}));
        EXPECT_EQ(text.Area().Rect(), (AreaRect{1, 2, 30, 40}));
        // The JSON contents are the same for each version, so a field that an old version lacks
        // must come back as its default. 1.0 gives no user name while 1.01 does, and up to 1.01 an
        // item reads as text in a rectangle.
        EXPECT_EQ(text.UserName(), v > 1.0 ? "A" : "");
        EXPECT_EQ(sound.Kind(), v > 1.01 ? kContentSound : kContentText);
        EXPECT_EQ(image.Area().Shape(), v > 1.01 ? kShapeEllipse : kShapeRectangle);
        EXPECT_EQ(sound.Payload(), v > 1.2 ? kSoundBytes : std::vector<uint8_t>{});
        EXPECT_EQ(image.Thumbnail().IsValid(), v > 1.2);
        if (v > 1.2) {
            EXPECT_EQ(image.Thumbnail().Width(), 5);
            // The fill 1, 2, 3 repeats every three bytes, so byte 3 starts the second pixel and
            // must be 1. Looking at row 1 instead of row 0 also tests where a row begins.
            EXPECT_EQ(image.Thumbnail().GetRow(1)[3], 1);
            CRawImage decoded;
            EXPECT_TRUE(image.DecodeImage(decoded));
            EXPECT_EQ(decoded.Width(), 32);
        }
        if (v > 1.3) {
            EXPECT_EQ(text.Font().height, -20);
            EXPECT_EQ(text.Font().weight, 700);
            EXPECT_EQ(text.Font().charSet, 128);
            EXPECT_EQ(text.Font().FaceNameUtf8(), "Arial");
            EXPECT_EQ(text.TextColor(), 255u);
        } else {
            EXPECT_EQ(text.Font(), ContentFont::Default());
            EXPECT_EQ(text.TextColor(), 0u);
        }
        EXPECT_EQ(text.Area().PointList().Points(), v > 1.4 ? kPoints : std::vector<AreaPoint>{});
        EXPECT_EQ(body.profile, (std::vector<uint8_t>{0x00, 0x11, 0x22, 0x33, 0x44}));
        EXPECT_EQ(body.cameraModel, v > 1.5 ? "CAM-1" : "");
        EXPECT_EQ(body.sourceKind, v > 1.5 ? 2 : 0);
        EXPECT_EQ(body.readOnly, 1);
        EXPECT_EQ(body.originState, v >= 1.2 ? 2 : 1);

        const MainImageInfo info = PhotoDocBody::ReadHeaderOnly(file);
        EXPECT_EQ(info.width, kImageWidth);
        EXPECT_EQ(info.height, kImageHeight);
        EXPECT_EQ(info.type, kTypeBgr24);
    }
}

TEST(PhotoDocBody, StoredFileEqualsTheEncodersBytesAndNeverReadsAsPlain) {
    const auto original =
        test::Encode(Files().dir, "original", DocumentJson("#7321", "1.51", Files().jpeg.string(), ""));
    PhotoDocBody body;
    body.Load(original);
    // The expected file is encoded with this identifier, and its length also enters timeAt below.
    body.identifier = "Kavero test";

    // The same body as the encoder writes it, with the main image as our encoder codes it.
    const fs::path ours = Files().dir / "reencoded.jpg";
    // JPEG is lossy, so storing the decoded image cannot give back the outside encoder's stream.
    // Coding the same pixels at the same quality gives the expected file the stream that Store
    // should produce.
    kvtest::WriteAll(ours, EncodeImageToJpeg(body.mainImage, body.jpegQuality));
    const auto expected =
        test::Encode(Files().dir, "expected", DocumentJson("#7321", "1.51", ours.string(), ""));

    std::vector<uint8_t> stored;
    std::string error;
    ASSERT_TRUE(body.Store(stored, &error)) << error;
    EXPECT_FALSE(PhotoDocBody::IsPlainStream(stored));
    // Byte 0 is the length of the magic, so its five characters start at 1.
    EXPECT_NE(std::memcmp(stored.data() + 1, "#7321", 5), 0);

    std::vector<uint8_t> plain = test::Unsubstitute(stored);
    // Header: magic, version, identifier, then the save time (19 characters) that only we know.
    const size_t timeAt = 6 + 5 + 1 + body.identifier.size() + 1;
    // Here timeAt is 6 + 5 + 1 + 11 + 1 = 24, with a length byte before each string. Byte 23 is
    // then the length of the time, and finding 19 there confirms the offset before anything is
    // patched.
    ASSERT_EQ(plain[timeAt - 1], 19);
    ASSERT_EQ(plain.size(), expected.size());
    std::copy_n(expected.begin() + timeAt, 19, plain.begin() + timeAt);
    EXPECT_TRUE(plain == expected);

    // Substitution moves every nibble value.
    for (int b = 0; b < 256; ++b) {
        EXPECT_EQ(PhotoDocBody::LoadMap()[PhotoDocBody::StoreMap()[b]], b);
    }
    // An identity map would pass the loop above, so one byte is checked to really change.
    EXPECT_NE(PhotoDocBody::StoreMap()[0x33], 0x33);
}

TEST(PhotoDocBody, TreeTokensFollowTheLevels) {
    PhotoDocBody body;
    for (int32_t level : {0, 1, 2, 0}) {
        ContentTreeItem item;
        item.level = level;
        item.record.SetText("t");
        body.contents.push_back(item);
    }
    std::vector<uint8_t> stored;
    ASSERT_TRUE(body.Store(stored));
    const std::vector<uint8_t> plain = test::Unsubstitute(stored);

    // The four records have equal content and the level is not part of a record, so one stored
    // size serves to skip each of them.
    Archive record;
    body.contents[0].record.Store(record);
    const size_t recordSize = record.data().size();
    // Empty identifier, title and image: header 32 bytes, image information 32, title 1, JPEG 4.
    Archive ar(plain);
    // The 32 header bytes are 6 for the magic, 5 for the version, 1 for the empty identifier and
    // 20 for the time, length bytes included.
    ar.skip(32 + 32 + 1 + 4);
    ASSERT_EQ(ar.readInt32(), 4);
    std::vector<int32_t> tokens;
    int records = 0;
    while (records < 4) {
        tokens.push_back(ar.readInt32());
        if (tokens.back() == 3) {
            ar.skip(recordSize);
            ++records;
        }
    }
    // 3 announces a record, 1 steps a level down and 2 a level up. Levels 0, 1, 2 give 3, 1 3, 1
    // 3, and the return from 2 to 0 takes two steps, 2 2, before the last 3.
    EXPECT_EQ(tokens, (std::vector<int32_t>{3, 1, 3, 1, 3, 2, 2, 3}));
}

TEST(PhotoDocBody, DamagedSectionsFallBackAndBadHeadersFail) {
    const auto whole =
        test::Encode(Files().dir, "whole", DocumentJson("#7321", "1.51", Files().jpeg.string(), ""));

    // Broken off inside the third of four records (just after its text): the first two stay.
    const std::vector<uint8_t> marker{3, 'P', 'i', 'c'};
    // The search works on the raw bytes because this file was encoded without a nibble map.
    const auto at = std::search(whole.begin(), whole.end(), marker.begin(), marker.end());
    ASSERT_NE(at, whole.end());
    const size_t cut = static_cast<size_t>(at - whole.begin()) + marker.size();
    const auto broken = test::Encode(
        Files().dir, "broken",
        DocumentJson("#7321", "1.51", Files().jpeg.string(), ", \"truncate\": " + std::to_string(cut)));
    PhotoDocBody body;
    PhotoDocBody::LoadReport report = body.Load(broken);
    EXPECT_EQ(body.contents.size(), 2u);
    // The JSON says 1 and 2 for these two, but they are lost with the cut, so the defaults 0 and 1
    // must appear.
    EXPECT_EQ(body.readOnly, 0);
    EXPECT_EQ(body.originState, 1);
    EXPECT_TRUE(body.mainImage.IsValid());
    // The loss is reported, with the count the file gave.
    EXPECT_FALSE(report.complete);
    EXPECT_EQ(report.declaredContents, 4);

    // Broken off inside the main image's stream: no image, no contents, no count.
    const std::vector<uint8_t> soi{0xFF, 0xD8, 0xFF};
    const auto image = std::search(whole.begin(), whole.end(), soi.begin(), soi.end());
    ASSERT_NE(image, whole.end());
    const auto cutImage =
        test::Encode(Files().dir, "cut_image",
                     DocumentJson("#7321", "1.51", Files().jpeg.string(),
                                  ", \"truncate\": " + std::to_string(image - whole.begin() + 100)));
    // The body still holds an image and two items from the previous file, so the empty results
    // also show that Load clears what was there.
    report = body.Load(cutImage);
    EXPECT_FALSE(report.complete);
    EXPECT_EQ(report.declaredContents, -1);
    EXPECT_FALSE(body.mainImage.IsValid());
    EXPECT_TRUE(body.contents.empty());

    // A whole file reports nothing lost.
    report = body.Load(whole);
    EXPECT_TRUE(report.complete);
    EXPECT_EQ(report.declaredContents, 4);

    // A profile length of 0x00A00000 loads no profile.
    const auto bigProfile =
        test::Encode(Files().dir, "big_profile",
                     DocumentJson("#7321", "1.51", Files().jpeg.string(), ", \"profileLength\": 10485760"));
    body.Load(bigProfile);
    EXPECT_TRUE(body.profile.empty());
    EXPECT_EQ(body.contents.size(), 4u);

    // Levels the tree cannot hold are pulled back: a first item below the top, a climb above it.
    const auto levels = test::Encode(Files().dir, "levels", R"({"contents": [
        {"level": 1, "text": "a"}, {"level": 0, "text": "b"}, {"level": 1, "text": "c"}],
        "nibbleMap": )" + test::NibbleMapJson() + "}");
    body.Load(levels);
    ASSERT_EQ(body.contents.size(), 3u);
    // Levels 1, 0, 1 come back as 0, 0, 1. The first item has nothing above it to hang from, while
    // the third keeps level 1 under the second.
    EXPECT_EQ(body.contents[0].level, 0);
    EXPECT_EQ(body.contents[1].level, 0);
    EXPECT_EQ(body.contents[2].level, 1);

    // A bad magic is an archive error of cause 5; a file ending in the header or the image
    // information fails as well.
    const auto badMagic = test::Encode(Files().dir, "bad_magic", R"({"magic": "#7322"})");
    try {
        body.Load(badMagic);
        FAIL() << "a bad magic loaded";
    } catch (const ArchiveError& e) {
        EXPECT_EQ(e.cause(), ArchiveError::Cause::BadIndex);
    }
    // In this file the header takes 43 bytes and the image information the next 32. So 3 ends in
    // the magic, 20 in the identifier, 40 in the save time and 70 in the image information.
    for (size_t size : {size_t{0}, size_t{3}, size_t{20}, size_t{40}, size_t{70}}) {
        const std::vector<uint8_t> shortFile(whole.begin(),
                                             whole.begin() + static_cast<std::ptrdiff_t>(size));
        EXPECT_THROW(body.Load(shortFile), ArchiveError) << size;
    }
}

TEST(PhotoDocBody, StoreAndLoadKeepEverything) {
    PhotoDocBody body(90);
    body.title = "Harbour";
    test::MakeGradient(body.mainImage, 300, 200);
    body.profile.assign(3000, 0x42);
    body.cameraModel = "CAM-2";
    body.sourceKind = 1;
    body.readOnly = 1;
    body.originState = 2;

    ContentTreeItem text;
    text.record = ContentRecord(kContentText, "山田", {2010, 1, 2, 3, 4, 5}, ContentArea(kPoints));
    text.record.SetText("コメント");
    ContentFont font = ContentFont::Default();
    font.height = -24;
    text.record.SetFont(font);
    text.record.SetTextColor(0x00FF00);
    ContentTreeItem image;
    image.level = 1;
    CRawImage picture;
    test::MakeGradient(picture, 200, 160);
    image.record.SetImage("/p/Pic.jpg", picture);
    ContentTreeItem sound;
    sound.level = 2;
    sound.record.CopyPayloadFrom(kSoundBytes);
    sound.record.SetKind(kContentSound);
    body.contents = {text, image, sound};

    std::vector<uint8_t> stored;
    std::string error;
    ASSERT_TRUE(body.Store(stored, &error)) << error;
    PhotoDocBody back;
    back.Load(stored);
    EXPECT_EQ(back.title, body.title);
    // The main image passes through JPEG and cannot be compared exactly. 35 dB allows a mean
    // squared error of about 65025 / 3162 = 20.6, roughly 4.5 levels per sample. Psnr gives 0 for
    // unequal sizes, so this checks the size too.
    EXPECT_GT(test::Psnr(body.mainImage, back.mainImage), 35.0);
    EXPECT_EQ(back.profile, body.profile);
    EXPECT_EQ(back.cameraModel, "CAM-2");
    EXPECT_EQ(back.sourceKind, 1);
    EXPECT_EQ(back.readOnly, 1);
    EXPECT_EQ(back.originState, 2);
    ASSERT_EQ(back.contents.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        const ContentRecord& a = body.contents[i].record;
        const ContentRecord& b = back.contents[i].record;
        EXPECT_EQ(back.contents[i].level, body.contents[i].level);
        EXPECT_EQ(b.Kind(), a.Kind());
        EXPECT_EQ(b.GetText(), a.GetText());
        EXPECT_EQ(b.UserName(), a.UserName());
        EXPECT_EQ(b.CreationTime(), a.CreationTime());
        EXPECT_EQ(b.Area(), a.Area());
        EXPECT_EQ(b.Payload(), a.Payload());
        EXPECT_EQ(b.Font(), a.Font());
        EXPECT_EQ(b.TextColor(), a.TextColor());
        EXPECT_EQ(b.Thumbnail().Width(), a.Thumbnail().Width());
        EXPECT_EQ(b.Thumbnail().Height(), a.Thumbnail().Height());
    }
}

TEST(PhotoDocBody, StoreRefusesWhatCannotBeReadBack) {
    PhotoDocBody body;
    test::MakeGradient(body.mainImage, 16, 16);
    body.contents.resize(1);
    body.contents[0].record.SetText("ok");
    std::vector<uint8_t> stored;
    std::string error;

    // Text CP932 cannot hold fails the save and names the text.
    body.contents[0].record.SetText("smile \xF0\x9F\x98\x80");
    // The four bytes after the word are U+1F600 in UTF-8, a character outside CP932.
    EXPECT_FALSE(body.Store(stored, &error));
    EXPECT_NE(error.find("smile"), std::string::npos) << error;
    body.contents[0].record.SetText("ok");

    // A profile the reader would not read back is left out, and the save says so.
    body.profile.assign(PhotoDocBody::kMaxProfileBytes + 1, 7);
    std::vector<std::string> notes;
    // One byte over the limit is enough to lose the profile, yet the save succeeds, so the note is
    // what tells the caller.
    ASSERT_TRUE(body.Store(stored, &error, &notes));
    EXPECT_EQ(notes.size(), 1u);
    PhotoDocBody back;
    back.Load(stored);
    EXPECT_TRUE(back.profile.empty());
    ASSERT_EQ(back.contents.size(), 1u);
    EXPECT_EQ(back.contents[0].record.GetText(), "ok");
    body.profile.clear();

    // A main image that cannot be coded as JPEG fails the save instead of losing the photo.
    ASSERT_TRUE(body.mainImage.Create(kStoreHeap, 8, 8, kTypeGrey8, 1));
    EXPECT_FALSE(body.Store(stored, &error));
    EXPECT_FALSE(error.empty());
}

TEST(PhotoDocBody, MailCopyShrinksImageAndContents) {
    PhotoDocBody body;
    test::MakeGradient(body.mainImage, 640, 480);
    ContentTreeItem item;
    CRawImage picture;
    test::MakeGradient(picture, 800, 600);
    item.record.SetImage("/p/Big.jpg", picture);
    item.record.Area().SetRect({0, 0, 100, 100});
    body.contents = {item};
    body.contents.push_back(item);
    body.contents.back().level = 1;

    PhotoDocBody mail(body);
    mail.FitForMail();
    EXPECT_EQ(mail.mainImage.Width(), 640);
    // The main image keeps its 640 pixels of width, so the area on it must not be scaled either.
    EXPECT_EQ(mail.contents[0].record.Area().Rect(), (AreaRect{0, 0, 100, 100}));
    CRawImage decoded;
    ASSERT_TRUE(mail.contents[0].record.DecodeImage(decoded));
    // The 800 x 600 picture shrinks by 640 / 800 = 0.8, and 600 x 0.8 = 480 keeps the proportions.
    EXPECT_EQ(decoded.Width(), 640);
    EXPECT_EQ(decoded.Height(), 480);
    // SetImage took this text from /p/Big.jpg, without folder and extension, and shrinking leaves
    // it alone.
    EXPECT_EQ(mail.contents[0].record.GetText(), "Big");
    // The original keeps its own contents.
    ASSERT_TRUE(body.contents[0].record.DecodeImage(decoded));
    EXPECT_EQ(decoded.Width(), 800);

    // The second item is at level 1 and goes; the first, at level 0, stays.
    mail.RemoveSubContents();
    EXPECT_EQ(mail.contents.size(), 1u);
}

}  // namespace
}  // namespace kv
