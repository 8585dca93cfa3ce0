// Image-information rows: the default texts, the camera library's texts, the row fall-backs, which
// rows show, and the settings they are kept in. Also run under a German locale, whose decimal comma
// must reach no number and whose date format must reach the date row.

#include <gtest/gtest.h>

#include <QLocale>
#include <QTemporaryDir>

#include <algorithm>
#include <clocale>
#include <cstring>

#include "base/date_size_text.h"
#include "base/file_helpers.h"
#include "base/reg_settings.h"
#include "metadata/dsc_exif_formatter.h"
#include "metadata/image_info_source.h"
#include "metadata/tag_name_map.h"
#include "platform/registry.h"
#include "tests/support/exif_test_util.h"

using namespace kv;
using kvtest::E;
using kvtest::TiffWriter;

namespace {

// The path is complete because the direct registry:: calls get the whole key, while GetRegDword
// gets just kPreferenceSection for the same values.
const char kPrefKey[] = "SOFTWARE\\Kavero\\7321\\Preference";

// Copies the value in the host's byte order. The cases below read as intended on a little-endian
// host: the 64-bit 0x0000000300000001 becomes 01 00 00 00 03 00 00 00, which is numerator 1, then
// denominator 3.
template <class T>
std::vector<uint8_t> Bytes(T v) {
    std::vector<uint8_t> b(sizeof v);
    std::memcpy(b.data(), &v, sizeof v);
    return b;
}

// A little-endian TIFF with IFD0, an Exif IFD, a maker note and an ICC profile: a camera's values
// with a few stored in unusual types.
std::vector<uint8_t> MakeCameraTiff(const std::vector<uint8_t>& profile) {
    // The directories go in one after another, and each pointer is filled in once its target's
    // offset is known. The maker note must be added last, because its size is taken as everything
    // from its start to the end of the file.
    TiffWriter t(false);
    const std::vector<uint8_t> artist = {0x8E, 0x52, 0x93, 0x63, 0};  // "山田" in CP932
    // ASCII counts include the closing NUL, so "Kavero" counts 7. The Exif pointer is 0 here and
    // is set after the Exif directory has been added.
    t.AddIfd({{kTagMake, kExifAscii, 7, TiffWriter::Text("Kavero")},
              {kTagModel, kExifAscii, 6, TiffWriter::Text("Cam X")},
              {kTagXResolution, kExifRational, 1, t.U32({72, 1})},
              {0x0128, kExifShort, 1, t.U16({2, 0})},
              {0x0131, kExifAscii, 10, TiffWriter::Text("Edit 2.0 ")},
              {0x013B, kExifAscii, 5, artist},
              {kTagExifIfd, kExifLong, 1, t.U32({0})},
              {kTagIccProfile, kExifUndefined, static_cast<uint32_t>(profile.size()), profile}});
    // An eight-byte character code, then nine bytes of text ending in blanks and a tab. The size
    // less one drops the NUL that the literal adds, so the count is 17.
    const char commentBytes[] = "ASCII\0\0\0Hello  \t ";
    const std::vector<uint8_t> comment(commentBytes, commentBytes + sizeof commentBytes - 1);
    // Signed rationals are given as two's complement words: 0xFFFFFFFF over 3 is -1/3, and
    // 0xFFFFFFFE over 3 is -2/3. The maker note entry has count 0 and offset 0 until both are
    // patched below.
    const uint32_t exif = t.AddIfd({
        {0x829D, kExifRational, 1, t.U32({28, 10})},
        {0x8827, kExifShort, 1, t.U16({100, 0})},
        {0x9000, kExifUndefined, 4, TiffWriter::Text("0220", false)},
        {0x9003, kExifAscii, 20, TiffWriter::Text("2003:05:17 14:02:36")},
        {0x9201, kExifSRational, 1, t.U32({4, 2})},  // no 0x829A: the row falls back to this
        {0x9203, kExifSRational, 1, t.U32({0xFFFFFFFF, 3})},
        {0x9204, kExifSRational, 1, t.U32({0xFFFFFFFE, 3})},
        {0x9206, kExifFloat, 1, Bytes(1.5f)},
        {0x920A, kExifRational, 1, t.U32({7, 1})},  // no 0xA405: the 35 mm row stays empty
        {kTagMakerNote, kExifUndefined, 0, t.U32({0})},
        {kTagUserComment, kExifUndefined, static_cast<uint32_t>(comment.size()), comment},
        {0xA404, kExifDouble, 1, Bytes(2.0)},
    });
    t.SetPointer(kTagExifIfd, exif);
    const uint32_t note = t.AddIfd({{0, kExifUndefined, 4, TiffWriter::Text("VRK0", false)},
                                    {0x0100, kExifLong, 1, t.U32({3})},
                                    {0x0101, kExifLong, 1, t.U32({1})},
                                    {0x0104, kExifSRational, 1, t.U32({0xFFFFFFFE, 3})},
                                    {0x0D00, kExifByte, 1, {7, 0, 0, 0}},
                                    {0x0D02, kExifShort, 1, t.U16({0x1234, 0})}});
    // Two bytes of entry count, nine entries of 12 bytes, then four bytes of tag and type: 2 + 108
    // + 4 = 114 bytes into the directory. The 9 is the maker note's index in the list above, so
    // adding or removing an entry before it means changing this number.
    t.Patch32(exif + 2 + 9 * 12 + 4, t.Size() - note);  // the maker note's count
    t.SetPointer(kTagMakerNote, note);
    return t.Bytes();
}

std::string ExpectedDate() {
    // Short date and time in the user's formats: German day.month.year under de_DE.
    if (QLocale().name() == QLatin1String("de_DE")) {
        return "17.05.03 14:02:36";
    }
    return FormatDateTimeParts(2003, 5, 17, 14, 2, 36);
}

class ImageInfoRows : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // As the program does at start-up (Qt sets the C library's locale from the environment).
        std::setlocale(LC_ALL, "");
    }
    // The order matters: the configuration directory must point into this test's own folder before
    // the settings root and base are chosen, and the row tables come last because they read those
    // settings. Loading them for each test also undoes flags that an earlier test changed.
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        qputenv("XDG_CONFIG_HOME", dir_.filePath("config").toUtf8());
        SetRegistryRoot(RegRoot::CurrentUser);
        SetRegistryBaseFromString(kSettingsBaseString);
        profile_ = kvtest::MakeIccProfile(200);
        tiff_ = dir_.filePath("IMG_0001.TIF").toStdString();
        kvtest::WriteFile(tiff_, MakeCameraTiff(profile_));
        LoadExifRowTables();
    }
    // Ids without a label are left out. A missing key therefore means that there is no such row,
    // while an empty text means that the row exists but the file has no value for it.
    static std::map<int, std::string> Rows(const CImageInfoSource& source, int first, int last) {
        std::map<int, std::string> rows;
        for (int id = first; id <= last; ++id) {
            if (const std::string label = source.GetLabel(id); !label.empty()) {
                rows[id] = source.GetValueText(id);
            }
        }
        return rows;
    }
    // A new fixture object is made for each test, so each one gets a folder of its own, deleted
    // with its files when the object goes.
    QTemporaryDir dir_;
    std::vector<uint8_t> profile_;
    std::string tiff_;
};

TEST_F(ImageInfoRows, DefaultRulesByType) {
    CExifTags owner;
    // The sign of a signed rational comes out in front, whichever part held it: 1 over 0xFFFFFFFD
    // (-3) gives "-1/3", and 0 over -3 gives "0/3" without a sign. Floats print with six decimals,
    // doubles with an exponent, and the unknown type 13 gives an empty text.
    struct Case {
        uint16_t type;
        std::vector<uint8_t> value;
        const char* text;
    } cases[] = {
        {kExifByte, {200}, "200"},
        {kExifAscii, TiffWriter::Text("Kavero"), "Kavero"},
        {kExifShort, Bytes<uint16_t>(65535), "65535"},
        {kExifLong, Bytes<uint32_t>(4000000000u), "4000000000"},
        {kExifRational, Bytes<uint64_t>(0x0000000300000001ull), "1/3"},
        {kExifSRational, Bytes<uint64_t>(0x00000003FFFFFFFFull), "-1/3"},
        {kExifSRational, Bytes<uint64_t>(0xFFFFFFFD00000001ull), "-1/3"},
        {kExifSRational, Bytes<uint64_t>(0xFFFFFFFD00000000ull), "0/3"},
        {kExifSByte, {0xFE}, "-2"},
        {kExifUndefined, {1, 2}, "Undefined"},
        {kExifSShort, Bytes<int16_t>(-300), "-300"},
        {kExifSLong, Bytes<int32_t>(-70000), "-70000"},
        {kExifFloat, Bytes(-0.25f), "-0.250000"},
        {kExifDouble, Bytes(12345.678), "1.234568e+04"},
        {13, {1, 2, 3, 4}, ""},
    };
    for (const Case& c : cases) {
        // Tag 0x9999 and count 1 are the same for all the cases, so only the type and the bytes
        // can change the text.
        CExifEntry entry(&owner, 0, kExifIfdExif, 0x9999, c.type, 1);
        entry.SetRawValue(c.value.data(), c.value.size());
        EXPECT_EQ(FormatEntryValue(entry), c.text) << "type " << c.type;
    }
}

// With no formatter passed to the sources, the rows show the default text of each field type, such
// as "28/10" for a rational.
TEST_F(ImageInfoRows, FileWithoutTheLibraryTexts) {
    CExifInfoSource exif;
    CMakerNoteInfoSource maker;
    uint8_t quality = 0;
    uint16_t value = 0;
    // The two extra results come from the maker note: quality is the byte 7 of tag 0x0D00, and
    // value is the short 0x1234 of tag 0x0D02.
    ASSERT_TRUE(QueryImageInfoFromFile(tiff_, exif, maker, &quality, &value));
    EXPECT_TRUE(exif.IsLoaded());
    EXPECT_TRUE(maker.IsLoaded());
    EXPECT_EQ(quality, 7);
    EXPECT_EQ(value, 0x1234);
    EXPECT_EQ(exif.CameraModel(), "Cam X");
    EXPECT_EQ(exif.Profile().Bytes(), profile_);
    // The whole map is compared, so a row too many or too few fails as well. Row 7009 shows "4/2"
    // from tag 0x9201 because its first choice is absent, and row 7007 shows the CP932 bytes
    // converted to UTF-8.
    const std::map<int, std::string> expected = {
        {7000, ""},          {7001, "Kavero"},
        {7002, "Cam X"},     {7003, "72/1"},
        {7004, ""},          {7005, "2"},
        {7006, "Edit 2.0 "},  // only the user comment loses trailing blanks
        {7007, "山田"},      {7008, ""},
        {7009, "4/2"},       {7010, "28/10"},
        {7011, ""},          {7012, "100"},
        {7013, "Undefined"}, {7014, "2003:05:17 14:02:36"},
        {7015, "-1/3"},      {7016, "-2/3"},
        {7017, ""},          {7018, "1.500000"},
        {7019, ""},          {7020, ""},
        {7021, ""},          {7022, "7/1"},
        {7023, ""},          {7024, ""},
        {7025, ""},          {7026, ""},
        {7027, ""},          {7028, "2.000000e+00"},
        {7029, ""},          {7030, ""},
        {7031, ""},          {7032, ""},
        {7033, ""},          {7034, "Undefined"},
    };
    EXPECT_EQ(Rows(exif, kFirstExifRow, kLastExifRow), expected);
    const std::map<int, std::string> expectedMaker = {{7500, "3"}, {7501, "1"}, {7502, ""}, {7503, "-2/3"}};
    EXPECT_EQ(Rows(maker, kFirstMakerNoteRow, kLastMakerNoteRow), expectedMaker);
}

TEST_F(ImageInfoRows, FileWithTheLibraryTexts) {
    // Declared before the two sources that get its address, so it is destroyed after them.
    CDscExifFormatter formatter;
    CExifInfoSource exif(&formatter);
    CMakerNoteInfoSource maker(&formatter);
    ASSERT_TRUE(QueryImageInfoFromFile(tiff_, exif, maker));
    const std::map<int, std::string> rows = Rows(exif, kFirstExifRow, kLastExifRow);
    // The 4/2 of tag 0x9201 is a base-two logarithm: 2 to the power of -2 is 1/4 second. The
    // others follow from their fractions, 28/10 giving F2.8 and -2/3 giving -0.7.
    const std::pair<int, std::string> expected[] = {
        {7002, "Cam X"},  {7003, "72"},       {7005, "inch"},         {7009, "1/4"},
        {7010, "F2.8"},   {7012, "ISO 100"},  {7013, "Ver.0220"},     {7014, ExpectedDate()},
        {7016, "-0.7"},   {7018, "1.500000"},  // a float where the library takes a rational: the default text
        {7022, "7.0 mm"}, {7023, ""},         {7028, "2.000000e+00"}, {7034, "Hello"},
    };
    for (const auto& [id, text] : expected) {
        // at() throws when a row is absent, so a lost row cannot pass for one with an empty text.
        EXPECT_EQ(rows.at(id), text) << "row " << id;
    }
    const std::map<int, std::string> expectedMaker = {
        {7500, "夜景"}, {7501, "モノクロ"}, {7502, ""}, {7503, "-0.7"}};
    EXPECT_EQ(Rows(maker, kFirstMakerNoteRow, kLastMakerNoteRow), expectedMaker);
    // An edited comment replaces the cached text.
    exif.SetItemText(kRowUserComment, "新しい ");
    EXPECT_EQ(exif.GetValueText(kRowUserComment), "新しい");
}

TEST_F(ImageInfoRows, FilesThatGiveNoRows) {
    CExifInfoSource exif;
    CMakerNoteInfoSource maker;
    // Both sources are filled first, so the failing call that follows must also clear what they
    // held.
    ASSERT_TRUE(QueryImageInfoFromFile(tiff_, exif, maker));
    const std::string bmp = dir_.filePath("IMG_0001.BMP").toStdString();
    const std::string broken = dir_.filePath("broken.jpg").toStdString();
    // The bytes are those of the good TIFF, so it is the name ending in BMP that makes the query
    // refuse the file.
    kvtest::WriteFile(bmp, kvtest::ReadFile(tiff_));
    // A JPEG start marker and an APP1 segment of length 4. The length counts its own two bytes,
    // which leaves just "Ex", too short for the Exif signature.
    kvtest::WriteFile(broken, {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x04, 'E', 'x'});
    for (const std::string& path : {bmp, broken, dir_.filePath("missing.tif").toStdString()}) {
        // The value 99 occurs nowhere in the file, so finding it afterwards shows that a failed
        // query does not write to the result.
        uint8_t quality = 99;
        EXPECT_FALSE(QueryImageInfoFromFile(path, exif, maker, &quality)) << path;
        EXPECT_FALSE(exif.IsLoaded());
        EXPECT_FALSE(maker.IsLoaded());
        EXPECT_EQ(exif.GetValueText(7002), "");
        EXPECT_FALSE(exif.Profile().IsValid());
        EXPECT_EQ(quality, 99);
    }
}

TEST_F(ImageInfoRows, FileRows) {
    // The depth given is 24 bits per pixel, but the row shows 8, the bits of one channel.
    CFileInfoSource file(640, 480, 24);
    EXPECT_FALSE(file.IsLoaded());
    file.SetFile(tiff_);
    EXPECT_TRUE(file.IsLoaded());
    std::vector<std::string> labels;
    std::vector<int> ids;
    file.ListItems(labels, ids, 0);
    // The ids come in display order, not sorted. The file source lists all seven rows for 0,
    // whereas the Exif source in the next test lists its hidden rows for 0 and its shown rows for
    // 1.
    EXPECT_EQ(ids, (std::vector<int>{6136, 6138, 6133, 6135, 6241, 6242, 6243}));
    EXPECT_EQ(labels.front(), "名前");
    EXPECT_EQ(file.GetValueText(kRowFileName), "IMG_0001.TIF");
    EXPECT_EQ(file.GetValueText(kRowFileSize), FormatFileSize(tiff_));
    EXPECT_EQ(file.GetValueText(kRowImageWidth), "640 Pixels");
    EXPECT_EQ(file.GetValueText(kRowImageHeight), "480 Pixels");
    EXPECT_EQ(file.GetValueText(kRowBitDepth), "8");
    EXPECT_FALSE(file.GetValueText(kRowFileTime).empty());
    // An id that belongs to another source gives an empty text.
    EXPECT_EQ(file.GetValueText(7000), "");
}

TEST_F(ImageInfoRows, ShowFlagsComeFromAndGoToTheSettings) {
    // SetUp has already loaded the tables, so these values take effect only through the second
    // load below.
    registry::SetDword(RegistryRoot::CurrentUser, kPrefKey, "露出補正", 0);
    registry::SetString(RegistryRoot::CurrentUser, kPrefKey, "光源", "0");  // wrong type: shown
    LoadExifRowTables();
    // 35 Exif rows and 4 maker note rows. One hidden Exif row leaves the 34 counted further down.
    EXPECT_EQ(ExifRowFlags().GetCount(), 39u);

    CExifInfoSource exif;
    std::vector<std::string> labels;
    std::vector<int> ids;
    // The lists need no loaded file. ListItems also replaces what the vectors held: 7016 from this
    // call is gone after the next one.
    exif.ListItems(labels, ids, 0);
    EXPECT_EQ(ids, std::vector<int>{7016});
    EXPECT_EQ(labels, std::vector<std::string>{"露出補正"});
    exif.ListItems(labels, ids, 1);
    EXPECT_EQ(ids.size(), 34u);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), 7016), 0);
    EXPECT_EQ(ids.front(), 7000);
    CMakerNoteInfoSource maker;
    maker.ListItems(labels, ids, 1);
    EXPECT_EQ(ids, (std::vector<int>{7500, 7501, 7502, 7503}));

    ExifRowFlags().SetAt("露出補正", 1);
    ExifRowFlags().SetAt("カラーモード", 0);
    SaveExifRowVisibility();
    // The default of -1 is neither flag value, so a setting that was never written cannot pass.
    // The string stored for 光源 has become the number 1, and a label that had no setting is saved
    // as 1 too.
    EXPECT_EQ(GetRegDword(kPreferenceSection, "露出補正", -1), 1);
    EXPECT_EQ(GetRegDword(kPreferenceSection, "カラーモード", -1), 0);
    EXPECT_EQ(GetRegDword(kPreferenceSection, "光源", -1), 1);
    EXPECT_EQ(GetRegDword(kPreferenceSection, "(35mmフィルム換算)", -1), 1);

    // A label missing from the map is saved as hidden.
    ExifRowFlags().RemoveAll();
    SaveExifRowVisibility();
    EXPECT_EQ(GetRegDword(kPreferenceSection, "画像タイトル", -1), 0);
    // The zeros just saved are read back, so no Exif row is left to show.
    LoadExifRowTables();
    exif.ListItems(labels, ids, 1);
    EXPECT_TRUE(ids.empty());
}

TEST(ImageInfoLibraryTexts, TagsOutsideTheRows) {
    CExifTags owner;
    CDscExifFormatter formatter;
    // The flag handled is separate from the text: unit 1 is handled and yet empty, while false
    // leaves the text untouched so that the caller can use the default. The compression case is
    // 2/1 bits per pixel, and 2 / 24 is 8.33%.
    struct Case {
        uint16_t tag;
        uint16_t type;
        std::vector<uint8_t> value;
        uint16_t ifdIndex;
        bool handled;
        const char* text;
    } cases[] = {
        {0xA001, kExifShort, Bytes<uint16_t>(1), 0, true, "sRGB"},
        {0xA001, kExifShort, Bytes<uint16_t>(0xFFFF), 0, true, "Uncalibrated"},
        {0x9102, kExifRational, Bytes<uint64_t>(0x0000000100000002ull), 0, true, "8.33%"},
        {0x9102, kExifRational, Bytes<uint64_t>(0x0000000000000002ull), 0, false, ""},  // n/0: default text
        {0x0128, kExifShort, Bytes<uint16_t>(1), 0, true, ""},  // the library writes no unit for 1
        {0x0110, kExifAscii, TiffWriter::Text("Cam X"), 0, false, ""},
        {0x829D, kExifRational, Bytes<uint64_t>(0x0000000A0000001Cull), 1, false, ""},  // IFD1: not handled
        {0x829D, kExifShort, Bytes<uint16_t>(3), 0, false, ""},  // not a rational: default text
    };
    for (const Case& c : cases) {
        CExifEntry entry(&owner, c.ifdIndex, kExifIfdMain, c.tag, c.type, 1);
        entry.SetRawValue(c.value.data(), c.value.size());
        std::string text;
        EXPECT_EQ(formatter.FormatExifValue(entry, text, ""), c.handled) << std::hex << c.tag;
        EXPECT_EQ(text, c.text) << std::hex << c.tag;
    }
}

// The order of the tags counts: for row 7014, 0x9003 comes before 0x9004. Id 7035, one past the
// last Exif row, gives an empty label, which Rows takes as no row.
TEST(ImageInfoRowDefs, TagsParseWithOrWithoutPrefix) {
    EXPECT_EQ(GetExifRowDef(7017).tags, std::vector<uint16_t>{0x9205});
    EXPECT_EQ(GetExifRowDef(7027).tags, std::vector<uint16_t>{0xA403});
    EXPECT_EQ(GetExifRowDef(7014).tags, (std::vector<uint16_t>{0x9003, 0x9004}));
    EXPECT_EQ(GetExifRowDef(7500).label, "シーンセレクトモード");
    EXPECT_TRUE(GetExifRowDef(7035).label.empty());
    EXPECT_EQ(GetExifRegionIndex(), 0);
}

// The last argument picks the decoding: 0 ASCII, 1 JIS, 2 little-endian UTF-16, and 3 gives
// nothing. Text stops at the first NUL, so "c" and "B" are dropped. The JIS result keeps its
// trailing blank, since trimming is left to the row that shows the comment.
TEST(ImageInfoUserComment, CharacterCodes) {
    const uint8_t jis[] = {0x1B, '$', 'B', 0x3B, 0x33, 0x45, 0x44, 0x1B, '(', 'B', ' ', 0};
    const uint8_t unicode[] = {0x71, 0x5C, 0x30, 0x75, 'A', 0, 0, 0, 'B', 0};
    const uint8_t ascii[] = {'a', 'b', 0, 'c'};
    EXPECT_EQ(FormatUserComment(ascii, sizeof ascii, 0), "ab");
    EXPECT_EQ(FormatUserComment(jis, sizeof jis, 1), "山田 ");
    EXPECT_EQ(FormatUserComment(unicode, sizeof unicode, 2), "山田A");
    EXPECT_EQ(FormatUserComment(ascii, sizeof ascii, 3), "");
}

}  // namespace
