// The browser's image operations through the view: batch resize into a folder (checked with the
// image tools), copying an image to the clipboard, and the list after a resize over its own files.
#include <QApplication>
#include <QClipboard>
#include <QColorSpace>
#include <QImage>
#include <QMimeData>
#include <QTimer>
#include <QtTest>

#include <functional>

#include "base/file_kinds.h"
#include "base/helper_messages.h"
#include "base/reg_settings.h"
#include "base/res_text.h"
#include "browser/browser_image_ops.h"
#include "browser/file_list.h"
#include "browser/zel_main_view.h"
#include "browser_test_util.h"
#include "dialogs/resize_dlog.h"
#include "dialogs/save_to_folder_dlog.h"
#include "dialogs/shell_tree_ctrl.h"
#include "image/dib_bitmap.h"
#include "platform/framework/application.h"
#include "test_panes.h"
#include "tests/support/modal_driver.h"
#include "ui/dialog_data.h"
#include "ui/owner_draw_button.h"

using namespace browser_test;

namespace {

// Answers the resize dialog with a size and the folder dialog with a folder (without one, that dialog
// is a failure); counts the dialogs. Its drivers go with it.
struct DialogScript {
    // The counters go up in the drivers before a dialog is answered, so a folder dialog that gets
    // no folder is still counted.
    int resizeShown = 0;
    int folderShown = 0;
    // Weak pointers: once a driver timer has been deleted elsewhere its pointer reads null, and
    // the delete in the destructor does nothing.
    QPointer<QTimer> resizeDriver;
    QPointer<QTimer> folderDriver;

    // Build the script before the command that opens the dialogs, in the same scope: the drivers
    // have to be waiting when a dialog comes up, and they end with the script.
    explicit DialogScript(QSize size, const std::string& folder = {}) {
        resizeDriver = kvtest::WhenModal<CResizeDlog>("the resize dialog", [this, size](CResizeDlog* d) {
            ++resizeShown;
            d->WidthEdit()->setText(QString::number(size.width()));
            d->HeightEdit()->setText(QString::number(size.height()));
            QTest::mouseClick(d->OkButton(), Qt::LeftButton);
        });
        folderDriver = kvtest::WhenModalChecked<CSaveToFolderDlog>(
            "the folder dialog", [this, folder](CSaveToFolderDlog* s) {
                ++folderShown;
                // False is the failure answer, given when no folder was expected or the tree
                // cannot select the one named.
                if (folder.empty() || !s->Tree()->SelectPath(folder))
                    return false;
                QTest::mouseClick(s->OkButton(), Qt::LeftButton);
                return true;
            });
    }
    ~DialogScript() {
        delete resizeDriver.data();
        delete folderDriver.data();
    }
    // The driver lambdas hold `this`, so a copy would leave the counting with the first object.
    DialogScript(const DialogScript&) = delete;
    DialogScript& operator=(const DialogScript&) = delete;
};

// With -s3 exiftool prints the bare value. A tag that is absent gives an empty string, so two
// absent tags compare equal.
std::string Tag(const std::string& path, const std::string& tag) {
    return Trim(Sh("exiftool -s3 -" + tag + " " + Q(path)));
}

// Exactly two numbers are accepted. A file that cannot be read, or one with several frames (their
// output runs together), gives an invalid QSize, which matches no expected size.
QSize Identify(const std::string& path) {
    const QStringList wh = QString::fromStdString(Sh("identify -format '%w %h' " + Q(path))).split(' ');
    return wh.size() == 2 ? QSize(wh[0].toInt(), wh[1].toInt()) : QSize();
}

// The colour at a pixel as ImageMagick reads it, as 0-255 values.
QColor Probe(const std::string& path, int x, int y) {
    // The fx channel values run from 0 to 1, so each is scaled by 255 and cut to a whole number:
    // 0.999 gives 254. Callers therefore compare with thresholds and not with exact colours.
    const QString out = QString::fromStdString(
        Sh("convert " + Q(path) + " -depth 8 -format '%[fx:int(255*p{" + std::to_string(x) + "," +
           std::to_string(y) + "}.r)] %[fx:int(255*p{" + std::to_string(x) + "," + std::to_string(y) +
           "}.g)] %[fx:int(255*p{" + std::to_string(x) + "," + std::to_string(y) + "}.b)]' info:"));
    const QStringList v = out.split(' ');
    // Output without three numbers gives an invalid colour, whose components read as 0; the
    // threshold checks then fail too.
    return v.size() == 3 ? QColor(v[0].toInt(), v[1].toInt(), v[2].toInt()) : QColor();
}

// Above 245 and not exactly 255, because JPEG coding may shift a white pixel slightly.
bool NearWhite(const QColor& c) {
    return c.isValid() && c.red() > 245 && c.green() > 245 && c.blue() > 245;
}

}  // namespace

// One Install serves the whole run, while init() and cleanup() give each test a new view and an
// empty file list. Message boxes and helper messages are caught by hooks and kept in members, so a
// test sets answer_, runs a command and then reads what was asked.
class BrowserImageOpsTest : public QObject {
    Q_OBJECT

    Install* install_ = nullptr;
    // The view gets the addresses of both panes. They are declared before view_, so they outlive
    // it even when members are destroyed in order.
    TestTree tree_;
    TestFunc func_;
    std::unique_ptr<CZelMainView> view_;
    QStringList messages_;
    std::vector<int> helperIds_;
    // Read by the hook when a box comes up, so a test can change it between two commands.
    int answer_ = fw::IDOK;
    std::string icc_;

    // Wiped on each call, so files from an earlier run cannot pass for results of this one. Two
    // folders in one test need different names.
    std::string Dir(const std::string& name) {
        const std::string dir = Out("imageops_" + name);
        fs::remove_all(dir);
        fs::create_directories(dir);
        return dir;
    }
    // A photo as a camera writes it: Exif first (no JFIF header) with its Exif IFD, a model and an
    // sRGB profile.
    void MakePhoto(const std::string& path, int w, int h, const std::string& colour) {
        // Needs the profile file that initTestCase writes. The exposure time belongs to the Exif
        // IFD, so setting it makes that IFD exist, and -overwrite_original keeps exiftool from
        // leaving a backup copy in the folder about to be listed.
        MakeImage(path, w, h, colour);
        Sh("exiftool -q -overwrite_original -JFIF:all= -Model='Cam Z' -ExposureTime=1/60 '-ICC_Profile<=" +
           icc_ + "' " + Q(path));
    }
    // LoadFolder is given no path, so the tree pane must name the folder first.
    void Load(const std::string& dir) {
        tree_.folder = QString::fromStdString(dir);
        view_->LoadFolder(false);
    }
    // Selection and current item are separate, so item 0 is made current as well.
    void SelectAll() {
        for (int i = 0; i < GetFileItemCount(); ++i) view_->Gallery()->SetItemSelected(i, true);
        SetCurrentFileItem(0);
    }
    int Count(int id) { return int(messages_.count(kv::ResText(id))); }

private slots:
    void initTestCase() {
        // Comes first: its constructor sets the registry root, the base key and the data folders
        // that the lines below rely on.
        install_ = new Install("imageops");
        fs::create_directories(install_->Home() + "/Exporter");
        // Install links only importers; writing resized JPEG and TIFF files takes the exporters
        // too.
        for (const char* plugin : {"JPEG.EPL", "TIFF.EPL"})
            fs::create_symlink(std::string(KAVERO_STAGE_DIR) + "/Exporter/" + plugin,
                               install_->Home() + "/Exporter/" + plugin);
        kv::SetRegDword(kv::kPreferenceSection, "DoInputCM", 0);
        kv::SetRegDword(kv::kPreferenceSection, "DoDispCM", 0);
        kv::RegisterClipboardFormats();
        InitFileList();
        icc_ = Out("imageops_srgb.icc");
        QFile f(QString::fromStdString(icc_));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QColorSpace(QColorSpace::SRgb).iccProfile());
        // Closed here so that the bytes are on disk before exiftool, another process, reads them.
        f.close();
        // Both hooks capture this object, so cleanupTestCase has to take them out again.
        fw::SetMessageBoxHook([this](const fw::MessageBoxRequest& r) {
            messages_.append(r.text);
            return answer_;
        });
        kv::SetHelperMessageHandler([this](int id, const std::string&) { helperIds_.push_back(id); });
    }
    void init() {
        messages_.clear();
        helperIds_.clear();
        answer_ = fw::IDOK;
        view_ = std::make_unique<CZelMainView>();
        view_->SetPanes(&tree_, &func_);
        view_->SetCommandSink([](int, bool) {});
        view_->resize(900, 600);
        view_->OnInitialUpdate();
        view_->SetViewMode(1);
        view_->show();
        QVERIFY(QTest::qWaitForWindowExposed(view_.get()));
    }
    void cleanup() {
        // The view goes before the list it shows is replaced by an empty one.
        view_.reset();
        std::unique_ptr<CFileList> empty = std::make_unique<CFileList>();
        InstallFileList(empty);
    }
    void cleanupTestCase() {
        fw::SetMessageBoxHook({});
        kv::SetHelperMessageHandler({});
        // The list is shut down while the installation still stands; deleting Install also clears
        // the machine registry path.
        ShutdownFileList();
        delete install_;
    }

    void resizesLetterboxedWithMetadata() {
        const std::string dir = Dir("src");
        const std::string dest = Dir("dest");
        // Three cases for an 800x600 canvas: a.jpg has the same 4:3 shape and is halved, c.tif has
        // it too and is doubled, and b.jpg is upright. Its factor is min(800/1200, 600/1600) =
        // 0.375, which makes 450x600 and leaves (800 - 450) / 2 = 175 columns on each side.
        MakePhoto(dir + "/a.jpg", 1600, 1200, "red");
        MakePhoto(dir + "/b.jpg", 1200, 1600, "blue");
        MakePhoto(dir + "/c.tif", 400, 300, "green");
        // Checks the fixture: the TIFF must carry its ICC profile tag before the resize, or
        // finding it afterwards would mean little.
        QVERIFY(Trim(Sh("tiffdump " + Q(dir + "/c.tif"))).find("34675") != std::string::npos);
        Load(dir);
        QCOMPARE(GetFileItemCount(), 3);
        SelectAll();

        // The first file's own size: nothing is written and nothing more asked.
        {
            // No folder is given, so a folder dialog would count as a failure. The block ends this
            // script before the next one starts its own drivers.
            DialogScript script(QSize(1600, 1200));
            view_->OnCommand(32859);
            QCOMPARE(script.resizeShown, 1);
            QCOMPARE(script.folderShown, 0);
            QVERIFY(fs::is_empty(dest));
        }

        DialogScript script(QSize(800, 600), dest);
        view_->OnCommand(32859);
        QCOMPARE(script.folderShown, 1);
        // The destination is empty, so there is nothing to ask about overwriting.
        QVERIFY2(messages_.isEmpty(), qPrintable(messages_.join('|')));
        for (const char* name : {"a.jpg", "b.jpg", "c.tif"}) {
            const std::string out = dest + "/" + name;
            QCOMPARE(Identify(out), QSize(800, 600));
            QCOMPARE(Tag(out, "Model"), std::string("Cam Z"));
            // All three photos got the same profile, so a.jpg's description serves for each.
            QCOMPARE(Tag(out, "ProfileDescription"), Tag(dir + "/a.jpg", "ProfileDescription"));
        }
        // Rules out that the comparison above passed on two empty strings.
        QVERIFY(!Tag(dest + "/a.jpg", "ProfileDescription").empty());
        // The upright picture stands between white bands; the wide one fills the canvas.
        QVERIFY(NearWhite(Probe(dest + "/b.jpg", 0, 300)));
        // Columns 0 and 799 lie in the two 175-wide bands, and column 400 in the picture between
        // them.
        QVERIFY(NearWhite(Probe(dest + "/b.jpg", 799, 300)));
        QVERIFY(Probe(dest + "/b.jpg", 400, 300).blue() > 200);
        QVERIFY(Probe(dest + "/a.jpg", 0, 300).red() > 200);
        // 34665 is the TIFF tag that points to the Exif IFD and 34675 the one that holds the ICC
        // profile; both must survive the resize.
        const std::string dump = Sh("tiffdump " + Q(dest + "/c.tif"));
        QVERIFY2(dump.find("34665") != std::string::npos && dump.find("34675") != std::string::npos,
                 dump.c_str());
    }

    void existingAndReadOnlyTargets() {
        // Three runs into one destination. The folder is loaded once, so the list keeps its two
        // entries while files are changed underneath.
        const std::string dir = Dir("src2");
        const std::string dest = Dir("dest2");
        MakePhoto(dir + "/a.jpg", 160, 120, "red");
        MakePhoto(dir + "/b.jpg", 160, 120, "blue");
        Load(dir);
        SelectAll();
        WriteText(dest + "/a.jpg", "old a");
        WriteText(dest + "/b.jpg", "old b");

        // Asked once for the whole command; Cancel writes nothing.
        answer_ = fw::IDCANCEL;
        {
            DialogScript script(QSize(80, 60), dest);
            view_->OnCommand(32859);
        }
        // Two targets exist, yet the list holds exactly one question.
        QCOMPARE(messages_, QStringList{kv::ResText(6091)});
        QCOMPARE(Trim(Sh("cat " + Q(dest + "/a.jpg"))), std::string("old a"));

        // A read-only target ends the command before any file is written, even for root.
        answer_ = fw::IDOK;
        messages_.clear();
        // With a.jpg gone from the destination, its absence after the run shows that the check of
        // b.jpg came before the first write.
        fs::remove(dest + "/a.jpg");
        fs::permissions(dest + "/b.jpg",
                        fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        {
            DialogScript script(QSize(80, 60), dest);
            view_->OnCommand(32859);
        }
        QCOMPARE(helperIds_, std::vector<int>{kv::kStrFileIsReadOnly});
        QVERIFY(!fs::exists(dest + "/a.jpg"));
        QCOMPARE(Trim(Sh("cat " + Q(dest + "/b.jpg"))), std::string("old b"));

        // A source that cannot be read stops the batch; what was written before stays.
        fs::remove(dest + "/b.jpg");
        messages_.clear();
        // The source b.jpg is spoiled after it was listed, so the batch meets it only on reading,
        // once a.jpg has been written.
        WriteText(dir + "/b.jpg", "not an image at all");
        {
            DialogScript script(QSize(80, 60), dest);
            view_->OnCommand(32859);
        }
        QVERIFY2(messages_.contains(kv::ResText(6129)), qPrintable(messages_.join('|')));
        QCOMPARE(Identify(dest + "/a.jpg"), QSize(80, 60));
        QVERIFY(!fs::exists(dest + "/b.jpg"));
    }

    // Copy image gives the file's pixels; after a resize over the shown files the list, the
    // thumbnails and the copied image show the new ones.
    void copyImageAndResizeInPlace() {
        const std::string dir = Dir("inplace");
        MakePhoto(dir + "/a.jpg", 320, 240, "red");
        MakePhoto(dir + "/b.jpg", 240, 320, "blue");
        Load(dir);
        SelectAll();
        // Both files are selected, but the copied picture is compared with a.jpg, the current
        // item.
        view_->OnCommand(32781);
        const QImage copied = QApplication::clipboard()->mimeData()->imageData().value<QImage>();
        // djpeg decodes the file independently of the browser. QImage loads at once, so the helper
        // file can be removed before the folder is used again.
        Sh("djpeg -pnm " + Q(dir + "/a.jpg") + " > " + Q(dir + "/a.ppm"));
        QImage expected(QString::fromStdString(dir + "/a.ppm"));
        fs::remove(dir + "/a.ppm");
        // Both sides are brought to one pixel format first, as QImage comparison also looks at the
        // format; the pixels must then match exactly.
        QCOMPARE(copied.convertToFormat(QImage::Format_RGB32),
                 expected.convertToFormat(QImage::Format_RGB32));

        // Source and destination are the same folder, so both files exist already and the one
        // overwrite question is answered with OK.
        DialogScript script(QSize(160, 120), dir);
        view_->OnCommand(32859);
        QCOMPARE(messages_, QStringList{kv::ResText(6091)});
        QCOMPARE(Identify(dir + "/b.jpg"), QSize(160, 120));
        for (int i = 0; i < 2; ++i) {
            // Load is not called again: the command itself has to refresh the sizes and texts.
            QCOMPARE(GetFileItemSize(i), QSize(160, 120));
            QVERIFY(view_->Gallery()->GetItemText(i).contains("160"));
        }
        view_->SetThumbnailLayout(1, true);
        QCoreApplication::processEvents();
        view_->grab().save(QString::fromStdString(Out("imageops_resized_in_place.png")));
        kv::CDibBitmap thumb;
        QVERIFY(GetFileItemThumbnail(1, thumb));
        const QImage t = thumb.ToQImage();
        // b.jpg went from 240x320 to 90x120 inside 160x120, with 35 white columns on each side.
        // The old thumbnail would be blue at this edge, so white proves that it was made anew.
        QVERIFY(NearWhite(t.pixelColor(1, t.height() / 2)));

        // Only item 0 stays selected; its copied image must now have the new size and the pixels
        // of the rewritten file.
        view_->SetAllSelected(false);
        view_->Gallery()->SetItemSelected(0, true);
        view_->OnCommand(32781);
        const QImage after = QApplication::clipboard()->mimeData()->imageData().value<QImage>();
        QCOMPARE(after.size(), QSize(160, 120));
        Sh("djpeg -pnm " + Q(dir + "/a.jpg") + " > " + Q(dir + "/a.ppm"));
        QCOMPARE(after.convertToFormat(QImage::Format_RGB32),
                 QImage(QString::fromStdString(dir + "/a.ppm")).convertToFormat(QImage::Format_RGB32));
    }
};

// Supplies the QApplication that the widgets and the clipboard need.
QTEST_MAIN(BrowserImageOpsTest)
#include "browser_image_ops_test.moc"
