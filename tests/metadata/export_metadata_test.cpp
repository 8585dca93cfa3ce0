// The metadata blocks of exported images: a JPEG saved through JPEG.EPL carries the source's Exif
// with a new thumbnail and its profile; the block-building rules on their own.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "camproc/byte_stream.h"
#include "imageio/jpeg_glue.h"
#include "metadata/exif_tags.h"
#include "metadata/export_metadata.h"
#include "metadata/icc_profile.h"
#include "tests/metadata/exiftool_oracle.h"
#include "tests/support/exif_test_util.h"
#include "tests/support/export_test_util.h"

using namespace exif_test;
using namespace kvtest;

namespace {

std::string Trim(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) {
        s.pop_back();
    }
    return s;
}

ExifTool& Oracle() {
    return ExifTool::Shared();
}

// Every warning exiftool's validation finds in the export is one it found in the source.
void ExpectNoWarningAdded(const std::set<std::string>& sourceWarnings, const std::string& out) {
    for (const std::string& warning : Oracle().Warnings(out)) {
        EXPECT_TRUE(sourceWarnings.count(warning)) << warning;
    }
}
void ExpectNoWarningAdded(const std::string& source, const std::string& out) {
    ExpectNoWarningAdded(Oracle().Warnings(source), out);
}

// An export block is an APP1 payload: the start of a JPEG that holds it, for the parser.
std::vector<uint8_t> InApp1Segment(const std::vector<uint8_t>& block) {
    std::vector<uint8_t> file = {0xFF,
                                 0xD8,
                                 0xFF,
                                 0xE1,
                                 static_cast<uint8_t>((block.size() + 2) >> 8),
                                 static_cast<uint8_t>(block.size() + 2)};
    file.insert(file.end(), block.begin(), block.end());
    return file;
}

class ExportMetadata : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = ScratchDir("export_metadata");
        source = dir + "/source.jpg";
        WriteFile(source, PlainJpeg(dir));
        WriteFile(dir + "/profile.icc", MakeIccProfile(5000));
        Sh("cjpeg " + Quote(dir + "/plain.ppm") + " > " + Quote(dir + "/thumb.jpg"));
        Oracle().Run({"-q", "-overwrite_original", "-JFIF:all=", "-ExifByteOrder=MM", "-Make=Maker",
                      "-Model=Camera-9", "-ImageDescription=" + std::string(100, 'x'), "-XResolution=180",
                      "-YResolution=180", "-ExifVersion=0220", "-ExposureTime=1/30", "-FNumber=4",
                      "-LightSource=Daylight", "-ExifImageWidth=64", "-ExifImageHeight=48",
                      "-InteropIndex=R98", "-ThumbnailImage<=" + dir + "/thumb.jpg",
                      "-ICC_Profile<=" + dir + "/profile.icc", source});
    }
    // A block built in memory, as the Exif segment of a whole JPEG, adds no warning to those of its
    // source (a JPEG file's bytes).
    static void ExpectBlockAddsNoWarning(const std::vector<uint8_t>& sourceJpeg,
                                         const std::vector<uint8_t>& block, const std::string& name) {
        const std::string from = dir + "/" + name + ".jpg";
        const std::string to = dir + "/" + name + "_saved.jpg";
        WriteFile(from, sourceJpeg);
        WriteFile(to, WrapInJpeg(std::vector<uint8_t>(block.begin() + 6, block.end()),
                                 ReadFile(dir + "/plain.jpg")));
        ExpectNoWarningAdded(from, to);
    }

    static std::string dir;
    static std::string source;
};
std::string ExportMetadata::dir;
std::string ExportMetadata::source;

TEST_F(ExportMetadata, JpegExportCarriesExifThumbnailAndProfile) {
    ExporterPlugin jpeg("JPEG.EPL");
    ASSERT_TRUE(jpeg.Loaded());
    kv::CRawImage image =
        MakeImage(kv::kTypeBgr24, 400, 100, 1, [](int x, int y, int c) { return (x + y + c * 40) % 256; });
    MemByteStream exif, profile, tags;
    ASSERT_GT(BuildExportExif(exif, image, source, kExifKindJpeg, 3), 0);
    CIccProfile icc;
    ASSERT_TRUE(icc.FromImageFile(source));
    ASSERT_GT(BuildExportProfileBlock(source, icc, profile), 0);
    ASSERT_EQ(BuildExportTagBlock(source, tags), 5 * 68);  // no Software, no DateTime
    const std::string out = dir + "/saved.jpg";
    ASSERT_EQ(jpeg.Export(out, image, exif.Data(), profile.Data(), tags.Data()), 0);
    ExpectNoWarningAdded(source, out);

    EXPECT_EQ(Trim(Oracle().Run({"-s3", "-IFD0:Model", "-ExifIFD:ExposureTime", "-ExifIFD:ExifImageWidth",
                                 "-ExifIFD:ExifImageHeight", "-ExifIFD:LightSource#", "-ExifIFD:ExifVersion",
                                 "-InteropIndex", out})),
              "Camera-9\n1/30\n400\n100\n3\n0220\nR98 - DCF basic file (sRGB)");
    const std::vector<uint8_t> iccBytes = ReadFile(dir + "/profile.icc");
    EXPECT_EQ(Oracle().Run({"-b", "-ICC_Profile", out}), std::string(iccBytes.begin(), iccBytes.end()));
    const std::string newThumb = Oracle().Run({"-b", "-ThumbnailImage", out});
    WriteFile(dir + "/new_thumb.jpg", std::vector<uint8_t>(newThumb.begin(), newThumb.end()));
    EXPECT_EQ(Trim(Sh("identify -format '%w %h %Q' " + Quote(dir + "/new_thumb.jpg"))), "160 120 90");

    // Our own reader parses the saved file.
    std::vector<uint8_t> bytes = ReadFile(out);
    Parsed p(bytes, kExifKindJpeg);
    ASSERT_EQ(p.result, 0);
    EXPECT_EQ(GetCameraModelText(p.tags), "Camera-9");
    EXPECT_EQ(p.tags.FindEntry(kTagXResolution, 1, kExifIfdMain)->GetRational(0).numerator, 72u);
    // The thumbnail: the wide picture fitted to 160 x 40, white bands above and below.
    int64_t size = 0;
    int kind = 0;
    ASSERT_EQ(p.tags.GetThumbnailInfo(size, kind), 0);
    std::vector<uint8_t> thumb(static_cast<size_t>(size));
    ASSERT_EQ(p.tags.ReadThumbnailJpeg(thumb.data(), thumb.size()), 0);
    EXPECT_EQ(thumb[2], 0xFF);
    EXPECT_NE(thumb[3], 0xE0);  // no JFIF header
    KvBitmapInfoHeader header{};
    ASSERT_TRUE(kv::JpegReadHeaderInfo(thumb.data(), thumb.size(), header));
    std::vector<uint8_t> dib(160 * 3 * 120);
    ASSERT_TRUE(kv::JpegDecodeToDibBuffer(thumb.data(), thumb.size(), dib.data()));
    auto pixel = [&](int x, int yTop) { return dib.data() + (119 - yTop) * 480 + x * 3; };
    EXPECT_GT(pixel(80, 5)[0], 245);
    EXPECT_GT(pixel(80, 114)[1], 245);
    EXPECT_LT(pixel(0, 60)[2], 200);
}

TEST_F(ExportMetadata, BlockRules) {
    kv::CRawImage image = MakeImage(kv::kTypeBgr24, 20, 10, 1, [](int, int, int) { return 9; });
    // Tag records: the description cut to 63 characters, rationals as three numbers.
    {
        MemByteStream tags;
        ASSERT_EQ(BuildExportTagBlock(source, tags), 5 * 68);
        const std::vector<uint8_t>& t = tags.Data();
        EXPECT_EQ(std::vector<uint8_t>(t.begin(), t.begin() + 4), std::vector<uint8_t>({14, 1, 0, 0}));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&t[4])), std::string(63, 'x'));
        EXPECT_EQ(t[4 + 63], 0);
        const uint8_t* xres = &t[3 * 68];
        EXPECT_EQ(xres[0] | (xres[1] << 8), 282);
        EXPECT_EQ(std::vector<uint8_t>(xres + 4, xres + 16),
                  std::vector<uint8_t>({180, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}));
    }
    // Kinds by extension; a BMP target gets no Exif block.
    EXPECT_EQ(ExifFileKindOf("a/b.JPE"), kExifKindJpeg);
    EXPECT_EQ(ExifFileKindOf("b.tiff"), kExifKindTiff);
    EXPECT_EQ(ExifFileKindOf("c.Vrw"), kExifKindVrw);
    EXPECT_EQ(ExifFileKindOf("d.bmp"), kExifKindOther);
    {
        MemByteStream none;
        EXPECT_EQ(BuildExportExif(none, image, source, kExifKindOther, -1), 0);
        EXPECT_EQ(BuildExportExif(none, image, dir + "/missing.jpg", kExifKindJpeg, -1), 0);
    }
    // The bare form starts with the Exif IFD's count and leaves out what the TIFF file holds itself.
    {
        MemByteStream bare;
        ASSERT_GT(BuildExportExif(bare, image, source, kExifKindTiff, -1), 0);
        const std::vector<uint8_t>& d = bare.Data();
        std::vector<int> tags;
        for (int k = 0; k < (d[0] | (d[1] << 8)); ++k) {
            tags.push_back(d[2 + 12 * k] | (d[3 + 12 * k] << 8));
        }
        EXPECT_EQ(tags.front(), 33434);  // ExposureTime first
        for (int gone : {37121, 40962, 40963, 40965}) {
            EXPECT_EQ(std::count(tags.begin(), tags.end(), gone), 0) << gone;
        }
        for (int kept : {36864, 40960, 40961, 37384}) {
            EXPECT_EQ(std::count(tags.begin(), tags.end(), kept), 1) << kept;
        }
    }
    // Application data and profile.
    {
        std::vector<uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xE2, 0x00, 0x0A, 'A',
                                     'P',  'P',  'D',  'A',  'T',  'A',  0};
        MemByteStream s(jpeg.data(), jpeg.size());
        CIccProfile icc;
        const std::vector<uint8_t> profile = MakeIccProfile(1000);
        icc.SetData(profile.data(), profile.size());
        MemByteStream out;
        EXPECT_EQ(WriteAppDataAndProfile(s, out, &icc, kExifKindJpeg), 8 + 1000);
        EXPECT_EQ(std::string(out.Data().begin(), out.Data().begin() + 8), std::string("APPDATA\0", 8));

        // 60000 bytes of application data with a profile of 10000 bytes: the profile alone.
        std::vector<uint8_t> big = {
            0xFF, 0xD8, 0xFF, 0xE2, static_cast<uint8_t>(60002 >> 8), static_cast<uint8_t>(60002 & 0xFF)};
        big.resize(big.size() + 60000, 'a');
        MemByteStream bs(big.data(), big.size());
        const std::vector<uint8_t> p10k = MakeIccProfile(10000);
        icc.SetData(p10k.data(), p10k.size());
        MemByteStream out2;
        EXPECT_EQ(WriteAppDataAndProfile(bs, out2, &icc, kExifKindJpeg), 10000);
        EXPECT_EQ(out2.Data(), p10k);

        // A source whose first APP2 is the profile has no application data.
        MemByteStream out3;
        FileByteStream f;
        ASSERT_TRUE(f.Open(source, FileByteStream::kRead));
        EXPECT_EQ(CopySourceAppData(f, out3, kExifKindJpeg), 0);
    }
}

// Sources as cameras write them: the Exif segment behind JFIF, no ExifVersion, time offsets.
TEST_F(ExportMetadata, CameraSourcesKeepTheirTags) {
    ExporterPlugin jpeg("JPEG.EPL");
    ASSERT_TRUE(jpeg.Loaded());
    kv::CRawImage image =
        MakeImage(kv::kTypeBgr24, 64, 48, 1, [](int x, int y, int c) { return (x * 3 + y + c * 50) % 256; });
    auto save = [&](const std::string& from, const std::string& to) {
        MemByteStream exif;
        ASSERT_GT(BuildExportExif(exif, image, from, kExifKindJpeg, -1), 0);
        ASSERT_EQ(jpeg.Export(to, image, exif.Data(), {}, {}), 0);
        ExpectNoWarningAdded(from, to);
    };

    const std::string jfif = dir + "/jfif_source.jpg";
    Sh("cjpeg " + Quote(dir + "/plain.ppm") + " > " + Quote(jfif));
    Oracle().Run({"-q", "-overwrite_original", "-Make=Maker", "-Model=Camera-9",
                  "-DateTimeOriginal=2021:06:07 08:09:10", "-ExposureTime=1/250", jfif});
    const std::string saved = dir + "/jfif_saved.jpg";
    save(jfif, saved);
    EXPECT_EQ(Trim(Oracle().Run({"-s3", "-IFD0:Make", "-IFD0:Model", "-ExifIFD:DateTimeOriginal",
                                 "-ExifIFD:ExposureTime", saved})),
              "Maker\nCamera-9\n2021:06:07 08:09:10\n1/250");

    // A source without a version gets the lowest one that covers its tags; time offsets came
    // with 2.31.
    const std::string noVersion = dir + "/no_version.jpg";
    WriteFile(noVersion, WrapInJpeg(MakeForeignMakerNoteTiff(true), ReadFile(dir + "/plain.jpg")));
    const std::string noVersionSaved = dir + "/no_version_saved.jpg";
    save(noVersion, noVersionSaved);
    EXPECT_EQ(Trim(Oracle().Run(
                  {"-s3", "-ExifIFD:ExifVersion", "-ExifIFD:ExposureTime", "-IFD0:Make", noVersionSaved})),
              "0210\n1/250\nAcme");
    const std::string offsets = dir + "/offsets.jpg";
    WriteFile(offsets, WrapInJpeg(MakeTiff(false, {{36881, kExifAscii, 7, TiffWriter::Text("+09:00")}}),
                                  ReadFile(dir + "/plain.jpg")));
    const std::string offsetsSaved = dir + "/offsets_saved.jpg";
    save(offsets, offsetsSaved);
    EXPECT_EQ(
        Trim(Oracle().Run({"-s3", "-ExifIFD:ExifVersion", "-ExifIFD:OffsetTimeOriginal", offsetsSaved})),
        "0231\n+09:00");
}

// One APP1 segment holds at most 65533 bytes: a block that would not fit loses its thumbnail first,
// then a maker note, and only then goes altogether; a maker note of no known form moves whole
// however far into the source it was. The turned flag writes Orientation 1.
TEST_F(ExportMetadata, JpegBlockFitsOneSegment) {
    // Noise, so that the thumbnail takes several kilobytes.
    kv::CRawImage image = MakeImage(kv::kTypeBgr24, 320, 240, 1, [](int x, int y, int c) {
        return static_cast<int>((uint32_t(x) * 2654435761u ^ uint32_t(y) * 40503u ^ uint32_t(c) * 977u) >>
                                7) &
               255;
    });
    MemByteStream thumb;
    QSize size;
    const int64_t thumbLength = MakeExifThumbnail(image, size, thumb);
    ASSERT_GT(thumbLength, 4000);
    const auto comment = [](size_t n) {
        std::vector<uint8_t> text(n, 'c');
        std::memcpy(text.data(), "ASCII\0\0\0", 8);
        return text;
    };
    struct Case {
        const char* name;
        size_t commentBytes;
        size_t padBeforeNote;  // > 0: a maker note of another maker that far into the source
        bool thumbnail, makerNote, block;
    };
    const Case cases[] = {
        {"everything fits", 1000, 0, true, false, true},
        {"the thumbnail goes", 65000 - size_t(thumbLength) / 2, 0, false, false, true},
        {"a maker note far into the source moves, the thumbnail stays", 100, 62000, true, true, true},
        {"a maker note beyond one segment moves, the thumbnail stays", 100, 200000, true, true, true},
        {"nothing fits", 70000, 0, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TiffWriter t(false);
        t.AddIfd({{kTagModel, kExifAscii, 4, TiffWriter::Text("K-1")},
                  {274, kExifShort, 1, t.U16({6})},
                  {kTagExifIfd, kExifLong, 1, t.U32({0})}});
        std::vector<TiffWriter::Entry> exif = {
            {kTagDateTimeOriginal, kExifAscii, 20, TiffWriter::Text("2003:05:06 07:08:09")}};
        if (c.padBeforeNote > 0) {
            exif.push_back({kTagMakerNote, kExifUndefined, 16, TiffWriter::Text("FOREIGN NOTE 123", false)});
        }
        exif.push_back({kTagUserComment, kExifUndefined, uint32_t(c.commentBytes), comment(c.commentBytes)});
        if (c.padBeforeNote > 0) {
            t.AddBytes(std::vector<uint8_t>(c.padBeforeNote, 0));
        }
        t.SetPointer(kTagExifIfd, t.AddIfd(exif));
        const std::vector<uint8_t> tiff = t.Bytes();
        for (const bool turned : {false, true}) {
            MemByteStream source(tiff.data(), tiff.size());
            MemByteStream out;
            const int64_t n =
                BuildExportExifFromStream(source, out, image, kExifKindTiff, kExifKindJpeg, -1, turned);
            if (!c.block) {
                EXPECT_EQ(n, 0);
                EXPECT_EQ(out.GetLength(), 0);
                continue;
            }
            ASSERT_GT(n, 0);
            ASSERT_LE(n, 65533);
            ExpectBlockAddsNoWarning(WrapInJpeg(tiff, ReadFile(dir + "/plain.jpg")), out.Data(),
                                     "fits_" + std::to_string(&c - cases) + (turned ? "_turned" : ""));
            std::vector<uint8_t> jpeg = WrapInJpeg(
                std::vector<uint8_t>(out.Data().begin() + 6, out.Data().end()), ReadFile(dir + "/plain.jpg"));
            Parsed p(jpeg, kExifKindJpeg);
            ASSERT_EQ(p.result, 0);
            int64_t thumbSize = 0;
            int kind = 0;
            EXPECT_EQ(p.tags.GetThumbnailInfo(thumbSize, kind) == 0, c.thumbnail);
            EXPECT_EQ(p.tags.FindEntry(kTagMakerNote, 0, kExifIfdExif) != nullptr, c.makerNote);
            EXPECT_NE(p.tags.FindEntry(kTagDateTimeOriginal, 0, kExifIfdExif), nullptr);
            EXPECT_NE(p.tags.FindEntry(kTagUserComment, 0, kExifIfdExif), nullptr);
            EXPECT_EQ(p.tags.FindEntry(274, 0, kExifIfdMain)->GetShort(0), turned ? 1 : 6);
        }
    }
}

TEST_F(ExportMetadata, ExifVersionDecidesTheInteroperabilityIfd) {
    const std::vector<uint8_t> plain = ReadFile(dir + "/plain.jpg");
    kv::CRawImage image = MakeImage(kv::kTypeBgr24, 20, 10, 1, [](int, int, int) { return 9; });
    for (const char* version : {"0200", "0210", "0220", "0000"}) {
        SCOPED_TRACE(version);
        TiffWriter t(false);
        t.AddIfd(
            {{kTagModel, kExifAscii, 2, TiffWriter::Text("m")}, {kTagExifIfd, kExifLong, 1, t.U32({0})}});
        t.SetPointer(kTagExifIfd, t.AddIfd({{36864, kExifUndefined, 4, TiffWriter::Text(version, false)},
                                            {kTagInteropIfd, kExifLong, 1, t.U32({0})}}));
        t.SetPointer(kTagInteropIfd, t.AddIfd({{1, kExifAscii, 4, TiffWriter::Text("R98")},
                                               {2, kExifUndefined, 4, TiffWriter::Text("0100", false)}}));
        const std::vector<uint8_t> tiff = t.Bytes();
        std::vector<uint8_t> jpeg = WrapInJpeg(tiff, plain);
        MemByteStream src(jpeg.data(), jpeg.size());
        MemByteStream block;
        ASSERT_GT(BuildExportExifFromStream(src, block, image, kExifKindJpeg, kExifKindJpeg, -1), 0);
        ExpectBlockAddsNoWarning(jpeg, block.Data(), std::string("version_") + version);
        const std::vector<uint8_t> file = InApp1Segment(block.Data());
        Parsed p(file, kExifKindJpeg);
        ASSERT_EQ(p.result, 0);
        const bool interop = std::string(version) != "0200";
        EXPECT_EQ(p.tags.FindEntry(1, 0, kExifIfdInterop) != nullptr, interop);
        EXPECT_EQ(p.tags.FindEntry(kTagInteropIfd, 0, kExifIfdExif) != nullptr, interop);
        const CExifEntry* v = p.tags.FindEntry(36864, 0, kExifIfdExif);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(v->GetData()), 4),
                  std::string(version) == "0000" ? "0210" : version);
        EXPECT_EQ(p.tags.FindEntry(kTagGpsIfd, 0, 0), nullptr);
    }
    // A maker note written again carries the lower-case marker: parsed, but no preview.
    {
        std::vector<uint8_t> jpeg = WrapInJpeg(MakeMakerNoteTiff(true, "VRK0", 3, 129), plain);
        MemByteStream src(jpeg.data(), jpeg.size());
        MemByteStream block;
        ASSERT_GT(BuildExportExifFromStream(src, block, image, kExifKindJpeg, kExifKindJpeg, -1), 0);
        ExpectBlockAddsNoWarning(jpeg, block.Data(), "own_note");
        const std::vector<uint8_t> file = InApp1Segment(block.Data());
        Parsed p(file, kExifKindJpeg);
        ASSERT_EQ(p.result, 0);
        EXPECT_EQ(p.tags.CountEntries(0, kExifIfdMakerNote), 2);  // the preview (129) stays behind
        const CExifEntry* marker = p.tags.FindEntry(0, 0, kExifIfdMakerNote);
        ASSERT_NE(marker, nullptr);
        EXPECT_EQ(marker->GetText().substr(0, 4), "vrk0");
        EXPECT_TRUE(p.tags.GetMakerNotePreviewJpeg().empty());
        EXPECT_EQ(p.tags.GetCameraQualityLoss(), 5);
    }
}

// Every field type goes out with its own type, count and values, from either byte order.
TEST_F(ExportMetadata, EntriesKeepTheirTypeCountAndValues) {
    const std::vector<uint8_t> plain = ReadFile(dir + "/plain.jpg");
    kv::CRawImage image = MakeImage(kv::kTypeBgr24, 20, 10, 1, [](int, int, int) { return 9; });
    // Each element as one number: two halves for the 8-byte types.
    auto elements = [](const CExifEntry* e) {
        std::vector<uint64_t> v;
        for (uint32_t i = 0; i < e->count; ++i) {
            switch (ExifTypeSize(e->type)) {
                case 1:
                    v.push_back(e->GetByte(i));
                    break;
                case 2:
                    v.push_back(e->GetShort(i));
                    break;
                case 4:
                    v.push_back(e->GetLong(i));
                    break;
                default: {
                    const ExifRational r = e->GetRational(i);
                    uint64_t bits;
                    const double d = e->GetDouble(i);
                    std::memcpy(&bits, &d, 8);
                    v.push_back(r.sign ? (uint64_t{r.numerator} << 32 | r.denominator) * r.sign : bits);
                }
            }
        }
        return v;
    };
    for (bool big : {false, true}) {
        SCOPED_TRACE(big ? "MM" : "II");
        TiffWriter t(big);
        const double pi = 3.25;
        uint64_t piBits;
        std::memcpy(&piBits, &pi, 8);
        const std::vector<E> entries = {
            {0xC001, kExifShort, 3, t.U16({1, 300, 65535})},
            {0xC002, kExifSShort, 2, t.U16({0xFFFE, 7})},
            {0xC003, kExifLong, 2, t.U32({70000, 4000000000u})},
            {0xC004, kExifSLong, 1, t.U32({0xFFFFFFF0u})},
            {0xC005, kExifFloat, 1, t.U32({0x3FC00000u})},
            {0xC006, kExifDouble, 1,
             big ? t.U32({uint32_t(piBits >> 32), uint32_t(piBits)})
                 : t.U32({uint32_t(piBits), uint32_t(piBits >> 32)})},
            {0xC007, kExifRational, 2, t.U32({1, 3, 300, 7})},
            {0xC008, kExifSRational, 1, t.U32({0xFFFFFFFDu, 4})},
            {0xC009, kExifByte, 5, {1, 2, 3, 4, 5}},
            {0xC00A, kExifSByte, 3, {0xFF, 0x80, 0x7F}},
            {0xC00B, kExifUndefined, 6, {9, 8, 7, 6, 5, 4}},
            {0xC00C, kExifIfdType, 1, t.U32({0x12345678u})},
            {0xC00D, kExifShort, 1, t.U16({0x1234})},
        };
        t.AddIfd(
            {{kTagModel, kExifAscii, 2, TiffWriter::Text("m")}, {kTagExifIfd, kExifLong, 1, t.U32({0})}});
        t.SetPointer(kTagExifIfd, t.AddIfd(entries));
        const std::vector<uint8_t> source = WrapInJpeg(t.Bytes(), plain);
        MemByteStream src(source.data(), source.size());
        MemByteStream block;
        ASSERT_GT(BuildExportExifFromStream(src, block, image, kExifKindJpeg, kExifKindJpeg, -1), 0);
        ExpectBlockAddsNoWarning(source, block.Data(), big ? "types_mm" : "types_ii");
        const std::vector<uint8_t> file = InApp1Segment(block.Data());
        Parsed a(source, kExifKindJpeg), b(file, kExifKindJpeg);
        ASSERT_EQ(b.result, 0);
        for (const E& e : entries) {
            SCOPED_TRACE(e.tag);
            const CExifEntry* in = a.tags.FindEntry(e.tag, 0, kExifIfdExif);
            const CExifEntry* out = b.tags.FindEntry(e.tag, 0, kExifIfdExif);
            ASSERT_TRUE(in && out);
            EXPECT_EQ(out->type, e.type);
            EXPECT_EQ(out->count, e.count);
            EXPECT_EQ(elements(out), elements(in));
        }
    }
}

// Every JPEG export carries one value of the saved picture's size in each size entry, in the
// source's type (SHORT, exiftool's own choice, or LONG) whatever count the source gave, and the
// IFD0 structure tags, whatever metadata the source had.
TEST_F(ExportMetadata, JpegExportsCarryOneSizeValueAndTheStructureTags) {
    ExporterPlugin jpeg("JPEG.EPL");
    ASSERT_TRUE(jpeg.Loaded());
    kv::CRawImage image =
        MakeImage(kv::kTypeBgr24, 100, 78, 1, [](int x, int y, int c) { return (x * 2 + y + c * 70) % 256; });
    const std::vector<uint8_t> plain = ReadFile(dir + "/plain.jpg");
    // The source's size entries: 64 x 48, a second value 0 where the count is 2.
    const auto sizes = [&](bool big, uint16_t type, uint32_t count) {
        const TiffWriter w(big);
        const auto value = [&](uint32_t v) {
            std::vector<uint8_t> b = type == kExifShort ? w.U16({uint16_t(v), 0}) : w.U32({v, 0});
            b.resize(count * static_cast<size_t>(ExifTypeSize(type)));
            return b;
        };
        return WrapInJpeg(MakeTiff(big, {{40962, type, count, value(64)}, {40963, type, count, value(48)}}),
                          plain);
    };
    const std::string xmp = dir + "/xmp_only.jpg";
    WriteFile(xmp, plain);
    Oracle().Run({"-q", "-overwrite_original", "-XMP:Creator=Someone", xmp});
    const std::string bmp = dir + "/plain.bmp";
    Sh("convert " + Quote(dir + "/plain.ppm") + " " + Quote(bmp));
    const struct {
        const char* name;
        std::string source;  // a file, or empty for the bytes below
        std::vector<uint8_t> bytes;
        const char* format;  // of both size entries in the export
    } cases[] = {
        {"SHORT, II", "", sizes(false, kExifShort, 1), "int16u[1]"},
        {"SHORT, MM", "", sizes(true, kExifShort, 1), "int16u[1]"},
        {"LONG, II", "", sizes(false, kExifLong, 1), "int32u[1]"},
        {"LONG, MM", "", sizes(true, kExifLong, 1), "int32u[1]"},
        {"SHORT with two values, II", "", sizes(false, kExifShort, 2), "int16u[1]"},
        {"SHORT with two values, MM", "", sizes(true, kExifShort, 2), "int16u[1]"},
        {"an XMP packet alone", xmp, {}, "int32u[1]"},
        {"no metadata", dir + "/plain.jpg", {}, "int32u[1]"},
        {"a BMP file", bmp, {}, "int32u[1]"},
    };
    int k = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string source = c.source;
        if (source.empty()) {
            source = dir + "/size_" + std::to_string(k) + ".jpg";
            WriteFile(source, c.bytes);
        }
        const std::string out = dir + "/size_" + std::to_string(k++) + "_saved.jpg";
        MemByteStream exif;
        ASSERT_GT(BuildExportExif(exif, image, source, kExifKindJpeg, -1), 0);
        ASSERT_EQ(jpeg.Export(out, image, exif.Data(), {}, {}), 0);

        std::map<std::string, std::string> formats = Oracle().Formats(out);
        EXPECT_EQ(formats["ExifIFD 0xa002"], c.format);
        EXPECT_EQ(formats["ExifIFD 0xa003"], c.format);
        std::map<std::string, std::string> tags = Oracle().Tags(out);
        EXPECT_EQ(tags["ExifIFD:ExifImageWidth"], "100");
        EXPECT_EQ(tags["ExifIFD:ExifImageHeight"], "78");
        for (const char* structure :
             {"IFD0:Orientation", "IFD0:XResolution", "IFD0:YResolution", "IFD0:ResolutionUnit",
              "IFD0:YCbCrPositioning", "IFD1:ThumbnailLength"}) {
            EXPECT_EQ(tags.count(structure), 1u) << structure;
        }
        ExpectNoWarningAdded(source, out);
    }
    // A TIFF target has its own structure tags and takes only the source's Exif data.
    MemByteStream none;
    EXPECT_EQ(BuildExportExif(none, image, bmp, kExifKindTiff, -1), 0);
}

// What exiftool reads of a file's maker note: every tag it decodes in it and the note's bytes; and
// one tag beside it, which goes out whatever becomes of the note.
constexpr char kNoteBytes[] = "ExifIFD:MakerNoteUnknown";
constexpr char kBeside[] = "ExifIFD:ExposureTime";
std::map<std::string, std::string> MakerNoteTags(const std::string& path) {
    return Oracle().Tags(path, {"-MakerNotes:all", "-MakerNotes"});
}
std::map<std::string, std::string> MakerNoteAndBesideTags(const std::string& path) {
    return Oracle().Tags(path, {"-MakerNotes:all", "-MakerNotes", std::string("-") + kBeside});
}
std::string TakeBeside(std::map<std::string, std::string>& tags) {
    const auto it = tags.find(kBeside);
    const std::string value = it == tags.end() ? "(none)" : it->second;
    tags.erase(kBeside);
    return value;
}

// A camera's maker note goes out with every tag exiftool reads in it, with the source's values,
// from either byte order and into JPEG and TIFF targets: a self-contained note moves whole, its
// bytes unchanged; one whose offsets count from the TIFF header moves with every offset re-based,
// those of its values behind its declared end moving with it. A note of no known form holds no
// offsets that depend on its place and moves whole. The rest of the Exif data goes out in any case.
TEST_F(ExportMetadata, MakerNotesKeepEveryTagThroughExport) {
    ExporterPlugin jpegPlugin("JPEG.EPL"), tiffPlugin("TIFF.EPL");
    ASSERT_TRUE(jpegPlugin.Loaded() && tiffPlugin.Loaded());
    kv::CRawImage image =
        MakeImage(kv::kTypeBgr24, 64, 48, 1, [](int x, int y, int c) { return (x * 3 + y + c * 50) % 256; });
    // The program's own note, declared shorter than its values, so that it cannot be laid out again.
    std::vector<uint8_t> ownNote = MakeMakerNoteTiff(false, "VRK0", 3, 129);
    {
        const size_t exifIfd = ownNote[30] | (ownNote[31] << 8);
        ownNote[exifIfd + 6] = 2 + 3 * 12 + 4;
        ownNote[exifIfd + 7] = 0;
    }
    enum Outcome {
        kWhole,    // every tag exiftool decodes and the note's bytes as in the source
        kRebased,  // every tag exiftool decodes as in the source
    };
    const int32_t J = kExifKindJpeg, T = kExifKindTiff;
    using L = NoteLayout;
    const struct {
        const char* name;
        std::vector<uint8_t> tiff;
        bool rewrite;  // by exiftool, which puts the note right behind the Exif IFD
        int32_t target;
        Outcome expected;
    } cases[] = {
        {"own TIFF header, II, to JPEG", MakeLayoutNoteTiff(false, L::kOwnHeader), false, J, kWhole},
        {"own TIFF header, MM, to JPEG", MakeLayoutNoteTiff(true, L::kOwnHeader), false, J, kWhole},
        {"own TIFF header, II, to TIFF", MakeLayoutNoteTiff(false, L::kOwnHeader), false, T, kWhole},
        {"own TIFF header, MM, to TIFF", MakeLayoutNoteTiff(true, L::kOwnHeader), false, T, kWhole},
        {"offsets from the note, II, to JPEG", MakeLayoutNoteTiff(false, L::kNoteStart), false, J, kWhole},
        {"offsets from the note, MM, to JPEG", MakeLayoutNoteTiff(true, L::kNoteStart), false, J, kWhole},
        {"offsets from the note, II, to TIFF", MakeLayoutNoteTiff(false, L::kNoteStart), false, T, kWhole},
        {"offsets from the note, MM, to TIFF", MakeLayoutNoteTiff(true, L::kNoteStart), false, T, kWhole},
        {"offsets from the header, II, to JPEG", MakeLayoutNoteTiff(false, L::kTiffHeader), false, J,
         kRebased},
        {"offsets from the header, MM, to JPEG", MakeLayoutNoteTiff(true, L::kTiffHeader), false, J,
         kRebased},
        {"offsets from the header, II, to TIFF", MakeLayoutNoteTiff(false, L::kTiffHeader), false, T,
         kRebased},
        {"offsets from the header, MM, to TIFF", MakeLayoutNoteTiff(true, L::kTiffHeader), false, T,
         kRebased},
        {"unknown form far away, II, to JPEG", MakeLayoutNoteTiff(false, L::kUnknownFar), false, J, kWhole},
        {"unknown form far away, MM, to JPEG", MakeLayoutNoteTiff(true, L::kUnknownFar), false, J, kWhole},
        {"unknown form far away, II, to TIFF", MakeLayoutNoteTiff(false, L::kUnknownFar), false, T, kWhole},
        {"unknown form far away, MM, to TIFF", MakeLayoutNoteTiff(true, L::kUnknownFar), false, T, kWhole},
        {"unknown form close by, II, to JPEG", MakeLayoutNoteTiff(false, L::kUnknown), false, J, kWhole},
        {"unknown form close by, MM, to JPEG", MakeLayoutNoteTiff(true, L::kUnknown), false, J, kWhole},
        {"offsets from the header rewritten, II, to JPEG", MakeForeignMakerNoteTiff(false), true, J,
         kRebased},
        {"offsets from the header rewritten, MM, to JPEG", MakeForeignMakerNoteTiff(true), true, J, kRebased},
        {"offsets from the header rewritten, II, to TIFF", MakeForeignMakerNoteTiff(false), true, T,
         kRebased},
        {"offsets from the header rewritten, MM, to TIFF", MakeForeignMakerNoteTiff(true), true, T, kRebased},
        {"own note declared too short, to JPEG", ownNote, false, J, kRebased},
        {"own note declared too short, to TIFF", ownNote, false, T, kRebased},
    };
    // Rows of one fixture share its source file and what exiftool found in it.
    struct Source {
        std::string path;
        std::map<std::string, std::string> tags;
        std::set<std::string> warnings;
    };
    std::map<std::pair<std::vector<uint8_t>, bool>, Source> sources;
    int k = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out =
            dir + "/note_" + std::to_string(k) + (c.target == kExifKindJpeg ? "_saved.jpg" : "_saved.tif");
        Source& fixture = sources[{c.tiff, c.rewrite}];
        if (fixture.path.empty()) {
            fixture.path = dir + "/note_" + std::to_string(k) + ".jpg";
            WriteFile(fixture.path, WrapInJpeg(c.tiff, ReadFile(dir + "/plain.jpg")));
            if (c.rewrite) {
                Oracle().Run({"-q", "-overwrite_original", "-Software=Editor", fixture.path});
            }
            fixture.tags = MakerNoteAndBesideTags(fixture.path);
            fixture.warnings = Oracle().Warnings(fixture.path);
        }
        ++k;
        const std::string& source = fixture.path;
        std::map<std::string, std::string> sourceNote = fixture.tags;
        ASSERT_EQ(sourceNote.count(kNoteBytes), 1u);
        MemByteStream exif;
        ASSERT_GT(BuildExportExif(exif, image, source, c.target, -1), 0);
        ASSERT_EQ(
            (c.target == kExifKindJpeg ? jpegPlugin : tiffPlugin).Export(out, image, exif.Data(), {}, {}), 0);
        std::map<std::string, std::string> savedNote = MakerNoteAndBesideTags(out);
        EXPECT_EQ(TakeBeside(savedNote), TakeBeside(sourceNote));
        switch (c.expected) {
            case kWhole:
                EXPECT_EQ(savedNote, sourceNote);
                break;
            case kRebased:
                EXPECT_EQ(savedNote.erase(kNoteBytes), 1u);
                sourceNote.erase(kNoteBytes);
                EXPECT_EQ(savedNote, sourceNote);
                break;
        }
        ExpectNoWarningAdded(fixture.warnings, out);
    }
}

// A note with offsets from its start whose second value would also fit a reading from the TIFF
// header where the bare block puts it: its first value does not, so the TIFF exporter reads the note
// as the writer did and it moves whole, never half re-based.
TEST_F(ExportMetadata, NoteThatTheTiffBlockCouldReadOtherwiseMovesWhole) {
    ExporterPlugin tiffPlugin("TIFF.EPL");
    ASSERT_TRUE(tiffPlugin.Loaded());
    kv::CRawImage image = MakeImage(kv::kTypeBgr24, 16, 8, 1, [](int, int, int) { return 9; });
    // Name and version, then two entries: their records end at 38, the first value follows the next
    // directory's offset, the second lies where the records of a note placed at blockAt would end.
    const auto note = [](uint32_t blockAt) {
        std::vector<uint8_t> n = {'A', 'C', 'M', 'E', 'C', 'A', 'M', 0, '0', '1', '0', '0'};
        const std::vector<uint8_t> dir = NoteDirectory(false,
                                                       {{1, kExifAscii, 8, TiffWriter::Text("FIRST 1")},
                                                        {2, kExifAscii, 8, TiffWriter::Text("OTHER 2")}},
                                                       12, {{1, 42}, {2, blockAt + 38}});
        n.insert(n.end(), dir.begin(), dir.end());
        n.resize(240, 0);
        std::copy_n("FIRST 1", 8, n.begin() + 42);
        std::copy_n("OTHER 2", 8, n.begin() + blockAt + 38);
        return n;
    };
    const auto bare = [&](const std::vector<uint8_t>& tiff) {
        MemByteStream source(tiff.data(), tiff.size()), block;
        EXPECT_GT(BuildExportExifFromStream(source, block, image, kExifKindTiff, kExifKindTiff, -1), 0);
        return block.Data();
    };
    // Where the block puts the note: behind the Exif IFD and its data, before its place in the source.
    const std::vector<uint8_t> trial =
        bare(MakeNoteTiff(false, [&](TiffWriter&, size_t&) { return note(100); }));
    uint32_t blockAt = 0;
    for (size_t i = 0; i < size_t(trial[0] | (trial[1] << 8)); ++i) {
        const uint8_t* r = &trial[2 + 12 * i];
        if ((r[0] | (r[1] << 8)) == kTagMakerNote) {
            blockAt = r[8] | (r[9] << 8) | (r[10] << 16) | (uint32_t(r[11]) << 24);
        }
    }
    const std::vector<uint8_t> tiff =
        MakeNoteTiff(false, [&](TiffWriter&, size_t&) { return note(blockAt); });
    Parsed parsed(tiff, kExifKindTiff);
    ASSERT_GT(parsed.tags.FindEntry(kTagMakerNote, 0, kExifIfdExif)->valueOffset, blockAt);
    ASSERT_GT(blockAt + 38, 42u + 8u);

    const std::string source = dir + "/ambiguous_note.jpg", out = dir + "/ambiguous_note_saved.tif";
    WriteFile(source, WrapInJpeg(tiff, ReadFile(dir + "/plain.jpg")));
    ASSERT_EQ(MakerNoteTags(source)["MakerUnknown:Unknown_0x0002"], "OTHER 2");
    MemByteStream exif;
    ASSERT_GT(BuildExportExif(exif, image, source, kExifKindTiff, -1), 0);
    ASSERT_EQ(tiffPlugin.Export(out, image, exif.Data(), {}, {}), 0);
    ExpectNoWarningAdded(source, out);
    EXPECT_EQ(MakerNoteTags(out), MakerNoteTags(source));
    EXPECT_EQ(Oracle().Tags(out, {"-ExifIFD:ExposureTime"}),
              Oracle().Tags(source, {"-ExifIFD:ExposureTime"}));
}

}  // namespace
