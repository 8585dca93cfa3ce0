// The web page export dialog: the check of existing and read-only targets, the worker's messages,
// cancel, and the command's entry.

#include "annotation/window/html_export_dlog.h"

#include "base/helper_messages.h"
#include "base/reg_settings.h"
#include "base/res_text.h"
#include "dialogs/save_to_folder_dlog.h"
#include "dialogs/shell_tree_ctrl.h"
#include "platform/framework/application.h"
#include "platform/registry.h"
#include "tests/support/file_bytes.h"
#include "tests/support/modal_driver.h"
#include "tests/support/output_dir.h"
#include "ui/owner_draw_button.h"

#include <QCryptographicHash>
#include <QDir>
#include <QPointer>
#include <QProgressBar>
#include <QTimer>
#include <QtTest>

#include <filesystem>
#include <fstream>
#include <memory>

namespace fs = std::filesystem;

namespace {

fs::path Out(const std::string& name) {
    return kvtest::OutputDir("html_export_dlog") / name;
}

using kvtest::ReadText;

// The temporary stream closes at the end of the statement, so the bytes are on disk before the
// next call reads the file. Binary mode keeps line endings as given.
void WriteText(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

// Fingerprint of a folder, compared before and after a call to show that it changed nothing. File
// names go into the hash as well as contents, so a renamed, added or removed entry alters the
// result. A subfolder contributes its name but not what lies inside it.
QByteArray FolderHash(const fs::path& dir) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(dir)) files.push_back(e.path());
    // directory_iterator gives no fixed order, so without the sort two hashes of the same folder
    // could differ.
    std::sort(files.begin(), files.end());
    for (const fs::path& f : files) {
        hash.addData(QByteArray::fromStdString(f.filename().string()));
        if (fs::is_regular_file(f))
            hash.addData(QByteArray::fromStdString(ReadText(f)));
    }
    return hash.result().toHex();
}

}  // namespace

// Exports one small document, built once in initTestCase, into a fresh folder for each test.
// Message boxes and helper messages are diverted into lists, and the tests compare these with the
// texts and ids they expect. Some tests drive CHtmlExportDlog directly through Run; the last two
// go through ExportDocumentAsHtml and answer its folder dialog by simulated clicks.
class HtmlExportDlogTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void existingTargetsAreAskedAboutOnce();
    void readOnlyPageStopsBeforeAnything();
    void cancelAfterAContent();
    void unwritableFilesAreNamed();
    void commandEntry();
    void contentsStartFolder();

private:
    void UseInstall(bool withJpeg);
    int Run(CHtmlExportDlog& dialog);

    // Shared by the tests and not rebuilt between them, except for the title. Tests of
    // ExportDocumentAsHtml pass a copy, because that call changes the title.
    kv::PhotoDocBody body_;
    QStringList messages_;
    std::vector<int> helperIds_;
    // The button that the message box hook reports as pressed. It is read when a box comes up, so
    // a test can change it between two exports.
    int answer_ = fw::IDOK;
    fs::path out_;
};

void HtmlExportDlogTest::initTestCase() {
    kvtest::FreshOutputDir("html_export_dlog");
    fs::create_directories(Out("install/Exporter"));
    fs::create_directories(Out("empty/Exporter"));
    // create_symlink throws if the link is already there, so the output folder has to be fresh at
    // this point. The "empty" install gets the same Exporter folder without this file, which is
    // the difference that UseInstall switches between.
    fs::create_symlink(fs::path(KAVERO_STAGE_DIR) / "Exporter/JPEG.EPL", Out("install/Exporter/JPEG.EPL"));
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(Out("config").string()));
    kv::registry::SetMachineFilePath(Out("machine.reg"));
    kv::SetRegistryRoot(kv::RegRoot::CurrentUser);
    kv::SetRegistryBaseFromString(kv::kSettingsBaseString);
    fw::SetMessageBoxHook([this](const fw::MessageBoxRequest& r) {
        messages_ << r.text;
        return answer_;
    });
    kv::SetHelperMessageHandler([this](int id, const std::string&) { helperIds_.push_back(id); });
    QVERIFY(body_.mainImage.Create(kv::kStoreHeap, 120, 90, kv::kTypeBgr24, 1));
    body_.mainImage.Fill(128);
    for (int i = 0; i < 3; ++i) {
        kv::ContentTreeItem item;
        item.record.SetText("note " + std::to_string(i));
        item.record.Area() = kv::ContentArea({10, 10, 50, 40}, kv::kShapeRectangle);
        body_.contents.push_back(item);
    }
    kv::ContentTreeItem sound;
    sound.record = kv::ContentRecord(kv::kContentSound, "u", {}, kv::ContentArea());
    sound.record.SetTextOnly("memo.wav");
    sound.record.CopyPayloadFrom(std::vector<uint8_t>{'R', 'I', 'F', 'F'});
    // Level 1 puts the sound beneath the item before it, the third note. Its file is therefore
    // expected as page_003_001.wav: third content, first child.
    sound.level = 1;
    body_.contents.push_back(sound);
}

// Rewrites the whole machine registry file so that HomePath names the install with the JPEG
// exporter or the one without. Exports started afterwards are expected to follow the new path.
void HtmlExportDlogTest::UseInstall(bool withJpeg) {
    WriteText(Out("machine.reg"),
              "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kavero\\7321]\n\"HomePath\"=\"" +
                  Out(withJpeg ? "install" : "empty").string() + "\"\n");
}

// Runs before each test function and undoes what an earlier one may have left: the install without
// an exporter, a refusing answer, recorded messages. The output folder takes the name of the
// running test, so tests don't see each other's files.
void HtmlExportDlogTest::init() {
    UseInstall(true);
    messages_.clear();
    helperIds_.clear();
    answer_ = fw::IDOK;
    body_.title = "page";
    out_ = Out(QTest::currentTestFunction());
    fs::remove_all(out_);
    fs::create_directories(out_);
}

void HtmlExportDlogTest::cleanup() {
    // The cancel point is static and would carry over to the next dialog. Resetting it here also
    // covers a test that failed, since a failed QCOMPARE returns from the test function at once.
    CHtmlExportDlog::SetCancelAfterForTest(-1);
}

// Checks the targets first and opens the dialog if that succeeds. The result -1 means the check
// refused, which keeps it apart from the dialog's own IDOK and IDCANCEL.
int HtmlExportDlogTest::Run(CHtmlExportDlog& dialog) {
    if (!dialog.CheckTargets())
        return -1;
    return dialog.DoModal();
}

// Three targets exist beforehand: the page, the main picture and the third content's picture. One
// question must cover them all, and refusing it must leave the folder as it was.
void HtmlExportDlogTest::existingTargetsAreAskedAboutOnce() {
    WriteText(out_ / "page.htm", "old page");
    WriteText(out_ / "page_000.jpg", "old main");
    WriteText(out_ / "page_003.jpg", "old area");
    const QByteArray before = FolderHash(out_);
    answer_ = fw::IDCANCEL;
    CHtmlExportDlog refused(nullptr, body_, out_.string());
    QCOMPARE(Run(refused), -1);
    QCOMPARE(messages_, QStringList{kv::ResText(6091)});
    QCOMPARE(FolderHash(out_), before);

    messages_.clear();
    answer_ = fw::IDOK;
    CHtmlExportDlog agreed(nullptr, body_, out_.string());
    QCOMPARE(Run(agreed), int(fw::IDOK));
    QCOMPARE(messages_, QStringList{kv::ResText(6091)});
    QVERIFY(ReadText(out_ / "page.htm").ends_with("</HTML>\r\n"));
    QVERIFY(fs::exists(out_ / "page_003_001.wav"));
    // With four contents the range ends at 5 and the bar stands at 4 after a complete export.
    QCOMPARE(agreed.ProgressBar()->maximum(), 5);
    QCOMPARE(agreed.ProgressBar()->value(), 4);
}

void HtmlExportDlogTest::readOnlyPageStopsBeforeAnything() {
    WriteText(out_ / "page.htm", "keep");
    fs::permissions(out_ / "page.htm",
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // This file alone would raise the overwrite question. The empty message list below shows that
    // the read-only page is reported before that question is reached.
    WriteText(out_ / "page_001.jpg", "old");
    const QByteArray before = FolderHash(out_);
    CHtmlExportDlog dialog(nullptr, body_, out_.string());
    QVERIFY(!dialog.CheckTargets());
    QCOMPARE(helperIds_, std::vector<int>{6274});
    QVERIFY(messages_.isEmpty());
    QCOMPARE(FolderHash(out_), before);
}

void HtmlExportDlogTest::cancelAfterAContent() {
    // The value counts contents from zero: with 1, "note 0" and "note 1" are written and "note 2"
    // is not. The page numbers them from one, hence "2 note 1", and page_003.jpg would have
    // belonged to the third.
    CHtmlExportDlog::SetCancelAfterForTest(1);
    CHtmlExportDlog dialog(nullptr, body_, out_.string());
    QCOMPARE(Run(dialog), int(fw::IDCANCEL));
    const std::string page = ReadText(out_ / "page.htm");
    // A cancelled export still closes its page with the end tags, unlike the failed ones in
    // unwritableFilesAreNamed.
    QVERIFY(page.ends_with("<hr>\r\n</BODY>\r\n</HTML>\r\n"));
    QVERIFY(page.find("2 note 1") != std::string::npos);
    QVERIFY(page.find("note 2") == std::string::npos);
    QVERIFY(!fs::exists(out_ / "page_003.jpg"));
    QVERIFY(messages_.isEmpty());
}

void HtmlExportDlogTest::unwritableFilesAreNamed() {
    // A content file blocked by a folder of its name.
    fs::create_directories(out_ / "page_003_001.wav");
    CHtmlExportDlog blocked(nullptr, body_, out_.string());
    Run(blocked);
    // The blocking folder counts as an existing target, so the overwrite question comes first and
    // is answered with OK. The write then fails, and the page stops right after the sound's line.
    QCOMPARE(messages_, (QStringList{kv::ResText(6091), "page_003_001.wav\n" + kv::ResText(6131)}));
    QVERIFY(ReadText(out_ / "page.htm").ends_with("memo.wav<br>\r\n"));

    // A picture without an exporter for it.
    UseInstall(false);
    messages_.clear();
    // Without emptying the folder, the leftovers of the first export would bring up the overwrite
    // question again.
    fs::remove_all(out_);
    fs::create_directories(out_);
    CHtmlExportDlog noExporter(nullptr, body_, out_.string());
    Run(noExporter);
    QCOMPARE(messages_, QStringList{"page_000.jpg\n" + kv::ResText(6131)});
    QVERIFY(!fs::exists(out_ / "page_000.jpg"));
    // The link to the main picture is already in the page when writing the picture fails, so the
    // page ends there although page_000.jpg doesn't exist.
    QVERIFY(ReadText(out_ / "page.htm").ends_with("<IMG SRC=\"./page_000.jpg\">\r\n<br>\r\n"));
}

void HtmlExportDlogTest::commandEntry() {
    // A title that is no file name, for a document never saved.
    kv::PhotoDocBody copy(body_);
    ExportDocumentAsHtml(nullptr, copy, {}, QStringLiteral("a/b"));
    QCOMPARE(messages_, QStringList{kv::ResText(6001)});

    // The saved document's name is the base; cancelling the folder dialog writes nothing.
    messages_.clear();
    // Has to be set up before the call below, which doesn't return until the modal folder dialog
    // is closed. The screenshot goes beside out_, not into it, so the check for an empty folder
    // still holds.
    kvtest::WhenModal<CSaveToFolderDlog>("the folder dialog", [](CSaveToFolderDlog* shown) {
        shown->grab().save(QString::fromStdString(Out("folder_dialog.png").string()));
        QTest::mouseClick(shown->CancelButton(), Qt::LeftButton);
    });
    ExportDocumentAsHtml(nullptr, copy, "/photos/Trip 1.pvn", QStringLiteral("ignored"));
    QCOMPARE(copy.title, std::string("Trip 1"));
    QVERIFY(messages_.isEmpty());
    QVERIFY(fs::is_empty(out_));
}

// The contents' folder dialog starts in the folder of the document's file; for a document without
// one, in the folder the contents were saved into last. An export refused at the overwrite
// question or failed leaves that folder.
void HtmlExportDlogTest::contentsStartFolder() {
    const fs::path docs = out_ / "docs", refused = out_ / "refused", failed = out_ / "failed";
    for (const fs::path& d : {docs, refused, failed}) fs::create_directories(d);
    WriteText(refused / "Unsaved.htm", "old page");
    kv::PhotoDocBody copy(body_);
    // Answers the folder dialog with OK on `folder` (its start folder when empty), or Cancel.
    const auto chooseFolder = [](bool ok, const fs::path& folder = {}) {
        // Shared ownership, because the handler fills the string after chooseFolder has returned.
        // It is set before any other folder is selected, so it holds the start folder and not the
        // choice.
        auto opened = std::make_shared<QString>();
        kvtest::WhenModalChecked<CSaveToFolderDlog>("the folder dialog", [=](CSaveToFolderDlog* d) {
            *opened = QDir(QString::fromStdString(d->Tree()->SelectedPath())).absolutePath();
            if (!folder.empty() && !d->Tree()->SelectPath(folder.string()))
                return false;
            QTest::mouseClick(ok ? d->OkButton() : d->CancelButton(), Qt::LeftButton);
            return true;
        });
        return opened;
    };
    const QString docsFolder = QString::fromStdString(docs.string());
    auto opened = chooseFolder(true);
    ExportDocumentAsHtml(nullptr, copy, (docs / "Trip.pvn").string(), QStringLiteral("ignored"));
    QCOMPARE(*opened, docsFolder);
    QVERIFY(fs::exists(docs / "Trip.htm") || fs::exists(docs / "Trip.html"));
    // Cancelling makes this a mere probe: it shows where the dialog opens without exporting. The
    // same step follows the refused and the failed export.
    opened = chooseFolder(false);
    ExportDocumentAsHtml(nullptr, copy, {}, QStringLiteral("Unsaved"));
    QCOMPARE(*opened, docsFolder);

    answer_ = fw::IDCANCEL;
    chooseFolder(true, refused);
    ExportDocumentAsHtml(nullptr, copy, {}, QStringLiteral("Unsaved"));
    // The list hasn't been cleared since init, so this also shows that the first export, into an
    // empty folder, asked nothing.
    QCOMPARE(messages_, QStringList{kv::ResText(6091)});
    opened = chooseFolder(false);
    ExportDocumentAsHtml(nullptr, copy, {}, QStringLiteral("Unsaved"));
    QCOMPARE(*opened, docsFolder);

    UseInstall(false);
    messages_.clear();
    // This folder is empty, so no overwrite question comes up even though answer_ is still
    // IDCANCEL, and the export gets as far as the missing exporter.
    chooseFolder(true, failed);
    ExportDocumentAsHtml(nullptr, copy, {}, QStringLiteral("Unsaved"));
    QCOMPARE(messages_, QStringList{"Unsaved_000.jpg\n" + kv::ResText(6131)});
    opened = chooseFolder(false);
    ExportDocumentAsHtml(nullptr, copy, {}, QStringLiteral("Unsaved"));
    QCOMPARE(*opened, docsFolder);
}

// Supplies main with the application object that the widgets need. The moc file is included after
// it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(HtmlExportDlogTest)
#include "html_export_dlog_test.moc"
