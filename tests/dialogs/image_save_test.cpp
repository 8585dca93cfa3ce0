// The image-save front end against the real JPEG and TIFF exporters (checked with djpeg, exiftool,
// tiffinfo and ImageMagick) and a test exporter that fails, writes slowly or writes quietly; and the
// file tests that ask the importer plug-ins of the installation.

#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <cmath>
#include <filesystem>
#include <functional>
#include <ios>
#include <memory>

#include "base/error_texts.h"
#include "base/reg_settings.h"
#include "camproc/byte_stream.h"
#include "dialogs/image_save_progress_dlog.h"
#include "imageio/importable_file.h"
#include "metadata/exif_tags.h"
#include "metadata/icc_profile.h"
#include "platform/registry.h"
#include "tests/support/exif_test_util.h"
#include "tests/support/export_test_util.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/output_dir.h"
#include "ui/message_box.h"
#include "ui/owner_draw_button.h"

namespace fs = std::filesystem;
using kvtest::Quote;
using kvtest::ReadFile;
using kvtest::Sh;
using kvtest::WriteFile;

namespace {

// Gives back a string, not a path, because callers append "/name" to it and build registry text
// and command lines from it.
std::string Out(const std::string& name) {
    return kvtest::OutputDir("image_save").string() + "/" + name;
}

// An installation folder whose plug-in folders link the given plug-ins.
std::string MakeInstall(const std::string& name, const std::vector<std::string>& exporters,
                        const std::vector<std::string>& importers) {
    const fs::path home = Out(name);
    // A link left by an earlier run would make create_symlink throw, so the folder is built from
    // nothing.
    fs::remove_all(home);
    fs::create_directories(home / "Exporter");
    fs::create_directories(home / "Importer");
    for (const std::string& e : exporters) {
        // The link keeps the plug-in's own file name. create_symlink doesn't look at its target,
        // so a plug-in that was never built gives a dangling link here and shows only when a test
        // needs it.
        fs::create_symlink(e, home / "Exporter" / fs::path(e).filename());
    }
    for (const std::string& i : importers) {
        fs::create_symlink(i, home / "Importer" / fs::path(i).filename());
    }
    return home.string();
}

// Switches installations by rewriting the whole machine registry file, the one initTestCase names
// to the registry. A test that wants another installation has to call this before it saves.
void UseInstall(const std::string& home) {
    WriteFile(Out("machine.reg"), [&] {
        // The folder goes between the quotes as it stands, so it must hold no quote or backslash,
        // which registry text would need escaped.
        const std::string text =
            "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kavero\\7321]\n\"HomePath\"=\"" + home + "\"\n";
        return std::vector<uint8_t>(text.begin(), text.end());
    }());
}

// A file that can't be opened gives an empty array, while an existing empty file still gives 64
// hex digits. Comparing before and after therefore also works for a target that should stay
// absent: both sides are empty.
QByteArray Sha256(const std::string& path) {
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex();
}

std::vector<std::string> FolderNames(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) {
        names.push_back(e.path().filename().string());
    }
    // directory_iterator has no fixed order, so the names are sorted to compare with a literal
    // list. The order is by byte, which puts "A.JPG" before "a.jpg".
    std::sort(names.begin(), names.end());
    return names;
}

// The file the running save exports to ("Exp....tif"), empty while there is none.
std::string ExportTempFile(const std::string& folder, const std::string& extension) {
    for (const auto& e : fs::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        // rfind with position 0 matches at the start of the name only. The extension is compared
        // with its dot and its case, as in ".tif".
        if (name.rfind("Exp", 0) == 0 && e.path().extension() == extension) {
            return e.path().string();
        }
    }
    return {};
}

// Whether this process holds the file open.
bool OpenHere(const std::string& path) {
    std::error_code ec;
    // The links in /proc/self/fd hold resolved paths, so the file's own path has to be resolved
    // before the two can match.
    const fs::path file = fs::canonical(path, ec);
    for (const auto& fd : fs::directory_iterator("/proc/self/fd", ec)) {
        std::error_code gone;
        // Another thread may close a descriptor between the listing and this read. The error_code
        // overload then returns an empty path where the other one would throw.
        if (fs::read_symlink(fd.path(), gone) == file) {
            return true;
        }
    }
    return false;
}

// A picture that differs from the source's: smooth, so JPEG keeps it well.
kv::CRawImage NewPicture(kv::ImageTypeCode type = kv::kTypeRgb24, int width = 64, int height = 48) {
    // 257 spreads an 8-bit value over both bytes of a 16-bit one: 200 becomes 51400, which is
    // 0xC8C8. The high byte is thus the 8-bit value again, and PsnrOfPpm counts on that.
    const int scale = type == kv::kTypeRgb48 || type == kv::kTypeBgr48 ? 257 : 1;
    return kvtest::MakeImage(type, width, height, 1, [&](int x, int y, int c) {
        // The sizes in use keep v within 0 to 255. At 64 x 48 the channels end at 200 - 126 = 74,
        // 40 + 141 = 181 and 90 + 110 = 200. A width above 101 would make channel 0 negative, and
        // a height above 72 would take channel 1 past 255.
        const int v = c == 0 ? 200 - x * 2 : c == 1 ? 40 + y * 3 : 90 + (x + y);
        return static_cast<unsigned>(v * scale);
    });
}

// The scratch path lies outside the tests' own folders, whose listings are compared name by name.
void WriteJpegSource(const std::string& path) {
    kvtest::WriteJpegWithModel(path, Out("scratch"));
}

// The PSNR of a decoded PPM against the picture's RGB values.
double PsnrOfPpm(const QByteArray& ppm, const kv::CRawImage& image) {
    // A binary PPM starts with three short text lines, so 32 bytes are enough to find them.
    // Newlines among the pixel bytes only add parts behind the third, which are not used.
    QList<QByteArray> head = ppm.left(32).split('\n');
    if (head.size() < 3 || head[0] != "P6") {
        return 0;
    }
    const QList<QByteArray> size = head[1].split(' ');
    // A wrong size returns 0, as a broken header does. That is below the limit the tests set, so
    // they fail without reading past the data.
    if (size.size() != 2 || size[0].toInt() != image.Width() || size[1].toInt() != image.Height()) {
        return 0;
    }
    // The 3 counts the newlines that split removed. For "P6", "64 48" and "255" the pixels start
    // at 2 + 5 + 3 + 3 = 13.
    const qsizetype offset = head[0].size() + head[1].size() + head[2].size() + 3;
    const auto* px = reinterpret_cast<const uint8_t*>(ppm.constData() + offset);
    double error = 0;
    for (int y = 0; y < image.Height(); ++y) {
        const uint8_t* row = image.GetRow(y);
        for (int x = 0; x < image.Width() * 3; ++x) {
            const int bytes = image.BitsPerChannel() / 8;
            // Of a 16-bit channel the second byte is the high one, as the samples are
            // little-endian: 51400 is compared as 200. Channels are taken in stored order, so the
            // image has to be RGB like the PPM.
            const int want = bytes == 2 ? row[x * 2 + 1] : row[x];
            // PPM rows follow each other without padding, so the index comes from the width alone,
            // while the image's rows are fetched through GetRow.
            const double d = double(want) - px[(y * image.Width()) * 3 + x];
            error += d * d;
        }
    }
    const double mse = error / (double(image.Width()) * image.Height() * 3);
    // Equal pictures would divide by zero, and 99 takes the place of infinity. The tests ask for
    // more than 35 dB, which is a mean squared error below about 20.6, or roughly 4.5 steps of 255
    // per sample.
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// Runs `poll` on the user-interface thread every few milliseconds while a save runs, until it
// returns true or the poller goes.
class SavePoller {
public:
    // The timer belongs to the thread that builds the poller and ticks only while that thread
    // handles events. SaveImageWithMetadata returns when the save is over, so the poller has to
    // exist before the call.
    explicit SavePoller(std::function<bool(CImageSaveProgressDlog&)> poll) : poll_(std::move(poll)) {
        timer_.setInterval(2);
        // The lambda captures this without a context object. That holds because the sender is a
        // member: the connection ends with timer_, which is destroyed before poll_ as it is
        // declared after it.
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            CImageSaveProgressDlog* dlg = CImageSaveProgressDlog::Current();
            // Ticks before the window exists or is shown pass without calling poll_, so a poll
            // function can use the dialog's controls straight away.
            if (dlg && dlg->isVisible() && poll_(*dlg)) {
                timer_.stop();
            }
        });
        timer_.start();
    }

private:
    std::function<bool(CImageSaveProgressDlog&)> poll_;
    QTimer timer_;
};

}  // namespace

// Qt Test runs the private slots in the order declared, with init and cleanup around each test and
// around each data row. The installations are built once; the registry file, the environment
// variable and messages_ carry state between tests, and init resets them.
class ImageSaveTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void saveOverJpegSourceKeepsMetadata();
    void failingExporterLeavesSourceAlone();
    void caseVariantIsAnotherFile();
    void deepImageSavedAsJpeg();
    void tiffGetsExifProfileAndCompanion();
    void failuresLeaveNoTrace_data();
    void failuresLeaveNoTrace();
    void exporterCodesMapToMessages();
    void fileErrorsReadInJapanese();
    void statusTextAndBarOfAPlugInsProgress();
    void twinNamesAreRefused();
    void exporterListsForTheSaveDialogs();
    void importerTestsAskTheInstallation();

private:
    std::string realInstall_;
    std::string fakeInstall_;
    // Texts of the message boxes shown since init, in order. The hook adds to it, and a test that
    // expects silence checks that it is empty.
    QStringList messages_;
};

void ImageSaveTest::initTestCase() {
    // Comes first, because the registry file, the configuration folder and both installations are
    // placed inside this folder.
    kvtest::FreshOutputDir("image_save");
    kv::registry::SetMachineFilePath(Out("machine.reg"));
    // Moves the user's configuration folder into the test output before the settings base is
    // chosen, so that a run doesn't depend on the settings of whoever starts it.
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(Out("config")));
    kv::SetRegistryRoot(kv::RegRoot::CurrentUser);
    kv::SetRegistryBaseFromString(kv::kSettingsBaseString);
    const std::string stage = KAVERO_STAGE_DIR;
    // Other tests depend on this choice: exporterListsForTheSaveDialogs expects exactly three
    // exporters, and importerTestsAskTheInstallation needs BMP to be the only importer.
    realInstall_ = MakeInstall(
        "real", {stage + "/Exporter/JPEG.EPL", stage + "/Exporter/TIFF.EPL", stage + "/Exporter/BMP.EPL"},
        {stage + "/Importer/BMP.IPL"});
    fakeInstall_ = MakeInstall("fake", {std::string(KAVERO_FAKE_EXPORTER_DIR) + "/FAKE.EPL"}, {});
    // Answers each box with OK at once, as nobody is there to press a button, and keeps its text
    // for the test.
    fw::SetMessageBoxHook([this](const fw::MessageBoxRequest& r) {
        messages_ << r.text;
        return int(fw::IDOK);
    });
}

void ImageSaveTest::init() {
    messages_.clear();
    // Tests start with the real exporters. Those that need the fake one call UseInstall again, and
    // this line undoes it for the next test.
    UseInstall(realInstall_);
    qunsetenv("KAVERO_FAKE_EXPORT");
}

void ImageSaveTest::cleanup() {
    // SavePoller takes whatever Current() returns, so a window left behind would be mistaken for
    // that of the next save.
    QVERIFY(CImageSaveProgressDlog::Current() == nullptr);
}

void ImageSaveTest::cleanupTestCase() {
    // The hook captures this and would otherwise outlive the test object.
    fw::SetMessageBoxHook({});
    kv::registry::SetMachineFilePath({});
}

void ImageSaveTest::saveOverJpegSourceKeepsMetadata() {
    const std::string dir = Out("over");
    fs::create_directories(dir);
    const std::string source = dir + "/photo.jpg";
    WriteJpegSource(source);
    kv::CRawImage image = NewPicture();

    // The flag starts with the opposite of the expected value, so a save that never sets it fails
    // the test.
    bool replaced = false;
    QCOMPARE(kv::SaveImageWithMetadata(nullptr, image, CIccProfile(), source, source, &replaced), 0);
    QVERIFY(replaced);
    QVERIFY2(messages_.isEmpty(), qPrintable(messages_.join('|')));
    // Also shows that no temporary file stays behind and that a JPEG gets no .THM companion.
    QCOMPARE(FolderNames(dir), std::vector<std::string>{"photo.jpg"});

    int status = 0;
    const std::string ppm = Sh("djpeg -pnm " + Quote(source), &status);
    QCOMPARE(status, 0);
    // The pixels are measured against the new picture while the camera model below can only come
    // from the old file, so together they prove a merge and not a plain copy of either.
    const double psnr = PsnrOfPpm(QByteArray::fromStdString(ppm), image);
    QVERIFY2(psnr > 35, qPrintable(QString::number(psnr)));
    QCOMPARE(QString::fromStdString(Sh("exiftool -s3 -Model " + Quote(source))).trimmed(),
             QStringLiteral("Cam X"));

    // The same tag is read once more with the program's own reader, since exiftool may accept a
    // layout that CExifTags does not.
    FileByteStream stream;
    QVERIFY(stream.Open(source, FileByteStream::kRead));
    CExifTags tags;
    QCOMPARE(int(tags.Open(&stream, 0)), 0);
    QCOMPARE(GetCameraModelText(tags), std::string("Cam X"));
}

void ImageSaveTest::failingExporterLeavesSourceAlone() {
    UseInstall(fakeInstall_);
    const std::string dir = Out("failing");
    fs::create_directories(dir);
    const std::string source = dir + "/photo.jpg";
    WriteJpegSource(source);
    // The hash is taken before the save, as source and target are the same path and nothing else
    // would tell a rewritten file from an untouched one.
    const QByteArray before = Sha256(source);
    kv::CRawImage image = NewPicture();

    bool replaced = true;
    // init has cleared KAVERO_FAKE_EXPORT, so the plug-in behaves in its default way, which has to
    // be a failure for this test.
    QCOMPARE(kv::SaveImageWithMetadata(nullptr, image, CIccProfile(), source, source, &replaced), 1);
    QVERIFY(!replaced);
    QCOMPARE(Sha256(source), before);
    QCOMPARE(FolderNames(dir), std::vector<std::string>{"photo.jpg"});
    // A plug-in's failure that is no full disk is a failed write.
    QCOMPARE(messages_, QStringList{QStringLiteral("ファイルの書き出しに失敗しました。")});
}

void ImageSaveTest::caseVariantIsAnotherFile() {
    const std::string dir = Out("case");
    fs::create_directories(dir);
    WriteJpegSource(dir + "/a.jpg");
    const QByteArray before = Sha256(dir + "/a.jpg");
    kv::CRawImage image = NewPicture();

    bool replaced = true;
    // Source and target differ in case only. On a file system that tells case apart they are two
    // files, so the save must create A.JPG, report no replacement and leave a.jpg alone.
    QCOMPARE(
        kv::SaveImageWithMetadata(nullptr, image, CIccProfile(), dir + "/a.jpg", dir + "/A.JPG", &replaced),
        0);
    QVERIFY(!replaced);
    QCOMPARE(Sha256(dir + "/a.jpg"), before);
    QCOMPARE(FolderNames(dir), (std::vector<std::string>{"A.JPG", "a.jpg"}));
}

void ImageSaveTest::deepImageSavedAsJpeg() {
    // The JPEG exporter takes 8-bit channels only: the front end saves an 8-bit copy.
    const std::string dir = Out("deep");
    fs::create_directories(dir);
    kv::CRawImage image = NewPicture(kv::kTypeRgb48);
    // The source path is empty, so there is no metadata to carry over, and the caller may pass
    // null for the replaced flag.
    QCOMPARE(kv::SaveImageWithMetadata(nullptr, image, CIccProfile(), "", dir + "/deep.jpg", nullptr), 0);
    QVERIFY(messages_.isEmpty());
    QCOMPARE(image.Type(), kv::kTypeRgb48);  // the caller's image stays as it was
    // djpeg yields 8-bit samples and the image has 16, so PsnrOfPpm compares the high bytes.
    const double psnr =
        PsnrOfPpm(QByteArray::fromStdString(Sh("djpeg -pnm " + Quote(dir + "/deep.jpg"))), image);
    QVERIFY2(psnr > 35, qPrintable(QString::number(psnr)));
}

void ImageSaveTest::tiffGetsExifProfileAndCompanion() {
    const std::string dir = Out("tiff");
    fs::create_directories(dir);
    const std::string source = dir + "/photo.jpg";
    WriteJpegSource(source);
    // An older companion in lower case is replaced under its own name.
    WriteFile(dir + "/out.thm", {1, 2, 3});
    // The size is chosen to be recognised again: tiffinfo has to report a profile of 3000 bytes
    // below.
    const std::vector<uint8_t> iccBytes = kvtest::MakeIccProfile(3000);
    CIccProfile profile;
    profile.SetData(iccBytes.data(), iccBytes.size());
    kv::CRawImage image = NewPicture();

    QCOMPARE(kv::SaveImageWithMetadata(nullptr, image, profile, source, dir + "/out.tif", nullptr), 0);
    QVERIFY2(messages_.isEmpty(), qPrintable(messages_.join('|')));
    QCOMPARE(FolderNames(dir), (std::vector<std::string>{"out.thm", "out.tif", "photo.jpg"}));

    // The error output is merged in, so that warnings of tiffinfo also show up when the check
    // fails.
    const QString info = QString::fromStdString(Sh("tiffinfo " + Quote(dir + "/out.tif") + " 2>&1"));
    QVERIFY2(info.contains(QStringLiteral("EXIFIFDOffset")) && info.contains(QStringLiteral("ExposureTime")),
             qPrintable(info));
    QVERIFY2(info.contains(QStringLiteral("ICC Profile: <present>, 3000 bytes")), qPrintable(info));
    // The companion measures 160 x 120 although the picture is only 64 x 48, so the thumbnail is
    // scaled up too.
    QCOMPARE(QString::fromStdString(Sh("identify -format '%m %w %h' " + Quote(dir + "/out.thm"))),
             QStringLiteral("JPEG 160 120"));

    // Saved over itself the companion is replaced again, and no other file appears.
    const QByteArray firstThumb = Sha256(dir + "/out.thm");
    // An upright picture, 48 x 64, makes a visibly different thumbnail, so an unchanged hash would
    // mean that the companion was not written again.
    kv::CRawImage other = NewPicture(kv::kTypeRgb24, 48, 64);
    bool replaced = false;
    QCOMPARE(
        kv::SaveImageWithMetadata(nullptr, other, profile, dir + "/out.tif", dir + "/out.tif", &replaced), 0);
    QVERIFY(replaced);
    QVERIFY(Sha256(dir + "/out.thm") != firstThumb);
    QCOMPARE(FolderNames(dir), (std::vector<std::string>{"out.thm", "out.tif", "photo.jpg"}));
}

void ImageSaveTest::failuresLeaveNoTrace_data() {
    QTest::addColumn<QString>("behaviour");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("existing");
    QTest::addColumn<QString>("message");
    // An empty message stands for a cancel, which must end without a message box.
    QTest::newRow("cancel during export") << "slow"
                                          << "old.tif" << true << QString();
    QTest::newRow("cancel during export, new file") << "slow"
                                                    << "new.tif" << false << QString();
    QTest::newRow("cancel after export") << "quiet"
                                         << "old.tif" << true << QString();
    QTest::newRow("plug-in failure") << "fail"
                                     << "old.tif" << true << "ファイルの書き出しに失敗しました。";
    QTest::newRow("plug-in finds the disk full") << "full"
                                                 << "old.tif" << true << "ディスクがいっぱいです";
    QTest::newRow("plug-in meets a device error")
        << "eio"
        << "old.tif" << true << "ファイルの書き出しに失敗しました。";
    // No plug-in of the fake installation is meant for .xyz. With existing false the test also
    // sets up no poller for "quiet", so the save is not cancelled here.
    QTest::newRow("no exporter") << "quiet"
                                 << "new.xyz" << false << "ファイルの書き出しに失敗しました。";
    QTest::newRow("read-only target") << "quiet"
                                      << "locked.tif" << true << "上書きできません";
}

void ImageSaveTest::failuresLeaveNoTrace() {
    QFETCH(QString, behaviour);
    QFETCH(QString, target);
    QFETCH(bool, existing);
    QFETCH(QString, message);
    UseInstall(fakeInstall_);
    qputenv("KAVERO_FAKE_EXPORT", behaviour.toUtf8());
    // Each row has its own folder, named after its tag, so that leftovers of one row can't show up
    // in the listing of another.
    const std::string dir = Out("fail-" + std::string(QTest::currentDataTag()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string path = dir + "/" + target.toStdString();
    const std::string companion = kv::GetThumbnailCompanionPath(path);
    if (existing) {
        WriteFile(path, {'o', 'l', 'd'});
        WriteFile(companion, {'t', 'h', 'm'});
        // The mode changes only after the contents are written, as a read-only file could not be
        // filled any more.
        if (target.startsWith(QStringLiteral("locked"))) {
            ::chmod(path.c_str(), 0444);
        }
    }
    // The snapshot comes after the setup and before the save. For a new target the folder is empty
    // and both hashes are empty, so the later comparisons check that nothing was created.
    const std::vector<std::string> before = FolderNames(dir);
    const QByteArray imageBefore = Sha256(path);
    const QByteArray companionBefore = Sha256(companion);

    std::unique_ptr<SavePoller> poller;
    if (behaviour == QStringLiteral("slow")) {
        // The user cancels halfway through the plug-in's work.
        poller = std::make_unique<SavePoller>([](CImageSaveProgressDlog& dlg) {
            // A maximum of 240 shows that the plug-in's 200 units have reached the bar, and a
            // value of 100 means that 60 of them are done (100 - 40). Before that a cancel would
            // not fall into the export itself.
            if (dlg.ProgressBar()->maximum() != 240 || dlg.ProgressBar()->value() < 100) {
                return false;
            }
            QTest::mouseClick(dlg.CancelButton(), Qt::LeftButton);
            return true;
        });
    } else if (behaviour == QStringLiteral("quiet") && existing &&
               !target.startsWith(QStringLiteral("locked"))) {
        // The worker's last word to the window is the bar at 20; from then on the window is held
        // until the export is written and done, and the cancel comes before the next tick.
        poller = std::make_unique<SavePoller>([dir](CImageSaveProgressDlog& dlg) {
            if (dlg.ProgressBar()->value() != 20) {
                return false;
            }
            // The plug-in is through once its file is whole and closed (two minutes only a hang takes).
            QElapsedTimer t;
            t.start();
            // The loop handles no events, so whatever the worker sends to the window waits until
            // the cancel has been made.
            while (t.elapsed() < 120000) {
                const std::string written = ExportTempFile(dir, ".tif");
                std::error_code ec;
                // 12 bytes is the whole file that the "quiet" behaviour writes. The size alone
                // isn't enough, as the plug-in may not have closed the file yet. If the file is
                // gone, file_size returns its error value, which isn't 12, and the loop goes on.
                if (!written.empty() && fs::file_size(written, ec) == 12 && !OpenHere(written)) {
                    break;
                }
                QThread::msleep(1);
            }
            dlg.OnCancel();
            return true;
        });
    }
    kv::CRawImage image = NewPicture();
    // While a message is up, the save's temporary files are already gone.
    std::vector<std::vector<std::string>> foldersAtMessages;
    // This hook refers to local variables, so the usual one has to be back before they go. That
    // happens right after the save and ahead of the first QCOMPARE, because a failed QCOMPARE
    // leaves the function at once.
    fw::SetMessageBoxHook([&](const fw::MessageBoxRequest& r) {
        messages_ << r.text;
        foldersAtMessages.push_back(FolderNames(dir));
        return int(fw::IDOK);
    });
    const int saved = kv::SaveImageWithMetadata(nullptr, image, CIccProfile(), "", path, nullptr);
    fw::SetMessageBoxHook([this](const fw::MessageBoxRequest& r) {
        messages_ << r.text;
        return int(fw::IDOK);
    });
    // A cancel and a failure both return 1; only the messages tell them apart.
    QCOMPARE(saved, 1);
    QCOMPARE(messages_, message.isEmpty() ? QStringList() : QStringList{message});
    for (const std::vector<std::string>& names : foldersAtMessages) QCOMPARE(names, before);
    QCOMPARE(FolderNames(dir), before);
    QCOMPARE(Sha256(path), imageBefore);
    QCOMPARE(Sha256(companion), companionBefore);
}

void ImageSaveTest::exporterCodesMapToMessages() {
    const std::pair<int, int> cases[] = {{kv::kExportUser, 6046},
                                         {kv::kExportNoPlugin, 6131},
                                         {kv::kExportMemory, 6066},
                                         {kv::kExportResource, 6071},
                                         {kv::kExportOther, 6071}};
    for (const auto& [code, message] : cases) {
        // The numbers are message ids. Codes may share one: kExportResource and kExportOther both
        // give 6071.
        QCOMPARE(kv::MessageForExportError(code), message);
    }
}

void ImageSaveTest::fileErrorsReadInJapanese() {
    // An errno value keeps the system's own text, while a stream error, which carries no errno,
    // falls back to the general text for a failed write.
    const std::pair<std::error_code, std::string> cases[] = {
        {std::error_code(EACCES, std::generic_category()), kv::SystemErrorText(EACCES)},
        {std::make_error_code(std::io_errc::stream), "ファイルの書き出しに失敗しました。"}};
    for (const auto& [code, text] : cases) {
        // "English" becomes part of what(), so the comparison fails if that text reaches the user.
        QCOMPARE(kv::SaveErrorText(std::system_error(code, "English")), text);
    }
}

void ImageSaveTest::statusTextAndBarOfAPlugInsProgress() {
    // A plug-in reporting 200 units shows a bar of 240 whose position starts at 40.
    UseInstall(fakeInstall_);
    qputenv("KAVERO_FAKE_EXPORT", "slow");
    const std::string dir = Out("status");
    fs::create_directories(dir);
    QString status;
    int firstPosition = -1;
    // The function writes to locals, which are declared before the poller so that they outlive it.
    SavePoller poller([&](CImageSaveProgressDlog& dlg) {
        status = dlg.StatusText()->text();
        if (dlg.ProgressBar()->maximum() != 240) {
            return false;
        }
        // Reads the bar on the first tick that sees the new maximum: 200 units plus the 40 in
        // front make 240. If no tick sees it, firstPosition stays -1 and the comparison below
        // fails.
        firstPosition = dlg.ProgressBar()->value();
        dlg.grab().save(QStringLiteral(KAVERO_TEST_OUTPUT_DIR "/image_save_progress.png"));
        return true;
    });
    kv::CRawImage image = NewPicture();
    QCOMPARE(kv::SaveImageWithMetadata(nullptr, image, CIccProfile(), "", dir + "/写真.tif", nullptr, 3, 10),
             0);
    QCOMPARE(status, QStringLiteral("3/10枚目 \"写真.tif\"を保存中…"));
    QCOMPARE(firstPosition, 40);
    QCOMPARE(fs::file_size(dir + "/写真.tif"), 200u);
    // With no companion there before, the extension is .THM in capitals. An existing out.thm keeps
    // its own spelling, as the TIFF test shows.
    QVERIFY(fs::exists(dir + "/写真.THM"));
}

void ImageSaveTest::twinNamesAreRefused() {
    const std::string dir = Out("twins");
    fs::create_directories(dir + "/dest");
    // The two files mix upper and lower case on purpose: a twin must be found although "IMG_2.VRW"
    // and "img_2.TIF" differ in the case of the name as well.
    WriteFile(dir + "/dest/IMG_1.vrw", {1});
    WriteFile(dir + "/dest/img_2.TIF", {1});
    struct Case {
        std::function<bool()> check;
        bool clash;
    };
    // CheckTwinNameClashes returns true when there is no clash, hence the negation. It compares
    // the listed names with the files in dest: img_1.tiff meets IMG_1.vrw there, while IMG_3.vrw
    // and x.tif meet nothing.
    const Case cases[] = {
        {[&] { return kv::HasVrwTwinOfTiff(dir + "/dest/IMG_1.TIF"); }, true},
        {[&] { return kv::HasVrwTwinOfTiff(dir + "/dest/IMG_2.tiff"); }, false},
        {[&] { return kv::HasTiffTwinOfVrw(dir + "/dest/IMG_2.VRW"); }, true},
        {[&] { return kv::HasTiffTwinOfVrw(dir + "/dest/IMG_1.VRW"); }, false},
        {[&] {
             return !kv::CheckTwinNameClashes({dir + "/a.jpg", dir + "/img_1.tiff"}, dir + "/dest");
         },
         true},
        {[&] { return !kv::CheckTwinNameClashes({dir + "/IMG_2.vrw"}, dir + "/dest"); }, true},
        {[&] {
             return !kv::CheckTwinNameClashes({dir + "/IMG_3.vrw", dir + "/x.tif"}, dir + "/dest");
         },
         false},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Cases share the recorder, so it is emptied to check that each clash shows exactly one
        // message and each other case none.
        messages_.clear();
        QVERIFY2(cases[i].check() == cases[i].clash, qPrintable(QString::number(i)));
        const QStringList expected =
            cases[i].clash
                ? QStringList{QStringLiteral("TIFFファイルとVelmora-RAWファイルは同名では保存できません")}
                : QStringList();
        QCOMPARE(messages_, expected);
    }
}

void ImageSaveTest::exporterListsForTheSaveDialogs() {
    std::vector<std::string> names;
    std::vector<std::string> extensions;
    kv::GetExporterNamesAndExtensions(names, extensions);
    QCOMPARE(names.size(), size_t(3));
    QCOMPARE(extensions.size(), size_t(3));
    const std::string filter = kv::GetExporterFilter();
    QVERIFY2(filter.find("*.JPG;*.JPEG;*.JPE") != std::string::npos, filter.c_str());
    // The filter has to end in "||", the end mark of MFC file dialog filters. The size check keeps
    // substr in range and refuses a filter that is nothing but that mark.
    QVERIFY(filter.size() > 2 && filter.substr(filter.size() - 2) == "||");
}

void ImageSaveTest::importerTestsAskTheInstallation() {
    const std::string dir = Out("importable");
    fs::create_directories(dir);
    auto bmp = [&](const std::string& name, int w, int h) {
        kvtest::WriteBmp(dir + "/" + name, w, h);
        return dir + "/" + name;
    };
    // This picture sits on both limits at once: 3840 wide and 8 high is still allowed. One pixel
    // more in width (3841) or a width of 7 is refused.
    const std::string wide = bmp("wide.bmp", 3840, 8);
    const std::string tooWide = bmp("too_wide.BMP", 3841, 100);
    const std::string narrow = bmp("narrow.bmp", 7, 100);
    WriteJpegSource(dir + "/photo.jpg");  // no JPEG importer in this installation

    struct Case {
        std::string path;
        bool importable;
        bool allowed;
    };
    // The two answers are independent: a BMP of a refused size is still importable. A real JPEG is
    // not, because no importer for it is installed, and a missing file yields false without a
    // message.
    const Case cases[] = {{wide, true, true},
                          {tooWide, true, false},
                          {narrow, true, false},
                          {dir + "/photo.jpg", false, false},
                          {std::string(KAVERO_SOURCE_DIR) + "/CMakeLists.txt", false, false},
                          {"/nonexistent.jpg", false, false}};
    for (const Case& c : cases) {
        QVERIFY2(kv::IsImportableFile(c.path) == c.importable, c.path.c_str());
        QVERIFY2(kv::IsImageFileSizeAllowed(c.path) == c.allowed, c.path.c_str());
    }
    QVERIFY(messages_.isEmpty());
}

// Creates the QApplication that the progress window needs and runs the slots. The .moc file is
// included because a class with Q_OBJECT is defined in this source file.
QTEST_MAIN(ImageSaveTest)
#include "image_save_test.moc"
