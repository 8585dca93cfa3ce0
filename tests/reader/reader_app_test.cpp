// The reader program end to end in its own configuration: view-only starts, its menus and keys, one
// reader per user beside the main program, its recent list and settings, the viewer without saving,
// its printing, its help page and its open dialog.

#include <QAbstractItemView>
#include <QClipboard>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <memory>

#include <climits>
#include <set>

#include "annotation/contents/ano_user_settings.h"
#include "annotation/contents/aphoto_comment_pane.h"
#include "annotation/contents/aphoto_tree.h"
#include "annotation/document/aphoto_doc_core.h"
#include "annotation/document/photo_doc_body.h"
#include "annotation/editors/aphoto_img_pane.h"
#include "annotation/print/aphoto_print_dlog.h"
#include "annotation/window/ano_doc_template.h"
#include "annotation/window/ano_main_frame.h"
#include "annotation/window/aphoto_doc.h"
#include "annotation/window/aphoto_view.h"
#include "base/res_text.h"
#include "base/shell_open.h"
#include "image/pixel_store.h"
#include "platform/command_ids.h"
#include "platform/framework/printing.h"
#include "platform/registry.h"
#include "platform/single_instance.h"
#include "reader/reader_app.h"
#include "tests/support/file_bytes_qt.h"
#include "tests/support/modal_driver.h"
#include "tests/support/posted_events.h"
#include "tests/support/private_user_dirs.h"
#include "ui/menu_bar.h"
#include "ui/owner_draw_button.h"
#include "ui/tool_bar_ex.h"
#include "ui/window_helpers.h"
#include "viewer/viewer_commands.h"
#include "viewer/viewer_doc_template.h"
#include "viewer/viewer_main_frame.h"
#include "viewer/viewer_view.h"

namespace {

// Commands that must turn up in no menu and no key table of the reader; menusKeysAndToolBar checks
// them against all the ids it gathers.
constexpr int kLeftOut[] = {57603, 57604, 32786, 57612};
// The command of the Edit menu's Paste and of the tool bar's paste button, used to send it and to
// find the button's index.
constexpr int kPasteCommand = 57637;

using kvtest::ReadAll;

// Taken before and after a run to show that a file's content stayed the same. A rewrite with equal
// bytes would not show here; where that matters the modification time is compared too.
QByteArray Hash(const QString& path) {
    return QCryptographicHash::hash(ReadAll(path), QCryptographicHash::Sha256);
}

// Replaces what the file held but keeps the permissions of an existing one, so a script made
// executable stays so when it is rewritten. QVERIFY returns from this helper alone: a failed open
// is recorded as a test failure while the caller runs on.
void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// The command ids of a menu's items, depth first, separators left out.
void CollectIds(const std::vector<MenuTemplateItem>& items, QList<int>& ids) {
    // An item with a popup counts as its children and its own id is not listed.
    for (const MenuTemplateItem& item : items) {
        if (!item.popup.empty())
            CollectIds(item.popup, ids);
        else if (item.id != 0)
            ids << item.id;
    }
}

QList<int> MenuIds(const std::vector<MenuTemplateItem>& items) {
    QList<int> ids;
    CollectIds(items, ids);
    return ids;
}

// The reader with a spy on the commands that reach the application.
class SpyReader : public CReaderApp {
public:
    using CReaderApp::CReaderApp;
    // Noted before it is passed on, so a command is seen even when the reader does nothing with
    // it. The key tests count on this: an empty list means that no command arrived.
    bool OnCommand(int id) override {
        commands << id;
        return CReaderApp::OnCommand(id);
    }
    QList<int> commands;
};

}  // namespace

// Drives CReaderApp inside the test process. initTestCase lays out one temporary folder that the
// tests share, so files written by one test are still there for the next. A test builds its own
// reader, starts it with InitInstance and ends it with ExitInstance, which also gives up the
// instance lock for the next reader. Qt Test calls init and cleanup around each test function and
// runs the functions in the order of their declaration.
class ReaderAppTest : public QObject {
    Q_OBJECT
private slots:
    // Runs once, before the first test. The private user folders and the temporary folder are set
    // before any reader exists, so settings, the instance socket and temporary files land below
    // dir_ and not in the user's own folders.
    void initTestCase() {
        QVERIFY(dir_.isValid());
        QVERIFY(kvtest::UsePrivateUserDirs(dir_.path()));
        for (const char* sub : {"docs", "tmp", "install/Importer", "list"})
            QVERIFY(QDir(dir_.path()).mkpath(sub));
        // Child processes inherit this. dir_ itself was created with the test object, so its own
        // place does not move.
        qputenv("TMPDIR", dir_.filePath("tmp").toUtf8());
        // AddressSanitizer reads its options as a program starts, so this reaches the child
        // processes started later and not the running test.
        qputenv("ASAN_OPTIONS", "detect_leaks=0");
        userReg_ = dir_.filePath("config/Kavero/user.reg");

        // The reader's own installation folder: the real importers and one that fails its data call.
        const QString stage = QStringLiteral(KAVERO_STAGE_DIR);
        for (const QString& plugin : {stage + "/Importer/BMP.IPL", stage + "/Importer/JPEG.IPL",
                                      QStringLiteral(KAVERO_FAKE_PLUGIN_DIR "/C_STATUS.Ipl")})
            QVERIFY(QFile::link(plugin, dir_.filePath("install/Importer/") + QFileInfo(plugin).fileName()));
        // The importers are looked up from this HomePath, which ends in a slash. The path has
        // forward slashes, which need no doubling inside a .reg value, unlike the backslashes of
        // the key.
        WriteFile(dir_.filePath("machine.reg"),
                  "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kavero\\KNReader]\n"
                  "\"HomePath\"=\"" +
                      dir_.filePath("install/").toUtf8() + "\"\n");
        kv::registry::SetMachineFilePath(dir_.filePath("machine.reg").toStdString());

        // The tool writes the sample document into the given folder. Most of the tests below start
        // from it, so a failure here stops the run.
        QCOMPARE(QProcess::execute(QStringLiteral(KAVERO_TOOL), {dir_.filePath("sample")}), 0);
        sample_ = dir_.filePath("sample/Sample.pvn");
        QVERIFY(QFile::exists(sample_));
        QVERIFY(QFile::copy(sample_, Doc("a.PVN")));
        QVERIFY(QFile::copy(sample_, Doc("b.pvn")));
        // The same document saved read-only.
        {
            // The span below points into these bytes, so they stay in scope until the document has
            // been saved.
            const QByteArray bytes = ReadAll(sample_);
            kv::PhotoDocBody body;
            body.Load(std::span(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size())));
            // The sample must not be marked read-only itself. Only then do the two files show
            // different things: the reader is view-only for an ordinary document as well as for
            // one saved that way.
            QCOMPARE(body.readOnly, 0);
            body.readOnly = 1;
            std::string error;
            QVERIFY2(kv::SavePhotoDocFile(body, Doc("ro.pvn").toStdString(), &error), error.c_str());
        }
        // Wider than high on purpose: a quarter turn gives 48x64, which viewerShowsButNeverSaves
        // can tell from the 64x48 it started with.
        QImage photo(64, 48, QImage::Format_RGB32);
        photo.fill(Qt::darkCyan);
        QVERIFY(photo.save(Doc("photo.jpg"), "JPG"));
        // A second image under its own name for the refused and dropped cases, so it can't be
        // mistaken for photo.jpg, which is really opened.
        QVERIFY(QFile::copy(Doc("photo.jpg"), Doc("x.jpg")));
        WriteFile(Doc("x.wav"), "RIFF");
        WriteFile(Doc("broken.sta"), "3");
    }

    // Answers message boxes in the user's place, so that no test waits for a click, and keeps
    // their texts. A test that expects silence checks that boxes_ is still empty.
    void init() {
        boxes_.clear();
        fw::SetMessageBoxHook([this](const fw::MessageBoxRequest& r) {
            boxes_ << r.text;
            return int(fw::IDOK);
        });
    }
    void cleanup() { fw::SetMessageBoxHook({}); }

    // readelf lists what the program itself asks for, ldd also what its libraries pull in.
    // Libraries loaded at run time show in neither; viewerShowsButNeverSaves looks for those in
    // the process's memory map.
    void linksNeitherColourLibrary() {
        const QString program = QStringLiteral(KAVERO_STAGE_DIR "/kavero-reader");
        for (const QStringList& command :
             {QStringList{"readelf", "-d", program}, QStringList{"ldd", program}}) {
            QProcess p;
            p.start(command.front(), command.mid(1));
            QVERIFY(p.waitForFinished(30000));
            const QByteArray out = p.readAllStandardOutput();
            // Shows that the tool really printed a listing. With empty output the two checks below
            // would pass for nothing.
            QVERIFY2(out.contains("libQt6Widgets"), out.constData());
            QVERIFY(!out.contains("libhuecore2"));
            QVERIFY(!out.contains("libdscproc2"));
        }
        // What mail attaches: the program under its attachment name, and the licence.
        const QString folder = QStringLiteral(KAVERO_STAGE_DIR "/Reader/");
        // The whole list of files is compared, so an extra file in the folder fails as well as a
        // lacking one. entryList sorts by name, which fixes the order.
        QCOMPARE(QDir(folder).entryList(QDir::Files),
                 (QStringList{"EULA.txt", "Kavero Notaviser Reader.exe"}));
        // The attachment name comes from the text resources, so this also ties the resource to the
        // file name in the folder.
        QCOMPARE(Hash(folder + kv::ResText(6284)), Hash(program));
        QVERIFY(!ReadAll(folder + kv::ResText(6295)).isEmpty());
    }

    // Starts the reader on an ordinary and on a read-only document and tries the ways to save, by
    // button and by key, then closes through the Exit button. The second half starts it with files
    // that are no documents.
    void documentsOpenViewOnly() {
        for (const QString& path : {sample_, Doc("ro.pvn")}) {
            // Compared again at the end of the round, after the reader has shut down.
            const QByteArray before = Hash(path);
            SpyReader app({"-Embedding", path});
            QVERIFY(app.InitInstance());
            auto* doc = static_cast<CAPhotoDoc*>(app.AnnotationTemplate()->GetDocument());
            QVERIFY(doc);
            QCOMPARE(doc->PathName(), path);
            QVERIFY(doc->IsReadOnly());
            QVERIFY(!doc->IsModified());
            auto* frame = app.AnnotationTemplate()->CurrentFrame();
            QCOMPARE(app.MainWindow(), frame);
            QVERIFY(frame->isVisible());
            QVERIFY(frame->windowTitle().contains("Kavero Notaviser Reader"));

            // Save and Create mail stay disabled and do nothing when pressed anyway.
            kv::APhotoCommentPane* pane = frame->View()->CommentPane();
            // Brings the buttons up to date at once, so the states read below belong to the
            // document just opened.
            pane->UpdateButtons();
            for (int button : {kv::APhotoCommentPane::kSaveButton, kv::APhotoCommentPane::kMailButton}) {
                QVERIFY(!pane->Button(button)->isEnabled());
                pane->Button(button)->click();
            }
            // Neither the save nor the new-document keys do anything.
            app.commands.clear();
            for (QKeyCombination key : {QKeyCombination(Qt::ControlModifier, Qt::Key_S),
                                        QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_S),
                                        QKeyCombination(Qt::ControlModifier, Qt::Key_N)})
                QTest::keyClick(frame, key.key(), key.keyboardModifiers());
            QVERIFY(kvtest::DeliverPostedEvents());  // commands the keys posted have arrived
            QCOMPARE(app.commands, QList<int>());
            QVERIFY(!doc->IsModified());
            QVERIFY(boxes_.isEmpty());
            if (path == sample_) {
                frame->resize(1000, 700);
                frame->grab().save("/tmp/32_reader_document.png");
            }
            // The pane's Exit button reaches the application, which closes the window.
            pane->Button(kv::APhotoCommentPane::kExitButton)->click();
            // The button's command and the closing of the window need not be done when click()
            // returns. QTRY_VERIFY keeps the event loop running until they are.
            QTRY_VERIFY(app.commands.contains(57665));
            QTRY_VERIFY(!app.AnnotationTemplate()->GetDocument());  // closed with its window
            app.ExitInstance();
            // Checked after ExitInstance, so a write made while closing would be caught too.
            QCOMPARE(Hash(path), before);
        }

        // Anything else: 6173, and an empty window instead of an end.
        for (const char* name : {"x.wav", "x.jpg"}) {
            boxes_.clear();
            CReaderApp app({"-Embedding", Doc(name)});
            // A refused file is no failed start: InitInstance still returns true and leaves the
            // message and an untitled document.
            QVERIFY(app.InitInstance());
            QCOMPARE(boxes_, QStringList{kv::ResText(6173)});
            QVERIFY(app.MainWindow() && app.MainWindow()->isVisible());
            fw::Document* doc = app.AnnotationTemplate()->GetDocument();
            QVERIFY(doc);
            QVERIFY(doc->PathName().isEmpty());
            QVERIFY(!doc->IsModified());
            // The image is not passed on to the viewer either, although the viewer could show it.
            QVERIFY(!app.ViewerTemplate()->GetDocument());
            QVERIFY(!app.RecentFiles().contains(Doc(name)));
            app.ExitInstance();
        }
    }

    // Goes through the static menu and key tables first, then presses the same keys in a running
    // viewer window. The tables show what is offered, the key presses what really reaches the
    // application.
    void menusKeysAndToolBar() {
        QCOMPARE(MenuIds(CAnoMainFrame::MenuLayout()),
                 (QList<int>{314, 57609, 57616, 57665, 57643, 57635, 57634, 57637, 249, 250,   301,   252,
                             253, 59392, 59393, 258,   259,   260,   261,   263,   241, 32811, 57664, 227}));
        const std::vector<MenuTemplateItem> viewerMenu = ViewerMenu();
        // The first top-level menu of the viewer holds two commands and nothing else.
        QCOMPARE(MenuIds(viewerMenu.front().popup), (QList<int>{57602, 57665}));
        QList<int> ids = MenuIds(CAnoMainFrame::MenuLayout()) + MenuIds(viewerMenu);
        // The commands of the key tables join those of the menus, so a left-out command is found
        // even if a key alone could reach it.
        for (const auto& table : {CAnoMainFrame::Accelerators(), ViewerAccelerators()}) {
            for (const AccelEntry& entry : table) {
                ids << entry.command;
                QVERIFY(entry.key != QKeyCombination(Qt::ControlModifier, Qt::Key_S));
                QVERIFY(entry.key != QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_S));
                QVERIFY(entry.key != QKeyCombination(Qt::ControlModifier, Qt::Key_N));
            }
        }
        for (int id : kLeftOut) QVERIFY2(!ids.contains(id), qPrintable(QString::number(id)));
        // The rotate items carry no key texts.
        for (const MenuTemplateItem& top : viewerMenu)
            for (const MenuTemplateItem& item : top.popup)
                for (const MenuTemplateItem& sub : item.popup)
                    if (sub.id == ID_ROTATE_LEFT || sub.id == ID_ROTATE_RIGHT)
                        QVERIFY(!sub.text.contains('\t'));

        SpyReader app({"-Embedding", sample_});
        QVERIFY(app.InitInstance());
        // The viewer is opened beside the annotation window; its frame and tool bar exist from
        // here on.
        QVERIFY(app.ViewerTemplate()->OpenDocumentFile(Doc("photo.jpg"), true));
        auto* viewer = qobject_cast<CViewerMainFrame*>(app.ViewerTemplate()->GetFrame());
        QVERIFY(viewer);
        CToolBarEx* bar = viewer->ToolBar();
        QCOMPARE(bar->ButtonCount(), 10);
        QCOMPARE(bar->GetItemId(0), ID_VIEWER_FILE_CLOSE);
        QCOMPARE(bar->GetItemId(9), ID_ROTATE_RIGHT);
        // A bar with the same commands and an assumed same button size serves as the measure. The
        // viewer's first button must start 5 pixels to the right of where the plain bar puts it,
        // whatever margin the bar class itself adds.
        CToolBarEx plain;
        plain.SetSizes(QSize(31, 30), QSize(24, 24));
        plain.SetButtons(ViewerToolBarCommands());
        QCOMPARE(bar->GetItemRect(0).left(), plain.GetItemRect(0).left() + 5);

        app.commands.clear();
        for (QKeyCombination key : {QKeyCombination(Qt::ControlModifier, Qt::Key_S),
                                    QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_S),
                                    QKeyCombination(Qt::ControlModifier, Qt::Key_N)})
            QTest::keyClick(viewer, key.key(), key.keyboardModifiers());
        QVERIFY(kvtest::DeliverPostedEvents());  // commands the keys posted have arrived
        QCOMPARE(app.commands, QList<int>());

        // Ctrl+O is the viewer's own open.
        bool asked = false;
        // Set up before the key press: the dialog runs its own event loop, and keyClick does not
        // return until something closes it. Rejecting it leaves the shown image alone.
        kvtest::WhenModal<QFileDialog>("the open dialog", [&asked](QFileDialog* d) {
            asked = true;
            d->reject();
        });
        QTest::keyClick(viewer, Qt::Key_O, Qt::ControlModifier);
        // No waiting is needed, as the dialog has come and gone within the key press.
        QVERIFY(asked);
        app.ExitInstance();
    }

    // Follows the pane's Open button to the dialog, then shows that the font command is out of
    // reach both on the tool bar and when it is sent directly.
    void paneOpensAndFontsStayAsTheyAre() {
        SpyReader app({"-Embedding", sample_});
        QVERIFY(app.InitInstance());
        auto* frame = app.AnnotationTemplate()->CurrentFrame();
        kv::APhotoCommentPane* pane = frame->View()->CommentPane();
        // The Open button brings the reader's open dialog, as Ctrl+O does.
        bool asked = false;
        kvtest::WhenModal<QFileDialog>("the reader's open dialog", [&asked](QFileDialog* d) {
            asked = true;
            d->reject();
        });
        pane->Button(kv::APhotoCommentPane::kOpenButton)->click();
        // The button's command may still be on its way when click() returns, so the event loop
        // runs until the dialog has been seen.
        QVERIFY(QTest::qWaitFor([&asked] { return asked; }, 20000));
        QVERIFY(app.commands.contains(ID_ANO_FILE_OPEN));

        // With a content current, its font is still no change a viewer may make: the tool bar has
        // no Font button, its neighbours close up, and the command does nothing.
        QVERIFY(pane->GetRootCount() > 0);
        // Contents count from 1. One has to be current, or the font command could be idle merely
        // because nothing is selected.
        pane->Tree()->SetCurrentItem(1, true, false);
        // Runs the frame's periodic update now, so the tool bar reflects the new selection without
        // a wait.
        frame->OnTimer();
        CToolBarEx* bar = frame->ToolBar();
        const int font = bar->CommandToIndex(202);
        // The hidden button keeps its index and gets an empty rectangle, so font - 1 and font + 1
        // are still its neighbours.
        QVERIFY(bar->GetItemRect(font).isNull());
        // QRect's right() is the last column inside: a button at 0 that is 31 wide has right() 30,
        // and the next one starts at 31.
        QCOMPARE(bar->GetItemRect(font + 1).left(), bar->GetItemRect(font - 1).right() + 1);
        int dialogs = 0;
        CAPhotoView::SetFontDialog(
            [&dialogs](QWidget*, kv::ContentFont&, uint32_t&) { return ++dialogs > 0; });
        const kv::ContentFont before = pane->GetCurrentContent().Font();
        frame->View()->OnCommand(202);
        // Removed before the checks, because a failing check returns at once and would leave a
        // dialog function that refers to the dead local counter.
        CAPhotoView::SetFontDialog({});
        QCOMPARE(dialogs, 0);
        QCOMPARE(pane->GetCurrentContent().Font().height, before.height);
        app.ExitInstance();
    }

    // Nothing reaches the title or the contents of the view-only window, whatever the route.
    void viewOnlyRefusesEveryRouteIn() {
        // Takes the title and the list of contents as they are, runs one way of changing them
        // after another and compares after each. The routes go through real events and commands
        // and not through setters, so they meet the same barriers as a user.
        SpyReader app({"-Embedding", sample_});
        QVERIFY(app.InitInstance());
        auto* frame = app.AnnotationTemplate()->CurrentFrame();
        frame->activateWindow();
        // Keyboard focus goes to a widget of the active window, so the typing and pasting routes
        // would prove nothing in an inactive one.
        QVERIFY(QTest::qWaitForWindowActive(frame));
        kv::APhotoCommentPane* pane = frame->View()->CommentPane();
        kv::CAPhotoTree* tree = pane->Tree();
        QLineEdit* title = pane->TitleEdit();
        const QString titleBefore = title->text();
        const QStringList contentsBefore = Contents(tree);
        // The drag needs a second content to land on.
        QVERIFY(tree->GetRootCount() > 1);
        CToolBarEx* bar = frame->ToolBar();
        // Puts a text on the clipboard and the focus on the title, so that a paste has something
        // to insert and a place to insert it.
        const auto pasteText = [title] {
            QApplication::clipboard()->setText(QStringLiteral("pasted"));
            title->setFocus();
        };
        // The name is what a failing check prints, so it tells which way in was open. The
        // functions hold pointers to widgets of this reader and must run before ExitInstance.
        const struct {
            const char* route;
            std::function<void()> act;
        } routes[] = {
            {"typing",
             [title] {
                 title->setFocus();
                 QTest::keyClicks(title, QStringLiteral("typed"));
             }},
            {"Ctrl+V",
             [&] {
                 pasteText();
                 QTest::keyClick(title, Qt::Key_V, Qt::ControlModifier);
             }},
            {"Paste of the Edit menu",
             [&] {
                 pasteText();
                 kv::SendCommand(frame, kPasteCommand);
             }},
            {"Paste of the tool bar",
             [&] {
                 pasteText();
                 // Updates the button for the new clipboard and focus before it is clicked, as a
                 // user would find it.
                 frame->OnTimer();
                 QTest::mouseClick(bar, Qt::LeftButton, {},
                                   bar->GetItemRect(bar->CommandToIndex(kPasteCommand)).center());
             }},
            {"Paste of the context menu",
             [&] {
                 pasteText();
                 // The menu belongs to the caller, hence the unique_ptr. Paste is found by its
                 // object name, since the shown text depends on the language. If the menu has no
                 // such action, this route does nothing.
                 std::unique_ptr<QMenu> menu(title->createStandardContextMenu());
                 for (QAction* action : menu->actions())
                     if (action->objectName() == QStringLiteral("edit-paste"))
                         action->trigger();
             }},
            {"drop",
             [title] {
                 // Both events keep a mere pointer to the data, so it has to live until the drop
                 // has been handled.
                 QMimeData data;
                 data.setText(QStringLiteral("dropped"));
                 const QPoint at = title->rect().center();
                 // A drop is preceded by a drag enter, and the two are sent in that order to look
                 // like a real one.
                 QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
                 QCoreApplication::sendEvent(title, &enter);
                 QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
                 QCoreApplication::sendEvent(title, &drop);
             }},
            {"input method",
             [title] {
                 title->setFocus();
                 // The platform's input context composes only into a focus object that takes it.
                 QWidget* focus = QApplication::focusWidget();
                 if (!focus || !focus->inputMethodQuery(Qt::ImEnabled).toBool())
                     return;
                 QInputMethodEvent compose;
                 // A commit string is finished text that goes in at once, with no composing stage
                 // before it.
                 compose.setCommitString(QStringLiteral("入力"));
                 QCoreApplication::sendEvent(focus, &compose);
             }},
            {"dragging a content below another",
             [tree] {
                 // Rows count from 1 like the contents, so GetCount() is the last row: the first
                 // content is dragged onto the last.
                 const QPoint from = tree->GetRowRect(1).center(),
                              to = tree->GetRowRect(tree->GetCount()).center();
                 // Mouse events of a scrolling view go to its viewport, and the row rectangles are
                 // used in that widget's coordinates.
                 QWidget* surface = tree->viewport();
                 QTest::mousePress(surface, Qt::LeftButton, {}, from);
                 // Built by hand so that the left button counts as held during the move. Button()
                 // is NoButton, as no button changes in a move; the pressed one stands in the
                 // buttons argument.
                 QMouseEvent move(QEvent::MouseMove, QPointF(to), QPointF(surface->mapToGlobal(to)),
                                  Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
                 QCoreApplication::sendEvent(surface, &move);
                 QTest::mouseRelease(surface, Qt::LeftButton, {}, to);
             }},
            {"pasting a picture",
             [&] {
                 QImage picture(40, 30, QImage::Format_RGB32);
                 picture.fill(Qt::red);
                 QApplication::clipboard()->setImage(picture);
                 tree->setFocus();
                 QTest::keyClick(tree, Qt::Key_V, Qt::ControlModifier);
             }},
        };
        for (const auto& r : routes) {
            r.act();
            // Lets posted commands and events take effect before the comparison, so a late change
            // is blamed on the route that caused it.
            QCoreApplication::processEvents();
            QVERIFY2(title->text() == titleBefore && Contents(tree) == contentsBefore &&
                         app.AnnotationTemplate()->GetDocument()->PathName() == sample_,
                     r.route);
        }
        // Asked after the last route, to catch a change that shows in neither the title nor the
        // contents.
        QVERIFY(!app.AnnotationTemplate()->GetDocument()->IsModified());
        QVERIFY(boxes_.isEmpty());
        app.ExitInstance();
    }

    // A picture on the clipboard changes nothing in the reader's window, a document shown or the
    // empty window a refused file leaves: its paste stays grey in the menu and on the tool bar.
    void pasteOfAPictureIsGreyed() {
        QImage picture(16, 16, QImage::Format_RGB32);
        picture.fill(Qt::red);
        for (const QString& start : {sample_, Doc("x.jpg")}) {
            boxes_.clear();
            SpyReader app({"-Embedding", start});
            QVERIFY(app.InitInstance());
            auto* frame = app.AnnotationTemplate()->CurrentFrame();
            QApplication::clipboard()->setImage(picture);
            // Makes sure the picture really is on the clipboard. Otherwise Paste would be grey for
            // lack of anything to paste.
            QVERIFY(QApplication::clipboard()->mimeData()->hasImage());
            // The pointer crossed the photo: the pane keeps an empty shown area behind.
            kv::CImageCtrl* ctrl = frame->View()->ImagePane()->ImageCtrl();
            // A local object handed over by pointer, valid for the length of the emit.
            kv::ImageCtrlNotify left{ctrl, kv::APhotoImgPane::kImageCtrlId, kv::ICN_MOUSELEAVE, nullptr};
            emit frame->View()->ImagePane()->ImageNotify(&left);
            // The tool bar takes its state from this update, whereas the menu's state is asked for
            // directly below.
            frame->OnTimer();
            QVERIFY2(!kv::UpdateCommand(frame, kPasteCommand).enabled, qPrintable(start));
            CToolBarEx* bar = frame->ToolBar();
            // The state is a set of bits, and the enabled bit alone is tested.
            QVERIFY2(!(bar->GetButtonState(bar->CommandToIndex(kPasteCommand)) & TBSTATE_ENABLED), qPrintable(start));
            QApplication::clipboard()->clear();
            app.ExitInstance();
        }
    }

    void readerWhoseHolderNeverAnswersShowsItsOwnDocument() {
        // A reader holds the lock but cannot be reached (its socket could not be made): the start
        // does not drop its document but runs beside it and shows the document itself.
        kv::SingleInstance holder(QString::fromLatin1(CReaderApp::kAppId));
        // Takes the reader's own lock name within this process, so the reader below finds it in
        // use. holder is declared first and so is destroyed after the reader, which keeps the lock
        // taken throughout.
        QVERIFY(holder.TryAcquire(0));
        CReaderApp app({"-Embedding", sample_});
        QVERIFY(app.InitInstance());
        // Shows that the reader really ran into the taken lock and did not simply start as the
        // first one.
        QVERIFY(!app.HoldsInstanceLock());
        QCOMPARE(app.AnnotationTemplate()->GetDocument()->PathName(), sample_);
        app.ExitInstance();
    }

    // One reader lives in the test process and others are started as real programs against it. The
    // parts build on each other: the hand-overs, then a foreign user's attempt, the main program
    // beside it, and last a reader that is killed. Activations() counts the hand-overs this reader
    // has accepted.
    void oneReaderPerUser() {
        CReaderApp app({"-Embedding", sample_});
        QVERIFY(app.InitInstance());
        QVERIFY(app.HoldsInstanceLock());

        // A second reader brings this one forward and hands its document over, given by a path
        // relative to its own folder; without one this reader keeps what it shows.
        // A file that cannot be read, missing or damaged, leaves the shown document and says so.
        const QStringList readFailed{kv::ResText(6129)};
        // The rows run in order and depend on it: after the second one b.pvn is on show and has to
        // stay there through the two failing ones.
        const struct {
            QStringList args;
            QString shown;
            QStringList boxes;
        } starts[] = {
            {{"-Embedding"}, sample_, {}},
            {{"-Embedding", "b.pvn"}, Doc("b.pvn"), {}},
            {{"-Embedding", "missing.pvn"}, Doc("b.pvn"), readFailed},
            {{"-Embedding", "damaged.pvn"}, Doc("b.pvn"), readFailed},
        };
        // Exists but holds no document, so it fails while being read, where missing.pvn fails for
        // want of a file. Both must give the same message.
        WriteFile(Doc("damaged.pvn"), "no document at all");
        int started = 0;
        for (const auto& start : starts) {
            boxes_.clear();
            QProcess second;
            second.setProcessChannelMode(QProcess::ForwardedChannels);
            // The bare file names are meant relative to this folder. The test process has another
            // working folder, so a name passed on unresolved would not be found.
            second.setWorkingDirectory(dir_.filePath("docs"));
            second.start(QStringLiteral(KAVERO_STAGE_DIR "/kavero-reader"), start.args);
            QVERIFY(second.waitForStarted());
            // QTRY runs this process's event loop while it waits. A plain waitForFinished() would
            // block it, and the second reader would wait for an answer this one can't give.
            QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 20000);
            QCOMPARE(second.exitCode(), 0);
            // The second start has its answer before this reader opens its file.
            ++started;
            // Each start counts as one activation, even the first, which brings no document.
            QTRY_COMPARE(app.Activations(), started);
            // In the failing rows this holds from the beginning, as b.pvn is already on show.
            // There the wait for the message below is what lets the attempt finish.
            QTRY_COMPARE(app.AnnotationTemplate()->GetDocument()->PathName(), start.shown);
            QTRY_COMPARE(boxes_, start.boxes);
            // Looked at again once the messages are in, in case the failed load replaced the
            // document after the first check.
            QCOMPARE(app.AnnotationTemplate()->GetDocument()->PathName(), start.shown);
        }
        QVERIFY(app.AnnotationTemplate()->CurrentFrame()->windowTitle().startsWith("b.pvn"));
        QVERIFY(static_cast<CAPhotoDoc*>(app.AnnotationTemplate()->GetDocument())->IsReadOnly());
        QVERIFY(!app.ViewerTemplate()->GetDocument());

        // Another user's activation is refused (only root can make such a peer).
        if (::geteuid() == 0) {
            const QString socket = dir_.filePath("runtime/") + CReaderApp::kAppId + ".sock";
            // Kept to be restored below. Another user needs execute permission on each folder
            // along the path and write permission on the socket to connect. They are granted so
            // that the refusal has to come from the reader and not from the file system.
            const QFileDevice::Permissions top = QFile::permissions(dir_.path());
            QFile::setPermissions(dir_.path(), top | QFileDevice::ExeOther);
            QFile::setPermissions(dir_.filePath("runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                                QFileDevice::ExeOwner |
                                                                QFileDevice::ExeOther);
            QFile::setPermissions(socket, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                              QFileDevice::ReadOther | QFileDevice::WriteOther);
            const QByteArray path = QFile::encodeName(socket);
            // The path is encoded before the fork, and the child keeps to system calls and _exit.
            // A normal exit would run this process's cleanup a second time, in the child.
            const pid_t child = ::fork();
            if (child == 0) {
                // The group goes first: once the user id is no longer root's, the group can't be
                // changed any more. Exit code 2 marks a failure here, 3 a failed connect.
                if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                    ::_exit(2);
                const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
                sockaddr_un addr{};
                addr.sun_family = AF_UNIX;
                // addr was zeroed and at most its size less one byte is copied, so the path stays
                // terminated.
                std::memcpy(addr.sun_path, path.constData(),
                            std::min<size_t>(path.size(), sizeof(addr.sun_path) - 1));
                if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0)
                    ::_exit(3);
                ::signal(SIGPIPE, SIG_IGN);
                const char activate[8] = {};  // command 0, no text
                // The reader may hang up before or after the write, and both count as a refusal.
                // With SIGPIPE ignored, a closed socket makes write fail instead of ending the
                // child. A read of 0 or less means no answer and gives exit code 0; any answer
                // gives 5.
                if (::write(fd, activate, sizeof(activate)) == static_cast<ssize_t>(sizeof(activate))) {
                    char answer[4];
                    ::_exit(::read(fd, answer, sizeof(answer)) <= 0 ? 0 : 5);
                }
                ::_exit(0);
            }
            QVERIFY(child > 0);
            int status = -1;
            // Polls without blocking and lets the event loop run in between. This process is the
            // one that has to deal with the connection, and a blocking waitpid would leave the
            // child waiting in read.
            QVERIFY(QTest::qWaitFor([&] { return ::waitpid(child, &status, WNOHANG) == child; }, 10000));
            // Put back before the result is judged, so a failing check doesn't leave the folders
            // open.
            QFile::setPermissions(dir_.path(), top);
            QFile::setPermissions(dir_.filePath("runtime"),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            // The exit code means something only when the child ended by itself and not by a
            // signal.
            QVERIFY(WIFEXITED(status));
            QCOMPARE(WEXITSTATUS(status), 0);
            // Still the four from the table above: the foreign attempt was not counted.
            QCOMPARE(app.Activations(), 4);
        }

        // The main program runs beside it.
        QProcess main;
        main.setProcessChannelMode(QProcess::ForwardedChannels);
        auto env = QProcessEnvironment::systemEnvironment();
        // The trace file is set for this one process. Its text tells when the main window has been
        // shown, which can't be seen from outside otherwise.
        env.insert("KAVERO_TRACE_FILE", dir_.filePath("main.txt"));
        main.setProcessEnvironment(env);
        main.start(QStringLiteral(KAVERO_STAGE_DIR "/kavero-notaviser"), {"-Embedding"});
        QVERIFY(main.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(ReadAll(dir_.filePath("main.txt")).contains("ShowMainWindow"), 30000);
        // Still running after its window came up, so it did not take the reader for another copy
        // of itself and quit.
        QCOMPARE(main.state(), QProcess::Running);
        main.kill();
        QVERIFY(main.waitForFinished());
        app.ExitInstance();
        // The lock has to be free here, or the program started next would hand over to this reader
        // instead of holding the lock itself.
        QVERIFY(!app.HoldsInstanceLock());

        // A killed reader leaves nothing that stops the next one.
        QProcess killed;
        killed.setProcessChannelMode(QProcess::ForwardedChannels);
        killed.start(QStringLiteral(KAVERO_STAGE_DIR "/kavero-reader"), {"-Embedding"});
        QVERIFY(killed.waitForStarted());
        const QString socket = dir_.filePath("runtime/") + CReaderApp::kAppId + ".sock";
        // The socket file appears once the reader listens. The result is kept and checked later,
        // so that the process is killed even when the wait runs out.
        const bool listening = QTest::qWaitFor([&] { return QFileInfo::exists(socket); }, 30000);
        // kill() ends it without any chance to clean up, so whatever it left on disk is what the
        // next reader has to cope with.
        killed.kill();
        QVERIFY(killed.waitForFinished());
        QVERIFY(listening);
        CReaderApp next({"-Embedding"});
        QVERIFY(next.InitInstance());
        QVERIFY(next.HoldsInstanceLock());
        // The new reader is a first start and not the receiver of one.
        QCOMPARE(next.Activations(), 0);
        next.ExitInstance();
    }

    // Runs one reader that fills the recent list and changes a setting, reads the stored file
    // after it has ended, then starts a second one to see that both come back. The main program's
    // keys in the same file are compared before and after.
    void recentListAndSettings() {
        // Earlier tests opened documents too, and their entries would otherwise show up in the
        // list.
        QFile::remove(userReg_);
        // Values of the main program that the reader must leave alone.
        kv::registry::SetString(kv::RegistryRoot::CurrentUser, "Software\\Kavero\\7321\\Recent File List",
                                "File1", "/main/doc.pvn");
        kv::registry::SetString(kv::RegistryRoot::CurrentUser, "SOFTWARE\\Kavero\\7321\\Preference",
                                "UserName", "MainUser");
        const QByteArray mainBefore = MainSections();
        // Shows that the snapshot holds something; two empty ones would compare equal as well.
        QVERIFY(mainBefore.contains("MainUser"));

        {
            CReaderApp app({"-Embedding"});
            QVERIFY(app.InitInstance());
            QVERIFY(app.OpenChosenPath(Doc("a.PVN")));
            QVERIFY(app.OpenChosenPath(Doc("b.pvn")));
            // The image opens but must not enter the list, which is for documents. The newest
            // document comes first.
            QVERIFY(app.ViewerTemplate()->OpenDocumentFile(Doc("photo.jpg"), true));
            QCOMPARE(app.RecentFiles(), (QStringList{Doc("b.pvn"), Doc("a.PVN")}));
            // An image chosen for the annotation window is refused and leaves the document shown.
            QVERIFY(app.OpenChosenPath(Doc("x.jpg")));
            // OpenChosenPath returns true here although the image is refused. The message and the
            // unchanged document tell the outcome, not the result.
            QCOMPARE(boxes_, QStringList{kv::ResText(6173)});
            QCOMPARE(app.AnnotationTemplate()->GetDocument()->PathName(), Doc("b.pvn"));
            QCOMPARE(app.RecentFiles().size(), 2);
            // The File menu lists the recent documents.
            auto* frame = app.AnnotationTemplate()->CurrentFrame();
            QMenu* file = frame->MenuBar().Item(0).submenu;
            // Stands for opening the menu by hand, which is when the recent entries are filled in.
            emit file->aboutToShow();
            QStringList recent;
            // Recent entries are told by the command id in their data: four ids from
            // kRecentFileFirst on. The ampersand in the expected texts marks the digit as the key
            // for the entry.
            for (QAction* action : file->actions())
                if (action->data().toInt() >= CReaderApp::kRecentFileFirst &&
                    action->data().toInt() < CReaderApp::kRecentFileFirst + 4)
                    recent << action->text();
            QCOMPARE(recent, (QStringList{"&1 " + Doc("b.pvn"), "&2 " + Doc("a.PVN")}));
            // Changed in memory; the file is read after ExitInstance, by which time it has to be
            // stored.
            AnoUserSettings().UserName = QStringLiteral("ReaderUser");
            app.ExitInstance();
        }
        const QByteArray text = ReadAll(userReg_);
        QVERIFY(text.contains("KNReader\\Recent File List]"));
        QVERIFY(text.contains(Doc("b.pvn").toUtf8()));
        QVERIFY(!text.contains("photo.jpg"));
        QVERIFY(text.contains("\"ReaderUser\""));
        // The reader stored its own values in the same file, and the main program's sections must
        // read as they did before.
        QCOMPARE(MainSections(), mainBefore);

        CReaderApp again({"-Embedding"});
        QVERIFY(again.InitInstance());
        QCOMPARE(again.RecentFiles(), (QStringList{Doc("b.pvn"), Doc("a.PVN")}));
        QCOMPARE(AnoUserSettings().UserName, QStringLiteral("ReaderUser"));
        again.ExitInstance();
    }

    // Walks one viewer through its whole life: an image out of a document, one chosen in the
    // dialog, a failed load, rotating, a drop, printing and closing. Along the way the file on
    // disk must not be touched and no message may ask about saving.
    void viewerShowsButNeverSaves() {
        CReaderApp app({"-Embedding", sample_});
        QVERIFY(app.InitInstance());
        auto* frame = app.AnnotationTemplate()->CurrentFrame();
        kv::APhotoCommentPane* pane = frame->View()->CommentPane();
        // 0 means none found yet, since contents count from 1. The loop stops at the first image,
        // and that content stays current, which is what the open command below works on.
        int image = 0;
        for (int i = 1; i <= pane->Tree()->GetCount() && !image; ++i) {
            pane->Tree()->SetCurrentItem(i, true, false);
            if (pane->GetCurrentContent().Kind() == kv::kContentImage)
                image = i;
        }
        QVERIFY(image);
        frame->OnCommand(ID_OPENIMAGEANO);
        auto* doc = static_cast<CViewerDoc*>(app.ViewerTemplate()->GetDocument());
        QVERIFY(doc && doc->MainImage().IsValid());
        auto* viewer = qobject_cast<CViewerMainFrame*>(app.ViewerTemplate()->GetFrame());
        viewer->resize(800, 600);
        viewer->grab().save("/tmp/32_reader_viewer.png");
        // Showing images loaded neither colour library.
        const QByteArray maps = ReadAll("/proc/self/maps");
        QVERIFY(!maps.isEmpty());
        QVERIFY(!maps.contains("libhuecore2"));
        QVERIFY(!maps.contains("libdscproc2"));

        // A JPEG chosen with Ctrl+O reads directly: the file dialog is the only dialog shown.
        QStringList dialogs;
        // Waits for any QDialog and not just the file dialog, so that a further one, such as a
        // question before reading, would be recorded and closed and then fail the comparison.
        QPointer<QTimer> watch = kvtest::WhenModal<QDialog>("the open dialog", [&](QDialog* d) {
            dialogs << d->metaObject()->className();
            if (auto* files = qobject_cast<QFileDialog*>(d)) {
                // Typed, as selectFile() leaves a focused name field alone and waits for the folder's
                // listing.
                files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(Doc("photo.jpg"));
                d->accept();
            } else {
                d->reject();
            }
        });
        QTest::keyClick(viewer, Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(dialogs, QStringList{"QFileDialog"});
        // Ends the watch before the later dialogs, which it would otherwise catch while holding a
        // reference to this list. If it has already gone, the pointer is null and the delete does
        // nothing.
        delete watch.data();
        // Asked for again, as opening a file may have put another document in place of the first.
        doc = static_cast<CViewerDoc*>(app.ViewerTemplate()->GetDocument());
        QCOMPARE(doc->PathName(), Doc("photo.jpg"));
        QVERIFY(doc->MainImage().IsValid());
        // Called on the document directly, so the return value can be checked along with the
        // message.
        QVERIFY(!doc->OnOpenDocument(Doc("broken.sta")));
        QCOMPARE(boxes_, QStringList{kv::ResText(6049)});

        // Rotating, then closing asks nothing and leaves the file as it was.
        boxes_.clear();
        // Starts afresh from the file after the failed load, so that the rotation begins at the
        // stored position. The frame is fetched again below for the same reason as the document.
        QVERIFY(app.ViewerTemplate()->OpenDocumentFile(Doc("photo.jpg"), true));
        viewer = qobject_cast<CViewerMainFrame*>(app.ViewerTemplate()->GetFrame());
        struct stat before {};
        // Taken before anything is done to the image, and compared with the state after the window
        // has closed.
        QCOMPARE(::stat(QFile::encodeName(Doc("photo.jpg")).constData(), &before), 0);
        const QByteArray bytes = ReadAll(Doc("photo.jpg"));
        QTest::keyClick(viewer, Qt::Key_R, Qt::ControlModifier);
        QCOMPARE(viewer->View()->GetRotatedSize(), QSize(48, 64));
        // Rotating changes the view and not the document, so closing has nothing to ask about.
        QVERIFY(!app.ViewerTemplate()->GetDocument()->IsModified());

        // A dropped JPEG opens nothing.
        QMimeData drop;
        drop.setUrls({QUrl::fromLocalFile(Doc("x.jpg"))});
        // The handler is called directly with a file URL, as if the image had been dropped on the
        // view. The path must still be that of the image opened before.
        viewer->View()->OnImageDrop(&drop);
        QCOMPARE(app.ViewerTemplate()->GetDocument()->PathName(), Doc("photo.jpg"));

        // Ctrl+P opens the print dialog (on a PDF printer: nothing is printed here).
        auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(dir_.filePath("never.pdf"));
        // The printer is handed over to the framework; with nullptr below it is taken away again,
        // so that no later test prints to it.
        fw::SetCurrentPrinter(std::move(printer));
        bool printDialog = false;
        kvtest::WhenModal<QDialog>("the print dialog", [&printDialog](QDialog* d) {
            printDialog = true;
            d->reject();
        });
        QTest::keyClick(viewer, Qt::Key_P, Qt::ControlModifier);
        QTRY_VERIFY(printDialog);
        fw::SetCurrentPrinter(nullptr);

        kv::SendCommand(viewer, ID_VIEWER_FILE_CLOSE);
        QTRY_VERIFY(!app.ViewerTemplate()->GetDocument());
        // Covers everything since the list was cleared before the rotation, the closing included.
        QVERIFY(boxes_.isEmpty());
        struct stat after {};
        QCOMPARE(::stat(QFile::encodeName(Doc("photo.jpg")).constData(), &after), 0);
        QCOMPARE(ReadAll(Doc("photo.jpg")), bytes);
        // Equal bytes alone would not show a rewrite with the same content, but the modification
        // time would. Seconds and nanoseconds are both compared, as a quick rewrite can fall
        // within the same second.
        QCOMPARE(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
        QCOMPARE(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        app.ExitInstance();
    }

    // Two dialogs are passed on the way to the page. The window's own print dialog is answered by
    // clicking its button, the framework's by a hook that accepts at once. The finished PDF is
    // then read back as text.
    void documentPrints() {
        // Print (57609): the window's print dialog, then the framework's print on a PDF file.
        const QString pdf = dir_.filePath("reader.pdf");
        fw::PrintHooks hooks;
        std::vector<fw::PrintDialogRole> roles;
        // Takes the place of the framework's printer dialog: notes which role it was asked for,
        // sends the output to the file and accepts.
        hooks.dialog = [&roles, pdf](QPrinter& printer, fw::PrintDialogRole role) {
            roles.push_back(role);
            printer.setOutputFileName(pdf);
            return int(fw::IDOK);
        };
        // Reports no default printer, so the result does not depend on what is set up on the
        // machine.
        hooks.defaultPrinter = [] { return QPrinterInfo(); };
        fw::SetPrintHooks(hooks);
        auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(pdf);
        fw::SetCurrentPrinter(std::move(printer));

        CReaderApp app({"-Embedding", sample_});
        QVERIFY(app.InitInstance());
        auto* frame = app.AnnotationTemplate()->CurrentFrame();
        // Set up before the key press, as the dialog has to be found and its button clicked while
        // it is open.
        kvtest::WhenModal<CAPhotoPrintDlog>("the print dialog", [](CAPhotoPrintDlog* d) {
            QTest::mouseClick(qobject_cast<QPushButton*>(GetDlgItem(d, kIdAnoPrint)), Qt::LeftButton);
        });
        QTest::keyClick(frame, Qt::Key_P, Qt::ControlModifier);
        // A new QFileInfo is made on each try, because one object may keep the size it read first.
        QTRY_VERIFY(QFileInfo(pdf).size() > 0);
        QVERIFY(!roles.empty());
        QCOMPARE(roles.back(), fw::PrintDialogRole::Print);
        // The page holds the document's contents.
        QProcess text;
        // The dash sends the text to standard output. Finding a name from the sample there shows
        // that the page was drawn with its contents and as text, not merely that a file was made.
        text.start("pdftotext", {pdf, "-"});
        QVERIFY(text.waitForFinished(30000));
        QVERIFY(QString::fromUtf8(text.readAllStandardOutput()).contains(QStringLiteral("IMG_0002")));
        QVERIFY(boxes_.isEmpty());
        // The hook refers to the local list of roles, so it has to go before the function returns.
        fw::SetPrintHooks({});
        fw::SetCurrentPrinter(nullptr);
        app.ExitInstance();
    }

    // Replaces the desktop's tools with two small scripts, one that records what it is asked to
    // open and one that names a browser. It then calls for help with an old page, and with a link,
    // where the new page is to be written, and last with an opener that fails.
    void helpPageGoesToTheDesktop() {
        const QString record = dir_.filePath("opened.txt");
        const QString opener = dir_.filePath("opener.sh"), query = dir_.filePath("query.sh");
        // Appends its first argument to the record, so a second call would show as a second line.
        WriteFile(opener, "#!/bin/sh\necho \"$1\" >> '" + record.toUtf8() + "'\n");
        WriteFile(query, "#!/bin/sh\necho browser.desktop\n");
        for (const QString& script : {opener, query})
            QFile::setPermissions(script, QFile::permissions(script) | QFileDevice::ExeOwner);
        kv::SetShellOpenTools({opener.toStdString(), query.toStdString()});

        // The folder follows TMPDIR, which initTestCase pointed below dir_; this makes sure of it
        // before files are placed there.
        const QString folder = QString::fromStdString(kv::CTempFileStore::Folder());
        QVERIFY(folder.startsWith(dir_.filePath("tmp/")));
        const QString page = folder + "/KN2_Reader.html";
        const QString target = dir_.filePath("victim.txt");
        WriteFile(target, "keep");
        const QByteArray resource = ReadAll(":/reader/256.html");
        // The page holds Japanese text in UTF-8 and is opened from disk, where no server tells the
        // browser the encoding, so it has to name it itself.
        QVERIFY(resource.contains("<meta charset=\"utf-8\">"));
        QVERIFY(QString::fromUtf8(resource).contains(QStringLiteral("ヘルプ")));

        CReaderApp app({"-Embedding"});
        QVERIFY(app.InitInstance());
        // Round 0 finds an ordinary file under the page's name, round 1 a symbolic link to
        // victim.txt. Writing through that link would overwrite the other file.
        for (int round = 0; round < 2; ++round) {
            // An older page, then a link to another file, stand in the way.
            if (round == 0)
                WriteFile(page, "old");
            else
                QVERIFY(QFile::remove(page) && QFile::link(target, page));
            // Cleared in each round, so that the line from the round before is not taken for this
            // one's.
            QFile::remove(record);
            QVERIFY(app.OnCommand(ID_APP_HELP));
            // The link itself must have been replaced by a plain file; the checks below look at
            // both ends, the page and the file the link pointed to.
            QVERIFY(!QFileInfo(page).isSymLink());
            QCOMPARE(ReadAll(page), resource);
            QCOMPARE(ReadAll(target), QByteArray("keep"));
            // The opener is a separate process and may write its line later, so the record is read
            // until it fits. trimmed() drops the newline that echo adds.
            QTRY_COMPARE(ReadAll(record).trimmed(), page.toUtf8());
        }
        // Nothing lands in the shared temporary folder itself.
        QCOMPARE(QDir(dir_.filePath("tmp")).entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList());
        QVERIFY(boxes_.isEmpty());

        // Nothing on the desktop can show the page: the opener fails, and a message says so.
        WriteFile(opener, "#!/bin/sh\nexit 3\n");
        // The command counts as handled even though the opener fails with code 3. That comes out
        // later, when the script has ended, so the message is waited for.
        QVERIFY(app.OnCommand(ID_APP_HELP));
        QTRY_COMPARE_WITH_TIMEOUT(boxes_.size(), qsizetype(1), 30000);
        QCOMPARE(boxes_.front(), QStringLiteral("ヘルプ(%1)を表示するアプリケーションが見つかりません").arg(page));
        app.ExitInstance();
        // Gives up the scripts, which vanish with the temporary folder.
        kv::SetShellOpenTools({});
    }

    void openDialogAndLongPaths() {
        // One name in each case of the extension and one of another type: the filter is written in
        // capitals, must match both spellings and must hide the image.
        for (const char* name : {"b.pvn", "c.PVN", "d.jpg"}) WriteFile(dir_.filePath("list/") + name, "x");
        std::unique_ptr<QFileDialog> dialog = CReaderApp::MakeOpenDialog(nullptr);
        // A native dialog would have no Qt list to look into, and the search for listView below
        // would find nothing.
        QVERIFY(dialog->testOption(QFileDialog::DontUseNativeDialog));
        QCOMPARE(dialog->nameFilters().size(), 1);
        QCOMPARE(dialog->nameFilters().front(), QStringLiteral("Kavero Notaviser (*.PVN)"));
        dialog->setDirectory(dir_.filePath("list"));
        dialog->show();
        auto* list = dialog->findChild<QAbstractItemView*>("listView");
        QVERIFY(list);
        // Reads the names the list really shows, under the folder it is set to. They are sorted
        // here, so the order of the view doesn't matter.
        const auto shown = [list] {
            QStringList names;
            for (int i = 0; i < list->model()->rowCount(list->rootIndex()); ++i)
                names << list->model()->index(i, 0, list->rootIndex()).data().toString();
            names.sort();
            return names;
        };
        // The folder is read in the background, so the list may be empty or incomplete at first.
        QTRY_COMPARE(shown(), (QStringList{"b.pvn", "c.PVN"}));
        dialog->reject();

        CReaderApp app({"-Embedding"});
        QVERIFY(app.InitInstance());
        // The slash and PATH_MAX letters make PATH_MAX + 1 characters: with a limit of 4096 that
        // is 4097. Unlike a refused image, this path makes OpenChosenPath return false.
        QVERIFY(!app.OpenChosenPath("/" + QString(PATH_MAX, 'a')));
        QCOMPARE(boxes_, QStringList{kv::ResText(6254)});
        QVERIFY(app.AnnotationTemplate()->GetDocument()->PathName().isEmpty());
        app.ExitInstance();
    }

private:
    // Builds the path only; the file need not exist.
    QString Doc(const char* name) const { return dir_.filePath("docs/") + name; }

    // Each content of the tree in its order: level and text.
    static QStringList Contents(const kv::CAPhotoTree* tree) {
        // The level stands right before the text, so a content "abc" on level 1 becomes "1abc". A
        // content that moves to another place or level changes the list even when no text changes.
        QStringList contents;
        for (int i = 1; i <= tree->GetCount(); ++i)
            contents << QString::number(tree->GetLevel(i)) +
                            QString::fromStdString(tree->GetContent(i).GetText());
        return contents;
    }

    // The main program's sections of the user's settings, as stored.
    QByteArray MainSections() const {
        QByteArray out;
        bool inMain = false;
        // A header line switches inMain on or off for the lines up to the next header, and a
        // matching header is itself kept. Anything before the first header is left out.
        for (const QByteArray& line : ReadAll(userReg_).split('\n')) {
            // Compared in lower case, because the keys are written as Software and as SOFTWARE and
            // both must be found. The reader's own sections lack the number and are skipped.
            if (line.startsWith('['))
                inMain = line.toLower().contains("\\kavero\\7321");
            // Blank lines are dropped, so a different spacing between sections does not count as a
            // change.
            if (inMain && !line.trimmed().isEmpty())
                out += line + '\n';
        }
        return out;
    }

    // Removes the folder and everything in it when the test object is destroyed.
    QTemporaryDir dir_;
    // The settings file shared by the reader and the main program, as stored on disk.
    QString userReg_;
    QString sample_;
    // The texts of the message boxes shown since init or since the test last cleared the list, in
    // order.
    QStringList boxes_;
};

// Makes the main function with a QApplication, which the windows need. The moc file is included
// below because the Q_OBJECT class is defined in this source and not in a header.
QTEST_MAIN(ReaderAppTest)
#include "reader_app_test.moc"
