// A newcomer's first start: the sample tool names the sample folder in the user's settings, the
// program opens it at its first start and a folder browsed since wins; the sample document opens in
// the annotation window; Qt's own dialogs speak Japanese.

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "annotation/ano_doc_template.h"
#include "app/zel_app.h"
#include "base/reg_settings.h"
#include "browser/main_doc_template.h"
#include "ui/qt_translations.h"

namespace {

QString OutputDir() {
    const QString dir = qEnvironmentVariable("KAVERO_TEST_OUTPUT_DIR", KAVERO_TEST_OUTPUT_DIR);
    QDir().mkpath(dir);
    return dir;
}

QString StoredScanFolder() {
    kv::SetRegistryRoot(kv::RegRoot::CurrentUser);
    kv::SetRegistryBaseFromString(kv::kSettingsBaseString);
    return QString::fromStdString(kv::GetRegStringById(kv::kPreferenceSection, 5));
}

QString ShownFolder(CZelApp& app) {
    auto* view = qobject_cast<CZelMainView*>(app.BrowserTemplate()->GetFrame()->GetActiveView());
    return view ? view->ShownFolder() : QString();
}

}  // namespace

class FirstStartTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        for (const char* sub : {"runtime", "config", "data"}) QVERIFY(QDir(dir_.path()).mkpath(sub));
        QFile::setPermissions(dir_.filePath("runtime"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", dir_.filePath("runtime").toUtf8());
        qputenv("XDG_CONFIG_HOME", dir_.filePath("config").toUtf8());
        qputenv("XDG_DATA_HOME", dir_.filePath("data").toUtf8());
        qputenv("ASAN_OPTIONS", "detect_leaks=0");
        qunsetenv("KAVERO_TRACE_FILE");
        sample_ = dir_.filePath("sample");
    }

    void firstStartOpensTheSampleAndLaterStartsTheLastFolder() {
        QVERIFY(StoredScanFolder().isEmpty());
        QCOMPARE(RunTool({sample_, "--remember"}), 0);
        QCOMPARE(StoredScanFolder(), sample_);
        {
            CZelApp app({"-Embedding"});
            QVERIFY(app.InitInstance());
            QCOMPARE(app.Trace().last(), QString("OpenInitialFolder"));
            QCOMPARE(ShownFolder(app), sample_);
            QVERIFY(app.MainWindow()->grab().save(OutputDir() + "/sample_browser.png"));

            // The sample document opens in the annotation window (read by it once it shows contents).
            const QString doc = sample_ + "/Sample.pvn";
            QVERIFY(app.OpenInAnnotationWindow(doc, false, 0));
            QCOMPARE(app.AnnotationTemplate()->GetDocument()->PathName(), doc);
            QVERIFY(
                app.AnnotationTemplate()->GetFrame()->grab().save(OutputDir() + "/sample_annotation.png"));
            app.ExitInstance();
        }
        QCOMPARE(StoredScanFolder(), sample_);

        // The user browsed elsewhere since: the tool keeps that folder and the program opens it.
        const QString other = dir_.filePath("photos");
        QVERIFY(QDir().mkpath(other));
        kv::SetRegStringById(kv::kPreferenceSection, 5, other.toStdString());
        QCOMPARE(RunTool({sample_, "--remember"}), 0);
        QCOMPARE(StoredScanFolder(), other);
        CZelApp app({"-Embedding"});
        QVERIFY(app.InitInstance());
        QCOMPARE(ShownFolder(app), other);
        app.ExitInstance();
        QCOMPARE(StoredScanFolder(), other);
    }

    void fileDialogSpeaksJapanese() {
        QVERIFY(kv::LoadQtTranslations());
        struct Case {
            QFileDialog::AcceptMode mode;
            QStringList english;
            const char* shot;
        } cases[] = {
            {QFileDialog::AcceptSave, {"Save", "&Save"}, "file_dialog_save_ja.png"},
            {QFileDialog::AcceptOpen, {"Open", "&Open"}, "file_dialog_open_ja.png"},
        };
        for (const Case& c : cases) {
            QFileDialog dialog(nullptr, QString(), dir_.path(), "Kavero Notaviser (*.pvn)");
            dialog.setOption(QFileDialog::DontUseNativeDialog);
            dialog.setAcceptMode(c.mode);
            dialog.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dialog));
            auto* box = dialog.findChild<QDialogButtonBox*>();
            QVERIFY(box);
            QPushButton* accept = nullptr;
            for (QAbstractButton* b : box->buttons())
                if (box->buttonRole(b) == QDialogButtonBox::AcceptRole)
                    accept = qobject_cast<QPushButton*>(b);
            QVERIFY(accept);
            QVERIFY2(!c.english.contains(accept->text()), qPrintable(accept->text()));
            QVERIFY(dialog.labelText(QFileDialog::LookIn) != "Look in:");
            QVERIFY(dialog.labelText(QFileDialog::FileName) != "File &name:");
            QVERIFY(dialog.grab().save(OutputDir() + "/" + c.shot));
        }
    }

private:
    int RunTool(const QStringList& args) {
        QProcess tool;
        tool.setProcessChannelMode(QProcess::ForwardedChannels);
        tool.start(QStringLiteral(KAVERO_TOOL), args);
        if (!tool.waitForFinished(120000))
            return -1;
        return tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
    }

    QTemporaryDir dir_;
    QString sample_;
};

QTEST_MAIN(FirstStartTest)
#include "first_start_test.moc"
