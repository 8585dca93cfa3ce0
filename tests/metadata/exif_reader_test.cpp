// The Exif reader against exiv2 and exiftool on generated fixtures, hand-made structures for the
// cases the tools do not make, and a corpus of malformed files.

#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "camproc/vrw_format.h"
#include "metadata/exif_tags.h"
#include "tests/metadata/exiftool_oracle.h"
#include "tests/support/exif_test_util.h"

using namespace exif_test;
using namespace kvtest;

namespace {

std::string TypeName(uint16_t type) {
    static const char* const kNames[] = {"",          "Byte",  "Ascii",     "Short",  "Long",
                                         "Rational",  "SByte", "Undefined", "SShort", "SLong",
                                         "SRational", "Float", "Double"};
    return type <= 12 ? kNames[type] : "?";
}

std::string Utf16LeToUtf8(const std::vector<uint8_t>& b) {
    std::string out;
    for (size_t i = 0; i + 1 < b.size(); i += 2) {
        unsigned c = b[i] | (b[i + 1] << 8);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The value as exiv2 prints it with -PExgycv.
std::string ValueText(const CExifEntry& e) {
    std::ostringstream s;
    if (e.type == kExifAscii) {
        return e.GetText();
    }
    if (e.tag == kTagUserComment && e.kind == kExifIfdExif) {
        int code = -1;
        auto text = e.GetUserComment(code);
        if (!text) {
            return "?";
        }
        static const char* const kCharset[] = {"Ascii", "Jis", "Unicode", "Undefined"};
        std::string decoded = code == 2 ? Utf16LeToUtf8(*text) : std::string(text->begin(), text->end());
        decoded = decoded.substr(0, decoded.find('\0'));
        return std::string("charset=") + kCharset[code] + " " + decoded;
    }
    for (uint32_t i = 0; i < e.count; ++i) {
        if (i) {
            s << ' ';
        }
        switch (e.type) {
            case kExifShort:
                s << e.GetShort(i);
                break;
            case kExifSShort:
                s << static_cast<int16_t>(e.GetShort(i));
                break;
            case kExifLong:
                s << e.GetLong(i);
                break;
            case kExifSLong:
                s << static_cast<int32_t>(e.GetLong(i));
                break;
            case kExifRational:
            case kExifSRational: {
                ExifRational r = e.GetRational(i);
                s << (r.sign < 0 ? "-" : "") << r.numerator << '/' << r.denominator;
                break;
            }
            case kExifSByte:
                s << static_cast<int>(static_cast<int8_t>(e.GetByte(i)));
                break;
            default:
                s << static_cast<int>(e.GetByte(i));
                break;
        }
    }
    return s.str();
}

class ExifOracleFixtures : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = ScratchDir("exif_reader");
        WriteFile(dir + "/small.icc", MakeIccProfile(3000));
        WriteFile(dir + "/big.icc", MakeIccProfile(150000));  // three APP2 chunks
        std::vector<uint8_t> plain = PlainJpeg(dir);
        Sh("cjpeg -quality 80 " + Quote(dir + "/plain.ppm") + " > " + Quote(dir + "/thumb.jpg"));
        const auto write = [](std::vector<std::string> args) {
            const std::vector<std::string> common = {"-q",
                                                     "-overwrite_original",
                                                     "-JFIF:all=",
                                                     "-Make=TestMaker",
                                                     "-ImageDescription=desc",
                                                     "-XResolution=72",
                                                     "-YResolution=72",
                                                     "-ResolutionUnit=inches",
                                                     "-DateTimeOriginal=2003:05:17 14:02:36",
                                                     "-ExposureTime=1/125",
                                                     "-FNumber=2.8",
                                                     "-ISO=200",
                                                     "-ExposureCompensation=-1/3",
                                                     "-GPSLatitude=35.5",
                                                     "-GPSLatitudeRef=N",
                                                     "-GPSAltitude=10",
                                                     "-InteropIndex=R98"};
            args.insert(args.begin(), common.begin(), common.end());
            ExifTool::Shared().Run(args);
        };
        WriteFile(dir + "/ii.jpg", plain);
        WriteFile(dir + "/mm.jpg", plain);
        write({"-ExifByteOrder=II", "-Model=Cam 1", "-UserComment=hello",
               "-ThumbnailImage<=" + dir + "/thumb.jpg", "-ICC_Profile<=" + dir + "/big.icc",
               dir + "/ii.jpg"});
        write({"-ExifByteOrder=MM", "-Model=Cam 2", "-UserComment=h\xc3\xa9llo w\xc3\xb6rld",
               "-ThumbnailImage<=" + dir + "/thumb.jpg", "-ICC_Profile<=" + dir + "/small.icc",
               dir + "/mm.jpg"});
        Sh("convert " + Quote(dir + "/plain.ppm") + " -compress none " + Quote(dir + "/ii.tif"));
        Sh("tiffcp -B " + Quote(dir + "/ii.tif") + " " + Quote(dir + "/mm.tif"));
        for (const char* name : {"ii.tif", "mm.tif"}) {
            write({"-Model=Cam T", "-UserComment=tiff comment", "-ICC_Profile<=" + dir + "/small.icc",
                   dir + "/" + name});
        }
    }
    static std::string dir;
};
std::string ExifOracleFixtures::dir;

TEST_F(ExifOracleFixtures, EntriesProfileAndThumbnailEqualTheOracles) {
    const std::map<std::string, std::pair<uint16_t, uint16_t>> groups = {{"Image", {0, kExifIfdMain}},
                                                                         {"Photo", {0, kExifIfdExif}},
                                                                         {"GPSInfo", {0, kExifIfdGps}},
                                                                         {"Iop", {0, kExifIfdInterop}},
                                                                         {"Thumbnail", {1, kExifIfdMain}}};
    struct Case {
        const char* name;
        int32_t kind;
        bool bigEndian;
    };
    for (const Case& c : {Case{"ii.jpg", kExifKindJpeg, false}, Case{"mm.jpg", kExifKindJpeg, true},
                          Case{"ii.tif", kExifKindTiff, false}, Case{"mm.tif", kExifKindTiff, true}}) {
        SCOPED_TRACE(c.name);
        const std::string path = dir + "/" + c.name;
        Parsed p(ReadFile(path), c.kind);
        ASSERT_EQ(p.result, 0);
        EXPECT_EQ(p.tags.IsBigEndian(), c.bigEndian);

        std::map<std::pair<uint16_t, uint16_t>, int> perGroup;
        std::istringstream lines(Sh("exiv2 -PExgycv " + Quote(path) + " 2>/dev/null"));
        std::string line;
        int compared = 0;
        while (std::getline(lines, line)) {
            std::istringstream f(line);
            std::string tagHex, group, type;
            uint32_t count = 0;
            f >> tagHex >> group >> type >> count;
            auto g = groups.find(group);
            if (g == groups.end()) {
                continue;  // maker notes
            }
            std::string value;
            std::getline(f >> std::ws, value);
            const auto tag = static_cast<uint16_t>(std::stoul(tagHex, nullptr, 16));
            SCOPED_TRACE(line.substr(0, 60));
            CExifEntry* e = p.tags.FindEntry(tag, g->second.first, g->second.second);
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(TypeName(e->type), type);
            if (tag != kTagDateTimeOriginal) {
                EXPECT_EQ(e->count, count);
            }
            EXPECT_EQ(ValueText(*e), value);
            ++perGroup[g->second];
            ++compared;
        }
        EXPECT_GT(compared, 20);
        for (const auto& [key, n] : perGroup) {
            EXPECT_EQ(p.tags.CountEntries(key.first, key.second), n) << key.first << "/" << key.second;
        }
        EXPECT_EQ(p.tags.FindEntry(kTagDateTimeOriginal, 0, kExifIfdExif)->count, 20u);

        std::string icc = ExifTool::Shared().Run({"-b", "-ICC_Profile", path});
        ASSERT_FALSE(icc.empty());
        EXPECT_EQ(std::string(p.tags.IccProfile().begin(), p.tags.IccProfile().end()), icc);

        std::string thumb = ExifTool::Shared().Run({"-b", "-ThumbnailImage", path});
        int64_t size = 0;
        int kind = 0;
        if (thumb.empty()) {
            EXPECT_EQ(p.tags.GetThumbnailInfo(size, kind), -1);
            continue;
        }
        ASSERT_EQ(p.tags.GetThumbnailInfo(size, kind), 0);
        EXPECT_EQ(kind, 2);
        std::vector<uint8_t> bytes(static_cast<size_t>(size));
        ASSERT_EQ(p.tags.ReadThumbnailJpeg(bytes.data(), bytes.size()), 0);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), thumb);
    }
    EXPECT_EQ(ReadFile(dir + "/big.icc").size(),
              Parsed(ReadFile(dir + "/ii.jpg"), 0).tags.IccProfile().size());
}

// cjpeg writes a JFIF APP0 first and exiftool puts the Exif APP1 behind it, as many cameras and
// editors do; an XMP APP1 ahead of the Exif one is passed over as well.
TEST_F(ExifOracleFixtures, ExifAfterOtherApplicationSegmentsIsRead) {
    const std::string path = dir + "/jfif.jpg";
    Sh("cjpeg " + Quote(dir + "/plain.ppm") + " > " + Quote(path));
    ExifTool::Shared().Run({"-q", "-overwrite_original", "-Make=Maker", "-Model=X",
                            "-DateTimeOriginal=2020:01:02 03:04:05", "-ExposureTime=1/60",
                            "-ThumbnailImage<=" + dir + "/thumb.jpg", "-ICC_Profile<=" + dir + "/small.icc",
                            path});
    std::vector<uint8_t> bytes = ReadFile(path);
    ASSERT_EQ(bytes[3], 0xE0);  // JFIF first
    // The same file with an XMP APP1 between the JFIF and the Exif segment.
    std::vector<uint8_t> withXmp = bytes;
    const std::string xmp = std::string("http://ns.adobe.com/xap/1.0/\0", 29) + "<x:xmpmeta/>";
    std::vector<uint8_t> segment = {0xFF, 0xE1, 0, static_cast<uint8_t>(xmp.size() + 2)};
    segment.insert(segment.end(), xmp.begin(), xmp.end());
    const size_t afterJfif = 4 + ((bytes[4] << 8) | bytes[5]);
    withXmp.insert(withXmp.begin() + static_cast<std::ptrdiff_t>(afterJfif), segment.begin(), segment.end());

    const std::string thumb = ExifTool::Shared().Run({"-b", "-ThumbnailImage", path});
    ASSERT_FALSE(thumb.empty());
    for (const std::vector<uint8_t>* file : {&bytes, &withXmp}) {
        Parsed p(*file, kExifKindJpeg);
        ASSERT_EQ(p.result, 0);
        EXPECT_GT(p.tags.Base(), 20);
        EXPECT_EQ(GetCameraModelText(p.tags), "X");
        EXPECT_EQ(p.tags.FindEntry(kTagMake, 0, kExifIfdMain)->GetText(), "Maker");
        EXPECT_EQ(p.tags.FindEntry(kTagDateTimeOriginal, 0, kExifIfdExif)->GetText(), "2020:01:02 03:04:05");
        EXPECT_EQ(p.tags.FindEntry(33434, 0, kExifIfdExif)->GetRational(0).denominator, 60u);
        int64_t size = 0;
        int kind = 0;
        ASSERT_EQ(p.tags.GetThumbnailInfo(size, kind), 0);
        std::vector<uint8_t> read(static_cast<size_t>(size));
        ASSERT_EQ(p.tags.ReadThumbnailJpeg(read.data(), read.size()), 0);
        EXPECT_EQ(std::string(read.begin(), read.end()), thumb);
        EXPECT_EQ(p.tags.IccProfile(), ReadFile(dir + "/small.icc"));
    }
    // No Exif segment before the frame header: refused, the profile still collected.
    const std::string bare = dir + "/jfif_bare.jpg";
    Sh("cjpeg " + Quote(dir + "/plain.ppm") + " > " + Quote(bare));
    ExifTool::Shared().Run({"-q", "-overwrite_original", "-ICC_Profile<=" + dir + "/small.icc", bare});
    Parsed p(ReadFile(bare), kExifKindJpeg);
    EXPECT_EQ(p.result, -1);
    EXPECT_EQ(p.tags.GetFirstEntry(), nullptr);
    EXPECT_EQ(p.tags.IccProfile(), ReadFile(dir + "/small.icc"));
}

// A sub-directory pointer that leads nowhere counts as absent; everything else is read.
TEST(ExifReader, EmptyOrBrokenPointersCountAsAbsent) {
    struct Case {
        const char* what;
        uint16_t tag;
        uint16_t type;
        uint32_t count;
        uint32_t offset;
    };
    const Case cases[] = {
        {"GPS count 0", kTagGpsIfd, kExifLong, 0, 0},
        {"GPS offset 0", kTagGpsIfd, kExifLong, 1, 0},
        {"GPS as text", kTagGpsIfd, kExifAscii, 4, 0x41424300},
        {"GPS outside", kTagGpsIfd, kExifLong, 1, 0x7FFFFF00},
        {"GPS past the end by one", kTagGpsIfd, kExifLong, 1, 0},  // offset set below
        {"interop count 0", kTagInteropIfd, kExifLong, 0, 0},
        {"interop as short", kTagInteropIfd, kExifShort, 1, 8},
    };
    for (bool big : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(big ? "MM " : "II ") + c.what);
            TiffWriter w(big);
            std::vector<uint8_t> value =
                c.type == kExifShort ? w.U16({static_cast<uint16_t>(c.offset), 0}) : w.U32({c.offset});
            std::vector<E> exifEntries = {{33434, kExifRational, 1, w.U32({1, 125})}};
            std::vector<E> ifd0Extra;
            (c.tag == kTagGpsIfd ? ifd0Extra : exifEntries).push_back({c.tag, c.type, c.count, value});
            std::vector<uint8_t> tiff = MakeTiff(big, exifEntries, ifd0Extra);
            if (std::string(c.what) == "GPS past the end by one") {
                // The pointer's field is the last record's of IFD0 (Model, GPS, Exif pointer).
                TiffWriter patch(big);
                const uint32_t at = 8 + 2 + 12 * 1 + 8;
                const uint32_t end = static_cast<uint32_t>(tiff.size()) - 1;
                std::vector<uint8_t> v = patch.U32({end});
                std::copy(v.begin(), v.end(), tiff.begin() + at);
            }
            for (int32_t kind : {kExifKindTiff, kExifKindJpeg}) {
                const std::vector<uint8_t> file =
                    kind == kExifKindJpeg ? WrapInJpeg(tiff, {0xFF, 0xD8, 0xFF, 0xD9}) : tiff;
                Parsed p(file, kind);
                EXPECT_EQ(p.result, 0);
                EXPECT_EQ(GetCameraModelText(p.tags), "Cam X");
                ASSERT_NE(p.tags.FindEntry(33434, 0, kExifIfdExif), nullptr);
                EXPECT_EQ(p.tags.FindEntry(33434, 0, kExifIfdExif)->GetRational(0).denominator, 125u);
                EXPECT_EQ(p.tags.CountEntries(0, kExifIfdGps), 0);
                EXPECT_EQ(p.tags.CountEntries(0, kExifIfdInterop), 0);
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Hand-made structures

TEST(ExifReader, HandMadeStructures) {
    // DateTimeOriginal stored with 19 bytes is read as 20; both separators parse.
    {
        TiffWriter w(false);
        std::vector<uint8_t> date = TiffWriter::Text("2003/05/17 14:02:36", false);
        date.push_back(0);
        Parsed p(MakeTiff(false, {{kTagDateTimeOriginal, kExifAscii, 19, date}}), kExifKindTiff);
        ASSERT_EQ(p.result, 0);
        CExifEntry* e = p.tags.FindEntry(kTagDateTimeOriginal, 0, kExifIfdExif);
        EXPECT_EQ(e->count, 20u);
        int16_t y, mo, d, h, mi, s;
        e->GetDateTime(y, mo, d, h, mi, s);
        EXPECT_EQ(std::vector<int>({y, mo, d, h, mi, s}), std::vector<int>({2003, 5, 17, 14, 2, 36}));
    }
    // A TIFF without an Exif IFD: -1, IFD0 and its profile still there.
    {
        TiffWriter w(true);
        std::vector<uint8_t> icc = MakeIccProfile(400);
        w.AddIfd({{kTagModel, kExifAscii, 4, TiffWriter::Text("abc")},
                  {kTagIccProfile, kExifUndefined, 400, icc}});
        Parsed p(w.Bytes(), kExifKindTiff);
        EXPECT_EQ(p.result, -1);
        EXPECT_EQ(GetCameraModelText(p.tags), "abc");
        EXPECT_EQ(p.tags.IccProfile(), icc);
    }
    // A big-endian UNICODE user comment reads back little-endian.
    {
        std::vector<uint8_t> comment = {'U', 'N', 'I', 'C', 'O', 'D', 'E', 0, 0, 'h', 0, 'i'};
        Parsed p(MakeTiff(true, {{kTagUserComment, kExifUndefined, 12, comment}}), kExifKindTiff);
        int code = -1;
        auto text = p.tags.FindEntry(kTagUserComment, 0, kExifIfdExif)->GetUserComment(code);
        ASSERT_TRUE(text);
        EXPECT_EQ(code, 2);
        EXPECT_EQ(*text, std::vector<uint8_t>({'h', 0, 'i', 0}));
    }
    // Rationals: signs of SRATIONAL, zero for other types; out-of-range elements are 0.
    {
        TiffWriter w(true);
        Parsed p(MakeTiff(true, {{37380, kExifSRational, 2, w.U32({0xFFFFFFFF, 3, 0xFFFFFFFE, 0xFFFFFFFF})},
                                 {33434, kExifRational, 1, w.U32({1, 125})}}),
                 kExifKindTiff);
        CExifEntry* s = p.tags.FindEntry(37380, 0, kExifIfdExif);
        EXPECT_EQ(s->GetRational(0).sign, -1);
        EXPECT_EQ(s->GetRational(0).numerator, 1u);
        EXPECT_EQ(s->GetRational(1).sign, 1);
        EXPECT_EQ(s->GetRational(1).numerator, 2u);
        EXPECT_EQ(s->GetRational(5).sign, 0);
        EXPECT_EQ(p.tags.FindEntry(33434, 0, kExifIfdExif)->GetRational(0).denominator, 125u);
        EXPECT_EQ(p.tags.FindEntry(kTagModel, 0, 0)->GetRational(0).sign, 0);
    }
}

TEST(ExifReader, UncompressedThumbnailIsReadRowByRow) {
    TiffWriter t(false);
    std::vector<uint8_t> strip(30);
    for (size_t i = 0; i < strip.size(); ++i) {
        strip[i] = static_cast<uint8_t>(i + 1);
    }
    const uint32_t data = t.AddBytes(strip);
    Parsed p(MakeTiffWithIfd1(t, {{kTagImageWidth, kExifShort, 1, t.U16({5})},
                                  {kTagImageLength, kExifShort, 1, t.U16({2})},
                                  {kTagCompression, kExifShort, 1, t.U16({1})},
                                  {kTagPhotometric, kExifShort, 1, t.U16({2})},
                                  {kTagStripOffsets, kExifLong, 1, t.U32({data})},
                                  {kTagStripByteCounts, kExifLong, 1, t.U32({30})}}),
             kExifKindTiff);
    ASSERT_EQ(p.result, 0);
    int64_t size = 0;
    int kind = 0;
    ASSERT_EQ(p.tags.GetThumbnailInfo(size, kind), 0);
    EXPECT_EQ(kind, 1);
    EXPECT_EQ(size, 30);
    std::vector<uint8_t> dib(32, 0xEE);
    ASSERT_EQ(p.tags.ReadThumbnailStrip(dib.data(), dib.size(), 16), 0);
    for (int row = 0; row < 2; ++row) {
        for (int i = 0; i < 15; ++i) {
            EXPECT_EQ(dib[row * 16 + i], row * 15 + i + 1);
        }
        EXPECT_EQ(dib[row * 16 + 15], 0xEE);  // the row padding is left alone
    }
}

TEST(ExifReader, MakerNote) {
    struct Case {
        const char* marker;
        uint32_t compression;
        uint16_t previewTag;
        bool parsed;
        bool preview;
        int loss;
    };
    for (bool big : {false, true}) {
        for (const Case& c : {Case{"VRK0", 3, 128, true, true, 5}, Case{"VRK0", 5, 129, true, true, 1},
                              Case{"vrk0", 4, 128, true, false, 10}, Case{"ABCD", 2, 128, false, false, 20},
                              Case{"VRK0", 9, 128, true, true, 20}}) {
            SCOPED_TRACE(std::string(c.marker) + (big ? " MM" : " II"));
            Parsed p(MakeMakerNoteTiff(big, c.marker, c.compression, c.previewTag), kExifKindTiff);
            ASSERT_EQ(p.result, 0);
            EXPECT_EQ(p.tags.CountEntries(0, kExifIfdMakerNote), c.parsed ? 3 : 0);
            std::vector<uint8_t> preview = p.tags.GetMakerNotePreviewJpeg();
            EXPECT_EQ(preview.empty(), !c.preview);
            if (c.preview) {
                EXPECT_EQ(preview, std::vector<uint8_t>({0xFF, 0xD8, 0xFF, 0xD9, 0xAB, 0xCD}));
            }
            EXPECT_EQ(p.tags.GetCameraQualityLoss(), c.loss);
        }
    }
}

TEST(ExifReader, VrwContainer) {
    const std::vector<uint8_t> tiff = MakeTiff(true, {{33434, kExifRational, 1, {0, 0, 0, 1, 0, 0, 0, 50}}});
    {
        Parsed p(MakeVrw("VRM", tiff, true), kExifKindVrw);
        ASSERT_EQ(p.result, 0);
        EXPECT_EQ(GetCameraModelText(p.tags), "Cam X");
        EXPECT_EQ(p.tags.FindEntry(33434, 0, kExifIfdExif)->GetRational(0).denominator, 50u);
    }
    EXPECT_EQ(Parsed(MakeVrw("VRI", tiff, true), kExifKindVrw).result, 0);
    EXPECT_EQ(Parsed(MakeVrw("VRX", tiff, true), kExifKindVrw).result, -1);
    EXPECT_EQ(Parsed(MakeVrw("VRM", tiff, false), kExifKindVrw).result, -1);
    EXPECT_EQ(Parsed(tiff, kExifKindOther).result, -1);

    std::vector<uint8_t> vrw = MakeVrw("VRM", tiff, true);
    MemByteStream s(vrw.data(), vrw.size());
    uint32_t length = 0;
    ASSERT_TRUE(VrwSeekToBlock(s, kVrwTagPrd, &length));
    std::vector<uint8_t> prd(length);
    s.Read(prd.data(), length);
    VrwPrdInfo info;
    ASSERT_TRUE(VrwParsePrd(prd.data(), length, info));
    EXPECT_STREQ(info.modelCode, "K123");
    EXPECT_EQ(info.sampleType, 2);
    EXPECT_EQ(info.storageMethod, 2);
    EXPECT_EQ(info.bayerPattern, 1);
    ASSERT_TRUE(VrwSeekToBlock(s, kVrwTagWbg, &length));
    std::vector<uint8_t> wbg(length);
    s.Read(wbg.data(), length);
    VrwWhiteBalance wb;
    ASSERT_TRUE(VrwParseWbg(wbg.data(), length, wb));
    EXPECT_EQ(std::vector<int>(wb.denominator, wb.denominator + 4), std::vector<int>({64, 128, 256, 512}));
    EXPECT_EQ(std::vector<int>(wb.gain, wb.gain + 4), std::vector<int>({256, 128, 64, 512}));
    EXPECT_FALSE(VrwSeekToBlock(s, kVrwTagRif));
    EXPECT_EQ(VrwIsoFromCode('0'), 100);
    EXPECT_EQ(VrwIsoFromCode('8'), 200);
    EXPECT_EQ(VrwIsoFromCode('H'), 800);
    EXPECT_EQ(VrwIsoFromCode('I'), 100);
}

}  // namespace
