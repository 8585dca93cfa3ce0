// The folder chooser and the save-to-folder dialog on a folder fixture made by the test (HOME and
// the XDG folders point into it): the result following the selection, renaming in place with its
// refusals, new folders, the option controls, the compact layout and the values kept for the run.

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "base/error_texts.h"
#include "base/helper_messages.h"
#include "dialogs/folder_select_dlog.h"
#include "dialogs/save_to_folder_dlog.h"
#include "dialogs/shell_tree_ctrl.h"
#include "platform/command_ids.h"
#include "platform/framework/application.h"
#include "tests/support/output_dir.h"
#include "tests/support/recording_frame.h"
#include "ui/dialog_data.h"
#include "ui/owner_draw_button.h"
#include "ui/window_helpers.h"

namespace fs = std::filesystem;

namespace {

// Paths are kept as UTF-8 std::string, the form the tree's functions take, and turned into QString
// only for comparison with dialog results.
std::string Home() {
    return kvtest::OutputDir("folder_dialogs").string() + "/home";
}

// Message boxes and the helpers' messages, answered and kept.
struct MessageRecorder {
    // Both hooks capture this object, so it must stay in place and outlive the actions it records.
    // The two sources share one list, which keeps the texts in order of arrival.
    MessageRecorder() {
        fw::SetMessageBoxHook([this](const fw::MessageBoxRequest& r) {
            texts.append(r.text);
            return int(fw::IDOK);
        });
        previous = kv::SetHelperMessageHandler(
            [this](int, const std::string& text) { texts.append(QString::fromStdString(text)); });
    }
    ~MessageRecorder() {
        // The message box hook is cleared, not put back to an earlier one, while the helper
        // handler is restored. Recorders should therefore not be nested.
        fw::SetMessageBoxHook({});
        kv::SetHelperMessageHandler(previous);
    }
    QStringList texts;
    kv::HelperMessageHandler previous;
};

// Types a name into the tree's name editor on the selected item and confirms it.
void RenameSelected(CShellTreeCtrl* tree, const QString& name) {
    // EditLabel returns false for an item that may not be renamed, so this helper suits ordinary
    // folders only, not the top places.
    QVERIFY(tree->EditLabel(tree->SelectedItem()));
    // Confirming may delete the editor. QPointer turns null in that case, where a raw pointer
    // would dangle in the wait below.
    QPointer<QLineEdit> editor = tree->viewport()->findChild<QLineEdit*>();
    QVERIFY(editor);
    editor->setText(name);
    QTest::keyClick(editor, Qt::Key_Return);
    // Either outcome ends the wait: the editor destroyed, or still there but hidden.
    QTRY_VERIFY(!editor || !editor->isVisible());
    // Anything posted while the name was confirmed runs now, before the caller looks at the disk,
    // the tree or the recorded commands.
    QCoreApplication::processEvents();
}

const QString kNewFolder = QStringLiteral("新しいフォルダ");

}  // namespace

// One folder tree serves all the tests. initTestCase builds it and points the environment into it,
// while init rebuilds the "jobs" part and resets the dialog's kept values, so tests may rename and
// delete freely below "jobs". Outcomes are checked in several places at once: on disk, in the
// tree's selection, in the result string and in the commands that reached the main window.
class FolderDialogsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void resultFollowsTheSelection();
    void renameInPlace_data();
    void renameInPlace();
    void newFolderIsSelectedAndNumbered();
    void saveToFolderOptions();
    void saveToFolderChecksPrefix_data();
    void saveToFolderChecksPrefix();
    void saveToFolderKeepsValuesForTheRun();
    void saveToFolderRenamesAndMakesFolders();
    void foldersBelowHiddenOnes();
    void screenshots();

private:
    fw::Application app_;
    // Stands in as the application's main window and keeps the commands sent to it. That is how
    // renameInPlace sees whether a rename was announced.
    kvtest::RecordingFrame main_;
};

// Runs once, before the first dialog exists. The environment has to be set by then, or the dialogs
// would look at the real home folder of whoever runs the test.
void FolderDialogsTest::initTestCase() {
    kvtest::FreshOutputDir("folder_dialogs");
    const std::string home = Home();
    // One name is Japanese, so conversion between UTF-8 paths and QString is exercised too.
    for (const char* dir : {"Desktop", "Pictures/2024", "Pictures/旅行", "jobs", "config"}) {
        fs::create_directories(home + "/" + dir);
    }
    // "$HOME" is written literally, as is usual in this file, and is expanded by whoever reads it.
    // The temporary stream closes at the end of the statement, so the content is complete before
    // anything opens it.
    std::ofstream(home + "/config/user-dirs.dirs") << "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                                                      "XDG_PICTURES_DIR=\"$HOME/Pictures\"\n";
    qputenv("HOME", QByteArray::fromStdString(home));
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(home + "/config"));
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(home + "/data"));
    app_.SetMainWindow(&main_);
}

// Qt Test calls this before each test function and also before each data row, so the rows of
// renameInPlace all start with fresh folders "a" and "b".
void FolderDialogsTest::init() {
    // remove_all accepts a missing folder, which is the case before the first test.
    fs::remove_all(Home() + "/jobs");
    fs::create_directories(Home() + "/jobs/a");
    fs::create_directories(Home() + "/jobs/b");
    // Without this, a rename announced by an earlier row would show up in the next row's
    // comparison.
    main_.commands.clear();
    CSaveToFolderDlog::ResetKeptValues();
}

void FolderDialogsTest::resultFollowsTheSelection() {
    QString result = QStringLiteral("unchanged");
    CFolderSelectDlog dlg(nullptr, &result, QStringLiteral("別フォルダにコピー"));
    dlg.show();
    QCOMPARE(dlg.windowTitle(), QStringLiteral("別フォルダにコピー"));
    // The string behind the pointer changes with the selection, long before OK. Starting from
    // "unchanged" proves that the dialog wrote it.
    QVERIFY(dlg.Tree()->SelectPath(Home() + "/jobs/a"));
    QCOMPARE(result, QString::fromStdString(Home() + "/jobs/a"));
    QVERIFY(dlg.OkButton()->isEnabled() && dlg.NewFolderButton()->isEnabled());

    // A folder that went away since it was listed is no folder to choose.
    fs::remove(Home() + "/jobs/b");
    QVERIFY(dlg.Tree()->SelectPath(Home() + "/jobs"));
    auto* gone = dlg.Tree()->FindChild(dlg.Tree()->SelectedItem(), Home() + "/jobs/b");
    QVERIFY(gone);
    dlg.Tree()->setCurrentItem(gone);
    // The result is emptied rather than left at the last good folder, so no stale path remains in
    // it.
    QCOMPARE(result, QString());
    QVERIFY(!dlg.OkButton()->isEnabled() && !dlg.NewFolderButton()->isEnabled());

    // A folder that exists brings the buttons back, otherwise the click on OK would do nothing.
    dlg.Tree()->SelectPath(Home() + "/jobs/a");
    QTest::mouseClick(dlg.OkButton(), Qt::LeftButton);
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    QCOMPARE(result, QString::fromStdString(Home() + "/jobs/a"));
}

// Three kinds of outcome: a rename with an announcement, a refusal with a message, and a silent
// return to the old name. Where "folder" is "a", nothing changed on disk.
void FolderDialogsTest::renameInPlace_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("folder");  // what "a" is called afterwards
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("announced");
    // Compared character by character with the dialog's text, including the double space after the
    // slash.
    const QString forbidden = QStringLiteral("ファイル名に次の文字は使えません。\n\\ /  : , ; * ? \" < > |");
    QTest::newRow("new name") << "写真"
                              << "写真"
                              << "" << true;
    // Trailing dots are cut before the rename, so "name..." creates "name".
    QTest::newRow("trailing dots go") << "name..."
                                      << "name"
                                      << "" << true;
    QTest::newRow("slash") << "x/y"
                           << "a" << forbidden << false;
    QTest::newRow("existing name") << "b"
                                   << "a"
                                   << "そのフォルダは既に存在します。" << false;
    // The folder's own name would also be found as existing. It counts as no change, so there is
    // no message and no announcement.
    QTest::newRow("same name") << "a"
                               << "a"
                               << "" << false;
    // Cutting the dots leaves nothing, and an empty name ends the edit quietly with the old one
    // kept.
    QTest::newRow("dots only") << "..."
                               << "a"
                               << "" << false;
    // A change of case alone is a real rename. It must not be taken for the same name or for an
    // existing one.
    QTest::newRow("other case") << "A"
                                << "A"
                                << "" << true;
}

void FolderDialogsTest::renameInPlace() {
    QFETCH(QString, typed);
    QFETCH(QString, folder);
    QFETCH(QString, message);
    QFETCH(bool, announced);
    // Created before the dialog so that the hooks are in place when a refusal wants to show its
    // message.
    MessageRecorder messages;
    QString result;
    CFolderSelectDlog dlg(nullptr, &result, QStringLiteral("別フォルダに移動"));
    dlg.show();
    QVERIFY(dlg.Tree()->SelectPath(Home() + "/jobs/a"));
    RenameSelected(dlg.Tree(), typed);

    const std::string path = Home() + "/jobs/" + folder.toStdString();
    QVERIFY(fs::is_directory(path));
    QCOMPARE(messages.texts, message.isEmpty() ? QStringList() : QStringList{message});
    // Comparing the whole list also catches a rename that is announced twice.
    QCOMPARE(main_.commands, announced ? std::vector<int>{ID_DIRECTORYRENAMED} : std::vector<int>());
    // The renamed folder is shown and selected, and is the result.
    QCOMPARE(dlg.Tree()->SelectedPath(), path);
    QCOMPARE(dlg.Tree()->SelectedItem()->text(0), folder);
    QCOMPARE(result, QString::fromStdString(path));
}

void FolderDialogsTest::newFolderIsSelectedAndNumbered() {
    MessageRecorder messages;
    QString result;
    CFolderSelectDlog dlg(nullptr, &result, QStringLiteral("フォルダ選択"));
    dlg.show();
    QVERIFY(dlg.Tree()->SelectPath(Home() + "/jobs"));
    const std::string jobs = Home() + "/jobs/";
    const std::string name = kNewFolder.toStdString();

    // The folder is created inside the selected one, and the selection then moves to it. That is
    // why the tests go back to "jobs" before each further folder meant to lie there.
    QTest::mouseClick(dlg.NewFolderButton(), Qt::LeftButton);
    QVERIFY(fs::is_directory(jobs + name));
    QCOMPARE(result, QString::fromStdString(jobs + name));
    QCOMPARE(dlg.Tree()->SelectedItem()->text(0), kNewFolder);
    // Selected: the next one goes inside it.
    QTest::mouseClick(dlg.NewFolderButton(), Qt::LeftButton);
    QVERIFY(fs::is_directory(jobs + name + "/" + name));
    QCOMPARE(result, QString::fromStdString(jobs + name + "/" + name));

    // Where the name is taken the first free number follows it, also past a file of that name.
    QVERIFY(dlg.Tree()->SelectPath(Home() + "/jobs"));
    QTest::mouseClick(dlg.NewFolderButton(), Qt::LeftButton);
    QVERIFY(fs::is_directory(jobs + name + "(1)"));
    QCOMPARE(dlg.Tree()->SelectedItem()->text(0), kNewFolder + QStringLiteral("(1)"));
    QVERIFY(dlg.Tree()->SelectPath(Home() + "/jobs"));
    // By now the plain name and "(1)" are taken by folders. The file takes "(2)", so "(3)" is the
    // first free number.
    std::ofstream(jobs + name + "(2)") << "a file";
    QTest::mouseClick(dlg.NewFolderButton(), Qt::LeftButton);
    QVERIFY(fs::is_directory(jobs + name + "(3)"));
    QCOMPARE(result, QString::fromStdString(jobs + name + "(3)"));
    QVERIFY(messages.texts.isEmpty());

    // A folder replaced by a file since it was chosen: the system's text for the failure.
    QVERIFY(dlg.Tree()->SelectPath(Home() + "/jobs/b"));
    // The order matters: "b" is selected while still a folder and then swapped, so the dialog goes
    // on with a path that is now a file. Creating a folder below a file fails with ENOTDIR.
    fs::remove(jobs + "b");
    std::ofstream(jobs + "b") << "now a file";
    QTest::mouseClick(dlg.NewFolderButton(), Qt::LeftButton);
    QCOMPARE(messages.texts, QStringList{QString::fromStdString(kv::SystemErrorText(ENOTDIR))});
}

// Walks through the option controls by type. TIFF has the bit-depth choice and JPEG the quality
// slider, while the prefix and number fields depend on the rename box alone.
void FolderDialogsTest::saveToFolderOptions() {
    const QStringList types = {QStringLiteral("JPEG"), QStringLiteral("TIFF"), QStringLiteral("BMP")};
    int quality = 95;
    QString folder = QString::fromStdString(Home() + "/jobs/a");
    // The last two flags are the forced rename and the presence of the options. The tests that
    // pass false for the latter get the compact layout.
    CSaveToFolderDlog dlg(types, 1, &quality, 48, &folder, false, true);
    dlg.show();
    QCOMPARE(dlg.Tree()->SelectedPath(), Home() + "/jobs/a");
    QCOMPARE(dlg.TypeList()->currentIndex(), 1);
    QVERIFY(dlg.Bits48()->isEnabled() && dlg.Bits48()->isChecked());
    QVERIFY(!dlg.QualitySlider()->isEnabled());
    QVERIFY(!dlg.PrefixEdit()->isEnabled() && !dlg.NumberEdit()->isEnabled());

    // JPEG: the slider; the bit-depth choice is kept though it cannot be changed.
    dlg.TypeList()->setFocus();
    QTest::keyClick(dlg.TypeList(), Qt::Key_Up);
    QCOMPARE(dlg.TypeList()->currentIndex(), 0);
    QVERIFY(dlg.QualitySlider()->isEnabled());
    QVERIFY(!dlg.Bits48()->isEnabled() && dlg.Bits48()->isChecked());
    QTest::mouseClick(dlg.RenameCheck(), Qt::LeftButton);
    QVERIFY(dlg.PrefixEdit()->isEnabled() && dlg.NumberEdit()->isEnabled());
    dlg.NumberEdit()->setFocus();
    QTest::keyClicks(dlg.NumberEdit(), QStringLiteral("x7"));
    // The field starts as "0001". The "x" is refused and the "7" is appended, giving "00017". Had
    // "x" been taken, it would have filled the fifth place and kept the "7" out.
    QCOMPARE(dlg.NumberEdit()->text(), QStringLiteral("00017"));  // five bytes at most

    // The quality changes on OK only, to 101 less the slider's position.
    dlg.QualitySlider()->setValue(30);
    QCOMPARE(quality, 95);
    QTest::mouseClick(dlg.OkButton(), Qt::LeftButton);
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    // 101 - 30 = 71, written by the click on OK. Until then the caller's value stayed at 95.
    QCOMPARE(quality, 71);
    QCOMPARE(dlg.FileType(), 0);
    // The choice still reads 1 although the type is JPEG, so it has meaning only together with
    // FileType.
    QCOMPARE(dlg.BitDepthChoice(), 1);
    QVERIFY(dlg.RenameChecked());

    // Forced rename: ticked and fixed. A 24-bit source never offers 48 bits.
    CSaveToFolderDlog forced(types, 1, &quality, 24, &folder, true, true);
    forced.show();
    QVERIFY(forced.RenameCheck()->isChecked() && !forced.RenameCheck()->isEnabled());
    QVERIFY(forced.PrefixEdit()->isEnabled());
    QVERIFY(!forced.Bits48()->isEnabled());
}

// An empty prefix is accepted. Only forbidden characters are refused, with the same text as for
// folder names.
void FolderDialogsTest::saveToFolderChecksPrefix_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message");
    QTest::newRow("fine") << "旅行"
                          << "";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("colon") << "a:b"
                           << "ファイル名に次の文字は使えません。\n\\ /  : , ; * ? \" < > |";
}

void FolderDialogsTest::saveToFolderChecksPrefix() {
    QFETCH(QString, typed);
    QFETCH(QString, message);
    MessageRecorder messages;
    int quality = 95;
    QString folder = QString::fromStdString(Home() + "/jobs/a");
    // The prefix is checked even with the rename option off and hidden.
    CSaveToFolderDlog dlg({}, 0, &quality, 24, &folder, false, false);
    dlg.show();
    dlg.PrefixEdit()->setText(typed);
    QTest::mouseClick(dlg.OkButton(), Qt::LeftButton);
    QCOMPARE(messages.texts, message.isEmpty() ? QStringList() : QStringList{message});
    // A refused prefix keeps the dialog open for correction, an accepted one closes it.
    QCOMPARE(dlg.isVisible(), !message.isEmpty());
    // The kept prefix changes only when OK succeeds. After a refusal it is still "IMAGE", the
    // default that init restored.
    QCOMPARE(CSaveToFolderDlog::LastPrefix(), message.isEmpty() ? typed : QStringLiteral("IMAGE"));
}

// Three dialogs in a row: the first is accepted, the second cancelled, and the third shows what
// was kept. The scopes destroy each dialog before the next is built, so the values can only travel
// through the class's kept state.
void FolderDialogsTest::saveToFolderKeepsValuesForTheRun() {
    int quality = 95;
    QString folder;
    {
        CSaveToFolderDlog dlg({QStringLiteral("JPEG")}, 0, &quality, 24, &folder, false, true);
        dlg.show();
        // These are the defaults, visible because init has reset the kept values before this test.
        QCOMPARE(dlg.PrefixEdit()->text(), QStringLiteral("IMAGE"));
        QCOMPARE(dlg.NumberEdit()->text(), QStringLiteral("0001"));
        QTest::mouseClick(dlg.RenameCheck(), Qt::LeftButton);
        dlg.PrefixEdit()->setText(QStringLiteral("旅行"));
        dlg.NumberEdit()->setText(QStringLiteral("0100"));
        QVERIFY(dlg.Tree()->SelectPath(Home() + "/jobs/b"));
        QTest::mouseClick(dlg.OkButton(), Qt::LeftButton);
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
    }
    QCOMPARE(folder, QString::fromStdString(Home() + "/jobs/b"));
    {
        // Cancel keeps nothing new.
        QString other;
        CSaveToFolderDlog dlg({}, 0, &quality, 24, &other, false, false);
        dlg.show();
        // Prefix and folder both differ from the accepted ones, so if cancelling stored either of
        // them the checks on the third dialog would fail.
        dlg.PrefixEdit()->setText(QStringLiteral("X"));
        dlg.Tree()->SelectPath(Home() + "/jobs/a");
        QTest::mouseClick(dlg.CancelButton(), Qt::LeftButton);
    }
    QString empty;
    CSaveToFolderDlog again({}, 0, &quality, 24, &empty, false, false);
    again.show();
    // Given an empty folder, the dialog opens on the last accepted one and writes that path back
    // at once, without a click.
    QCOMPARE(empty, QString::fromStdString(Home() + "/jobs/b"));
    QCOMPARE(again.Tree()->SelectedPath(), Home() + "/jobs/b");
    QCOMPARE(again.PrefixEdit()->text(), QStringLiteral("旅行"));
    QCOMPARE(again.NumberEdit()->text(), QStringLiteral("0100"));
}

void FolderDialogsTest::saveToFolderRenamesAndMakesFolders() {
    MessageRecorder messages;
    int quality = 95;
    QString folder = QString::fromStdString(Home() + "/jobs/a");
    CSaveToFolderDlog dlg({}, 0, &quality, 24, &folder, false, false);
    dlg.show();
    // Same trimming as in the folder chooser: "c.." becomes "c", and the caller's string follows
    // without OK.
    RenameSelected(dlg.Tree(), QStringLiteral("c.."));
    QVERIFY(fs::is_directory(Home() + "/jobs/c"));
    QCOMPARE(folder, QString::fromStdString(Home() + "/jobs/c"));
    RenameSelected(dlg.Tree(), QStringLiteral("b"));
    QCOMPARE(messages.texts, QStringList{QStringLiteral("そのフォルダは既に存在します。")});
    QTest::mouseClick(dlg.NewFolderButton(), Qt::LeftButton);
    // The refused rename left "c" selected, so the new folder goes inside it.
    QCOMPARE(folder, QString::fromStdString(Home() + "/jobs/c/") + kNewFolder);
    // Unlike the folder chooser, this dialog sends no ID_DIRECTORYRENAMED for the rename above.
    QVERIFY(main_.commands.empty());

    // The top places keep their names.
    dlg.Tree()->setCurrentItem(dlg.Tree()->RootItem()->ChildItem(0));
    QVERIFY(!dlg.Tree()->EditLabel(dlg.Tree()->SelectedItem()));
}

// A folder below hidden ones (a build tree under ~/.cache, say): the dialogs open on it and choose it.
void FolderDialogsTest::foldersBelowHiddenOnes() {
    // One path has a single hidden level, the other has two in a row, so reaching the target takes
    // more than revealing one folder.
    for (const char* below : {".cache/out", ".cache/.deep/out"}) {
        const std::string path = Home() + "/" + below;
        fs::create_directories(path);
        int quality = 95;
        QString folder = QString::fromStdString(path);
        CSaveToFolderDlog save({QStringLiteral("JPEG")}, 0, &quality, 24, &folder, false, false);
        save.show();
        // This dialog opens on the folder it was given. The chooser below gets no starting folder
        // and has to be sent there with SelectPath.
        QCOMPARE(save.Tree()->SelectedPath(), path);

        QString result;
        CFolderSelectDlog select(nullptr, &result, QStringLiteral("別フォルダに移動"));
        select.show();
        QVERIFY(select.Tree()->SelectPath(path));
        QCOMPARE(result, QString::fromStdString(path));
    }
}

// Besides saving pictures, this checks the compact layout by geometry.
void FolderDialogsTest::screenshots() {
    QString result;
    CFolderSelectDlog select(nullptr, &result, QStringLiteral("別フォルダにコピー"));
    int quality = 95;
    QString folder = QString::fromStdString(Home() + "/Pictures/2024");
    CSaveToFolderDlog compact({}, 0, &quality, 24, &folder, false, false);
    // A copy of its own: both dialogs write to the string behind their pointer, and sharing one
    // would let them change each other's result.
    QString full_folder = folder;
    CSaveToFolderDlog full({QStringLiteral("JPEG"), QStringLiteral("TIFF")}, 0, &quality, 48, &full_folder,
                           false, true);
    const struct {
        CDialogEx* dlg;
        const char* file;
    } shots[] = {{&select, "/folder_select_dlog.png"},
                 {&compact, "/save_to_folder_dlog_compact.png"},
                 {&full, "/save_to_folder_dlog_full.png"}};
    for (const auto& shot : shots) {
        // All dialogs are shown and exposed before the first picture is taken, which leaves room
        // to change the chooser's selection in between.
        shot.dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(shot.dlg));
    }
    select.Tree()->SelectPath(Home() + "/Pictures/旅行");
    for (const auto& shot : shots) {
        QVERIFY(shot.dlg->grab().save(QStringLiteral(KAVERO_TEST_OUTPUT_DIR) + QLatin1String(shot.file)));
    }
    // Compact: only the tree, the new-folder button, OK and Cancel lie inside the window.
    const QRect inside = compact.rect();
    // Direct children only, since geometry() is relative to a widget's own parent and deeper ones
    // could not be compared with the window's rectangle.
    for (QWidget* w : compact.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // Judged by position and not by visibility: the options of the compact form count as
        // absent when they do not lie entirely inside the window. A control left out of the four
        // below fails the test if it lies inside.
        const bool shown = inside.contains(w->geometry());
        const bool main = w == compact.Tree() || w == compact.NewFolderButton() || w == compact.OkButton() ||
                          w == compact.CancelButton();
        // On failure the class name and control id tell which widget is in the wrong place.
        QVERIFY2(shown == main, qPrintable(w->metaObject()->className() + QString::number(GetControlId(w))));
    }
    QCOMPARE(compact.CancelButton()->geometry().right(), compact.Tree()->geometry().right());
    // QRect::right() is the last pixel inside, one less than the edge, hence the + 1. With OK
    // ending at pixel 199, the gap of 8 puts Cancel at 208.
    QCOMPARE(compact.OkButton()->geometry().right() + 1 + 8, compact.CancelButton()->geometry().left());
    // The free space right of the tree equals that on its left. Both sides leave out the window
    // frame: NonClientMargins on the right, ClientOrigin on the left.
    QCOMPARE(compact.width() - compact.NonClientMargins().right() - compact.Tree()->geometry().right() - 1,
             compact.Tree()->geometry().left() - compact.ClientOrigin().x());
}

QTEST_MAIN(FolderDialogsTest)
#include "folder_dialogs_test.moc"
