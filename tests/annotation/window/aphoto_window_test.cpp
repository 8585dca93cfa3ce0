// The annotation window put together: opening photos, documents and camera descriptions through
// the template, drawing areas and adding contents, saving (atomic, read-only, proposals), the
// composition with a parent image and its undo, rotation, paste, copy, drops and hover, the frame's
// bars and settings. Offscreen, with the importer plug-ins of the build.

#include "annotation/contents/ano_user_settings.h"
#include "annotation/contents/aphoto_comment_pane.h"
#include "annotation/document/aphoto_doc_core.h"
#include "annotation/editors/ano_editor.h"
#include "annotation/editors/aphoto_img_pane.h"
#include "annotation/window/ano_doc_template.h"
#include "annotation/window/send_mail_dlog.h"
#include "base/atomic_target.h"
#include "base/date_size_text.h"
#include "base/reg_settings.h"
#include "base/res_text.h"
#include "colormatch/color_match_settings.h"
#include "colormatch/dsc_color_engine.h"
#include "dialogs/cm_settings_dlog.h"
#include "dialogs/save_to_folder_dlog.h"
#include "dialogs/shell_tree_ctrl.h"
#include "image/dib_bitmap.h"
#include "platform/command_ids.h"
#include "platform/registry.h"
#include "tests/support/machine_settings.h"
#include "tests/support/message_recorder.h"
#include "tests/support/modal_driver.h"
#include "tests/support/output_dir.h"
#include "ui/dialog_ex.h"
#include "ui/image_ctrl.h"
#include "ui/owner_draw_button.h"
#include "ui/splitter.h"
#include "ui/status_bar_ex.h"

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QClipboard>
#include <QColorSpace>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <cstring>
#include <filesystem>
#include <fstream>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// The returned folder ends in a slash, so callers append a bare file name to it. The fs::path
// users below take it with the slash as well.
std::string OutDir() {
    return kvtest::OutputDir("aphoto_window").string() + "/";
}
// Names are UTF-8 on the way in, as QString::fromStdString reads them that way; names such as
// 休日.pvn and café.jpg depend on it.
QString Out(const std::string& name) {
    return QString::fromStdString(OutDir() + name);
}

// Tests take this hash before and after a save and compare the two, which shows that a file kept
// its content without holding the bytes themselves.
QByteArray Sha256(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex();
}

// The command goes through the shell, so callers wrap paths in single quotes and may redirect
// output. A failing QCOMPARE leaves only this helper: the failure is recorded, but the calling
// test goes on with its next line.
void Run(const std::string& command) {
    QCOMPARE(std::system(command.c_str()), 0);
}

// A gradient JPEG from the outside encoder, with the camera model and an sRGB profile written by
// exiftool.
void MakePhoto(const QString& path, int w, int h, bool tagged) {
    // Red grows with x and green with y while blue stays at 128, so a turned or shifted copy
    // differs from the original. In a 400 x 300 photo the pixel (200, 150) gets 255 * 200 / 400 =
    // 127 for both red and green.
    QImage image(w, h, QImage::Format_RGB888);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image.setPixelColor(x, y, QColor(255 * x / w, 255 * y / h, 128));
    // cjpeg reads PPM, so the gradient takes a detour through a side file next to the photo.
    const QString ppm = path + ".ppm";
    QVERIFY(image.save(ppm, "PPM"));
    Run("cjpeg -quality 95 '" + ppm.toStdString() + "' > '" + path.toStdString() + "'");
    if (tagged) {
        // exiftool's "<=" takes the value of a tag from a file, so the profile is written out
        // first. The file is closed before the command runs, otherwise the tool could read it with
        // bytes still in the buffer. The single quotes keep the shell from taking "<" as a
        // redirection.
        const QString icc = Out("srgb.icc");
        QFile f(icc);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QColorSpace(QColorSpace::SRgb).iccProfile());
        f.close();
        Run("exiftool -q -overwrite_original -Model='Cam Z' '-ICC_Profile<=" + icc.toStdString() + "' '" +
            path.toStdString() + "'");
    }
}

// One flat colour is enough here: the caller is interested in the size, not in the pixels.
void MakeBmp(const QString& path, int w, int h) {
    QImage image(w, h, QImage::Format_RGB888);
    image.fill(QColor(10, 200, 30));
    QVERIFY(image.save(path, "BMP"));
}

// The pixels of a main image as a QImage (BGR rows).
QImage ToQImage(const kv::CRawImage& raw) {
    // Three bytes are taken per pixel, so the image has to be a 24-bit one. The bytes lie as blue,
    // green, red, hence p[2], p[1], p[0] for QColor's red, green, blue.
    QImage out(raw.Width(), raw.Height(), QImage::Format_RGB888);
    for (int y = 0; y < raw.Height(); ++y)
        for (int x = 0; x < raw.Width(); ++x) {
            const uint8_t* p = raw.GetRow(y) + 3 * x;
            out.setPixelColor(x, y, QColor(p[2], p[1], p[0]));
        }
    return out;
}

// The sizes are compared first, so memcmp does not run over bitmaps of different dimensions. The
// length comes from the stride of `a` alone, so both bitmaps need the same depth.
bool SameBits(const kv::CDibBitmap& a, const kv::CDibBitmap& b) {
    return a.Width() == b.Width() && a.Height() == b.Height() &&
           std::memcmp(a.GetBits(), b.GetBits(), size_t(a.GetStride() * a.Height())) == 0;
}

// The record has an empty area and takes its time from ContentRecord::Now(), so a test that sets
// the system time source knows the stamp beforehand.
kv::ContentRecord Text(const std::string& text) {
    kv::ContentRecord r(kv::kContentText, "UserName", kv::ContentRecord::Now(), {});
    r.SetText(text);
    return r;
}

// One template with whatever it has open, and a recorder for the messages shown meanwhile. The
// destructor body closes the document before either member goes, so the recorder is still there
// during the closing.
struct Window {
    CAnoDocTemplate templ{0, false};
    kvtest::MessageRecorder messages;

    ~Window() { templ.CloseDocument(); }
    // A refused open gives null, which the cast passes on unchanged; callers check the result
    // before they touch the document.
    CAPhotoDoc* Open(const QString& path) {
        return static_cast<CAPhotoDoc*>(templ.OpenDocumentFile(path, true));
    }
    // These accessors ask the template anew at each call and keep no pointer of their own. From
    // Frame() down they need an open document, since View(), Pane() and Ctrl() follow the pointers
    // unchecked.
    CAPhotoDoc* Doc() const { return static_cast<CAPhotoDoc*>(templ.GetDocument()); }
    CAnoMainFrame* Frame() const { return templ.CurrentFrame(); }
    CAPhotoView* View() const { return Frame()->View(); }
    kv::APhotoCommentPane* Pane() const { return View()->CommentPane(); }
    kv::CImageCtrl* Ctrl() const { return View()->ImagePane()->ImageCtrl(); }
    // Draws a rectangle given in image pixels as a user would. The corners are converted to client
    // coordinates, so the caller need not know the zoom. QRect's bottom right lies inside the
    // rectangle: for QRect(20, 30, 100, 60) the drag runs from (20, 30) to (119, 89).
    void Drag(QRect imageRect) {
        View()->OnCommand(258);
        kv::CImageCtrl* c = Ctrl();
        const QPoint a = c->ImageToClient(imageRect.topLeft()), b = c->ImageToClient(imageRect.bottomRight());
        QTest::mousePress(c, Qt::LeftButton, {}, a);
        // Four moves in quarter steps, the last one exactly on the end point. The events are built
        // by hand so that they report the left button as held, as in a real drag, while no button
        // changes.
        for (int i = 1; i <= 4; ++i) {
            QMouseEvent move(QEvent::MouseMove, a + (b - a) * i / 4, c->mapToGlobal(a + (b - a) * i / 4),
                             Qt::NoButton, Qt::LeftButton, {});
            QApplication::sendEvent(c, &move);
        }
        QTest::mouseRelease(c, Qt::LeftButton, {}, b);
        QCoreApplication::processEvents();
    }
    // The pointer over image pixel `point`, as the image control reports it.
    void Hover(QPoint point) {
        // This skips the control's own event handling and raises the pane's signal directly. The
        // notification points to the local `point`, so receivers must be done with it when emit
        // returns.
        kv::ImageCtrlNotify move{Ctrl(), kv::APhotoImgPane::kImageCtrlId, kv::ICN_MOUSEMOVE, &point};
        emit View()->ImagePane()->ImageNotify(&move);
    }
    // Puts one command through the frame's update handler and reads back the answer, which saves
    // opening a menu to learn whether the command is available.
    bool Enabled(int id) {
        kv::CommandState state;
        state.id = id;
        Frame()->OnUpdateCommand(state);
        return state.enabled;
    }
};

// The save dialog answered: name and the read-only box.
struct SaveAnswer {
    // The hook stays in force for the life of this object, so tests hold it in a block around the
    // one save it is meant for. An empty name plays Cancel. The lambda copies the pointer
    // `proposal`, not the string, so that string must outlive the object.
    SaveAnswer(const QString& name, bool readOnly, QString* proposal = nullptr) {
        CAPhotoDoc::SetSaveDialogHook([=](QString& n, int, bool& box) {
            // The proposed name has to be taken before the answer overwrites `n`, and also before
            // the Cancel return, because some tests cancel just to read the proposal.
            if (proposal)
                *proposal = n;
            if (name.isEmpty())
                return false;
            n = name;
            box = readOnly;
            return true;
        });
    }
    ~SaveAnswer() { CAPhotoDoc::SetSaveDialogHook({}); }
};

}  // namespace

// Qt Test runs the slots in the order of declaration, and they share one output folder and the
// global settings. The photos come from initTestCase, and keep.pvn, which dropsAndHover drops, is
// written by savesNeverLoseTheOldFile. A test that changes a global setting or hook has to put it
// back for those after it.
class APhotoWindowTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void endToEndPhotoToDocument();
    void savesNeverLoseTheOldFile();
    void readOnlySaves();
    void savesOfDescriptionsAndProposals();
    void opening();
    void cameraDescriptions();
    void composition();
    void rotationPasteTitleCopy();
    void viewAndFrame();
    void dropsAndHover();
    void colourMatching();
    void menusAndExportCommands();
    void addKeepsTheContentLimits();
    void unchangedCommentKeepsItsStamp();
};

void APhotoWindowTest::initTestCase() {
    // The folder is emptied first, since everything after it writes there. XDG_CONFIG_HOME is set
    // ahead of the settings calls, so that whatever looks it up from then on lands in the output
    // folder and not in the user's own configuration.
    kvtest::FreshOutputDir("aphoto_window");
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(OutDir() + "config"));
    kvtest::UseMachineSettings(OutDir(), KAVERO_STAGE_DIR);
    kv::SetRegistryBaseFromString(kv::kSettingsBaseString);
    // Records made by these tests are compared with this name, so a test that changes it has to
    // restore it.
    AnoUserSettings().UserName = QStringLiteral("UserName");
    // The three widths 320, 200 and 400 differ, so a test can tell from the width alone which
    // image it has. Only the first carries a camera model and a profile.
    MakePhoto(Out("photo.jpg"), 320, 240, true);
    MakePhoto(Out("parent.jpg"), 200, 600, false);
    MakePhoto(Out("main400.jpg"), 400, 300, false);
}

void APhotoWindowTest::endToEndPhotoToDocument() {
    // With the clock fixed, creation times can be compared exactly with `stamp`. The source stays
    // set until the saved records have been checked.
    const kv::ContentTime stamp{2024, 5, 6, 7, 8, 9};
    kv::SetSystemTimeSource([] { return QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)); });
    Window w;
    CAPhotoDoc* doc = w.Open(Out("photo.jpg"));
    QVERIFY2(doc, qPrintable(w.messages.texts.join('|') + QString::fromStdString(kv::GetInstallFolder())));
    w.Frame()->resize(1000, 700);
    w.Frame()->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.Frame()));
    // A photo opens as a new document: it has no path yet and counts as modified from the start,
    // because its document has not been saved anywhere.
    QCOMPARE(doc->GetOriginState(), 1);
    QVERIFY(doc->IsModified());
    QVERIFY(doc->PathName().isEmpty());
    QCOMPARE(w.View()->GetTitle(), QStringLiteral("photo"));

    // A text at level 0 with a sound and an image under it, then a second top-level text.
    kv::APhotoCommentPane* pane = w.Pane();
    w.View()->AddContent(Text("first"));
    pane->Tree()->SetCheck(1, 1, false);  // ticked: the next contents go under it
    const QString wav = Out("s.wav");
    {
        kv::CWave wave;
        wave.SetFormat(8000, 8);
        const std::vector<uint8_t> bytes = wave.ToWavBytes();
        // The block ends the life of the QFile, which closes it. SetFile below therefore reads a
        // complete file.
        QFile f(wav);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
    }
    kv::ContentRecord sound(kv::kContentSound, "UserName", kv::ContentRecord::Now(), {});
    QVERIFY(sound.SetFile(wav.toStdString()));
    w.View()->AddContent(sound);
    kv::ContentRecord picture(kv::kContentImage, "UserName", kv::ContentRecord::Now(), {});
    kv::CRawImage small;
    QVERIFY(w.View()->LoadImageFile(Out("parent.jpg").toStdString(), small));
    QVERIFY(picture.SetImage(Out("parent.jpg").toStdString(), small));
    w.View()->AddContent(picture);
    // Contents are numbered from 1; the call for item 0 takes the tick off the first text. Without
    // that the typed text would go under it, and the root count below would stay at 1.
    pane->Tree()->SetCheck(0, 0, false);
    // The second text as the user adds it: typed into the text editor, then Add.
    w.View()->ImagePane()->TextEditor()->Edit()->setPlainText(QStringLiteral("second"));
    w.View()->OnCommand(ID_ADDANOTATION);
    QCOMPARE(pane->GetRootCount(), 2);

    // Two areas by scripted drags in edit mode: one for each top-level content.
    const auto drawFor = [&](int item, QRect area) {
        // The old ticks are cleared so that only `item` is ticked when the area is drawn. The
        // buttons are then refreshed before the click, because a click() on a disabled Qt button
        // does nothing. The edit button is a toggle: the first click enters edit mode and the
        // second leaves it.
        pane->Tree()->SetCurrentItem(item, false, false);
        pane->Tree()->SetCheck(0, 0, false);
        pane->Tree()->SetCheck(item, 1, false);
        pane->UpdateButtons();
        pane->Button(kv::APhotoCommentPane::kEditButton)->click();
        QVERIFY(pane->IsEditMode());
        w.Drag(area);
        pane->Button(kv::APhotoCommentPane::kEditButton)->click();
        QVERIFY(!pane->IsEditMode());
    };
    // The tree now holds the first text as 1, the sound as 2, the picture as 3 and the second text
    // as 4, so 1 and 4 are the two top-level contents.
    drawFor(1, QRect(20, 30, 100, 60));
    drawFor(4, QRect(150, 100, 120, 80));
    pane->TitleEdit()->setText(QStringLiteral("旅行の写真"));
    QCoreApplication::processEvents();
    // The status bar gets its texts in the timer handler. Calling it directly spares the test a
    // wait for the next tick.
    w.Frame()->OnTimer();
    QCOMPARE(w.Frame()->StatusBar()->GetPaneText(CAnoMainFrame::kSizePane), QStringLiteral("320 x 240"));
    QVERIFY(w.Frame()->grab().save(Out("annotation_window.png")));

    const QString saved = Out("trip.pvn");
    {
        SaveAnswer answer(saved, false);
        w.Frame()->OnCommand(ID_FILE_SAVE_AS);
    }
    QVERIFY2(QFileInfo::exists(saved), qPrintable(w.messages.texts.join('|')));
    QVERIFY(!doc->IsModified());
    QCOMPARE(doc->PathName(), saved);

    // The file is read back into a body of its own, apart from the window, so the checks see what
    // is on disk and not what the open document still has in memory.
    kv::PhotoDocBody back;
    std::vector<uint8_t> bytes;
    QVERIFY(kv::ReadWholeFile(saved.toStdString(), bytes));
    back.Load(bytes);
    QCOMPARE(QString::fromStdString(back.title), QStringLiteral("旅行の写真"));
    QCOMPARE(back.contents.size(), size_t(4));
    // The contents are stored in tree order: the first text, the sound and the picture one level
    // below it, then the second text back at level 0.
    const int levels[] = {0, 1, 1, 0};
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(back.contents[i].level, levels[i]);
        QCOMPARE(back.contents[i].record.UserName(), std::string("UserName"));
        QVERIFY(back.contents[i].record.CreationTime() == stamp);
    }
    QCOMPARE(back.contents[3].record.GetText(), std::string("second"));
    kv::SetSystemTimeSource({});
    QCOMPARE(back.contents[1].record.Kind(), int(kv::kContentSound));
    QVERIFY(!back.contents[1].record.Payload().empty());
    QCOMPARE(back.contents[2].record.Kind(), int(kv::kContentImage));
    QVERIFY(!back.contents[2].record.Payload().empty());
    const kv::AreaRect a1 = back.contents[0].record.Area().Rect(), a2 = back.contents[3].record.Area().Rect();
    QVERIFY(!a1.IsEmpty() && !a2.IsEmpty());
    // A few pixels of play are allowed because the corners went from image to client pixels and
    // back, and each conversion rounds to whole pixels.
    QVERIFY(std::abs(a1.left - 20) <= 3 && std::abs(a1.top - 30) <= 3);
    QVERIFY(std::abs(a2.left - 150) <= 3 && std::abs(a2.top - 100) <= 3);
    QCOMPARE(back.contents[1].record.Area().Rect(), a1);  // the group shares the area
    QCOMPARE(back.sourceKind, 0);
    QCOMPARE(back.cameraModel, std::string("Cam Z"));
    QVERIFY(!back.profile.empty());
    QCOMPARE(back.readOnly, 0);
    QCOMPARE(back.originState, 1);
    QCOMPARE(back.mainImage.Width(), 320);
}

void APhotoWindowTest::savesNeverLoseTheOldFile() {
    Window w;
    CAPhotoDoc* doc = w.Open(Out("photo.jpg"));
    QVERIFY(doc);
    const QString old = Out("keep.pvn");
    {
        SaveAnswer answer(old, false);
        // An empty path makes DoSave ask for a name, which the hook answers. With a path, as in
        // DoSave(old) below, it writes there without the dialog.
        QVERIFY(doc->DoSave(QString()));
    }
    const QByteArray before = Sha256(old);
    // The title is changed so that the bytes of a new save would differ from those on disk;
    // otherwise an overwritten file could go unnoticed in the hash comparison.
    w.View()->SetTitle(QStringLiteral("changed"));
    doc->SetModifiedFlag(true);
    // From here each write reports failure. The test goes through both cases: replacing a file
    // that exists, which has to keep its bytes, and creating a new one, which must not appear at
    // all.
    kv::SetSaveWriteHook([](kv::CAtomicTarget&, const std::vector<uint8_t>&) { return false; });
    w.messages.texts.clear();
    QVERIFY(!doc->DoSave(old));
    {
        SaveAnswer answer(Out("fresh.pvn"), false);
        QVERIFY(!doc->DoSave(QString()));
    }
    kv::SetSaveWriteHook({});
    QCOMPARE(Sha256(old), before);
    QVERIFY(!QFileInfo::exists(Out("fresh.pvn")));
    // QDir::Hidden is needed because names that start with a dot are left out of a listing
    // otherwise, and a leftover temporary file may have such a name.
    QVERIFY(QDir(Out("")).entryList({"*.tmp*", ".*keep*", ".*fresh*"}, QDir::Files | QDir::Hidden).isEmpty());
    // After a failed save the document stays modified, so the user can try again and is still
    // warned on closing. The two messages are one for each failed save.
    QVERIFY(doc->IsModified());
    QCOMPARE(w.messages.texts.size(), 2);

    // A write-protected document: Save asks for a name after the overwrite question.
    ::chmod(old.toLocal8Bit().constData(), 0444);
    // The proposal starts empty, so a filled one afterwards proves that the save dialog was really
    // reached.
    QString proposal;
    w.messages.texts.clear();
    {
        SaveAnswer answer(Out("elsewhere.pvn"), false, &proposal);
        w.Frame()->OnCommand(ID_FILE_SAVE);
    }
    ::chmod(old.toLocal8Bit().constData(), 0644);
    // value(0) gives an empty string for an empty list, so a message that did not come fails the
    // comparison instead of reading past the end.
    QCOMPARE(w.messages.texts.value(0), kv::ResText(6269));
    QVERIFY(!proposal.isEmpty());
    QVERIFY(QFileInfo::exists(Out("elsewhere.pvn")));
    QCOMPARE(Sha256(old), before);
}

void APhotoWindowTest::readOnlySaves() {
    {
        Window w;  // the box ticked, OK to 6252
        CAPhotoDoc* doc = w.Open(Out("photo.jpg"));
        SaveAnswer answer(Out("ro.pvn"), true);
        QVERIFY(doc->DoSave(QString()));
        QVERIFY(w.messages.texts.contains(kv::ResText(6252)));
    }
    {
        Window w;  // the box ticked, Cancel to 6252: still saved, writable
        w.messages.texts.clear();
        // While this hook is set, each message box is answered with Cancel. It is removed right
        // after the save so that later messages are not affected.
        fw::SetMessageBoxHook([](const fw::MessageBoxRequest&) { return fw::IDCANCEL; });
        CAPhotoDoc* doc = w.Open(Out("photo.jpg"));
        SaveAnswer answer(Out("rw.pvn"), true);
        QVERIFY(doc->DoSave(QString()));
        fw::SetMessageBoxHook({});
        // The flag is read from the file itself: Cancel has to turn the ticked box back into 0
        // there, not only in the open document.
        kv::PhotoDocBody body;
        std::vector<uint8_t> bytes;
        QVERIFY(kv::ReadWholeFile(Out("rw.pvn").toStdString(), bytes));
        body.Load(bytes);
        QCOMPARE(body.readOnly, 0);
    }
    Window w;
    CAPhotoDoc* doc = w.Open(Out("ro.pvn"));
    QVERIFY(doc);
    QVERIFY(doc->IsReadOnly());
    QVERIFY(!w.Enabled(ID_FILE_SAVE));
    QVERIFY(!w.Enabled(ID_ADD_PARENT_IMAGE));
    // Both commands go straight to the view, past the disabled menu entries. The handlers
    // therefore have to refuse a read-only document by themselves; 252 would otherwise rotate the
    // image.
    w.View()->OnCommand(ID_COMMENTCHANGED);
    w.View()->OnCommand(252);
    QVERIFY(!doc->IsModified());
    // Either way of locking the title box is accepted: read-only or disabled.
    QVERIFY(w.Pane()->TitleEdit()->isReadOnly() || !w.Pane()->TitleEdit()->isEnabled());
    w.Frame()->OnTimer();
    QCOMPARE(w.Frame()->StatusBar()->GetPaneText(CAnoMainFrame::kReadOnlyPane), kv::ResText(6253));
}

void APhotoWindowTest::savesOfDescriptionsAndProposals() {
    // A document made from an image proposes the pane's title in the image's folder.
    Window w;
    CAPhotoDoc* doc = w.Open(Out("photo.jpg"));
    QString proposal;
    w.View()->SetTitle(QStringLiteral("休日"));
    {
        // The empty name cancels the dialog, so DoSave returns false and no file is written; the
        // test wants only the proposed name.
        SaveAnswer cancel(QString(), false, &proposal);
        QVERIFY(!doc->DoSave(QString()));
    }
    QCOMPARE(proposal, Out("休日.pvn"));
    // A slash in the title would be taken as a folder separator in the path. The proposal then
    // falls back to the bare pattern, with neither title nor folder.
    w.View()->SetTitle(QStringLiteral("a/b"));
    {
        SaveAnswer cancel(QString(), false, &proposal);
        QVERIFY(!doc->DoSave(QString()));
    }
    QCOMPARE(proposal, QStringLiteral("*.pvn"));

    // Posts 351 once per successful save of a description-made document.
    struct Counter : fw::FrameWindow {
        // The comparison adds 1 for the wanted command and 0 for others. Returning true reports
        // each command as handled.
        int count = 0;
        bool OnCommand(int id) override {
            count += id == ID_ANODOCSAVED;
            return true;
        }
    } owner;
    // The path alone marks the document as made from a description; it was really opened from a
    // photo, and no such file is created.
    doc->SetImportedAnnotationPath(Out("ann0001/ANN0001.TXT"));
    w.View()->SetOwner(&owner, nullptr);
    QVERIFY(doc->DoSave(Out("d1.pvn")));
    kv::SetSaveWriteHook([](kv::CAtomicTarget&, const std::vector<uint8_t>&) { return false; });
    QVERIFY(!doc->DoSave(Out("d2.pvn")));
    kv::SetSaveWriteHook({});
    // The command is posted, not sent, so it reaches the owner only when events are processed. Of
    // the two saves the second fails, and the count has to stay at 1.
    QCoreApplication::processEvents();
    QCOMPARE(owner.count, 1);
    // `owner` is declared after `w` and so is destroyed before it. The frame has to be the owner
    // again by then, or the view would be left with a dangling pointer while the window closes.
    w.View()->SetOwner(w.Frame(), w.Frame()->Prompt());
}

void APhotoWindowTest::opening() {
    Window w;
    // Opening for writing creates the file, and the temporary QFile closes it at the end of the
    // statement. What remains is a document of zero bytes, which has to open as an empty one and
    // not as an error.
    QFile(Out("empty.pvn")).open(QIODevice::WriteOnly);
    CAPhotoDoc* doc = w.Open(Out("empty.pvn"));
    QVERIFY(doc);
    QCOMPARE(doc->Body().contents.size(), size_t(0));
    CAnoMainFrame* frame = w.Frame();
    frame->OnTimer();
    QCOMPARE(frame->StatusBar()->GetPaneText(CAnoMainFrame::kSizePane), QString());  // no main image

    // An unsupported file: 6173 and the previous document stays.
    QVERIFY(w.Open(Out("photo.jpg")));
    QFile(Out("notes.xyz")).open(QIODevice::WriteOnly);
    w.messages.texts.clear();
    QVERIFY(!w.Open(Out("notes.xyz")));
    QCOMPARE(w.messages.texts.value(0), kv::ResText(6173));
    // The refused open has to leave everything in place: the same document object, the same frame
    // and the photo that was loaded before.
    QCOMPARE(w.Doc(), doc);
    QCOMPARE(w.Frame(), frame);  // the second open reused document and frame
    QVERIFY(doc->Body().mainImage.IsValid());

    // At 5000 pixels the width is over what the window takes, while the height of 100 is harmless.
    // A bitmap of this size on the clipboard is refused with the same message 6260.
    MakeBmp(Out("wide.bmp"), 5000, 100);
    w.messages.texts.clear();
    QVERIFY(!w.Open(Out("wide.bmp")));
    QCOMPARE(w.messages.texts.value(0), kv::ResText(6260));

    const QString filter = CAnoDocTemplate::BuildOpenFilter(false);
    QVERIFY(filter.contains(QLatin1String("*.jpg"), Qt::CaseInsensitive));
    QVERIFY(!filter.contains(QLatin1String(".mov"), Qt::CaseInsensitive));
    QVERIFY(filter.contains(QLatin1String("*.pvn"), Qt::CaseInsensitive));
    // With true the filter leaves out the documents and offers images only.
    QVERIFY(!CAnoDocTemplate::BuildOpenFilter(true).contains(QLatin1String("*.pvn"), Qt::CaseInsensitive));
    // The type is found from the name alone, since no /x folder is set up here. The extension in
    // capitals has to match too.
    QCOMPARE(int(w.templ.MatchDocType(QStringLiteral("/x/photo.JPG"))), 4);
    QCOMPARE(int(w.templ.MatchDocType(QStringLiteral("/x/ANN0001.TXT"))), 3);

    // A saved document opens unchanged: the title it loads is no edit of the user's.
    QVERIFY(w.Open(Out("photo.jpg")));
    w.View()->SetTitle(QStringLiteral("夕方"));
    {
        SaveAnswer answer(Out("titled.pvn"), false);
        QVERIFY(w.Doc()->DoSave(QString()));
    }
    // Another document is opened in between, so that the title found afterwards can only come from
    // the file and not from what the title box still showed.
    QVERIFY(w.Open(Out("empty.pvn")));
    QVERIFY(w.Open(Out("titled.pvn")));
    // Notifications about the title set during loading may still be queued. They are delivered
    // first, so that one which wrongly marks the document as modified is caught by the last check.
    QCoreApplication::processEvents();
    QCOMPARE(w.View()->GetTitle(), QStringLiteral("夕方"));
    QVERIFY(!w.Doc()->IsModified());
}

void APhotoWindowTest::cameraDescriptions() {
    // ANN0001.TXT in a folder of that name, with a photo and an image linked to a rectangle.
    const fs::path root = fs::path(OutDir()) / "card";
    // The folders copy the layout of a memory card. The paths in the description start with /DCIM
    // and are resolved against the folder that holds DCIM, here "card", not against the root of
    // the file system.
    fs::create_directories(root / "DCIM" / "100CAM" / "ANN0001");
    fs::copy_file(OutDir() + "photo.jpg", root / "DCIM" / "100CAM" / "P1.JPG",
                  fs::copy_options::overwrite_existing);
    fs::copy_file(OutDir() + "parent.jpg", root / "DCIM" / "100CAM" / "ANN0001" / "I1.JPG",
                  fs::copy_options::overwrite_existing);
    std::ofstream(root / "DCIM" / "100CAM" / "ANN0001" / "ANN0001.TXT")
        << "<Annotation mainImage=\"/DCIM/100CAM/P1.JPG\">\n"
           "<posLink position=\"10 20\" areaSize=\"40 30\"><linkedImg "
           "source=\"/DCIM/100CAM/ANN0001/I1.JPG\"/>"
           "</posLink>\n</Annotation>\n";
    Window w;
    CAPhotoDoc* doc =
        w.Open(QString::fromStdString((root / "DCIM" / "100CAM" / "ANN0001" / "ANN0001.TXT").string()));
    QVERIFY(doc);
    QVERIFY(!doc->ImportedAnnotationPath().isEmpty());
    QVERIFY(doc->Body().mainImage.IsValid());
    QCOMPARE(w.Pane()->GetRootCount(), 1);
    // Position and size become corners: left 10, top 20, right 10 + 40 = 50, bottom 20 + 30 = 50.
    QCOMPARE(w.Pane()->GetAreaAt(0).Rect(), (kv::AreaRect{10, 20, 50, 50}));

    // A description whose photo is missing: an empty document.
    fs::create_directories(root / "DCIM" / "100CAM" / "ANN0002");
    std::ofstream(root / "DCIM" / "100CAM" / "ANN0002" / "ANN0002.TXT")
        << "<Annotation mainImage=\"/DCIM/100CAM/GONE.JPG\">\n</Annotation>\n";
    doc = w.Open(QString::fromStdString((root / "DCIM" / "100CAM" / "ANN0002" / "ANN0002.TXT").string()));
    QVERIFY(doc);
    QVERIFY(!doc->Body().mainImage.IsValid());
}

void APhotoWindowTest::composition() {
    Window w;
    CAPhotoDoc* doc = w.Open(Out("main400.jpg"));
    QVERIFY(doc);
    w.View()->AddContent(Text("a"));
    w.Pane()->Tree()->SetCurrentItem(1, true, false);
    w.Pane()->SetCurrentArea(kv::ContentArea({10, 20, 110, 70}, kv::kShapeRectangle));
    QVERIFY(w.Enabled(ID_ADD_PARENT_IMAGE));
    // The qualified call runs the base class's version and skips whatever CAPhotoDoc adds to it.
    // The flag is cleared so that the check after the composition shows that the composition
    // itself set it.
    doc->fw::Document::SetModifiedFlag(false);
    QVERIFY(w.templ.OpenIntoCurrentDocument(Out("parent.jpg")));
    const kv::CRawImage& main = doc->Body().mainImage;
    // The numbers fit 400 for the main image, a gap of 40 and a second field of 400. A parent 200
    // wide, centred in that field, starts at 440 + (400 - 200) / 2 = 540. The height is that of
    // the parent, the taller of the two.
    QCOMPARE(main.Width(), 840);
    QCOMPARE(main.Height(), 600);
    QCOMPARE(doc->GetOriginState(), 2);
    QVERIFY(doc->IsModified());
    const QImage composed = ToQImage(main);
    QCOMPARE(composed.pixelColor(420, 10), QColor(Qt::white));    // the gap
    QCOMPARE(composed.pixelColor(200, 100), QColor(Qt::white));   // above the main image
    QVERIFY(composed.pixelColor(200, 300) != QColor(Qt::white));  // the main image at (0, 150)
    QVERIFY(composed.pixelColor(640, 300) != QColor(Qt::white));  // the parent at (540, 0)
    // The main image is centred in the height and so moves down by (600 - 300) / 2 = 150. Areas
    // are kept in main image pixels and have to move along: 20 becomes 170 and 70 becomes 220,
    // while left and right stay.
    QCOMPARE(w.Pane()->GetAreaAt(0).Rect(), (kv::AreaRect{10, 170, 110, 220}));
    // Only one parent can be added; once the document is composed the command is off until an
    // undo.
    QVERIFY(!w.Enabled(ID_ADD_PARENT_IMAGE));

    doc->fw::Document::SetModifiedFlag(false);
    // The same command undoes and, sent again, redoes. The flag is cleared before each call to
    // show that both directions count as a change. Image, origin state and areas have to switch
    // together.
    w.View()->OnCommand(57643);
    QCOMPARE(doc->GetOriginState(), 1);
    QCOMPARE(doc->Body().mainImage.Width(), 400);
    QCOMPARE(w.Pane()->GetAreaAt(0).Rect(), (kv::AreaRect{10, 20, 110, 70}));
    QVERIFY(doc->IsModified());
    doc->fw::Document::SetModifiedFlag(false);
    w.View()->OnCommand(57643);
    QCOMPARE(doc->GetOriginState(), 2);
    QCOMPARE(doc->Body().mainImage.Width(), 840);
    QVERIFY(doc->IsModified());
}

void APhotoWindowTest::rotationPasteTitleCopy() {
    Window w;
    CAPhotoDoc* doc = w.Open(Out("main400.jpg"));
    QVERIFY(doc);
    w.View()->AddContent(Text("a"));
    w.Pane()->Tree()->SetCurrentItem(1, true, false);
    const kv::AreaRect first{10, 20, 110, 70};
    w.Pane()->SetCurrentArea(kv::ContentArea(first, kv::kShapeRectangle));
    const QImage before = ToQImage(doc->Body().mainImage);
    doc->fw::Document::SetModifiedFlag(false);
    w.View()->OnCommand(252);
    QVERIFY(doc->IsModified());
    // Command 252 turns clockwise by a quarter. The result is compared pixel by pixel with Qt's
    // own rotation, so nothing may be resampled or encoded again on the way.
    QCOMPARE(ToQImage(doc->Body().mainImage), before.transformed(QTransform().rotate(90)));
    // Two quarters forward in all and then two back with 253: 90 + 90 - 90 - 90 = 0. After the
    // round trip the area must have its exact old numbers, without drift from rounding.
    w.View()->OnCommand(252);
    w.View()->OnCommand(253);
    w.View()->OnCommand(253);
    QCOMPARE(w.View()->RotationAngle(), 0);
    QCOMPARE(w.Pane()->GetAreaAt(0).Rect(), first);

    // Copy with an area shown: that part of the display bitmap.
    w.View()->ImagePane()->SetArea(kv::ContentArea({100, 50, 150, 90}, kv::kShapeRectangle));
    w.View()->CopyImage();
    const QImage copied = qvariant_cast<QImage>(QApplication::clipboard()->mimeData()->imageData());
    QCOMPARE(copied.size(), QSize(50, 40));

    // Paste of a 16-bit bitmap: a 24-bit main image titled by the template, modified, origin 1.
    {
        kv::CDibBitmap dib;
        QVERIFY(dib.Create(64, 48, 16));
        auto* mime = new QMimeData;
        // The bitmap is offered as the bytes of a BMP file, which keeps its 16 bits; setImage
        // would hand over a QImage instead. The clipboard takes ownership of `mime`, so it is not
        // deleted here.
        mime->setData(QStringLiteral("image/bmp"), [&] {
            QByteArray bytes;
            QBuffer b(&bytes);
            b.open(QIODevice::WriteOnly);
            dib.WriteBmpFile(b, 96);
            return bytes;
        }());
        QApplication::clipboard()->setMimeData(mime);
    }
    // The document still has unsaved changes from the rotations. A question that comes up on the
    // way is answered with No, so the paste goes on without a save.
    fw::SetMessageBoxHook([](const fw::MessageBoxRequest&) { return fw::IDNO; });
    QVERIFY(w.View()->PasteImage());
    QCOMPARE(doc->Body().mainImage.Width(), 64);
    QCOMPARE(int(doc->Body().mainImage.Type()), int(kv::kTypeBgr24));
    QCOMPARE(doc->Title(), QStringLiteral("新規"));
    QVERIFY(doc->IsModified());
    QCOMPARE(doc->GetOriginState(), 1);
    {
        kv::CDibBitmap wide;
        QVERIFY(wide.Create(5000, 100, 24));
        QApplication::clipboard()->setImage(wide.ToQImage());
    }
    // A new recorder starts with an empty list, so its first text belongs to this paste.
    kvtest::MessageRecorder recorder;
    QVERIFY(!w.View()->PasteImage());
    QCOMPARE(recorder.texts.value(0), kv::ResText(6260));

    // A photo named café.jpg is titled "caf?".
    fs::copy_file(OutDir() + "main400.jpg", OutDir() + "café.jpg", fs::copy_options::overwrite_existing);
    // With the flag cleared, the open below finds nothing to save.
    doc->fw::Document::SetModifiedFlag(false);
    QVERIFY(w.Open(Out("café.jpg")));
    QCOMPARE(w.View()->GetTitle(), QStringLiteral("caf?"));

    // Ctrl+C in the comment box copies text.
    QApplication::clipboard()->clear();
    w.Frame()->show();
    w.Frame()->activateWindow();  // after the load dialog
    QVERIFY(QTest::qWaitForWindowActive(w.Frame()));
    // The copy command depends on which widget has the focus, and Qt gives the focus only within
    // the active window, hence the wait above. The clipboard was cleared beforehand so that an old
    // text cannot satisfy the check.
    w.Pane()->TitleEdit()->setFocus();
    w.Pane()->TitleEdit()->selectAll();
    w.View()->OnCommand(57634);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("caf?"));
}

void APhotoWindowTest::viewAndFrame() {
    // Both values have to be stored before the window is opened, because they are read while it is
    // built. The width of 50 is below the smallest allowed one and has to be raised to
    // kMinImagePaneWidth.
    kv::SetRegDword(kv::kPreferenceSection, "CorrectImagePaneWidth", 50);
    kv::SetRegRect(kv::kPreferenceSection, 6, QRect(-20000, -20000, 400, 300));
    Window w;
    CAPhotoDoc* doc = w.Open(Out("photo.jpg"));
    QVERIFY(doc);
    QVERIFY(w.Frame()->geometry().left() > -10000);  // the off-screen rectangle was ignored
    w.Frame()->resize(900, 600);
    w.Frame()->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.Frame()));
    QCoreApplication::processEvents();
    QCOMPARE(w.View()->ImagePane()->width(), CAPhotoView::kMinImagePaneWidth);
    QVERIFY(w.Pane()->width() >= w.Pane()->GetMinWidth());

    w.Frame()->OnTimer();
    QCOMPARE(w.Frame()->StatusBar()->GetPaneText(CAnoMainFrame::kSizePane), QStringLiteral("320 x 240"));
    QCOMPARE(w.Frame()->StatusBar()->GetPaneText(CAnoMainFrame::kReadOnlyPane), QString());
    // Changing the flag alone leaves the old text in the pane; the next timer call brings it up to
    // date. That is why the same pane is checked before and after OnTimer.
    doc->SetReadOnly(true);
    QCOMPARE(w.Frame()->StatusBar()->GetPaneText(CAnoMainFrame::kReadOnlyPane), QString());
    w.Frame()->OnTimer();
    QCOMPARE(w.Frame()->StatusBar()->GetPaneText(CAnoMainFrame::kReadOnlyPane), kv::ResText(6253));
    doc->SetReadOnly(false);

    // The command flips the setting, so the expected value depends on the one found here. The
    // second call flips it back for the tests that follow.
    const int dateTime = AnoUserSettings().ShowDateTime;
    w.View()->OnCommand(241);
    QCOMPARE(AnoUserSettings().ShowDateTime, dateTime ? 0 : 1);
    w.View()->OnCommand(241);

    // The font dialog's OK writes the face and colour into the current content.
    w.View()->AddContent(Text("font"));
    w.Pane()->Tree()->SetCurrentItem(1, true, false);
    // This stands in for the font dialog: it changes font and colour through the references and
    // returns true for OK. It is taken out again right after the command.
    CAPhotoView::SetFontDialog([](QWidget*, kv::ContentFont& font, uint32_t& colour) {
        font.weight = 700;
        font.italic = 1;
        colour = 0x0000FF;
        return true;
    });
    doc->fw::Document::SetModifiedFlag(false);
    w.View()->OnCommand(202);
    CAPhotoView::SetFontDialog({});
    QCOMPARE(w.Pane()->GetCurrentContent().Font().weight, 700);
    QCOMPARE(w.Pane()->GetCurrentContent().TextColor(), 0x0000FFu);
    QVERIFY(doc->IsModified());

    // 176: the current image content goes to the viewer.
    kv::ContentRecord picture(kv::kContentImage, "UserName", kv::ContentRecord::Now(), {});
    kv::CRawImage small;
    QVERIFY(w.View()->LoadImageFile(Out("parent.jpg").toStdString(), small));
    QVERIFY(picture.SetImage(Out("parent.jpg").toStdString(), small));
    w.View()->AddContent(picture);
    w.Pane()->Tree()->SetCurrentItem(2, true, false);
    int shownWidth = 0;
    // The sink takes the place of the viewer and notes only the width of the main image. It stays
    // at 0 if the command never hands over an image.
    w.Frame()->SetImageContentSink([&](const QString&, kv::CRawImage& main, kv::CRawImage&, kv::CRawImage&,
                                       int64_t) { shownWidth = main.Width(); });
    w.Frame()->OnCommand(ID_OPENIMAGEANO);
    QVERIFY(shownWidth > 0);

    QVERIFY(w.Ctrl()->GetImage() != nullptr);
    QVERIFY(w.Frame()->grab().save(Out("frame.png")));
    w.Frame()->close();
    QCoreApplication::processEvents();  // the template closes its document from the event loop
    QVERIFY(kv::GetRegDword(kv::kPreferenceSection, "CorrectImagePaneWidth", 0) >= 0);
}

void APhotoWindowTest::dropsAndHover() {
    Window w;
    CAPhotoDoc* doc = w.Open(Out("photo.jpg"));
    QVERIFY(doc);
    doc->fw::Document::SetModifiedFlag(false);
    // One document and one image together: nothing.
    w.View()->DropFiles({Out("keep.pvn"), Out("parent.jpg")});
    // The width of 320 shows that the photo is still there and that the mixed drop changed
    // nothing.
    QCOMPARE(doc->Body().mainImage.Width(), 320);
    // Two images dropped on the photo: the first replaces the document, the second becomes its
    // parent image.
    {
        // A drop is preceded by an enter event, as in real dragging, and both use the same mime
        // data. The data lives on the stack, so events are processed inside the block while it
        // still exists.
        QMimeData files;
        files.setUrls({QUrl::fromLocalFile(Out("main400.jpg")), QUrl::fromLocalFile(Out("parent.jpg"))});
        QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &files, Qt::NoButton, {});
        QApplication::sendEvent(w.Ctrl(), &enter);
        QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &files, Qt::NoButton, {});
        QApplication::sendEvent(w.Ctrl(), &drop);
        QCoreApplication::processEvents();
    }
    // 840 is the width that composition() gets from the same two files, so the first file became
    // the main image and the second its parent.
    QCOMPARE(doc->Body().mainImage.Width(), 840);
    QCOMPARE(doc->GetOriginState(), 2);

    // Hover over overlapping areas after a plain click.
    QVERIFY(w.Open(Out("main400.jpg")));
    w.View()->AddContent(Text("a"));
    w.View()->AddContent(Text("b"));
    w.Pane()->Tree()->SetCurrentItem(1, true, false);
    // The two areas overlap from 50 to 100 in both directions, so the point (70, 70) used below
    // lies in both and (300, 250) in neither.
    w.Pane()->SetCurrentArea(kv::ContentArea({10, 10, 100, 100}, kv::kShapeRectangle));
    w.Pane()->Tree()->SetCurrentItem(2, true, false);
    w.Pane()->SetCurrentArea(kv::ContentArea({50, 50, 150, 150}, kv::kShapeRectangle));
    w.View()->OnCommand(ID_COMMENTSELCHANGED);
    QVERIFY(!w.View()->ImagePane()->ForwardsPositions());  // an area is shown zoomed
    // With nothing selected, a click without dragging turns hover display on.
    w.Pane()->DeselectAll(false);
    w.View()->OnCommand(ID_COMMENTSELCHANGED);
    // Forwarding is switched off by hand, so only the click below can have turned it on.
    w.View()->ImagePane()->SetForwardPositions(false);
    const QPoint spot = w.Ctrl()->ImageToClient(QPoint(300, 250));
    QTest::mouseClick(w.Ctrl(), Qt::LeftButton, {}, spot);
    QCoreApplication::processEvents();
    QVERIFY(w.View()->ImagePane()->ForwardsPositions());
    for (const QPoint image : {QPoint(300, 250), QPoint(70, 70)}) {  // the first reports the entry
        const QPoint at = w.Ctrl()->ImageToClient(image);
        QMouseEvent move(QEvent::MouseMove, at, w.Ctrl()->mapToGlobal(at), Qt::NoButton, Qt::NoButton, {});
        QApplication::sendEvent(w.Ctrl(), &move);
    }
    // Hovering marks contents with state 2, apart from the 1 of a tick set by the user. Both areas
    // contain the point, so both contents are marked, and the pane shows the first one's area,
    // whose left edge is 10.
    QCOMPARE(w.Pane()->Tree()->GetCheckState(1), 2);
    QCOMPARE(w.Pane()->Tree()->GetCheckState(2), 2);
    QCOMPARE(int(w.View()->ImagePane()->GetArea().Rect().left), 10);
    w.Hover(QPoint(300, 300));  // no area: kept
    QCOMPARE(w.Pane()->Tree()->GetCheckState(2), 2);
    // A leave carries no position, hence the null pointer. It takes back the marks and the shown
    // area that the hover had set.
    kv::ImageCtrlNotify leave{w.Ctrl(), kv::APhotoImgPane::kImageCtrlId, kv::ICN_MOUSELEAVE, nullptr};
    emit w.View()->ImagePane()->ImageNotify(&leave);
    QCOMPARE(w.Pane()->Tree()->GetCheckState(1), 0);
    QCOMPARE(w.Pane()->Tree()->GetCheckState(2), 0);
    QVERIFY(w.View()->ImagePane()->GetArea().Rect().IsEmpty());
}

void APhotoWindowTest::colourMatching() {
    CDscColorEngine engine;
    ColorSpaceSpec adobe;
    adobe.SetCode(7);
    CIccProfile adobeBytes;
    QVERIFY(engine.GetProfileBytes(adobe, adobeBytes));
    // The settings refer to the display profile by path, so the engine's bytes go into a file
    // first. The temporary stream closes it at the end of the statement, before the settings come
    // into use.
    const std::string displayProfile = OutDir() + "display.icc";
    std::ofstream(displayProfile, std::ios::binary)
        .write(reinterpret_cast<const char*>(adobeBytes.Data()), adobeBytes.Length());
    kv::ColorMatchSettings settings;
    settings.DoInputCM = 1;
    settings.DoDispCM = 1;
    settings.ColorSpace = 14;
    settings.DisplayProfile = displayProfile;
    // The settings are global and are replaced before the window opens, so the very first display
    // of the photo is already matched.
    kv::ReplaceColorMatchSettings(settings);

    // Input matching of the main image, display matching of the bitmap made from it.
    Window w;
    CAPhotoDoc* doc = w.Open(Out("main400.jpg"));
    QVERIFY(doc);
    // Both names are references to what the document and the view hold, not copies. The later
    // checks on `matched` therefore see its state after each command.
    const kv::CRawImage& main = doc->Body().mainImage;
    const kv::CRawImage& matched = w.View()->InputMatchedImage();
    QVERIFY2(matched.IsValid(), qPrintable(w.messages.texts.join('|')));
    QVERIFY(std::memcmp(matched.GetPixels(), main.GetPixels(), size_t(main.BlockSize())) != 0);
    // Two bitmaps to compare with: one without matching, one with input matching only. The
    // displayed bitmap must differ from both; differing from the first alone would not show that
    // the display step ran.
    const std::unique_ptr<kv::CDibBitmap> plain = main.CreateDibSection();
    const std::unique_ptr<kv::CDibBitmap> inputOnly = matched.CreateDibSection();
    QVERIFY(!SameBits(w.View()->DisplayBitmap(), *plain));
    QVERIFY(!SameBits(w.View()->DisplayBitmap(), *inputOnly));
    QCOMPARE(w.Ctrl()->GetImage(), &w.View()->DisplayBitmap());

    // An image content for the viewer gets its display copy; printer matching is off.
    kv::ContentRecord picture(kv::kContentImage, "UserName", kv::ContentRecord::Now(), {});
    kv::CRawImage small;
    QVERIFY(w.View()->LoadImageFile(Out("parent.jpg").toStdString(), small, true));
    QVERIFY(picture.SetImage(Out("parent.jpg").toStdString(), small));
    w.View()->AddContent(picture);
    w.Pane()->Tree()->SetCurrentItem(1, true, false);
    // The settings turn on input and display matching only, so of the three images the print copy
    // has to stay invalid.
    kv::CRawImage image, display, print;
    QString path;
    kv::ContentTime time;
    QVERIFY(w.View()->PrepareImageContent(image, display, print, path, time));
    QVERIFY(display.IsValid());
    QCOMPARE(display.Width(), image.Width());
    QVERIFY(!print.IsValid());

    // Matching that fails shows the main image unmatched.
    CAPhotoView::SetColorMatchRunner(
        [](ColorMatchImage*, ColorMatchImage*, ColorMatchImage*) { return false; });
    // The command runs the matching again, now with a runner that fails. The earlier matched image
    // must not survive this, and the display falls back to the plain bitmap.
    w.View()->OnCommand(ID_CMCHANGED);
    CAPhotoView::SetColorMatchRunner({});
    QVERIFY(!matched.IsValid());
    QVERIFY(SameBits(w.View()->DisplayBitmap(), *plain));

    // Turned off: nothing is matched; 170 shows the settings.
    kv::ReplaceColorMatchSettings(kv::ColorMatchSettings());
    w.View()->OnCommand(ID_CMCHANGEDMSG);
    QVERIFY(!matched.IsValid());
    bool shown = false;
    // The driver has to be set up before the command is sent: the dialog runs its own event loop
    // inside OnCommand, and nothing after that call runs until it is closed.
    kvtest::WhenModal<CCMSettingsDlog>("the colour settings", [&](CCMSettingsDlog* d) {
        shown = true;
        d->reject();
    });
    w.View()->OnCommand(170);
    QVERIFY(shown);
}

void APhotoWindowTest::menusAndExportCommands() {
    Window w;
    CAPhotoDoc* doc = w.Open(Out("photo.jpg"));
    QVERIFY(doc);
    // The menus ask the update handlers as they open.
    const auto action = [&](int id) -> QAction* {
        // Goes through each menu of the bar and queues submenus as it meets them. An action found
        // carries the state of this moment, so tests look it up again after each change instead of
        // keeping the pointer. An unknown command gives null.
        for (int i = 0; i < w.Frame()->MenuBar().ItemCount(); ++i) {
            QList<QMenu*> menus{w.Frame()->MenuBar().Item(i).submenu};
            while (!menus.isEmpty()) {
                QMenu* menu = menus.takeFirst();
                // The update runs before the actions are read; without it they would show the
                // state of the last time the menu was opened.
                w.Frame()->MenuBar().UpdatePopup(menu);
                for (QAction* a : menu->actions()) {
                    if (a->menu())
                        menus << a->menu();
                    else if (a->data().toInt() == id)
                        return a;
                }
            }
        }
        return nullptr;
    };
    QVERIFY(action(ID_FILE_SAVE) && action(ID_FILE_SAVE)->isEnabled());
    // 258 and 260 exclude each other: choosing 260 has to take the check mark off 258.
    w.View()->OnCommand(260);
    QVERIFY(action(260)->isChecked());
    QVERIFY(!action(258)->isChecked());
    QVERIFY(!action(57643)->isEnabled());
    doc->SetReadOnly(true);
    QVERIFY(!action(ID_FILE_SAVE)->isEnabled());
    QVERIFY(!action(ID_ADD_PARENT_IMAGE)->isEnabled());
    doc->SetReadOnly(false);

    // 300: the web page of the tree as it stands, named after the saved document.
    const auto textOnArea = [](const std::string& text) {
        kv::ContentRecord r(kv::kContentText, "UserName", kv::ContentRecord::Now(),
                            kv::ContentArea({10, 10, 60, 50}, kv::kShapeRectangle));
        r.SetText(text);
        return r;
    };
    w.View()->AddContent(textOnArea("on the page"));
    // The first text is saved and the second is added afterwards. Both must appear on the page,
    // which proves that it is made from the tree and not from the file. The name web.pvn leads to
    // web.htm and web_000.jpg.
    QVERIFY(doc->DoSave(Out("web.pvn")));
    w.View()->AddContent(textOnArea("not yet saved"));
    const fs::path folder = fs::path(OutDir()) / "web";
    fs::create_directories(folder);
    // OK is clicked only once the folder could be selected; false tells the driver that this was
    // not possible.
    kvtest::WhenModalChecked<CSaveToFolderDlog>("the folder dialog", [&](CSaveToFolderDlog* d) {
        if (!d->Tree()->SelectPath(folder.string()))
            return false;
        QTest::mouseClick(d->OkButton(), Qt::LeftButton);
        return true;
    });
    w.View()->OnCommand(300);
    std::ifstream page(folder / "web.htm");
    const std::string html((std::istreambuf_iterator<char>(page)), std::istreambuf_iterator<char>());
    QVERIFY2(html.find("on the page") != std::string::npos, html.c_str());
    QVERIFY(html.find("not yet saved") != std::string::npos);
    QVERIFY(fs::exists(folder / "web_000.jpg"));

    // 57612: a fake mail tool first on PATH receives the saved document.
    const fs::path bin = fs::path(OutDir()) / "bin", log = fs::path(OutDir()) / "mail.log";
    fs::create_directories(bin);
    // The script writes its arguments one per line to a side file and renames it at the end. The
    // log therefore appears only when it is complete, which matters because the wait below looks
    // for nothing but its existence.
    std::ofstream(bin / "xdg-email") << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '"
                                     << log.string() << ".part'\nmv '" << log.string() << ".part' '"
                                     << log.string() << "'\n";
    fs::permissions(bin / "xdg-email", fs::perms::owner_all);
    const QByteArray systemPath = qgetenv("PATH");
    // The fake tool's folder goes in front, so it is found before an installed xdg-email. The old
    // PATH stays behind it, as the script itself needs mv, and is restored after the wait.
    qputenv("PATH", QByteArray::fromStdString(bin.string()) + ":" + systemPath);
    QVERIFY(w.Enabled(57612));
    // The text added after the save left the document modified. Yes to the question saves it
    // first, which the check on IsModified() confirms afterwards.
    fw::SetMessageBoxHook([](const fw::MessageBoxRequest&) { return fw::IDYES; });  // save first
    kvtest::WhenModal<CSendMailDlog>("the mail dialog", [](CSendMailDlog* d) {
        d->AttachReaderBox()->setChecked(false);
        d->ResizeImageBox()->setChecked(false);
        QTest::mouseClick(d->OkButton(), Qt::LeftButton);
    });
    w.View()->OnCommand(57612);
    // The wait keeps the event loop running, so work started by the dialog can go on. It ends as
    // soon as the log exists, after two minutes at the latest.
    QVERIFY(QTest::qWaitFor([&] { return fs::exists(log); }, 120000));
    fw::SetMessageBoxHook({});
    qputenv("PATH", systemPath);
    QVERIFY(!doc->IsModified());
    std::ifstream args(log);
    const std::string mail((std::istreambuf_iterator<char>(args)), std::istreambuf_iterator<char>());
    // With one argument per line, the option and the path on neighbouring lines prove that the
    // path was passed as the argument right after --attach.
    QVERIFY2(mail.find("--attach\n" + Out("web.pvn").toStdString()) != std::string::npos, mail.c_str());
}

// Add through the text editor as the user does it: the button follows the view's rule, and the
// command itself refuses with the reason.
void APhotoWindowTest::addKeepsTheContentLimits() {
    Window w;
    CAPhotoDoc* doc = w.Open(Out("photo.jpg"));
    QVERIFY(doc);
    kv::APhotoCommentPane* pane = w.Pane();
    kv::APhotoImgPane* images = w.View()->ImagePane();
    kv::CTextAnoEditor* editor = images->TextEditor();
    // Returns whether the button was enabled, and sends the command in either case, so a refusal
    // by the command itself is tested too. The messages are cleared just before it, which leaves
    // only its own in the list.
    const auto addTyped = [&](const QString& text) {
        images->SetArea(kv::ContentArea({10, 10, 60, 50}, kv::kShapeRectangle));
        editor->Edit()->setPlainText(text);
        images->UpdateEditors();
        const bool enabled = editor->AddButton()->isEnabled();
        w.messages.texts.clear();
        w.View()->OnCommand(ID_ADDANOTATION);
        return enabled;
    };
    const auto levels = [&] {
        std::vector<int> out;
        for (int i = 1; i <= pane->Tree()->GetCount(); ++i) out.push_back(pane->Tree()->GetLevel(i));
        return out;
    };

    // A chain down to level 7, each content under the ticked one before it.
    QVERIFY(addTyped(QStringLiteral("level 0")));
    // Each round ticks the content added last: item 1 has level 0, so the new one becomes item 2
    // at level 1. The last round ticks item 7 at level 6 and adds item 8 at level 7.
    for (int level = 1; level <= 7; ++level) {
        pane->Tree()->SetCheck(0, 0, false);
        pane->Tree()->SetCheck(level, 1, false);
        QVERIFY2(addTyped(QStringLiteral("level %1").arg(level)), qPrintable(QString::number(level)));
        QVERIFY(w.messages.texts.isEmpty());
    }
    QCOMPARE(levels(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    // Under level 7: the button is off, and the command shows why and adds nothing.
    pane->Tree()->SetCheck(0, 0, false);
    pane->Tree()->SetCheck(8, 1, false);
    QVERIFY(!addTyped(QStringLiteral("level 8")));
    // The whole list is compared, so exactly one message is allowed.
    QCOMPARE(w.messages.texts, QStringList{kv::ResText(6261)});
    QCOMPARE(pane->Tree()->GetCount(), 8);
    // The tree comes back level for level.
    pane->Tree()->SetCheck(0, 0, false);
    const QString saved = Out("levels.pvn");
    QVERIFY(doc->DoSave(saved));
    // The document and frame are reused by this open, so `pane`, `images` and `editor` stay valid
    // for the rest of the test.
    QVERIFY(w.Open(saved));
    QCOMPARE(levels(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));

    // 256 contents: the 257th is refused the same way, also when it comes from outside the panes.
    for (int i = pane->Tree()->GetCount(); i < 255; ++i) QVERIFY(w.View()->AddContent(Text("more")));
    // The loop above starts at the 8 contents from the file and fills up to 255, so this one is
    // the last that fits.
    QVERIFY(addTyped(QStringLiteral("the 256th")));
    QCOMPARE(pane->Tree()->GetCount(), 256);
    QVERIFY(!addTyped(QStringLiteral("the 257th")));
    QCOMPARE(w.messages.texts, QStringList{kv::ResText(1066)});
    w.messages.texts.clear();
    // AddContent is called without the editor and its button, so the limit has to be kept in the
    // view as well.
    QVERIFY(!w.View()->AddContent(Text("from outside")));
    QCOMPARE(w.messages.texts, QStringList{kv::ResText(1066)});
    QCOMPARE(pane->Tree()->GetCount(), 256);
}

// A comment typed on two lines in the text editor, opened in the comment box and closed as it
// was: no new author or time, and nothing to save.
void APhotoWindowTest::unchangedCommentKeepsItsStamp() {
    // The comment is made under one name and time, and opened later under another name and a time
    // in 2025. If closing the box wrote a new stamp, it would differ in both.
    kv::SetSystemTimeSource([] { return QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5)); });
    Window w;
    CAPhotoDoc* doc = w.Open(Out("photo.jpg"));
    QVERIFY(doc);
    kv::APhotoImgPane* images = w.View()->ImagePane();
    images->SetArea(kv::ContentArea({10, 10, 60, 50}, kv::kShapeRectangle));
    QPlainTextEdit* edit = images->TextEditor()->Edit();
    edit->setFocus();
    edit->insertPlainText(QStringLiteral("一行目"));  // as an input method commits it
    // The line break comes from a real key event. It is stored as \r\n but shown in the comment
    // box as a plain \n, so an unchanged text must not count as edited because of its line ends
    // alone.
    QTest::keyClick(edit, Qt::Key_Return);
    edit->insertPlainText(QStringLiteral("二行目"));
    w.View()->OnCommand(ID_ADDANOTATION);
    kv::CAPhotoTree* tree = w.Pane()->Tree();
    QCOMPARE(tree->GetCount(), 1);
    QCOMPARE(tree->GetContent(1).GetText(), std::string("一行目\r\n二行目"));
    const kv::ContentTime stamp{2024, 1, 2, 3, 4, 5};
    QVERIFY(tree->GetContent(1).CreationTime() == stamp);
    QVERIFY(doc->DoSave(Out("two_lines.pvn")));
    QVERIFY(!doc->IsModified());

    AnoUserSettings().UserName = QStringLiteral("Somebody Else");
    kv::SetSystemTimeSource([] { return QDateTime(QDate(2025, 6, 7), QTime(8, 9, 10)); });
    tree->SetCheck(1, 1, false);
    QVERIFY(tree->BeginEdit());
    QCOMPARE(tree->GetCommentEdit()->toPlainText(), QStringLiteral("一行目\n二行目"));
    tree->EndEdit();
    // Pending events are handled while the other name and time are still in force, so that a late
    // update of the stamp would also be caught by the checks.
    QCoreApplication::processEvents();
    AnoUserSettings().UserName = QStringLiteral("UserName");
    kv::SetSystemTimeSource({});
    QCOMPARE(tree->GetContent(1).UserName(), std::string("UserName"));
    QVERIFY(tree->GetContent(1).CreationTime() == stamp);
    QCOMPARE(tree->GetContent(1).GetText(), std::string("一行目\r\n二行目"));
    QVERIFY(!doc->IsModified());
}

// QTEST_MAIN supplies main() with a QApplication, which the widgets need. The .moc file is
// included below because the class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_MAIN(APhotoWindowTest)
#include "aphoto_window_test.moc"
