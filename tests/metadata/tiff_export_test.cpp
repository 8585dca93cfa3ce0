// TIFF.EPL: uncompressed little-endian files with the source's Exif directory, ICC profile and
// descriptive tags, checked with tiffinfo, tiffdump, exiftool and ImageMagick.

#include <gtest/gtest.h>
#include <tiffio.h>

#include <filesystem>
#include <fstream>

#include "camproc/byte_stream.h"
#include "metadata/exif_tags.h"
#include "metadata/export_metadata.h"
#include "metadata/icc_profile.h"
#include "tests/metadata/exiftool_oracle.h"
#include "tests/support/exif_test_util.h"
#include "tests/support/export_test_util.h"

using namespace exif_test;
using namespace kvtest;
namespace fs = std::filesystem;

namespace {

// A bare Exif block as the exporter takes it: little-endian fields, offsets counted from its start.
struct LeBlock {
    // Grows only at the end, so a field's offset is the number of bytes appended before it. The
    // methods return the block itself, which lets calls be chained in file order.
    std::vector<uint8_t> bytes;
    LeBlock& U16(unsigned v) {
        bytes.insert(bytes.end(), {uint8_t(v), uint8_t(v >> 8)});
        return *this;
    }
    LeBlock& U32(uint32_t v) {
        // Lowest byte first on any host: 56 becomes 38 00 00 00 in hex.
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return *this;
    }
    // One directory entry: tag, field type, count, and the value or its offset.
    LeBlock& Entry(unsigned tag, unsigned type, uint32_t count, uint32_t value) {
        // The four fields make 12 bytes, the entry size that the tests use to work out where the
        // values begin.
        return U16(tag).U16(type).U32(count).U32(value);
    }
    // Copies host bytes unchanged, so floats and doubles added this way are little-endian only on
    // a little-endian host.
    LeBlock& Raw(const void* p, size_t n) {
        bytes.insert(bytes.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
        return *this;
    }
};

// Strips only the end of a tool's output. Line breaks between values stay, and the expected texts
// rely on them.
std::string Trim(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) {
        s.pop_back();
    }
    return s;
}

// A JPEG source with Exif (II), GPS, a long description and an ICC profile.
std::string MakeSource(const std::string& dir) {
    const std::string path = dir + "/source.jpg";
    WriteFile(path, PlainJpeg(dir));
    // The profile must be on disk before ExifTool runs, because the <= argument below reads it
    // from that file.
    WriteFile(dir + "/profile.icc", MakeIccProfile(3000));
    // The Exif is requested in big-endian order (MM) while the exporter takes little-endian
    // fields, so the block cannot be a plain copy of the source's bytes. JFIF is removed so that
    // it offers no second resolution. The description has 100 characters, more than the 63 that
    // reach the TIFF.
    ExifTool::Shared().Run({"-q",
                            "-overwrite_original",
                            "-JFIF:all=",
                            "-ExifByteOrder=MM",
                            "-Make=Maker",
                            "-Model=Camera-7",
                            "-ImageDescription=" + std::string(100, 'd'),
                            "-Software=Soft",
                            "-XResolution=300",
                            "-YResolution=300",
                            "-ResolutionUnit=inches",
                            "-ModifyDate=2004:01:02 03:04:05",
                            "-DateTimeOriginal=2004:01:02 03:04:05",
                            "-ExposureTime=1/250",
                            "-FNumber=5.6",
                            "-ISO=400",
                            "-ExposureCompensation=-2/3",
                            "-GPSLatitude=12.5",
                            "-GPSLatitudeRef=S",
                            "-ICC_Profile<=" + dir + "/profile.icc",
                            path});
    return path;
}

struct Blocks {
    std::vector<uint8_t> exif, profile, tags;
};

// Makes what the exporter takes besides the pixels. The metadata comes from the source file, and
// the image is used only for the Exif block. The bytes are returned in vectors, so they outlive
// the streams.
Blocks MakeBlocks(const std::string& source, const kv::CRawImage& image, int32_t targetKind) {
    MemByteStream exif, profile, tags;
    BuildExportExif(exif, image, source, targetKind, -1);
    CIccProfile icc;
    icc.FromImageFile(source);
    BuildExportProfileBlock(source, icc, profile);
    BuildExportTagBlock(source, tags);
    return {exif.Data(), profile.Data(), tags.Data()};
}

TEST(TiffExport, FileCarriesTheSourceMetadataAndPixels) {
    ExporterPlugin tiff("TIFF.EPL");
    ASSERT_TRUE(tiff.Loaded());
    const std::string dir = ScratchDir("tiff_export");
    const std::string source = MakeSource(dir);

    // Orientation 1 is a bottom-up image and 0 a top-down one. The cases cover both channel
    // orders, both depths and both row orders.
    struct Case {
        const char* name;
        kv::ImageTypeCode type;
        int depth;
        int orientation;
    };
    for (const Case& c : {Case{"bgr8", kv::kTypeBgr24, 8, 1}, Case{"rgb16", kv::kTypeRgb48, 16, 0},
                          Case{"bgr16", kv::kTypeBgr48, 16, 1}}) {
        SCOPED_TRACE(c.name);
        // A row of 37 pixels takes 111 bytes at 8 bits, not a multiple of four, so confusing the
        // stride with the row's own length would shift the pixels.
        const int w = 37, h = 21;
        // 257 stretches 0..255 to 0..65535 but gives equal high and low bytes: 10 * 257 is 0x0A0A.
        // Adding the channel number makes them differ, 0x0A0B for channel 1, so swapped bytes show
        // up.
        const unsigned scale = c.depth == 16 ? 257 : 1;
        kv::CRawImage image = MakeImage(c.type, w, h, c.orientation, [&](int x, int y, int ch) {
            return (x * 6 + y * 11 + ch * 70) % 256 * scale + ch;
        });
        const Blocks b = MakeBlocks(source, image, kExifKindTiff);
        ASSERT_GT(b.exif.size(), 0u);
        // Seven records of 68 bytes, 476 in all. The size is checked before the export because the
        // tags expected in the TIFF come from this block.
        ASSERT_EQ(b.tags.size(), 7 * 68u);
        const std::string out = dir + "/" + c.name + ".tif";
        ASSERT_EQ(tiff.Export(out, image, b.exif, b.profile, b.tags), 0);

        // Uncompressed, little-endian, the Exif pointer as LONG and the profile.
        const std::string info = Sh("tiffinfo " + Quote(out) + " 2>&1");
        EXPECT_NE(info.find("Compression Scheme: None"), std::string::npos) << info;
        EXPECT_NE(info.find("Bits/Sample: " + std::to_string(c.depth)), std::string::npos);
        EXPECT_NE(info.find("ImageDescription: " + std::string(63, 'd') + "\n"), std::string::npos);
        EXPECT_NE(info.find("Model: Camera-7"), std::string::npos);
        EXPECT_NE(info.find("Resolution: 300, 300 pixels/inch"), std::string::npos);
        EXPECT_NE(info.find("ICC Profile: <present>, 3000 bytes"), std::string::npos);
        const std::string dump = Sh("tiffdump " + Quote(out));
        EXPECT_NE(dump.find("Magic: 0x4949 <little-endian>"), std::string::npos);
        EXPECT_NE(dump.find("34665 (0x8769) LONG (4) 1<"), std::string::npos) << dump;
        EXPECT_NE(dump.find("(34675) UNDEFINED (7) 3000<"), std::string::npos);

        // The Exif values copied from the source.
        ExifTool& oracle = ExifTool::Shared();
        // -s3 prints bare values, one per line in the order asked. The ExifIFD prefix keeps a
        // value of the same name in another directory from answering.
        EXPECT_EQ(Trim(oracle.Run({"-s3", "-ExifIFD:ExposureTime", "-ExifIFD:FNumber", "-ExifIFD:ISO",
                                   "-ExifIFD:ExposureCompensation", "-ExifIFD:DateTimeOriginal", out})),
                  "1/250\n5.6\n400\n-2/3\n2004:01:02 03:04:05");
        const std::vector<uint8_t> icc = ReadFile(dir + "/profile.icc");
        // -b writes the raw profile, so its content is compared, not just the size that tiffinfo
        // and tiffdump report.
        EXPECT_EQ(oracle.Run({"-b", "-ICC_Profile", out}), std::string(icc.begin(), icc.end()));
        EXPECT_EQ(oracle.Validate(out).find("Error"), std::string::npos);

        // Pixels equal the source's: the source written as a PPM/PAM in top-down RGB order.
        const std::string ppm = dir + "/" + c.name + ".ppm";
        {
            // The stream lives in a block of its own so that the file is flushed and closed before
            // compare opens it.
            std::ofstream f(ppm, std::ios::binary);
            // A maximum of 65535 makes each PPM sample two bytes, high byte first, which is why v
            // >> 8 is written before v below.
            f << "P6\n" << w << " " << h << "\n" << (c.depth == 16 ? 65535 : 255) << "\n";
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    for (int ch = 0; ch < 3; ++ch) {
                        // Stored B, G, R for the BGR types.
                        const int stored = (c.type == kv::kTypeRgb48) ? ch : 2 - ch;
                        // The generator's formula again, for the stored channel. Only the low
                        // bytes are written, so large values wrap: at x = 19, y = 0, channel 2,
                        // the 8-bit value is 254 + 2 = 256 and is written as 0.
                        const unsigned v = (x * 6 + y * 11 + stored * 70) % 256 * scale + stored;
                        if (c.depth == 16) {
                            f.put(static_cast<char>(v >> 8));
                        }
                        f.put(static_cast<char>(v));
                    }
                }
            }
        }
        // The AE metric counts differing pixels and goes to the error output, hence the
        // redirection. "0" means that no pixel differs.
        EXPECT_EQ(Trim(Sh("compare -metric AE " + Quote(ppm) + " " + Quote(out) + " null: 2>&1")), "0");
    }
}

TEST(TiffExport, LayoutRulesAndFailures) {
    ExporterPlugin tiff("TIFF.EPL");
    ASSERT_TRUE(tiff.Loaded());
    const std::string dir = ScratchDir("tiff_export_rules");
    // TIFFGetField writes through the pointer with the tag's own width, 32 bits for rows per strip
    // and 16 for the other tags asked here, so each needs a variable of that size. It fills in no
    // defaults: a missing 16-bit tag comes back as 0xFFFF.
    auto field = [](const std::string& path, ttag_t tag) {
        TIFF* t = TIFFOpen(path.c_str(), "r");
        uint32_t v32 = 0;
        uint16_t v16 = 0;
        if (tag == TIFFTAG_ROWSPERSTRIP) {
            TIFFGetField(t, tag, &v32);
        } else if (!TIFFGetField(t, tag, &v16)) {
            v16 = 0xFFFF;
        }
        TIFFClose(t);
        return tag == TIFFTAG_ROWSPERSTRIP ? v32 : v16;
    };
    // Rows per strip from the stride; a bottom-up source is written top row first.
    {
        // A row takes 3000 * 3 = 9000 bytes, more than an 8 KiB strip holds, and still gets a
        // strip of its own. The 300-byte rows further down fit 27 to a strip: 8100 bytes, where 28
        // would need 8400.
        kv::CRawImage wide = MakeImage(kv::kTypeBgr24, 3000, 3, 1, [](int, int y, int) { return y * 50; });
        ASSERT_EQ(tiff.Export(dir + "/wide.tif", wide, {}, {}, {}), 0);
        EXPECT_EQ(field(dir + "/wide.tif", TIFFTAG_ROWSPERSTRIP), 1u);
        EXPECT_EQ(field(dir + "/wide.tif", TIFFTAG_ORIENTATION), 1u);
        TIFF* t = TIFFOpen((dir + "/wide.tif").c_str(), "r");
        std::vector<uint8_t> row(9000);
        for (uint32_t y = 0; y < 3; ++y) {
            TIFFReadScanline(t, row.data(), y, 0);
            // Rows hold 0, 50 and 100 from the top, so a file left in bottom-up order would fail
            // on the first row.
            EXPECT_EQ(row[0], y * 50);
        }
        TIFFClose(t);
        kv::CRawImage narrow = MakeImage(kv::kTypeBgr24, 100, 3, 0, [](int, int, int) { return 1; });
        ASSERT_EQ(tiff.Export(dir + "/narrow.tif", narrow, {}, {}, {}), 0);
        EXPECT_EQ(field(dir + "/narrow.tif", TIFFTAG_ROWSPERSTRIP), 27u);
    }
    // One-bit images: white-first palette gives photometric 0, black-first or none 1.
    {
        kv::CRawImage bits;
        ASSERT_TRUE(bits.Create(kv::kStoreHeap, 8, 2, kv::kTypeBits1, 0));
        bits.Fill(0x5A);
        ASSERT_EQ(tiff.Export(dir + "/none.tif", bits, {}, {}, {}), 0);
        EXPECT_EQ(field(dir + "/none.tif", TIFFTAG_PHOTOMETRIC), 1u);
        const KvRgbQuad white[2] = {{255, 255, 255, 0}, {0, 0, 0, 0}};
        // Called directly to pass a palette and a fractional resolution. 72.9 is written as 72,
        // cut off and not rounded.
        ASSERT_EQ(tiff.withData((dir + "/white.tif").c_str(), 1, bits.GetPixels(), 0, white, 8, 2, 72.9f,
                                72.9f, static_cast<int32_t>(bits.Stride()), 1, 1, 90, nullptr, 0, nullptr, 0,
                                nullptr, 0, 0, nullptr, nullptr),
                  0);
        EXPECT_EQ(field(dir + "/white.tif", TIFFTAG_PHOTOMETRIC), 0u);
        EXPECT_NE(Sh("tiffinfo " + Quote(dir + "/white.tif")).find("Resolution: 72, 72 pixels/inch"),
                  std::string::npos);
    }
    // A cancelled export or an unsupported type leaves an existing target as it was.
    {
        const std::string target = dir + "/existing.tif";
        WriteFile(target, {'o', 'l', 'd'});
        kv::CRawImage image = MakeImage(kv::kTypeBgr24, 10, 10, 1, [](int, int, int) { return 7; });
        // A non-zero return cancels. Waiting until current reaches 4 lets the export get under way
        // first, so the old file must survive a run that had already begun.
        EXPECT_EQ(tiff.Export(target, image, {}, {}, {},
                              [](int current, int, void*) { return current >= 4 ? 1 : 0; }),
                  -1);
        EXPECT_EQ(tiff.withData(target.c_str(), 2, image.GetPixels(), 0, nullptr, 10, 10, 72, 72, 40, 1, 2,
                                90, nullptr, 0, nullptr, 0, nullptr, 0, 0, nullptr, nullptr),
                  6);
        EXPECT_EQ(ReadFile(target), std::vector<uint8_t>({'o', 'l', 'd'}));
        // wide, narrow, none, white and existing make five. A temporary file left by the cancelled
        // export would be a sixth.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 5);
    }
}

// Values longer than four bytes sit after the directory and are found through file offsets once
// the block is appended, whatever their field type.
TEST(TiffExport, ExifValuesOfEveryWideTypeStayReadable) {
    ExporterPlugin tiff("TIFF.EPL");
    ASSERT_TRUE(tiff.Loaded());
    const std::string dir = ScratchDir("tiff_export_types");
    // One directory of three entries, each pointing past it; offsets count from the block's start.
    LeBlock block;
    // The entry count, three entries and the next-directory offset take 2 + 36 + 4 = 42 bytes. The
    // double is at 42, the rational at 50 and the four floats at 58, and the Raw and U32 calls
    // below must append them in that order.
    const uint32_t values = 2 + 3 * 12 + 4;
    block.U16(3);
    block.Entry(0x829A, 12, 1, values);       // ExposureTime, DOUBLE
    block.Entry(0x829D, 5, 1, values + 8);    // FNumber, RATIONAL
    block.Entry(0xA432, 11, 4, values + 16);  // LensInfo, FLOAT x 4
    // No directory follows. These four bytes are part of the 42 counted above.
    block.U32(0);
    const double exposure = 0.004;
    block.Raw(&exposure, 8);
    block.U32(56).U32(10);
    for (const float f : {18.0f, 55.0f, 3.5f, 5.5f}) block.Raw(&f, 4);
    const std::vector<uint8_t>& exif = block.bytes;

    kv::CRawImage image = MakeImage(kv::kTypeBgr24, 8, 8, 1, [](int x, int, int) { return x * 30; });
    const std::string out = dir + "/types.tif";
    ASSERT_EQ(tiff.Export(out, image, exif, {}, {}), 0);
    // -n turns off print formatting, so the exposure reads 0.004 and not 1/250.
    EXPECT_EQ(Trim(ExifTool::Shared().Run(
                  {"-n", "-s3", "-ExifIFD:ExposureTime", "-ExifIFD:FNumber", "-ExifIFD:LensInfo", out})),
              "0.004\n5.6\n18 55 3.5 5.5");
}

// Offsets inside the block become file offsets; one that points outside it is left as it is,
// never wrapped past 4 GiB.
TEST(TiffExport, OffsetsOutsideTheBlockAreLeftAlone) {
    ExporterPlugin tiff("TIFF.EPL");
    ASSERT_TRUE(tiff.Loaded());
    const std::string dir = ScratchDir("tiff_export_outside");
    LeBlock block;
    // Two entries this time: 2 + 24 + 4 = 30, where the rational begins.
    const uint32_t values = 2 + 2 * 12 + 4;
    block.U16(2);
    block.Entry(0x829D, 5, 1, values);       // FNumber, RATIONAL, inside
    // Adding the block's file position to 0xFFFFFFF0 would overflow 32 bits from position 16 on:
    // 0x100 would give 0xF0, a plausible but wrong offset.
    block.Entry(0x9286, 7, 16, 0xFFFFFFF0);  // UserComment, far outside
    block.U32(0);
    block.U32(56).U32(10);
    const std::vector<uint8_t>& exif = block.bytes;
    kv::CRawImage image = MakeImage(kv::kTypeBgr24, 8, 8, 1, [](int x, int, int) { return x * 30; });
    const std::string out = dir + "/outside.tif";
    ASSERT_EQ(tiff.Export(out, image, exif, {}, {}), 0);
    TIFF* t = TIFFOpen(out.c_str(), "r");
    ASSERT_NE(t, nullptr);
    // libtiff returns this offset as a 64-bit value, so a narrower variable would be overrun.
    uint64_t at = 0;
    ASSERT_TRUE(TIFFGetField(t, TIFFTAG_EXIFIFD, &at));
    TIFFClose(t);
    const std::vector<uint8_t> file = ReadFile(out);
    // Guards the reads below: the last one ends 26 bytes into the directory, inside the 30 that
    // are checked.
    ASSERT_LE(at + values, file.size());
    // The upper bytes are widened before the shift, because a byte of 0x80 or more shifted by 24
    // does not fit a signed int.
    const auto le32 = [&](size_t p) {
        return file[p] | (uint32_t(file[p + 1]) << 8) | (uint32_t(file[p + 2]) << 16) |
               (uint32_t(file[p + 3]) << 24);
    };
    // The value field lies after the two-byte entry count and eight bytes of tag, type and count.
    // With the directory at 1000 it must hold 1030. The second entry's field is 12 bytes further
    // on and must still hold the number that was put in.
    EXPECT_EQ(le32(at + 2 + 8), at + values);
    EXPECT_EQ(le32(at + 2 + 12 + 8), 0xFFFFFFF0u);
}

}  // namespace
