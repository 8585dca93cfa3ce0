// A newcomer's first start: the sample tool names the sample folder in the user's settings, the
// program opens it at its first start and a folder browsed since wins; the sample document opens in
// the annotation window; Qt's own dialogs speak Japanese.

#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "annotation/contents/aphoto_comment_pane.h"
#include "annotation/contents/aphoto_tree.h"
#include "annotation/window/ano_doc_template.h"
#include "annotation/window/ano_main_frame.h"
#include "annotation/window/aphoto_view.h"
#include "app/zel_app.h"
#include "base/reg_settings.h"
#include "browser/file_list.h"
#include "browser/main_doc_template.h"
#include "browser/thumbnail_worker.h"
#include "browser/zel_main_view.h"
#include "platform/registry.h"
#include "tests/support/output_dir.h"
#include "tests/support/private_user_dirs.h"
#include "ui/qt_translations.h"

namespace {

QString OutputDir() {
    return QString::fromStdString(kvtest::OutputDir().string());
}

// Also selects the registry root and base, which makes it usable before any CZelApp exists; the
// test's own SetRegStringById comes after such a call.
QString StoredScanFolder() {
    kv::SetRegistryRoot(kv::RegRoot::CurrentUser);
    kv::SetRegistryBaseFromString(kv::kSettingsBaseString);
    return QString::fromStdString(kv::GetRegStringById(kv::kPreferenceSection, 5));
}

// The cast gives null when no view is active or it is of another type. The empty string then fails
// the caller's comparison instead of crashing the test.
QString ShownFolder(CZelApp& app) {
    auto* view = qobject_cast<CZelMainView*>(app.BrowserTemplate()->GetFrame()->GetActiveView());
    return view ? view->ShownFolder() : QString();
}

// Waits, bounded, until the thumbnail worker has nothing left to make.
void WaitForThumbnails(CZelMainView* view) {
    QElapsedTimer t;
    t.start();
    for (;;) {
        {
            // The queue is shared with the worker, so it is read under the view's lock. The inner
            // block releases the lock before the wait below, or the worker could not go on.
            std::lock_guard lock(view->ViewLock());
            if (view->Worker().Queue().empty())
                return;
        }
        // A timeout returns from this helper only: the test is marked as failed, but the caller
        // continues.
        QVERIFY2(t.elapsed() < 120000, "thumbnails not made in time");
        // The signal can come between the look at the queue and the creation of the spy. The short
        // wait bounds what such a miss costs, since the loop then looks at the queue again.
        QSignalSpy spy(view, &CZelMainView::ThumbnailQueueEmpty);
        spy.wait(200);
    }
}

}  // namespace

// initTestCase sets up private user folders and a machine settings file that both tests share. The
// first test passes one stored folder back and forth between the separate tool process and two
// program starts, so its steps depend on their order; the second needs only the translations and
// the temporary folder.
class FirstStartTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        QVERIFY(kvtest::UsePrivateUserDirs(dir_.path()));
        // The sanitizer reads this when a process starts, so it acts on the tool started later and
        // not on this test. A leak report would turn the tool's exit code into a failure where 0
        // is expected.
        qputenv("ASAN_OPTIONS", "detect_leaks=0");
        qunsetenv("KAVERO_TRACE_FILE");
        sample_ = dir_.filePath("sample");
        // The browser reads the photos through the importers of the build's installation folder.
        QFile machine(dir_.filePath("machine.reg"));
        QVERIFY(machine.open(QIODevice::WriteOnly));
        machine.write("REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kavero\\7321]\n\"HomePath\"=\"" +
                      QByteArray(KAVERO_STAGE_DIR) + "\"\n");
        // Closing flushes the text to disk before the registry is told to use the file.
        machine.close();
        kv::registry::SetMachineFilePath(dir_.filePath("machine.reg").toStdString());
    }

    void firstStartOpensTheSampleAndLaterStartsTheLastFolder() {
        // Shows that the private settings start empty, so the folder found after the tool's run
        // was stored by the tool.
        QVERIFY(StoredScanFolder().isEmpty());
        QCOMPARE(RunTool({sample_, "--remember"}), 0);
        QCOMPARE(StoredScanFolder(), sample_);
        {
            // The block destroys this program object before the second start below creates
            // another, so the two do not exist at the same time.
            CZelApp app({"-Embedding"});
            QVERIFY(app.InitInstance());
            QCOMPARE(app.Trace().last(), QString("OpenInitialFolder"));
            QCOMPARE(ShownFolder(app), sample_);

            // Every thumbnail made; the paired memo rides on its photo, the lone memo and the
            // document are items of their own.
            auto* frame = qobject_cast<CZelMainFrame*>(app.BrowserTemplate()->GetFrame());
            QVERIFY(frame && frame->View());
            CZelMainView* view = frame->View();
            // Five items are the three photos, the document and the lone memo MEMO_0004.WAV;
            // IMG_0002.WAV is not counted because it belongs to its photo.
            QTRY_COMPARE_WITH_TIMEOUT(GetFileItemCount(), 5, 30000);  // the tree's choice arrives posted
            WaitForThumbnails(view);
            for (const char* name : {"IMG_0001.JPG", "IMG_0002.JPG", "IMG_0003.JPG", "Sample.pvn"}) {
                // Items are looked up by path, so the test does not depend on the list's sort
                // order. A missing file gives a negative index, and the message names it.
                const int index = FindFileItemIndex((sample_ + "/" + name).toStdString());
                QVERIFY2(index >= 0, name);
                QCOMPARE(GetFileItemThumbnailSize(index), QSize(160, 120));
            }
            QCOMPARE(GetFileItemSoundPath(FindFileItemIndex((sample_ + "/IMG_0002.JPG").toStdString())),
                     (sample_ + "/IMG_0002.WAV").toStdString());
            QVERIFY(FindFileItemIndex((sample_ + "/MEMO_0004.WAV").toStdString()) >= 0);
            QVERIFY(app.MainWindow()->grab().save(OutputDir() + "/sample_browser.png"));

            // Opening the document from the browser shows its three contents in the annotation window.
            const QString doc = sample_ + "/Sample.pvn";
            // The command acts on the selection, so the document has to be selected before the
            // command is sent.
            view->SelectItem(FindFileItemIndex(doc.toStdString()), true);
            frame->OnCommand(32795);
            QVERIFY(app.AnnotationTemplate()->GetDocument());
            QCOMPARE(app.AnnotationTemplate()->GetDocument()->PathName(), doc);
            CAPhotoView* annotation = app.AnnotationTemplate()->CurrentFrame()->View();
            QCOMPARE(annotation->GetTitle(), QStringLiteral("夕方の丘"));
            QCOMPARE(annotation->CommentPane()->Tree()->GetCount(), 3);
            // Loading a document must not count as a change, or closing it would raise a save
            // question.
            QVERIFY(!app.AnnotationTemplate()->GetDocument()->IsModified());
            QVERIFY(
                app.AnnotationTemplate()->GetFrame()->grab().save(OutputDir() + "/sample_annotation.png"));
            // The program is shut down before the setting is read again, so the check covers what
            // it stores on exit.
            app.ExitInstance();
        }
        QCOMPARE(StoredScanFolder(), sample_);

        // The user browsed elsewhere since: the tool keeps that folder and the program opens it.
        const QString other = dir_.filePath("photos");
        QVERIFY(QDir().mkpath(other));
        kv::SetRegStringById(kv::kPreferenceSection, 5, other.toStdString());
        // The same call as before, but now a folder is already stored, and the tool must leave it
        // alone.
        QCOMPARE(RunTool({sample_, "--remember"}), 0);
        QCOMPARE(StoredScanFolder(), other);
        CZelApp app({"-Embedding"});
        QVERIFY(app.InitInstance());
        QCOMPARE(ShownFolder(app), other);
        app.ExitInstance();
        QCOMPARE(StoredScanFolder(), other);
    }

    void fileDialogSpeaksJapanese() {
        // Translations have to be installed before a dialog is built, because its texts are looked
        // up while it is being constructed.
        QVERIFY(kv::LoadQtTranslations());
        struct Case {
            QFileDialog::AcceptMode mode;
            // Both spellings are listed since the button text may come with or without its
            // mnemonic mark.
            QStringList english;
            const char* shot;
        } cases[] = {
            {QFileDialog::AcceptSave, {"Save", "&Save"}, "file_dialog_save_ja.png"},
            {QFileDialog::AcceptOpen, {"Open", "&Open"}, "file_dialog_open_ja.png"},
        };
        for (const Case& c : cases) {
            QFileDialog dialog(nullptr, QString(), dir_.path(), "Kavero Notaviser (*.pvn)");
            // A native dialog is drawn by the desktop and has no Qt button box for findChild to
            // return.
            dialog.setOption(QFileDialog::DontUseNativeDialog);
            dialog.setAcceptMode(c.mode);
            dialog.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dialog));
            auto* box = dialog.findChild<QDialogButtonBox*>();
            QVERIFY(box);
            QPushButton* accept = nullptr;
            // The button is found by its role, because its text is the very thing under test.
            for (QAbstractButton* b : box->buttons())
                if (box->buttonRole(b) == QDialogButtonBox::AcceptRole)
                    accept = qobject_cast<QPushButton*>(b);
            QVERIFY(accept);
            // The test asks only that the text is no longer the English one; it does not fix the
            // Japanese wording.
            QVERIFY2(!c.english.contains(accept->text()), qPrintable(accept->text()));
            QVERIFY(dialog.labelText(QFileDialog::LookIn) != "Look in:");
            QVERIFY(dialog.labelText(QFileDialog::FileName) != "File &name:");
            QVERIFY(dialog.grab().save(OutputDir() + "/" + c.shot));
        }
    }

private:
    // Returns the tool's exit code, or -1 when it did not start, ran past 120 seconds or crashed,
    // so 0 stands for a normal, successful run. Forwarded channels put the tool's output into the
    // test's own log.
    int RunTool(const QStringList& args) {
        QProcess tool;
        tool.setProcessChannelMode(QProcess::ForwardedChannels);
        tool.start(QStringLiteral(KAVERO_TOOL), args);
        if (!tool.waitForFinished(120000))
            return -1;
        return tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
    }

    // Deleted with its contents when the test object goes, so the settings, sample and photos
    // folders need no cleanup of their own.
    QTemporaryDir dir_;
    QString sample_;
};

QTEST_MAIN(FirstStartTest)
#include "first_start_test.moc"
