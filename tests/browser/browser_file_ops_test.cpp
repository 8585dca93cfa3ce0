// The browser's file operations: renames with companions, batch renames, delete, move and copy to
// a folder, the clipboard, dragging out and sound memos, on real folders through the view.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>
#include <QTreeView>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <future>

#include "base/error_texts.h"
#include "base/file_helpers.h"
#include "base/file_kinds.h"
#include "base/file_operation.h"
#include "base/helper_messages.h"
#include "base/res_text.h"
#include "browser/browser_file_ops.h"
#include "browser/file_list.h"
#include "browser/folder_scan_progress_dlog.h"
#include "browser/zel_main_view.h"
#include "browser_test_util.h"
#include "dialogs/folder_select_dlog.h"
#include "dialogs/rename_dlog.h"
#include "dialogs/shell_tree_ctrl.h"
#include "platform/framework/application.h"
#include "test_panes.h"
#include "tests/support/fake_wave_devices.h"
#include "tests/support/modal_driver.h"
#include "ui/data_source.h"
#include "ui/dialog_data.h"
#include "ui/drop_files_block.h"
#include "ui/owner_draw_button.h"

using namespace browser_test;

// Faults staged below the file operations: a move that the file system refuses across devices,
// and a copy whose data never reaches the disk.
static std::atomic<bool> g_renameCrossDevice{false};
// Both flags are process-wide and stay set until cleared. Tests raise them just around the
// transfer they disturb, and cleanup() lowers them again for the case where a failed check left a
// test early.
static std::atomic<bool> g_copyFails{false};

// Defined with C linkage under the C library's own name, so calls linked into this program arrive
// here instead. That lets a test stage a kernel refusal beneath the file operations without their
// taking part.
extern "C" int renameat2(int olddirfd, const char* oldpath, int newdirfd, const char* newpath,
                         unsigned flags) {
    // The operation's own temporary copies still land beside their targets.
    if (g_renameCrossDevice && !std::strstr(oldpath, ".kv-transfer-")) {
        // EXDEV is what the kernel answers when source and target lie on different mounts. The
        // refusal depends on the source name: a path holding ".kv-transfer-" is let through, so a
        // finished temporary copy can still be renamed onto its target.
        errno = EXDEV;
        return -1;
    }
    // The kernel is called directly, since calling renameat2 by name would enter this function
    // again. syscall() returns -1 and sets errno as the library's wrapper does, so callers need no
    // special case.
    return int(syscall(SYS_renameat2, olddirfd, oldpath, newdirfd, newpath, flags));
}

// Replaces the library's fsync in the same way. While the flag is set it fails for whatever
// descriptor it is given, so a copy can write all its bytes and still learn that they did not
// reach the disk.
extern "C" int fsync(int fd) {
    if (g_copyFails) {
        errno = EIO;
        return -1;
    }
    return int(syscall(SYS_fsync, fd));
}

namespace {

// The tree pane with what the file operations ask of it: the context folder and pasting.
class PasteTree : public BrowserTreePane {
public:
    // Creates the widget on first use, without a parent. The QPointer turns null when the widget
    // is deleted, so a later call makes a new one instead of returning a dangling pointer.
    QWidget* Widget() override {
        if (!widget) {
            widget = new QWidget;
            widget->setFocusPolicy(Qt::StrongFocus);
        }
        return widget;
    }
    QString GetCurrentFolder() const override { return folder; }
    QString GetSelectedPath() const override { return context; }
    bool IsFileSystemFolder() const override { return true; }
    QLineEdit* GetEditControl() const override { return nullptr; }
    void Refresh() override { ++refreshes; }
    // Gives the same path as GetSelectedPath(). Setting context therefore decides both where a
    // paste goes and which folder a cut from the tree takes, and a test has to change it between
    // the two.
    QString GetContextFolder() override { return context; }
    // Returns false without touching the disk when the data holds no path list. Otherwise the
    // target is written before the transfer starts, so the caller has it even when the transfer
    // fails and the result is false.
    bool PasteFiles(const QMimeData* data, int effect, std::string* target) override {
        std::vector<std::string> all;
        if (!ReadFileList(data, kv::GetClipboardFormatIds().PathList, all))
            return false;
        // The clipboard carries just the selected paths, so the companions are looked up here: a
        // list of a.jpg alone also brings a.wav into the target folder.
        AddCompanionFiles(all);
        *target = context.toStdString();
        // Only DROPEFFECT_MOVE itself takes the move branch; another value, a combination of flags
        // included, is carried out as a copy. Both branches ask and report through the same
        // scripted ui.
        const kv::FileOpResult result = effect == DROPEFFECT_MOVE
                                            ? kv::MoveFilesWithShell(*ui, 6212, all, *target)
                                            : kv::CopyFilesWithShell(*ui, 6210, all, *target);
        return result.ok();
    }
    QPointer<QWidget> widget;
    QString folder;
    QString context;
    int refreshes = 0;
    // Not owned. init() points it at the fixture's ScriptedUi, and it must be set before
    // PasteFiles() runs because it is dereferenced there without a check.
    kv::FileOperationUi* ui = nullptr;
};

// Answers the operation's questions from a script and keeps what it was asked.
class ScriptedUi : public kv::FileOperationUi {
public:
    // The question is recorded before it is answered, so asked shows the order and number of
    // questions. One answer serves all of them until the test changes it, and the paths asked
    // about are ignored.
    kv::FileOpAnswer Ask(kv::FileOpQuestion q, const std::vector<std::string>&) override {
        asked.push_back(q);
        return answer;
    }
    // Keeps the path with its error number, so a test can count the failures reported for an
    // operation.
    void ReportError(const std::string& path, int error) override { errors.emplace_back(path, error); }
    kv::FileOpAnswer answer = kv::FileOpAnswer::Yes;
    std::vector<kv::FileOpQuestion> asked;
    std::vector<std::pair<std::string, int>> errors;
};

// Must be called before the command that opens the dialog, because the command blocks in the modal
// loop. The folder is captured by value since the handler runs after this function has returned.
// It answers false, with OK unpressed, when the tree cannot select the path.
void ChooseFolder(const std::string& folder) {
    kvtest::WhenModalChecked<CFolderSelectDlog>("the folder dialog", [folder](CFolderSelectDlog* d) {
        if (!d->Tree()->SelectPath(folder))
            return false;
        QTest::mouseClick(d->OkButton(), Qt::LeftButton);
        return true;
    });
}

// Directory iteration has no defined order, so the names are sorted to be comparable. The order is
// by byte, capitals first: "trip.WAV" comes before "trip.jpg". Subfolders are listed too.
std::vector<std::string> Listing(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Takes a copy, so expected names can be written in any order and compared with Listing().
std::vector<std::string> Sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

}  // namespace

// A player of the test's own as the shared one, for one test function. Left on every exit, a
// failed check included: the view, whose sound plays through it, goes first, then the shared
// pointer, then the player.
class SharedPlayer {
public:
    // Takes ownership of the device. The test keeps its raw pointer to read the counters, which is
    // valid as long as this object lives. The view is held by reference to the fixture's own
    // unique_ptr, not taken over.
    SharedPlayer(kvtest::FakeWaveOut* out, std::unique_ptr<CZelMainView>& view)
        : player_(std::unique_ptr<kv::WaveOutDevice>(out)), view_(view) {
        kv::WavePlayer::SetShared(&player_);
    }
    ~SharedPlayer() {
        // Empties the fixture's pointer itself, so the view is gone when the test function returns
        // and the reset in cleanup() finds nothing left to do.
        view_.reset();
        kv::WavePlayer::SetShared(nullptr);
    }
    // The shared pointer holds the address of player_, and a copy would end by clearing that
    // pointer while the first object was still in use.
    SharedPlayer(const SharedPlayer&) = delete;
    SharedPlayer& operator=(const SharedPlayer&) = delete;

private:
    // A member is destroyed after the destructor's body has run, which is what makes the player go
    // last.
    kv::CWavePlayerWnd player_;
    std::unique_ptr<CZelMainView>& view_;
};

// Each test function gets a new view between init() and cleanup(), while the panes, the scripted
// ui and the hooks last for the whole run. The panes and ui_ are declared before view_, so they
// outlive it when the fixture itself is destroyed.
class BrowserFileOpsTest : public QObject {
    Q_OBJECT

    Install* install_ = nullptr;
    PasteTree tree_;
    TestFunc func_;
    ScriptedUi ui_;
    std::unique_ptr<CZelMainView> view_;
    // Texts of the message boxes shown since init(), in order. Tests compare the whole list, so
    // one box too many fails them as surely as a wrong text.
    QStringList messages_;
    std::vector<int> helperIds_;

    // Deletes what an earlier run left under the same name before creating the folder, so listings
    // can be compared exactly. A test that needs two folders at once must give them different
    // names, as a second call empties the first.
    std::string Dir(const std::string& name) {
        const std::string dir = Out("fileops_" + name);
        fs::remove_all(dir);
        fs::create_directories(dir);
        return dir;
    }
    // The tree's folder is set before the view loads. The tests read item counts and names
    // straight after this call.
    void Load(const std::string& dir) {
        tree_.folder = QString::fromStdString(dir);
        view_->LoadFolder(false);
    }
    // Clears the old selection first, so the given indices are the entire selection afterwards.
    // They are positions in the list, which is why tests look them up with IndexOf() where the
    // order is not obvious.
    void Select(std::initializer_list<int> indices) {
        view_->SetAllSelected(false);
        for (int i : indices) view_->Gallery()->SetItemSelected(i, true);
    }
    // Commands such as copy and cut act on the focused pane, so it is established before they are
    // sent. The window is activated first because a widget gets the keyboard focus only in the
    // active window; then events run and the view updates its record.
    void FocusItems() {
        QApplication::setActiveWindow(view_.get());
        view_->Gallery()->setFocus();
        QCoreApplication::processEvents();
        view_->UpdateFocusedPane();
        QCOMPARE(view_->FocusedPane(), static_cast<QWidget*>(view_->Gallery()));
    }
    // The counterpart of FocusItems(): with the tree focused, the same cut and paste commands work
    // on the tree's context folder instead of the selected items.
    void FocusTree() {
        QApplication::setActiveWindow(view_.get());
        tree_.Widget()->setFocus();
        QCoreApplication::processEvents();
        view_->UpdateFocusedPane();
        QCOMPARE(view_->FocusedPane(), tree_.Widget());
    }
    // Compares the full name, letter case included, and returns -1 when it is not listed. After a
    // move or a reload the index must be looked up again.
    int IndexOf(const std::string& name) {
        for (int i = 0; i < GetFileItemCount(); ++i)
            if (GetFileItemName(i) == name)
                return i;
        return -1;
    }

private slots:
    // Runs once before the first test. The message box hook answers OK at once and keeps the text,
    // so no box can stop an unattended run.
    void initTestCase() {
        install_ = new Install("fileops");
        kv::RegisterClipboardFormats();
        InitFileList();
        fw::SetMessageBoxHook([this](const fw::MessageBoxRequest& r) {
            messages_.append(r.text);
            return int(fw::IDOK);
        });
        kv::SetHelperMessageHandler([this](int id, const std::string&) { helperIds_.push_back(id); });
    }
    void init() {
        messages_.clear();
        helperIds_.clear();
        // Assigned in place, so the address handed to the tree and the view stays the same while
        // the answer returns to Yes and the records are emptied.
        ui_ = ScriptedUi();
        tree_.ui = &ui_;
        tree_.refreshes = 0;
        view_ = std::make_unique<CZelMainView>();
        view_->SetPanes(&tree_, &func_);
        view_->SetCommandSink([](int, bool) {});
        view_->SetFileOperationUi(&ui_);
        view_->resize(900, 600);
        view_->OnInitialUpdate();
        // Mode 1 is the gallery and mode 3 the detail list; tests of the list switch over
        // themselves.
        view_->SetViewMode(1);
        view_->show();
        // Focus changes and visible cell positions, which later steps depend on, need a window
        // that is really on screen.
        QVERIFY(QTest::qWaitForWindowExposed(view_.get()));
        QApplication::setActiveWindow(view_.get());
    }
    // Qt Test calls this after a failed test function too. The view goes before the list it
    // displays is replaced with an empty one, and lowering the fault flags keeps a staged failure
    // out of the next test.
    void cleanup() {
        view_.reset();
        std::unique_ptr<CFileList> empty = std::make_unique<CFileList>();
        InstallFileList(empty);
        g_renameCrossDevice = false;
        g_copyFails = false;
    }
    void cleanupTestCase() {
        // Both hooks capture this fixture, so they are taken out before it is destroyed.
        fw::SetMessageBoxHook({});
        kv::SetHelperMessageHandler({});
        ShutdownFileList();
        delete install_;
    }

    // The first entry of files is the item being renamed, and the others lie beside it. The result
    // is 1 for a rename and 0 for none; error is the id of the expected text, with 0 meaning no
    // text.
    void renameTable_data() {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("error");
        const QStringList pict{"PICT0001.JPG", "PICT0001.WAV"};
        QTest::newRow("title only") << pict << "trip" << QStringList{"trip.JPG", "trip.WAV"} << 1 << 0;
        // The typed ".jpg" matches the file's ".JPG" when case is ignored, so it counts as the
        // extension and the photo takes the typed spelling. The memo gets just the new title and
        // keeps ".WAV".
        QTest::newRow("own extension") << pict << "trip.jpg" << QStringList{"trip.WAV", "trip.jpg"} << 1 << 0;
        // ".txt" is not this file's extension, so it stays part of the title and the real one is
        // appended: trip.txt becomes trip.txt.JPG.
        QTest::newRow("foreign extension")
            << pict << "trip.txt" << QStringList{"trip.txt.JPG", "trip.txt.WAV"} << 1 << 0;
        QTest::newRow("tiff takes thumbnail and memo")
            << QStringList{"x.tif", "x.thm", "x.wav", "y.JPG"} << "z"
            << QStringList{"y.JPG", "z.thm", "z.tif", "z.wav"} << 1 << 0;
        // A sound file renamed as the item itself takes nothing along: s.thm shares its title but
        // keeps its name.
        QTest::newRow("wav alone") << QStringList{"s.WAV", "s.thm"} << "t" << QStringList{"s.thm", "t.WAV"}
                                   << 1 << 0;
        QTest::newRow("forbidden character") << pict << "a:b" << pict << 0 << 6001;
        // b.JPG is free, but the memo would have to become b.WAV, which exists. One blocked
        // companion refuses the whole rename, the photo included.
        QTest::newRow("existing companion target") << QStringList{"a.JPG", "a.WAV", "b.WAV"} << "b"
                                                   << QStringList{"a.JPG", "a.WAV", "b.WAV"} << 0 << 6015;
        // Old and new names differ in case alone. This must not count as a clash with the file
        // itself, and the memo follows to "A.WAV".
        QTest::newRow("case only") << QStringList{"a.JPG", "a.WAV"} << "A.JPG"
                                   << QStringList{"A.JPG", "A.WAV"} << 1 << 0;
        // The first line of the text is empty and a name stands only on the second. That renames
        // nothing and gives no error text either.
        QTest::newRow("emptied edit") << pict << "\ntrip" << pict << 0 << 0;
    }
    void renameTable() {
        QFETCH(QStringList, files);
        QFETCH(QString, typed);
        QFETCH(QStringList, after);
        QFETCH(int, result);
        QFETCH(int, error);
        const std::string dir = Dir("rename");
        // Each file is given its original name as content, which shows later which file ended up
        // where.
        for (const QString& f : files) WriteText(dir + "/" + f.toStdString(), f.toStdString());
        const std::string item = dir + "/" + files.front().toStdString();
        const RenameResult r = RenameItemFiles(item, typed.toStdString());
        QCOMPARE(r.result, result);
        QCOMPARE(QString::fromStdString(r.errorText), error ? kv::ResText(error) : QString());
        std::vector<std::string> expected;
        for (const QString& f : after) expected.push_back(f.toStdString());
        QCOMPARE(Listing(dir), Sorted(expected));
        // Every file keeps its own content under its new name.
        for (const auto& name : Listing(dir)) {
            // A file now called trip.WAV must still contain "PICT0001.WAV". Only the extensions
            // are compared, because the title has changed, and without regard to case, because the
            // photo may have gone from .JPG to .jpg.
            const QString content = QString::fromStdString(Trim(Sh("cat " + Q(dir + "/" + name))));
            // Cuts at the last dot, so "trip.txt.JPG" yields ".JPG" and not ".txt.JPG".
            const QString ext = QString::fromStdString(name.substr(name.rfind('.')));
            QVERIFY2(content.endsWith(ext, Qt::CaseInsensitive), name.c_str());
        }
    }

    // The file system's own failures: a target that appears after the check, a case-folding card
    // that reports the file itself as existing, and a failure half-way through the companions.
    void renameFailuresAndFolding() {
        const std::string dir = Dir("race");
        WriteText(dir + "/a.JPG", "photo");
        WriteText(dir + "/a.WAV", "memo");
        const RenameResult raced =
            RenameItemFiles(dir + "/a.JPG", "b", [&](const std::string& f, const std::string& t) {
                // The rival file is made inside the rename step, after the check for existing
                // targets has passed. Only the no-replace rename itself can then notice it, and
                // the rival's content below shows that it was not overwritten.
                if (t == dir + "/b.JPG" && !fs::exists(t))
                    WriteText(t, "someone else");
                return kv::RenameNoReplace(f, t);
            });
        QCOMPARE(raced.result, 0);
        QCOMPARE(QString::fromStdString(raced.errorText), kv::ResText(6015));
        QCOMPARE(Trim(Sh("cat " + Q(dir + "/b.JPG"))), std::string("someone else"));
        QCOMPARE(Listing(dir), (std::vector<std::string>{"a.JPG", "a.WAV", "b.JPG"}));
        // Leaves just the photo and its memo, the starting point of the next case.
        fs::remove(dir + "/b.JPG");

        // A card that ignores letter case: a name finds its entry under any spelling, and the
        // no-replace rename calls the file itself an existing target.
        const auto folded = [&](const std::string& path) {
            // An exact name wins; otherwise the folder is searched without regard to case. With
            // a.JPG on disk, ".../A.JPG" gives back ".../a.JPG". A path that matches nothing comes
            // back unchanged, which the rename hook reads as a free target.
            if (fs::exists(path))
                return path;
            for (const auto& entry : fs::directory_iterator(dir))
                if (QString::fromStdString(entry.path().string())
                        .compare(QString::fromStdString(path), Qt::CaseInsensitive) == 0)
                    return entry.path().string();
            return path;
        };
        // The hooks below capture local variables by reference. A failed QCOMPARE returns from the
        // function early, so the guard makes sure that they do not stay installed after those
        // locals are gone.
        struct Restore {
            ~Restore() { kv::SetRenameSystemForTest({}); }
        } restore;
        int refusals = 0;
        kv::SetRenameSystemForTest(
            {[&](const std::string& f, const std::string& t) {
                 // The target exists under another spelling, as a.JPG does when A.JPG is asked
                 // for. Once the file no longer has its old name, the same target resolves to
                 // itself and the rename goes through.
                 if (folded(t) != t) {
                     ++refusals;
                     return EEXIST;
                 }
                 // The hook has to return an error number, with 0 for success, so the system
                 // call's -1 is turned into errno here.
                 return ::renameat2(AT_FDCWD, f.c_str(), AT_FDCWD, t.c_str(), RENAME_NOREPLACE) == 0 ? 0
                                                                                                     : errno;
             },
             [&](const std::string& path, struct stat* st) {
                 // A query for A.JPG describes a.JPG, with the same device and inode. That is how
                 // the entry said to exist can be recognised as the very file being renamed.
                 return ::lstat(folded(path).c_str(), st) == 0 ? 0 : errno;
             }});
        const RenameResult fold = RenameItemFiles(dir + "/a.JPG", "A.JPG");
        // Removed here as well as in the guard, because the cases that follow need the real file
        // system.
        kv::SetRenameSystemForTest({});
        QCOMPARE(fold.result, 1);
        // One refusal for the photo and one for the memo: the staged folding was really met by
        // both files, and the rename succeeded all the same.
        QCOMPARE(refusals, 2);
        QCOMPARE(fold.newPath, dir + "/A.JPG");
        QCOMPARE(Listing(dir), (std::vector<std::string>{"A.JPG", "A.WAV"}));

        int calls = 0;
        const RenameResult broken =
            RenameItemFiles(dir + "/A.JPG", "trip", [&](const std::string& f, const std::string& t) {
                // Just the second call fails, when one of the two files already has its new name.
                // Both old names in the listing below therefore prove that the first rename was
                // undone.
                return ++calls == 2 ? EIO : kv::RenameNoReplace(f, t);
            });
        QCOMPARE(broken.result, 0);
        QCOMPARE(broken.errorText, kv::SystemErrorText(EIO));
        QCOMPARE(Listing(dir), (std::vector<std::string>{"A.JPG", "A.WAV"}));

        // Too long for the file system: a message at once, nothing renamed.
        const RenameResult longName = RenameItemFiles(dir + "/A.JPG", std::string(300, 'n'));
        QCOMPARE(longName.result, 0);
        // This failure arrives as the id of a message box rather than in errorText, the text that
        // the gallery holds back until its edit closes.
        QCOMPARE(longName.boxMessageId, 6214);
        QCOMPARE(Listing(dir), (std::vector<std::string>{"A.JPG", "A.WAV"}));
    }

    // Through the view: the gallery's edit renames, the item follows; a failure's text is shown when
    // the edit closes and the caption comes back.
    void renameInGallery() {
        const std::string dir = Dir("gallery");
        MakeImage(dir + "/PICT0001.JPG", 40, 30);
        WriteText(dir + "/PICT0001.WAV", "memo");
        MakeImage(dir + "/b.JPG", 40, 30);
        Load(dir);
        const int item = IndexOf("PICT0001.JPG");
        QVERIFY(item >= 0);
        CGalleryCtrl* g = view_->Gallery();
        // Goes through the real edit control: open it, replace the text, press Return. Events are
        // processed before the checks so that whatever the commit has posted is done by then.
        auto edit = [&](int index, const QString& text) {
            QVERIFY(g->BeginRename(index));
            g->renameEdit->setText(text);
            QTest::keyClick(g->renameEdit, Qt::Key_Return);
            QCoreApplication::processEvents();
        };
        Select({item});
        edit(item, "trip");
        // The item keeps its position after the rename, so the same index serves for the second
        // attempt.
        QCOMPARE(GetFileItem(item, false)->GetPath(), dir + "/trip.JPG");
        QVERIFY(fs::exists(dir + "/trip.WAV"));
        QVERIFY(view_->GetStatusText(1).startsWith("trip.JPG"));
        QVERIFY(messages_.isEmpty());
        // b.JPG is taken, so the path, the caption and the file stay at "trip.JPG" and one message
        // appears.
        edit(item, "b");
        QCOMPARE(GetFileItem(item, false)->GetPath(), dir + "/trip.JPG");
        QCOMPARE(messages_, QStringList{kv::ResText(6015)});
        QVERIFY(g->GetItemText(item).startsWith("trip.JPG"));
    }

    // A menu popped up over the edit leaves it open: its Undo undoes the typing and renames
    // nothing; Enter afterwards commits.
    void renameEditSurvivesAMenu() {
        const std::string dir = Dir("edit_menu");
        MakeImage(dir + "/photo.jpg", 40, 30);
        Load(dir);
        Select({0});
        FocusItems();
        CGalleryCtrl* g = view_->Gallery();
        QVERIFY(g->BeginRename(0));
        QLineEdit* edit = g->renameEdit;
        QTRY_VERIFY(edit->hasFocus());
        // With everything selected, the typed letters replace the old name instead of being added
        // to it.
        edit->selectAll();
        QTest::keyClicks(edit, "abc");
        QCOMPARE(edit->text(), QString("abc"));
        QMenu menu;
        menu.addAction("元に戻す(&U)");
        menu.popup(view_->mapToGlobal(QPoint(10, 10)));
        QTRY_VERIFY(menu.isVisible());
        QCoreApplication::processEvents();
        QVERIFY(edit->isVisible());
        QCOMPARE(Listing(dir), std::vector<std::string>{"photo.jpg"});
        // The command is sent while the popup is still open and has to reach the edit. One undo
        // takes back the three letters together with the selection they replaced, which restores
        // the full file name.
        view_->OnCommand(57643);
        QCOMPARE(edit->text(), QString("photo.jpg"));
        menu.close();
        QCoreApplication::processEvents();
        QVERIFY(edit->isVisible());
        QCOMPARE(Listing(dir), std::vector<std::string>{"photo.jpg"});
        // The popup has had the keyboard, so the focus is put back before typing goes on. "trip"
        // has no extension and the file ends up as trip.jpg.
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, "trip");
        QTest::keyClick(edit, Qt::Key_Return);
        QCoreApplication::processEvents();
        QVERIFY(!edit->isVisible());
        QCOMPARE(Listing(dir), std::vector<std::string>{"trip.jpg"});
    }

    // Each command is tried in both view modes, because the gallery and the detail list open
    // different editors.
    void renameEditEndsBeforeTheListChanges_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("command");
        QTest::newRow("gallery: edit open, popup, sort") << 1 << 32850;
        QTest::newRow("gallery: edit open, popup, Refresh") << 1 << 32863;
        QTest::newRow("detail list: edit open, popup, sort") << 3 << 32850;
        QTest::newRow("detail list: edit open, popup, Refresh") << 3 << 32863;
    }
    // A command that re-sorts or reloads the list, chosen from a menu while a name is being typed:
    // the edit closes as Esc closes it, no file is renamed, and no rename waits on the view's lock.
    void renameEditEndsBeforeTheListChanges() {
        QFETCH(int, mode);
        QFETCH(int, command);
        const std::string dir = Dir("edit_then_list");
        MakeImage(dir + "/a.jpg", 40, 30);
        MakeImage(dir + "/b.jpg", 40, 30);
        Load(dir);
        view_->Worker().Pause();  // the lock is then the view's own
        // A rename under the view's lock would wait for that lock for ever: it is refused and counted.
        int underLock = 0;
        // The lock is tried from a second thread, since the calling thread may hold it itself and
        // its own attempt would prove nothing. launch::async matters: a deferred task would run
        // inside get() on the calling thread. EDEADLK turns a hang into a counted failure.
        view_->SetRenameFunction([&](const std::string& from, const std::string& to) {
            auto free = std::async(std::launch::async, [this] {
                std::unique_lock lock(view_->ViewLock(), std::try_to_lock);
                return lock.owns_lock();
            });
            if (!free.get()) {
                ++underLock;
                return EDEADLK;
            }
            return kv::RenameNoReplace(from, to);
        });
        view_->SetViewMode(mode);
        Select({0});
        // The detail list's editor may be deleted when it closes, while the gallery's is hidden.
        // The QPointer covers both, hence the later check for either null or not visible.
        QPointer<QLineEdit> edit;
        if (mode == 1) {
            FocusItems();
            QVERIFY(view_->Gallery()->BeginRename(0));
            edit = view_->Gallery()->renameEdit;
        } else {
            // The detail list has a selection model of its own, so the row is selected there as
            // well before the rename command is sent.
            view_->ListSelection()->select(view_->ReportModel()->index(0, 0),
                                           QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            QApplication::setActiveWindow(view_.get());
            view_->DetailList()->setFocus();
            QCoreApplication::processEvents();
            view_->OnCommand(32816);
            QCoreApplication::processEvents();
            // The rename command returns no editor, so it is found as the widget that now has the
            // focus. If that is not a line edit the pointer is null and the next check fails.
            edit = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        }
        QVERIFY(edit);
        QTRY_VERIFY(edit->hasFocus());
        edit->selectAll();
        QTest::keyClicks(edit, "typed");
        QMenu menu;
        QAction* action = menu.addAction("menu command");
        connect(action, &QAction::triggered, this, [&] { view_->OnCommand(command); });
        menu.popup(view_->mapToGlobal(QPoint(10, 10)));
        QTRY_VERIFY(menu.isVisible());
        QVERIFY(edit->isVisible());
        // Return on the highlighted entry triggers it as a user would, so the popup closes and the
        // command runs in their natural order.
        menu.setActiveAction(action);
        QTest::keyClick(&menu, Qt::Key_Return);
        QTRY_VERIFY(!edit || !edit->isVisible());
        QCOMPARE(underLock, 0);
        QCOMPARE(Listing(dir), (std::vector<std::string>{"a.jpg", "b.jpg"}));
        QVERIFY(messages_.isEmpty());
        // Balances the Pause() near the top, so the view is torn down with its worker running
        // again.
        view_->Worker().Resume();
    }

    // The list re-sorted under an open edit (behind the gallery's back): Enter names no other file.
    void renameEditNamesOnlyItsOwnFile() {
        const std::string dir = Dir("edit_own_file");
        MakeImage(dir + "/a.jpg", 40, 30);
        MakeImage(dir + "/b.jpg", 40, 30);
        Load(dir);
        Select({0});
        FocusItems();
        CGalleryCtrl* g = view_->Gallery();
        QVERIFY(g->BeginRename(0));
        g->renameEdit->setText("typed");
        {
            // The list is shared with the view's worker, so it is sorted under the view's lock.
            // Calling SortFileList() directly bypasses the view's command, and the gallery does
            // not learn that its open edit may now sit over another file.
            std::lock_guard lock(view_->ViewLock());
            SortFileList(kSortByName, true);
        }
        QTest::keyClick(g->renameEdit, Qt::Key_Return);
        // Neither file is called typed.jpg: the typed name is dropped rather than given to
        // whichever item now has the index.
        QCOMPARE(Listing(dir), (std::vector<std::string>{"a.jpg", "b.jpg"}));
    }

    // The detail list: the rename command edits the label, which a redrawn row leaves alone; a
    // refused name shows its text and keeps the file; a drag of the list carries the selected paths
    // alone.
    void renameAndDragInList() {
        const std::string dir = Dir("list");
        MakeImage(dir + "/a.JPG", 40, 30);
        WriteText(dir + "/a.WAV", "memo");
        MakeImage(dir + "/b.JPG", 40, 30);
        Load(dir);
        view_->SetViewMode(3);
        QTreeView* list = view_->DetailList();
        Select({0});
        view_->ListSelection()->select(view_->ReportModel()->index(0, 0),
                                       QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        QApplication::setActiveWindow(view_.get());
        list->setFocus();
        QCoreApplication::processEvents();
        // Expects row 0 to be selected and the list focused. It checks that the editor opens with
        // the complete current name, so it can be used again after a refused or a successful
        // rename.
        auto rename = [&](const QString& text) {
            view_->OnCommand(32816);
            QCoreApplication::processEvents();
            auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
            QVERIFY(editor && editor->isVisible());
            QCOMPARE(editor->text(), QString::fromStdString(GetFileItemName(0)));
            editor->selectAll();
            QTest::keyClicks(editor, text);
            // The row's thumbnail arrives while the name is being typed: the typing stays.
            view_->ReportModel()->RedrawRow(0);
            QCOMPARE(editor->text(), text);
            QTest::keyClick(editor, Qt::Key_Return);
            QCoreApplication::processEvents();
        };
        // "b" takes the item's extension and meets the existing b.JPG, so it is refused. "c" is
        // free, and a.WAV follows as c.WAV.
        rename("b");
        QCOMPARE(messages_, QStringList{kv::ResText(6015)});
        QCOMPARE(GetFileItemName(0), std::string("a.JPG"));
        rename("c");
        QCOMPARE(GetFileItemName(0), std::string("c.JPG"));
        QCOMPARE(Listing(dir), (std::vector<std::string>{"b.JPG", "c.JPG", "c.WAV"}));
        QCOMPARE(view_->ReportModel()->data(view_->ReportModel()->index(0, 0), Qt::DisplayRole).toString(),
                 QString("c.JPG"));

        // mimeData() returns a new object that belongs to the caller, so it is held in a
        // unique_ptr. Its list names the photo without c.WAV; companions are added on the
        // receiving side, as PasteTree::PasteFiles() does.
        std::unique_ptr<QMimeData> drag(view_->ReportModel()->mimeData({view_->ReportModel()->index(0, 0)}));
        std::vector<std::string> paths;
        QVERIFY(ReadFileList(drag.get(), kv::GetClipboardFormatIds().PathList, paths));
        QCOMPARE(paths, std::vector<std::string>{dir + "/c.JPG"});
    }

    // Trailing digits become the number, at most five of them: x1234567 splits into "x12" and
    // "34567". The prefix rows fit a width of ten in which a kanji counts two: "a" and four kanji
    // make 9, and a fifth would make 11.
    void serialNames() {
        const struct {
            const char* title;
            const char* prefix;
            const char* number;
        } proposals[] = {{"IMG_0099", "IMG_", "0099"},
                         {"abcdefghijkl", "abcdefghij", ""},
                         {"a漢字漢字漢", "a漢字漢字", ""},
                         {"x1234567", "x12", "34567"},
                         {"2024", "", "2024"}};
        for (const auto& p : proposals) {
            QString prefix, number;
            ProposeSerialName(QString::fromUtf8(p.title), prefix, number);
            QCOMPARE(prefix, QString::fromUtf8(p.prefix));
            QCOMPARE(number, QString::fromUtf8(p.number));
        }
        // The item's index is added to the start number and padded to that number's width: 0099 +
        // 1 gives 0100. The width is a minimum, so 99 + 1 gives 100. Without a number the index
        // itself is used, as in P2.
        QCOMPARE(MakeSerialName(1, "IMG_", "0099"), std::string("IMG_0100"));
        QCOMPARE(MakeSerialName(2, "IMG_", "7"), std::string("IMG_9"));
        QCOMPARE(MakeSerialName(1, "P", "99"), std::string("P100"));
        QCOMPARE(MakeSerialName(2, "P", ""), std::string("P2"));
    }

    void batchRename() {
        const std::string dir = Dir("batch");
        MakeImage(dir + "/IMG_0099.JPG", 40, 30);
        WriteText(dir + "/IMG_0099.WAV", "memo");
        MakeImage(dir + "/J.JPG", 40, 30);
        MakeImage(dir + "/K.TIF", 40, 30);
        WriteText(dir + "/K.THM", "thumb");
        Load(dir);
        QCOMPARE(GetFileItemCount(), 3);
        Select({0, 1, 2});
        QString proposed;
        // The handler is registered first because BatchRename() blocks in the dialog. It notes the
        // proposal and accepts it unchanged.
        kvtest::WhenModal<CRenameDlog>("the rename dialog", [&](CRenameDlog* d) {
            proposed = d->PrefixEdit()->text() + "|" + d->NumberEdit()->text();
            QTest::mouseClick(d->OkButton(), Qt::LeftButton);
        });
        view_->BatchRename();
        QCOMPARE(proposed, QString("IMG_|0099"));
        // The proposal comes from the first item, so that one is renamed to its own name, which
        // must not count as a clash. J.JPG becomes 0100, and K.TIF becomes 0101 with its
        // thumbnail.
        QCOMPARE(Listing(dir), (std::vector<std::string>{"IMG_0099.JPG", "IMG_0099.WAV", "IMG_0100.JPG",
                                                         "IMG_0101.THM", "IMG_0101.TIF"}));

        Select({0, 1, 2});
        kvtest::WhenModal<CRenameDlog>("the rename dialog", [](CRenameDlog* d) {
            d->NumberEdit()->setText("7");
            QTest::mouseClick(d->OkButton(), Qt::LeftButton);
        });
        view_->BatchRename();
        // Starting at 7 the three items get 7, 8 and 9. A companion shares its photo's number and
        // uses up none of its own.
        QCOMPARE(Listing(dir),
                 (std::vector<std::string>{"IMG_7.JPG", "IMG_7.WAV", "IMG_8.JPG", "IMG_9.THM", "IMG_9.TIF"}));
        QCOMPARE(GetFileItemName(2), std::string("IMG_9.TIF"));

        // A clash stops the batch with its message; the rest keep their names.
        WriteText(dir + "/S1.JPG", "not listed");
        Select({0, 1, 2});
        kvtest::WhenModal<CRenameDlog>("the rename dialog", [](CRenameDlog* d) {
            d->PrefixEdit()->setText("S");
            d->NumberEdit()->setText("0");
            QTest::mouseClick(d->OkButton(), Qt::LeftButton);
        });
        view_->BatchRename();
        // The first item becomes S0 with its memo, and the second meets S1.JPG, which was written
        // after loading and is unknown to the list. The batch ends there: S0 is not taken back,
        // and IMG_8 and IMG_9 are left alone.
        QCOMPARE(messages_, QStringList{kv::ResText(6015)});
        QCOMPARE(Listing(dir), (std::vector<std::string>{"IMG_8.JPG", "IMG_9.THM", "IMG_9.TIF", "S0.JPG",
                                                         "S0.WAV", "S1.JPG"}));
    }

    void deleteForGood() {
        const std::string dir = Dir("delete");
        for (const char* n : {"a.JPG", "b.JPG", "c.JPG"}) MakeImage(dir + "/" + n, 40, 30);
        WriteText(dir + "/a.WAV", "memo");
        Load(dir);
        Select({0, 1});
        FocusItems();
        // One question covers both selected photos. After No, all three photos and the memo are
        // still on disk.
        ui_.answer = kv::FileOpAnswer::No;
        view_->OnCommand(32788);
        QCOMPARE(ui_.asked, std::vector<kv::FileOpQuestion>{kv::FileOpQuestion::DeleteItems});
        QCOMPARE(GetFileItemCount(), 3);
        QCOMPARE(Listing(dir).size(), size_t(4));

        ui_.answer = kv::FileOpAnswer::Yes;
        view_->OnCommand(32788);
        // The memo a.WAV was not selected but goes with its photo.
        QCOMPARE(Listing(dir), std::vector<std::string>{"c.JPG"});
        QCOMPARE(GetFileItemCount(), 1);
        QCOMPARE(GetFileItemName(0), std::string("c.JPG"));
        QCOMPARE(view_->Gallery()->GetItemCount(), 1);
        {
            // The worker's queue holds list indices and is read under the view's lock. One item is
            // left, so an index of 1 or more would point past the end of the list.
            std::lock_guard lock(view_->ViewLock());
            for (int32_t i : view_->Worker().Queue()) QVERIFY(i < 1);
        }
        // The files are removed outright, so no Trash folder may have appeared.
        QVERIFY(!fs::exists(Out("fileops_data/Trash")));
    }

    // A drag starts only when the pressed pointer moves; it carries the selection alone.
    void dragOut() {
        const std::string dir = Dir("drag");
        MakeImage(dir + "/a.JPG", 40, 30);
        WriteText(dir + "/a.WAV", "memo");
        Load(dir);
        std::vector<std::string> dragged;
        int drags = 0;
        // Takes the place of the real drag loop, which would wait for a drop. It counts the start,
        // unpacks the paths and reports a copy if the offered effects allow one.
        view_->SetDragStarter([&](CFileDataSource* data, int effects) {
            ++drags;
            ReadFileList(data, kv::GetClipboardFormatIds().PathList, dragged);
            return effects & DROPEFFECT_COPY;
        });
        CGalleryCtrl* g = view_->Gallery();
        QRect cell;
        QVERIFY(g->GetVisibleCellRect(0, cell));
        const QPoint at = cell.center();
        // A press and release on the spot selects the item and must not start a drag.
        QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, at);
        QCOMPARE(drags, 0);
        QVERIFY(g->IsItemSelected(0));
        QTest::mousePress(g->viewport(), Qt::LeftButton, {}, at);
        // Built by hand so that the event says the left button is held: a move has no button of
        // its own, and the held ones are passed separately. The 30 pixels exceed Qt's default drag
        // distance of 10.
        QMouseEvent move(QEvent::MouseMove, QPointF(at + QPoint(30, 0)),
                         QPointF(QCursor::pos() + QPoint(30, 0)), Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(g->viewport(), &move);
        QTest::mouseRelease(g->viewport(), Qt::LeftButton, {}, at + QPoint(30, 0));
        QCOMPARE(drags, 1);
        QCOMPARE(dragged, std::vector<std::string>{dir + "/a.JPG"});
    }

    void moveAndCopyToFolder() {
        const std::string dir = Dir("transfer");
        const std::string dest = Dir("transfer_dest");
        MakeImage(dir + "/x.tif", 40, 30);
        WriteText(dir + "/x.thm", "thumb");
        WriteText(dir + "/x.wav", "memo");
        MakeImage(dir + "/y.jpg", 40, 30);
        Load(dir);
        // Looked up once by name. Both indices stay valid until the TIFF leaves the list in the
        // last step.
        const int x = IndexOf("x.tif");
        const int y = IndexOf("y.jpg");

        // A copy leaves the view as it was.
        Select({y});
        FocusItems();
        ChooseFolder(dest);
        view_->OnCommand(32782);
        QCOMPARE(Listing(dest), std::vector<std::string>{"y.jpg"});
        QCOMPARE(GetFileItemCount(), 2);

        // An existing name, answered "No", leaves both files.
        WriteText(dest + "/y.jpg", "other");
        const QByteArray before = Sha(dir + "/y.jpg");
        ui_.answer = kv::FileOpAnswer::No;
        ChooseFolder(dest);
        view_->OnCommand(32808);
        // Exactly one question in total, which also shows that the copy into the empty folder
        // before it asked nothing.
        QCOMPARE(ui_.asked, std::vector<kv::FileOpQuestion>{kv::FileOpQuestion::ReplaceFile});
        QCOMPARE(Sha(dir + "/y.jpg"), before);
        QCOMPARE(Trim(Sh("cat " + Q(dest + "/y.jpg"))), std::string("other"));
        QCOMPARE(GetFileItemCount(), 2);

        // A raw twin in the target stops the move of the TIFF before anything moves.
        ui_.answer = kv::FileOpAnswer::Yes;
        // The twin is X.VRW and the moved file x.tif, so the titles are matched without regard to
        // case.
        WriteText(dest + "/X.VRW", "raw");
        Select({x});
        ChooseFolder(dest);
        view_->OnCommand(32808);
        QCOMPARE(messages_, QStringList{kv::ResText(6190)});
        QVERIFY(fs::exists(dir + "/x.tif") && fs::exists(dir + "/x.thm"));
        // With the twin gone the same move can succeed. The refused attempt changed nothing, so
        // the TIFF is still selected.
        fs::remove(dest + "/X.VRW");

        // The TIFF moves with its thumbnail and memo, and leaves the list.
        ChooseFolder(dest);
        view_->OnCommand(32808);
        QCOMPARE(Listing(dest), (std::vector<std::string>{"x.thm", "x.tif", "x.wav", "y.jpg"}));
        QCOMPARE(Listing(dir), std::vector<std::string>{"y.jpg"});
        QCOMPARE(GetFileItemCount(), 1);
        QCOMPARE(GetFileItemName(0), std::string("y.jpg"));
    }

    // Across file systems a move is a copy that is checked before the source goes.
    void moveAcrossFileSystems() {
        const std::string dir = Dir("exdev");
        const std::string dest = Dir("exdev_dest");
        MakeImage(dir + "/a.jpg", 64, 48);
        // A second colour gives the two photos different checksums, so one cannot be taken for the
        // other.
        MakeImage(dir + "/b.jpg", 64, 48, "blue");
        Load(dir);
        const QByteArray a = Sha(dir + "/a.jpg");
        Select({IndexOf("a.jpg")});
        // The refused rename forces the copying path, although both folders lie on the same file
        // system.
        g_renameCrossDevice = true;
        ChooseFolder(dest);
        QVERIFY(view_->MoveToFolder({dir + "/a.jpg"}));
        g_renameCrossDevice = false;
        QCOMPARE(Sha(dest + "/a.jpg"), a);
        QVERIFY(!fs::exists(dir + "/a.jpg"));

        // A copy that fails keeps the source and leaves no half file.
        const QByteArray b = Sha(dir + "/b.jpg");
        g_renameCrossDevice = true;
        // The data is copied but fsync reports EIO. The operation then has to treat the copy as
        // worthless: the source is kept, nothing appears under the target name, and one error is
        // reported.
        g_copyFails = true;
        ChooseFolder(dest);
        view_->MoveToFolder({dir + "/b.jpg"});
        g_copyFails = false;
        g_renameCrossDevice = false;
        QCOMPARE(Sha(dir + "/b.jpg"), b);
        QVERIFY(!fs::exists(dest + "/b.jpg"));
        QCOMPARE(ui_.errors.size(), size_t(1));
        QCOMPARE(GetFileItemCount(), 1);

        // And for real onto a memory file system, where one exists beside the test folder.
        struct statfs here, shm;
        if (statfs(dir.c_str(), &here) != 0 || statfs("/dev/shm", &shm) != 0 || here.f_type == shm.f_type ||
            access("/dev/shm", W_OK) != 0)
            QSKIP("no second file system to move to");
        // The process id keeps test runs that go on at the same time out of each other's folder.
        const std::string far = "/dev/shm/kavero_fileops_" + std::to_string(getpid());
        fs::remove_all(far);
        fs::create_directories(far);
        // No fault is staged now: the two file systems differ in type, so the kernel itself
        // refuses the rename.
        ChooseFolder(far);
        QVERIFY(view_->MoveToFolder({dir + "/b.jpg"}));
        QCOMPARE(Sha(far + "/b.jpg"), b);
        QVERIFY(!fs::exists(dir + "/b.jpg"));
        fs::remove_all(far);
    }

    void clipboard() {
        const std::string dir = Dir("clip");
        const std::string other = Dir("clip_other");
        MakeImage(dir + "/a.jpg", 40, 30);
        WriteText(dir + "/a.wav", "memo");
        MakeImage(other + "/n.jpg", 40, 30);
        Load(dir);
        const kv::ClipboardFormatIds& ids = kv::GetClipboardFormatIds();
        Select({0});
        FocusItems();
        view_->OnCommand(57634);
        const QMimeData* mime = QApplication::clipboard()->mimeData();
        QVERIFY(mime);
        QCOMPARE(mime->data(kv::ClipboardFormatMimeType(ids.PathList)),
                 QByteArray::fromStdString(PackDropFilesBlock({dir + "/a.jpg"})));
        // The marker formats hold a single byte; which of them is present tells a copy from a cut,
        // and files from a folder.
        QCOMPARE(mime->data(kv::ClipboardFormatMimeType(ids.FileCopy)).size(), 1);
        QVERIFY(!mime->hasFormat(kv::ClipboardFormatMimeType(ids.FileCut)));
        QVERIFY(!mime->hasFormat(kv::ClipboardFormatMimeType(ids.Folder)));

        // Pasted into another folder: the list stays as it is.
        tree_.context = QString::fromStdString(other);
        FocusTree();
        view_->OnCommand(57637);
        // a.wav was not on the clipboard. It arrives because pasting looks up the companions of
        // each listed file.
        QVERIFY(fs::exists(other + "/a.jpg") && fs::exists(other + "/a.wav"));
        QCOMPARE(GetFileItemCount(), 1);

        // A cut in the other folder pasted into the shown one: appended without the scan dialog,
        // and the clipboard is emptied.
        Load(other);
        QCOMPARE(GetFileItemCount(), 2);
        Select({IndexOf("n.jpg")});
        FocusItems();
        view_->OnCommand(57635);
        // The clipboard owns this object, so the pointer is fetched again after each change and
        // not kept across one.
        mime = QApplication::clipboard()->mimeData();
        QCOMPARE(mime->data(kv::ClipboardFormatMimeType(ids.FileCut)).size(), 1);
        Load(dir);
        tree_.context = QString::fromStdString(dir);
        FocusTree();
        // The paste blocks until it is done, so a dialog could open and close unseen. A timer of
        // one millisecond looks through the top-level windows whenever events run meanwhile, and
        // the flag stays true once it is set.
        bool scanShown = false;
        QTimer watch;
        connect(&watch, &QTimer::timeout, [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                scanShown = scanShown || (qobject_cast<CFolderScanProgressDlog*>(w) && w->isVisible());
        });
        watch.start(1);
        view_->OnCommand(57637);
        watch.stop();
        QVERIFY(fs::exists(dir + "/n.jpg") && !fs::exists(other + "/n.jpg"));
        QCOMPARE(GetFileItemCount(), 2);
        QVERIFY(IndexOf("n.jpg") >= 0);
        QVERIFY(!scanShown);
        mime = QApplication::clipboard()->mimeData();
        // An emptied clipboard may give no data object at all, so null counts as success here.
        QVERIFY(!mime || !mime->hasFormat(kv::ClipboardFormatMimeType(ids.FileCut)));

        // A folder cut from the tree carries the folder marker; pasted elsewhere it moves, the
        // shown folder reloads and the tree re-reads its items.
        const std::string album = other + "/album";
        fs::create_directories(album);
        tree_.context = QString::fromStdString(album);
        // The tree still has the focus from the paste before, so this cut takes its context folder
        // and not the selected photo.
        view_->OnCommand(57635);
        mime = QApplication::clipboard()->mimeData();
        QCOMPARE(mime->data(kv::ClipboardFormatMimeType(ids.Folder)).size(), 1);
        std::vector<std::string> listed;
        QVERIFY(ReadFileList(mime, ids.PathList, listed));
        QCOMPARE(listed, std::vector<std::string>{album});
        tree_.context = QString::fromStdString(dir);
        // Deleted behind the list's back, so that only a reading of the folder from the disk can
        // make the entry vanish.
        fs::remove(dir + "/n.jpg");
        view_->OnCommand(57637);
        QVERIFY(fs::is_directory(dir + "/album") && !fs::exists(album));
        // The count began at zero in init(), so the two pastes of plain files earlier caused no
        // refresh of the tree; only the moved folder did.
        QCOMPARE(tree_.refreshes, 1);
        QCOMPARE(IndexOf("n.jpg"), -1);  // reloaded from the disk
    }

    void soundMemo() {
        const std::string dir = Dir("sound");
        MakeImage(dir + "/x.jpg", 40, 30);
        MakeImage(dir + "/y.jpg", 40, 30);
        // Writes 0.2 seconds of mono sound, 8 bits at 11025 samples a second, about 2205 bytes of
        // data. The memo has to exist before Load() so that the item is listed with it.
        Sh("sox -n -r 11025 -b 8 -c 1 " + Q(dir + "/x.wav") + " synth 0.2 sine 440");
        kvtest::FakeWaveOut* out = new kvtest::FakeWaveOut;
        // Set up before the badge is clicked, so the view's sound goes to the fake device and its
        // calls can be counted.
        SharedPlayer player(out, view_);
        Load(dir);
        const int x = IndexOf("x.jpg");
        Select({x});
        NMGALLERY nm;
        nm.code = GN_BADGECLICK;
        nm.iItem = x;
        // The notification is passed to the view directly, as the gallery would send it for a
        // click on the sound badge.
        view_->OnGalleryNotify(nm);
        QCOMPARE(out->opens, 1);
        QVERIFY(out->writes > 0);
        QVERIFY(view_->Sound().BuffersInFlight() > 0);
        // Starting to play may already have reset the device, so the later count is compared with
        // this one and not with zero.
        const int resets = out->resets;
        Select({IndexOf("y.jpg")});
        NMGALLERY changed;
        changed.code = GN_SELCHANGED;
        changed.iItem = IndexOf("y.jpg");
        view_->OnGalleryNotify(changed);
        // Selecting another photo stops the memo: the device is reset at least once more and no
        // buffer stays with it.
        QVERIFY(out->resets > resets);
        QCOMPARE(view_->Sound().BuffersInFlight(), 0);
    }

    // The memo goes along with its photo's renames, in place and in a batch: the badge still plays
    // it without a reload.
    void memoFollowsRenames() {
        const std::string dir = Dir("memo_rename");
        MakeImage(dir + "/x.jpg", 40, 30);
        Sh("sox -n -r 11025 -b 8 -c 1 " + Q(dir + "/x.wav") + " synth 0.2 sine 440");
        kvtest::FakeWaveOut* out = new kvtest::FakeWaveOut;
        SharedPlayer player(out, view_);
        Load(dir);
        auto playBadge = [&] {
            NMGALLERY nm;
            nm.code = GN_BADGECLICK;
            nm.iItem = 0;
            view_->OnGalleryNotify(nm);
        };
        // Uses the view's own rename without an edit control; 1 means that the files were renamed.
        // The item must take over the memo's new path at the same time.
        QCOMPARE(view_->RenameItem(0, "trip"), 1);
        QCOMPARE(GetFileItemSoundPath(0), dir + "/trip.wav");
        playBadge();
        // The device is opened once per played memo, so a stale path would show here as a missing
        // open.
        QCOMPARE(out->opens, 1);

        Select({0});
        kvtest::WhenModal<CRenameDlog>("the batch rename dialog", [](CRenameDlog* d) {
            d->PrefixEdit()->setText("memo_");
            d->NumberEdit()->setText("1");
            QTest::mouseClick(d->OkButton(), Qt::LeftButton);
        });
        view_->BatchRename();
        QCOMPARE(Listing(dir), (std::vector<std::string>{"memo_1.jpg", "memo_1.wav"}));
        // The start number 1 goes to the only selected item, giving memo_1 for the photo and its
        // memo alike. The item's stored path has to follow again before the badge is clicked.
        QCOMPARE(GetFileItemSoundPath(0), dir + "/memo_1.wav");
        playBadge();
        QCOMPARE(out->opens, 2);
    }
};

// Supplies main() with a QApplication, which the widgets, focus changes and clipboard in these
// tests need, and runs the private slots as test functions.
QTEST_MAIN(BrowserFileOpsTest)
#include "browser_file_ops_test.moc"
