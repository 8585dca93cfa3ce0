// The image-load dialog with the real BMP importer and a test importer that returns the status
// its file names: how the bar follows the import, cancelling, the message each outcome calls for,
// and the colour information read from the file.

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QTest>
#include <filesystem>

#include "dialogs/image_load_progress_dlog.h"
#include "image/raw_image.h"
#include "imageio/image_importer.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/output_dir.h"
#include "ui/owner_draw_button.h"

#if defined(KV_WITH_COLOR_MATCHING)
#include "colormatch/color_match_settings.h"
#endif

namespace fs = std::filesystem;

namespace {

std::string Out(const std::string& name) {
    return kvtest::OutputDir("image_load").string() + "/" + name;
}

// What the bar showed at each change of its position.
struct BarTrace {
    // Holds pairs because the meaning of a value depends on the maximum at that moment, which is
    // read inside the handler.
    std::vector<std::pair<int, int>> steps;  // (maximum, value)
    void Watch(QProgressBar* bar) {
        // valueChanged fires on real changes only, so a report that repeats the current position
        // leaves no entry. The lambda keeps a pointer to the trace, which must live as long as the
        // bar can still move.
        QObject::connect(bar, &QProgressBar::valueChanged, bar,
                         [this, bar](int value) { steps.emplace_back(bar->maximum(), value); });
    }
};

}  // namespace

// Each dialog test connects to the progress bar before calling DoModal, since the import runs
// inside that call and passing states such as the status text can be sampled only from the bar's
// signal. Final results are read after it returns: the status, the message id and the image filled
// through the reference.
class ImageLoadDlogTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void outcomes_data();
    void outcomes();
    void cancelStopsThePlugIn();
    void withoutCancelTheButtonIsHidden();
    void messagesByOutcome();
    void colourInformationOfTheFile();
#if defined(KV_WITH_COLOR_MATCHING)
    void inputMatching_data();
    void inputMatching();
#endif

private:
    // Passed to the dialogs as the program's folder. Plug-ins are found in its Importer subfolder,
    // which here holds just the two linked in by initTestCase.
    std::string install_;
};

void ImageLoadDlogTest::initTestCase() {
    // The fresh folder comes first, because create_symlink throws if a link from an earlier run is
    // still there.
    kvtest::FreshOutputDir("image_load");
    install_ = Out("install");
    fs::create_directories(install_ + "/Importer");
    fs::create_symlink(std::string(KAVERO_STAGE_DIR) + "/Importer/BMP.IPL", install_ + "/Importer/BMP.IPL");
    fs::create_symlink(std::string(KAVERO_FAKE_PLUGIN_DIR) + "/C_STATUS.Ipl",
                       install_ + "/Importer/C_STATUS.Ipl");
    kvtest::WriteBmp(Out("photo.bmp"), 64, 48);
    // A palette image with 8 bits per pixel. It decodes, but inputMatching needs its colour
    // matching to fail.
    kvtest::WriteBmp(Out("indexed.bmp"), 64, 48, 8);
    kvtest::WriteFile(Out("broken.sta"), {'3'});
    kvtest::WriteJpegWithModel(Out("photo.jpg"), Out("scratch"));
}

// The two plug-ins installed here do not take a JPEG, so "photo.jpg" fails for want of an importer
// although the file exists. "missing.bmp" has an importer but no file, and fails with a different
// status and the same message.
void ImageLoadDlogTest::outcomes_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("message");
    QTest::addColumn<bool>("barShown");
    QTest::newRow("bmp") << "photo.bmp" << int(IDOK) << 0 << 0 << true;
    // The plug-in reports position 0 only: the bar stays hidden.
    QTest::newRow("plug-in failure") << "broken.sta" << int(IDCANCEL) << int(kv::kImportUser) << 6129
                                     << false;
    QTest::newRow("no importer") << "photo.jpg" << int(IDCANCEL) << int(kv::kImportFile) << 6129 << true;
    QTest::newRow("missing file") << "missing.bmp" << int(IDCANCEL) << int(kv::kImportUser) << 6129 << true;
}

void ImageLoadDlogTest::outcomes() {
    QFETCH(QString, file);
    QFETCH(int, result);
    QFETCH(int, status);
    QFETCH(int, message);
    QFETCH(bool, barShown);
    kv::CRawImage image;
    CImageLoadProgressDlog dlg(nullptr, 913, install_, false, false, Out(file.toStdString()), image, 0, true,
                               true);
    BarTrace trace;
    trace.Watch(dlg.ProgressBar());
    QString statusText;
    // The text is copied during the import, since by the end it could have changed. The picture is
    // taken while the bar stands at exactly 30.
    QObject::connect(dlg.ProgressBar(), &QProgressBar::valueChanged, &dlg, [&] {
        statusText = dlg.StatusText()->text();
        if (file == QStringLiteral("photo.bmp") && dlg.ProgressBar()->value() == 30) {
            dlg.grab().save(QStringLiteral(KAVERO_TEST_OUTPUT_DIR "/image_load_progress.png"));
        }
    });

    QCOMPARE(dlg.DoModal(), result);
    QCOMPARE(dlg.ImporterStatus(), status);
    QCOMPARE(dlg.FailureMessageId(), message);
    QVERIFY(!dlg.IsCancelled());
    // isVisible would be false for any child once the dialog has closed. isHidden asks for the
    // bar's own state, which survives the closing.
    QCOMPARE(!dlg.ProgressBar()->isHidden(), barShown);
    if (result == IDOK) {
        QCOMPARE(image.Width(), 64);
        QCOMPARE(image.Height(), 48);
        QCOMPARE(statusText, QStringLiteral("画像 \"photo.bmp\" を開いています..."));
        // Without colour matching the import fills the whole bar.
        QVERIFY(!trace.steps.empty());
        for (const auto& [maximum, value] : trace.steps) {
            QCOMPARE(maximum, 100);
        }
        // The last change must reach the end: a bar that stops at, say, 99 fails here.
        QCOMPARE(trace.steps.back().second, 100);
    } else {
        QVERIFY(!image.IsValid());
    }
}

void ImageLoadDlogTest::cancelStopsThePlugIn() {
    kv::CRawImage image;
    CImageLoadProgressDlog dlg(nullptr, 913, install_, false, false, Out("photo.bmp"), image, 0, true, true);
    bool disabledByCancel = false;
    QObject::connect(dlg.ProgressBar(), &QProgressBar::valueChanged, &dlg, [&] {
        // Cancels from inside the first report that moves the bar, while the plug-in is at work.
        // The guard keeps later reports from cancelling again.
        if (!dlg.IsCancelled()) {
            dlg.OnCancel();
            disabledByCancel = !dlg.CancelButton()->isEnabled();
        }
    });
    QCOMPARE(dlg.DoModal(), int(IDCANCEL));
    QVERIFY(dlg.IsCancelled());
    QCOMPARE(dlg.ImporterStatus(), 7);
    // A cancelled import ends with IDCANCEL like a failed one, but calls for no message.
    // IsCancelled tells the two apart.
    QCOMPARE(dlg.FailureMessageId(), 0);
    QVERIFY(!image.IsValid());
    // The report that carried the cancel enabled the button again.
    QVERIFY(disabledByCancel);
    QVERIFY(dlg.CancelButton()->isEnabled());
}

void ImageLoadDlogTest::withoutCancelTheButtonIsHidden() {
    kv::CRawImage image;
    CImageLoadProgressDlog dlg(nullptr, 913, install_, false, false, Out("photo.bmp"), image, 0, true, false);
    // Both start as true so that the checks below also fail if the bar never moved and the handler
    // never ran.
    bool shown = true;
    bool enabled = true;
    QObject::connect(dlg.ProgressBar(), &QProgressBar::valueChanged, &dlg, [&] {
        // Has to be read while the dialog is open: afterwards isVisible would be false in any
        // case.
        shown = dlg.CancelButton()->isVisible();
        enabled = dlg.CancelButton()->isEnabled();
    });
    QCOMPARE(dlg.DoModal(), int(IDOK));
    QVERIFY(!shown);
    QVERIFY(!enabled);
}

// The mapping is a static function, so combinations that are hard to bring about with real files
// can be checked directly. Status 7 stays silent even without the cancelled flag, and status 0
// without success leaves the colour matching as the step that failed.
void ImageLoadDlogTest::messagesByOutcome() {
    struct Case {
        bool succeeded;
        bool cancelled;
        int status;
        int message;
    };
    const Case cases[] = {
        {true, false, 0, 0},          {false, true, 7, 0},          {false, false, 7, 0},
        {false, false, 0, 6256},  // loaded, then its colour matching failed
        {false, false, -11000, 6066}, {false, false, -11004, 6129}, {false, false, -11001, 6129},
    };
    for (const Case& c : cases) {
        QCOMPARE(CImageLoadProgressDlog::FailureMessageIdFor(c.succeeded, c.cancelled, c.status), c.message);
    }
}

void ImageLoadDlogTest::colourInformationOfTheFile() {
    kv::CRawImage image;
    CImageLoadProgressDlog jpeg(nullptr, 913, install_, false, false, Out("photo.jpg"), image, 0, true, true);
    // Read by the constructor: DoModal is never called in this test.
    QCOMPARE(jpeg.SourceFileKind(), 0);
    QCOMPARE(jpeg.CameraModel(), std::string("Cam X"));
    QVERIFY(!jpeg.EmbeddedProfile().IsValid());
    CImageLoadProgressDlog missing(nullptr, 913, install_, false, false, Out("gone.tif"), image, 0, true,
                                   true);
    // The file does not exist, so its kind can only come from the name. The model, which needs the
    // content, stays empty.
    QCOMPARE(missing.SourceFileKind(), 1);
    QVERIFY(missing.CameraModel().empty());
}

#if defined(KV_WITH_COLOR_MATCHING)
void ImageLoadDlogTest::inputMatching_data() {
    QTest::addColumn<int>("colorSpace");
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("message");
    // The working space keeps the image's own colours: nothing to convert, the half reported full.
    QTest::newRow("own space") << 17 << "photo.bmp" << int(IDOK) << 0;
    QTest::newRow("sRGB") << 14 << "photo.bmp" << int(IDOK) << 0;
    // The engine takes no palette image: the file decoded, its matching failed.
    QTest::newRow("palette image") << 14 << "indexed.bmp" << int(IDCANCEL) << 6256;
}

void ImageLoadDlogTest::inputMatching() {
    QFETCH(int, colorSpace);
    QFETCH(QString, file);
    QFETCH(int, result);
    QFETCH(int, message);
    kv::ColorMatchSettings settings;
    settings.DoInputCM = 1;
    settings.ColorSpace = colorSpace;
    // These settings are shared by the whole process and must be in place before the dialog runs.
    kv::ReplaceColorMatchSettings(settings);

    kv::CRawImage image;
    CImageLoadProgressDlog dlg(nullptr, 913, install_, true, false, Out(file.toStdString()), image, 0, true,
                               true);
    BarTrace trace;
    trace.Watch(dlg.ProgressBar());
    QString lastStatus;
    QObject::connect(dlg.ProgressBar(), &QProgressBar::valueChanged, &dlg,
                     [&] { lastStatus = dlg.StatusText()->text(); });
    const int got = dlg.DoModal();
    // Put back to the defaults before the first check. A failing QCOMPARE returns from the
    // function at once and would otherwise leave matching switched on for later rows.
    kv::ReplaceColorMatchSettings(kv::ColorMatchSettings());

    QCOMPARE(got, result);
    // The importer's status is 0 even for the palette image: decoding worked, and the failure
    // shows only in the result and the message id.
    QCOMPARE(dlg.ImporterStatus(), 0);
    QVERIFY(!dlg.IsCancelled());
    QCOMPARE(dlg.FailureMessageId(), message);
    QVERIFY(image.IsValid());  // the decoded pixels stay, whatever the matching did
    // The import fills the first half of the bar, the matching the second.
    QVERIFY(!trace.steps.empty());
    bool secondHalf = false;
    for (const auto& [maximum, value] : trace.steps) {
        // An even maximum splits into two equal halves without rounding.
        QCOMPARE(maximum % 2, 0);
        // Exactly half still belongs to the import. With a maximum of 200, the values 100, 101,
        // 150 pass, while 101 followed by 90 fails.
        if (value > maximum / 2) {
            secondHalf = true;
        } else {
            QVERIFY2(!secondHalf, "the bar went back into the first half");
        }
    }
    if (result == IDOK) {
        QVERIFY(secondHalf);
        // Success ends with a full bar in both cases, also where nothing had to be converted.
        QCOMPARE(trace.steps.back().second, trace.steps.back().first);
        QCOMPARE(lastStatus, QStringLiteral("データを処理中です"));
    }
}
#endif

QTEST_MAIN(ImageLoadDlogTest)
#include "image_load_dlog_test.moc"
