// The browser window offscreen: start-up folder and placement, its settings, the menu, tool bar
// and key tables, the status texts, the hand-offs to the annotation window, the desktop's player
// and the frame's sound player, sound memos that cannot play, and commands that must change nothing.
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QScreen>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include "annotation/document/wave.h"
#include "annotation/sound/wave_load_file.h"
#include "base/file_kinds.h"
#include "base/reg_settings.h"
#include "base/shell_open.h"
#include "browser/file_list.h"
#include "browser/gallery_ctrl.h"
#include "browser/main_doc_template.h"
#include "browser/main_tool_bar.h"
#include "browser/tree_pane.h"
#include "browser_test_util.h"
#include "platform/command_ids.h"
#include "platform/registry.h"
#include "pvn_fixtures.h"
#include "resources/string_table.h"
#include "tests/support/exif_test_util.h"
#include "tests/support/fake_wave_devices.h"
#include "tests/support/file_bytes.h"
#include "tests/support/message_recorder.h"
#include "tests/support/running_programs.h"
#include "ui/data_source.h"
#include "ui/status_bar_ex.h"

using namespace browser_test;

namespace {

// A JPEG whose maker note holds tag 0xD00 with the given first byte.
void WriteMakerNoteJpeg(const std::string& path, const std::string& scratch, uint8_t flags) {
    using namespace kvtest;
    // The writer lays the blocks out one after another, so every offset not yet known goes in as 0
    // and is filled in once its target exists.
    TiffWriter t(false);
    // The model entry's count of 2 covers the letter and its terminating zero. The pointer to the
    // Exif directory is 0 until the SetPointer call below.
    t.AddIfd({{kTagModel, kExifAscii, 2, TiffWriter::Text("m")}, {kTagExifIfd, kExifLong, 1, t.U32({0})}});
    // The maker note's count and offset are both unknown here, because the note is appended after
    // this directory.
    const uint32_t exif = t.AddIfd({{kTagMakerNote, kExifUndefined, 0, t.U32({0})}});
    t.SetPointer(kTagExifIfd, exif);
    // The note is itself a directory: tag 0 holds the four letters without a terminator, and tag
    // 0x0D00 holds the single flag byte under test.
    const uint32_t note =
        t.AddIfd({{0, kExifUndefined, 4, TiffWriter::Text("VRK0", false)}, {0x0D00, kExifByte, 1, {flags}}});
    // A TIFF directory starts with a 2-byte entry count, and an entry starts with a 2-byte tag and
    // a 2-byte type. So exif + 2 + 4 is the count field of the first entry, here the maker note.
    // The length runs from the note to the end of the data, which holds only while the note is the
    // last block written.
    t.Patch32(exif + 2 + 4, t.Size() - note);
    t.SetPointer(kTagMakerNote, note);
    kvtest::WriteFile(path, WrapInJpeg(t.Bytes(), PlainJpeg(scratch)));
}

// 8-bit mono PCM at 8 kHz, a tenth of a second.
void WriteWave(const std::string& path) {
    // 800 one-byte samples at 8000 a second last 0.1 s. 0x80 is the midpoint of unsigned 8-bit
    // sound, so the memo is silence.
    std::string data(800, '\x80');
    // RIFF numbers are stored low byte first whatever the host's order: u32(8000), which is
    // 0x1F40, gives 40 1F 00 00.
    auto u32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    auto u16 = [](uint16_t v) { return std::string{char(v), char(v >> 8)}; };
    // Format 1 (PCM), one channel, 8000 samples and 8000 bytes a second, 1 byte a frame, 8 bits a
    // sample: 16 bytes in all, the size given after "fmt " below.
    const std::string fmt = u16(1) + u16(1) + u32(8000) + u32(8000) + u16(1) + u16(8);
    // The RIFF size leaves out its own 8-byte header: 4 for "WAVE", 8 + 16 for the format chunk
    // and 8 + 800 for the data give 836, in a file of 844 bytes.
    WriteText(path, "RIFF" + u32(uint32_t(4 + 8 + fmt.size() + 8 + data.size())) + "WAVEfmt " + u32(16) +
                        fmt + "data" + u32(uint32_t(data.size())) + data);
}

// Makes a shell script that can be run directly, hence the interpreter line and mode 0755, and
// returns its path for use as a stand-alone program.
std::string WriteTool(const std::string& dir, const std::string& name, const std::string& body) {
    const std::string path = dir + "/" + name;
    WriteText(path, "#!/bin/sh\n" + body + "\n");
    ::chmod(path.c_str(), 0755);
    return path;
}

// One call of the annotation opener. Whether the worker was parked has to be noted during the
// call, since it runs again once the command is over.
struct Opened {
    QString path;
    bool intoCurrent;
    bool workerParked;
};

}  // namespace

// Qt Test runs the slots in the order they are declared, with cleanup() after each one and after
// each data row. The settings, the file list and the fake sound device last for the whole run, so
// a test that changes them for its own ends has to put them back.
class BrowserFrameTest : public QObject {
    Q_OBJECT

    Install* install_ = nullptr;
    fw::Application* app_ = nullptr;
    // Stays set after Close(), which asks it whether a frame still exists. Each Open() replaces it
    // with a new template.
    CMainDocTemplate* template_ = nullptr;
    // Valid between Open() and Close() only; View() goes through it.
    CZelMainFrame* frame_ = nullptr;
    std::vector<Opened> opened_;
    // What the opener returns, read at the moment of the call, so a test can change it while the
    // window is up. 0 plays a failed open.
    int openResult_ = 1;
    std::string desktop_;
    // A look at the device inside the shared player, which owns it. Its counters run on from test
    // to test, so tests compare them with a value taken beforehand.
    kvtest::FakeWaveOut* waveOut_ = nullptr;

    // Empties the folder before use, because files left by an earlier run would change the item
    // counts. Dir("status") gives the output folder "frame_status".
    std::string Dir(const char* name) {
        const std::string dir = Out(std::string("frame_") + name);
        fs::remove_all(dir);
        fs::create_directories(dir);
        return dir;
    }
    CZelMainView* View() { return frame_->View(); }
    // Brings up a browser window with the annotation side replaced by a recorder. Settings meant
    // for start-up must be stored before this call.
    void Open() {
        template_ = new CMainDocTemplate;
        app_->AddDocTemplate(template_);
        // Stands in for the annotation window: it notes each request and answers with openResult_.
        template_->SetAnnotationOpener([this](const QString& path, bool into, int32_t) {
            opened_.push_back({path, into, View()->Worker().IsParked()});
            return openResult_;
        });
        // Lets the frame close without asking anything.
        template_->SetCloseQuery([] { return true; });
        // The empty path starts the browser without a file.
        QVERIFY(template_->OpenDocumentFile(QString()));
        frame_ = qobject_cast<CZelMainFrame*>(template_->GetFrame());
        QVERIFY(frame_);
        // The program would end with its main window; the tests close frames of their own.
        app_->SetMainWindow(nullptr);
        // Both timers are stopped so that the status texts and the tree change only when a test
        // makes them, not at some moment between two checks.
        frame_->StatusTimer().stop();
        frame_->TreePane()->Timer().stop();
        frame_->show();
        QVERIFY(QTest::qWaitForWindowExposed(frame_));
    }
    // Does nothing when no frame is left, so a test may close its window itself and cleanup() may
    // still call this.
    void Close() {
        if (!template_ || !template_->GetFrame())
            return;
        // The guarded pointer turns null when the frame is destroyed, which a plain pointer could
        // not show.
        QPointer<fw::FrameWindow> frame = template_->GetFrame();
        frame->close();
        // The frame is not destroyed at once by close(); the waiting macro runs the event loop
        // until it is gone.
        QTRY_VERIFY(frame.isNull());
        frame_ = nullptr;
    }
    // Goes the way a start-up does: the folder is stored as string 5 and then opened from there.
    // Afterwards the view, the setting and the tree must all name it. Needs an open window.
    void ShowFolder(const std::string& dir) {
        kv::SetRegStringById(kv::kPreferenceSection, 5, dir);
        frame_->OpenInitialFolder();
        QCOMPARE(View()->ShownFolder(), QString::fromStdString(dir));
        QCOMPARE(kv::GetRegStringById(kv::kPreferenceSection, 5), dir);
        QCOMPARE(frame_->TreePane()->GetCurrentFolder(), QString::fromStdString(dir));
    }
    // Looks the name up in the file list, not on disk, so a file deleted behind the list's back is
    // still found. The index holds until the list is reloaded or sorted; -1 means not listed.
    int IndexOf(const std::string& name) {
        for (int i = 0; i < GetFileItemCount(); ++i)
            if (GetFileItemName(i) == name)
                return i;
        return -1;
    }
    // Replaces the selection. With several names the last one ends up as the current item; a name
    // that is not listed fails the test under that name.
    void Select(const std::vector<const char*>& names) {
        View()->SetAllSelected(false);
        for (const char* n : names) {
            const int i = IndexOf(n);
            QVERIFY2(i >= 0, n);
            View()->Gallery()->SetItemSelected(i, true);
            SetCurrentFileItem(i);
        }
    }

private slots:
    void initTestCase() {
        const std::string home = Out("frame_user");
        fs::remove_all(home);
        fs::create_directories(home + "/Desktop");
        // Has to come before anything asks for the desktop or the settings, so that the run works
        // in its own home folder. The desktop check below proves it took effect.
        setenv("HOME", home.c_str(), 1);
        install_ = new Install("frame", {std::string(KAVERO_STAGE_DIR) + "/Importer/PVN.IPL",
                                         std::string(KAVERO_STAGE_DIR) + "/Importer/ZLQ.IPL"});
        desktop_ = kv::GetDesktopFolder();
        QCOMPARE(desktop_, home + "/Desktop");
        kv::RegisterClipboardFormats();
        InitFileList();
        app_ = new fw::Application;
        // The raw pointer is taken before the device is moved into the player, which owns it from
        // then on.
        auto out = std::make_unique<kvtest::FakeWaveOut>();
        waveOut_ = out.get();
        kv::WavePlayer::SetShared(new kv::CWavePlayerWnd(std::move(out)));
    }
    // The window goes first, while its opener's record still exists; then the record and the
    // opener's answer return to their starting values.
    void cleanup() {
        Close();
        opened_.clear();
        openResult_ = 1;
    }
    // Undone in the reverse order of initTestCase().
    void cleanupTestCase() {
        delete app_;
        ShutdownFileList();
        delete install_;
    }

    void startUpFolderAndPlacement() {
        // No folder stored, or an empty one: the desktop.
        for (const char* stored : std::initializer_list<const char*>{nullptr, ""}) {
            // In the first pass nothing is stored. That works because this test is declared first,
            // so no other has written string 5 yet.
            if (stored)
                kv::SetRegStringById(kv::kPreferenceSection, 5, stored);
            Open();
            // Opening the window alone must not store a folder: the missing value still reads as
            // empty.
            if (!stored)
                QCOMPARE(kv::GetRegStringById(kv::kPreferenceSection, 5), std::string());
            frame_->OpenInitialFolder();
            QCOMPARE(frame_->TreePane()->GetCurrentFolder(), QString::fromStdString(desktop_));
            Close();
            // Opening a folder can leave it in the setting, so it is emptied again and the next
            // pass or check does not start from it.
            kv::SetRegStringById(kv::kPreferenceSection, 5, "");
        }
        // A stored folder is loaded.
        const std::string dir = Dir("start");
        MakeImage(dir + "/a.jpg", 40, 30);
        MakeImage(dir + "/b.jpg", 40, 30);
        Open();
        ShowFolder(dir);
        QCOMPARE(GetFileItemCount(), 2);
        Close();

        // A placement wholly off the screens is ignored, one on a screen is used.
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        const std::string section = LoadResString(kv::kPreferenceSection);
        // Starts 5000 pixels beyond the right edge, so no part of the window would show.
        kv::SetRegRectByName(section, "MainFrame", QRect(screen.right() + 5000, 0, 400, 300));
        Open();
        // The default size is cut to the screen in each direction: a screen of 800 x 800 gives 800
        // x 640.
        QCOMPARE(frame_->size(), QSize(960, 640).boundedTo(screen.size()));
        Close();
        const QRect onScreen(screen.left() + 20, screen.top() + 30, 500, 400);
        kv::SetRegRectByName(section, "MainFrame", onScreen);
        Open();
        QCOMPARE(frame_->geometry(), onScreen);

        // Closing stores the placement (16 bytes) and the bars, the status bar as it really shows.
        kv::SendCommand(frame_, 59393);
        QVERIFY(!frame_->StatusBar()->isVisible());
        frame_->setGeometry(QRect(screen.left() + 40, screen.top() + 50, 520, 410));
        // The stored rectangle is the outer one, window frame included. It is read before Close(),
        // after which the frame no longer exists.
        const QRect placed = frame_->frameGeometry();
        Close();
        uint8_t bytes[16];
        QVERIFY(kv::GetRegBinary(kv::kPreferenceSection, "MainFrame", bytes, 16));
        // Together with the line above this pins the stored size: a read of 16 bytes works, one of
        // 15 is refused.
        QVERIFY(!kv::GetRegBinary(kv::kPreferenceSection, "MainFrame", bytes, 15));
        QRect stored;
        QVERIFY(kv::GetRegRectByName(section, "MainFrame", &stored));
        QCOMPARE(stored, placed);
        // The default of 7 is neither on nor off, so a value that was not stored cannot pass for
        // one that was.
        QCOMPARE(kv::GetRegDword(kv::kPreferenceSection, "ShowStatusBar", 7), 0u);
        QCOMPARE(kv::GetRegDword(kv::kPreferenceSection, "ShowBrowserBar", 7), 1u);
        // ... and the next frame starts without it.
        Open();
        QVERIFY(!frame_->StatusBar()->isVisible());
        // Shows the bar again. As closing stores its state, the tests that follow start with it
        // visible.
        kv::SendCommand(frame_, 59393);
        QVERIFY(frame_->StatusBar()->isVisible());
    }

    // A start with a file never opens the initial folder: the tree takes path lists all the same.
    void treeTakesPathListsWithoutTheInitialFolder() {
        Open();
        QCOMPARE(frame_->TreePane()->DropFormat(), kv::GetClipboardFormatIds().PathList);
        // Two unregistered formats would both be 0 and pass the comparison above, so the id itself
        // is checked too.
        QVERIFY(frame_->TreePane()->DropFormat() != 0);
    }

    // The method is changed in the settings while the bar is up, then command 32772 hides and
    // shows it. Only the second step may pick up the 3, and it must reach the view as well as the
    // bar.
    void toolBarReloadsTheSortMethodWhenShownAgain() {
        Open();
        QVERIFY(frame_->ToolBar()->isVisible());
        kv::SetRegDword(kv::kPreferenceSection, "SortMethod", 3);
        kv::SendCommand(frame_, 32772);
        QVERIFY(!frame_->ToolBar()->isVisible());
        // While the bar is hidden its command stays enabled, since it is the way to bring the bar
        // back, but carries no check mark.
        kv::CommandState state{32772};
        frame_->OnUpdateCommand(state);
        QVERIFY(state.enabled && state.checked == false);
        kv::SendCommand(frame_, 32772);
        QVERIFY(frame_->ToolBar()->isVisible());
        QCOMPARE(frame_->ToolBar()->GetSortMethod(), 3);
        QCOMPARE(View()->SortMethod(), 3);
        // The bar's going writes the view's method.
        View()->SetSortMethod(1);
        Close();
        // The default of 9 tells a missing value from the stored 1.
        QCOMPARE(kv::GetRegDword(kv::kPreferenceSection, "SortMethod", 9), 1u);
    }

    // Pins the tables entry by entry, order included, so moving, renaming or renumbering a command
    // has to be repeated here.
    void menuToolBarAndKeyTables() {
        Open();
        using Row = std::pair<QString, int>;
        std::vector<Row> rows;
        // Walks the menu depth first. A popup adds its contents but not its own title, and an
        // entry with neither popup nor id adds nothing. The std::function is what lets the lambda
        // call itself.
        std::function<void(const std::vector<MenuTemplateItem>&)> flatten = [&](const auto& items) {
            for (const MenuTemplateItem& item : items) {
                if (!item.popup.empty())
                    flatten(item.popup);
                else if (item.id != 0)
                    rows.emplace_back(item.text, item.id);
            }
        };
        const std::vector<MenuTemplateItem> menu = CZelMainFrame::MenuLayout();
        QStringList groups;
        for (const MenuTemplateItem& m : menu) groups << m.text;
        QCOMPARE(groups, QStringList({"ファイル(&F)", "編集(&E)", "表示(&V)", "ソート(&S)", "ツール(&T)",
                                      "ヘルプ(&H)"}));
        flatten(menu);
        const std::vector<Row> expected = {{"フォルダ新規作成(&N)\tCtrl+N", 32809},
                                           {"アノテーション表示(&A)", 302},
                                           {"印刷...(&P)\tCtrl+P", 57609},
                                           {"終了(&Q)\tCtrl+Q", 57665},
                                           {"元に戻す(&U)\tCtrl+Z", 57643},
                                           {"切り取り(&T)\tCtrl+X", 57635},
                                           {"コピー(&C)\tCtrl+C", 57634},
                                           {"貼り付け(&P)\tCtrl+V", 57637},
                                           {"削除(&D)", 32788},
                                           {"名前の変更(&R)", 32816},
                                           {"全て選択(&A)\tCtrl+A", 57642},
                                           {"コメント検索(&F)...\tCtrl+F", 184},
                                           {"ツール バー(&T)", 32772},
                                           {"ステータス バー(&S)", 59393},
                                           {"サムネイル表示(&N)", 32853},
                                           {"アイコン表示(&I)", 32801},
                                           {"詳細リスト表示(&D)", 32804},
                                           {"大-160x120(&L)", 32855},
                                           {"中-120x 90(&M)", 32856},
                                           {"小- 80x 60(&S)", 32857},
                                           {"画像情報表示(&I)", 32834},
                                           {"最新の情報に更新(&U)\tCtrl+R", 32863},
                                           {"日付順(&T)", 32847},
                                           {"名前順(&M)", 32849},
                                           {"拡張子順(&E)", 32848},
                                           {"属性順(&A)", 201},
                                           {"昇順(&A)", 32846},
                                           {"降順(&D)", 32850},
                                           {"一括リネーム(&R)", 32861},
                                           {"一括リサイズ(&S)", 32859},
                                           {"ヘルプ(&H)", 227},
                                           {"バージョン情報(&V)...", 57664}};
        QCOMPARE(rows, expected);
        QCOMPARE(frame_->MenuBar().ItemCount(), 6);

        std::vector<int> buttons;
        for (int i = 0; i < frame_->ToolBar()->ButtonCount(); ++i)
            buttons.push_back(frame_->ToolBar()->GetItemId(i));
        QCOMPARE(buttons,
                 (std::vector<int>{32809, 57609, 57635, 57634, 57637, 32788, 57643, 32853, 32801, 32804}));
        // The strip holds eleven cells of 24 pixels, 264 x 24, one more than the ten buttons
        // above, so its width cannot be worked out from the button count.
        QCOMPARE(CMainToolBar::Bitmap().size(), QSize(11 * 24, 24));

        // Turns the entries into plain pairs, which can be compared with the lists below.
        const auto table = [](const std::vector<AccelEntry>& entries) {
            std::vector<std::pair<QKeyCombination, int>> out;
            for (const AccelEntry& e : entries) out.emplace_back(e.key, e.command);
            return out;
        };
        const auto C = [](Qt::Key k) { return QKeyCombination(Qt::ControlModifier, k); };
        // Ctrl+P sends 57607, whereas the menu and tool bar entries for printing carry 57609.
        QCOMPARE(table(CZelMainFrame::FrameKeys()),
                 (std::vector<std::pair<QKeyCombination, int>>{{C(Qt::Key_F), 184},
                                                               {C(Qt::Key_B), 32781},
                                                               {C(Qt::Key_Y), 32782},
                                                               {C(Qt::Key_P), 57607},
                                                               {C(Qt::Key_M), 32808},
                                                               {C(Qt::Key_N), 32809},
                                                               {C(Qt::Key_I), 32834},
                                                               {C(Qt::Key_R), 32863},
                                                               {C(Qt::Key_Q), 57665}}));
        // Several commands have two keys here, such as Ctrl+C and Ctrl+Insert for 57634. Ctrl+P
        // and Ctrl+Q are in both tables, with the same command in each.
        QCOMPARE(table(CZelMainFrame::StandardKeys()),
                 (std::vector<std::pair<QKeyCombination, int>>{
                     {C(Qt::Key_A), 57642},
                     {C(Qt::Key_C), 57634},
                     {C(Qt::Key_Insert), 57634},
                     {C(Qt::Key_P), 57607},
                     {C(Qt::Key_Q), 57665},
                     {C(Qt::Key_V), 57637},
                     {QKeyCombination(Qt::ShiftModifier, Qt::Key_Insert), 57637},
                     {C(Qt::Key_X), 57635},
                     {QKeyCombination(Qt::ShiftModifier, Qt::Key_Delete), 57635},
                     {C(Qt::Key_Z), 57643},
                     {QKeyCombination(Qt::AltModifier, Qt::Key_Backspace), 57643},
                     {QKeyCombination(Qt::NoModifier, Qt::Key_F6), 57680},
                     {QKeyCombination(Qt::ShiftModifier, Qt::Key_F6), 57681}}));
        // A key of table 143 reaches the view through the frame: Ctrl+I toggles the image info.
        const bool info = View()->ShowInfo();
        QTest::keyClick(View()->Gallery(), Qt::Key_I, Qt::ControlModifier);
        QCOMPARE(View()->ShowInfo(), !info);

        QCOMPARE(frame_->minimumSize(), QSize(200, 200));
        frame_->resize(50, 50);
        // The request for 50 x 50 must be held at the minimum of 200. The contents may ask for
        // more, so a larger result passes.
        QVERIFY(frame_->width() >= 200 && frame_->height() >= 200);
    }

    void statusTimerWritesTheViewsTexts() {
        const std::string dir = Dir("status");
        MakeImage(dir + "/a.jpg", 40, 30);
        MakeImage(dir + "/b.jpg", 40, 30);
        Open();
        ShowFolder(dir);
        Select({"a.jpg", "b.jpg"});
        // The view first composes its texts; the timer handler, called by hand because the timer
        // is stopped, then copies them to the panes.
        View()->UpdateStatusTexts();
        frame_->OnTimer();
        // Without this check two empty texts would count as a match below.
        QVERIFY(!View()->GetStatusText(0).isEmpty() && !View()->GetStatusText(1).isEmpty());
        QCOMPARE(frame_->StatusBar()->GetPaneText(0), View()->GetStatusText(0));
        QCOMPARE(frame_->StatusBar()->GetPaneText(1), View()->GetStatusText(1));
        int id = 0, width = 0;
        unsigned style = 0;
        frame_->StatusBar()->GetPaneInfo(0, id, style, width);
        QCOMPARE(width, 200);
        QCOMPARE(frame_->StatusBar()->PaneCount(), 2);
        frame_->resize(900, 600);
        // Lets the new size reach the child windows before the picture is taken. Only the saving
        // is checked, not what the picture shows.
        QCoreApplication::processEvents();
        QVERIFY(frame_->grab().save(QString::fromStdString(Out("frame_window.png"))));
    }

    void annotationHandOffs() {
        const std::string dir = Dir("handoff");
        // A folder of its own, so that nothing written while building the JPEG turns up in the
        // listing.
        const std::string scratch = Dir("handoff_scratch");
        MakeImage(dir + "/a.jpg", 40, 30);
        MakeImage(dir + "/b.jpg", 40, 30);
        MakeImage(dir + "/c.jpg", 40, 30);
        // 0x08 is bit 3 alone, the one the double-click part depends on.
        WriteMakerNoteJpeg(dir + "/maker.jpg", scratch, 0x08);
        QVERIFY(!kv::test::WriteCommentDocument(dir, "doc.pvn", {{"note", "me"}}).empty());
        Open();
        ShowFolder(dir);
        // The pair is handed over in list order, so sorting by name makes a.jpg the first file and
        // b.jpg the second.
        View()->SetSortMethod(kSortByName);
        View()->ResortList();
        // The worker has to be running, or its being parked and released again could not be seen.
        View()->Worker().Start();
        kvtest::MessageRecorder messages;
        const QString a = QString::fromStdString(dir + "/a.jpg");
        const QString b = QString::fromStdString(dir + "/b.jpg");
        const QString doc = QString::fromStdString(dir + "/doc.pvn");

        struct Case {
            std::vector<const char*> selected;
            // The expected calls in order: the path, and whether it goes into the window already
            // opened.
            std::vector<std::pair<QString, bool>> opens;
        };
        // A document in the selection opens by itself and the image beside it is passed over. Two
        // images open as a pair, the second into the first one's window. Three images open
        // nothing, and no message appears.
        const std::vector<Case> cases = {
            {{"doc.pvn", "a.jpg"}, {{doc, false}}},
            {{"a.jpg", "b.jpg"}, {{a, false}, {b, true}}},
            {{"a.jpg", "b.jpg", "c.jpg"}, {}},
        };
        for (const Case& c : cases) {
            opened_.clear();
            Select(c.selected);
            kv::SendCommand(frame_, ID_FUNC_ANOTAION);
            QCOMPARE(int(opened_.size()), int(c.opens.size()));
            for (size_t i = 0; i < opened_.size(); ++i) {
                QCOMPARE(opened_[i].path, c.opens[i].first);
                QCOMPARE(opened_[i].intoCurrent, c.opens[i].second);
                QVERIFY(opened_[i].workerParked);
            }
            // The worker was parked during each open and must be released afterwards. The wait
            // allows for that to happen a little later than the command's return.
            QTRY_VERIFY(!View()->Worker().IsParked());
        }
        QVERIFY(messages.texts.isEmpty());

        // A failed first open ends the command; the worker runs again.
        opened_.clear();
        openResult_ = 0;
        Select({"a.jpg", "b.jpg"});
        kv::SendCommand(frame_, ID_FUNC_ANOTAION);
        // Only a.jpg was asked for; with no window from it there is nothing for b.jpg to go into.
        QCOMPARE(int(opened_.size()), 1);
        QTRY_VERIFY(!View()->Worker().IsParked());
        openResult_ = 1;

        // A first file gone since the listing: message 6126 with its path, nothing opened.
        opened_.clear();
        Select({"a.jpg", "b.jpg"});
        // Removed after it was selected, so the list still names a file that the disk no longer
        // has.
        fs::remove(dir + "/a.jpg");
        kv::SendCommand(frame_, ID_FUNC_ANOTAION);
        QVERIFY(opened_.empty());
        QCOMPARE(messages.texts, QStringList{"ファイル又はディレクトリが見つかりません\n(" + a + ")"});
        messages.texts.clear();

        // Double-click: a document and a plain image open alone; maker bit 3 only checks the file.
        for (const char* name : {"doc.pvn", "b.jpg", "maker.jpg"}) {
            opened_.clear();
            Select({name});
            kv::SendCommand(frame_, ID_FILEDCLICKED);
            // The flagged file exists, so its check passes without a message and no window opens.
            if (std::string(name) == "maker.jpg") {
                QVERIFY(opened_.empty());
            } else {
                QCOMPARE(int(opened_.size()), 1);
                QCOMPARE(opened_[0].path, QString::fromStdString(dir + "/" + name));
                QVERIFY(!opened_[0].intoCurrent && opened_[0].workerParked);
            }
        }
        QVERIFY(messages.texts.isEmpty());
    }

    void soundAndMovieHandOffs() {
        const std::string dir = Dir("media");
        const std::string tools = Dir("media_tools");
        WriteWave(dir + "/memo.wav");
        // A leading dash, blanks, both kinds of quotes, a semicolon and $(x): a shell would split
        // or expand such a name, and on its own the dash would make it look like an option.
        const std::string movieName = "-my clip; 'q' \"d\" $(x).MOV";
        WriteText(dir + "/" + movieName, "not really a movie");
        const std::string log = tools + "/argv.log";
        kv::ShellOpenTools shell;
        // Writes each argument on a line of its own. The record is written under another name and
        // then renamed, so once the log exists it is complete and the test cannot read half of it.
        shell.opener = WriteTool(
            tools, "opener",
            "printf '%s\\n' \"$@\" > " + Q(log + ".tmp") + "; mv " + Q(log + ".tmp") + " " + Q(log));
        // Names an application as the default, which lets the movie go on to the opener.
        shell.queryDefault = WriteTool(tools, "query", "echo player.desktop");
        kv::SetShellOpenTools(shell);
        Open();
        ShowFolder(dir);
        kvtest::MessageRecorder messages;

        // A sound plays in the frame's player; the worker is left alone.
        Select({"memo.wav"});
        const int written = waveOut_->writes;
        kv::SendCommand(frame_, ID_FILEDCLICKED);
        QVERIFY(waveOut_->writes > written);
        QVERIFY(opened_.empty());
        // Stops the memo so that no sound is left playing through the movie part.
        kv::SendCommand(frame_, ID_STOPWAVE);

        // A movie reaches the opener as one absolute path, whatever its name holds.
        Select({movieName.c_str()});
        kv::SendCommand(frame_, ID_FILEDCLICKED);
        QTRY_VERIFY(fs::exists(log));
        // One line means one argument. Had the name been split at its blanks, there would be more
        // lines.
        QCOMPARE(kvtest::ReadText(log), dir + "/" + movieName + "\n");
        QVERIFY(opened_.empty());
        QVERIFY(messages.texts.isEmpty());

        // No application for movies: 6289, nothing started.
        fs::remove(log);
        // This query succeeds but prints nothing, which is how a missing default application
        // looks.
        shell.queryDefault = WriteTool(tools, "query-none", "exit 0");
        kv::SetShellOpenTools(shell);
        kv::SendCommand(frame_, ID_FILEDCLICKED);
        QCOMPARE(messages.texts,
                 QStringList{"ムービーファイルを再生するアプリケーションが指定されていません"});
        // An opener started anyway would have written its record by the time it has ended.
        QTRY_VERIFY_WITH_TIMEOUT(!kvtest::ProgramRuns(QString::fromStdString(shell.opener)), 120000);
        QVERIFY(!fs::exists(log));
        // The tools are shared by the whole program, so the defaults are put back for the tests
        // that follow.
        kv::SetShellOpenTools(kv::ShellOpenTools{});
    }

    // The file commands reach the view through the frame: a deletion asks and works behind the
    // window's progress dialog, a copy with the tree focused carries the folder, and the window's
    // stop command silences a sound memo.
    void fileCommandsThroughTheFrame() {
        const std::string dir = Dir("file_commands");
        MakeImage(dir + "/a.jpg", 40, 30);
        WriteWave(dir + "/a.WAV");
        MakeImage(dir + "/b.jpg", 40, 30);
        Open();
        ShowFolder(dir);
        // A widget gets the keyboard focus only inside the active window, and the file commands go
        // by the focused pane.
        QApplication::setActiveWindow(frame_);

        // The fake device keeps the buffers it is given, so the memo is still in flight when the
        // stop command comes.
        View()->PlaySoundFile(dir + "/a.WAV");
        QVERIFY(View()->Sound().BuffersInFlight() > 0);
        kv::SendCommand(frame_, ID_STOPWAVE);
        QCOMPARE(View()->Sound().BuffersInFlight(), 0);

        // The photo goes for good with its memo.
        Select({"a.jpg"});
        // With the focus in the gallery the deletion applies to the selected files and not to the
        // tree's folder.
        View()->Gallery()->setFocus();
        QCoreApplication::processEvents();
        {
            // Answers the question with Yes. The block ends the recorder before the copy part
            // starts.
            kvtest::MessageRecorder messages(fw::IDYES);
            kv::SendCommand(frame_, 32788);
            // One photo was selected, yet the question counts 2: a.WAV has the same base name and
            // goes with it.
            QCOMPARE(messages.texts, QStringList{"2 個の項目を完全に削除しますか?"});
        }
        QVERIFY(!fs::exists(dir + "/a.jpg"));
        QVERIFY(!fs::exists(dir + "/a.WAV"));
        QCOMPARE(GetFileItemCount(), 1);

        QApplication::setActiveWindow(frame_);  // back from the progress dialog
        frame_->TreePane()->Tree()->setFocus();
        QCoreApplication::processEvents();
        // The view keeps its own note of the focused pane, brought up to date here before the copy
        // relies on it.
        View()->UpdateFocusedPane();
        QCOMPARE(View()->FocusedPane(), static_cast<QWidget*>(frame_->TreePane()));
        kv::SendCommand(frame_, 57634);
        const QMimeData* mime = QApplication::clipboard()->mimeData();
        QVERIFY(mime);
        const kv::ClipboardFormatIds& ids = kv::GetClipboardFormatIds();
        QVERIFY(mime->hasFormat(kv::ClipboardFormatMimeType(ids.Folder)));
        std::vector<std::string> paths;
        // The clipboard carries the folder mark and also a path list, whose one entry is the
        // folder itself rather than the files in it.
        QVERIFY(ReadFileList(mime, ids.PathList, paths));
        QCOMPARE(paths, std::vector<std::string>{dir});
    }

    // The tree takes the view's Delete key; the view's context menu shows the main window's states.
    void treeKeysAndContextMenus() {
        const std::string dir = Dir("tree_keys");
        fs::create_directories(dir + "/doomed");
        fs::create_directories(dir + "/kept");
        MakeImage(dir + "/kept/a.jpg", 40, 30);
        MakeImage(dir + "/kept/b.jpg", 40, 30);
        Open();
        // Showing the folder also selects it in the tree, which makes it the item the Delete key
        // acts on.
        ShowFolder(dir + "/doomed");
        QApplication::setActiveWindow(frame_);
        CTreePane* pane = frame_->TreePane();
        pane->Tree()->setFocus();
        QCoreApplication::processEvents();
        {
            kvtest::MessageRecorder messages(fw::IDYES);
            QTest::keyClick(pane->Tree(), Qt::Key_Delete);
            QCOMPARE(messages.texts, QStringList{"1 個の項目を完全に削除しますか?"});
        }
        QVERIFY(!fs::exists(dir + "/doomed"));
        // With its item gone, the selection moves up to the parent folder.
        QCOMPARE(pane->Tree()->SelectedItem()->Path(), dir);

        // The view's menu, read while it is up: a rename needs one selected item.
        ShowFolder(dir + "/kept");
        Select({"a.jpg", "b.jpg"});
        QList<QPair<int, bool>> states;
        // Queued before the event is sent, because sending it does not return while the menu is
        // up. The menu's own event loop runs this, and closing the menu is what lets the test go
        // on.
        QTimer::singleShot(0, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            QVERIFY(menu);
            for (QAction* a : menu->actions()) states.append({a->data().toInt(), a->isEnabled()});
            menu->close();
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), View()->mapToGlobal(QPoint(5, 5)));
        QCoreApplication::sendEvent(View(), &event);
        // With two files selected, copy, cut and delete are enabled and the rename, 32816, is not.
        QCOMPARE(states,
                 (QList<QPair<int, bool>>{{57634, true}, {57635, true}, {32788, true}, {32816, false}}));
    }

    // A memo the view plays stops with the window, before the view itself goes.
    void closingTheWindowStopsTheMemo() {
        const std::string dir = Dir("closing");
        MakeImage(dir + "/a.jpg", 40, 30);
        WriteWave(dir + "/a.WAV");
        Open();
        ShowFolder(dir);
        View()->PlaySoundFile(dir + "/a.WAV");
        QVERIFY(View()->Sound().BuffersInFlight() > 0);
        // The counter is shared with earlier tests, so only its growth during the closing counts.
        const int resets = waveOut_->resets;
        QPointer<CZelMainView> view = View();
        // Calls close() directly instead of the helper, which would wait until the view is gone.
        // The check right after it proves the view still exists, so its sound state can be read.
        frame_->close();
        QVERIFY(view);
        QCOMPARE(view->Sound().BuffersInFlight(), 0);
        QVERIFY(waveOut_->resets > resets);
        // Now waits for the closed frame to be destroyed.
        Close();
    }

    // A memo the player cannot play says so under its file's name when its badge is clicked.
    void memoThatCannotPlaySaysSo_data() {
        // The test below runs once for each row, with its own window each time.
        QTest::addColumn<QString>("memo");  // how the memo was stored
        QTest::addColumn<int>("message");   // 0 none
        QTest::newRow("32-bit samples") << "32-bit" << int(kv::kIdsWaveUnreadable);
        QTest::newRow("a rate the device refuses") << "refused" << int(kv::kIdsWaveUnplayable);
        QTest::newRow("8-bit samples") << "8-bit" << 0;
    }
    void memoThatCannotPlaySaysSo() {
        QFETCH(QString, memo);
        QFETCH(int, message);
        const std::string dir = Dir("memo");
        MakeImage(dir + "/a.jpg", 40, 30);
        if (memo == "32-bit") {
            // This row needs the sox program: it generates 0.1 s of a 440 Hz tone with 32-bit
            // samples, a format WriteWave does not produce.
            const std::string sox =
                "sox -n -r 11025 -c 1 -b 32 -e signed-integer '" + dir + "/a.WAV' synth 0.1 sine 440";
            QCOMPARE(std::system(sox.c_str()), 0);
        } else {
            WriteWave(dir + "/a.WAV");
        }
        // 8000 is the rate WriteWave uses, so in the "refused" row the file is readable but the
        // device turns it down. With 0 the device takes the 8-bit memo.
        waveOut_->refusedRate = memo == "refused" ? 8000 : 0;
        Open();
        ShowFolder(dir);
        CGalleryCtrl* gallery = View()->Gallery();
        const int item = IndexOf("a.jpg");
        // The badge is placed inside the caption, and the caption inside the cell, so the
        // rectangles are derived in that order. An empty one would mean the photo shows no memo.
        const QRect badge =
            gallery->GetBadgeRect(item, gallery->GetCaptionRect(item, gallery->GetCellRect(item)));
        QVERIFY(!badge.isEmpty());
        const int written = waveOut_->writes;
        kvtest::MessageRecorder messages;
        QTest::mouseClick(gallery->viewport(), Qt::LeftButton, {}, badge.center());
        // Put back at once, before any check can leave the test, because the device is shared with
        // the later tests.
        waveOut_->refusedRate = 0;
        const QStringList said =
            message != 0 ? QStringList{kv::SoundFileMessage(message, QString::fromStdString(dir + "/a.WAV"))}
                         : QStringList{};
        QCOMPARE(messages.texts, said);
        // Sound reaches the device exactly when no message is expected; a memo that fails must not
        // have sent a part of itself.
        QCOMPARE(waveOut_->writes > written, message == 0);
        kv::SendCommand(frame_, ID_STOPWAVE);
        Close();
    }

    void settingsBroadcastsAndForgetChangeNothing() {
        const std::string dir = Dir("quiet");
        MakeImage(dir + "/a.jpg", 40, 30);
        QVERIFY(!kv::test::WriteCommentDocument(dir, "doc.pvn", {{"note", "me"}}).empty());
        Open();
        ShowFolder(dir);
        // Taken before new.jpg is written. A reload caused by either broadcast would list that
        // file and raise the count by one.
        const int count = GetFileItemCount();
        MakeImage(dir + "/new.jpg", 40, 30);
        const std::string settings = kv::registry::FilePath(kv::RegistryRoot::CurrentUser).string();
        // The whole settings file is compared as text, so a write to any value would show, not
        // just to one the test thought of.
        const std::string before = kvtest::ReadText(settings);
        const int resorts = View()->ResortCount();
        kv::PostCommand(frame_, ID_PREFCHANGEDMSG);
        kv::PostCommand(frame_, ID_CMCHANGEDMSG);
        QCoreApplication::processEvents();
        // The second round handles whatever the first one's handlers may have posted in turn.
        QCoreApplication::processEvents();
        QCOMPARE(GetFileItemCount(), count);
        QCOMPARE(View()->ResortCount(), resorts);
        QCOMPARE(kvtest::ReadText(settings), before);

        // Forgetting a document must leave both its file and its entry in the list alone.
        template_->ForgetAnnotationDocument(QString::fromStdString(dir + "/doc.pvn"));
        QVERIFY(fs::exists(dir + "/doc.pvn"));
        QCOMPARE(GetFileItemCount(), count);
    }
};

// Provides main() with a QApplication, which exists before initTestCase() runs. The moc output is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(BrowserFrameTest)
#include "browser_frame_test.moc"
