/*
 * Runs the staged JPEG importer and exporter plug-ins and the JPEG glue functions on generated
 * pictures, and judges the results with outside programs. Decoded pictures are brought into the
 * byte layout of a binary PNM, so they can be compared directly with djpeg's output: byte for byte
 * where both decode the same file, by PSNR where a lossy encoding lies between. Other checks read
 * marker bytes at fixed offsets or compare status codes. The tests need the plug-ins below kStage
 * and the programs convert, cjpeg, djpeg and identify.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "image/dib_bitmap.h"
#include "image/raw_image.h"
#include "imageio/image_exporter.h"
#include "imageio/image_importer.h"
#include "imageio/jpeg_glue.h"
#include "imageio/plugin_module.h"
#include "tests/support/file_bytes_qt.h"
#include "tests/support/magick.h"

using namespace kv;

namespace {

const std::string kStage = KAVERO_STAGE_DIR;

using kvtest::ReadAll;

// A JPEG made by ImageMagick from a smooth test pattern.
QString MakeJpeg(const QString& name, const QStringList& extra) {
    const QString path = kvtest::OutputPath(name);
    // 61 x 37 is a multiple of neither 8 nor 16, so the last blocks in each direction are only
    // partly used. A 24-bit row has 183 bytes, which a DIB pads to 184, so a padding mistake shows
    // up in the comparison.
    QStringList args{"-size", "61x37", "gradient:red-blue", "-swirl", "90"};
    args << extra << path;
    kvtest::Run("convert", args);
    return path;
}

// Our decoded rows in the layout djpeg -pnm writes: header, then top-down samples.
QByteArray AsPnm(const CRawImage& image) {
    const bool grey = image.Channels() == 1;
    QByteArray out = QByteArray(grey ? "P5\n" : "P6\n") + QByteArray::number(image.Width()) + " " +
                     QByteArray::number(image.Height()) + "\n255\n";
    // Rows are appended one at a time with width * channels bytes each, which keeps any padding
    // after a row out of the result.
    for (int y = 0; y < image.Height(); ++y)
        out.append(reinterpret_cast<const char*>(image.GetRow(y)), image.Width() * image.Channels());
    return out;
}

// A DIB's bottom-up rows (B, G, R or grey) in the same top-down R, G, B layout.
QByteArray AsPnm(const CDibBitmap& dib) {
    const int channels = dib.GetBitsPerPixel() / 8;
    QByteArray out = QByteArray(channels == 1 ? "P5\n" : "P6\n") + QByteArray::number(dib.Width()) + " " +
                     QByteArray::number(dib.Height()) + "\n255\n";
    // Stored row 0 is the bottom of the picture, so counting down puts the top row first. The
    // innermost loop also counts down, turning B, G, R into R, G, B; with one channel it copies
    // the single byte.
    for (int y = dib.Height() - 1; y >= 0; --y) {
        const uint8_t* row = dib.StoredRow(y);
        for (int x = 0; x < dib.Width(); ++x)
            for (int c = channels - 1; c >= 0; --c) out.append(char(row[x * channels + c]));
    }
    return out;
}

// The samples of a binary PPM (as djpeg -pnm writes it), without its header.
QByteArray PpmSamples(const QByteArray& ppm) {
    // Skips three newline-terminated lines, so the header must hold no comment line. With fewer
    // than three newlines the result is empty, which Psnr turns into 0 and so into a failed
    // comparison.
    qsizetype at = 0;
    for (int line = 0; line < 3; ++line) {  // "P6", width and height, maximum
        const qsizetype end = ppm.indexOf('\n', at);
        if (end < 0)
            return {};
        at = end + 1;
    }
    return ppm.mid(at);
}

// Peak signal-to-noise ratio in dB over all samples. Unequal or empty input gives 0, which fails
// any lower bound; identical input gives 99, as the division by sum would otherwise be by zero. An
// error of 1 in every sample gives 10 * log10(65025), about 48.1.
double Psnr(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size() || a.isEmpty())
        return 0;
    double sum = 0;
    for (qsizetype i = 0; i < a.size(); ++i) {
        const double d = double(uint8_t(a[i])) - double(uint8_t(b[i]));
        sum += d * d;
    }
    return sum == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * double(a.size()) / sum);
}

}  // namespace

TEST(JpegImporter, DecodesLikeDjpeg) {
    const QString colour = MakeJpeg("colour.jpg", {"-quality", "85"});
    const QString grey = MakeJpeg("grey.jpg", {"-colorspace", "Gray", "-quality", "70"});
    const QString progressive = MakeJpeg("progressive.jpg", {"-interlace", "Plane"});
    const QByteArray whole = ReadAll(colour);
    const QString truncated = kvtest::OutputPath("truncated.jpg");
    {
        // The inner block closes the file, and so flushes it, before the importer and djpeg read
        // it.
        QFile f(truncated);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(whole.left(whole.size() * 2 / 3));
    }
    for (const QString& path : {colour, grey, progressive, truncated}) {
        SCOPED_TRACE(path.toStdString());
        CImageImporter host(kStage + "/Importer/*.ipl");
        CRawImage image;
        ASSERT_TRUE(host.LoadRawImage(path.toStdString(), image)) << host.GetLastStatus();
        EXPECT_EQ(image.Type(), path == grey ? kTypeGrey8 : kTypeRgb24);
        const QByteArray expected = kvtest::Run("djpeg", {"-pnm", path});
        // Equality allows no rounding difference from djpeg in the inverse transform, chroma
        // upsampling or colour conversion. For the truncated file the missing part must also be
        // filled in the same way.
        EXPECT_EQ(AsPnm(image), expected);
        CDibBitmap dib;
        ASSERT_TRUE(host.LoadDib(path.toStdString(), dib, nullptr, -1)) << host.GetLastStatus();
        EXPECT_EQ(AsPnm(dib), expected);
    }
    const QString junk = kvtest::OutputPath("junk.jpg");
    {
        QFile f(junk);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(whole.left(100));  // the header is not complete
    }
    CImageImporter host(kStage + "/Importer/*.ipl");
    CRawImage image;
    EXPECT_FALSE(host.LoadRawImage(junk.toStdString(), image));
    EXPECT_EQ(host.GetLastStatus(), kImportUser);
}

// A progressive file whose last scan is repeated until it holds `scans` scans in all: each repeat
// is a legal refinement pass that changes nothing, so only the number of scans sets it apart.
QString MakeRepeatedScans(const QString& name, const QByteArray& progressive, int scans) {
    // Counts start-of-scan markers, FF DA, from behind the two-byte start of image. Within
    // entropy-coded data an FF byte is followed by 00 or a restart marker, so compressed bytes
    // cannot be mistaken for one.
    int sosCount = 0;
    int lastSos = -1;
    for (int i = 2; i + 1 < progressive.size(); ++i) {
        if (uint8_t(progressive[i]) == 0xFF && uint8_t(progressive[i + 1]) == 0xDA) {
            ++sosCount;
            lastSos = i;
        }
    }
    if (lastSos < 0 || !progressive.endsWith("\xFF\xD9") || scans < sosCount)
        return {};
    // The last scan runs from its marker up to the two-byte end of image. Huffman tables defined
    // earlier stay in force, so the copies need none of their own. A file with 10 scans gets 2990
    // copies to reach 3000.
    const QByteArray lastScan = progressive.mid(lastSos, progressive.size() - 2 - lastSos);
    QByteArray out = progressive.left(progressive.size() - 2);
    for (int i = sosCount; i < scans; ++i) out += lastScan;
    out += "\xFF\xD9";
    const QString path = kvtest::OutputPath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(out) != out.size())
        return {};
    return path;
}

// The file with exactly the limit's scans decodes, the one past it fails: the limit, not some other
// fault of the repeated scans, is what stops it.
TEST(JpegImporter, EndlessScansFailAtTheScanLimit) {
    const QByteArray progressive = ReadAll(MakeJpeg("scans.jpg", {"-interlace", "Plane"}));
    const QString atLimit = MakeRepeatedScans("scans_at_limit.jpg", progressive, kMaxJpegScans);
    const QString endless = MakeRepeatedScans("scans_3000.jpg", progressive, 3000);
    ASSERT_FALSE(atLimit.isEmpty());
    ASSERT_FALSE(endless.isEmpty());

    // The plug-in is called without the host, so the exact status of each entry can be compared.
    CPluginModule plugin(kStage + "/Importer/JPEG.IPL");
    ASSERT_TRUE(plugin.IsLoaded());
    auto info = plugin.Entry<ImageRawInfoExProcFn>("ImageRawInfoExProc");
    auto data = plugin.Entry<ImageRawDataExProcFn>("ImageRawDataExProc");
    auto dibData = plugin.Entry<ImageDIBDataExProcFn>("ImageDIBDataExProc");
    ASSERT_TRUE(info && data && dibData);
    for (const QString& path : {atLimit, endless}) {
        SCOPED_TRACE(path.toStdString());
        const std::string file = path.toStdString();
        RawImageInfo ri{};
        ASSERT_EQ(info(file.c_str(), nullptr, &ri, 0), KV_STATUS_OK);
        std::vector<uint8_t> pixels(size_t(KvImporterRowBytes(ri.width, 24) * ri.height));
        const int16_t status = data(file.c_str(), nullptr, pixels.data(), nullptr, nullptr, nullptr, nullptr,
                                    nullptr, 0, 0, nullptr);
        if (path == atLimit) {
            EXPECT_EQ(status, KV_STATUS_OK);
            // 100 bytes lie within the first row of 61 * 3 = 183, so row padding plays no part.
            // Taking the rightmost width * height * 3 bytes drops djpeg's header.
            EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(pixels.data()), 100),
                      kvtest::Run("djpeg", {"-pnm", atLimit}).right(ri.width * ri.height * 3).left(100));
        } else {
            EXPECT_EQ(status, KV_STATUS_READ_ERROR);
            EXPECT_EQ(dibData(file.c_str(), nullptr, pixels.data(), nullptr, nullptr, nullptr, nullptr,
                              nullptr, 0, 0, nullptr),
                      KV_STATUS_READ_ERROR);
        }
    }
}

TEST(JpegExporter, QualitySamplingAndMetadataBlocks) {
    CRawImage image;
    ASSERT_TRUE(image.Create(kStoreTempFile, 40, 30, kTypeBgr24, 1));
    // x counts bytes, 40 pixels of 3. The sum wraps at 256: x = 119, y = 29 gives 267, stored as
    // 11.
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 120; ++x) image.GetRow(y)[x] = uint8_t(x * 2 + y);
    image.SetQuality(90);
    CImageExporter host(kStage + "/Exporter/*.epl");
    const QString plain = kvtest::OutputPath("plain.jpg");
    ASSERT_NO_THROW(host.Export(plain.toStdString(), image));
    EXPECT_EQ(kvtest::Run("identify", {"-format", "%Q %[jpeg:sampling-factor]", plain}), "90 2x2,1x1,1x1");
    // Bytes 0 and 1 are the start of image, so bytes 2 and 3 are the marker of the first segment.
    EXPECT_EQ(ReadAll(plain).mid(2, 2).toHex(), "ffe0") << "JFIF without Exif";

    // Exif first, no JFIF; the profile block split into application data and ICC chunks.
    const QByteArray exif = QByteArray("Exif\0\0", 6) + QByteArray("II*\0\x08\0\0\0\0\0", 10);
    QByteArray icc = ReadAll(QString(KAVERO_SOURCE_DIR) + "/tests/plugins/../../tests/plugins/missing.icc");
    if (icc.isEmpty()) {
        // A minimal profile header: size, "acsp" at 36, the rest zero.
        icc = QByteArray(200, '\0');
        // The profile size is a big-endian 32-bit number in bytes 0 to 3, so 200 goes into the
        // last of them.
        icc[3] = char(200);
        icc.replace(36, 4, "acsp");
    }
    const QByteArray app = "APPDATA";
    // The parts are joined with nothing between them, 7 + 200 = 207 bytes with the profile built
    // above, yet are expected back in separate segments.
    const QByteArray block = app + icc;
    const QString rich = kvtest::OutputPath("rich.jpg");
    ASSERT_NO_THROW(host.Export(rich.toStdString(), image, exif.constData(), int32_t(exif.size()),
                                block.constData(), int32_t(block.size()), nullptr, 0, 0));
    const QByteArray bytes = ReadAll(rich);
    EXPECT_EQ(bytes.mid(2, 2).toHex(), "ffe1");
    EXPECT_EQ(bytes.mid(6, 6), QByteArray("Exif\0\0", 6));
    EXPECT_EQ(bytes.indexOf("JFIF"), -1);
    const int appAt = bytes.indexOf("APPDATA");
    const int iccAt = bytes.indexOf("ICC_PROFILE");
    ASSERT_GT(appAt, 0);
    ASSERT_GT(iccAt, appAt);
    // A segment's payload follows two marker bytes and two length bytes, so the marker starts 4
    // before it.
    EXPECT_EQ(bytes.mid(appAt - 4, 2).toHex(), "ffe2");
    // "ICC_PROFILE" and its terminating zero take 12 bytes, then come the chunk number and the
    // chunk count, and the profile itself starts at 14.
    EXPECT_EQ(bytes.mid(iccAt + 12, 2).toHex(), "0101") << "chunk 1 of 1";
    EXPECT_EQ(bytes.mid(iccAt + 14, icc.size()), icc);
    EXPECT_EQ(kvtest::Run("identify", {"-format", "%w %h", rich}), "40 30");
}

// Quality 95 keeps the colour at full resolution, so a picture with fine colour detail comes back
// close to its source: one handed over as B, G, R (a non-JPEG source) and one read from a JPEG
// with 2x2 chroma sampling, as cameras write them, through our importer (R, G, B).
TEST(JpegExporter, QualityNinetyFiveKeepsColourDetail) {
    const int w = 96, h = 64;
    std::vector<uint8_t> rgb;
    // The samples stay between 28 and 228, so none is clipped or wraps in the conversion to a
    // byte.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (double v :
                 {128 + 100 * std::sin(x * 0.5 + y * 0.1), 128 + 90 * std::sin(x * 0.1 + y * 0.45 + 1),
                  128 + 100 * std::sin((x - y) * 0.3 + 2)})
                rgb.push_back(uint8_t(v));
    CImageExporter exporter(kStage + "/Exporter/*.epl");

    CRawImage bgr;
    ASSERT_TRUE(bgr.Create(kStoreHeap, w, h, kTypeBgr24, 0));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) bgr.GetRow(y)[x * 3 + c] = rgb[(size_t(y) * w + x) * 3 + 2 - c];
    bgr.SetQuality(95);
    const QString fromBgr = kvtest::OutputPath("detail_444_saved.jpg");
    ASSERT_NO_THROW(exporter.Export(fromBgr.toStdString(), bgr));
    EXPECT_EQ(kvtest::Run("identify", {"-format", "%Q %[jpeg:sampling-factor]", fromBgr}), "95 1x1,1x1,1x1");
    const double psnr444 = Psnr(PpmSamples(kvtest::Run("djpeg", {"-pnm", fromBgr})),
                                QByteArray(reinterpret_cast<const char*>(rgb.data()), qsizetype(rgb.size())));
    // 40 dB allows a mean squared error of about 6.5 per sample; the 38 dB below allows about
    // 10.3.
    EXPECT_GE(psnr444, 40.0);

    const QString ppm = kvtest::OutputPath("detail.ppm"), camera = kvtest::OutputPath("detail_420.jpg");
    {
        QFile f(ppm);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(kvtest::Ppm(w, h, rgb));
    }
    // cjpeg writes to standard output, so a shell is needed for the redirection.
    kvtest::Run("sh", {"-c", "cjpeg -quality 90 -sample 2x2 '" + ppm + "' > '" + camera + "'"});
    CImageImporter importer(kStage + "/Importer/*.ipl");
    CRawImage fromJpeg;
    ASSERT_TRUE(importer.LoadRawImage(camera.toStdString(), fromJpeg)) << importer.GetLastStatus();
    ASSERT_EQ(fromJpeg.Type(), kTypeRgb24);
    fromJpeg.SetQuality(95);
    const QString saved = kvtest::OutputPath("detail_420_saved.jpg");
    ASSERT_NO_THROW(exporter.Export(saved.toStdString(), fromJpeg));
    // The reference is the decoded camera file, not rgb, so the loss from cjpeg's own encoding is
    // not counted against the exporter.
    const double psnr420 = Psnr(PpmSamples(kvtest::Run("djpeg", {"-pnm", saved})),
                                PpmSamples(kvtest::Run("djpeg", {"-pnm", camera})));
    EXPECT_GE(psnr420, 38.0);
    std::printf("PSNR at quality 95: %.2f dB from B, G, R; %.2f dB from a 2x2 JPEG\n", psnr444, psnr420);
}

TEST(JpegGlue, MemoryCodingAndErrors) {
    // Eight rows of 24 bytes, all 0x80: a flat grey that is the same in either colour order.
    std::vector<uint8_t> pixels(size_t(8) * 3 * 8, 0x80);
    std::vector<uint8_t> out;
    EXPECT_EQ(JpegEncodeImage(pixels.data(), 11, true, 8, 8, 75, 96, 96, true, out), 0);
    ASSERT_GT(out.size(), 100u);
    KvBitmapInfoHeader h{};
    ASSERT_TRUE(JpegReadHeaderInfo(out.data(), out.size(), h));
    EXPECT_EQ(h.biBitCount, 24);
    EXPECT_EQ(h.biXPelsPerMeter, 5668);
    std::vector<uint8_t> dib(size_t(8) * 24);
    ASSERT_TRUE(JpegDecodeToDibBuffer(out.data(), out.size(), dib.data()));
    EXPECT_NEAR(dib[0], 0x80, 2);
    size_t count = 0;
    EXPECT_TRUE(JpegEntropyInfo(out.data(), out.size(), count, nullptr));
    // The count from the call above, made with a null last argument, must equal the number of
    // bytes really extracted.
    EXPECT_EQ(JpegExtractEntropyData(out.data(), out.size()).size(), count);
    EXPECT_THROW(JpegReadInfo(nullptr, 0), CJpegError);
    // 20 bytes cannot hold the frame header: the start of image and a three-component frame
    // segment alone take 2 + 19 = 21.
    EXPECT_THROW(JpegReadInfo(out.data(), 20), CJpegError);
    EXPECT_THROW(JpegEncodeImage(pixels.data(), 9, true, 8, 8, 75, 96, 96, true, out), CJpegError);
    int calls = 0;
    // The callback returns false the first time and true the second, and true cancels. Even this 8
    // x 8 picture must therefore report progress at least twice.
    EXPECT_EQ(JpegEncodeImage(pixels.data(), 11, true, 8, 8, 75, 96, 96, true, out,
                              [&](int, int) { return ++calls > 1; }),
              kJpegCancelled);
}
