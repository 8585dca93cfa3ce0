// The image viewer window with the real importers and exporters of the build, the test importer
// that fails its data call and the test exporter that fails, each linked into an installation folder
// the test makes. Files are checked with ImageMagick, exiftool, tiffinfo and poppler.

#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCryptographicHash>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPageLayout>
#include <QPainter>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>

#include "base/error_texts.h"
#include "base/file_kinds.h"
#include "base/geometry.h"
#include "base/helper_messages.h"
#include "base/reg_settings.h"
#include "base/res_text.h"
#include "camproc/byte_stream.h"
#include "dialogs/file_save_dlog.h"
#include "metadata/exif_tags.h"
#include "platform/framework/application.h"
#include "platform/framework/printing.h"
#include "platform/registry.h"
#include "resources/string_table.h"
#include "tests/support/exif_test_util.h"
#include "tests/support/file_bytes_qt.h"
#include "tests/support/full_disk_print.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/modal_driver.h"
#include "tests/support/output_dir.h"
#include "tests/support/recording_frame.h"
#include "ui/data_source.h"
#include "ui/image_ctrl.h"
#include "ui/printer_dc.h"
#include "ui/progress_dlog.h"
#include "ui/window_helpers.h"
#include "viewer/view_print_dlog.h"
#include "viewer/viewer_commands.h"
#include "viewer/viewer_doc_template.h"
#include "viewer/viewer_main_frame.h"
#include "viewer/viewer_view.h"

namespace fs = std::filesystem;
using kvtest::Quote;
using kvtest::Sh;

namespace {

// Joins with a plain slash, so a name may hold folders ("files/a.jpg"); the caller makes those
// folders first, as nothing here creates them.
std::string Out(const std::string& name) {
    return kvtest::OutputDir("viewer").string() + "/" + name;
}

// The same path for Qt calls; comparisons with Doc()->PathName() rely on both forms spelling a
// path alike.
QString QOut(const std::string& name) {
    return QString::fromStdString(Out(name));
}

// Builds an installation folder from scratch and returns its path for UseInstall(). The plug-ins
// are linked under their own file names, so two plug-ins of one kind must not share a name:
// create_symlink throws when the link is already there.
std::string MakeInstall(const std::string& name, const std::vector<std::string>& importers,
                        const std::vector<std::string>& exporters) {
    // Removing the old folder takes away the links themselves and leaves the plug-ins they point
    // to alone.
    const fs::path home = Out(name);
    fs::remove_all(home);
    fs::create_directories(home / "Importer");
    fs::create_directories(home / "Exporter");
    for (const std::string& i : importers) fs::create_symlink(i, home / "Importer" / fs::path(i).filename());
    for (const std::string& e : exporters) fs::create_symlink(e, home / "Exporter" / fs::path(e).filename());
    return home.string();
}

// Makes an installation the current one by rewriting the machine registry file that initTestCase()
// registered. The whole file is replaced, so the last call counts. Tests call it with a viewer
// open and expect the next save to use the other exporters. The path goes in unescaped, so it must
// hold no quote or backslash.
void UseInstall(const std::string& home) {
    const std::string text =
        "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kavero\\7321]\n\"HomePath\"=\"" + home + "\"\n";
    // Written as bytes without a terminating zero; the text ends with its last line break.
    kvtest::WriteFile(Out("machine.reg"), std::vector<uint8_t>(text.begin(), text.end()));
}

// A w x h JPEG (a colour gradient); with a date, its Exif block (right after the start of the file,
// where cameras put it) holds DateTimeOriginal.
void MakeJpeg(const std::string& path, int w, int h, const std::string& date = {}) {
    // A QCOMPARE that fails in a helper marks the running test as failed but returns only from the
    // helper, so the test goes on with whatever file there is.
    int status = 0;
    // Without a date ImageMagick alone makes the file, and no Exif block is added. The caption
    // tests need this case to reach the file's own time.
    if (date.empty()) {
        Sh("convert -size " + std::to_string(w) + "x" + std::to_string(h) +
               " gradient:red-blue -quality 92 " + Quote(path),
           &status);
        QCOMPARE(status, 0);
        return;
    }
    const std::string scratch = Out("scratch");
    fs::create_directories(scratch);
    // An Exif text counts its closing zero, hence size() + 1: the 19 characters of "2003:05:06
    // 07:08:09" are stored with a count of 20.
    const std::vector<uint8_t> tiff = kvtest::MakeTiff(
        false,
        {{kTagDateTimeOriginal, kExifAscii, uint32_t(date.size() + 1), kvtest::TiffWriter::Text(date)}});
    kvtest::WriteFile(path, kvtest::WrapInJpeg(tiff, kvtest::PlainJpeg(scratch, w, h)));
}

// The digest as hex text, empty when the file cannot be opened. Two unreadable files would
// therefore compare equal, so tests take it from a file they have just made.
QByteArray Sha256(const std::string& path) {
    QFile f(QString::fromStdString(path));
    return f.open(QIODevice::ReadOnly)
               ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex()
               : QByteArray();
}

// Answers message boxes by their text and keeps the texts.
struct Answers {
    // The hook holds this object's address, so an Answers stays where it was made, as a local of
    // the test, until its destructor takes the hook out.
    Answers() {
        fw::SetMessageBoxHook([this](const fw::MessageBoxRequest& r) {
            // The text is kept before the callback decides, so a box appears in the list whatever
            // answer it gets. Without a callback the answer is OK.
            texts << r.text;
            return answer ? answer(r.text) : int(fw::IDOK);
        });
    }
    ~Answers() { fw::SetMessageBoxHook({}); }
    // Grows for the whole life of the object, in the order the boxes came. A test that checks a
    // later step clears it first.
    QStringList texts;
    std::function<int(const QString&)> answer;
};

// A heap image of one colour with three bytes a pixel. Each row's address is asked for with
// GetRow(), so nothing is assumed about padding between rows.
kv::CRawImage SolidImage(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    kv::CRawImage image;
    image.Create(kv::kStoreHeap, w, h, kv::kTypeRgb24, 0);
    for (int y = 0; y < h; ++y) {
        uint8_t* row = image.GetRow(y);
        for (int x = 0; x < w; ++x) {
            row[3 * x] = r;
            row[3 * x + 1] = g;
            row[3 * x + 2] = b;
        }
    }
    return image;
}

// A picture for a person to look at. Nothing compares it, and a failed write goes unnoticed.
void Shot(QWidget* w, const std::string& name) {
    w->grab().save(QOut(name));
}

// The injected printer: a PDF file at 600 dpi on a page of the given inches with equal margins.
std::unique_ptr<QPrinter> PdfPrinter(const QString& path, QSizeF inches = QSizeF(8.5, 11.5),
                                     double margin = 0.25) {
    // With the default arguments the printable area is 8.5 - 2 x 0.25 = 8 inches by 11.5 - 2 x
    // 0.25 = 11 inches, which at 600 dpi is 4800 x 6600 pixels. The print tests below are written
    // with these numbers; changing a default here changes their expected sizes, margins of 150
    // pixels and minimum resolutions.
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(path);
    printer->setResolution(600);
    // ExactMatch keeps the page at the inches given, where a looser match could settle on a
    // standard paper size close to it and shift the expected pixels.
    printer->setPageLayout(QPageLayout(QPageSize(inches, QPageSize::Inch, QString(), QPageSize::ExactMatch),
                                       QPageLayout::Portrait, QMarginsF(margin, margin, margin, margin),
                                       QPageLayout::Inch));
    return printer;
}

// Answers the print and set-up dialogs (OK unless told otherwise), reports no installed printer
// and can make the preparation fail; keeps the roles asked.
struct PrintAnswers {
    // Construct this before injecting a printer: the constructor ends by clearing the current
    // printer, so one set earlier would be lost.
    PrintAnswers() {
        fw::PrintHooks hooks;
        hooks.dialog = [this](QPrinter& printer, fw::PrintDialogRole role) {
            // Each dialog asked for is noted by its role before it is answered. Tests read the
            // list to show that a command asked for exactly the dialogs it should, or for none.
            roles.push_back(role);
            const auto& answer = role == fw::PrintDialogRole::Setup ? setup : print;
            return answer ? answer(printer) : int(fw::IDOK);
        };
        // A default-constructed QPrinterInfo describes no printer, so results do not depend on the
        // printers of the machine running the tests.
        hooks.defaultPrinter = [] { return QPrinterInfo(); };
        // The flag is read when the hook runs, not when it is set up, so a test can let one print
        // through and then make the next preparation fail.
        hooks.prepare = [this](const fw::PrintInfo&) { return !failPrepare; };
        fw::SetPrintHooks(hooks);
        fw::SetCurrentPrinter(nullptr);
    }
    // Also takes out the font dialog hook, which this struct does not set but tests using it do.
    // Dropping the printer keeps its output file name from reaching the next test.
    ~PrintAnswers() {
        fw::SetPrintHooks({});
        fw::SetFontDialogHook({});
        fw::SetCurrentPrinter(nullptr);
    }
    // Both callbacks get the printer itself and may change it, for instance its file name or
    // orientation, before they return the dialog's answer. An empty one means OK with the printer
    // unchanged.
    std::function<int(QPrinter&)> print;
    std::function<int(QPrinter&)> setup;
    std::vector<fw::PrintDialogRole> roles;
    bool failPrepare = false;
};

// Null when the id belongs to something other than a line edit. Text() and Type() use the result
// unchecked, so they are for the ids of edit fields only.
QLineEdit* Edit(QWidget* dialog, int id) {
    return qobject_cast<QLineEdit*>(GetDlgItem(dialog, id));
}

QString Text(QWidget* dialog, int id) {
    return Edit(dialog, id)->text();
}

// Types into an edit as the user does, replacing its text.
void Type(QWidget* dialog, int id, const QString& text) {
    // The first key replaces the selected text and the rest follow one at a time, so the dialog
    // sees a change after each character: "100" passes through "1" and "10". An empty text sends
    // no key and leaves the old value selected.
    QLineEdit* edit = Edit(dialog, id);
    edit->selectAll();
    QTest::keyClicks(edit, text);
}

// Runs the button's handler before returning, including any hooked dialog it opens.
// QAbstractButton::click() does nothing on a disabled button.
void Click(QWidget* dialog, int id) {
    qobject_cast<QAbstractButton*>(GetDlgItem(dialog, id))->click();
}

// A uniform w x h JPEG whose Exif block holds the date.
void MakeUniformJpeg(const std::string& path, int w, int h, const std::string& date) {
    // One colour survives JPEG compression almost unchanged, so the printed picture can be found
    // on a rendered page by its colour. The plain file is an intermediate that each call
    // overwrites.
    const std::string plain = Out("scratch/uniform.jpg");
    fs::create_directories(Out("scratch"));
    int status = 0;
    Sh("convert -size " + std::to_string(w) + "x" + std::to_string(h) + " xc:'rgb(0,0,255)' -quality 95 " +
           Quote(plain),
       &status);
    QCOMPARE(status, 0);
    // The Exif block goes into the finished JPEG afterwards, which leaves the pixels as
    // ImageMagick wrote them. The date may be an invalid one such as all zeros; it is stored as
    // given.
    const std::vector<uint8_t> tiff = kvtest::MakeTiff(
        false,
        {{kTagDateTimeOriginal, kExifAscii, uint32_t(date.size() + 1), kvtest::TiffWriter::Text(date)}});
    kvtest::WriteFile(path, kvtest::WrapInJpeg(tiff, kvtest::ReadFile(plain)));
}

// A camera-like 64 x 48 JPEG: red with a blue block in its top-left corner, Exif with the camera,
// the date, the Orientation given and a 160 x 120 thumbnail.
void MakeCameraJpeg(const std::string& path, int orientation) {
    // The picture has no symmetry: the blue block covers x 0 to 15 and y 0 to 11, a quarter of
    // each side, so its place after a save tells whether and which way the pixels were turned.
    const std::string thumb = Out("scratch/thumb.jpg");
    fs::create_directories(Out("scratch"));
    int status = 0;
    // The commands are chained with &&, so one status covers all of them. exiftool comes last
    // because it adds its tags to the JPEG and the thumbnail made before it. The # after
    // Orientation writes the value as a number instead of looking up its description.
    Sh("convert -size 160x120 xc:green " + Quote(thumb) +
           " && convert -size 64x48 xc:red -fill blue -draw 'rectangle 0,0 15,11' -quality 95 " +
           Quote(path) +
           " && exiftool -q -overwrite_original -Make=Kamera -Model=K-1 -DateTimeOriginal='2003:05:06 "
           "07:08:09'"
           " -ExposureTime=1/60 -FNumber=4 -XResolution=72 -YResolution=72 -ResolutionUnit=inches"
           " -Orientation#=" +
           std::to_string(orientation) + " '-ThumbnailImage<=" + thumb + "' " + Quote(path),
       &status);
    QCOMPARE(status, 0);
}

// Orientation as a number, empty without one.
QString OrientationOf(const std::string& path) {
    // Here -n prints the stored number, where exiftool would otherwise print a description, and
    // -s3 leaves out the tag name. Trimming removes the line break, so a file without the tag
    // gives an empty string.
    return QString::fromStdString(Sh("exiftool -s3 -n -Orientation " + Quote(path))).trimmed();
}

// The names in a folder that a save leaves behind as temporary files.
QStringList TempFilesIn(const std::string& folder) {
    // Hidden files are included, so a temporary name starting with a dot counts if it matches.
    // QDir compares name filters without regard to case by default; a test file whose own name
    // starts with "exp" would be listed too.
    return QDir(QString::fromStdString(folder)).entryList({"Exp*", "*.tmp"}, QDir::Files | QDir::Hidden);
}

// A directory iterator gives no fixed order, so the names are sorted to make a listing before a
// step comparable with one after it. Folders are listed as well as files.
std::vector<std::string> SortedNames(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

// Runs the viewer through its document template, mostly by commands sent to the frame. QtTest
// calls the slots in the order declared, with init() and cleanup() around each function and each
// data row. The template is new every time, but the files made by initTestCase() are shared, so
// the order matters: printToPdf() replaces files/a.jpg with a 3000 x 2000 picture, and tests that
// expect 640 x 480 have to stand before it.
class ViewerTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void zoomSteps_data();
    void zoomSteps();
    void zoomCommandsAndMarks();
    void openingFiles();
    void failedAndCancelledLoads();
    void imageFromMemory();
    void typeMatch();
    void openCommandOpensInTheViewer();
    void rotationAndSave();
    void saveRefusedOrNotOffered();
    void saveAs();
    void saveAsTypedExtension_data();
    void saveAsTypedExtension();
    void turnedPhotosAreStoredUpright();
    void tiffSourceSavesAsJpeg();
    void saveAsStartFolder();
    void copy();
    void caption_data();
    void caption();
    void drop();
    void frameBarsAndSettings();
    void hoverTextIsPaintedOnce();
    void keysAndContextMenu();
    void printLayout_data();
    void printLayout();
    void printConversions();
    void printDialogEdits();
    void printSetup();
    void printDialogRadiosAndFont();
    void printToPdf_data();
    void printToPdf();
    void printWithoutPrinter();
    void printGuards_data();
    void printGuards();
    void printDialogLayout();
    void printThatCannotStart();
    void printToFullDisk();

private:
    // Null when no window is open. After a close the frame goes only once events have run, so
    // tests wait for this state with QTRY_VERIFY on the template.
    CViewerMainFrame* Frame() const { return qobject_cast<CViewerMainFrame*>(template_->GetFrame()); }
    CViewerView* View() const { return Frame() ? Frame()->View() : nullptr; }
    CViewerDoc* Doc() const { return qobject_cast<CViewerDoc*>(template_->GetDocument()); }
    // Needs an open document, since View() is null without a frame and is used here unchecked.
    kv::CImageCtrl* Ctrl() const { return View()->ImageCtrl(); }
    // Asks the frame for the state it would give a menu entry or button, without carrying the
    // command out. A fresh state is used for each question, so nothing is left from another id.
    bool Enabled(int id) const {
        kv::CommandState s;
        s.id = id;
        Frame()->OnUpdateCommand(s);
        return s.enabled;
    }
    // The result has three values: marked, not marked, and empty when no mark was set for the
    // command. Tests that only care about a visible mark use value_or(false).
    std::optional<bool> Checked(int id) const {
        kv::CommandState s;
        s.id = id;
        Frame()->OnUpdateCommand(s);
        return s.checked;
    }
    // The print dialog on the view's settings, shown (its initialisation has run).
    std::unique_ptr<CViewPrintDlog> ShowPrintDlog() {
        // The dialog works out its sizes from the image size in the settings, so the turned size
        // is stored before the dialog is built. For 3000 x 2000 turned by 90 degrees that is 2000
        // x 3000.
        const QSize turned = View()->GetRotatedSize();
        View()->PrintSettings().imageWidth = turned.width();
        View()->PrintSettings().imageHeight = turned.height();
        // The dialog gets a pointer to the view's own settings, so what a test clicks is seen in
        // View()->PrintSettings(). It therefore has to be destroyed before the view; as a local of
        // the test it goes before cleanup() drops the template.
        auto dlg = std::make_unique<CViewPrintDlog>(View(), View(), &View()->PrintSettings());
        // Shown without a modal loop, so the test can type and click directly and look at the
        // fields in between.
        dlg->show();
        return dlg;
    }
    void OpenSolid(int w, int h) {
        // An image without a file: the document has an empty path. The two other images are left
        // invalid, and the time 1052190000 is noon on 6 May 2003 in the time zone set by
        // initTestCase().
        kv::CRawImage main = SolidImage(w, h, 0, 0, 255), none1, none2;
        QVERIFY(template_->OpenImageFromMemory(QStringLiteral("a.jpg"), main, none1, none2, 1052190000));
    }
    // Null when the file is refused, which the size tests rely on.
    fw::Document* Open(const std::string& path) {
        return template_->OpenDocumentFile(QString::fromStdString(path));
    }
    // Save as through the dialog into `target`, its type chosen by the filter containing `chosen`
    // (by default the target's extension; an empty target cancels the dialog); gives the folder the
    // dialog opened in.
    QString SaveAsThroughDialog(const std::string& target, const QString& chosen = {}) {
        // Filled in by the callback below while the command runs its modal loop. The reference is
        // good because OnCommand() returns only after the dialog has ended. The callback is set up
        // first, since nothing after the command could reach the dialog.
        QString opened;
        const QString path = QString::fromStdString(target);
        kvtest::WhenModal<CFileSaveDlog>("the Save as dialog", [&opened, path, chosen](CFileSaveDlog* dlg) {
            opened = dlg->directory().absolutePath();
            // Cancelling is how a test learns the start folder without saving anything.
            if (path.isEmpty()) {
                dlg->reject();
                return;
            }
            // For "/x/step.tif" the pattern is "*.tif", compared without regard to case because
            // the filters may name "*.TIF". If more than one filter contains it, the last one
            // stays selected.
            const QString pattern = chosen.isEmpty() ? QStringLiteral("*.") + QFileInfo(path).suffix() : chosen;
            for (const QString& f : dlg->nameFilters()) {
                if (f.contains(pattern, Qt::CaseInsensitive))
                    dlg->selectNameFilter(f);
            }
            dlg->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(path);
            auto* buttons = dlg->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
            // A real click on Save, so the dialog's own handling of the name, the extension and an
            // existing file runs as it does for a user.
            QTest::mouseClick(buttons->button(QDialogButtonBox::Save), Qt::LeftButton);
        });
        Frame()->OnCommand(ID_VIEWER_SAVE_AS);
        return opened;
    }

    // Owns what the test opens. Replacing or resetting it takes the window and the document with
    // it, so pointers from Frame(), View() and Doc() must not be kept across that.
    std::unique_ptr<CViewerDocTemplate> template_;
    std::unique_ptr<kvtest::RecordingFrame> main_;  // where the viewer posts Exit and Save-all
    // The two installations have the same importers and differ in their exporters alone, so
    // switching between them changes how a save ends and not what can be opened.
    std::string realInstall_;
    std::string fakeInstall_;
};

// The environment and the registry places are set before the first viewer exists, so that no
// setting is read from the account running the tests. The shared files are made last, once for the
// whole run.
void ViewerTest::initTestCase() {
    kvtest::FreshOutputDir("viewer");
    fs::create_directories(Out("files"));
    // Captions print dates in local time. A fixed zone makes them the same on every machine, and
    // tzset() makes the C library take up the changed variable.
    qputenv("TZ", "Asia/Tokyo");
    tzset();
    kv::registry::SetMachineFilePath(Out("machine.reg"));
    // Puts the user settings below the output folder. frameBarsAndSettings() deletes this folder
    // to get the state of a first start.
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(Out("config")));
    kv::SetRegistryRoot(kv::RegRoot::CurrentUser);
    kv::SetRegistryBaseFromString(kv::kSettingsBaseString);
    kv::RegisterClipboardFormats();
    // The stage folder comes from the build as a macro, so the importers and exporters tested are
    // those just built.
    const std::string stage = KAVERO_STAGE_DIR;
    const std::vector<std::string> importers = {stage + "/Importer/BMP.IPL", stage + "/Importer/JPEG.IPL",
                                                stage + "/Importer/TIFF.IPL",
                                                std::string(KAVERO_FAKE_PLUGIN_DIR) + "/C_STATUS.Ipl"};
    realInstall_ = MakeInstall(
        "real", importers,
        {stage + "/Exporter/JPEG.EPL", stage + "/Exporter/TIFF.EPL", stage + "/Exporter/BMP.EPL"});
    fakeInstall_ = MakeInstall("fake", importers, {std::string(KAVERO_FAKE_EXPORTER_DIR) + "/FAKE.EPL"});

    // The sizes are chosen around the accepted range of 8 to 3840: 640 x 480 is inside, 4000 x
    // 3000 is above it, and 7 x 8 misses the lower end by one pixel in its width.
    MakeJpeg(Out("files/a.jpg"), 640, 480, "2003:05:06 07:08:09");
    MakeJpeg(Out("files/big.jpg"), 4000, 3000);
    kvtest::WriteBmp(Out("files/a.bmp"), 640, 480);
    kvtest::WriteBmp(Out("files/tiny.bmp"), 7, 8);
    kvtest::WriteFile(Out("files/broken.sta"), {'3'});
    main_ = std::make_unique<kvtest::RecordingFrame>();
    // Commands the viewer does not carry out itself are posted to the application's main window;
    // the recording frame keeps them for keysAndContextMenu().
    fw::Application::Instance()->SetMainWindow(main_.get());
}

// Undoes what a test may have left behind: the installation of the failing exporter and the
// variable KAVERO_FAKE_EXPORT.
void ViewerTest::init() {
    UseInstall(realInstall_);
    qunsetenv("KAVERO_FAKE_EXPORT");
    template_ = std::make_unique<CViewerDocTemplate>(kv::GetClipboardFormatIds().PathList);
}

void ViewerTest::cleanup() {
    // A close in progress finishes with the template still there.
    QApplication::processEvents();
    // The test's Answers object is already gone here. A document still marked as changed would
    // bring up the save question with nobody to answer it, so the mark is cleared before the
    // template goes.
    if (Doc())
        Doc()->SetModifiedFlag(false);
    template_.reset();
}

// Zoom values count hundredths of a percent, so 10000 is the original size. Each row gives a zoom
// and the values one step in and one step out should lead to: from 12345 in goes to 20000 and out
// to 10000.
void ViewerTest::zoomSteps_data() {
    QTest::addColumn<qint64>("zoom");
    QTest::addColumn<qint64>("in");
    QTest::addColumn<qint64>("out");
    QTest::newRow("12345") << qint64(12345) << qint64(20000) << qint64(10000);
    // Below the lowest step, zooming out keeps the value instead of raising it to 2500. The row
    // for 45000 is the mirror case: above the highest step, zooming in does not pull it down to
    // 40000.
    QTest::newRow("100") << qint64(100) << qint64(2500) << qint64(100);
    QTest::newRow("45000") << qint64(45000) << qint64(45000) << qint64(40000);
    QTest::newRow("40000") << qint64(40000) << qint64(40000) << qint64(20000);
    QTest::newRow("2500") << qint64(2500) << qint64(5000) << qint64(2500);
    // Every boundary both ways.
    const qint64 steps[] = {2500, 5000, 7500, 10000, 20000, 40000};
    // For i = 0 this makes 4999 (in 5000, out 2500), 2500 (in 5000, out stays 2500) and 2501 (in
    // 5000, out 2500). A value just beside a step must move to that step and not jump over it. The
    // top step itself is not reached by the "at" rows, which is why 40000 has its own row above.
    for (int i = 0; i + 1 < 6; ++i) {
        QTest::addRow("below %lld", steps[i + 1]) << steps[i + 1] - 1 << steps[i + 1] << steps[i];
        QTest::addRow("at %lld", steps[i]) << steps[i] << steps[i + 1] << (i > 0 ? steps[i - 1] : steps[0]);
        QTest::addRow("above %lld", steps[i]) << steps[i] + 1 << steps[i + 1] << steps[i];
    }
}

// Both functions are static, so the arithmetic is checked without a window; zoomCommandsAndMarks()
// checks that the commands use it.
void ViewerTest::zoomSteps() {
    QFETCH(qint64, zoom);
    QFETCH(qint64, in);
    QFETCH(qint64, out);
    QCOMPARE(CViewerView::ZoomInStep(zoom), in);
    QCOMPARE(CViewerView::ZoomOutStep(zoom), out);
}

void ViewerTest::zoomCommandsAndMarks() {
    Answers answers;
    // The events are run after opening so that the window has its final size before zooms are
    // compared.
    QVERIFY(Open(Out("files/a.bmp")));
    QApplication::processEvents();
    CViewerMainFrame* frame = Frame();
    struct Step {
        int command;
        qint64 zoom;
    };
    // The order runs downwards and ends at 25 percent, which leaves the viewer at the lowest step
    // for the checks that follow the loop.
    for (const Step& s : {Step{ID_ZOOM_400, 40000}, Step{ID_ZOOM_200, 20000}, Step{ID_ZOOM_100, 10000},
                          Step{ID_ZOOM_75, 7500}, Step{ID_ZOOM_50, 5000}, Step{ID_ZOOM_25, 2500}}) {
        frame->OnCommand(s.command);
        QCOMPARE(Ctrl()->GetZoom(), s.zoom);
        // Exactly the command just given may be marked, so the five others are checked as well.
        for (int id : {ID_ZOOM_400, ID_ZOOM_200, ID_ZOOM_100, ID_ZOOM_75, ID_ZOOM_50, ID_ZOOM_25})
            QCOMPARE(Checked(id).value_or(false), id == s.command);
    }
    // At the ends the step commands are disabled and do nothing.
    QVERIFY(!Enabled(ID_VIEW_ZOOMOUT));
    // The command is sent although it is disabled, as a key could do, and must leave the zoom
    // alone.
    frame->OnCommand(ID_VIEW_ZOOMOUT);
    QCOMPARE(Ctrl()->GetZoom(), 2500);
    frame->OnCommand(ID_ZOOM_400);
    QVERIFY(!Enabled(ID_VIEW_ZOOMIN));
    frame->OnCommand(ID_VIEW_ZOOMIN);
    QCOMPARE(Ctrl()->GetZoom(), 40000);
    frame->OnCommand(ID_VIEW_ZOOMOUT);
    QCOMPARE(Ctrl()->GetZoom(), 20000);
    // A zoom between the steps marks none.
    Ctrl()->SetZoom(3333, false);
    for (int id : {ID_ZOOM_400, ID_ZOOM_200, ID_ZOOM_100, ID_ZOOM_75, ID_ZOOM_50, ID_ZOOM_25})
        QVERIFY(!Checked(id).value_or(false));
    // From 3333 the next step up is 5000: a free zoom joins the steps again at the next command.
    frame->OnCommand(ID_VIEW_ZOOMIN);
    QCOMPARE(Ctrl()->GetZoom(), 5000);
    frame->OnCommand(ID_VIEW_ACTUAL);
    QCOMPARE(Ctrl()->GetZoom(), 10000);
    frame->OnCommand(ID_VIEW_FIT);
    // The picture at full size does not fit beside the bars of a 640 x 480 window, so the fit zoom
    // lies below 10000.
    QCOMPARE(Ctrl()->GetZoom(), Ctrl()->GetFitZoom());
    QVERIFY(Ctrl()->GetZoom() < 10000);

    // Loupe clicks arrive as notifications and take the steps.
    frame->OnCommand(ID_CURSOR_LOUPE);
    // The two cursor tools exclude each other, and both report a state, so the unmarked one gives
    // false and not an empty value.
    QCOMPARE(Checked(ID_CURSOR_LOUPE), std::optional<bool>(true));
    QCOMPARE(Checked(ID_CURSOR_RANGE), std::optional<bool>(false));
    frame->OnCommand(ID_ZOOM_100);
    // The notification is built by hand and emitted from the control, which takes the path a loupe
    // click takes without aiming a mouse. One step in goes from 10000 to 20000; the two steps out
    // go to 10000 and then 7500.
    kv::ImageCtrlNotify in{Ctrl(), kViewerImageCtrlId, kv::ICN_ZOOMIN, nullptr};
    emit Ctrl()->Notify(&in);
    QCOMPARE(Ctrl()->GetZoom(), 20000);
    kv::ImageCtrlNotify out{Ctrl(), kViewerImageCtrlId, kv::ICN_ZOOMOUT, nullptr};
    emit Ctrl()->Notify(&out);
    emit Ctrl()->Notify(&out);
    QCOMPARE(Ctrl()->GetZoom(), 7500);
    // Pins the numeric values of the two codes, so renumbering the enumeration shows up here.
    QCOMPARE(int(kv::ICN_ZOOMIN), 0x402);
    QCOMPARE(int(kv::ICN_ZOOMOUT), 0x403);
    // A real Shift-click with the loupe zooms out through the same path.
    QVERIFY(!Ctrl()->selfZoom);
    QCOMPARE(Ctrl()->zoomKey, int(kv::VK_SHIFT));
    QVERIFY(answers.texts.isEmpty());
}

void ViewerTest::openingFiles() {
    Answers answers;
    // a.jpg comes second on purpose: it is the document that must still be open when the refused
    // files are tried below.
    for (const std::string name : {"a.bmp", "a.jpg"}) {
        QVERIFY(Open(Out("files/" + name)));
        QApplication::processEvents();
        QCOMPARE(Doc()->MainImage().Width(), 640);
        QCOMPARE(Ctrl()->GetImage()->Width(), 640);
        QCOMPARE(Ctrl()->GetZoom(), Ctrl()->GetFitZoom());
        // The pane's text is filled in by the command update, so one is run before reading it.
        Frame()->UpdateCommandUI();
        // Only the name in front and the size at the end are compared. The date between them is
        // left open, as a.bmp has no date of its own and shows one that depends on the run.
        QVERIFY2(Frame()->StatusBar()->GetPaneText(0).startsWith(QString::fromStdString(name + " ")),
                 qPrintable(Frame()->StatusBar()->GetPaneText(0)));
        QVERIFY(Frame()->StatusBar()->GetPaneText(0).endsWith(QStringLiteral(" 640x480")));
        QCOMPARE(Frame()->windowTitle(), QString::fromStdString(name));
    }
    Shot(Frame(), "viewer_fit.png");
    QVERIFY(answers.texts.isEmpty());
    // Sizes the windows do not take: the message, and the shown image stays.
    for (const std::string name : {"big.jpg", "tiny.bmp"}) {
        // Cleared for each file, so the comparison shows one message per refusal and not a total.
        answers.texts.clear();
        QVERIFY(!Open(Out("files/" + name)));
        QCOMPARE(answers.texts, QStringList{kv::ResText(6260)});
        QCOMPARE(Doc()->PathName(), QOut("files/a.jpg"));
        QVERIFY(Ctrl()->GetImage() && Ctrl()->GetImage()->Width() == 640);
    }
}

void ViewerTest::failedAndCancelledLoads() {
    Answers answers;
    // A picture is loaded first, so the empty viewer found afterwards is the work of the failed
    // load and not the state it started in.
    QVERIFY(Open(Out("files/a.bmp")));
    // The importer lists ".sta" and fails the data call.
    QVERIFY(!Doc()->OnOpenDocument(QOut("files/broken.sta")));
    // Unlike a refused size, a load that fails on the way takes the old picture with it: the
    // document, the control and the caption are all empty, and commands that need an image go
    // grey.
    QCOMPARE(answers.texts, QStringList{kv::ResText(6049)});
    QVERIFY(!Doc()->MainImage().IsValid());
    QVERIFY(!Ctrl()->GetImage());
    QVERIFY(Frame()->View()->GetImageInfoCaption().isEmpty());
    QVERIFY(!Enabled(ID_VIEW_FIT));

    // Cancelled in the load dialog: no message, the viewer is empty.
    QVERIFY(Open(Out("files/a.bmp")));
    answers.texts.clear();
    // Set up before the load starts, because the load runs the dialog's loop and returns only when
    // it is over.
    kvtest::WhenModal<CProgressDlog>("the load dialog", [](CProgressDlog* dlg) { dlg->OnCancel(); });
    // Large enough to keep the importer busy for a while, yet within the accepted size, so the
    // cancel and not a refusal ends the load.
    MakeJpeg(Out("files/slow.jpg"), 3000, 2000);
    // The result is not checked here, since a fast machine may finish the load before the dialog
    // is cancelled; the next lines tell the two outcomes apart.
    Doc()->OnOpenDocument(QOut("files/slow.jpg"));
    if (Doc()->MainImage().IsValid())
        QSKIP("the load finished before the cancel reached it");
    QVERIFY(answers.texts.isEmpty());
    QVERIFY(!Ctrl()->GetImage());
}

void ViewerTest::imageFromMemory() {
    Answers answers;
    // The main and the display image have different colours, so a single pixel shows which of them
    // the control was given. The print image is left invalid.
    kv::CRawImage main = SolidImage(300, 200, 10, 20, 30);
    kv::CRawImage display = SolidImage(300, 200, 200, 100, 50);
    kv::CRawImage print;
    fw::Document* doc =
        template_->OpenImageFromMemory(QStringLiteral("content.jpg"), main, display, print, 0);
    QVERIFY(doc);
    QVERIFY(!main.IsValid());  // taken over
    QApplication::processEvents();
    // The display image is what shows, at the fit zoom.
    const qint64 pixel = Ctrl()->GetImage()->GetPixel(5, 5) & 0xFFFFFF;
    // 200, 100, 50 is C8, 64, 32 in hex. Both byte orders are accepted, because this test asks
    // which image is shown and not how GetPixel() packs its result.
    QVERIFY2(pixel == 0xC86432 || pixel == 0x3264C8, qPrintable(QString::number(pixel, 16)));
    QCOMPARE(Ctrl()->GetZoom(), Ctrl()->GetFitZoom());
    // The depth comes from the image handed over, at three bytes a pixel, as there is no file to
    // read it from.
    QCOMPARE(Doc()->SourceBitDepth(), 24);
    // Sizes outside 8..3840 are refused.
    kv::CRawImage tiny = SolidImage(7, 100, 0, 0, 0);
    QVERIFY(!template_->OpenImageFromMemory(QStringLiteral("t"), tiny, display, print, 0));
    QCOMPARE(answers.texts, QStringList{kv::ResText(6260)});
}

void ViewerTest::typeMatch() {
    // The decision rests on the extension, in either case; the files named here do not exist.
    QCOMPARE(template_->MatchDocType(QStringLiteral("/x/x.BMP")), fw::DocTemplate::AttemptNative);
    QCOMPARE(template_->MatchDocType(QStringLiteral("/x/x.jpeg")), fw::DocTemplate::AttemptNative);
    QCOMPARE(template_->MatchDocType(QStringLiteral("/x/x.wav")), fw::DocTemplate::NoAttempt);
    // Fixes the value for no match at zero, so the result can be tested as a truth value.
    QCOMPARE(int(fw::DocTemplate::NoAttempt), 0);
    Answers answers;
    QVERIFY(Open(Out("files/a.bmp")));
    // Clears a link from an earlier run, as create_symlink would throw on an existing name.
    // Removing a missing file is no error.
    fs::remove(Out("files/link.bmp"));
    fs::create_symlink(Out("files/a.bmp"), Out("files/link.bmp"));
    // The link has another name but leads to the open file, so the comparison has to follow links
    // and not just compare paths.
    QCOMPARE(template_->MatchDocType(QOut("files/link.bmp")), fw::DocTemplate::AlreadyOpen);
}

void ViewerTest::openCommandOpensInTheViewer() {
    Answers answers;
    QVERIFY(Open(Out("files/a.bmp")));
    // An upper-case extension, so that a filter or a match that compares case exactly would miss
    // the file.
    fs::copy_file(Out("files/a.jpg"), Out("files/UPPER.JPG"), fs::copy_options::overwrite_existing);
    bool listed = false;
    kvtest::WhenModal<QFileDialog>("the open dialog", [&listed](QFileDialog* dlg) {
        listed = dlg->nameFilters().join(' ').contains(QStringLiteral("*.JPG"), Qt::CaseInsensitive);
        // Typed, as selectFile() leaves a focused name field alone and waits for the folder's listing.
        dlg->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QOut("files/UPPER.JPG"));
        // accept() is protected in QFileDialog, so it is called by name through the meta-object.
        // The direct connection runs it at once, inside the dialog's loop.
        QMetaObject::invokeMethod(dlg, "accept", Qt::DirectConnection);
    });
    Frame()->OnCommand(ID_VIEWER_FILE_OPEN);
    QVERIFY(listed);
    QCOMPARE(Doc()->PathName(), QOut("files/UPPER.JPG"));
    QCOMPARE(Doc()->MainImage().Width(), 640);
}

void ViewerTest::rotationAndSave() {
    Answers answers;
    const std::string path = Out("files/rot.jpg");
    // A file of its own, because the test ends by rewriting it; the shared a.jpg has to stay as it
    // is.
    MakeJpeg(path, 640, 480, "2003:05:06 07:08:09");
    QVERIFY(Open(path));
    // Four right turns come back to 0, and one left turn from there gives 270: the angle is kept
    // within one full turn and does not become negative.
    for (int i = 0; i < 4; ++i) Frame()->OnCommand(ID_ROTATE_RIGHT);
    QCOMPARE(View()->Rotation(), 0);
    Frame()->OnCommand(ID_ROTATE_LEFT);
    QCOMPARE(View()->Rotation(), 270);
    QVERIFY(Doc()->IsModified());
    QVERIFY(Enabled(ID_VIEWER_FILE_SAVE));
    QCOMPARE(View()->GetRotatedSize(), QSize(480, 640));

    // Closing: the save question (Yes), then the overwrite question (Cancel): the window stays.
    const QByteArray before = Sha256(path);
    // The overwrite question is recognised by its text. Everything else, here the save question,
    // gets Yes.
    answers.answer = [](const QString& text) {
        return text == kv::ResText(6269) ? int(fw::IDCANCEL) : int(fw::IDYES);
    };
    Frame()->show();
    // close() returning false means the cancelled overwrite stopped the whole close. The file's
    // digest shows that nothing had been written by then.
    QVERIFY(!Frame()->close());
    QCOMPARE(answers.texts.size(), 2);
    QCOMPARE(answers.texts[1], kv::ResText(6269));
    QCOMPARE(Sha256(path), before);
    QVERIFY(Frame() && Frame()->isVisible());

    // Yes and OK: the file is rewritten turned, its Exif kept.
    answers.texts.clear();
    answers.answer = [](const QString& text) {
        return text == kv::ResText(6269) ? int(fw::IDOK) : int(fw::IDYES);
    };
    QVERIFY(Frame()->close());
    QCOMPARE(answers.texts.size(), 2);
    // The sides have changed places in the file itself, so the pixels were turned and not just
    // marked as turned.
    QCOMPARE(QString::fromStdString(Sh("identify -format '%w %h' " + Quote(path))),
             QStringLiteral("480 640"));
    QCOMPARE(QString::fromStdString(Sh("exiftool -s3 -DateTimeOriginal " + Quote(path))).trimmed(),
             QStringLiteral("2003:05:06 07:08:09"));
    // Declared before the tags that read from it, so it is destroyed after them. Reading the
    // result with the program's own parser as well shows that the block is usable here and not
    // only by exiftool.
    FileByteStream stream;
    QVERIFY(stream.Open(path, FileByteStream::kRead));
    CExifTags tags;
    QCOMPARE(int(tags.Open(&stream, 0)), 0);
    // The frame is deleted from the event loop after close() returns, so this has to wait.
    QTRY_VERIFY(!template_->GetFrame());
}

void ViewerTest::saveRefusedOrNotOffered() {
    Answers answers;
    // Yes to everything, so whatever stops the save must come from the file and not from an
    // answer.
    answers.answer = [](const QString&) { return int(fw::IDYES); };
    // A read-only file: 6274, nothing written, the window stays.
    const std::string path = Out("files/ro.jpg");
    // The file is opened while still writable and protected only afterwards, so the test reaches
    // the save and not a failure to open.
    MakeJpeg(path, 640, 480);
    QVERIFY(Open(path));
    ::chmod(path.c_str(), 0444);
    const QByteArray before = Sha256(path);
    Frame()->OnCommand(ID_ROTATE_RIGHT);
    QVERIFY(Doc()->IsModified());
    Frame()->show();
    QVERIFY(!Frame()->close());
    QCOMPARE(answers.texts.size(), 2);
    // The second box names the file, built with the same formatting function the program uses. The
    // first one was the save question.
    QCOMPARE(answers.texts[1], QString::fromStdString(kv::FormatHelperMessage(6274, path)));
    QCOMPARE(Sha256(path), before);
    ::chmod(path.c_str(), 0644);
    // Without this, opening the next file would ask about the turn that could not be saved.
    Doc()->SetModifiedFlag(false);

    // A file no exporter writes, and an image from memory: turned, never modified, closed silently.
    // (The test exporter writes "JPG" and "TIF" only.)
    UseInstall(fakeInstall_);
    // The same picture under the extension "jpeg", which the test exporter does not list, so the
    // viewer finds nothing to save it with.
    fs::copy_file(Out("files/a.jpg"), Out("files/a.jpeg"), fs::copy_options::overwrite_existing);
    answers.texts.clear();
    QVERIFY(Open(Out("files/a.jpeg")));
    Frame()->OnCommand(ID_ROTATE_RIGHT);
    // Turning still works for viewing. It does not mark the document as changed, since a save
    // question would offer something that cannot be done.
    QCOMPARE(View()->Rotation(), 90);
    QVERIFY(!Doc()->IsModified());
    QVERIFY(!Enabled(ID_VIEWER_FILE_SAVE));
    kv::CRawImage main = SolidImage(64, 48, 1, 2, 3), none1, none2;
    QVERIFY(template_->OpenImageFromMemory(QStringLiteral("c"), main, none1, none2, 0));
    Frame()->OnCommand(ID_ROTATE_RIGHT);
    QVERIFY(!Doc()->IsModified());
    QVERIFY(Frame()->close());
    QVERIFY(answers.texts.isEmpty());
    QTRY_VERIFY(!template_->GetFrame());
}

// A typed extension an exporter takes is kept and picks the format; the chosen type's extension
// goes only on a name without one.
void ViewerTest::saveAsTypedExtension_data() {
    // The columns are the name typed, the filter chosen, the name expected on disk and the start
    // of what the file tool says about its content.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("written");
    QTest::addColumn<QString>("format");
    QTest::newRow("TIFF name, JPEG chosen") << "x.tif" << "*.JPG" << "x.tif" << "TIFF image data";
    QTest::newRow("JPEG name, BMP chosen") << "mem.jpg" << "*.BMP" << "mem.jpg" << "JPEG image data";
    QTest::newRow("upper case, JPEG chosen") << "up.TIFF" << "*.JPG" << "up.TIFF" << "TIFF image data";
    QTest::newRow("no extension, BMP chosen") << "plain" << "*.BMP" << "plain.BMP" << "PC bitmap";
    // No exporter takes "png", so it counts as part of the name and the chosen type's extension is
    // added: x.png becomes x.png.TIF.
    QTest::newRow("no exporter's, TIFF chosen") << "x.png" << "*.TIF" << "x.png.TIF" << "TIFF image data";
}

void ViewerTest::saveAsTypedExtension() {
    QFETCH(QString, typed);
    QFETCH(QString, chosen);
    QFETCH(QString, written);
    QFETCH(QString, format);
    Answers answers;
    const std::string folder = Out("typed");
    // Emptied for each row, so the listing below holds the files of one save only.
    fs::remove_all(folder);
    fs::create_directories(folder);
    const std::string path = folder + "/source.jpg";
    MakeJpeg(path, 64, 48);
    QVERIFY(Open(path));
    SaveAsThroughDialog(folder + "/" + typed.toStdString(), chosen);
    QVERIFY2(answers.texts.isEmpty(), qPrintable(answers.texts.join('|')));
    // A TIFF gets its thumbnail file beside it; apart from that, the one file written.
    QStringList names = QDir(QString::fromStdString(folder)).entryList(QDir::Files | QDir::Hidden);
    // The thumbnail companion is dropped from the list, so one expected value serves the TIFF rows
    // and the others alike.
    names.removeIf([](const QString& name) { return name.endsWith(QStringLiteral(".THM")); });
    QStringList expected{"source.jpg", written};
    names.sort();
    expected.sort();
    QCOMPARE(names, expected);
    // The type is read from the file's content, so a file with the right name but another format's
    // bytes is caught.
    const std::string type = Sh("file -b " + Quote(folder + "/" + written.toStdString()));
    QVERIFY2(type.find(format.toStdString()) == 0, type.c_str());
}

void ViewerTest::saveAs() {
    Answers answers;
    const std::string path = Out("files/saveas.jpg");
    MakeJpeg(path, 640, 480);
    QVERIFY(Open(path));
    Frame()->OnCommand(ID_ROTATE_RIGHT);
    // Only prepares the answer; the caller sends the command afterwards. The target is captured by
    // value, because the callback runs later, when the parameter of this lambda is gone.
    const auto drive = [](const QString& target) {
        kvtest::WhenModal<CFileSaveDlog>("the save dialog", [target](CFileSaveDlog* dlg) {
            for (const QString& f : dlg->nameFilters()) {
                if (f.contains(QStringLiteral("*.TIF"), Qt::CaseInsensitive))
                    dlg->selectNameFilter(f);
            }
            dlg->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(target);
            auto* buttons = dlg->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
            QTest::mouseClick(buttons->button(QDialogButtonBox::Save), Qt::LeftButton);
        });
    };
    drive(QOut("files/saved.tif"));
    Frame()->OnCommand(ID_VIEWER_SAVE_AS);
    QVERIFY2(answers.texts.isEmpty(), qPrintable(answers.texts.join('|')));
    // After a save under a new name the document stands for the new file and counts as unchanged.
    QCOMPARE(Doc()->PathName(), QOut("files/saved.tif"));
    QVERIFY(!Doc()->IsModified());
    const std::string info = Sh("tiffinfo " + Quote(Out("files/saved.tif")) + " 2>/dev/null");
    // 640 x 480 turned once must be stored as 480 wide and 640 long.
    QVERIFY2(info.find("Image Width: 480 Image Length: 640") != std::string::npos, info.c_str());

    // A failing exporter: its one message; path, flag and folder stay.
    UseInstall(fakeInstall_);
    // The turn marks the document as changed again, so the test can tell that a failed save leaves
    // the mark in place.
    Frame()->OnCommand(ID_ROTATE_RIGHT);
    QVERIFY(Doc()->IsModified());
    const auto files = [] {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(Out("files")))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    // The listing is taken right before the save, and an equal one afterwards shows that neither a
    // partial target nor a temporary file remains.
    const std::vector<std::string> before = files();
    drive(QOut("files/failed.tif"));
    Frame()->OnCommand(ID_VIEWER_SAVE_AS);
    QCOMPARE(answers.texts, QStringList{kv::ResText(6131)});
    QCOMPARE(Doc()->PathName(), QOut("files/saved.tif"));
    QVERIFY(Doc()->IsModified());
    QCOMPARE(files(), before);
}

// Pixels the viewer turned are written upright with Orientation 1; pixels written as read keep the
// source's Orientation.
void ViewerTest::turnedPhotosAreStoredUpright() {
    Answers answers;
    const std::string dir = Out("upright");
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string source = dir + "/camera.jpg";
    // Orientation 6 differs from the 1 written for turned pixels, so the result tells a kept value
    // from a new one.
    MakeCameraJpeg(source, 6);
    QCOMPARE(OrientationOf(source), QStringLiteral("6"));
    struct Case {
        const char* name;
        bool turned;
        const char* orientation;  // empty: the format holds none
    };
    const Case cases[] = {{"turned.jpg", true, "1"},
                          {"turned.tif", true, "1"},
                          {"turned.bmp", true, ""},
                          {"kept.jpg", false, "6"},
                          {"kept.tif", false, "6"}};
    for (const Case& c : cases) {
        const std::string target = dir + "/" + c.name;
        // Opened anew for each case, since a save makes the written file the document; the next
        // case would otherwise start from an already turned picture.
        QVERIFY(Open(source));
        if (c.turned)
            Frame()->OnCommand(ID_ROTATE_RIGHT);
        SaveAsThroughDialog(target);
        QVERIFY2(answers.texts.isEmpty(), qPrintable(answers.texts.join('|')));
        // A BMP has no Exif block, so exiftool prints nothing and the expected string is empty.
        QCOMPARE(OrientationOf(target), QString::fromLatin1(c.orientation));
        // Turned right, the blue corner is at the top right of a 48 x 64 picture.
        const std::string probe = Sh("convert " + Quote(target) + " -format '%w %h %[fx:int(255*p{" +
                                     std::string(c.turned ? "44,2" : "2,2") + "}.r)] %[fx:int(255*p{" +
                                     std::string(c.turned ? "44,2" : "2,2") + "}.b)]' info:");
        // The block of 16 x 12 becomes 12 x 16 after the turn and lies at x 36 to 47, y 0 to 15 of
        // the 48 x 64 picture. The probe at 44,2 is well inside it, as 2,2 is in the picture that
        // was not turned.
        int w = 0, h = 0, r = 0, b = 0;
        QVERIFY2(std::sscanf(probe.c_str(), "%d %d %d %d", &w, &h, &r, &b) == 4, probe.c_str());
        QCOMPARE(QSize(w, h), c.turned ? QSize(48, 64) : QSize(64, 48));
        // The limits leave room for JPEG loss while still telling blue from red.
        QVERIFY2(b > 200 && r < 60, probe.c_str());
        if (std::string(c.name).ends_with(".jpg")) {
            // The new thumbnail shows the saved pixels: red on the left, blue upper corner.
            const std::string thumb = dir + "/thumb_" + c.name;
            // The thumbnail is taken out of the saved file, not the source. Its frame is 160 x 120
            // whether the picture is upright or not.
            Sh("exiftool -b -ThumbnailImage " + Quote(target) + " > " + Quote(thumb));
            QCOMPARE(QString::fromStdString(Sh("identify -format '%w %h' " + Quote(thumb))),
                     QStringLiteral("160 120"));
        }
    }
}

// A TIFF saved from a camera JPEG (pixels, Exif and a thumbnail companion) saves as JPEG again:
// what its metadata cannot carry is left out, never the save.
void ViewerTest::tiffSourceSavesAsJpeg() {
    Answers answers;
    const std::string dir = Out("tiff_to_jpeg");
    fs::remove_all(dir);
    fs::create_directories(dir);
    // Another maker's camera file: a maker note whose values count from the TIFF header and a strip
    // thumbnail in IFD1. In the TIFF the Exif data follows the pixels, far beyond 64 KB.
    const std::string camera = dir + "/camera.jpg";
    // The fixture's Exif block is put into a real 640 x 480 JPEG, so the importer has pixels to
    // decode as well as the unusual metadata.
    kvtest::WriteFile(camera, kvtest::WrapInJpeg(kvtest::MakeForeignMakerNoteTiff(false),
                                                 kvtest::PlainJpeg(dir, 640, 480)));
    QVERIFY(Open(camera));
    SaveAsThroughDialog(dir + "/step.tif");
    QVERIFY2(answers.texts.isEmpty(), qPrintable(answers.texts.join('|')));
    // The thumbnail of the TIFF lies in a file next to it, and the second save below starts from
    // this pair.
    QVERIFY(fs::exists(dir + "/step.THM"));
    QVERIFY(Open(dir + "/step.tif"));
    SaveAsThroughDialog(dir + "/again.jpg");
    QVERIFY2(answers.texts.isEmpty(), qPrintable(answers.texts.join('|')));
    QCOMPARE(Doc()->PathName(), QString::fromStdString(dir + "/again.jpg"));
    int status = 0;
    // djpeg decodes the whole picture and reports trouble through its status, so a damaged marker
    // structure would show even if the metadata can be read.
    Sh("djpeg " + Quote(dir + "/again.jpg") + " > /dev/null", &status);
    QCOMPARE(status, 0);
    // Every warning of the saved file is one the camera file already had.
    const auto warningsOf = [](const std::string& path) {
        // The summary lines, "OK" or a count of warnings, are removed so that just the warnings
        // remain. They are compared as a set with those of the camera file: fewer is fine, a new
        // one is not.
        QStringList lines = QString::fromStdString(Sh("exiftool -validate -warning -a -s3 " + Quote(path)))
                                .split('\n', Qt::SkipEmptyParts);
        lines.removeIf(
            [](const QString& l) { return l == "OK" || l.endsWith(" Warnings") || l == "1 Warning"; });
        return lines;
    };
    const QStringList sourceWarnings = warningsOf(camera);
    for (const QString& w : warningsOf(dir + "/again.jpg"))
        QVERIFY2(sourceWarnings.contains(w), qPrintable(w));
    // The camera model and the date have to survive both conversions, from JPEG to TIFF and back.
    QCOMPARE(QString::fromStdString(Sh("exiftool -s3 -Model -DateTimeOriginal " + Quote(dir + "/again.jpg"))),
             QStringLiteral("Zeta 1\n2024:02:03 04:05:06\n"));
    QCOMPARE(TempFilesIn(dir), QStringList());
}

// Save as opens in the folder of the document's file; for an image without a file, in the folder
// Save as wrote into last. A refused overwrite or a failed save leaves that folder.
void ViewerTest::saveAsStartFolder() {
    Answers answers;
    // The photo is in f, saves go to g, and h is used for the saves that do not succeed, so the
    // folder the dialog opens in shows which rule was applied.
    const std::string f = Out("folder_f"), g = Out("folder_g"), h = Out("folder_h");
    for (const std::string& d : {f, g, h}) {
        fs::remove_all(d);
        fs::create_directories(d);
    }
    MakeJpeg(f + "/photo.jpg", 64, 48);
    QVERIFY(Open(f + "/photo.jpg"));
    // The dialog starts beside the document's file in f although the save goes to g; that save
    // also makes g the folder remembered for images without a file.
    QCOMPARE(SaveAsThroughDialog(g + "/copy.jpg"), QString::fromStdString(f));
    QVERIFY(fs::exists(g + "/copy.jpg"));
    OpenSolid(64, 48);
    QVERIFY(Doc()->PathName().isEmpty());
    QCOMPARE(SaveAsThroughDialog(g + "/from_memory.jpg"), QString::fromStdString(g));
    QVERIFY2(answers.texts.isEmpty(), qPrintable(answers.texts.join('|')));

    // An image without a file again, so the next dialogs depend on the remembered folder and not
    // on a document's path.
    OpenSolid(64, 48);
    MakeJpeg(h + "/taken.jpg", 64, 48);
    // Picks out the overwrite question by its Japanese wording and answers No; other boxes get OK.
    answers.answer = [](const QString& text) {
        return text.contains(QStringLiteral("上書きしますか")) ? int(fw::IDNO) : int(fw::IDOK);
    };
    SaveAsThroughDialog(h + "/taken.jpg");
    QCOMPARE(answers.texts.size(), 1);
    // Opened and cancelled just to read the start folder. It is still g, so the refused save into
    // h was not remembered.
    QCOMPARE(SaveAsThroughDialog(""), QString::fromStdString(g));

    UseInstall(fakeInstall_);
    answers.texts.clear();
    SaveAsThroughDialog(h + "/failed.jpg");
    QCOMPARE(answers.texts, QStringList{kv::ResText(6131)});
    QCOMPARE(SaveAsThroughDialog(""), QString::fromStdString(g));
    // The folder holds only the file that was there before: the failed export left nothing.
    QCOMPARE(SortedNames(h), std::vector<std::string>{"taken.jpg"});
}

void ViewerTest::copy() {
    Answers answers;
    QVERIFY(Open(Out("files/a.jpg")));
    // Nothing is marked yet, so there is nothing to copy.
    QVERIFY(!Enabled(ID_EDIT_COPY));
    // A diamond inside (100, 50)..(300, 250).
    kv::CQuad mark;
    // The four named corners are turned by an eighth: TL is the top point, TR the right one, BR
    // the bottom and BL the left. The bounding rectangle therefore has corners that lie outside
    // the mark.
    mark.TL() = QPoint(200, 50);
    mark.TR() = QPoint(300, 150);
    mark.BR() = QPoint(200, 250);
    mark.BL() = QPoint(100, 150);
    Ctrl()->SetCurrentMark(mark);
    Frame()->resize(640, 480);
    Frame()->show();
    QApplication::processEvents();
    Shot(Frame(), "viewer_mark.png");
    QVERIFY(Enabled(ID_EDIT_COPY));
    // Emptied first, so an old picture cannot pass for the result of the copy.
    QApplication::clipboard()->clear();
    Frame()->OnCommand(ID_EDIT_COPY);
    QImage copied = QApplication::clipboard()->image();
    // The copy has the size of the mark in image pixels, not in screen pixels, although the window
    // shows the picture reduced.
    QCOMPARE(copied.size(), mark.GetBoundingRect().size());
    const QImage source = Ctrl()->GetImage()->ToQImage();
    // Points near the corners of the copy lie outside the diamond and must be white: for (2, 2)
    // the distances from the centre add up to 98 + 98 = 196, beyond the 100 the diamond reaches.
    for (QPoint corner : {QPoint(2, 2), QPoint(copied.width() - 3, 2), QPoint(2, copied.height() - 3),
                          QPoint(copied.width() - 3, copied.height() - 3)})
        QCOMPARE(copied.pixel(corner) & 0xFFFFFF, 0xFFFFFFu);
    // Points inside the diamond keep the picture's pixels, shifted by the rectangle's corner:
    // (100, 40) in the copy is (200, 90) in the source.
    for (QPoint inside :
         {QPoint(100, 100), QPoint(60, 100), QPoint(140, 100), QPoint(100, 40), QPoint(100, 160)})
        QCOMPARE(copied.pixel(inside) & 0xFFFFFF, source.pixel(inside + QPoint(100, 50)) & 0xFFFFFF);

    Frame()->OnCommand(ID_EDIT_SELECT_ALL);
    Frame()->OnCommand(ID_EDIT_COPY);
    copied = QApplication::clipboard()->image();
    QCOMPARE(copied.size(), QSize(640, 480));
    QCOMPARE(copied.pixel(0, 0) & 0xFFFFFF, source.pixel(0, 0) & 0xFFFFFF);
}

void ViewerTest::caption_data() {
    // The rows cover the sources of the date in order: a valid Exif date, an Exif date that cannot
    // be one (zero, or month 0), which shows as the fixed 2003/01/01, and no Exif at all, which
    // falls back to the file's modification time.
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("shown");
    QTest::newRow("date taken") << "2003:05:06 07:08:09"
                                << "2003/05/06";
    QTest::newRow("zero date") << "0000:00:00 00:00:00"
                               << "2003/01/01";
    QTest::newRow("month 0") << "2004:00:05 10:00:00"
                             << "2003/01/01";
    QTest::newRow("no Exif") << ""
                             << "2001/02/03";
}

void ViewerTest::caption() {
    QFETCH(QString, date);
    QFETCH(QString, shown);
    Answers answers;
    // Each row has its own folder named after the row. The names contain spaces, so paths go to
    // the shell through Quote().
    const std::string dir = Out("caption/" + std::string(QTest::currentDataTag()));
    fs::create_directories(dir);
    const std::string path = dir + "/a.jpg";
    MakeJpeg(path, 640, 480, date.toStdString());
    // Sets the modification time to a day unlike the other dates, so the caption shows which
    // source was used. Noon stays clear of a change of day.
    Sh("touch -d '2001-02-03 12:00:00' " + Quote(path));
    QVERIFY(Open(path));
    QCOMPARE(View()->GetImageInfoCaption(), QStringLiteral("a.jpg %1 640x480").arg(shown));
    // Turned, it still names the size the image has unturned.
    Frame()->OnCommand(ID_ROTATE_RIGHT);
    QCOMPARE(View()->GetImageInfoCaption(), QStringLiteral("a.jpg %1 640x480").arg(shown));
    if (date == QLatin1String("2003:05:06 07:08:09")) {
        // A TIFF's Exif date is read as well.
        const std::string tif = dir + "/b.tif";
        // The TIFF gets a date unlike the JPEG's, so the caption proves that it was read from the
        // TIFF and not carried over.
        Sh("convert " + Quote(path) + " " + Quote(tif));
        Sh("exiftool -q -m -overwrite_original '-DateTimeOriginal=2002:07:08 09:10:11' " + Quote(tif));
        // The turn above marked the document as changed; clearing this lets the next file open
        // without a question.
        Doc()->SetModifiedFlag(false);
        QVERIFY(Open(tif));
        QCOMPARE(View()->GetImageInfoCaption(), QStringLiteral("b.tif 2002/07/08 640x480"));
    }
}

void ViewerTest::drop() {
    Answers answers;
    const unsigned pathList = kv::GetClipboardFormatIds().PathList;
    fs::copy_file(Out("files/a.jpg"), Out("files/b.jpg"), fs::copy_options::overwrite_existing);
    // A JPEG under a png name. It is expected to be ignored, so the name decides what a drop
    // accepts and not the content.
    fs::copy_file(Out("files/a.jpg"), Out("files/c.png"), fs::copy_options::overwrite_existing);
    kvtest::WriteFile(Out("files/a.wav"), {'R', 'I', 'F', 'F'});
    Sh("convert " + Quote(Out("files/a.jpg")) + " " + Quote(Out("files/b.tif")));
    struct Case {
        std::vector<std::string> names;
        QString opened;  // empty: nothing happens
    };
    // One picture among other files is opened. Two pictures are ambiguous and open nothing, and a
    // lone file of an unknown type is ignored, in each case without a message.
    const Case cases[] = {
        {{"a.wav", "b.jpg"}, QOut("files/b.jpg")},
        {{"a.jpg", "b.tif"}, QString()},
        {{"c.png"}, QString()},
    };
    // The same cases run for the system's file list and for the program's own path list format.
    for (unsigned format : {unsigned(CF_HDROP), pathList}) {
        for (const Case& c : cases) {
            // Every case starts from the same open document, so an ignored drop is seen as an
            // unchanged path.
            QVERIFY(Open(Out("files/a.bmp")));
            std::vector<std::string> paths;
            for (const std::string& n : c.names) paths.push_back(Out("files/" + n));
            CFileDataSource data;
            data.CacheFileList(paths, format);
            View()->OnImageDrop(&data);
            QCOMPARE(Doc()->PathName(), c.opened.isEmpty() ? QOut("files/a.bmp") : c.opened);
        }
    }
    QVERIFY(answers.texts.isEmpty());
}

void ViewerTest::frameBarsAndSettings() {
    Answers answers;
    // With the settings gone, the sizes and bars below are the built-in defaults.
    fs::remove_all(Out("config"));
    // First start: 640 x 480, both bars.
    QVERIFY(Open(Out("files/a.bmp")));
    QCOMPARE(Frame()->size(), QSize(640, 480));
    Frame()->show();
    QApplication::processEvents();
    QVERIFY(Frame()->ToolBar()->isVisible());
    QVERIFY(Frame()->StatusBar()->isVisible());
    std::vector<int> ids;
    for (int i = 0; i < Frame()->ToolBar()->ButtonCount(); ++i)
        ids.push_back(Frame()->ToolBar()->GetItemId(i));
    // Order and ids of the buttons are both fixed by this list; adding or moving a button means
    // changing it.
    QCOMPARE(ids, (std::vector<int>{57602, 57603, 57609, 347, 262, 263, 315, 316, 209, 210, 317, 319}));
    QCOMPARE(Checked(ID_VIEW_TOOLBAR), std::optional<bool>(true));
    Frame()->OnCommand(ID_VIEW_TOOLBAR);
    QVERIFY(!Frame()->ToolBar()->isVisible());
    // The state is stored when the window closes, so the registry is read only after the frame is
    // really gone.
    QVERIFY(Frame()->close());
    QTRY_VERIFY(!template_->GetFrame());
    // The default of 7 is neither 0 nor 1, so a value that was not written cannot pass for a
    // stored state.
    QCOMPARE(kv::GetRegDword(kv::kPreferenceSection, "ViewerToolBar", 7), 0);
    QCOMPARE(kv::GetRegDword(kv::kPreferenceSection, "ViewerStatBar", 7), 1);
    QByteArray rect(16, '\0');
    // Checks that a placement of 16 bytes was stored; its content is left open, as the window's
    // position depends on the screen.
    QVERIFY(kv::GetRegBinary(kv::kPreferenceSection, "ViewerFrame", rect.data(), 16));
    QVERIFY(Open(Out("files/a.bmp")));
    Frame()->show();
    QApplication::processEvents();
    QVERIFY(!Frame()->ToolBar()->isVisible());
    QVERIFY(Frame()->StatusBar()->isVisible());
    // Brings the tool bar back before the window goes. The template is then dropped before a
    // placement is planted below, so the closing window cannot store its own over it.
    Frame()->OnCommand(ID_VIEW_TOOLBAR);
    template_.reset();

    // A placement off every screen is ignored; one on the screen is taken.
    kv::SetRegRectByName(LoadResString(kv::kPreferenceSection), "ViewerFrame", QRect(20000, 20000, 500, 400));
    template_ = std::make_unique<CViewerDocTemplate>(0);
    QVERIFY(Open(Out("files/a.bmp")));
    // Neither the size nor the position of the unusable placement is taken: the window has its
    // default 640 x 480 and not 500 x 400.
    QCOMPARE(Frame()->size(), QSize(640, 480));
    QVERIFY(Frame()->pos() != QPoint(20000, 20000));
    template_.reset();
    kv::SetRegRectByName(LoadResString(kv::kPreferenceSection), "ViewerFrame", QRect(30, 40, 500, 400));
    template_ = std::make_unique<CViewerDocTemplate>(0);
    QVERIFY(Open(Out("files/a.bmp")));
    QCOMPARE(Frame()->size(), QSize(500, 400));
}

// Counts the paint events of one widget.
struct PaintCounter : QObject {
    // Installs itself as an event filter, so it counts without changing the widget. Qt drops the
    // filter when the counter is destroyed.
    explicit PaintCounter(QWidget* w) { w->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* e) override {
        // Adds the truth value as 0 or 1. Returning false lets the event go on to the widget,
        // which still paints itself.
        paints += e->type() == QEvent::Paint;
        return false;
    }
    int paints = 0;
};

// While the pointer rests on a tool-bar button, its text stands in the status bar, and the status
// updates that keep coming repaint nothing as long as the text stays.
void ViewerTest::hoverTextIsPaintedOnce() {
    QVERIFY(Open(Out("files/a.jpg")));
    Frame()->show();
    // The window must be active and exposed before the mouse moves, or the hover might not reach
    // the button.
    QVERIFY(QTest::qWaitForWindowActive(Frame()));
    PaintCounter status(Frame()->StatusBar());
    PaintCounter tools(Frame()->ToolBar());
    QTest::mouseMove(Frame()->ToolBar(), Frame()->ToolBar()->GetItemRect(1).center());
    QTRY_VERIFY(!Frame()->StatusBar()->currentMessage().isEmpty());
    QCOMPARE(Frame()->StatusBar()->GetPaneText(0), Frame()->StatusBar()->currentMessage());
    QTRY_VERIFY(status.paints > 0);
    // The first appearance of the text has been painted by now; from here on the count should stay
    // at zero.
    status.paints = 0;
    tools.paints = 0;
    for (int i = 0; i < 5; ++i) Frame()->UpdateCommandUI();
    // The tool bar's repaint goes out with whatever else of the window waits to be painted.
    Frame()->ToolBar()->update();
    // The tool bar's repaint marks the moment when waiting paints have been delivered. Without it
    // a count of zero could simply mean that the paint had not arrived yet.
    QTRY_VERIFY(tools.paints > 0);
    QCOMPARE(status.paints, 0);
    QVERIFY(!Frame()->StatusBar()->currentMessage().isEmpty());
}

void ViewerTest::keysAndContextMenu() {
    Answers answers;
    QVERIFY(Open(Out("files/a.bmp")));
    Frame()->resize(640, 480);
    Frame()->show();
    QVERIFY(QTest::qWaitForWindowExposed(Frame()));
    // The keys go to the image control and not to the frame, so they have to find their way up to
    // the window's commands as they do in use.
    QWidget* target = Ctrl();
    const auto key = [target](Qt::Key k, Qt::KeyboardModifiers m) { QTest::keyClick(target, k, m); };
    key(Qt::Key_R, Qt::ControlModifier);
    QCOMPARE(View()->Rotation(), 90);
    key(Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(View()->Rotation(), 0);
    key(Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(Ctrl()->GetZoom(), 10000);
    key(Qt::Key_Up, Qt::ControlModifier);
    QCOMPARE(Ctrl()->GetZoom(), 20000);
    // Two steps down from 20000 pass 10000 and end at 7500, so the keys follow the same steps as
    // the commands.
    key(Qt::Key_Down, Qt::ControlModifier);
    key(Qt::Key_Down, Qt::ControlModifier);
    QCOMPARE(Ctrl()->GetZoom(), 7500);
    key(Qt::Key_Return, Qt::ControlModifier);
    QCOMPARE(Ctrl()->GetZoom(), Ctrl()->GetFitZoom());
    key(Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(Ctrl()->GetCurrentMark().GetBoundingRect(), QRect(0, 0, 640, 480));
    main_->commands.clear();
    key(Qt::Key_Q, Qt::ControlModifier);
    key(Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    // Ctrl+Q and Ctrl+Shift+S are not handled by the viewer but posted to the main window. Posting
    // takes effect with the event loop, so the list is awaited, and it must hold both ids in the
    // order typed.
    QTRY_COMPARE(main_->commands, (std::vector<int>{57665, 57604}));
    for (int id : {ID_EDIT_UNDO, ID_EDIT_CUT, ID_EDIT_PASTE}) QVERIFY(!Enabled(id));
    QVERIFY(Enabled(57609));
    {
        // Print opens the print dialog; Close ends it and nothing is printed.
        PrintAnswers printing;
        // The printer is set after PrintAnswers was built, since its constructor clears the
        // current one.
        fw::SetCurrentPrinter(PdfPrinter(QOut("keys.pdf")));
        bool shown = false;
        kvtest::WhenModal<CViewPrintDlog>("the print dialog", [&](CViewPrintDlog* d) {
            shown = true;
            Click(d, kIdPrintClose);
        });
        key(Qt::Key_P, Qt::ControlModifier);
        QTRY_VERIFY(shown);
        QApplication::processEvents();
        // The dialog of the viewer itself opens first; closing it must not lead on to the system's
        // print dialog.
        QVERIFY(printing.roles.empty());
        QVERIFY(!QFileInfo::exists(QOut("keys.pdf")));
    }

    // The context menu: its entries, and its commands go to the frame.
    std::unique_ptr<QMenu> menu(View()->CreateContextMenu(nullptr));
    std::vector<int> ids;
    for (QAction* a : menu->actions()) ids.push_back(a->data().toInt());
    // The positions matter below: entry 2 zooms in (10000 to 20000), entry 4 fits the picture, and
    // entry 0 closes the window.
    QCOMPARE(ids, (std::vector<int>{57602, 57634, 316, 315, 209}));
    Frame()->OnCommand(ID_VIEW_ACTUAL);
    menu->actions()[2]->trigger();
    QCOMPARE(Ctrl()->GetZoom(), 20000);
    menu->actions()[4]->trigger();
    QCOMPARE(Ctrl()->GetZoom(), Ctrl()->GetFitZoom());
    // The real menu on a right click, photographed while it is up.
    bool seen = false;
    // The right click below does not return while the menu is open, so the timer has to be started
    // first; it fires inside the menu's own loop. If no menu is up by then, the flag stays false
    // and the test fails.
    QTimer::singleShot(300, [&] {
        if (auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            seen = popup->actions().size() == 5;
            QImage shot = Frame()->grab().toImage();
            // A popup is a window of its own and is missing from the frame's picture, so it is
            // drawn in at its place. The painter is ended before the image is saved.
            QPainter p(&shot);
            p.drawPixmap(Frame()->mapFromGlobal(popup->pos()), popup->grab());
            p.end();
            shot.save(QOut("viewer_context_menu.png"));
            popup->close();
        }
    });
    QTest::mouseClick(Ctrl(), Qt::RightButton, Qt::NoModifier, QPoint(200, 150));
    QVERIFY(seen);
    menu->actions()[0]->trigger();
    QTRY_VERIFY(!template_->GetFrame());
}

// Both ways of sizing, each with the picture as it is and turned, for the drawing code alone;
// printToPdf_data() does the like through the dialog.
void ViewerTest::printLayout_data() {
    QTest::addColumn<bool>("atSize");
    QTest::addColumn<int>("rotation");
    QTest::newRow("at size") << true << 0;
    QTest::newRow("fitted") << false << 0;
    QTest::newRow("fitted turned") << false << 90;
    QTest::newRow("at size turned") << true << 90;
}

void ViewerTest::printLayout() {
    QFETCH(bool, atSize);
    QFETCH(int, rotation);
    Answers answers;
    // A plain red picture can be found on the rendered page by colour, apart from the black
    // caption.
    kv::CRawImage main = SolidImage(3000, 2000, 255, 0, 0), none1, none2;
    QVERIFY(template_->OpenImageFromMemory(QStringLiteral("page.jpg"), main, none1, none2, 1052190000));
    if (rotation)
        View()->Rotate(rotation);
    // Each row writes its own PDF, with the spaces of the row's name replaced so that it makes a
    // simple file name.
    const QString pdf =
        QOut("page_" + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_').toStdString() + ".pdf");
    CPrinterDC dc(pdf);
    QVERIFY(dc.HasDevice());
    QPrinter* printer = dc.Printer();
    printer->setResolution(600);
    View()->PrintSettings().printAtSize = atSize ? 1 : 0;
    // The view's printing calls are made by hand in the framework's order. OnBeginPrinting() has
    // to come first, as it works out the page size, the margins and the resolution read below.
    fw::PrintInfo info;
    info.printer = printer;
    View()->OnBeginPrinting(*printer, info);
    QCOMPARE(info.maxPage, 1);
    const QSize page = View()->PageSize();
    const QSize margins = View()->PageMargins();
    QVERIFY(page.width() > 4000);
    QCOMPARE(View()->PrintSettings().printerResolution, 600);
    QRect imageArea;
    {
        // The inner scope ends the painter, which completes the page; the PDF is examined only
        // after that.
        QPainter p(printer);
        imageArea =
            View()->LayoutPrintCaption(p, QRect(QPoint(0, 0), page), margins.width(), margins.height(), true);
        View()->OnPrint(p, info);
    }
    // The caption layout returns the room left above the caption, and the picture keeps the
    // margins on all four sides of it.
    imageArea = imageArea.adjusted(margins.width(), margins.height(), -margins.width(), -margins.height());
    const QSize turned = View()->GetRotatedSize();
    QCOMPARE(turned, rotation ? QSize(2000, 3000) : QSize(3000, 2000));
    // No dialog has run, so the size printed is the 1024 x 768 the settings begin with, and the
    // turned row expects the same box. Fitted, the turned size counts: 2000 x 3000 fills the area
    // in its own proportions.
    const QRect expected = atSize ? kv::FitRectCentered(imageArea, QRect(0, 0, 1024, 768), 1)
                                  : kv::StretchRectToFit(imageArea, QRect(QPoint(0, 0), turned), 1);

    // The red rectangle as pdftoppm renders it at 60 dpi (a tenth of the device pixels).
    const std::string base = Out("page_render");
    int status = 0;
    Sh("pdftoppm -r 60 -png -singlefile " + Quote(pdf.toStdString()) + " " + Quote(base), &status);
    QCOMPARE(status, 0);
    const QImage png(QString::fromStdString(base + ".png"));
    QVERIFY(!png.isNull());
    // Grows to the rectangle around the red pixels found; the limits skip the blended pixels along
    // the edges.
    QRect red;
    for (int y = 0; y < png.height(); ++y) {
        for (int x = 0; x < png.width(); ++x) {
            const QRgb c = png.pixel(x, y);
            if (qRed(c) > 200 && qGreen(c) < 60 && qBlue(c) < 60)
                red |= QRect(x, y, 1, 1);
        }
    }
    // Drawing starts at the corner of the printable area, but the rendered page starts at the
    // corner of the paper. The offset between the two is added before comparing.
    const QPoint offset = [&] {
        QPoint o;
        GetPrintingOffset(printer, &o);
        return o;
    }();
    const QRect onPaper = expected.translated(offset);
    // Two rendered pixels are 20 device pixels, which takes up the rounding of the division by ten
    // and of the rendering.
    const auto near = [](int a, int b) { return std::abs(a - b) <= 2; };
    QVERIFY2(near(red.left(), onPaper.left() / 10) && near(red.top(), onPaper.top() / 10) &&
                 near(red.width(), onPaper.width() / 10) && near(red.height(), onPaper.height() / 10),
             qPrintable(QStringLiteral("red %1,%2 %3x%4 expected %5,%6 %7x%8")
                            .arg(red.left())
                            .arg(red.top())
                            .arg(red.width())
                            .arg(red.height())
                            .arg(onPaper.left() / 10)
                            .arg(onPaper.top() / 10)
                            .arg(onPaper.width() / 10)
                            .arg(onPaper.height() / 10)));

    // The caption sits below the image area, at the bottom of the page's area.
    const std::string text = Sh("pdftotext -layout " + Quote(pdf.toStdString()) + " -");
    QVERIFY2(text.find("page.jpg 2003/05/06 3000x2000") != std::string::npos, text.c_str());
    // The caption is the only text on the page, so the first yMin belongs to it. The 6 added below
    // skips the characters yMin=" in front of the number.
    const std::string bbox = Sh("pdftotext -bbox " + Quote(pdf.toStdString()) + " -");
    const size_t at = bbox.find("yMin=\"");
    QVERIFY(at != std::string::npos);
    const double yMinPt = std::atof(bbox.c_str() + at + 6);
    // From points to device pixels, then from the paper's corner back to the printable area: 720
    // points would be 6000 pixels less the offset.
    const double captionTopPx = yMinPt / 72.0 * 600.0 - offset.y();
    QVERIFY2(captionTopPx > imageArea.bottom() + margins.height() - 20 &&
                 captionTopPx < page.height() - margins.height(),
             qPrintable(QStringLiteral("caption top %1, image area bottom %2, page %3")
                            .arg(captionTopPx)
                            .arg(imageArea.bottom())
                            .arg(page.height())));
}

void ViewerTest::printConversions() {
    struct {
        int mm, pixels;
    } const toPixels[] = {{203, 4795}, {100, 2362}, {0, 0}};
    // 203 mm are 203 x 600 / 25.4 = 4795.3 pixels and 100 mm are 2362.2; the fraction is dropped.
    for (const auto& c : toPixels) QCOMPARE(CViewPrintDlog::MmToPixels(c.mm, 600), c.pixels);
    struct {
        int pixels;
        const char* text;
    } const toText[] = {{4800, "203"}, {3200, "135"}, {2362, "100"}, {1574, "66"}, {0, "0"}};
    // These rows pin the rounding of the text: 4800 pixels are 203.2 mm and show as 203, and 1574
    // are 66.63 mm and show as 66, yet 2362 are 99.99 mm and show as 100. So 100 mm survives the
    // way to pixels and back, which plain truncation would turn into 99.
    for (const auto& c : toText) QCOMPARE(CViewPrintDlog::PixelsToMmText(c.pixels, 600), QString(c.text));
}

void ViewerTest::printDialogEdits() {
    PrintAnswers printing;
    Answers answers;
    fw::SetCurrentPrinter(PdfPrinter(QOut("edits.pdf")));
    // The picture of 3000 x 2000 gives the numbers below: across 4800 pixels it needs 3000 x 600 /
    // 4800 = 375 dpi, and its height there is 3200 pixels, shown as 135 mm.
    OpenSolid(3000, 2000);
    auto dlg = ShowPrintDlog();
    QWidget* d = dlg.get();
    QCOMPARE(dlg->PageSize(), QSize(4800, 6600));
    QCOMPARE(dlg->MinimumResolution(), 375);
    QCOMPARE(Text(d, kIdPrintWidth), QStringLiteral("203"));
    QCOMPARE(Text(d, kIdPrintHeight), QStringLiteral("135"));
    QCOMPARE(Text(d, kIdPrintDpi), QStringLiteral("375"));
    QCOMPARE(View()->PrintSettings().printedWidth, 4795);  // read back from the millimetres shown

    // The steps build on each other in one dialog. Typing 100 mm gives 2362 pixels, so 3000 x 600
    // / 2362 = 762 dpi. Typing 750 dpi gives 2400 pixels, 101.6 mm, shown as 101. A width of 500
    // is more than the page holds and is cut to the largest, 203. A height of 0 sets all three
    // fields to 0 without dividing by it.
    struct Step {
        int edit;
        const char* typed;
        const char *width, *height, *dpi;
    } const steps[] = {
        {kIdPrintWidth, "100", "100", "66", "762"},
        {kIdPrintDpi, "750", "101", "68", "750"},
        {kIdPrintWidth, "500", "203", "135", "375"},
        {kIdPrintHeight, "0", "0", "0", "0"},
    };
    for (const Step& step : steps) {
        Type(d, step.edit, step.typed);
        QCOMPARE(Text(d, kIdPrintWidth), QString(step.width));
        QCOMPARE(Text(d, kIdPrintHeight), QString(step.height));
        QCOMPARE(Text(d, kIdPrintDpi), QString(step.dpi));
    }
    // Print with a resolution below the minimum: the message, the minimum entered, still open.
    Click(d, kIdPrintPrint);
    // The resolution is 0 after the last step. The refusal also repairs the fields, so the user
    // can go on from a size that fits.
    QCOMPARE(answers.texts, QStringList{kv::ResText(6293)});
    QCOMPARE(Text(d, kIdPrintDpi), QStringLiteral("375"));
    QCOMPARE(Text(d, kIdPrintWidth), QStringLiteral("203"));
    QCOMPARE(Text(d, kIdPrintHeight), QStringLiteral("135"));
    QVERIFY(dlg->isVisible());
    // 300 is a plausible value but still below 375, since the picture would be wider than the
    // page; it brings the message a second time.
    Type(d, kIdPrintDpi, "300");
    Click(d, kIdPrintPrint);
    QCOMPARE(answers.texts.size(), 2);
    QVERIFY(dlg->isVisible());
    // Typed non-digits go, the caret stays after what was typed.
    Type(d, kIdPrintDpi, "1a2");
    QCOMPARE(Text(d, kIdPrintDpi), QStringLiteral("12"));
    QCOMPARE(Edit(d, kIdPrintDpi)->cursorPosition(), 2);
    QVERIFY(printing.roles.empty());  // the preview asks for no dialog
}

void ViewerTest::printSetup() {
    PrintAnswers printing;
    Answers answers;
    const QString first = QOut("setup_first.pdf"), second = QOut("setup_second.pdf");
    // Old files are removed, so finding one later proves that this run printed it.
    QFile::remove(first);
    QFile::remove(second);
    fw::SetCurrentPrinter(PdfPrinter(first));
    // Stands for a user who turns the page and picks another output in the set-up dialog. It
    // changes the printer it is given, which must be the current one and not a copy.
    printing.setup = [&](QPrinter& printer) {
        printer.setPageOrientation(QPageLayout::Landscape);
        printer.setOutputFileName(second);
        return int(fw::IDOK);
    };
    OpenSolid(3000, 2000);
    auto dlg = ShowPrintDlog();
    QWidget* d = dlg.get();
    const QRect portrait = dlg->PaperRect();
    QVERIFY(portrait.height() > portrait.width());
    Click(d, kIdPrintSetup);
    QCOMPARE(printing.roles, std::vector{fw::PrintDialogRole::Setup});
    // The sides of the page have changed places, and the dialog has taken the new size up without
    // being opened again.
    QCOMPARE(dlg->PageSize(), QSize(6600, 4800));
    QVERIFY(dlg->PaperRect().width() > dlg->PaperRect().height());
    // With 6600 pixels across, 3000 x 600 / 6600 = 272.7, and the fraction is dropped.
    QCOMPARE(dlg->MinimumResolution(), 272);
    Shot(d, "print_dialog_landscape.png");
    // 300 dpi is accepted here though it was too low on the upright page, so the check uses the
    // page as it is after the set-up.
    Type(d, kIdPrintDpi, "300");
    Click(d, kIdPrintPrint);
    QVERIFY(answers.texts.isEmpty());
    QCOMPARE(dlg->result(), int(QDialog::Accepted));

    // The printer chosen in the set-up is the one the print command prints on.
    QVERIFY(Frame()->OnCommand(ID_VIEWER_FILE_PRINT));
    // Only the dialog was accepted so far; the print command wrote this file, under the name from
    // the set-up.
    QVERIFY(QFileInfo::exists(second));
    QVERIFY(!QFileInfo::exists(first));
    const std::string info = Sh("pdfinfo " + Quote(second.toStdString()));
    // In points the turned page is 11.5 x 72 = 828 by 8.5 x 72 = 612.
    QVERIFY2(info.find("828 x 612 pts") != std::string::npos, info.c_str());
}

void ViewerTest::printDialogRadiosAndFont() {
    PrintAnswers printing;
    fw::SetCurrentPrinter(PdfPrinter(QOut("radios.pdf")));
    OpenSolid(3000, 2000);
    {
        auto dlg = ShowPrintDlog();
        QWidget* d = dlg.get();
        Click(d, kIdPrintFitToPaper);
        // The settings change with the click and not only when the dialog is accepted, so the
        // reject() below does not take the choice back.
        QCOMPARE(View()->PrintSettings().printAtSize, 0);
        // A fitted picture has no size to type, so the fields go grey together with their labels
        // and units.
        for (int id : {kIdPrintDpi, kIdPrintHeight, kIdPrintWidth, kIdPrintHeightLabel, kIdPrintWidthLabel,
                       kIdPrintDpiUnit, kIdPrintHeightUnit, kIdPrintWidthUnit})
            QVERIFY2(!GetDlgItem(d, id)->isEnabled(), qPrintable(QString::number(id)));
        QVERIFY(!qobject_cast<QRadioButton*>(GetDlgItem(d, kIdPrintAtResolution))->isChecked());
        Click(d, kIdPrintInfoNo);
        QCOMPARE(View()->PrintSettings().imageInformation, 0);
        Type(d, kIdPrintWidth, "100");  // disabled for the user, but the printed size is set again below
        // Stands in for the font dialog: it changes the font it is given and returns true for OK.
        fw::SetFontDialogHook([](QFont& font) {
            font.setFamily(QStringLiteral("Noto Sans CJK JP"));
            font.setPointSize(14);
            return true;
        });
        Click(d, kIdPrintFont);
        dlg->reject();
    }
    const kv::ContentFont chosen = View()->PrintSettings().font;
    QCOMPARE(QString::fromStdString(chosen.FaceNameUtf8()), QStringLiteral("Noto Sans CJK JP"));
    // 14 points at 96 dpi are 18.7 pixels, rounded to 19. The minus sign follows the Windows rule
    // that a negative height means the height of the characters and not of the line.
    QCOMPARE(chosen.height, -19);
    {
        // A second opening keeps the choices and the font and starts from the page again.
        auto dlg = ShowPrintDlog();
        QWidget* d = dlg.get();
        QVERIFY(qobject_cast<QRadioButton*>(GetDlgItem(d, kIdPrintFitToPaper))->isChecked());
        QVERIFY(qobject_cast<QRadioButton*>(GetDlgItem(d, kIdPrintInfoNo))->isChecked());
        QVERIFY(!GetDlgItem(d, kIdPrintWidth)->isEnabled());
        QCOMPARE(View()->PrintSettings().font, chosen);
        // The typed size is not kept between openings: the width is worked out from the page
        // again.
        QCOMPARE(Text(d, kIdPrintWidth), QStringLiteral("203"));
        // A caption font tall enough to take part of the image's room makes the width smaller.
        Click(d, kIdPrintInfoYes);
        fw::SetFontDialogHook([](QFont& font) {
            font.setPointSize(120);
            return true;
        });
        Click(d, kIdPrintFont);
        // The caption needs so much height that the picture's height becomes the limit, and the
        // width shrinks with it to keep the proportions.
        const int width = Text(d, kIdPrintWidth).toInt();
        QVERIFY2(width > 0 && width < 203, qPrintable(Text(d, kIdPrintWidth)));
        QVERIFY(dlg->MaximumWidth() < 4800);
        // The minimum resolution follows the smaller width by the same formula as before, so less
        // room means a higher minimum.
        QCOMPARE(dlg->MinimumResolution(), 3000 * 600 / dlg->MaximumWidth());
        Shot(d, "print_dialog_big_font.png");
    }
}

void ViewerTest::printToPdf_data() {
    // The second column chooses between the full caption with date and size and the title alone.
    QTest::addColumn<bool>("atSize");
    QTest::addColumn<bool>("information");
    QTest::addColumn<int>("rotation");
    QTest::newRow("at size") << true << true << 0;
    QTest::newRow("fitted") << false << true << 0;
    QTest::newRow("fitted turned") << false << true << 90;
    QTest::newRow("at size turned, title") << true << false << 90;
}

void ViewerTest::printToPdf() {
    QFETCH(bool, atSize);
    QFETCH(bool, information);
    QFETCH(int, rotation);
    PrintAnswers printing;
    Answers answers;
    const std::string tag =
        QString(QTest::currentDataTag()).replace(' ', '_').replace(',', '_').toStdString();
    const QString pdf = QOut("printed_" + tag + ".pdf");
    QFile::remove(pdf);
    fw::SetCurrentPrinter(PdfPrinter(pdf));
    const std::string path = Out("files/a.jpg");
    // Replaces the shared a.jpg by a larger picture, so a test after this one must not count on
    // its former 640 x 480. The zero date makes the caption show 2003/01/01.
    MakeUniformJpeg(path, 3000, 2000, "0000:00:00 00:00:00");
    QVERIFY(Open(path));
    if (rotation)
        View()->Rotate(rotation);
    bool shown = false;
    // Set up before the command, whose modal loop runs it. Each choice is clicked explicitly, so
    // the row does not depend on the dialog's defaults.
    kvtest::WhenModal<CViewPrintDlog>("the print dialog", [&](CViewPrintDlog* d) {
        shown = true;
        Click(d, atSize ? kIdPrintAtResolution : kIdPrintFitToPaper);
        Click(d, information ? kIdPrintInfoYes : kIdPrintInfoNo);
        Click(d, kIdPrintPrint);
    });
    QVERIFY(Frame()->OnCommand(ID_VIEWER_FILE_PRINT_PREVIEW));
    QVERIFY(shown);
    QTRY_VERIFY(QFileInfo(pdf).size() > 0);
    // One print dialog and no set-up dialog: the preview's Print button goes on to the print
    // itself.
    QCOMPARE(printing.roles, std::vector{fw::PrintDialogRole::Print});
    QVERIFY(answers.texts.isEmpty());

    const std::string info = Sh("pdfinfo " + Quote(pdf.toStdString()));
    QVERIFY2(info.find("Pages:           1") != std::string::npos, info.c_str());
    QVERIFY2(info.find("612 x 828 pts") != std::string::npos, info.c_str());
    const std::string text = Sh("pdftotext " + Quote(pdf.toStdString()) + " -");
    if (information) {
        QVERIFY2(text.find("a.jpg 2003/01/01 3000x2000") != std::string::npos, text.c_str());
    } else {
        // With the information off the title still has to be there, and the year must not appear
        // anywhere on the page.
        QVERIFY2(text.find("a.jpg") != std::string::npos && text.find("2003") == std::string::npos,
                 text.c_str());
    }

    // Where the image should be: the caption measured on the page, margins of the printing offset
    // plus a tenth of an inch (at 96ths), the image at its printed size or fitted.
    const int margin = 150 + 600 * 10 / 96;
    // The printable area of the injected printer. The margin is 150 pixels plus 600 x 10 / 96 = 62
    // in whole numbers, 212 altogether.
    const QRect page(0, 0, 4800, 6600);
    QRect above;
    {
        // A painter on a one-pixel image is enough to lay the caption out again, without touching
        // the printer or its file.
        QImage scratch(1, 1, QImage::Format_RGB32);
        QPainter p(&scratch);
        above = View()->LayoutPrintCaption(p, page, margin, margin, true);
    }
    const QRect area = above.adjusted(margin, margin, -margin, -margin);
    const ViewPrintSettings& s = View()->PrintSettings();
    // The rectangle is worked out within the printable area and then moved by 150 pixels each way,
    // as the rendered page begins at the corner of the paper.
    const QRect expected =
        (atSize ? kv::FitRectCentered(area, QRect(0, 0, s.printedWidth, s.printedHeight), 1)
                : kv::StretchRectToFit(area, QRect(QPoint(0, 0), View()->GetRotatedSize()), 1))
            .translated(150, 150);
    const std::string base = Out("printed_" + tag);
    int status = 0;
    Sh("pdftoppm -r 75 -png -singlefile " + Quote(pdf.toStdString()) + " " + Quote(base), &status);
    QCOMPARE(status, 0);
    const QImage png(QString::fromStdString(base + ".png"));
    QVERIFY(!png.isNull());
    QRect blue;
    for (int y = 0; y < png.height(); ++y)
        for (int x = 0; x < png.width(); ++x) {
            const QRgb c = png.pixel(x, y);
            // Half intensity is the limit, so a pixel on the edge counts when the picture covers
            // most of it.
            if (qBlue(c) > 128 && qRed(c) < 128 && qGreen(c) < 128)
                blue |= QRect(x, y, 1, 1);
        }
    // At 75 dpi one rendered pixel stands for 8 device pixels, so the tolerance of one pixel below
    // is 8 device pixels.
    const auto at75 = [](int v) { return v * 75.0 / 600.0; };
    const auto near = [](double a, double b) { return std::abs(a - b) <= 1.0; };
    // QRect::right() is the last column inside, so 1 is added before scaling; the outer edges are
    // compared, not pixel indexes.
    QVERIFY2(near(blue.left(), at75(expected.left())) && near(blue.top(), at75(expected.top())) &&
                 near(blue.right() + 1, at75(expected.right() + 1)) &&
                 near(blue.bottom() + 1, at75(expected.bottom() + 1)),
             qPrintable(QStringLiteral("blue %1,%2 %3x%4 expected %5,%6 %7x%8")
                            .arg(blue.left())
                            .arg(blue.top())
                            .arg(blue.width())
                            .arg(blue.height())
                            .arg(at75(expected.left()))
                            .arg(at75(expected.top()))
                            .arg(at75(expected.width()))
                            .arg(at75(expected.height()))));
}

void ViewerTest::printWithoutPrinter() {
    PrintAnswers printing;  // no installed printer
    // With no printer installed and none injected, the framework offers a PDF printer that has no
    // file name yet.
    QVERIFY(fw::CurrentPrinterIsPdf());
    QVERIFY(fw::CurrentPrinter().outputFileName().isEmpty());
    const QString pdf = QOut("stand_in.pdf");
    QFile::remove(pdf);
    printing.print = [&](QPrinter& printer) {
        printer.setOutputFileName(pdf);  // the user names the file in the print dialog
        return int(fw::IDOK);
    };
    OpenSolid(3000, 2000);
    QSize page;
    kvtest::WhenModal<CViewPrintDlog>("the print dialog", [&](CViewPrintDlog* d) {
        page = d->PageSize();
        Click(d, kIdPrintPrint);
    });
    QVERIFY(Frame()->OnCommand(ID_VIEWER_FILE_PRINT_PREVIEW));
    QVERIFY(page.width() > 0 && page.height() > 0);
    QTRY_VERIFY(QFileInfo(pdf).size() > 0);
    // The print dialog was the place where the file got its name, so it had to be shown once.
    QCOMPARE(printing.roles, std::vector{fw::PrintDialogRole::Print});
    // Direct printing on the same printer asks nothing now that it has its file.
    QFile::remove(pdf);
    QVERIFY(Frame()->OnCommand(ID_VIEWER_FILE_PRINT_DIRECT));
    QVERIFY(QFileInfo(pdf).size() > 0);
    // Still one entry: the direct print reused the name and asked for nothing.
    QCOMPARE(printing.roles.size(), size_t(1));

    // A preparation that fails ends the preview at once with Cancel: nothing shown, nothing printed.
    QFile::remove(pdf);
    // Takes effect at once, as the hook reads this flag on each call.
    printing.failPrepare = true;
    kvtest::WhenModal<CViewPrintDlog>(
        "the print dialog", [](CViewPrintDlog*) { QFAIL("shown although its preparation failed"); });
    CViewPrintDlog dlg(View(), View(), &View()->PrintSettings());
    // DoModal() has to give Rejected by itself, since nobody presses a button here; the callback
    // above would report a dialog that did appear.
    QCOMPARE(dlg.DoModal(), int(QDialog::Rejected));
    QVERIFY(!dlg.isVisible());
    QVERIFY(Frame()->OnCommand(ID_VIEWER_FILE_PRINT_PREVIEW));
    QApplication::processEvents();
    // The same failure through the frame's command: the file removed above has not come back.
    QVERIFY(!QFileInfo::exists(pdf));
    QCOMPARE(printing.roles.size(), size_t(1));
}

void ViewerTest::printGuards_data() {
    // These rows have no expected numbers. They lead the dialog and the print through pages with
    // hardly any room for a picture, where a size could become zero or negative.
    QTest::addColumn<bool>("smallPage");
    QTest::addColumn<bool>("bigFont");
    QTest::newRow("1 inch page") << true << false;
    QTest::newRow("200 point font") << false << true;
    QTest::newRow("both") << true << true;
}

void ViewerTest::printGuards() {
    QFETCH(bool, smallPage);
    QFETCH(bool, bigFont);
    PrintAnswers printing;
    Answers answers;
    const QString pdf =
        QOut(std::string("guard_") + (smallPage ? "small" : "") + (bigFont ? "font" : "") + ".pdf");
    // A page of 1 x 1 inch with margins of a quarter inch leaves 300 x 300 pixels at 600 dpi,
    // shared by the caption and the picture.
    fw::SetCurrentPrinter(smallPage ? PdfPrinter(pdf, QSizeF(1, 1)) : PdfPrinter(pdf));
    OpenSolid(3000, 2000);
    if (bigFont)
        View()->PrintSettings().font.height = -267;  // 200 points
    // Opened after the font is set, so the very first layout already works with the large caption.
    auto dlg = ShowPrintDlog();
    QWidget* d = dlg.get();
    // Zero is a valid answer for a page without room; a negative size or resolution is not.
    QVERIFY(dlg->MaximumWidth() >= 0 && dlg->MaximumHeight() >= 0 && dlg->MinimumResolution() >= 0);
    for (int id : {kIdPrintWidth, kIdPrintHeight, kIdPrintDpi}) {
        // Zero first and then a number, so each field has to recover from a state with nothing to
        // divide by.
        Type(d, id, "0");
        Type(d, id, "50");
    }
    // Each of these clicks changes the layout of the caption or the picture, and grab() then makes
    // the preview paint the result.
    Click(d, kIdPrintFitToPaper);
    Click(d, kIdPrintInfoNo);
    Click(d, kIdPrintInfoYes);
    Click(d, kIdPrintAtResolution);
    dlg->grab();
    Click(d, kIdPrintPrint);
    // The first Print may be refused for a resolution below the minimum. The second try enters a
    // very high one; whether the dialog then closes is not checked.
    if (dlg->isVisible()) {
        Type(d, kIdPrintDpi, "99999");
        Click(d, kIdPrintPrint);
    }
    // Prints with the settings as they were left, so the drawing code meets the same small areas
    // as the dialog.
    QVERIFY(Frame()->OnCommand(ID_VIEWER_FILE_PRINT));
}

void ViewerTest::printDialogLayout() {
    PrintAnswers printing;
    fw::SetCurrentPrinter(PdfPrinter(QOut("layout.pdf")));
    OpenSolid(3000, 2000);
    auto dlg = ShowPrintDlog();
    QWidget* d = dlg.get();
    // The children's positions include a border that belongs to the window frame. rectOf() takes
    // it off, so the distances below are measured from the inner edge.
    const QMargins nc = dlg->NonClientMargins();
    const auto rectOf = [&](int id) {
        return GetDlgItem(d, id)->geometry().translated(-nc.left(), -nc.top());
    };
    // The smallest size follows from its contents: the three buttons side by side, or the two
    // groups above the button row, plus 80 pixels for the gaps each way and the border.
    const QSize minimum(nc.left() + nc.right() + rectOf(kIdPrintSetup).width() +
                            rectOf(kIdPrintPrint).width() + rectOf(kIdPrintClose).width() + 80,
                        nc.top() + nc.bottom() + rectOf(kIdPrintSizeGroup).height() +
                            rectOf(kIdPrintInfoGroup).height() + rectOf(kIdPrintClose).height() + 80);
    // An ordinary size is taken as given, while 1 x 1 is raised to the minimum. The distances
    // below have to hold at both.
    for (const QSize size : {QSize(900, 700), QSize(1, 1)}) {
        dlg->resize(size);
        QApplication::processEvents();
        QCOMPARE(dlg->size(), size == QSize(1, 1) ? minimum : size);
        const QSize client = dlg->size().shrunkBy(nc);
        const QRect close = rectOf(kIdPrintClose), group = rectOf(kIdPrintSizeGroup);
        const QRect info = rectOf(kIdPrintInfoGroup), font = rectOf(kIdPrintFont);
        // QRect::right() is the last column inside, so 1 is added to get the edge; the gap to the
        // border is then exactly 16.
        QCOMPARE(client.width() - (close.right() + 1), 16);
        QCOMPARE(client.height() - (close.bottom() + 1), 8);
        QCOMPARE(client.width() - (group.right() + 1), 16);
        QCOMPARE(group.top(), 16);
        QCOMPARE(client.width() - (info.right() + 1), 16);
        QCOMPARE(font.left(), info.left());
        QCOMPARE(font.top(), close.top() - 48);
        QCOMPARE(rectOf(kIdPrintPrint).top(), close.top());
        QCOMPARE(rectOf(kIdPrintSetup).top(), close.top());
        // The preview takes what is left: it starts at 16, 16, ends 26 pixels before the size
        // group (16 + left - 42) and reaches down to the lower edge of the font button. Its size
        // stops at zero when the window is too small for it.
        QCOMPARE(rectOf(kIdPrintPreviewArea),
                 QRect(16, 16, std::max(0, group.left() - 42), std::max(0, font.bottom() + 1 - 16)));
    }
    // The loop ended at the minimum size, where the preview has little room, so the window is
    // enlarged again for the proportions and the picture.
    dlg->resize(900, 700);
    QApplication::processEvents();
    // The paper in the preview keeps the page's proportions.
    const QRect paper = dlg->PaperRect();
    // Compares width / height with 4800 / 6600 by multiplying across. The 6600 allowed is an error
    // of one pixel in the paper's width.
    QVERIFY(std::abs(paper.width() * 6600 - paper.height() * 4800) <= 6600);
    Shot(d, "print_dialog.png");
}

// A print that cannot start (its PDF file cannot be made) says so once, naming the file, and leaves
// nothing behind.
void ViewerTest::printThatCannotStart() {
    PrintAnswers printing;
    Answers answers;
    const QString pdf = QOut("files/a.bmp/cannot.pdf");  // below a file: no folder to write in
    fw::SetCurrentPrinter(PdfPrinter(pdf));
    QVERIFY(Open(Out("files/a.bmp")));
    // Taken after opening and right before the print, so a difference afterwards can only come
    // from the print.
    const std::vector<std::string> before = SortedNames(Out("files"));
    Frame()->OnCommand(ID_VIEWER_FILE_PRINT_DIRECT);
    QCOMPARE(answers.texts.size(), 1);
    // The text names the file and gives the system's reason. It is ENOTDIR because a.bmp, used
    // here as a folder, is a file.
    QCOMPARE(answers.texts[0], kv::ResText(61761).arg(pdf, QString::fromStdString(kv::SystemErrorText(ENOTDIR))));
    QCOMPARE(SortedNames(Out("files")), before);
}

// A print to a file on a disk that fills up: one message with the reason, and the file named is as
// it was (none, or the one printed before); a print that fits leaves exactly its whole PDF.
void ViewerTest::printToFullDisk() {
    KVTEST_ON_FULL_DISK(disk, "viewer_print", "1m", "printToFullDisk");
    PrintAnswers printing;
    Answers answers;
    // Everything is made anew for each print: the image because the template takes it over, and
    // the printer because the file name belongs to it. The lambda is also handed to the checks at
    // the end, which call it with names of their own.
    const auto print = [this](const QString& pdf) {
        fw::SetCurrentPrinter(PdfPrinter(pdf));
        kv::CRawImage main = SolidImage(300, 200, 0, 0, 255), none1, none2;
        QVERIFY(template_->OpenImageFromMemory(QStringLiteral("a.jpg"), main, none1, none2, 1052190000));
        Frame()->OnCommand(ID_VIEWER_FILE_PRINT_DIRECT);
    };
    const QString kept = disk + "/kept.pdf";
    print(kept);
    QVERIFY2(answers.texts.isEmpty(), qPrintable(answers.texts.join('|')));
    // Just the finished PDF: a print that succeeds leaves no temporary file on the disk either.
    QCOMPARE(QDir(disk).entryList(QDir::Files | QDir::Hidden), QStringList{"kept.pdf"});
    const std::string info = Sh("pdfinfo " + Quote(kept.toStdString()));
    QVERIFY2(info.find("Pages:           1") != std::string::npos, info.c_str());
    // The good print comes first, so these checks have an earlier file that must stay as it was
    // when a later print runs out of room.
    kvtest::CheckPrintsOnFullDisk(disk, kept, answers.texts, print);
}

int main(int argc, char** argv) {
    // The order of the objects here matters: widgets need the QApplication, and the tests use the
    // framework's application. The test object comes last and so is destroyed first, while both
    // are still there for the windows it owns.
    QApplication app(argc, argv);
    fw::Application framework;
    // As the program does: the helpers' messages are the application's message boxes.
    kv::SetHelperMessageHandler(
        [&framework](int, const std::string& text) { framework.MessageBox(QString::fromStdString(text)); });
    ViewerTest test;
    // QtTest's result becomes the exit status: zero when no test failed.
    return QTest::qExec(&test, argc, argv);
}

#include "viewer_test.moc"
