// The annotation window's own rules in daily use: its close command, the caption and state after
// failed or damaged opens, commands that follow the panes (print, add and why it is refused, font,
// edit commands), a click that draws no area, its minimum size, the mail copy's store step,
// read-only saves that fail, message boxes over the window that asked and in Japanese, the window
// left in front after an error box, and the editors: their tabs, what a new document leaves in
// them and the folder their lists show. Offscreen, with the importer plug-ins of the build.

#include "annotation/contents/ano_search_dlog.h"
#include "annotation/contents/ano_user_settings.h"
#include "annotation/contents/aphoto_comment_pane.h"
#include "annotation/contents/aphoto_tree.h"
#include "annotation/document/aphoto_doc_core.h"
#include "annotation/document/wave.h"
#include "annotation/editors/ano_editor.h"
#include "annotation/editors/aphoto_img_pane.h"
#include "annotation/editors/file_ano_editor.h"
#include "annotation/export/mail_send.h"
#include "annotation/window/ano_doc_template.h"
#include "annotation/window/send_mail_dlog.h"
#include "base/atomic_target.h"
#include "base/error_texts.h"
#include "base/reg_settings.h"
#include "base/res_text.h"
#include "platform/command_ids.h"
#include "platform/framework/application.h"
#include "platform/registry.h"
#include "tests/support/machine_settings.h"
#include "tests/support/file_bytes_qt.h"
#include "tests/support/modal_driver.h"
#include "tests/support/output_dir.h"
#include "tests/support/posted_events.h"
#include "ui/image_ctrl.h"
#include "ui/owner_draw_button.h"
#include "ui/status_bar_ex.h"
#include "ui/tab_ctrl_ex.h"
#include "ui/zel_frame_wnd.h"

#include <QApplication>
#include <QClipboard>
#include <QCryptographicHash>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QTest>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string OutDir() {
    return kvtest::OutputDir("ano_main_frame").string() + "/";
}
QString Out(const std::string& name) {
    return QString::fromStdString(OutDir() + name);
}

using kvtest::ReadAll;

void WriteAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Every message box: its text and the window it was given.
struct Boxes {
    explicit Boxes(int answer = fw::IDOK) {
        fw::SetMessageBoxHook([this, answer](const fw::MessageBoxRequest& r) {
            texts << r.text;
            owners << r.owner;
            return answer;
        });
    }
    ~Boxes() { fw::SetMessageBoxHook({}); }
    QStringList texts;
    QList<QWidget*> owners;
};

// A user of this window reads Japanese only: no word of Latin letters in any message.
void ExpectNoEnglish(const QStringList& texts) {
    static const QRegularExpression word(QStringLiteral("[A-Za-z]{2,}"));
    for (const QString& text : texts) QVERIFY2(!word.match(text).hasMatch(), qPrintable(text));
}

kv::ContentRecord Text(const std::string& text) {
    kv::ContentRecord r(kv::kContentText, "UserName", kv::ContentRecord::Now(), {});
    r.SetText(text);
    return r;
}

struct Window {
    CAnoDocTemplate templ{0, false};

    ~Window() { templ.CloseDocument(); }
    CAPhotoDoc* Open(const QString& path) {
        return static_cast<CAPhotoDoc*>(templ.OpenDocumentFile(path, true));
    }
    CAPhotoDoc* Doc() const { return static_cast<CAPhotoDoc*>(templ.GetDocument()); }
    CAnoMainFrame* Frame() const { return templ.CurrentFrame(); }
    CAPhotoView* View() const { return Frame()->View(); }
    kv::APhotoCommentPane* Pane() const { return View()->CommentPane(); }
    kv::APhotoImgPane* ImagePane() const { return View()->ImagePane(); }
    bool Enabled(int id) const {
        kv::CommandState state;
        state.id = id;
        Frame()->OnUpdateCommand(state);
        return state.enabled;
    }
    void Show() {
        Frame()->resize(900, 640);
        Frame()->show();
        QVERIFY(QTest::qWaitForWindowExposed(Frame()));
        QCoreApplication::processEvents();
    }
};

}  // namespace

class AnoMainFrameTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void closeCommandAsksFirst();
    void failedOpenLeavesAnUntitledCaption();
    void captionNamesTheDocumentOnEveryRoute();
    void damagedDocumentOpensChangedAndSaysWhatWasRead();
    void emptyDocumentCannotPrint();
    void clickThenAddTakesTheWholeImage();
    void clickAfterAnAddDrawsNoArea();
    void refusedAddSaysWhy_data();
    void refusedAddSaysWhy();
    void addRefusalFollowsThePresentState();
    void windowKeepsThePanesMinimum();
    void editCommandsFollowTheTextEditor();
    void mailCopyIsStoredAsASave();
    void failedReadOnlySaveLeavesTheDocumentWritable();
    void saveErrorsInJapanese();
    void messageBoxesBelongToTheAskingWindow();
    void errorBoxLeavesTheWindowInFront();
    void activeEditorTabIsRaised();
    void editorsForgetTheLastDocument_data();
    void editorsForgetTheLastDocument();
    void editorListsShowTheDocumentsFolder_data();
    void editorListsShowTheDocumentsFolder();
};

void AnoMainFrameTest::initTestCase() {
    kvtest::FreshOutputDir("ano_main_frame");
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(OutDir() + "config"));
    qputenv("TMPDIR", QByteArray::fromStdString(OutDir()));
    kvtest::UseMachineSettings(OutDir(), KAVERO_STAGE_DIR);
    kv::SetRegistryBaseFromString(kv::kSettingsBaseString);
    AnoUserSettings().UserName = QStringLiteral("UserName");
    QImage photo(320, 240, QImage::Format_RGB888);
    for (int y = 0; y < photo.height(); ++y)
        for (int x = 0; x < photo.width(); ++x) photo.setPixelColor(x, y, QColor(x * 255 / 320, y, 90));
    QVERIFY(photo.save(Out("photo.bmp"), "BMP"));

    // A saved document with an image and four text contents, each with a marker of its own.
    Boxes boxes;
    Window w;
    QVERIFY(w.Open(Out("photo.bmp")));
    for (int i = 1; i <= 4; ++i) w.View()->AddContent(Text("record-marker-" + std::to_string(i)));
    QVERIFY(w.Doc()->DoSave(Out("four.pvn")));
}

void AnoMainFrameTest::closeCommandAsksFirst() {
    // The answer to the save question decides; unmodified, nothing is asked.
    const struct {
        bool modified;
        int answer;
        bool closes;
        int questions;
    } cases[] = {{false, fw::IDOK, true, 0}, {true, fw::IDCANCEL, false, 1}, {true, fw::IDNO, true, 1}};
    fw::Application app;  // the save question is the application's
    for (const auto& c : cases) {
        Window w;
        QVERIFY(w.Open(Out("four.pvn")));
        app.SetMainWindow(nullptr);  // as in the program, where the browser is the main window
        w.Show();
        if (c.modified)
            w.Doc()->SetModifiedFlag(true);
        Boxes boxes(c.answer);
        w.Frame()->OnCommand(ID_FILE_CLOSE);
        QCoreApplication::processEvents();  // the template closes its document from the event loop
        QCOMPARE(boxes.texts.size(), c.questions);
        if (c.questions > 0)
            QCOMPARE(boxes.texts.first(), kv::ResText(61699).arg(QStringLiteral("four.pvn")));
        if (c.closes) {
            QTRY_VERIFY_WITH_TIMEOUT(w.templ.GetFrame() == nullptr, 120000);
        } else {
            QVERIFY(kvtest::DeliverPostedEvents());  // a close on its way has arrived
            QVERIFY(w.templ.GetFrame() != nullptr);
        }
    }
}

void AnoMainFrameTest::failedOpenLeavesAnUntitledCaption() {
    WriteAll(Out("renamed.pvn"), ReadAll(Out("photo.bmp")));
    WriteAll(Out("header.pvn"), ReadAll(Out("four.pvn")).left(40));
    for (const char* bad : {"renamed.pvn", "header.pvn"}) {
        Boxes boxes;
        Window w;
        QVERIFY(w.Open(Out("four.pvn")));
        QVERIFY(w.Frame()->windowTitle().contains(QStringLiteral("four")));
        QVERIFY(!w.Open(Out(bad)));
        QCOMPARE(boxes.texts.size(), 1);
        QCOMPARE(w.Frame()->windowTitle(), w.templ.GetDocString(fw::DocTemplate::windowTitle));
        QCOMPARE(w.Doc()->PathName(), QString());
        QVERIFY(!w.Doc()->IsModified());
    }
}

// The caption reads "document - window" whichever way the document came, and only the window's
// name when the document has none; a save under another name renames it the same way.
void AnoMainFrameTest::captionNamesTheDocumentOnEveryRoute() {
    Boxes boxes(fw::IDNO);
    Window w;
    const QString window = kv::ResText(129).split(QLatin1Char('\n')).value(0);
    QCOMPARE(window, QStringLiteral("アノテーション"));
    const struct {
        const char* route;
        std::function<void()> act;
        QString caption;
    } routes[] = {
        {"open", [&] { QVERIFY(w.Open(Out("four.pvn"))); }, "four.pvn - " + window},
        {"save as",
         [&] {
             CAPhotoDoc::SetSaveDialogHook([](QString& name, int, bool&) {
                 name = Out("harbour.pvn");
                 return true;
             });
             w.Frame()->OnCommand(ID_FILE_SAVE_AS);
             CAPhotoDoc::SetSaveDialogHook({});
             QCOMPARE(w.Doc()->PathName(), Out("harbour.pvn"));
         },
         "harbour.pvn - " + window},
        {"save", [&] { w.Frame()->OnCommand(ID_FILE_SAVE); }, "harbour.pvn - " + window},
        {"image as a document", [&] { QVERIFY(w.Open(Out("photo.bmp"))); }, "photo - " + window},
        {"new document", [&] { QVERIFY(w.Open(QString())); }, window},
        {"picture pasted as a new document",
         [&] {
             QImage picture(40, 30, QImage::Format_RGB32);
             picture.fill(Qt::red);
             QApplication::clipboard()->setImage(picture);
             w.Frame()->OnCommand(57637);
             QCOMPARE(w.Doc()->Body().mainImage.Width(), 40);
         },
         w.templ.GetDocString(fw::DocTemplate::docName) + " - " + window},
    };
    for (const auto& r : routes) {
        r.act();
        QVERIFY2(w.Frame()->windowTitle() == r.caption,
                 qPrintable(r.route + (": " + w.Frame()->windowTitle())));
    }
}

void AnoMainFrameTest::damagedDocumentOpensChangedAndSaysWhatWasRead() {
    const QByteArray whole = ReadAll(Out("four.pvn"));
    // Where the file's bytes show the third record's text and the JPEG stream's start.
    const auto scrambled = [](const QByteArray& plain) {
        QByteArray out;
        for (char c : plain) out += char(kv::PhotoDocBody::StoreMap()[uint8_t(c)]);
        return out;
    };
    const qsizetype third = whole.indexOf(scrambled("record-marker-3"));
    const qsizetype jpeg = whole.indexOf(scrambled(QByteArray("\xFF\xD8\xFF", 3)));
    QVERIFY(third > 0 && jpeg > 0 && jpeg < third);
    const struct {
        qsizetype length;
        QString said;
    } cases[] = {
        {jpeg + 200, QStringLiteral("読み込めたコンテンツは 0 個です。")},
        {(jpeg + third) / 2, QStringLiteral("読み込めたコンテンツは 0 個です。")},
        {third + 5, QStringLiteral("コンテンツ 4 個のうち 2 個を読み込みました。")},
    };
    fw::Application app;  // the save question is the application's
    for (const auto& c : cases) {
        const QString path = Out("cut.pvn");
        WriteAll(path, whole.left(c.length));
        const QByteArray before = ReadAll(path);
        Boxes boxes(fw::IDCANCEL);
        Window w;
        CAPhotoDoc* doc = w.Open(path);
        QVERIFY(doc);
        QCOMPARE(boxes.texts.size(), 1);
        QVERIFY2(boxes.texts.first().contains(c.said), qPrintable(boxes.texts.first()));
        ExpectNoEnglish(boxes.texts);
        QVERIFY(doc->IsModified());
        // Closing asks before anything is lost; nothing was written.
        QVERIFY(!doc->CanCloseFrame(w.Frame()));
        QCOMPARE(boxes.texts.size(), 2);
        QCOMPARE(ReadAll(path), before);
    }
}

void AnoMainFrameTest::emptyDocumentCannotPrint() {
    WriteAll(Out("empty.pvn"), QByteArray());
    Boxes boxes;
    Window w;
    QVERIFY(w.Open(Out("empty.pvn")));
    QVERIFY(boxes.texts.isEmpty());
    QVERIFY(!w.Enabled(57609));
    for (int button : {kv::APhotoCommentPane::kPrintButton, kv::APhotoCommentPane::kSaveButton,
                       kv::APhotoCommentPane::kMailButton})
        QVERIFY(!w.Pane()->Button(button)->isEnabled());
    // A document with a main image prints again.
    QVERIFY(w.Open(Out("four.pvn")));
    QVERIFY(w.Enabled(57609));
    QVERIFY(w.Pane()->Button(kv::APhotoCommentPane::kPrintButton)->isEnabled());
}

void AnoMainFrameTest::clickThenAddTakesTheWholeImage() {
    Boxes boxes;
    Window w;
    QVERIFY(w.Open(Out("photo.bmp")));
    w.Show();
    w.ImagePane()->TextEditor()->Edit()->setPlainText(QStringLiteral("the whole photo"));
    w.View()->OnCommand(258);
    kv::CImageCtrl* ctrl = w.ImagePane()->ImageCtrl();
    QTest::mouseClick(ctrl, Qt::LeftButton, {}, ctrl->ImageToClient(QPoint(100, 100)));
    QCoreApplication::processEvents();
    // The click switched hover display on; on the way to the Add button the pointer leaves the
    // image, which the pane passes on.
    QVERIFY(w.ImagePane()->ForwardsPositions());
    kv::ImageCtrlNotify left{ctrl, kv::APhotoImgPane::kImageCtrlId, kv::ICN_MOUSELEAVE, nullptr};
    emit w.ImagePane()->ImageNotify(&left);
    QVERIFY(w.Enabled(ID_ADDANOTATION));
    w.View()->OnCommand(ID_ADDANOTATION);
    QCOMPARE(boxes.texts, QStringList{kv::ResText(6262)});
    QCOMPARE(w.Pane()->GetRootCount(), 1);
    const kv::ContentArea area = w.Pane()->GetRootArea(0);
    QCOMPARE(area.Shape(), kv::kShapeRectangle);
    QVERIFY(area.Rect() == (kv::AreaRect{0, 0, 320, 240}));
}

void AnoMainFrameTest::clickAfterAnAddDrawsNoArea() {
    Boxes boxes;
    Window w;
    QVERIFY(w.Open(Out("photo.bmp")));
    w.Show();
    kv::CImageCtrl* ctrl = w.ImagePane()->ImageCtrl();
    QPlainTextEdit* edit = w.ImagePane()->TextEditor()->Edit();
    w.View()->OnCommand(258);
    QTest::mousePress(ctrl, Qt::LeftButton, {}, ctrl->ImageToClient(QPoint(40, 40)));
    QTest::mouseMove(ctrl, ctrl->ImageToClient(QPoint(80, 70)));
    QTest::mouseMove(ctrl, ctrl->ImageToClient(QPoint(120, 100)));
    QTest::mouseRelease(ctrl, Qt::LeftButton, {}, ctrl->ImageToClient(QPoint(120, 100)));
    edit->setPlainText(QStringLiteral("drawn"));
    w.View()->OnCommand(ID_ADDANOTATION);
    QCOMPARE(w.Pane()->GetRootCount(), 1);
    const kv::AreaRect drawn = w.Pane()->GetRootArea(0).Rect();
    QVERIFY(!drawn.IsEmpty());
    QVERIFY(w.Doc()->DoSave(Out("clicked.pvn")));
    QCoreApplication::processEvents();

    // A plain click on the area just drawn changes nothing of the saved document...
    const QPoint inside((drawn.left + drawn.right) / 2, (drawn.top + drawn.bottom) / 2);
    QTest::mouseClick(ctrl, Qt::LeftButton, {}, ctrl->ImageToClient(inside));
    QCoreApplication::processEvents();
    QVERIFY(!w.Doc()->IsModified());
    // ...and the next content takes the whole image, after saying so.
    edit->setPlainText(QStringLiteral("clicked"));
    w.View()->OnCommand(ID_ADDANOTATION);
    QCOMPARE(boxes.texts, QStringList{kv::ResText(6262)});
    QCOMPARE(w.Pane()->GetRootCount(), 2);
    QVERIFY(w.Pane()->GetRootArea(1).Rect() == (kv::AreaRect{0, 0, 320, 240}));
    QVERIFY(w.Pane()->GetRootArea(0).Rect() == drawn);
}

void AnoMainFrameTest::refusedAddSaysWhy_data() {
    QTest::addColumn<QList<int>>("levels");
    QTest::addColumn<int>("ticked");  // 1-based, 0 none
    QTest::addColumn<int>("reason");  // 0 none
    QTest::newRow("256 contents") << QList<int>(256, 0) << 0 << 1066;
    QTest::newRow("below level 7") << QList<int>{0, 1, 2, 3, 4, 5, 6, 7} << 8 << 6261;
    // The level allows it: what is missing is the area on the photo.
    QTest::newRow("below level 6") << QList<int>{0, 1, 2, 3, 4, 5, 6, 7} << 7 << 6294;
}

void AnoMainFrameTest::refusedAddSaysWhy() {
    QFETCH(QList<int>, levels);
    QFETCH(int, ticked);
    QFETCH(int, reason);
    const QString why = reason != 0 ? kv::ResText(reason) : QString();
    Window w;
    QVERIFY(w.Open(Out("photo.bmp")));
    w.Show();
    kv::PhotoDocBody body;
    for (int level : levels) body.contents.push_back({level, Text("content")});
    w.Pane()->LoadContents(body);
    if (ticked != 0)
        w.Pane()->Tree()->SetCheck(ticked, 1, false);
    w.ImagePane()->TextEditor()->Edit()->setPlainText(QStringLiteral("one more"));
    CButtonEx* add = w.ImagePane()->TextEditor()->AddButton();
    QCOMPARE(add->toolTip(), why);
    // The pointer on the button: the status bar says the same, and forgets it once the pointer left.
    QCursor::setPos(add->mapToGlobal(add->rect().center()));
    QTRY_COMPARE(w.Frame()->StatusBar()->GetPaneText(0), why);
    QVERIFY(w.Frame()->grab().save(Out("refused_add_" + std::to_string(reason) + ".png")));
    QCursor::setPos(w.Pane()->mapToGlobal(w.Pane()->rect().bottomRight() - QPoint(2, 2)));
    QTRY_COMPARE(w.Frame()->StatusBar()->GetPaneText(0), QString());
}

// Add's refusal is the one of the state the window is in now, told on the button for every rule:
// no area, nothing to add, a ticked item at the deepest level; a click on the photo that clears
// the tick takes its reason away at once.
void AnoMainFrameTest::addRefusalFollowsThePresentState() {
    Window w;
    QVERIFY(w.Open(Out("photo.bmp")));
    w.Show();
    kv::PhotoDocBody body;
    for (int level : {0, 1, 2, 3, 4, 5, 6, 7}) body.contents.push_back({level, Text("content")});
    w.Pane()->LoadContents(body);
    CButtonEx* add = w.ImagePane()->TextEditor()->AddButton();
    QPlainTextEdit* edit = w.ImagePane()->TextEditor()->Edit();
    kv::CImageCtrl* ctrl = w.ImagePane()->ImageCtrl();
    // Each click somewhere else, so that no two make a double click.
    int clicks = 0;
    const auto clickPhoto = [ctrl, &clicks] {
        ++clicks;
        QTest::mouseClick(ctrl, Qt::LeftButton, {}, ctrl->ImageToClient(QPoint(60 * clicks, 50 * clicks)));
        QCoreApplication::processEvents();
    };
    const auto drawArea = [ctrl] {
        QTest::mousePress(ctrl, Qt::LeftButton, {}, ctrl->ImageToClient(QPoint(40, 40)));
        QTest::mouseMove(ctrl, ctrl->ImageToClient(QPoint(80, 70)));
        QTest::mouseMove(ctrl, ctrl->ImageToClient(QPoint(120, 100)));
        QTest::mouseRelease(ctrl, Qt::LeftButton, {}, ctrl->ImageToClient(QPoint(120, 100)));
    };
    const auto leavePhoto = [&w, ctrl] {
        kv::ImageCtrlNotify left{ctrl, kv::APhotoImgPane::kImageCtrlId, kv::ICN_MOUSELEAVE, nullptr};
        emit w.ImagePane()->ImageNotify(&left);
    };
    const struct {
        const char* step;
        std::function<void()> act;
        int reason;  // 0: Add enabled
    } steps[] = {
        {"nothing yet", [] {}, 6294},
        {"text typed", [edit] { edit->setPlainText(QStringLiteral("one more")); }, 6294},
        {"photo clicked", clickPhoto, 0},
        {"text removed", [edit] { edit->clear(); }, 6299},
        {"text typed again", [edit] { edit->setPlainText(QStringLiteral("one more")); }, 0},
        {"level-7 item ticked", [&w] { w.Pane()->Tree()->ToggleCheck(8); }, 6261},
        {"pointer left the photo, its marks taking the tick away", leavePhoto, 0},
        {"level-7 item ticked again", [&w] { w.Pane()->Tree()->ToggleCheck(8); }, 6261},
        {"area drawn on the photo", drawArea, 0},
    };
    for (const auto& s : steps) {
        s.act();
        QCoreApplication::processEvents();
        QVERIFY2(add->isEnabled() == (s.reason == 0), s.step);
        QVERIFY2(w.Enabled(ID_ADDANOTATION) == (s.reason == 0), s.step);
        QCOMPARE(add->toolTip(), s.reason != 0 ? kv::ResText(s.reason) : QString());
    }
}

void AnoMainFrameTest::windowKeepsThePanesMinimum() {
    Window w;
    QVERIFY(w.Open(Out("four.pvn")));
    w.Show();
    const QSize minimum = w.Frame()->MinTrackSize();
    QVERIFY(minimum.isValid());
    QCOMPARE(minimum, w.View()->GetMinTrackSize() + (w.Frame()->size() - w.View()->size()));
    const int imageWidth = w.ImagePane()->width();
    w.Frame()->resize(50, 50);
    QCoreApplication::processEvents();
    QCOMPARE(w.Frame()->size(), minimum);
    QVERIFY(w.Pane()->width() >= w.Pane()->GetMinWidth());
    QVERIFY(w.ImagePane()->height() >= w.ImagePane()->GetMinTrackSize().height());
    QVERIFY(w.Pane()->height() >= w.Pane()->minimumHeight());
    // The minimum follows the panes' own minimums, not their sizes: a wider window leaves it as it
    // was, and gives the image its width back.
    w.Frame()->resize(1400, 900);
    QCoreApplication::processEvents();
    QCOMPARE(w.Frame()->MinTrackSize(), minimum);
    QCOMPARE(w.ImagePane()->width(), imageWidth);
    // Nor does an image column the user widened with the bar.
    w.View()->Splitter()->SetColumnInfo(0, 900, 0);
    w.View()->Splitter()->RecalcLayout();
    QCOMPARE(w.ImagePane()->width(), 900);
    QCOMPARE(w.Frame()->MinTrackSize(), minimum);
}

void AnoMainFrameTest::editCommandsFollowTheTextEditor() {
    Window w;
    QVERIFY(w.Open(Out("photo.bmp")));
    w.Show();
    w.Frame()->activateWindow();
    QPlainTextEdit* edit = w.ImagePane()->TextEditor()->Edit();
    edit->setFocus();
    QTest::keyClicks(edit, QStringLiteral("abc"));
    edit->selectAll();
    QApplication::clipboard()->setText(QStringLiteral("pasted"));
    QVERIFY(edit->hasFocus());
    for (int id : {57643, 57635, 57634, 57637}) QVERIFY2(w.Enabled(id), qPrintable(QString::number(id)));
}

void AnoMainFrameTest::mailCopyIsStoredAsASave() {
    const std::string log = OutDir() + "mail.log";
    const std::string fake = OutDir() + "fake-mail";
    std::ofstream(fake) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << log
                        << ".part'\nmv '" << log << ".part' '" << log << "'\n";
    fs::permissions(fake, fs::perms::owner_all);
    kv::SetMailProgram(fake);
    Boxes boxes;  // OK to the save question is neither Yes nor Cancel: the document stays unsaved
    Window w;
    CAPhotoDoc* doc = w.Open(Out("photo.bmp"));
    QVERIFY(doc);
    w.View()->AddContent(Text("mailed"));
    kvtest::WhenModal<CSendMailDlog>(
        "the mail options", [](CSendMailDlog* d) { QTest::mouseClick(d->OkButton(), Qt::LeftButton); });
    w.View()->OnCommand(57612);
    QVERIFY(QTest::qWaitFor([&] { return fs::exists(log); }, 120000));
    const QStringList args = QString::fromUtf8(ReadAll(QString::fromStdString(log))).split('\n');
    const qsizetype attach = args.indexOf(QStringLiteral("--attach"));
    QVERIFY(attach >= 0);
    kv::PhotoDocBody mailed;
    const QByteArray copy = ReadAll(args.at(attach + 1));
    mailed.Load(std::span(reinterpret_cast<const uint8_t*>(copy.constData()), size_t(copy.size())));

    QVERIFY(doc->DoSave(Out("mailed.pvn")));
    kv::PhotoDocBody saved;
    const QByteArray file = ReadAll(Out("mailed.pvn"));
    saved.Load(std::span(reinterpret_cast<const uint8_t*>(file.constData()), size_t(file.size())));
    QCOMPARE(saved.originState, int32_t(kv::kOriginOneImage));
    QCOMPARE(mailed.originState, saved.originState);
    QCOMPARE(mailed.identifier, saved.identifier);
    QCOMPARE(mailed.contents.size(), size_t(1));
    kv::RemoveMailCopies();

    // A copy that cannot be written says so as a failed save does, in Japanese. The private
    // folder cannot be made under a plain file.
    const QByteArray tmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QByteArray::fromStdString(OutDir() + "photo.bmp"));
    boxes.texts.clear();
    w.View()->AddContent(Text("changed again"));
    kvtest::WhenModal<CSendMailDlog>(
        "the mail options", [](CSendMailDlog* d) { QTest::mouseClick(d->OkButton(), Qt::LeftButton); });
    w.View()->OnCommand(57612);
    qputenv("TMPDIR", tmp);
    QCOMPARE(boxes.texts.size(), 2);  // the save question, then the failure
    QCOMPARE(boxes.texts.last(),
             kv::ResText(6131) + QStringLiteral("\n") + QString::fromStdString(kv::SystemErrorText(ENOTDIR)));
    ExpectNoEnglish({boxes.texts.last()});  // the question names the file
    kv::SetMailProgram("xdg-email");
}

void AnoMainFrameTest::failedReadOnlySaveLeavesTheDocumentWritable() {
    Boxes boxes;
    Window w;
    CAPhotoDoc* doc = w.Open(Out("photo.bmp"));
    QVERIFY(doc);
    CAPhotoDoc::SetSaveDialogHook([](QString& name, int, bool& readOnly) {
        name = Out("locked.pvn");
        readOnly = true;
        return true;
    });
    kv::SetSaveWriteHook([](kv::CAtomicTarget&, const std::vector<uint8_t>&) {
        errno = ENOSPC;
        return false;
    });
    const bool saved = doc->DoSave(QString());
    kv::SetSaveWriteHook({});
    CAPhotoDoc::SetSaveDialogHook({});
    QVERIFY(!saved);
    QVERIFY(!fs::exists(OutDir() + "locked.pvn"));
    QVERIFY(!doc->IsReadOnly());
    QVERIFY(w.Enabled(57603) && w.Enabled(57604));
    QCOMPARE(boxes.texts.size(), 2);  // the read-only question, then the failure
    QCOMPARE(boxes.texts.at(1),
             kv::ResText(6131) + QStringLiteral("\n") + QString::fromStdString(kv::SystemErrorText(ENOSPC)));
    ExpectNoEnglish(boxes.texts);

    // The same save succeeding makes the document read-only only then.
    CAPhotoDoc::SetSaveDialogHook([](QString& name, int, bool& readOnly) {
        name = Out("locked.pvn");
        readOnly = true;
        return true;
    });
    QVERIFY(doc->DoSave(QString()));
    CAPhotoDoc::SetSaveDialogHook({});
    QVERIFY(doc->IsReadOnly());
    QVERIFY(!w.Enabled(57603));
}

void AnoMainFrameTest::saveErrorsInJapanese() {
    // A read-only file, and where the permissions hold (not for root) a read-only folder.
    fs::create_directories(OutDir() + "ro");
    WriteAll(Out("ro/target.pvn"), "old");
    ::chmod((OutDir() + "ro/target.pvn").c_str(), 0444);
    Boxes boxes;
    Window w;
    CAPhotoDoc* doc = w.Open(Out("photo.bmp"));
    QVERIFY(doc);
    QVERIFY(!doc->DoSave(Out("ro/target.pvn")));
    QCOMPARE(boxes.texts.last(),
             kv::ResText(6131) + QStringLiteral("\n") + QString::fromStdString(kv::SystemErrorText(EACCES)));
    QCOMPARE(ReadAll(Out("ro/target.pvn")), QByteArray("old"));
    if (::geteuid() != 0) {
        ::chmod((OutDir() + "ro").c_str(), 0555);
        QVERIFY(!doc->DoSave(Out("ro/new.pvn")));
        ::chmod((OutDir() + "ro").c_str(), 0755);
        QCOMPARE(boxes.texts.last(), kv::ResText(6131) + QStringLiteral("\n") +
                                         QString::fromStdString(kv::SystemErrorText(EACCES)));
    }
    ExpectNoEnglish(boxes.texts);
}

void AnoMainFrameTest::messageBoxesBelongToTheAskingWindow() {
    Boxes boxes;
    Window w;
    QVERIFY(w.Open(Out("four.pvn")));
    w.Show();
    // The search's "nothing found", asked from its own modeless dialog.
    w.View()->OnCommand(166);
    auto* search = w.View()->findChild<kv::CAnoSearchDlog*>();
    QVERIFY(search && search->isVisible());
    search->TextEdit()->setText(QStringLiteral("nowhere to be found"));
    QTest::mouseClick(search->FindNextButton(), Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return !boxes.texts.isEmpty(); }, 120000));
    QCOMPARE(boxes.texts.last(), kv::ResText(6280));
    QCOMPARE(boxes.owners.last(), static_cast<QWidget*>(search));
    search->hide();

    // A failure of the window itself, after the user worked in it.
    QTest::mouseClick(w.Pane()->Button(kv::APhotoCommentPane::kOpenButton), Qt::RightButton);
    ::chmod((OutDir() + "four.pvn").c_str(), 0444);
    QVERIFY(!w.Doc()->DoSave(Out("four.pvn")));
    ::chmod((OutDir() + "four.pvn").c_str(), 0644);
    QCOMPARE(boxes.owners.last(), static_cast<QWidget*>(w.Frame()));
}

void AnoMainFrameTest::errorBoxLeavesTheWindowInFront() {
    // The browser is the main window; the save of the annotation window fails after its dialog.
    fw::Application app;
    fw::FrameWindow browser;
    app.SetMainWindow(&browser);
    browser.resize(400, 300);
    browser.show();
    QVERIFY(QTest::qWaitForWindowExposed(&browser));
    Window w;
    QVERIFY(w.Open(Out("photo.bmp")));
    w.Show();
    w.Frame()->activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(w.Frame()));
    kv::SetSaveWriteHook([](kv::CAtomicTarget&, const std::vector<uint8_t>&) {
        errno = ENOSPC;
        return false;
    });
    QPointer<QWidget> boxOwner;
    bool boxShown = false;
    kvtest::WhenModal<QFileDialog>("the save dialog", [](QFileDialog* dialog) {
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QVERIFY(name);
        name->setText(Out("failed.pvn"));  // typed, its completer would take the Return
        QTest::keyClick(name, Qt::Key_Return);
    });
    kvtest::WhenModal<QMessageBox>("the error box", [&](QMessageBox* box) {
        boxOwner = box->parentWidget();
        boxShown = true;
        QTest::keyClick(box, Qt::Key_Return);
    });
    QTest::mouseClick(w.Pane()->Button(kv::APhotoCommentPane::kSaveButton), Qt::LeftButton);
    QTRY_VERIFY(boxShown);
    kv::SetSaveWriteHook({});
    QCOMPARE(boxOwner.data(), static_cast<QWidget*>(w.Frame()));
    QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(w.Frame()));
    QVERIFY(!fs::exists(OutDir() + "failed.pvn"));
}

void AnoMainFrameTest::activeEditorTabIsRaised() {
    Window w;
    QVERIFY(w.Open(Out("four.pvn")));
    w.Show();
    CTabCtrlEx* tabs = w.ImagePane()->Tabs();
    for (int active = 0; active < 2; ++active) {
        tabs->setCurrentIndex(active);
        QCoreApplication::processEvents();
        const QImage shot = tabs->grab().toImage();
        // The active tab reaches the top of the band, the others start lower in the band's colour.
        for (int i = 0; i < tabs->count(); ++i) {
            const QRect r = tabs->tabRect(i);
            const QColor top = shot.pixelColor(r.center().x(), r.top() + 1);
            QCOMPARE(top == tabs->BandColor(), i != active);
        }
        QVERIFY(w.Frame()->grab().save(Out(active == 0 ? "tab_text.png" : "tab_sound.png")));
    }
}

void AnoMainFrameTest::editorsForgetTheLastDocument_data() {
    QTest::addColumn<QString>("next");
    QTest::addColumn<bool>("opens");
    QTest::newRow("another document") << Out("four.pvn") << true;
    QTest::newRow("a new document") << Out("photo.bmp") << true;
    QTest::newRow("closed by a failed open") << Out("not-a-document.pvn") << false;
}

void AnoMainFrameTest::editorsForgetTheLastDocument() {
    QFETCH(QString, next);
    QFETCH(bool, opens);
    WriteAll(Out("not-a-document.pvn"), "not a document");
    kv::CWave sound;
    sound.SetFormat(11025, 8);
    sound.AddBlock(std::vector<uint8_t>(1000, 0x80));
    QVERIFY(sound.SaveFile(OutDir() + "left.wav"));
    Boxes boxes;
    Window w;
    QVERIFY(w.Open(Out("four.pvn")));
    w.Show();
    kv::APhotoImgPane* pane = w.ImagePane();
    pane->TextEditor()->Edit()->setPlainText(QStringLiteral("left over"));
    pane->SoundEditor()->ShowFolder(OutDir());
    pane->SoundEditor()->List()->SelectPath(OutDir() + "left.wav", true);
    pane->ImageEditor()->ShowFolder(OutDir());
    pane->ImageEditor()->List()->SelectPath(OutDir() + "photo.bmp", true);
    QVERIFY(!pane->SoundEditor()->GetText().isEmpty() && pane->ImageEditor()->Preview().IsValid());

    QCOMPARE(w.Open(next) != nullptr, opens);
    QCOMPARE(pane->TextEditor()->GetText(), QString());
    QCOMPARE(pane->SoundEditor()->GetText(), QString());
    QCOMPARE(pane->ImageEditor()->GetText(), QString());
    QVERIFY(!pane->ImageEditor()->Preview().IsValid());
}

void AnoMainFrameTest::editorListsShowTheDocumentsFolder_data() {
    QTest::addColumn<QString>("file");
    QTest::newRow("a document: its folder") << QStringLiteral("documents/four.pvn");
    QTest::newRow("a new document: the photo's folder") << QStringLiteral("photos/photo.bmp");
}

void AnoMainFrameTest::editorListsShowTheDocumentsFolder() {
    QFETCH(QString, file);
    const QString path = Out(file.toStdString());
    const QString folder = QFileInfo(path).absolutePath();
    QDir().mkpath(folder);
    QFile::remove(path);
    QVERIFY(QFile::copy(Out(QFileInfo(path).fileName().toStdString()), path));
    Window w;
    QVERIFY(w.Open(path));
    QCOMPARE(QString::fromStdString(w.ImagePane()->SoundEditor()->Listing().Folder()), folder);
    QCOMPARE(QString::fromStdString(w.ImagePane()->ImageEditor()->Listing().Folder()), folder);
}

QTEST_MAIN(AnoMainFrameTest)
#include "ano_main_frame_test.moc"
