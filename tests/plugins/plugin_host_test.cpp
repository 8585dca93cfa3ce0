/*
 * Runs the importer and exporter hosts against two plug-in folders: fakes, some of whose results a
 * test steers through the content of a small input file, and the plug-ins of the staged
 * installation. A test usually writes its input to the output folder, builds a host from a
 * wildcard pattern and checks the returned or thrown status together with the picture. The
 * importer's progress callback, call semaphore and extension cache are reached through the class
 * and outlive a single host, so a test that sets the callback or takes the semaphore has to undo
 * that before it ends. The last test starts this same program again inside a small file system and
 * judges it by its exit code.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <algorithm>
#include <set>

#include "image/dib_bitmap.h"
#include "image/raw_image.h"
#include "imageio/image_exporter.h"
#include "imageio/image_importer.h"
#include "tests/support/magick.h"

using namespace kv;

namespace {

const std::string kFake = KAVERO_FAKE_PLUGIN_DIR;
const std::string kStage = KAVERO_STAGE_DIR;

// The extension in the name selects the plug-in, and for the .sta fake the content is the status
// to return. The file is closed when f goes out of scope, so the bytes are written before the
// caller uses the path. The open is checked with EXPECT because ASSERT cannot be used in a
// function that returns a value.
std::string Fixture(const std::string& name, const QByteArray& content) {
    const QString path = kvtest::OutputPath(QString::fromStdString(name));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
    return path.toStdString();
}

// A non-zero answer means cancel; the importer and exporter hosts both accept this signature.
int CancelAll(int, int, void*) {
    return 1;
}

}  // namespace

// The sets are compared for equality, so a symbol exported by accident fails the test just as a
// missing entry does.
TEST(PluginAbi, PluginsExportOnlyTheirEntries) {
    const std::set<QString> importer{"ImportNameProc",     "ImportExtProc",      "ImportCapProc",
                                     "ImageRawInfoExProc", "ImageRawDataExProc", "ImageDIBInfoExProc",
                                     "ImageDIBDataExProc", "IMPORTINFO",         "STRING_2000"};
    const std::set<QString> exporter{
        "ExportNameProc",          "ExportExtProc",     "ExportInfoProc",  "ImageExportMapProc",
        "ImageExportWithDataProc", "ImageExportExProc", "ImageExportProc", "STRING_2000"};
    // The movie importer has neither resource: the host asks its entries.
    const std::set<QString> movie{"ImportNameProc",     "ImportExtProc",      "ImportCapProc",
                                  "ImageRawInfoExProc", "ImageRawDataExProc", "ImageDIBInfoExProc",
                                  "ImageDIBDataExProc"};
    const std::pair<const char*, const std::set<QString>*> plugins[] = {
        {"Importer/BMP.IPL", &importer},  {"Importer/ZLQ.IPL", &movie},    {"Importer/JPEG.IPL", &importer},
        {"Importer/TIFF.IPL", &importer}, {"Exporter/BMP.EPL", &exporter}, {"Exporter/JPEG.EPL", &exporter}};
    for (const auto& [file, expected] : plugins) {
        SCOPED_TRACE(file);
        const QByteArray out =
            kvtest::Run("nm", {"-D", "--defined-only", QString::fromStdString(kStage) + "/" + file});
        std::set<QString> names;
        // nm prints address, type and name separated by spaces, so the last field is the name. The
        // output ends with a newline, which leaves an empty last piece to skip.
        for (const QByteArray& line : out.split('\n'))
            if (!line.trimmed().isEmpty())
                names.insert(QString::fromUtf8(line.split(' ').last()));
        EXPECT_EQ(names, *expected);
    }
}

TEST(ImporterHost, FindsPluginsByListOrResource) {
    CImageImporter host(kFake + "/*.ipl");
    std::vector<std::string> exts;
    host.GetAllExtensions(exts);
    // A_RESOURCE: its resource; B_MANY: the first 32 of 40; C_STATUS: one entry, upper-cased.
    ASSERT_EQ(exts.size(), 1u + 32u + 1u);
    // Plug-ins are listed in file name order: index 0 is A_RESOURCE, 1 to 32 are .E00 to .E31 and
    // 33 is C_STATUS.
    EXPECT_EQ(exts.front(), ".RES");
    EXPECT_EQ(exts[1], ".E00");
    EXPECT_EQ(exts[32], ".E31");
    EXPECT_EQ(exts.back(), ".STA");

    RawImageInfo info{};
    EXPECT_TRUE(host.GetRawInfo(Fixture("a.res", "0"), info));
    EXPECT_EQ(info.width, 2);
    EXPECT_TRUE(host.GetRawInfo(Fixture("b.E31", "0"), info));
    EXPECT_FALSE(host.GetRawInfo(Fixture("b.E32", "0"), info)) << "only the first 32 extensions count";
    // The cache key is upper case without a dot, although the file was named a.res.
    EXPECT_EQ(CImageImporter::CachedPluginFor("RES"), kFake + "/A_RESOURCE.ipl");

    std::vector<std::string> kept;
    // An exclusion matches without its dot and in either case: "res" removes ".RES", leaving 33 of
    // the 34.
    const std::vector<std::string> exclusions{"res"};
    host.GetAllExtensions(kept, &exclusions);
    EXPECT_EQ(kept.size(), 33u);
    // A_RESOURCE has no other extension, so excluding it must drop the plug-in's whole entry from
    // the filter, not just the pattern.
    const std::string filter = host.BuildOpenFilter(true, false, nullptr, nullptr, &exclusions);
    EXPECT_EQ(filter.find("Resource only"), std::string::npos);
    EXPECT_NE(filter.find("Fake (*.E00;"), std::string::npos);
    EXPECT_EQ(filter.substr(0, filter.find('|')), "サポートファイル");
    EXPECT_TRUE(filter.ends_with("|全てのファイル (*.*)|*.*||")) << filter;
}

TEST(ImporterHost, StatusesPassThrough) {
    struct Case {
        const char* content;
        bool loads;
        int thrown;
    };
    // Status 7 reaches the caller unchanged, while 3 and 6 both arrive as kImportUser.
    const Case cases[] = {
        {"0", true, 0}, {"7", false, 7}, {"3", false, kImportUser}, {"6", false, kImportUser}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        CImageImporter host(kFake + "/*.ipl");
        CRawImage image;
        const std::string path = Fixture("status.sta", c.content);
        // Stays 0 when nothing is thrown, which is also the status expected after a successful
        // load.
        int thrown = 0;
        try {
            host.LoadRawImageOrThrow(path, image, nullptr, nullptr, -1);
        } catch (int code) {
            thrown = code;
        }
        EXPECT_EQ(thrown, c.thrown);
        EXPECT_EQ(host.GetLastStatus(), c.thrown);
        EXPECT_EQ(image.IsValid(), c.loads);
        if (c.loads) {
            EXPECT_EQ(image.StorageKind(), kStorePageFile);
            EXPECT_EQ(image.GetRow(1)[1], 40);
            EXPECT_EQ(image.XResolution(), 72.0f);
        }
    }
    // A progress callback that cancels makes the plug-in return 7.
    CImageImporter::SetProgressCallback(CancelAll, nullptr);
    CImageImporter host(kFake + "/*.ipl");
    CRawImage image;
    // The content "0" would load, so the failure can come only from the callback.
    EXPECT_FALSE(host.LoadRawImage(Fixture("ok.sta", "0"), image));
    EXPECT_EQ(host.GetLastStatus(), 7);
    // The callback is not tied to this host; left in place it would cancel the loads of later
    // tests.
    CImageImporter::SetProgressCallback(nullptr, nullptr);
}

TEST(ImporterHost, BusyLockTimesOut) {
    const std::string path = Fixture("busy.sta", "0");
    std::binary_semaphore& lock = CImageImporter::PluginCallSemaphore();
    // A semaphore has no owning thread, so the test can hold it and let hosts on the same thread
    // run into the timeout. Up to the release only EXPECT is used, since a failing ASSERT would
    // return with the semaphore still taken and block later loads.
    lock.acquire();
    CImageImporter raw(kFake + "/*.ipl");
    CRawImage image;
    EXPECT_FALSE(raw.LoadRawImage(path, image, nullptr, 100));
    EXPECT_TRUE(raw.LockFailed());
    // The same timeout is reported differently by the two paths: kImportUser for a raw image, 7
    // for a DIB.
    EXPECT_EQ(raw.GetLastStatus(), kImportUser);
    CImageImporter dib(kFake + "/*.ipl");
    CDibBitmap bitmap;
    EXPECT_FALSE(dib.LoadDib(path, bitmap, nullptr, 100));
    EXPECT_TRUE(dib.LockFailed());
    EXPECT_EQ(dib.GetLastStatus(), 7);
    lock.release();
    // The same host objects are used again, so this also shows that a successful load clears the
    // lock failure.
    EXPECT_TRUE(raw.LoadRawImage(path, image, nullptr, 100));
    EXPECT_FALSE(raw.LockFailed());
    EXPECT_TRUE(dib.LoadDib(path, bitmap, nullptr, 100));
    EXPECT_EQ(dib.LastLoadKind(), kKindPlugin);
    EXPECT_EQ(bitmap.GetBitsPerPixel(), 8);
}

TEST(ImporterHost, UnknownExtensionLeavesImageAndCacheAlone) {
    CImageImporter host(kFake + "/*.ipl");
    CRawImage image;
    // An extension nobody handles counts as success with status 0 and an untouched image, so
    // callers must check IsValid() as well. GetRawInfo, below, returns false for a name without an
    // extension.
    EXPECT_TRUE(host.LoadRawImage(Fixture("x.xyz", "0"), image));
    EXPECT_FALSE(image.IsValid());
    EXPECT_EQ(host.GetLastStatus(), 0);
    // A search that found nothing must not leave an entry behind.
    EXPECT_EQ(CImageImporter::CachedPluginFor("XYZ"), "");
    RawImageInfo info{};
    EXPECT_FALSE(host.GetRawInfo(Fixture("nodot", "0"), info));
}

TEST(ImporterHost, StagedBmpPluginFoundByLowerCasePattern) {
    CDibBitmap dib;
    ASSERT_TRUE(dib.Create(3, 2, 24, nullptr, nullptr, 0x336699));
    QFile f(kvtest::OutputPath("staged.bmp"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_TRUE(dib.WriteBmpFile(f, 96));
    // Closing flushes the file before the host opens it by name.
    f.close();
    // The installed files end in .IPL, so the pattern has to match without regard to case.
    CImageImporter host(kStage + "/Importer/*.ipl");
    CRawImage image;
    ASSERT_TRUE(host.LoadRawImage(f.fileName().toStdString(), image));
    ASSERT_TRUE(image.IsValid());
    EXPECT_EQ(image.Type(), kTypeBgr24);
    EXPECT_EQ(image.GetRow(0)[0], 0x33);  // blue of 0x336699
    EXPECT_NE(CImageImporter::CachedPluginFor("BMP").find("BMP.IPL"), std::string::npos);
}

TEST(ExporterHost, SelectsListsAndFilters) {
    CImageExporter host(kStage + "/Exporter/*.epl");
    // The extension may come with or without a dot and in any case; the pixel type decides as
    // well, as BMP refuses kTypeRgb48.
    EXPECT_TRUE(host.CanExport("bmp", kTypeBgr24));
    EXPECT_TRUE(host.CanExport(".Jpg", kTypeGrey8));
    EXPECT_FALSE(host.CanExport("bmp", kTypeRgb48));
    // Other exporters may sit in the folder too; ours come in name order.
    const std::string all = host.BuildSaveFilter(-1);
    // With -1 no pixel type narrows the list. Only the start is compared, because other exporters
    // may follow.
    EXPECT_TRUE(all.starts_with("BMP (*.BMP)|*.BMP|JPEG (*.JPG;*.JPEG;*.JPE)|*.JPG;*.JPEG;*.JPE|")) << all;
    EXPECT_TRUE(all.ends_with("||"));
    // JPEG cannot take indexed pixels, so its entry disappears.
    const std::string indexed = host.BuildSaveFilter(kTypeIndexed8);
    EXPECT_TRUE(indexed.starts_with("BMP (*.BMP)|*.BMP|")) << indexed;
    EXPECT_EQ(indexed.find("JPEG"), std::string::npos);
    std::vector<std::string> names;
    host.GetAllNames(names);
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(names[0], "BMP");
    EXPECT_EQ(names[1], "JPEG");

    CRawImage image;
    ASSERT_TRUE(image.Create(kStoreHeap, 2, 2, kTypeBgr24, 1));
    int code = 0;
    try {
        host.Export(kvtest::OutputPath("nothing.xyz").toStdString(), image);
    } catch (int c) {
        code = c;
    }
    EXPECT_EQ(code, kExportNoPlugin);
}

TEST(ExporterHost, StoresReachThePluginAndFailuresKeepTheTarget) {
    CImageExporter host(kStage + "/Exporter/*.epl");
    for (PixelStoreKind kind : {kStoreHeap, kStorePageFile, kStoreTempFile}) {
        SCOPED_TRACE(kind);
        CRawImage image;
        ASSERT_TRUE(image.Create(kind, 5, 3, kTypeRgb24, 0));
        // Five RGB pixels make 15 bytes a row. The values run 0 to 14, 16 to 30 and 32 to 46, so
        // no two bytes are equal and any swapped row, pixel or channel shows up.
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 15; ++x) image.GetRow(y)[x] = uint8_t(16 * y + x);
        const std::string path = kvtest::OutputPath(QString("store_%1.BMP").arg(kind)).toStdString();
        ASSERT_NO_THROW(host.Export(path, image));
        // Built without row padding. The BMP file pads each 15-byte row to 16 and stores blue
        // first, so a match proves both conversions.
        std::vector<uint8_t> expected;
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 15; ++x) expected.push_back(uint8_t(16 * y + x));
        EXPECT_EQ(kvtest::MagickRgb(QString::fromStdString(path)), expected);
    }

    // A cancelled export leaves the existing target as it was; a read-only target is refused.
    const std::string target = kvtest::OutputPath("keep.bmp").toStdString();
    {
        QFile f(QString::fromStdString(target));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("previous");
    }
    CRawImage image;
    ASSERT_TRUE(image.Create(kStoreHeap, 4, 4, kTypeBgr24, 1));
    host.SetProgressCallback(CancelAll, 0);
    int code = 0;
    try {
        host.Export(target, image);
    } catch (int c) {
        code = c;
    }
    // Removed before the next export, so that the refusal below comes from the file mode and not
    // from a cancel.
    host.SetProgressCallback(nullptr, 0);
    EXPECT_EQ(code, kExportUser);
    QFile kept(QString::fromStdString(target));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "previous");
    // Replacing a file by rename needs write permission on the folder only, so the mode of the
    // target has to be respected separately.
    chmod(target.c_str(), 0444);
    code = 0;
    try {
        host.Export(target, image);
    } catch (int c) {
        code = c;
    }
    EXPECT_EQ(code, kExportUser);
    // Makes the file writable again so that the next run can open it for writing.
    chmod(target.c_str(), 0644);
    // Neither failed export may leave a hidden working file beside the target.
    EXPECT_EQ(QDir(kvtest::OutputPath("")).entryList({".keep.bmp*"}, QDir::Hidden | QDir::Files).size(), 0);
}

// Our exporters tell a full disk from other write failures themselves. The exports go to a small
// file system of the test's own: a tmpfs mounted in a private mount namespace, where the test runs
// again (unshare; root in CI). Where namespaces are refused the test is skipped, except under CI.
TEST(ExporterHost, PluginsSayWhenTheDiskIsFull) {
    // Set only for the inner run: empty means this is the outer process, which prepares the mount
    // and starts the program again.
    const QByteArray folder = qgetenv("KAVERO_FULL_DISK");
    if (folder.isEmpty()) {
        const QString mountPoint = kvtest::OutputPath("full_disk");
        ASSERT_TRUE(QDir().mkpath(mountPoint));
        QProcess run;
        // The shell receives the mount point as $0 and this program as $1, so the paths need no
        // quoting. The link is resolved here because inside the shell /proc/self/exe would name
        // the shell. Exit code 77 marks a refused mount, and exec makes the inner test's exit code
        // the one seen here.
        run.start(QStringLiteral("unshare"),
                  {"-m", "--propagation", "private", "sh", "-c",
                   "mount -t tmpfs -o size=64k tmpfs \"$0\" || exit 77; KAVERO_FULL_DISK=\"$0\" exec \"$1\" "
                   "--gtest_filter=ExporterHost.PluginsSayWhenTheDiskIsFull",
                   mountPoint, QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))});
        ASSERT_TRUE(run.waitForFinished(120000));
        const QString output =
            QString::fromLocal8Bit(run.readAllStandardError() + run.readAllStandardOutput());
        // Either unshare itself complained or the mount failed. Standard error is put first in the
        // output so that the prefix test sees it. Under CI a refusal is not skipped and fails on
        // the exit code below.
        const bool refused = run.exitCode() == 77 || output.startsWith(QStringLiteral("unshare:"));
        if (refused && qgetenv("CI") != "true")
            GTEST_SKIP() << "no private mount namespace here: " << output.toStdString();
        EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(run.exitCode(), 0) << output.toStdString();
        return;
    }
    // Noise, so that no file of it fits in 64 KB, JPEG included.
    CRawImage image;
    // 256 x 256 x 3 is 196608 bytes, three times the 65536 the file system holds.
    ASSERT_TRUE(image.Create(kStoreHeap, 256, 256, kTypeRgb24, 0));
    uint32_t seed = 1;
    // The fixed seed gives the same bytes on each run. The unsigned product wraps at 32 bits, and
    // bits 16 to 23 are taken because the lowest bits of such a generator repeat quickly.
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256 * 3; ++x)
            image.GetRow(y)[x] = uint8_t((seed = seed * 1103515245 + 12345) >> 16);
    image.SetQuality(100);
    CImageExporter host(kStage + "/Exporter/*.epl");
    struct Case {
        std::string path;
        bool full;
    };
    // The last path fails because its folder is absent. It throws the same code as a full disk, so
    // only DiskWasFull() tells them apart, and coming last it also shows that the flag does not
    // stick from the exports before.
    const Case cases[] = {{folder.toStdString() + "/full.bmp", true},
                          {folder.toStdString() + "/full.jpg", true},
                          {folder.toStdString() + "/full.tif", true},
                          {folder.toStdString() + "/missing/folder.jpg", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        int code = 0;
        try {
            host.Export(c.path, image);
        } catch (int thrown) {
            code = thrown;
        }
        EXPECT_EQ(code, kExportUser);
        EXPECT_EQ(host.DiskWasFull(), c.full);
    }
    // Failed exports must remove their partial files, hidden ones included.
    EXPECT_EQ(QDir(QString::fromLocal8Bit(folder)).entryList(QDir::Files | QDir::Hidden).size(), 0);
}
