// An item's full image through the cache folder: the cache file's pixels against djpeg, the
// second call served from the cache, the refresh of a rewritten file, and the messages.
#include <sys/stat.h>

#include <QApplication>
#include <QTest>
#include <cerrno>

#include "browser/file_list.h"
#include "browser/item_image.h"
#include "browser_test_util.h"
#include "image/dib_bitmap.h"
#include "image/raw_image.h"
#include "resources/string_table.h"
#include "tests/support/message_recorder.h"

using namespace browser_test;

namespace {

// The deep image of a cache file: the archive's length, then the stream.
struct CachedImage {
    int type = 0, orientation = 0, width = 0, height = 0;
    std::vector<uint8_t> rgb;  // top row first
};

// Reads the whole file, then picks the header fields at fixed offsets and turns the rows into
// top-first R, G, B. Returns false when the file cannot be opened, a dimension is not positive or
// the rows would run past the end. Pixels are appended to out.rgb, so pass a fresh CachedImage.
bool ReadCache(const std::string& path, CachedImage& out) {
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray all = f.readAll();
    // Gives 0 for a field past the end of the file, so a file cut off before the dimensions fails
    // the size check below. The memcpy allows for offsets that are not aligned.
    auto i32 = [&](qsizetype at) {
        int32_t v = 0;
        if (at + 4 <= all.size())
            std::memcpy(&v, all.constData() + at, 4);
        return v;
    };
    const qsizetype s = 4;  // the archive's length word
    out.type = i32(s + 36);
    out.orientation = i32(s + 40);
    out.width = i32(s + 52);
    out.height = i32(s + 56);
    // The palette's length in bytes shifts all that follows it: with no palette the byte count is
    // at file offset 72 and the rows start at 76.
    const int32_t palette = i32(s + 64);
    const int32_t bytes = i32(s + 68 + palette);
    const qsizetype rows = s + 72 + palette;
    if (out.width <= 0 || out.height <= 0 || rows + bytes > all.size())
        return false;
    // Taken from the stored byte count, so row padding is included: 61 rows in 17812 bytes give
    // 292 a row, one more than the 291 that 97 pixels need. The height check above also keeps this
    // from dividing by zero.
    const int64_t stride = bytes / out.height;
    for (int y = 0; y < out.height; ++y) {
        // Orientation 1 means the bottom row is stored first: with 61 rows, y = 0 reads stored row
        // 60.
        const int stored = out.orientation == 1 ? out.height - 1 - y : y;
        const auto* row = reinterpret_cast<const uint8_t*>(all.constData() + rows + stored * stride);
        for (int x = 0; x < out.width; ++x) {
            // Assumes three bytes a pixel, so the images compared this way must be 24-bit.
            const uint8_t* p = row + 3 * x;
            if (out.type == 11)  // B, G, R
                out.rgb.insert(out.rgb.end(), {p[2], p[1], p[0]});
            else
                out.rgb.insert(out.rgb.end(), {p[0], p[1], p[2]});
        }
    }
    return true;
}

std::vector<uint8_t> DjpegRgb(const std::string& path) {
    const std::string ppm = Sh("djpeg -pnm " + Q(path));
    // "P6\nW H\n255\n" then the pixels.
    size_t at = 0;
    // The step past a newline is taken before the count is tested again, so the loop ends on the
    // first pixel byte: for 97 x 61 the header is 3 + 6 + 4 = 13 bytes. Later newline values among
    // the pixels are not touched.
    for (int lines = 0; lines < 3 && at < ppm.size(); ++at)
        if (ppm[at] == '\n')
            ++lines;
    return std::vector<uint8_t>(ppm.begin() + std::ptrdiff_t(at), ppm.end());
}

}  // namespace

// Qt Test calls initTestCase once, init before each test slot and cleanupTestCase at the end. One
// install therefore serves all the cases, while each case gets its own emptied folder and a
// cleared list.
class ItemImageTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void cacheFileHoldsTheDecodedImage();
    void refreshAfterTheFileWasRewritten();
    void messages();

private:
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }
    // An item's index is its place in names, and the cache file names checked below follow that
    // index.
    void List(const std::vector<std::string>& names) {
        PrepareFileList(int(names.size()));
        for (size_t i = 0; i < names.size(); ++i)
            SetFileItemAt(int(i), Path(names[i]))->Identify(false, int(names.size()));
    }
    std::unique_ptr<Install> install_;
    std::string dir_;
};

void ItemImageTest::initTestCase() {
    install_ = std::make_unique<Install>("item_image", std::vector<std::string>{KAVERO_COUNTING_PLUGIN});
}

void ItemImageTest::init() {
    dir_ = Out(std::string("item_image_") + QTest::currentTestFunction());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    ClearFileList(true);
}

void ItemImageTest::cleanupTestCase() {
    // The list goes first, while the install that holds its cache folder still exists.
    ClearFileList(true);
    install_.reset();
}

void ItemImageTest::cacheFileHoldsTheDecodedImage() {
    // An odd width makes a 24-bit row 291 bytes, not a multiple of four, so a mistake with row
    // padding would show in the pixels.
    Sh("convert -size 97x61 gradient:red-blue -type TrueColor " + Q(Path("a.bmp")));
    Sh("convert -size 97x61 plasma:fractal -seed 3 -type TrueColor -quality 90 " + Q(Path("b.jpg")));
    List({"a.bmp", "b.jpg"});
    kv::CDibBitmap bitmap;
    QVERIFY(GetFileItemImageBitmap(1, bitmap));
    QCOMPARE(bitmap.GetSize(), QSize(97, 61));
    QCOMPARE(GetFileItemDisplaySize(1), QSize(97, 61));
    const std::string cache = install_->Cache() + "IDX01.raw";
    CachedImage image;
    QVERIFY(ReadCache(cache, image));
    QCOMPARE(image.width, 97);
    QCOMPARE(image.height, 61);
    // The match is exact, so the importer has to decode the JPEG to the same bytes as djpeg.
    QVERIFY(image.rgb == DjpegRgb(Path("b.jpg")));
    // Only the item asked for is written to the cache; its neighbour in the list is not.
    QVERIFY(!fs::exists(install_->Cache() + "IDX00.raw"));

    // A second call reads the cache file: the importer's data call runs once.
    WriteText(Path("c.cnt"), "counted");
    ClearFileList(true);  // a folder load starts with an empty cache
    List({"a.bmp", "c.cnt"});
    for (int round = 0; round < 2; ++round) {
        kv::CDibBitmap counted;
        QVERIFY(GetFileItemImageBitmap(1, counted));
        QCOMPARE(counted.GetSize(), QSize(4, 3));
    }
    QCOMPARE(QString::fromStdString(Sh("cat " + Q(Path("c.cnt.calls")))), QStringLiteral("data\n"));
}

void ItemImageTest::refreshAfterTheFileWasRewritten() {
    MakeImage(Path("a.bmp"), 40, 30, "red");
    MakeImage(Path("b.bmp"), 50, 20, "red");
    // Dates the first version well back, so the rewritten file is sure to have a later time in the
    // check against before.
    Sh("touch -d '2020-01-01 10:00:00' " + Q(Path("b.bmp")));
    List({"a.bmp", "b.bmp"});
    kv::CDibBitmap bitmap;
    QVERIFY(GetFileItemImageBitmap(1, bitmap));
    QVERIFY(MakeThumbnail(1));
    QCOMPARE(GetFileItemThumbnailSize(1), QSize(50, 20));
    const int64_t before = GetFileItemTime(1);

    MakeImage(Path("b.bmp"), 70, 35, "blue");
    // Both cache files are dropped before the item is refreshed; otherwise the old 50 x 20 picture
    // could be served again.
    DeleteThumbnailCacheFile(1, false);
    DeleteImageCacheFile(1, false);
    QVERIFY(!fs::exists(install_->Cache() + "IDX01.raw"));
    RefreshFileItem(1);
    ReloadFileItemProfile(1);
    QVERIFY(MakeThumbnail(1));
    QCOMPARE(GetFileItemSize(1), QSize(70, 35));
    QCOMPARE(GetFileItemThumbnailSize(1), QSize(70, 35));
    QVERIFY(GetFileItemTime(1) > before);
    QVERIFY(GetFileItemImageBitmap(1, bitmap));
    QCOMPARE(bitmap.GetSize(), QSize(70, 35));
    kv::CDibBitmap thumb;
    QVERIFY(GetFileItemThumbnail(1, thumb));
    // Rows are stored bottom first, so the last stored row is the top one. Its bytes run B, G, R:
    // the old red picture would give 0 and 255 here instead of 255 and 0.
    const uint8_t* top = thumb.StoredRow(thumb.Height() - 1);
    QCOMPARE(int(top[0]), 255);  // blue now
    QCOMPARE(int(top[2]), 0);
}

void ItemImageTest::messages() {
    MakeImage(Path("ok.bmp"), 30, 20, "red");
    MakeImage(Path("wide.bmp"), 3900, 10, "red");
    Sh("convert -size 300x200 plasma:fractal -type TrueColor -compress lzw " + Q(Path("bad.tif")));
    // gone.bmp is never created, yet it takes index 0 and so gives the case of a missing file.
    List({"gone.bmp", "wide.bmp", "ok.bmp", "bad.tif"});
    // Has to come while bad.tif is still whole, before its rows are overwritten.
    GetFileItem(3, true);
    // Compressed rows overwritten (the directory sits at the end): the importer knows the size but
    // cannot decode the rows.
    {
        QFile f(QString::fromStdString(Path("bad.tif")));
        QVERIFY(f.open(QIODevice::ReadWrite));
        // Skips the 8-byte TIFF header, which holds the offset of the directory.
        f.seek(8);
        f.write(QByteArray(20000, char(0xFF)));
    }
    // Created after the setup, so it records only what the calls below report.
    kvtest::MessageRecorder recorder;
    kv::CDibBitmap bitmap;

    QVERIFY(!GetFileItemImageBitmap(0, bitmap));
    QVERIFY(!GetFileItemImageBitmap(1, bitmap));
    SetItemImageCacheWriteFault(ENOSPC);
    QVERIFY(!GetFileItemImageBitmap(2, bitmap));
    // A failed write must not leave a partial file that a later call would take for the cached
    // image.
    QVERIFY(!fs::exists(install_->Cache() + "IDX02.raw"));
    SetItemImageCacheWriteFault(0);  // a failure that names no system error
    QVERIFY(!GetFileItemImageBitmap(2, bitmap));
    QVERIFY(!GetFileItemImageBitmap(3, bitmap));
    std::string notFound = LoadResString(6126);
    notFound.replace(notFound.find("%s"), 2, Path("gone.bmp"));
    // Five refused calls give seven texts, and comparing the lists checks their order as well as
    // their wording.
    const QStringList expected = {QString::fromStdString(notFound),
                                  QString::fromStdString(LoadResString(6246)),
                                  QString::fromStdString(LoadResString(6046)),
                                  QString::fromStdString(LoadResString(6012)),
                                  QString::fromStdString(LoadResString(6131)),
                                  QString::fromStdString(LoadResString(6012)),
                                  QString::fromStdString(LoadResString(6129))};
    QCOMPARE(recorder.texts, expected);
    QVERIFY(GetFileItemImageBitmap(2, bitmap));  // the fault was for one write only
}

QTEST_MAIN(ItemImageTest)
#include "item_image_test.moc"
