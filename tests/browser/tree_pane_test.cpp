// The folder tree pane on a temporary tree: folder changes, too long paths, renames (with a volume
// that ignores letter case), new and deleted folders, the context menu and drops of the browser's
// files with their companions.
#include <QDropEvent>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QTreeWidgetItemIterator>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>

#include <climits>

#include "base/file_kinds.h"
#include "base/file_operation.h"
#include "base/helper_messages.h"
#include "browser/browser_enable_rules.h"
#include "browser/tree_pane.h"
#include "browser_test_util.h"
#include "platform/command_ids.h"
#include "tests/support/file_bytes.h"
#include "tests/support/message_recorder.h"
#include "ui/data_source.h"

using namespace browser_test;

// Drives a CTreePane against real folders below one output root and checks the disk, the tree's
// selection, the command ids and the messages after each step. The format id, the root and the
// helper message handler are set once for the whole run, while init() builds a fresh pane for each
// test and cleanup() destroys it. A test makes its subtree with Dir(), picks a row with Select()
// or Find(), acts through the pane's own handlers or through events sent to the tree's viewport,
// and then compares what sent_ and the recorders collected. Those lists are shared, so they have
// to be emptied before the step being measured.
class TreePaneTest : public QObject {
    Q_OBJECT

    std::unique_ptr<CTreePane> pane_;
    // Command ids in the order the pane sent them, filled by the sink that init() installs.
    std::vector<int> sent_;
    QStringList helperMessages_;
    // Known only after initTestCase() has registered the formats. The pane's drop format and the
    // data sources built here must use this same id, or the pane would not find the file list in a
    // drop.
    unsigned pathList_ = 0;
    std::string root_;
    // Read by the callback in contextMenuStates() as a menu opens, so a test can change it between
    // two menus without installing the callback again.
    bool clipboardHasFiles_ = false;

    // Starts from an empty folder even if an earlier run left files behind. A second call with the
    // same name wipes the first folder, so names must differ within a test.
    std::string Dir(const char* name) {
        const std::string dir = root_ + "/" + name;
        fs::remove_all(dir);
        fs::create_directories(dir);
        return dir;
    }
    // Empties sent_ before selecting, so afterwards it holds just what this selection caused. Null
    // means either that the pane refused the path or that another row ended up selected, for
    // example a parent.
    ShellTreeItem* Select(const std::string& path) {
        sent_.clear();
        if (!pane_->SelectFolder(QString::fromStdString(path)))
            return nullptr;
        ShellTreeItem* item = pane_->Tree()->SelectedItem();
        return item && item->Path() == path ? item : nullptr;
    }
    // Looks a row up by selecting it for a moment and then putting the old selection back. Signals
    // are blocked for the whole detour, so nothing connected to the tree's signals reacts to it.
    // If nothing was selected before, the row that was found stays selected.
    ShellTreeItem* Find(const std::string& path) {
        ShellTreeItem* before = pane_->Tree()->SelectedItem();
        pane_->Tree()->blockSignals(true);
        pane_->Tree()->SelectPath(path);
        // Must be read before the old selection is restored, because it is simply the row selected
        // at this moment.
        ShellTreeItem* found = pane_->Tree()->SelectedItem();
        if (before)
            pane_->Tree()->setCurrentItem(before);
        pane_->Tree()->blockSignals(false);
        return found && found->Path() == path ? found : nullptr;
    }
    // Drags the files over the target folder's row and drops them there.
    void DropOn(const std::string& target, const std::vector<std::string>& files, bool ctrl) {
        ShellTreeItem* item = Find(target);
        // A failed check here returns from DropOn alone; the calling test is marked as failed but
        // goes on with its next line.
        QVERIFY(item);
        // The rectangle below is in viewport coordinates, so the row has to be scrolled into view
        // before its centre is a point the events can hit.
        pane_->Tree()->scrollToItem(item, QAbstractItemView::PositionAtCenter);
        const QPoint at = pane_->Tree()->visualItemRect(item).center();
        // The three events hold only a pointer to this object, so it has to outlive the drop.
        // sendEvent() delivers at once, which makes a local enough.
        CFileDataSource data;
        data.CacheFileList(files, pathList_);
        const Qt::KeyboardModifiers mods = ctrl ? Qt::ControlModifier : Qt::NoModifier;
        QWidget* viewport = pane_->Tree()->viewport();
        // Both actions are offered each time, so it is the modifier alone that decides between
        // them: the move event must answer with copy under Ctrl and with move otherwise. Enter,
        // move and drop follow the order of a real drag.
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, mods);
        QCoreApplication::sendEvent(viewport, &enter);
        QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, mods);
        QCoreApplication::sendEvent(viewport, &move);
        QVERIFY(move.isAccepted());
        QCOMPARE(move.dropAction(), ctrl ? Qt::CopyAction : Qt::MoveAction);
        QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, mods);
        QCoreApplication::sendEvent(viewport, &drop);
    }

private slots:
    void initTestCase() {
        kv::RegisterClipboardFormats();
        pathList_ = kv::GetClipboardFormatIds().PathList;
        root_ = Out("tree_pane");
        fs::remove_all(root_);
        fs::create_directories(root_);
        // Keeps the id as text and ignores the message string, so tests compare against lists such
        // as "6001".
        kv::SetHelperMessageHandler(
            [this](int id, const std::string&) { helperMessages_ << QString::number(id); });
    }
    void init() {
        sent_.clear();
        helperMessages_.clear();
        pane_ = std::make_unique<CTreePane>();
        pane_->SetCommandSink([this](int id) { sent_.push_back(id); });
        pane_->SetDropFormat(pathList_);
        // The tick would report selection changes at moments of its own and add ids to sent_. With
        // the timer stopped, OnTimer() runs when a test calls it.
        pane_->Timer().stop();
        pane_->resize(300, 500);
        pane_->show();
        // Row rectangles and mouse positions need a window that is shown and laid out.
        QVERIFY(QTest::qWaitForWindowExposed(pane_.get()));
    }
    // Runs after a failed check too, when the test returned early. That matters for the rename
    // hooks: those in renameFolder() capture its local variables by reference and must not stay
    // installed after it.
    void cleanup() {
        pane_.reset();
        kv::SetRenameSystemForTest({});
    }

    // A press on a folder other than the selected one opens nothing; moving the pointer drags the
    // pressed folder, releasing the button without a drag selects it.
    void pressAndDragTakesThePressedFolder() {
        const std::string dir = Dir("press");
        fs::create_directories(dir + "/a");
        fs::create_directories(dir + "/b");
        QVERIFY(Select(dir + "/a"));
        std::vector<std::vector<std::string>> drags;
        // Takes the place of the real drag: notes the paths the pane offers and answers with the
        // move effect if that was among those allowed.
        pane_->SetDragStarter([&](CFileDataSource* data, int effects) {
            std::vector<std::string> paths;
            ReadFileList(data, pathList_, paths);
            drags.push_back(paths);
            return effects & DROPEFFECT_MOVE;
        });
        QWidget* viewport = pane_->Tree()->viewport();
        // Find() restores the selection, so measuring the row of b does not select it and the
        // press still lands on an unselected folder.
        auto rowOf = [&](const std::string& path) {
            ShellTreeItem* item = Find(path);
            pane_->Tree()->scrollToItem(item, QAbstractItemView::EnsureVisible);
            return pane_->Tree()->visualItemRect(item).center();
        };
        // Describes a move with the left button held: no button changed in this event, but the
        // left one is in the pressed state.
        auto move = [&](QPoint to) {
            QMouseEvent event(QEvent::MouseMove, QPointF(to), QPointF(viewport->mapToGlobal(to)),
                              Qt::NoButton, Qt::LeftButton, {});
            QApplication::sendEvent(viewport, &event);
        };
        // The cases share one pane, and each starts from the selection the last one left. The
        // selection goes a to a with a drag of b, a to b with a click, then b to b with a drag.
        struct Case {
            bool drag;
            std::string selectedAfter;
        };
        // b unselected and dragged, b clicked, then b (now the selected folder) dragged.
        for (const Case& c : {Case{true, "a"}, Case{false, "b"}, Case{true, "b"}}) {
            const std::string pressed = dir + "/b";
            const std::string before = pane_->Tree()->SelectedItem()->Path();
            const QPoint at = rowOf(pressed);
            sent_.clear();
            drags.clear();
            QTest::mousePress(viewport, Qt::LeftButton, {}, at);
            QVERIFY2(sent_.empty(), "the press opened the folder");
            QCOMPARE(pane_->Tree()->SelectedItem()->Path(), before);
            // Twice the drag distance is clearly past the threshold; with a distance of 10 the
            // pointer goes 20 pixels down.
            if (c.drag)
                move(at + QPoint(0, 2 * QApplication::startDragDistance()));
            // After a drag the button comes up 30 pixels below the pressed point, and that release
            // must not select anything.
            QTest::mouseRelease(viewport, Qt::LeftButton, {}, c.drag ? at + QPoint(0, 30) : at);
            QCOMPARE(drags, c.drag ? std::vector<std::vector<std::string>>{{pressed}}
                                   : std::vector<std::vector<std::string>>{});
            QCOMPARE(pane_->Tree()->SelectedItem()->Path(), dir + "/" + c.selectedAfter);
            // A command is expected only if the selection moved: none in the first and third case,
            // one in the second.
            QCOMPARE(sent_, before == pane_->Tree()->SelectedItem()->Path()
                                ? std::vector<int>{}
                                : std::vector<int>{ID_DIRECTORYCHANGED});
            QCOMPARE(pane_->GetCurrentFolder(), QString::fromStdString(dir + "/" + c.selectedAfter));
        }
    }

    void selectionSetsTheCurrentFolder() {
        const std::string dir = Dir("select");
        fs::create_directories(dir + "/sub");
        QVERIFY(Select(dir + "/sub"));
        QCOMPARE(sent_, std::vector<int>{ID_DIRECTORYCHANGED});
        QCOMPARE(pane_->GetCurrentFolder(), QString::fromStdString(dir + "/sub"));
        QVERIFY(pane_->IsFileSystemFolder());

        // The tick reports a selection the tree changed by itself, once.
        pane_->Tree()->blockSignals(true);
        // With signals blocked the tree shows dir while the pane still holds dir/sub, which is the
        // difference the tick has to notice. The second tick finds both equal and stays silent.
        pane_->Tree()->SelectPath(dir);
        pane_->Tree()->blockSignals(false);
        sent_.clear();
        pane_->OnTimer();
        pane_->OnTimer();
        QCOMPARE(sent_, std::vector<int>{ID_DIRECTORYCHANGED});
        QCOMPARE(pane_->GetCurrentFolder(), QString::fromStdString(dir));

        // A path that does not fit: 6214, and the browser shows no folder.
        kvtest::MessageRecorder messages;
        sent_.clear();
        // One slash plus PATH_MAX letters, so 4097 bytes where PATH_MAX is 4096. No such folder
        // can be opened, so the handler is called directly instead of selecting a row.
        const QString tooLong = "/" + QString(PATH_MAX, 'a');
        pane_->OnFolderSelected(tooLong);
        QCOMPARE(messages.texts, QStringList{"ファイル名もしくはパスが長すぎます。"});
        // The two getters part here: the current folder becomes empty, while the selected path
        // keeps the full text. The browser is still told of the change.
        QVERIFY(pane_->GetCurrentFolder().isEmpty());
        QCOMPARE(pane_->GetSelectedPath(), tooLong);
        QCOMPARE(sent_, std::vector<int>{ID_DIRECTORYCHANGED});
    }

    void renameFolder() {
        const std::string dir = Dir("rename");
        fs::create_directories(dir + "/photos");
        fs::create_directories(dir + "/taken");
        kvtest::MessageRecorder messages;
        ShellTreeItem* item = Select(dir + "/photos");
        QVERIFY(item);

        // Refusals: a bad character (6001), its own name (nothing), an existing name (6139).
        sent_.clear();
        // The refusals arrive by two routes: a bad character goes to the helper message handler,
        // an existing name to the message recorder. A false result means the edit was not
        // accepted.
        QVERIFY(!pane_->OnEndLabelEdit(item, "a/b"));
        QCOMPARE(helperMessages_, QStringList{"6001"});
        // Without its trailing dots this is "photos", the name the folder already has, so there is
        // nothing to rename and nothing to report.
        QVERIFY(!pane_->OnEndLabelEdit(item, "photos..."));
        QVERIFY(messages.texts.isEmpty());
        QVERIFY(!pane_->OnEndLabelEdit(item, "taken"));
        QCOMPARE(messages.texts, QStringList{"そのフォルダは既に存在します。"});
        // ... also when the name is taken after the check.
        messages.texts.clear();
        // Creates the target just before the rename, so the name was free when it was checked but
        // is taken now. RENAME_NOREPLACE then fails with EEXIST instead of replacing the empty
        // folder. Hooks return 0 or an errno value.
        kv::SetRenameSystemForTest({[](const std::string& from, const std::string& to) {
                                        fs::create_directory(to);
                                        return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(),
                                                           RENAME_NOREPLACE) == 0
                                                   ? 0
                                                   : errno;
                                    },
                                    {}});
        QVERIFY(!pane_->OnEndLabelEdit(item, "late"));
        QCOMPARE(messages.texts, QStringList{"そのフォルダは既に存在します。"});
        kv::SetRenameSystemForTest({});
        QVERIFY(fs::exists(dir + "/photos"));
        // Covers all the refusals above, since sent_ was last emptied before the first of them.
        QVERIFY(sent_.empty());

        // Trailing dots go; the pane follows the new name and tells the browser.
        QVERIFY(pane_->OnEndLabelEdit(item, "trip..."));
        QVERIFY(fs::is_directory(dir + "/trip"));
        QCOMPARE(pane_->GetCurrentFolder(), QString::fromStdString(dir + "/trip"));
        QCOMPARE(pane_->GetSelectedPath(), QString::fromStdString(dir + "/trip"));
        QCOMPARE(pane_->Tree()->SelectedItem()->Path(), dir + "/trip");
        QCOMPARE(sent_, std::vector<int>{ID_DIRECTORYRENAMED});

        // A case-only rename on a volume that ignores case finds the folder itself.
        std::vector<std::string> renames;
        const std::string upper = dir + "/Trip";
        const std::string lower = dir + "/trip";
        // Imitates a volume that ignores case on a disk that does not. The first hook refuses
        // "Trip" as existing while "trip" is there; the second answers a query for "Trip" with the
        // data of "trip". Both names then show the same device and inode, which marks them as one
        // folder and not as a clash.
        kv::SetRenameSystemForTest(
            {[&](const std::string& from, const std::string& to) {
                 renames.push_back(to);
                 if (to == upper && fs::exists(lower))
                     return EEXIST;
                 return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0
                            ? 0
                            : errno;
             },
             [&](const std::string& path, struct stat* st) {
                 const std::string found = path == upper && fs::exists(lower) ? lower : path;
                 return ::lstat(found.c_str(), st) == 0 ? 0 : errno;
             }});
        sent_.clear();
        messages.texts.clear();
        // Fetched again, so the test does not rely on the earlier rename having kept the same item
        // object.
        item = pane_->Tree()->SelectedItem();
        QVERIFY(pane_->OnEndLabelEdit(item, "Trip"));
        // The hook lets "Trip" through only once "trip" is gone, so the folder has to pass through
        // another name: the refused attempt, the step aside and the final rename make three.
        QCOMPARE(int(renames.size()), 3);
        QVERIFY(fs::is_directory(upper) && !fs::exists(lower));
        QCOMPARE(sent_, std::vector<int>{ID_DIRECTORYRENAMED});
        QVERIFY(messages.texts.isEmpty());
    }

    void newFolderAndDelete() {
        const std::string dir = Dir("new");
        const std::string base = dir + "/新しいフォルダ";
        fs::create_directories(base);
        fs::create_directories(base + "(1)");
        QVERIFY(Select(dir));
        sent_.clear();
        const std::string made = pane_->CreateFolder();
        // The plain name and "(1)" are taken, so the first free number is 2.
        QCOMPARE(made, base + "(2)");
        QVERIFY(fs::is_directory(made));
        QCOMPARE(pane_->Tree()->SelectedItem()->Path(), made);
        QCOMPARE(pane_->GetCurrentFolder(), QString::fromStdString(made));

        // Deleting asks, then removes the folder for good; a file behind a link inside survives.
        const std::string outside = Dir("outside") + "/keep.txt";
        WriteText(outside, "keep");
        // A delete that followed links would take keep.txt with it, and the file lies outside the
        // deleted folder.
        fs::create_symlink(outside, made + "/link.txt");
        kvtest::MessageRecorder messages(fw::IDYES);
        QVERIFY(pane_->DeleteFolder());
        // The folder counts as one item although it holds a link.
        QCOMPARE(messages.texts, QStringList{"1 個の項目を完全に削除しますか?"});
        QVERIFY(!fs::exists(made));
        QVERIFY(fs::exists(outside));
        QCOMPARE(pane_->Tree()->SelectedItem()->Path(), dir);

        // No to the question keeps the folder.
        kvtest::MessageRecorder no(fw::IDNO);
        QVERIFY(Select(base + "(1)"));
        QVERIFY(!pane_->DeleteFolder());
        QVERIFY(fs::is_directory(base + "(1)"));
    }

    void contextMenuItems() {
        const std::string dir = Dir("menu");
        QVERIFY(Select(dir));
        ShellTreeItem* item = pane_->Tree()->SelectedItem();
        const QPoint at = pane_->Tree()->visualItemRect(item).center();
        QTest::mousePress(pane_->Tree()->viewport(), Qt::RightButton, {}, at);
        QList<QPair<QString, int>> shown;
        // Has to be queued before OnContextMenu(), which does not return until the menu is closed.
        // The shot fires inside the menu's own event loop, reads the actions and closes the menu,
        // so the list is filled when the call returns.
        QTimer::singleShot(0, this, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            QVERIFY(menu);
            for (QAction* a : menu->actions())
                shown.append({a->isSeparator() ? QString("-") : a->text(), a->data().toInt()});
            // The right-clicked row is highlighted only while the menu is open; the check after
            // the call expects the highlight to be gone.
            QCOMPARE(pane_->DropHighlight(), item);
            menu->close();
        });
        sent_.clear();
        pane_->OnContextMenu(pane_->Tree()->viewport()->mapToGlobal(at));
        // A separator carries no data, so its id reads as 0. The menu is closed without a choice,
        // which is why no command may follow.
        const QList<QPair<QString, int>> expected = {{"切り取り(&T)", 57635},
                                                     {"コピー(&C)", 57634},
                                                     {"貼り付け(&P)", 57637},
                                                     {"削除(&D)", 32788},
                                                     {"-", 0},
                                                     {"名前の変更(&R)", 32816},
                                                     {"フォルダ新規作成(&N)", 32809}};
        QCOMPARE(shown, expected);
        QVERIFY(!pane_->DropHighlight());
        QVERIFY(sent_.empty());
    }

    // The menu asks for its states as it opens, for the right-clicked item: the browser's rules
    // see that item's file-system flag (a folder gone from the disk has none) and the clipboard.
    void contextMenuStates() {
        const std::string dir = Dir("menu_states");
        fs::create_directories(dir + "/kept");
        fs::create_directories(dir + "/stale");
        QVERIFY(Select(dir));
        // Builds its input anew on each call, so a folder removed or a clipboard flag changed
        // since the last menu shows in the next one.
        pane_->SetCommandUpdate([this](kv::CommandState& state) {
            BrowserEnableInput in;
            in.focus = BrowserFocus::Tree;
            in.treeExists = true;
            in.treeHasFolder = pane_->IsFileSystemFolder();
            in.clipboardHasFiles = clipboardHasFiles_;
            UpdateBrowserCommand(in, state);
        });
        using States = QList<QPair<int, bool>>;
        auto menu = [&](ShellTreeItem* item) {
            States states;
            // A missing row gives an empty list, which matches none of the expected states.
            if (!item)
                return states;
            const QPoint at = pane_->Tree()->visualItemRect(item).center();
            QTest::mousePress(pane_->Tree()->viewport(), Qt::RightButton, {}, at);
            QTimer::singleShot(0, this, [&] {
                auto* shown = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                QVERIFY(shown);
                for (QAction* a : shown->actions())
                    if (!a->isSeparator())
                        states.append({a->data().toInt(), a->isEnabled()});
                shown->close();
            });
            pane_->OnContextMenu(pane_->Tree()->viewport()->mapToGlobal(at));
            return states;
        };
        // Both rows are looked up while their folders exist. The row of "stale" is then used after
        // its folder has been removed, which is the case under test.
        ShellTreeItem* kept = Find(dir + "/kept");
        ShellTreeItem* stale = Find(dir + "/stale");
        QVERIFY(kept && stale);
        clipboardHasFiles_ = false;
        QCOMPARE(
            menu(kept),
            (States{
                {57635, true}, {57634, true}, {57637, false}, {32788, true}, {32816, true}, {32809, true}}));
        clipboardHasFiles_ = true;
        // Separators are left out of the list, so index 2 is the paste entry, the one that was
        // disabled while the clipboard had no files.
        QCOMPARE(menu(kept).value(2), (QPair<int, bool>{57637, true}));
        fs::remove(dir + "/stale");
        // The clipboard flag is still true here, yet paste is disabled too: without a folder on
        // the disk none of the six commands applies.
        QCOMPARE(menu(stale), (States{{57635, false},
                                      {57634, false},
                                      {57637, false},
                                      {32788, false},
                                      {32816, false},
                                      {32809, false}}));
    }

    void dropsMoveOrCopyWithCompanions() {
        const std::string src = Dir("drop_src");
        const std::string dst = Dir("drop_dst");
        // Each file holds its own name as text, so a copy can be told from other content. The
        // sound y.wav also serves as a bystander: it must still be in the source after lone.wav
        // has moved.
        for (const char* n : {"x.JPG", "x.wav", "lone.wav", "y.JPG", "z.TIF", "z.thm", "y.wav"})
            WriteText(src + "/" + n, n);
        // The raw file waiting in the target is what makes the later drop of z.TIF a clash of
        // names.
        WriteText(dst + "/z.VRW", "raw");
        QVERIFY(Select(src));
        kvtest::MessageRecorder messages;

        // A JPEG takes its sound along; a lone sound moves alone.
        sent_.clear();
        DropOn(dst, {src + "/x.JPG"}, false);
        QVERIFY(fs::exists(dst + "/x.JPG") && fs::exists(dst + "/x.wav"));
        QVERIFY(!fs::exists(src + "/x.JPG") && !fs::exists(src + "/x.wav"));
        DropOn(dst, {src + "/lone.wav"}, false);
        QVERIFY(fs::exists(dst + "/lone.wav") && fs::exists(src + "/y.wav"));
        // One command for each drop, not for each file: the first drop moved two files and still
        // sent a single id.
        QCOMPARE(sent_, (std::vector<int>{ID_FILEMOVED, ID_FILEMOVED}));

        // Ctrl copies.
        sent_.clear();
        DropOn(dst, {src + "/y.JPG"}, true);
        QVERIFY(fs::exists(dst + "/y.JPG") && fs::exists(dst + "/y.wav"));
        QVERIFY(fs::exists(src + "/y.JPG") && fs::exists(src + "/y.wav"));
        QCOMPARE(sent_, std::vector<int>{ID_FILECOPIED});

        // A TIFF beside a raw file of its name: 6190 and nothing moves.
        sent_.clear();
        DropOn(dst, {src + "/z.TIF"}, false);
        // The refusal covers the whole drop, so the companion z.thm stays in the source as well.
        QVERIFY(fs::exists(src + "/z.TIF") && fs::exists(src + "/z.thm") && !fs::exists(dst + "/z.TIF"));
        QCOMPARE(messages.texts, QStringList{"TIFFファイルとVelmora-RAWファイルは同名では保存できません"});
        QVERIFY(sent_.empty());
        QVERIFY(!pane_->DropHighlight());

        std::vector<std::string> files{src + "/z.TIF", src + "/y.JPG"};
        // Companions are appended behind the listed files, in the order of the files they belong
        // to: z.thm for z.TIF, then y.wav for y.JPG. Both are still in the source, because one
        // drop was refused and the other copied.
        CTreePane::AddCompanionFiles(files);
        QCOMPARE(files,
                 (std::vector<std::string>{src + "/z.TIF", src + "/y.JPG", src + "/z.thm", src + "/y.wav"}));
        // A memo listed with its photo stays listed once.
        std::vector<std::string> withMemo{src + "/y.JPG", src + "/y.wav"};
        CTreePane::AddCompanionFiles(withMemo);
        QCOMPARE(withMemo, (std::vector<std::string>{src + "/y.JPG", src + "/y.wav"}));

        // Copied again: the photo present asks before it is replaced, once; No keeps it and its memo.
        kvtest::MessageRecorder no(fw::IDNO);
        // The earlier copies are given new text, so an unwanted replacement would show as "y.JPG"
        // or "y.wav" in place of the kept words.
        WriteText(dst + "/y.JPG", "kept");
        WriteText(dst + "/y.wav", "kept memo");
        DropOn(dst, {src + "/y.JPG"}, true);
        // Two files clash, but there is one question, which names the photo; its answer decides
        // for the memo as well.
        QCOMPARE(no.texts.size(), 1);
        QVERIFY(no.texts[0].startsWith(QString::fromStdString(dst + "/y.JPG")));
        QCOMPARE(kvtest::ReadText(dst + "/y.JPG"), std::string("kept"));
        QCOMPARE(kvtest::ReadText(dst + "/y.wav"), std::string("kept memo"));
    }

    // At the browser's default width (200 pixels) a folder eight levels down shows its icon and
    // name, scrolled into view sideways; every row's name is whole, with a horizontal scroll bar.
    void deepFolderShowsItsNameAtTheDefaultWidth() {
        std::string deep = Dir("deep");
        for (int level = 1; level <= 8; ++level) deep += "/第" + std::to_string(level) + "階層の写真フォルダ";
        fs::create_directories(deep);
        pane_->resize(200, 500);
        // Lets the new width take effect first, so the scrolling done by the selection is worked
        // out for 200 pixels.
        QCoreApplication::processEvents();
        ShellTreeItem* selected = Select(deep);
        QVERIFY(selected);
        CShellTreeCtrl* tree = pane_->Tree();
        // Polls, because the view may lay out its rows and show the bar only after further events.
        QTRY_VERIFY(tree->horizontalScrollBar()->isVisible());
        const QFontMetrics metrics(tree->font());
        // The least a row needs: icon plus text, without margins or spacing, so the checks ask for
        // no more than a readable name.
        auto nameWidth = [&](QTreeWidgetItem* item) {
            return tree->iconSize().width() + metrics.horizontalAdvance(item->text(0));
        };
        const QRect row = tree->visualItemRect(selected);
        QVERIFY2(row.left() >= 0 && row.left() + nameWidth(selected) <= tree->viewport()->width(),
                 qPrintable(QString("row from %1, name %2 wide, pane %3 wide")
                                .arg(row.left())
                                .arg(nameWidth(selected))
                                .arg(tree->viewport()->width())));
        QVERIFY(row.top() >= 0 && row.bottom() < tree->viewport()->height());
        // The iterator also visits rows below collapsed parents. Those have an empty rectangle and
        // are skipped, since there is no width to check.
        for (QTreeWidgetItemIterator it(tree, QTreeWidgetItemIterator::NotHidden); *it; ++it)
            if (!tree->visualItemRect(*it).isEmpty())
                QVERIFY2(tree->visualItemRect(*it).width() >= nameWidth(*it), qPrintable((*it)->text(0)));
        // Saved for looking at; no check depends on the picture.
        pane_->grab().save(QString::fromStdString(Out("tree_pane_deep_folder.png")));
    }

    void hoverExpandsACollapsedFolder() {
        const std::string dir = Dir("hover");
        // The inner folder gives the row something to expand.
        fs::create_directories(dir + "/closed/inner");
        QVERIFY(Select(dir));
        ShellTreeItem* closed = Find(dir + "/closed");
        QVERIFY(closed);
        // Puts the row into the state the test needs, whatever the lookup did to it.
        closed->setExpanded(false);
        pane_->Tree()->scrollToItem(closed, QAbstractItemView::PositionAtCenter);
        const QPoint at = pane_->Tree()->visualItemRect(closed).center();
        CFileDataSource data;
        // The file is never created: only its path is offered, and the drag leaves without a drop.
        data.CacheFileList({dir + "/x.jpg"}, pathList_);
        QDragEnterEvent enter(at, Qt::MoveAction, &data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(pane_->Tree()->viewport(), &enter);
        QDragMoveEvent move(at, Qt::MoveAction, &data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(pane_->Tree()->viewport(), &move);
        QVERIFY(pane_->HoverTimer().isActive());
        QCOMPARE(pane_->HoverTimer().interval(), 600);
        QVERIFY(!closed->isExpanded());
        // Called directly instead of waiting out the 600 milliseconds. The check before it shows
        // that hovering alone has not opened the row yet.
        pane_->OnHoverTimer();
        QVERIFY(closed->isExpanded());
        // Leaving has to stop the timer, or a folder could open after the drag has gone, and has
        // to clear the highlight.
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(pane_->Tree()->viewport(), &leave);
        QVERIFY(!pane_->HoverTimer().isActive());
        QVERIFY(!pane_->DropHighlight());
    }
};

// Supplies main() with the application object that widgets need. The include after it brings in
// the generated meta-object code, needed because the Q_OBJECT class is defined in a source file
// and not in a header.
QTEST_MAIN(TreePaneTest)
#include "tree_pane_test.moc"
