// The application object end to end: start-up and shutdown order, the single instance with a real
// second process, message boxes, the recent-file list, the viewer and close questions.

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QMenu>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "annotation/contents/aphoto_comment_pane.h"
#include "annotation/window/ano_doc_template.h"
#include "annotation/window/ano_main_frame.h"
#include "app/zel_app.h"
#include "base/reg_settings.h"
#include "browser/main_doc_template.h"
#include "platform/command_ids.h"
#include "platform/commands.h"
#include "platform/registry.h"
#include "platform/single_instance.h"
#include "resources/string_table.h"
#include "tests/support/file_bytes_qt.h"
#include "tests/support/modal_driver.h"
#include "tests/support/private_user_dirs.h"
#include "tests/support/running_programs.h"
#include "ui/dialog_ex.h"
#include "ui/owner_draw_button.h"
#include "viewer/viewer_doc_template.h"

namespace {

// The trace names that start-up leaves, in order, without the last one, which depends on the
// command line: the tests append "OpenInitialFolder" or "ActivateCommandLineFrame". The first nine
// entries, up to "CheckSingleInstance", also make up kSecondInstance, so a step added before the
// check changes the count there as well. "Splash" is traced even with "-Embedding", when no splash
// window shows.
const QStringList kStartup = {
    "InitCommonControls",
    "InitOle",
    "EnableControlContainer",
    "SetRegistryKey",
    "SetRegistryBase36",
    "LoadStdProfileSettings",
    "ParseCommandLine",
    "SetRegistryBase10",
    "CheckSingleInstance",
    "RegisterClipboardFormats",
    "SetDialogBkColor",
    "Splash",
    "CMainDocTemplate",
    "CAnoDocTemplate",
    "CViewerDocTemplate",
    "AddDocTemplates",
    "LoadAnoUserSettings",
    "StartQuickTime",
    "LoadLegacyCMSettings",
    "InitFileList",
    "LoadExifRowTables",
    "LoadColorMatchSettings",
    "CloseSplash",
    "RegisterShellFileTypes",
    "OnFileNew",
    "ProcessShellCommand",
    "SetFileListMainWnd",
    "ShowMainWindow",
};
// What ExitInstance() adds to the trace. The save steps come before "ReleaseLock", so an instance
// that then gets the lock finds the settings already saved.
const QStringList kShutdown = {
    "StopQuickTime",         "ShutdownFileList",    "SaveLegacyCMSettings", "SaveColorMatchSettings",
    "SaveExifRowVisibility", "SaveAnoUserSettings", "FrameworkExit",        "ReleaseLock",
};
// A second instance stops at the check and runs only the lock and framework-exit steps.
const QStringList kSecondInstance = kStartup.mid(0, 9) + QStringList{"FrameworkExit", "ReleaseLock"};

using kvtest::ReadAll;

// Names and contents of every file below a folder.
QMap<QString, QByteArray> Snapshot(const QString& folder) {
    // Keyed by path, so comparing two snapshots finds added, removed and changed files alike.
    // Without QDir::Hidden a new dot file would go unnoticed.
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(path, ReadAll(path));
    }
    return files;
}

void WriteScript(const QString& path, const QByteArray& text) {
    // A failed QVERIFY returns from this helper only, so the test that called it runs on with its
    // failure recorded. Writing to an existing path replaces the old script.
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text);
    f.close();
    // Without the execute bit a search through PATH would pass the script over.
    QVERIFY(f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
}

// The names of a menu's entries as a page names them: without mnemonic, accelerator and ellipsis.
QStringList MenuTexts(const std::vector<MenuTemplateItem>& menu) {
    // Walks the menu depth first, so an entry's name comes before those of its popup; an empty
    // popup ends the recursion.
    QStringList names;
    for (const MenuTemplateItem& item : menu) {
        QString text = item.text.section(QLatin1Char('\t'), 0, 0);
        // "Open(&O)...\tCtrl+O" loses its accelerator above and becomes "Open" here. The bracketed
        // mnemonic has to go before the single ampersands, or "(O)" would be left in the name.
        text.remove(QRegularExpression(QStringLiteral("\\(&.\\)")))
            .remove(QLatin1Char('&'))
            .remove(QStringLiteral("..."));
        // Entries without text, such as separators, have no name to look for.
        if (!text.isEmpty())
            names << text;
        names += MenuTexts(item.popup);
    }
    return names;
}

}  // namespace

// The tests that need an application build their own CZelApp and end it with ExitInstance(), which
// frees the instance lock for the next one. All of them share one private folder, so settings
// saved by one test, the recent files among them, are read by those that follow.
class ZelAppTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        // Has to come before anything touches the settings, so that they and the cache end up
        // below dir_ and not in the user's own folders.
        QVERIFY(kvtest::UsePrivateUserDirs(dir_.path()));
        QVERIFY(QDir(dir_.path()).mkpath("docs"));
        // Meant for the programs the tests start, which inherit it: a leak report at their end
        // would change the exit code that RunSecond() returns.
        qputenv("ASAN_OPTIONS", "detect_leaks=0");
        qunsetenv("KAVERO_TRACE_FILE");
        userReg_ = dir_.filePath("config/Kavero/user.reg");
        cache_ = dir_.filePath("data/KAVERO/.Zel/Prefs/Cache");
        // Empty files are enough, as they open as documents, while the text in "damaged.pvn" makes
        // opening fail. The upper-case "two.PVN" shows that the extension is matched without
        // regard to case.
        for (const char* name : {"one.pvn", "two.PVN", "three.pvn", "four.pvn", "five.pvn"}) {
            QFile f(Doc(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        {
            QFile damaged(Doc("damaged.pvn"));
            QVERIFY(damaged.open(QIODevice::WriteOnly));
            damaged.write("no document at all");
        }
        // The viewer reads its image through the importers of the build's installation folder.
        QImage photo(64, 48, QImage::Format_RGB32);
        photo.fill(Qt::darkCyan);
        QVERIFY(photo.save(Doc("photo.jpg"), "JPG"));
        QFile machine(dir_.filePath("machine.reg"));
        QVERIFY(machine.open(QIODevice::WriteOnly));
        // HomePath names the installation folder. helpOpensTheInstalledPage() swaps this machine
        // file for another one for a single command and then puts it back.
        machine.write("REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kavero\\7321]\n\"HomePath\"=\"" +
                      QByteArray(KAVERO_STAGE_DIR) + "\"\n");
        machine.close();
        kv::registry::SetMachineFilePath(dir_.filePath("machine.reg").toStdString());
    }

    void init() {
        boxes_.clear();
        answer_ = fw::IDOK;
        // Stands in for the real box: it records the request and returns answer_ at once, so no
        // test waits for a user. The state of the frames has to be read here, while the box counts
        // as open, because they are enabled again once DoMessageBox() returns.
        fw::SetMessageBoxHook([this](const fw::MessageBoxRequest& r) {
            Box b{r.text, r.caption, r.type, {}};
            if (CZelApp* app = CZelApp::Instance()) {
                for (fw::FrameWindow* f : Frames(app)) b.framesEnabled.append(f->isEnabled());
            }
            boxes_.push_back(b);
            return answer_;
        });
    }
    void cleanup() { fw::SetMessageBoxHook({}); }

    void startupAndShutdownRunInOrder() {
        QByteArray settingsAfterFirstRun;
        // The first run saves the settings, the second loads them and saves them again. A value
        // that changed its form on the way through would make the two files differ.
        for (int run = 0; run < 2; ++run) {
            CZelApp app({"-Embedding"});
            QVERIFY(app.InitInstance());
            QCOMPARE(app.Trace(), kStartup + QStringList{"OpenInitialFolder"});
            QCOMPARE(CDialogEx::DialogColor(), QColor(166, 202, 240));
            QVERIFY(app.HoldsInstanceLock());
            QVERIFY(app.MainWindow() && app.MainWindow()->isVisible());
            QCOMPARE(app.MainWindow(), app.BrowserTemplate()->GetFrame());
            QVERIFY(QDir(cache_).exists());
            // The trace keeps growing through shutdown, so its length now marks where the part
            // added by ExitInstance() begins.
            const int before = app.Trace().size();
            app.ExitInstance();
            QCOMPARE(app.Trace().mid(before), kShutdown);
            QVERIFY(!app.HoldsInstanceLock());
            // Unchanged settings are written back byte for byte.
            if (run == 0)
                settingsAfterFirstRun = ReadAll(userReg_);
            else
                QCOMPARE(ReadAll(userReg_), settingsAfterFirstRun);
        }
        QVERIFY(ReadAll(userReg_).contains("\"ShowDateTime\"=dword:00000001"));
    }

    void commandLineFileOpensInItsWindow() {
        CZelApp app({"-Embedding", Doc("one.pvn")});
        QVERIFY(app.InitInstance());
        QCOMPARE(app.Trace(), kStartup + QStringList{"ActivateCommandLineFrame"});
        QVERIFY(app.CommandLineFrame());
        QCOMPARE(app.CommandLineFrame(), app.AnnotationTemplate()->GetFrame());
        QCOMPARE(app.AnnotationTemplate()->GetDocument()->PathName(), Doc("one.pvn"));
        app.ExitInstance();

        // A file that cannot be opened: start-up goes on to the browser's folder.
        CZelApp missing({"-Embedding", Doc("missing.pvn")});
        QVERIFY(missing.InitInstance());
        QCOMPARE(missing.Trace().last(), QString("OpenInitialFolder"));
        QVERIFY(!missing.CommandLineFrame());
        missing.ExitInstance();
    }

    void secondProcessHandsItsFileOver() {
        CZelApp app({"-Embedding"});
        QVERIFY(app.InitInstance());
        // Thumbnails of the running instance that a second start must leave alone.
        for (const char* name : {"S_IDX00.bmp", "IDX00.raw"}) {
            QFile f(cache_ + "/" + name);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("pixels");
        }
        // A known earlier value, so that a second start without a file would be caught if it
        // cleared or overwrote it.
        kv::SetRegString(kv::kPreferenceSection, "ExOpenFile", "/earlier/hand-over.pvn");
        // Both are taken after the thumbnails and the earlier path are in place, as they are the
        // state that the second starts are measured against.
        const auto settings = ReadAll(userReg_);
        const auto cache = Snapshot(cache_);

        // Without a file: nothing is written, the window only comes forward.
        QCOMPARE(RunSecond({}, "b1.txt"), 0);
        QCOMPARE(TraceOf("b1.txt"), kSecondInstance);
        QCOMPARE(ReadAll(userReg_), settings);  // "ExOpenFile" too
        QCOMPARE(Snapshot(cache_), cache);
        QVERIFY(!app.Trace().join(' ').contains("ExOpenFile"));

        // With a relative path: the running instance opens the full path.
        const QString path = Doc("one.pvn");
        // RunSecond() starts the program in the "docs" folder, so "one.pvn" has to be resolved
        // there, by the second process, before it is handed over.
        QCOMPARE(RunSecond({"one.pvn"}, "b2.txt"), 0);
        QCOMPARE(TraceOf("b2.txt"), kSecondInstance);
        QCOMPARE(kv::GetRegString(kv::kPreferenceSection, "ExOpenFile"), path.toStdString());
        // The second start has its answer before the running one opens the file.
        QTRY_VERIFY(app.Trace().contains("Opened:" + path));
        QVERIFY(app.AnnotationTemplate()->GetDocument());
        QCOMPARE(app.AnnotationTemplate()->GetDocument()->PathName(), path);
        QVERIFY(app.AnnotationTemplate()->GetFrame()->isVisible());
        QVERIFY(app.AnnotationTemplate()->GetFrame()->windowTitle().startsWith("one.pvn"));
        QCOMPARE(Snapshot(cache_), cache);
        // Nothing but the handed-over path changed in the settings.
        const auto withoutPath = [](QByteArray text, const QString& path) {
            return text.replace("\"ExOpenFile\"=\"" + path.toUtf8() + "\"", "\"ExOpenFile\"=X");
        };
        QCOMPARE(withoutPath(ReadAll(userReg_), path), withoutPath(settings, "/earlier/hand-over.pvn"));

        // A file that cannot be read, missing or damaged, leaves the shown document as it was.
        for (const char* name : {"missing.pvn", "damaged.pvn"}) {
            boxes_.clear();
            QCOMPARE(RunSecond({name}, "b3.txt"), 0);
            // The hook lives in this process, so the box counted here comes from the running
            // instance and not from the second one. It may appear after the second process has
            // ended, hence the wait.
            QTRY_COMPARE(boxes_.size(), size_t(1));
            QCOMPARE(boxes_[0].text, QString::fromStdString(LoadResString(6129)));
            QCOMPARE(app.AnnotationTemplate()->GetDocument()->PathName(), path);
            QVERIFY(app.AnnotationTemplate()->GetFrame()->windowTitle().startsWith("one.pvn"));
        }
        app.ExitInstance();
    }

    void startWhoseHolderNeverAnswersOpensItsOwnFile() {
        // An instance holds the lock but cannot be reached (its socket could not be made): the
        // start does not drop its file but runs beside it and shows the file itself.
        kv::SingleInstance holder(QString::fromLatin1(CZelApp::kAppId));
        QVERIFY(holder.TryAcquire(0));
        CZelApp app({"-Embedding", Doc("one.pvn")});
        QVERIFY(app.InitInstance());
        // A true result of InitInstance() therefore does not mean that the lock is held.
        QVERIFY(!app.HoldsInstanceLock());
        QCOMPARE(app.AnnotationTemplate()->GetDocument()->PathName(), Doc("one.pvn"));
        app.ExitInstance();
    }

    void killedInstanceLeavesNoLock() {
        // A separate process, since only that can be killed without running its shutdown. If a
        // check below fails and the test returns early, QProcess's destructor kills the child.
        QProcess first;
        first.setProcessChannelMode(QProcess::ForwardedChannels);
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("KAVERO_TRACE_FILE", dir_.filePath("a.txt"));
        first.setProcessEnvironment(env);
        first.start(QStringLiteral(KAVERO_STAGE_DIR "/kavero-notaviser"), {"-Embedding"});
        QVERIFY(first.waitForStarted());
        // "OpenInitialFolder" is the last start-up entry. Going on earlier, this process could
        // reach the lock first and become the running instance itself.
        QTRY_VERIFY_WITH_TIMEOUT(TraceOf("a.txt").contains("OpenInitialFolder"), 30000);

        {
            // This process is the second instance now and hands its file to the other one.
            CZelApp second({Doc("three.pvn")});
            // False tells the caller not to run on, yet ExitInstance() still follows, because
            // kSecondInstance expects its two closing steps.
            QVERIFY(!second.InitInstance());
            second.ExitInstance();
            QCOMPARE(second.Trace(), kSecondInstance);
            QTRY_VERIFY_WITH_TIMEOUT(TraceOf("a.txt").contains("Opened:" + Doc("three.pvn")), 30000);
        }

        first.kill();  // SIGKILL: no shutdown runs
        QVERIFY(first.waitForFinished());
        CZelApp next({"-Embedding"});
        QVERIFY(next.InitInstance());
        QVERIFY(next.HoldsInstanceLock());
        next.ExitInstance();
    }

    void messageBoxIconsAndDisabledFrames() {
        CZelApp app({"-Embedding"});
        QVERIFY(app.InitInstance());
        QVERIFY(app.OpenInAnnotationWindow(Doc("one.pvn"), false, 0));
        QVERIFY(app.OpenInViewer(Doc("photo.jpg")));
        // In the order browser, annotation window, viewer, which is also the order of
        // framesEnabled in each recorded box.
        const QList<fw::FrameWindow*> frames = Frames(&app);
        QCOMPARE(frames.size(), 3);
        // The type passed in and the type that reaches the box. The first four carry no icon and
        // gain the exclamation mark, the two retry types stay without one, and an icon given by
        // the caller is kept.
        struct Case {
            unsigned type, shown;
        } cases[] = {
            {fw::MB_OK, fw::MB_OK | fw::MB_ICONEXCLAMATION},
            {fw::MB_OKCANCEL, fw::MB_OKCANCEL | fw::MB_ICONEXCLAMATION},
            {fw::MB_YESNOCANCEL, fw::MB_YESNOCANCEL | fw::MB_ICONEXCLAMATION},
            {fw::MB_YESNO, fw::MB_YESNO | fw::MB_ICONEXCLAMATION},
            {fw::MB_ABORTRETRYIGNORE, fw::MB_ABORTRETRYIGNORE},
            {fw::MB_RETRYCANCEL, fw::MB_RETRYCANCEL},
            {fw::MB_YESNO | fw::MB_ICONQUESTION, fw::MB_YESNO | fw::MB_ICONQUESTION},
            {fw::MB_OK | fw::MB_ICONHAND, fw::MB_OK | fw::MB_ICONHAND},
        };
        answer_ = fw::IDYES;
        for (const Case& c : cases) {
            boxes_.clear();
            // The hook's answer has to come back unchanged, whichever buttons the type asks for.
            QCOMPARE(app.DoMessageBox("text", c.type, 0), fw::IDYES);
            QCOMPARE(boxes_.size(), size_t(1));
            QCOMPARE(boxes_[0].type, c.shown);
            QCOMPARE(boxes_[0].caption, QString("Kavero Notaviser"));
            QCOMPARE(boxes_[0].framesEnabled, (QList<bool>{false, false, false}));
            for (fw::FrameWindow* f : frames) QVERIFY(f->isEnabled());
        }
        app.ExitInstance();
    }

    void onlyDocumentsEnterTheRecentList() {
        {
            CZelApp app({"-Embedding"});
            QVERIFY(app.InitInstance());
            for (const char* name : {"one.pvn", "photo.jpg", "two.PVN", "three.pvn", "four.pvn", "five.pvn"})
                app.AddToRecentFileList(Doc(name));
            // Newest first and four at most: "photo.jpg" is turned away as it is no document, and
            // adding "five.pvn" pushes out "one.pvn", the oldest.
            QCOMPARE(app.RecentFiles(),
                     (QStringList{Doc("five.pvn"), Doc("four.pvn"), Doc("three.pvn"), Doc("two.PVN")}));
            // Opening a document puts it first.
            QVERIFY(app.OpenInAnnotationWindow(Doc("one.pvn"), false, 0));
            QCOMPARE(app.RecentFiles().front(), Doc("one.pvn"));
            app.ExitInstance();
        }
        const std::string key = "Software\\Kavero\\7321\\Recent File List";
        // Opening "one.pvn" put it in front and pushed out "two.PVN", which leaves one, five,
        // four, three. They are stored as File1 to File4, counted from 1.
        const std::string expected[] = {Doc("one.pvn").toStdString(), Doc("five.pvn").toStdString(),
                                        Doc("four.pvn").toStdString(), Doc("three.pvn").toStdString()};
        for (int i = 0; i < 4; ++i)
            QCOMPARE(
                kv::registry::GetString(kv::RegistryRoot::CurrentUser, key, "File" + std::to_string(i + 1)),
                std::optional<std::string>(expected[i]));
        // A new start reads the list back.
        CZelApp again({"-Embedding"});
        QVERIFY(again.InitInstance());
        QCOMPARE(again.RecentFiles().size(), 4);
        QCOMPARE(again.RecentFiles().front(), Doc("one.pvn"));
        again.ExitInstance();
    }

    void annotationWindowOpensFilesFromItsPaneAndMenu() {
        CZelApp app({"-Embedding"});
        QVERIFY(app.InitInstance());
        QVERIFY(app.OpenInAnnotationWindow(Doc("one.pvn"), false, 0));
        // Added after "one.pvn" was opened, so it heads the list, and the menu entry chosen below
        // leads to a document other than the one shown.
        app.AddToRecentFileList(Doc("two.PVN"));
        CAnoMainFrame* frame = app.AnnotationTemplate()->CurrentFrame();
        QVERIFY(frame);

        // The comment pane's Open button brings the open dialog, as the menu's Open does.
        bool asked = false;
        // Set up before the click, because a modal dialog can hold the click until it is closed.
        // Rejecting it opens no file, so "one.pvn" stays in the window.
        kvtest::WhenModal<QFileDialog>("the open dialog", [&](QFileDialog* d) {
            asked = true;
            d->reject();
        });
        QTest::mouseClick(frame->View()->CommentPane()->Button(kv::APhotoCommentPane::kOpenButton),
                          Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return asked; }, 120000));

        // The File menu ends with the recent documents, Close and Exit.
        QMenu* file = frame->MenuBar().Item(0).submenu;
        // The menu is never really shown, so the signal is sent by hand to let it prepare its
        // entries as it would for a user.
        emit file->aboutToShow();
        QList<int> ids;
        QStringList recent;
        QAction* first = nullptr;
        for (QAction* action : file->actions()) {
            // An action without data gives 0, which lies outside the range of the recent entries.
            const int id = action->data().toInt();
            ids << id;
            if (id >= ID_FILE_MRU_FILE1 && id < ID_FILE_MRU_FILE1 + CAnoMainFrame::kMaxRecentEntries) {
                recent << action->text();
                first = first ? first : action;
            }
        }
        QVERIFY(ids.contains(ID_FILE_CLOSE) && ids.contains(ID_APP_EXIT));
        // Only the first two are compared, since files that earlier tests left in the saved list
        // may follow them. The digit after the ampersand is the entry's position, counted from 1.
        QCOMPARE(recent.mid(0, 2), (QStringList{"&1 " + Doc("two.PVN"), "&2 " + Doc("one.pvn")}));
        // Choosing one opens it in the annotation window.
        first->trigger();
        QCOMPARE(app.AnnotationTemplate()->GetDocument()->PathName(), Doc("two.PVN"));
        app.ExitInstance();
    }

    void viewerShowsAFileOnce() {
        CZelApp app({"-Embedding"});
        QVERIFY(app.InitInstance());
        // 1 stands for a file newly shown and 0 for one refused because it is already there. The
        // refusal brings the only box.
        QCOMPARE(app.OpenInViewer(Doc("photo.jpg")), 1);
        QCOMPARE(app.OpenInViewer(Doc("../docs/photo.jpg")), 0);  // the same file by another name
        QCOMPARE(boxes_.size(), size_t(1));
        QVERIFY(!boxes_[0].text.isEmpty());
        QCOMPARE(boxes_[0].type, unsigned(fw::MB_OK | fw::MB_ICONEXCLAMATION));
        app.ExitInstance();
    }

    void firstRefusalEndsTheCloseQuestion() {
        CZelApp app({"-Embedding"});
        QVERIFY(app.InitInstance());
        QVERIFY(app.OpenInAnnotationWindow(Doc("one.pvn"), false, 0));
        // Both documents are marked as changed, since a changed document is what brings up a
        // question.
        app.BrowserTemplate()->GetDocument()->SetModifiedFlag();
        app.AnnotationTemplate()->GetDocument()->SetModifiedFlag();
        answer_ = fw::IDCANCEL;
        QVERIFY(!app.CanCloseAllFrames());
        QCOMPARE(boxes_.size(), size_t(1));  // the annotation window was not asked
        // No closes without saving, so the question moves on to the next window. Two boxes also
        // show that the cancelled round left both documents marked as changed.
        answer_ = fw::IDNO;
        boxes_.clear();
        QVERIFY(app.CanCloseAllFrames());
        QCOMPARE(boxes_.size(), size_t(2));
        app.ExitInstance();
    }

    void windowPlacementKeepsTheSize() {
        // No application object is made here, so the test selects the settings base itself before
        // it saves or reads anything.
        kv::SetRegistryBaseFromString(kv::kSettingsBaseString);
        QWidget saved;
        saved.setGeometry(40, 50, 300, 200);
        saved.show();
        kv::SaveWindowRect(&saved, kv::kPreferenceSection, 33);
        QWidget other;
        other.setGeometry(400, 300, 120, 80);
        other.show();
        // Only the position is taken over: the window moves to where the saved one stands but
        // keeps its 120 by 80, not the saved 300 by 200.
        QVERIFY(kv::RestoreWindowPosition(&other, kv::kPreferenceSection, 33));
        QCOMPARE(other.frameGeometry().topLeft(), saved.frameGeometry().topLeft());
        QCOMPARE(other.size(), QSize(120, 80));
        // A rectangle that runs backwards is not restored.
        kv::SetRegRect(kv::kPreferenceSection, 33, QRect(QPoint(100, 100), QPoint(49, 299)));
        other.move(400, 300);
        QVERIFY(!kv::RestoreWindowPosition(&other, kv::kPreferenceSection, 33));
        QCOMPARE(other.pos(), QPoint(400, 300));
    }

    void splashOnlyWithoutEmbeddingSwitch() {
        // Counts splash windows shown: a busy machine may take longer than the splash's time to
        // start, so the time alone cannot tell whether one was shown.
        struct SplashCounter : QObject {
            int shown = 0;
            bool eventFilter(QObject* o, QEvent* e) override {
                if (e->type() == QEvent::Show && o->inherits("CSplashDlog"))
                    ++shown;
                return false;
            }
        } counter;
        // Installed on the application object, the filter sees the events of every widget in this
        // thread. It returns false, so they all still reach their targets.
        qApp->installEventFilter(&counter);
        for (const QStringList& args :
             {QStringList{"-Embedding"}, QStringList{"-Automation"}, QStringList{}}) {
            counter.shown = 0;
            // Started before the application is built, so the time covers the whole start-up,
            // splash included.
            QElapsedTimer t;
            t.start();
            CZelApp app(args);
            QVERIFY(app.InitInstance());
            QCOMPARE(counter.shown > 0, args.isEmpty());
            if (args.isEmpty()) {
                QVERIFY(t.elapsed() >= 2500);  // the splash stays for its minimum time
                QVERIFY(
                    app.MainWindow()->grab().save(QStringLiteral(KAVERO_TEST_OUTPUT_DIR "/main_window.png")));
            }
            app.ExitInstance();
        }
    }

    // Help (227) shows the installed page through the desktop, from the browser and from the
    // annotation window; without the page a message says so.
    void helpOpensTheInstalledPage() {
        const QString page = QStringLiteral(KAVERO_STAGE_DIR "/Help/index.html");
        const QString html = QString::fromUtf8(ReadAll(page));
        // Ties the help page to the menus: an entry added or renamed in either window fails here
        // until the page names it.
        for (const auto& layout : {CZelMainFrame::MenuLayout(), CAnoMainFrame::MenuLayout()})
            for (const QString& name : MenuTexts(layout)) QVERIFY2(html.contains(name), qPrintable(name));

        const QString bin = dir_.filePath("bin"), record = dir_.filePath("opened.txt");
        QVERIFY(QDir().mkpath(bin));
        // Stands in for the desktop's opener: each call appends its first argument and a line end
        // to the record. The scripts' folder is put at the front of PATH below, so they are found
        // before any installed ones.
        WriteScript(bin + "/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + record.toUtf8() + "'\n");
        WriteScript(bin + "/xdg-mime", "#!/bin/sh\necho browser.desktop\n");
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", bin.toUtf8() + ":" + path);
        CZelApp app({"-Embedding", Doc("one.pvn")});
        QVERIFY(app.InitInstance());
        for (fw::FrameWindow* frame :
             {app.BrowserTemplate()->GetFrame(), app.AnnotationTemplate()->GetFrame()}) {
            QVERIFY(frame);
            // Starting from no record, the comparison holds only if this one command opened the
            // page exactly once.
            QFile::remove(record);
            kv::SendCommand(frame, 227);
            QTRY_COMPARE(ReadAll(record), page.toUtf8() + "\n");
        }
        QVERIFY(boxes_.empty());

        // An installation without the page.
        const QString bare = dir_.filePath("bare"), machine = dir_.filePath("bare.reg");
        QVERIFY(QDir().mkpath(bare));
        QFile reg(machine);
        QVERIFY(reg.open(QIODevice::WriteOnly));
        reg.write("REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kavero\\7321]\n\"HomePath\"=\"" +
                  bare.toUtf8() + "\"\n");
        reg.close();
        // Swapped while the application is running, which works because the home folder is looked
        // up when the command is carried out.
        kv::registry::SetMachineFilePath(machine.toStdString());
        QFile::remove(record);
        kv::SendCommand(app.MainWindow(), 227);
        kv::registry::SetMachineFilePath(dir_.filePath("machine.reg").toStdString());
        // This message is there as soon as the command returns. The one further down has to be
        // waited for, as it comes only after the opener has ended with an error.
        QCOMPARE(boxes_.size(), size_t(1));
        QVERIFY2(boxes_[0].text.contains(bare + "/Help/index.html"), qPrintable(boxes_[0].text));
        // An opener started anyway would have written its record by the time it has ended.
        QTRY_VERIFY_WITH_TIMEOUT(!kvtest::ProgramRuns(bin + "/xdg-open"), 120000);
        QVERIFY(!QFile::exists(record));

        // The page is there but nothing can show it: the opener gives up, and a message says so.
        WriteScript(bin + "/xdg-open", "#!/bin/sh\nexit 3\n");
        kv::SendCommand(app.MainWindow(), 227);
        QTRY_COMPARE_WITH_TIMEOUT(boxes_.size(), size_t(2), 30000);
        QCOMPARE(boxes_[1].text, QStringLiteral("ヘルプ(%1)を表示するアプリケーションが見つかりません").arg(page));
        QCOMPARE(boxes_[1].caption, QString("Kavero Notaviser"));
        app.ExitInstance();
        qputenv("PATH", path);
    }

private:
    // One recorded message box. framesEnabled has an entry for each frame that existed when the
    // box came up, so its length varies.
    struct Box {
        QString text;
        QString caption;
        unsigned type;
        QList<bool> framesEnabled;
    };

    // Cleaned, so that the result can be compared as text with the full paths the application
    // reports.
    QString Doc(const QString& name) const { return QDir::cleanPath(dir_.filePath("docs/" + name)); }

    // A box can come up during start-up, before the templates or their windows exist, so whatever
    // is still missing is left out.
    static QList<fw::FrameWindow*> Frames(CZelApp* app) {
        QList<fw::FrameWindow*> frames;
        for (fw::FrameWindow* f :
             {app->MainWindow(), app->AnnotationTemplate() ? app->AnnotationTemplate()->GetFrame() : nullptr,
              app->ViewerTemplate() ? app->ViewerTemplate()->GetFrame() : nullptr})
            if (f)
                frames.append(f);
        return frames;
    }

    QStringList TraceOf(const QString& name) const {
        // Reads the file anew on every call, so a test can poll it while the other process is
        // still writing. Skipping empty parts drops the one after the last line end.
        return QString::fromUtf8(ReadAll(dir_.filePath(name))).split('\n', Qt::SkipEmptyParts);
    }

    // Starts the program as a second instance and waits for it to end (the running instance keeps
    // serving meanwhile); returns its exit code.
    int RunSecond(const QStringList& args, const QString& traceName) {
        QProcess second;
        second.setProcessChannelMode(QProcess::ForwardedChannels);
        second.setWorkingDirectory(dir_.filePath("docs"));
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("KAVERO_TRACE_FILE", dir_.filePath(traceName));
        second.setProcessEnvironment(env);
        second.start(QStringLiteral(KAVERO_STAGE_DIR "/kavero-notaviser"), args);
        if (!second.waitForStarted())
            return -1;
        // Waited for in the event loop, where this process's running instance answers it.
        QSignalSpy ended(&second, &QProcess::finished);
        if (!ended.wait(120000)) {
            second.kill();
            second.waitForFinished();
            return -2;
        }
        return second.exitStatus() == QProcess::NormalExit ? second.exitCode() : -3;
    }

    // Removed with its contents when the test object is destroyed.
    QTemporaryDir dir_;
    QString userReg_;
    QString cache_;
    std::vector<Box> boxes_;
    // Returned for each box until a test changes it; init() sets it back to OK.
    int answer_ = fw::IDOK;
};

QTEST_MAIN(ZelAppTest)
#include "zel_app_test.moc"
