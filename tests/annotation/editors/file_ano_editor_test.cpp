// The sound and image editors on a temporary folder tree: listing, navigation, the remembered
// folders and where a list starts, playback and recording through their seams, and the preview
// chain.

#include "annotation/editors/file_ano_editor.h"
#include "annotation/contents/aphoto_comment_pane.h"
#include "annotation/contents/content_sound.h"
#include "annotation/document/photo_doc_body.h"
#include "annotation/document/wave.h"
#include "annotation/sound/rec_dlog.h"
#include "annotation/sound/wave_player_wnd.h"
#include "base/reg_settings.h"
#include "platform/framework/view.h"
#include "platform/registry.h"
#include "tests/support/exif_test_util.h"
#include "tests/support/fake_wave_devices.h"
#include "tests/support/message_recorder.h"
#include "tests/support/modal_driver.h"
#include "tests/support/output_dir.h"
#include "tests/support/recording_frame.h"
#include "ui/owner_draw_button.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QMap>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <set>

#include <sys/stat.h>

namespace fs = std::filesystem;
using kv::CImageAnoEditor;
using kv::CSoundAnoEditor;

namespace {

// The shared player on a fake output device: what was played and how often it was reset.
struct FakePlayer {
    // The device is created first and handed to the player, which owns it; out stays as a borrowed
    // pointer for reading the counters. From here on, whatever uses the shared player reaches this
    // one.
    FakePlayer() : out(new kvtest::FakeWaveOut), player(std::unique_ptr<kv::WaveOutDevice>(out)) {
        kv::WavePlayer::SetShared(&player);
    }
    // The shared pointer is withdrawn before the members are destroyed, so nobody can reach a dead
    // player through it.
    ~FakePlayer() { kv::WavePlayer::SetShared(nullptr); }
    // Counts how often the device was opened, which the tests take as one per sound started.
    int Plays() const { return out->opens; }
    // Counts resets of the device. The tests compare it with an earlier reading, not with a fixed
    // number, because starting a sound may reset the device too.
    int Stops() const { return out->resets; }
    // Must stay ahead of player: members are initialised in the order they are declared, and
    // player is built from this pointer.
    kvtest::FakeWaveOut* out;
    kv::CWavePlayerWnd player;
};

// Runs through a shell, so pipes and semicolons work; callers put paths in single quotes. It waits
// up to 30 seconds and returns standard output only.
std::string Sh(const QString& command) {
    QProcess p;
    p.start(QStringLiteral("sh"), {QStringLiteral("-c"), command});
    p.waitForFinished(30000);
    return p.readAllStandardOutput().toStdString();
}

// A set, because the order in which find prints its results means nothing. Blank lines are
// skipped, and a last line without a line break still counts: "a\n\nb" gives a and b.
std::set<std::string> Lines(const std::string& text) {
    std::set<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (!line.empty()) {
            out.insert(line);
        }
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return out;
}

// Paths in the order shown, which listing() needs for checking that folders come first.
std::vector<std::string> Items(const kv::CFileListCtrl* list) {
    std::vector<std::string> out;
    for (int i = 0; i < list->count(); ++i) {
        out.push_back(kv::CFileListCtrl::PathOf(list->item(i)));
    }
    return out;
}

// An empty file is enough for the listing tests, which go by name; anything to be played comes
// from MakeWav. An existing file would be emptied.
void Touch(const QString& path) {
    QFile f(path);
    f.open(QIODevice::WriteOnly);
}

// A real sound of 0.1 seconds, 8-bit mono at 11025 Hz, for tests in which the player has to open
// the file.
void MakeWav(const QString& path) {
    Sh(QStringLiteral("sox -n -r 11025 -b 8 -c 1 '%1' synth 0.1 sine 300").arg(path));
}

// Where the desktop says the user's music and pictures live.
void SetUserFolders(const QString& music, const QString& pictures) {
    // Rewrites the whole file on each call, so no entry from an earlier test survives. It relies
    // on XDG_CONFIG_HOME pointing into the temporary folder, which initTestCase arranges.
    QFile dirs(qEnvironmentVariable("XDG_CONFIG_HOME") + "/user-dirs.dirs");
    QVERIFY(dirs.open(QIODevice::WriteOnly | QIODevice::Truncate));
    dirs.write(("XDG_MUSIC_DIR=\"" + music + "\"\nXDG_PICTURES_DIR=\"" + pictures + "\"\n").toUtf8());
}

// Leaves the pictures entry empty; meant for tests that use the sound editor alone.
void SetMusicFolder(const QString& folder) {
    SetUserFolders(folder, QString());
}

// Names only, without folders. A folder that does not exist gives an empty set, which
// recordingFolder uses after removing one.
std::set<std::string> FilesIn(const QString& folder) {
    std::set<std::string> out;
    for (const QString& name : QDir(folder).entryList(QDir::Files)) {
        out.insert(name.toStdString());
    }
    return out;
}

}  // namespace

// The tests share one tree and one settings store. A test that adds a sound to the tree removes it
// again, and those that move the editors around bring them back to the tree where later tests need
// it.
class FileEditorTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void listing_data();
    void listing();
    void navigation();
    void drivesShowTheirFullPaths();
    void doubleClickAndDelete();
    void playStopsWhenFocusLeaves();
    void foldersAreRemembered();
    void startFolder_data();
    void startFolder();
    void recording();
    void recordingFolder_data();
    void recordingFolder();
    void previewOutlivesTheCommentPane();
    void previews();
    void addRefusesOversizedImages();
    void buttonIcons();

private:
    // Removed with everything in it when the test object goes.
    QTemporaryDir dir_;
    // The sample tree inside dir_, filled by initTestCase.
    QString tree_;
};

void FileEditorTest::initTestCase() {
    // Comes before any registry or settings call, so nothing reaches the real user's
    // configuration.
    qputenv("XDG_CONFIG_HOME", (dir_.path() + "/config").toUtf8());
    const std::string install = (dir_.path() + "/install").toStdString();
    fs::create_directories(install + "/Importer");
    // Previews decode pictures through these plug-ins, found by way of the HomePath value written
    // below.
    for (const char* plugin : {"JPEG.IPL", "BMP.IPL", "TIFF.IPL"}) {
        fs::create_symlink(std::string(KAVERO_STAGE_DIR) + "/Importer/" + plugin,
                           install + "/Importer/" + plugin);
    }
    QFile machine(dir_.path() + "/machine.reg");
    QVERIFY(machine.open(QIODevice::WriteOnly));
    machine.write(
        ("REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kavero\\7321]\n\"HomePath\"=\"" + install + "\"\n")
            .c_str());
    // The text has to be on disk before the registry code is pointed at the file.
    machine.close();
    kv::registry::SetMachineFilePath((dir_.path() + "/machine.reg").toStdString());
    kv::SetRegistryRoot(kv::RegRoot::CurrentUser);
    kv::SetRegistryBaseFromString(kv::kSettingsBaseString);

    // The tree: folders, files of several kinds and cases, dot entries and links.
    tree_ = dir_.path() + "/tree";
    QDir d;
    for (const char* sub : {"sub1", "Sub2", ".hidden", "sub1/deep"}) {
        QVERIFY(d.mkpath(tree_ + "/" + sub));
    }
    // Mixed case checks that extensions match regardless of it; d.txt and j.png belong to neither
    // editor; .e.wav must stay out although its extension fits.
    for (const char* file : {"a.wav", "B.WAV", "c.Wav", "d.txt", ".e.wav", "f.jpg", "G.JPEG", "h.Tif",
                             "i.bmp", "j.png", "sub1/inner.wav"}) {
        Touch(tree_ + "/" + file);
    }
    // Neither link may appear in a list: find's -type f and -type d, which supply the expected
    // names, do not count symbolic links as files or folders.
    QVERIFY(QFile::link(tree_ + "/a.wav", tree_ + "/link.wav"));
    QVERIFY(QFile::link(tree_ + "/sub1", tree_ + "/linkdir"));
    kv::SetRegString(kv::kPreferenceSection, "SoundAnoDefault", tree_.toStdString());
    kv::SetRegString(kv::kPreferenceSection, "ImageAnoDefault", tree_.toStdString());
}

void FileEditorTest::listing_data() {
    QTest::addColumn<bool>("sound");
    // An extended regular expression for grep -i, listing the extensions the editor is to show.
    QTest::addColumn<QString>("pattern");
    QTest::newRow("sound") << true << "\\.wav$";
    QTest::newRow("image") << false << "\\.(bmp|tif|tiff|jpg|jpe|jpeg)$";
}

void FileEditorTest::listing() {
    QFETCH(bool, sound);
    QFETCH(QString, pattern);
    std::unique_ptr<kv::CFileAnoEditor> editor;
    if (sound) {
        editor = std::make_unique<CSoundAnoEditor>();
    } else {
        editor = std::make_unique<CImageAnoEditor>();
    }
    // Nothing has been shown explicitly yet, so the constructor alone has opened the folder from
    // the settings.
    QCOMPARE(QString::fromStdString(editor->Listing().Folder()), tree_);
    // find serves as an independent source of the expected names: the depth limits keep to the
    // folder's direct entries, and the name test drops those beginning with a dot.
    const std::string find =
        QStringLiteral("find '%1' -mindepth 1 -maxdepth 1 ! -name '.*'").arg(tree_).toStdString();
    const auto folders = Lines(Sh(QString::fromStdString(find + " -type d")));
    const auto files =
        Lines(Sh(QString::fromStdString(find + " -type f | grep -iE '" + pattern.toStdString() + "'")));
    QCOMPARE(
        std::set<std::string>(editor->Listing().SubFolders().begin(), editor->Listing().SubFolders().end()),
        folders);
    QCOMPARE(std::set<std::string>(editor->Listing().Files().begin(), editor->Listing().Files().end()),
             files);
    // Two empty sets would also be equal, so this catches a command that failed to run.
    QVERIFY(!files.empty());
    // Folders first, then files.
    const std::vector<std::string> items = Items(editor->List());
    QCOMPARE(items.size(), folders.size() + files.size());
    for (size_t i = 0; i < items.size(); ++i) {
        // The first folders.size() rows must be folders and the rest files. With 2 folders and 3
        // sounds, rows 0 and 1 are folders and rows 2 to 4 are sounds.
        QCOMPARE(kv::CFileListCtrl::IsFolderItem(editor->List()->item(int(i))), i < folders.size());
        QCOMPARE((i < folders.size() ? folders : files).count(items[i]), size_t(1));
    }
}

void FileEditorTest::navigation() {
    CSoundAnoEditor editor;
    editor.ShowFolder((tree_ + "/sub1/").toStdString());  // one trailing slash removed
    QCOMPARE(QString::fromStdString(editor.Listing().Folder()), tree_ + "/sub1");
    editor.GoUp();
    QCOMPARE(QString::fromStdString(editor.Listing().Folder()), tree_);
    editor.ShowFolder("/");
    QCOMPARE(editor.Listing().Folder(), std::string("/"));  // the root keeps its "/"
    editor.GoUp();
    // Above the root comes the drive list, for which the folder is the empty string. Its first
    // entry is the root itself, and another step up stays there.
    QCOMPARE(editor.Listing().Folder(), std::string());
    QVERIFY(!editor.Listing().SubFolders().empty());
    QCOMPARE(editor.Listing().SubFolders().front(), std::string("/"));
    QCOMPARE(Items(editor.List()).front(), std::string("/"));
    QCOMPARE(editor.List()->item(0)->text(), QStringLiteral("/"));
    editor.GoUp();
    QCOMPARE(editor.Listing().Folder(), std::string());
    // Entering the root from the drive list.
    editor.OpenItem(editor.List()->item(0));
    QCOMPARE(editor.Listing().Folder(), std::string("/"));
}

// Two cards of the same name mounted at once stay apart: each drive shows its mount's full path,
// with the label beside it.
void FileEditorTest::drivesShowTheirFullPaths() {
    // The same label on two mounts: only the path tells them apart, so the path must be in the
    // text.
    const QString a = kv::DriveItemText("/media/alice/CARD", QStringLiteral("CARD"));
    const QString b = kv::DriveItemText("/run/media/alice/CARD", QStringLiteral("CARD"));
    QCOMPARE(a, QStringLiteral("/media/alice/CARD (CARD)"));
    QCOMPARE(b, QStringLiteral("/run/media/alice/CARD (CARD)"));
    // Without a label there are no empty brackets.
    QCOMPARE(kv::DriveItemText("/mnt/usb", QString()), QStringLiteral("/mnt/usb"));
    // The editor's drive list: every entry starts with the path it enters.
    CSoundAnoEditor editor;
    // An empty path asks for the drive list.
    editor.ShowFolder({});
    // Keeps the loop below from passing without having looked at an entry.
    QVERIFY(editor.List()->count() > 0);
    for (int i = 0; i < editor.List()->count(); ++i) {
        const QListWidgetItem* item = editor.List()->item(i);
        QVERIFY2(item->text().startsWith(QString::fromStdString(kv::CFileListCtrl::PathOf(item))),
                 qPrintable(item->text()));
    }
    // Folders are remembered between editors, so the tree is shown last rather than leaving the
    // drive list as the latest place.
    editor.ShowFolder(tree_.toStdString());
}

void FileEditorTest::doubleClickAndDelete() {
    // Declared before the editor, so it is still there when the editor is destroyed.
    FakePlayer player;
    CSoundAnoEditor editor;
    editor.show();
    editor.ShowFolder(tree_.toStdString());
    // The item is found by its path, so the test does not depend on how the rows are sorted.
    QListWidgetItem* sub = nullptr;
    for (int i = 0; i < editor.List()->count(); ++i) {
        if (kv::CFileListCtrl::PathOf(editor.List()->item(i)) == (tree_ + "/sub1").toStdString()) {
            sub = editor.List()->item(i);
        }
    }
    QVERIFY(sub != nullptr);
    // OpenItem decides by the kind of item: a folder is entered, a file is played. The play count
    // must therefore still be 0 after this one.
    editor.OpenItem(sub);
    QCOMPARE(QString::fromStdString(editor.Listing().Folder()), tree_ + "/sub1");
    QCOMPARE(player.Plays(), 0);
    // Double-clicking a file plays it (a real WAV), focusing Play.
    const QString wav = tree_ + "/sub1/real.wav";
    MakeWav(wav);
    // The sound was written after the folder had been listed, so the folder is read again before
    // the file is selected.
    editor.ShowFolder((tree_ + "/sub1").toStdString());
    editor.List()->SelectPath(wav.toStdString(), true);
    QVERIFY(editor.PlayButton()->isEnabled());
    for (int i = 0; i < editor.List()->count(); ++i) {
        if (kv::CFileListCtrl::PathOf(editor.List()->item(i)) == wav.toStdString()) {
            editor.OpenItem(editor.List()->item(i));
        }
    }
    QCOMPARE(player.Plays(), 1);
    // Delete deletes nothing.
    editor.List()->setFocus();
    // The key goes to the list itself with the file selected; both the file on disk and the
    // selection must survive it.
    QTest::keyClick(editor.List(), Qt::Key_Delete);
    QVERIFY(QFile::exists(wav));
    QCOMPARE(editor.List()->GetSelectedFile(), wav.toStdString());
    // Puts the shared tree back as it was for the tests that follow.
    QFile::remove(wav);
}

void FileEditorTest::playStopsWhenFocusLeaves() {
    FakePlayer player;
    // A common window gives the focus somewhere to go outside the editor.
    QWidget host;
    auto* editor = new CSoundAnoEditor(&host);
    auto* other = new QLineEdit(&host);
    other->move(0, 300);
    host.resize(400, 400);
    editor->resize(400, 250);
    host.show();
    // Focus changes are delivered only within an active window; without this wait the later
    // setFocus() would not reach the editor as a loss of focus.
    QVERIFY(QTest::qWaitForWindowActive(&host));
    const QString wav = tree_ + "/play.wav";
    MakeWav(wav);
    editor->ShowFolder(tree_.toStdString());
    editor->List()->SelectPath(wav.toStdString(), true);
    // Focus has to be inside the editor first, or there would be nothing to leave.
    editor->PlayButton()->setFocus();
    editor->Play();
    QCOMPARE(player.Plays(), 1);
    // Read after playback started, so a reset made on starting is not mistaken for the stop.
    const int stops = player.Stops();
    other->setFocus();
    QVERIFY(player.Stops() > stops);
    QFile::remove(wav);
}

void FileEditorTest::foldersAreRemembered() {
    {
        // The block ends the editors' lives before the settings are read, so the test holds
        // whether the folder is saved on each change or at the end.
        CSoundAnoEditor sound;
        CImageAnoEditor image;
        sound.ShowFolder((tree_ + "/sub1").toStdString());
        image.ShowFolder((tree_ + "/Sub2").toStdString());
    }
    QCOMPARE(QString::fromStdString(kv::GetRegString(kv::kPreferenceSection, "SoundAnoDefault")),
             tree_ + "/sub1");
    QCOMPARE(QString::fromStdString(kv::GetRegString(kv::kPreferenceSection, "ImageAnoDefault")),
             tree_ + "/Sub2");
    {
        // New editors, given no folder, must open where the previous ones were, each with its own
        // value.
        CSoundAnoEditor sound;
        CImageAnoEditor image;
        QCOMPARE(QString::fromStdString(sound.Listing().Folder()), tree_ + "/sub1");
        QCOMPARE(QString::fromStdString(image.Listing().Folder()), tree_ + "/Sub2");
        // Restores the tree as the remembered folder for later tests.
        sound.ShowFolder(tree_.toStdString());
        image.ShowFolder(tree_.toStdString());
    }
}

void FileEditorTest::startFolder_data() {
    // A key into the table of folders built in startFolder, not a path.
    QTest::addColumn<QString>("stored");    // the folder last used, as the settings hold it
    QTest::addColumn<QString>("expected");  // stored, user (the user's music or pictures) or home
    QTest::newRow("the folder last used") << "kept"
                                          << "stored";
    QTest::newRow("none stored") << ""
                                 << "user";
    QTest::newRow("a folder gone") << "gone"
                                   << "user";
    QTest::newRow("never the program's folder") << "program"
                                                << "user";
    QTest::newRow("never the installation folder") << "install"
                                                   << "user";
    QTest::newRow("never the working folder") << "work"
                                              << "user";
    // The same stored value as an earlier row; what differs is that the user's folders do not
    // exist this time.
    QTest::newRow("no user folder: home") << "program"
                                          << "home";
}

void FileEditorTest::startFolder() {
    QFETCH(QString, stored);
    QFETCH(QString, expected);
    // Each row works in a folder named after itself, so rows cannot find each other's folders.
    const QString base = dir_.path() + "/start/" + QTest::currentDataTag();
    const QString kept = base + "/kept", music = base + "/music", pictures = base + "/pictures",
                  work = base + "/work";
    for (const QString& d : {kept, music, pictures, work}) {
        QVERIFY(QDir().mkpath(d));
    }
    const std::string module = kv::GetModuleFolder();
    // The "gone" path is deliberately not created. An empty key is not in the map, so value()
    // returns an empty string and the setting is stored empty.
    const QMap<QString, QString> folders{{"kept", kept},
                                         {"gone", base + "/gone"},
                                         {"program", QString::fromStdString(module)},
                                         {"install", dir_.path() + "/install"},
                                         {"work", work}};
    const QString setting = folders.value(stored);
    if (expected == "home") {
        // Both paths point to folders that were never made, which leaves home as the last choice.
        SetUserFolders(base + "/no-music", base + "/no-pictures");
    } else {
        SetUserFolders(music, pictures);
    }
    kv::SetRegString(kv::kPreferenceSection, "SoundAnoDefault", setting.toStdString());
    kv::SetRegString(kv::kPreferenceSection, "ImageAnoDefault", setting.toStdString());
    const QString oldWork = QDir::currentPath();
    // Makes "work" the current folder, so the row that stores it really tests the working-folder
    // rule.
    QDir::setCurrent(work);
    const auto starts = [](const kv::CFileAnoEditor& editor) {
        // Canonical paths, so a symbolic link somewhere above the temporary folder does not make
        // equal folders look different.
        return QDir(QString::fromStdString(editor.Listing().Folder())).canonicalPath();
    };
    // The results are collected first and compared at the end. A failed comparison leaves the
    // function at once and would skip restoring the working folder.
    QString soundStart, imageStart;
    {
        CSoundAnoEditor sound;
        CImageAnoEditor image;
        soundStart = starts(sound);
        imageStart = starts(image);
        sound.ShowFolder(tree_.toStdString());
        image.ShowFolder(tree_.toStdString());
    }
    QDir::setCurrent(oldWork);
    const auto canonical = [](const QString& folder) { return QDir(folder).canonicalPath(); };
    const QString home = QDir::homePath();
    // Sound and image part ways only in the "user" case, where one starts in the music folder and
    // the other in the pictures folder.
    QCOMPARE(soundStart, canonical(expected == "stored" ? kept : expected == "user" ? music : home));
    QCOMPARE(imageStart, canonical(expected == "stored" ? kept : expected == "user" ? pictures : home));
}

void FileEditorTest::recording() {
    const QString folder = dir_.path() + "/rec";
    QDir().mkpath(folder);
    // The default name is already taken, so the recording has to move on to "New~1.wav".
    MakeWav(folder + "/New.wav");
    // The recording dialog on a fake input: one second recorded, then OK.
    FakePlayer player;
    // The hook is shared by all sound editors and refers to this test's locals, so it is removed
    // again at the end of the test.
    CSoundAnoEditor::SetRecordDialog([&](QWidget* owner, kv::CWave& wave) {
        // The dialog takes ownership of the device; the bare pointer is kept so that samples can
        // be fed in while the dialog is open.
        auto* in = new kvtest::FakeWaveIn;
        CRecDlog dialog(owner, &wave, std::unique_ptr<kv::WaveInDevice>(in), &player.player);
        // Arranged before DoModal(), which does not return until the dialog closes. The steps run
        // once it is up: record, deliver, stop, confirm.
        kvtest::WhenModal<CRecDlog>("the recording dialog", [in](CRecDlog* shown) {
            shown->RecordButton()->click();
            // At 11025 samples a second this is exactly one second.
            in->Deliver(11025);
            shown->StopButton()->click();
            shown->OkButton()->click();
        });
        return dialog.DoModal();
    });
    CSoundAnoEditor editor;
    editor.show();
    editor.ShowFolder(folder.toStdString());
    kvtest::MessageRecorder box;
    editor.Record();
    QVERIFY(box.texts.isEmpty());
    const QString made = folder + "/New~1.wav";
    QVERIFY(QFile::exists(made));
    // The new file is in the list and selected, ready to be played or added.
    QCOMPARE(QString::fromStdString(editor.List()->GetSelectedFile()), made);
    // One soxi call for each property, each printing one line: sample rate, bits per sample,
    // channels.
    const std::string info = Sh(QStringLiteral("soxi -r '%1'; soxi -b '%1'; soxi -c '%1'").arg(made));
    QCOMPARE(QString::fromStdString(info).split('\n', Qt::SkipEmptyParts), QStringList({"11025", "8", "1"}));
    CSoundAnoEditor::SetRecordDialog({});
}

void FileEditorTest::recordingFolder_data() {
    QTest::addColumn<QString>("shown");     // what the list shows when Record is pressed
    QTest::addColumn<QString>("who");       // who records: the test's own process, root or a user
    QTest::addColumn<bool>("access");       // for root or a user: whether access() allows writing
    QTest::addColumn<QString>("expected");  // where the recording must land: shown, music or none
    QTest::newRow("a writable folder") << "writable"
                                       << "" << true << "shown";
    QTest::newRow("the drive list") << "drives"
                                    << "" << true << "music";
    QTest::newRow("a read-only folder") << "readonly"
                                        << "" << true << "music";
    QTest::newRow("a folder removed meanwhile") << "removed"
                                                << "" << true << "music";
    QTest::newRow("no music folder: home") << "readonly"
                                           << "" << true << "home";
    QTest::newRow("nowhere to write") << "removed"
                                      << "" << true << "none";
    // The folder r-x for its owner, rwx for its group.
    QTest::newRow("a user writing through the group") << "group"
                                                      << "user" << true << "shown";
    QTest::newRow("a user access() refuses") << "writable"
                                             << "user" << false << "music";
    // For root access() says yes to nearly everything, so the owner's write bit decides. It is
    // clear, and the recording goes to the music folder.
    QTest::newRow("root and a clear owner-write bit") << "group"
                                                      << "root" << true << "music";
}

void FileEditorTest::recordingFolder() {
    QFETCH(QString, shown);
    QFETCH(QString, who);
    QFETCH(bool, access);
    QFETCH(QString, expected);
    const QString base = dir_.path() + "/recfolder/" + QTest::currentDataTag();
    const QString folder = base + "/shown", music = base + "/music", home = base + "/home",
                  work = base + "/work";
    for (const QString& d : {folder, music, home, work}) {
        QVERIFY(QDir().mkpath(d));
    }
    // A missing music folder falls back to home; a missing home leaves nowhere.
    SetMusicFolder(expected == "music" ? music : base + "/no-music");
    // HOME is changed for the whole process, so the old value is kept for restoring.
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", (expected == "none" ? base + "/no-home" : home).toUtf8());
    const QString oldWork = QDir::currentPath();
    // An empty folder as the working folder exposes any path that was built without its folder
    // part.
    QDir::setCurrent(work);

    CSoundAnoEditor editor;
    // The folder is shown while it is still writable and present; permissions change only
    // afterwards, as they might under a running program.
    editor.ShowFolder(shown == "drives" ? std::string() : folder.toStdString());
    if (shown == "readonly" || shown == "group") {
        // 0575 takes writing from the owner but leaves it to the group; 0555 takes it from
        // everyone.
        QVERIFY(::chmod(folder.toUtf8().constData(), shown == "group" ? 0575 : 0555) == 0);
    }
    // Rows that name nobody go through the real check. For the others the probe answers with the
    // access() result of the row and whether the user is root.
    if (!who.isEmpty()) {
        CSoundAnoEditor::SetWriteAccessProbe([who, access](const std::string&) {
            return CSoundAnoEditor::WriteAccess{access, who == "root"};
        });
    }
    CSoundAnoEditor::SetRecordDialog([&](QWidget*, kv::CWave& wave) {
        wave.SetFormat(11025, 8);
        // 0x80 is the resting level of unsigned 8-bit sound, so this is silence: 1102 samples,
        // about a tenth of a second. The same count is looked for in the file at the end.
        wave.AddBlock(std::vector<uint8_t>(1102, 0x80));
        if (shown == "removed") {
            // Removed while the dialog is open, after Record was pressed and before anything is
            // written, so a check made only beforehand would miss it.
            QDir(folder).removeRecursively();
        }
        // The answer on which Record goes on to save.
        return 1;
    });
    kvtest::MessageRecorder box;
    editor.Record();
    // Hooks, permissions, working folder and HOME are all restored before the first check, since a
    // failed check leaves the function immediately. The folder's write bit is also needed for
    // cleaning up.
    CSoundAnoEditor::SetRecordDialog({});
    CSoundAnoEditor::SetWriteAccessProbe({});
    ::chmod(folder.toUtf8().constData(), 0755);
    QDir::setCurrent(oldWork);
    qputenv("HOME", oldHome);

    QVERIFY(FilesIn(work).empty());  // never relative to the working folder
    // With no place left, exactly one message appears and nothing is selected.
    if (expected == "none") {
        QCOMPARE(box.texts, QStringList{QStringLiteral("ファイルの書き出しに失敗しました。")});
        QVERIFY(editor.List()->GetSelectedFile().empty());
        return;
    }
    QVERIFY2(box.texts.isEmpty(), qPrintable(box.texts.join('|')));
    const QString target = expected == "shown" ? folder : expected == "music" ? music : home;
    QCOMPARE(FilesIn(target), std::set<std::string>{"New.wav"});
    // A copy left in a folder that was tried and given up would be found here.
    for (const QString& other : {folder, music, home}) {
        if (other != target) {
            QVERIFY(FilesIn(other).empty());
        }
    }
    // The list shows the folder that took it, with the new file selected.
    QCOMPARE(QString::fromStdString(editor.Listing().Folder()), target);
    QCOMPARE(QString::fromStdString(editor.List()->GetSelectedFile()), target + "/New.wav");
    // The right number of samples shows that the sound itself arrived and not just an empty file
    // of that name.
    QCOMPARE(QString::fromStdString(Sh(QStringLiteral("soxi -s '%1'").arg(target + "/New.wav"))).trimmed(),
             QStringLiteral("1102"));
}

// The player is shared: the comment pane stopping its sound must not cut the editor's preview.
void FileEditorTest::previewOutlivesTheCommentPane() {
    FakePlayer player;
    // The pane's sounds go through the same shared player as the editor. The stop callback resets
    // whatever is playing, so the pane must call it only while its own sound is on.
    kv::SetContentSoundPlayer({[](kv::CWave& wave) { return wave.Play(); },
                               [] {
                                   if (kv::WavePlayer* shared = kv::WavePlayer::Shared()) {
                                       shared->Reset();
                                   }
                               }});
    const QString wav = tree_ + "/preview.wav";
    MakeWav(wav);
    fw::View view;
    kv::APhotoCommentPane pane;
    pane.Attach(&view);
    pane.SetDocumentOpen(true);
    kv::PhotoDocBody body;
    // Text, sound, text: they become tree items 1, 2 and 3, which lets the test move between two
    // texts as well as on to and off the sound.
    for (int kind : {kv::kContentText, kv::kContentSound, kv::kContentText}) {
        kv::ContentRecord record(kind, "u", {}, {});
        if (kind == kv::kContentSound) {
            QVERIFY(record.SetFile(wav.toStdString()));
        } else {
            record.SetText("text");
        }
        body.contents.push_back({0, record});
    }
    pane.LoadContents(body);
    kv::CAPhotoTree* tree = pane.Tree();
    tree->SetCurrentItem(1, true, false);

    CSoundAnoEditor editor;
    editor.ShowFolder(tree_.toStdString());
    editor.List()->SelectPath(wav.toStdString(), true);
    editor.Play();
    // Buffers still in flight mean that the preview is playing.
    QVERIFY(editor.Wave().BuffersInFlight() > 0);
    const int stops = player.Stops();
    // Moving from text to text: the pane has started no sound, so it has none to stop.
    tree->SetCurrentItem(3, true, false);
    tree->SetCurrentItem(1, true, false);
    QCOMPARE(player.Stops(), stops);
    QVERIFY(editor.Wave().BuffersInFlight() > 0);

    // The pane's own sound still stops when the current item moves on.
    tree->SetCurrentItem(2, true, false);
    pane.PlayOrShowCurrent();
    // Starting the pane's sound takes the player over without a reset, so the baseline from above
    // is still valid.
    QCOMPARE(player.Stops(), stops);
    tree->SetCurrentItem(3, true, false);
    QVERIFY(player.Stops() > stops);
    // The device itself must be closed, not merely told to reset.
    QVERIFY(!player.out->open);
    // Once the pane's sound is over, moving on leaves a new preview alone.
    editor.Play();
    QVERIFY(editor.Wave().BuffersInFlight() > 0);
    // A new baseline. The pane stopped its own sound earlier and must have forgotten it, or this
    // move would cut the second preview.
    const int again = player.Stops();
    tree->SetCurrentItem(1, true, false);
    QCOMPARE(player.Stops(), again);
    QVERIFY(editor.Wave().BuffersInFlight() > 0);
    // The callbacks apply to the whole process, so they are taken out again.
    kv::SetContentSoundPlayer({});
    QFile::remove(wav);
}

void FileEditorTest::previews() {
    using namespace kvtest;
    const std::string dir = (dir_.path() + "/previews").toStdString();
    fs::create_directories(dir);
    // Each picture has a size of its own, so the size of a preview tells which source it came
    // from.
    auto jpeg = [&](int w, int h, const std::string& path) {
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(QColor(200, 30, 30));
        QVERIFY(image.save(QString::fromStdString(path), "JPG"));
    };
    // A TIFF with an Exif thumbnail of 24 x 16 in IFD1.
    jpeg(24, 16, dir + "/thumb.jpg");
    const std::vector<uint8_t> thumb = ReadFile(dir + "/thumb.jpg");
    TiffWriter t(false);
    // The offset at which the thumbnail's bytes were placed; the directory entry below refers to
    // it.
    const uint32_t at = t.AddBytes(thumb);
    // The second directory describes the thumbnail: compression 6, meaning JPEG, with its offset
    // and length in bytes.
    WriteFile(dir + "/X.tif",
              MakeTiffWithIfd1(t, {{kTagCompression, kExifShort, 1, t.U16({6})},
                                   {kTagJpegIfOffset, kExifLong, 1, t.U32({at})},
                                   {kTagJpegIfLength, kExifLong, 1, t.U32({uint32_t(thumb.size())})}}));
    const kv::CPreviewMaker maker(kv::GetImporterPluginPattern(), 100, 100);
    kv::CDibBitmap picture;
    maker.MakePreview(dir + "/X.tif", picture);
    // Smaller than the 100 x 100 box, and not enlarged.
    QCOMPARE(picture.GetSize(), QSize(24, 16));
    // With a companion "X.thm" the camera thumbnail wins, at its own size.
    jpeg(160, 120, dir + "/X.thm");
    maker.MakePreview(dir + "/X.tif", picture);
    // Larger than the box, and not reduced either: the box applies to decoded pictures, not to
    // this thumbnail.
    QCOMPARE(picture.GetSize(), QSize(160, 120));
    // A JPEG without thumbnail is decoded and reduced into the box.
    jpeg(800, 600, dir + "/big.JPG");
    maker.MakePreview(dir + "/big.JPG", picture);
    // 800 x 600 reduced by 8, the smallest factor that brings the longer side within 100.
    QCOMPARE(picture.GetSize(), QSize(100, 75));
    // An unreadable ".jpg": black 64 x 64.
    WriteFile(dir + "/broken.jpg", {'n', 'o', 'p', 'e'});
    maker.MakePreview(dir + "/broken.jpg", picture);
    QCOMPARE(picture.GetSize(), QSize(64, 64));
    // The mask drops the top byte and leaves the 24 bits of colour, which must be black.
    QCOMPARE(picture.GetPixel(10, 10) & 0xFFFFFF, 0);

    // The editor shows the preview of the selected file in its frame.
    CImageAnoEditor editor;
    editor.resize(420, 200);
    editor.show();
    editor.ShowFolder(dir);
    editor.List()->SelectPath(dir + "/big.JPG", true);
    QVERIFY(editor.Preview().IsValid());
    // The picture must stay inside the frame with 2 pixels to spare on each side.
    QVERIFY(editor.PreviewFrame().adjusted(2, 2, -2, -2).contains(editor.PreviewRect()));
    const QString out = QString::fromStdString(kvtest::OutputDir().string());
    editor.grab().save(out + "/image_editor_preview.png");
    // Up drops the preview.
    editor.GoUp();
    // The folder changed, so the file the preview belonged to is no longer selected.
    QVERIFY(!editor.Preview().IsValid());
}

void FileEditorTest::addRefusesOversizedImages() {
    const QString dir = dir_.path() + "/huge";
    QDir().mkpath(dir);
    // 20 million pixels: the file is a perfectly readable JPEG, and only its size is the reason to
    // refuse it.
    QImage image(5000, 4000, QImage::Format_RGB32);
    image.fill(Qt::gray);
    QVERIFY(image.save(dir + "/huge.jpg", "JPG", 50));
    kvtest::RecordingFrame frame;
    CImageAnoEditor editor;
    editor.SetOwner(&frame);
    editor.ShowFolder(dir.toStdString());
    editor.List()->SelectPath((dir + "/huge.jpg").toStdString(), true);
    // Stands in for the owner's answer about each command, so that Add can be enabled without a
    // pane around the editor.
    editor.SetUpdateQuery([](int id) {
        kv::CommandState state;
        state.id = id;
        return std::optional(state);
    });
    editor.UpdateButtons();
    kvtest::MessageRecorder box;
    editor.AddButton()->click();
    // A command could have been posted rather than sent, so the queue is emptied before the frame
    // is checked for silence.
    QCoreApplication::processEvents();
    QVERIFY(!box.texts.isEmpty());
    QCOMPARE(box.texts.front(), QStringLiteral("サポート範囲外の画像サイズです"));
    QVERIFY(frame.commands.empty());
}

// Up, Record and Play show their icons (drawn 16 x 16 on the text-high buttons, also offered at
// 32 x 32), not text faces.
void FileEditorTest::buttonIcons() {
    // One pixel of exactly this colour is enough; blended edge pixels do not count.
    const auto hasColour = [](const QImage& image, QColor colour) {
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (image.pixelColor(x, y) == colour) {
                    return true;
                }
            }
        }
        return false;
    };
    const QColor accent(0, 102, 204), red(204, 0, 0);
    CSoundAnoEditor sound;
    CImageAnoEditor image;
    sound.ShowFolder(tree_.toStdString());
    image.ShowFolder(tree_.toStdString());
    // Only Record carries red; the other three buttons are recognised by the accent colour.
    struct Case {
        CButtonEx* button;
        QColor colour;  // a colour only the icon brings
    };
    for (const Case& c : {Case{sound.RecordButton(), red}, Case{sound.PlayButton(), accent},
                          Case{sound.UpButton(), accent}, Case{image.UpButton(), accent}}) {
        QVERIFY(!c.button->icon().isNull());
        const QList<QSize> sizes = c.button->icon().availableSizes();
        QVERIFY(sizes.contains(QSize(16, 16)) && sizes.contains(QSize(32, 32)));
        // The button paints itself into a transparent picture, so the colour found comes from its
        // own drawing, and no window has to be visible.
        QImage face(c.button->size(), QImage::Format_ARGB32_Premultiplied);
        face.fill(Qt::transparent);
        c.button->DrawItem(face, false, false);
        QVERIFY2(hasColour(face, c.colour), qPrintable(c.button->text()));
    }
    const QString out = QString::fromStdString(kvtest::OutputDir().string());
    // The casts give the list a single element type, since the two editors are of different
    // classes.
    for (kv::CFileAnoEditor* editor :
         {static_cast<kv::CFileAnoEditor*>(&sound), static_cast<kv::CFileAnoEditor*>(&image)}) {
        editor->resize(420, 200);
        editor->show();
        QVERIFY(QTest::qWaitForWindowExposed(editor));
    }
    QVERIFY(sound.grab().save(out + "/sound_editor_icons.png"));
    QVERIFY(image.grab().save(out + "/image_editor_icons.png"));
    // The art itself at both sizes, enlarged for a look.
    QImage sheet(4 * 56, 40, QImage::Format_RGB32);
    sheet.fill(Qt::lightGray);
    {
        // The painter lives in its own block so that it has finished with the sheet before the
        // sheet is scaled and saved.
        QPainter p(&sheet);
        for (int i = 0; i < 4; ++i) {
            // Four consecutive ids from 4067 to 4070, one for each cell of the sheet.
            const QIcon icon = kv::FileEditorIcon(4067 + i);
            // Each cell is 56 wide: the small icon at 4, the large one at 22 after a gap of 2.
            // Starting at 12 and at 4, both are centred on row 20.
            p.drawPixmap(i * 56 + 4, 12, icon.pixmap(16, 16));
            p.drawPixmap(i * 56 + 22, 4, icon.pixmap(32, 32));
        }
    }
    QVERIFY(sheet.scaled(sheet.size() * 3).save(out + "/file_editor_icon_art.png"));
}

QTEST_MAIN(FileEditorTest)
#include "file_ano_editor_test.moc"
