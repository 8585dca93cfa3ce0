// The browser view, offscreen: folder loads through the scan dialog, thumbnails arriving, the
// list swap during a scan, sorting, selection, status texts, enable rules, keys and presentation.
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPrinter>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTimer>
#include <QTreeView>
#include <QWindow>
#include <QtTest>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "base/error_texts.h"
#include "base/file_operation.h"
#include "base/reg_settings.h"
#include "base/res_text.h"
#include "browser/browser_enable_rules.h"
#include "browser/comment_search_dlog.h"
#include "browser/file_list.h"
#include "browser/folder_scan_progress_dlog.h"
#include "browser/main_print_dlog.h"
#include "browser/tree_pane.h"
#include "browser/zel_main_view.h"
#include "browser_test_util.h"
#include "platform/command_ids.h"
#include "platform/framework/application.h"
#include "platform/framework/printing.h"
#include "pvn_fixtures.h"
#include "test_panes.h"
#include "tests/support/eventually.h"
#include "tests/support/file_bytes_qt.h"
#include "tests/support/full_disk_print.h"
#include "tests/support/message_recorder.h"
#include "tests/support/modal_driver.h"
#include "tests/support/output_dir.h"
#include "ui/draw_helpers.h"
#include "ui/owner_draw_button.h"

using namespace browser_test;

namespace {

// Atomic because the step hook reads it on the scan's thread while the window's thread sets it. It
// starts open, and LoadWithTheScanHeld shuts it only for the length of one load.
std::atomic<bool> g_scanGateOpen{true};

// Holds the scan at its first step until the test opens the gate (or, should the test fail on the
// way, a generous while later, so the scan still ends).
void WaitAtTheGate(CFolderScanProgressDlog&, int) {
    // The result is not looked at: whether the gate opened or the wait ran out, the step returns
    // and the scan goes on. Steps after the opening pass at once, since nothing shuts the gate
    // again during that load.
    kvtest::Eventually([] { return g_scanGateOpen.load(); });
}

// Loads the view's folder with its scan held at the gate while `act` ticks; the actor opens the
// gate when it is done, and the gate is open again afterwards whatever happened.
void LoadWithTheScanHeld(CZelMainView& view, QTimer& act) {
    // The gate shuts before the hook goes in, so that even the scan's first step finds it shut.
    // LoadFolder then blocks until the scan is over, and `act` ticks inside it only because the
    // scan's dialog serves events.
    g_scanGateOpen = false;
    CFolderScanProgressDlog::SetStepHook(WaitAtTheGate);
    act.start();
    view.LoadFolder(false);
    // The timer is left running here: each actor stops it itself on the first tick that finds the
    // dialog. The gate opens again below even when no actor got that far, so the next load does
    // not inherit a shut one.
    CFolderScanProgressDlog::SetStepHook(nullptr);
    g_scanGateOpen = true;
}

// Each step of a folder scan (on the scan's thread) waits until the window's thread has looked at
// the view since: the looks happen during the scan whatever the machine's load.
struct ScanHandshake {
    // Guards both counters, which the scan's thread and the window's thread change in turn.
    // `steps` counts the steps begun and `seen` is the value `steps` had at the last look, so
    // `seen` never exceeds `steps`.
    std::mutex mutex;
    std::condition_variable looked;
    int steps = 0;
    int seen = 0;
    // Takes the next number and sleeps until a look has covered it. The first step makes steps 1
    // and waits while seen is 0; a look sets seen to 1 and lets it go; the second step takes 2 and
    // waits again. The wait's result is ignored, so a look that never comes slows the scan but
    // cannot hang it.
    void Step() {
        std::unique_lock lock(mutex);
        const int step = ++steps;
        looked.wait_for(lock, std::chrono::minutes(2), [&] { return seen >= step; });
    }
    // Credits only the steps already begun. A look before the first step leaves seen at 0, so it
    // lets no later step through unseen.
    void Looked() {
        std::lock_guard lock(mutex);
        seen = steps;
        looked.notify_all();
    }
};
// The step hook of swapDuringScan captures nothing and reaches the test's local handshake through
// this pointer. It must therefore be set before the hook is installed and cleared only after the
// hook is taken out.
ScanHandshake* g_scan = nullptr;

// The folder scan's dialog while it shows, else null.
CFolderScanProgressDlog* ShownScan() {
    // Visibility is part of the test because a dialog object may exist before it shows or after it
    // has closed. The actors take null as "not yet" and try again on their next tick.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<CFolderScanProgressDlog*>(w); d && d->isVisible())
            return d;
    return nullptr;
}

}  // namespace

// Runs the browser view against real folders and checks what it shows, selects, sends and saves.
// The list of files is global, reached through GetFileItemCount and its like, while the view is
// made anew by init for each test. A test usually fills a folder through Dir, loads it with Load,
// waits for the worker if it needs thumbnails, and then drives the view by commands or key and
// mouse events. Commands the view sends out land in sent_. cleanup drops the view and then
// installs an empty list, so no test starts with another's files.
class ZelMainViewTest : public QObject {
    Q_OBJECT

    Install* install_ = nullptr;
    // LoadFolder takes no path, so Load puts the folder in this pane first. Both panes are handed
    // to the view by address and stand before view_, so they are destroyed after it.
    TestTree tree_;
    TestFunc func_;
    std::unique_ptr<CZelMainView> view_;
    // Ids from the view's command sink, in the order sent. init empties it, and tests empty it
    // again right before the action they count, since loading a folder sends commands too.
    std::vector<int> sent_;

    // Removes what an earlier run left, so the tests can count on the exact files they make. A
    // second call with the same name in one test would delete the first call's files.
    std::string Dir(const char* name) {
        const std::string dir = Out(std::string("view_") + name);
        fs::remove_all(dir);
        fs::create_directories(dir);
        return dir;
    }
    void Load(const std::string& dir) {
        tree_.folder = QString::fromStdString(dir);
        view_->LoadFolder(false);
    }
    // Looks at the queue again and again until it is empty. The signal alone would not do: it may
    // come between the look and the making of the spy, and then only the 200 ms limit brings the
    // loop round. A timeout marks the test as failed but returns only from this helper, so the
    // caller still runs on.
    void WaitForThumbnails(int timeoutMs = 120000) {
        QElapsedTimer t;
        t.start();
        for (;;) {
            {
                // The lock covers just the look at the queue. It is released before the wait
                // below, during which the worker must be able to go on.
                std::lock_guard lock(view_->ViewLock());
                if (view_->Worker().Queue().empty())
                    break;
            }
            QVERIFY2(t.elapsed() < timeoutMs, "thumbnails not made in time");
            QSignalSpy spy(view_.get(), &CZelMainView::ThumbnailQueueEmpty);
            spy.wait(200);
        }
        // An empty queue says nothing of events already posted to the window's thread; they are
        // served here before the test looks at the result.
        QCoreApplication::processEvents();
    }
    // Replaces the selection instead of adding to it. The items are marked straight in the
    // gallery, so the status texts are brought up to date by hand.
    void Select(std::initializer_list<int> indices) {
        view_->SetAllSelected(false);
        for (int i : indices) view_->Gallery()->SetItemSelected(i, true);
        view_->UpdateStatusTexts();
    }
    // In the list's present order, which makes it the check for sorting as well as for content.
    std::vector<std::string> Names() {
        std::vector<std::string> out;
        for (int i = 0; i < GetFileItemCount(); ++i) out.push_back(GetFileItemName(i));
        return out;
    }
    void Shot(const char* name) {
        QCoreApplication::processEvents();
        view_->grab().save(QString::fromStdString(Out(std::string("view_shot_") + name + ".png")));
    }

private slots:
    void initTestCase() {
        install_ = new Install("view");
        kvtest::OutputDir();
        InitFileList();
    }
    void init() {
        sent_.clear();
        // The panes and the command sink are given before OnInitialUpdate, so the view has them
        // when it sets itself up.
        view_ = std::make_unique<CZelMainView>();
        view_->SetPanes(&tree_, &func_);
        view_->SetCommandSink([this](int id, bool) { sent_.push_back(id); });
        view_->resize(900, 600);
        view_->OnInitialUpdate();
        // OnInitialUpdate takes up the saved view mode, which settingsRoundTrip leaves at 3.
        // Setting it here lets every test start in the gallery, whatever ran before.
        view_->SetViewMode(1);
        view_->show();
        QVERIFY(QTest::qWaitForWindowExposed(view_.get()));
    }
    void cleanup() {
        // The view goes first, together with its worker, as both work on the global list that is
        // replaced next.
        view_.reset();
        std::unique_ptr<CFileList> empty = std::make_unique<CFileList>();
        InstallFileList(empty);
    }
    void cleanupTestCase() {
        ShutdownFileList();
        delete install_;
    }

    // With three files of 512 KB the first text must say 1.5 MB for all, and the second 1.0 MB for
    // the two selected. With a single file selected the second text changes to its name, date and
    // picture size on one line.
    void statusTexts() {
        const std::string dir = Dir("status");
        for (const char* n : {"a.jpg", "b.jpg", "c.jpg"}) MakeImage(dir + "/" + n, 40, 30);
        Load(dir);
        QCOMPARE(GetFileItemCount(), 3);
        // Make each file exactly 512 KB; the sizes are read at every update.
        for (const char* n : {"a.jpg", "b.jpg", "c.jpg"}) fs::resize_file(dir + "/" + n, 524288);
        Select({0, 1});
        QCOMPARE(view_->GetStatusText(0), QString("全部で 3 ファイル (1.5 MB)"));
        QCOMPARE(view_->GetStatusText(1), QString("2 ファイル (1.0 MB)"));
        Select({1});
        const QString one = view_->GetStatusText(1);
        QVERIFY(!one.contains('\n'));
        QVERIFY(one.startsWith("b.jpg "));
        QVERIFY(one.contains("40 x 30"));
        QVERIFY(one.contains(QRegularExpression(R"(\d{4}/\d\d/\d\d)")));
        // The file goes from the disk but not from the list, as nothing reloads it: the count
        // stays 3 while the total falls to 2 x 512 KB = 1.0 MB.
        fs::remove(dir + "/c.jpg");
        view_->UpdateStatusTexts();
        QCOMPARE(view_->GetStatusText(0), QString("全部で 3 ファイル (1.0 MB)"));
        QCOMPARE(view_->GetStatusText(2), QString());
    }

    // A load and a refresh differ in what they leave selected: LoadFolder(false) selects item 0,
    // LoadFolder(true) reads the same folder again, finds the added file and leaves nothing
    // selected, hence index -1.
    void loadSelectsItemZeroRefreshNothing() {
        const std::string dir = Dir("refresh");
        for (const char* n : {"a.jpg", "b.jpg"}) MakeImage(dir + "/" + n, 40, 30);
        Load(dir);
        QCOMPARE(view_->FirstSelectedIndex(), 0);
        QCOMPARE(sent_.front(), ID_STOPWAVE);
        MakeImage(dir + "/c.jpg", 40, 30);
        view_->LoadFolder(true);
        QCOMPARE(GetFileItemCount(), 3);
        QCOMPARE(view_->Gallery()->GetItemCount(), 3);
        QCOMPARE(view_->FirstSelectedIndex(), -1);
        QCOMPARE(GetFileItemName(2), std::string("c.jpg"));
    }

    // One folder with each source a thumbnail can come from: a plain picture, a JPEG with an
    // embedded thumbnail, a TIFF with a .thm beside it, a bitmap, and a sound without a picture.
    void endToEndThumbnails() {
        const std::string dir = Dir("mixed");
        MakeImage(dir + "/plain.jpg", 320, 240, "blue");
        MakeImage(dir + "/thumb.ppm", 160, 120, "green");
        // The embedded thumbnail takes a detour: the green .ppm is turned into t.jpg by cjpeg, and
        // exiftool writes that into exif.jpg. Both helper files are then removed, as they would
        // otherwise lie in the folder that is loaded.
        Sh("convert -size 640x480 xc:orange -type TrueColor " + Q(dir + "/exif.jpg") + " && cjpeg " +
           Q(dir + "/thumb.ppm") + " > " + Q(dir + "/t.jpg") + " && exiftool -q -overwrite_original " +
           "'-ThumbnailImage<=" + dir + "/t.jpg' " + Q(dir + "/exif.jpg") + " && rm " +
           Q(dir + "/thumb.ppm") + " " + Q(dir + "/t.jpg"));
        MakeImage(dir + "/x.tif", 400, 300, "yellow");
        Sh("convert -size 160x120 xc:purple -type TrueColor jpg:" + Q(dir + "/x.thm"));
        MakeImage(dir + "/pic.bmp", 200, 100, "white");
        Sh("sox -n -r 8000 -c 1 " + Q(dir + "/plain.wav") + " trim 0 0.05");
        Sh("sox -n -r 8000 -c 1 " + Q(dir + "/lone.wav") + " trim 0 0.05");
        Load(dir);
        // The five are plain.jpg, exif.jpg, x.tif, pic.bmp and lone.wav. The .thm beside the TIFF
        // gets no item of its own.
        QCOMPARE(GetFileItemCount(), 5);  // the paired sound rides on its image
        WaitForThumbnails();
        // Thumbnails fit into 160 x 120 and keep their proportions: 320 x 240 is halved, while 200
        // x 100 is scaled by 0.8 to 160 x 80. lone.wav has no entry here, so its size is not
        // checked, but the loop below still demands a thumbnail for it.
        const std::map<std::string, QSize> expected = {{"plain.jpg", {160, 120}},
                                                       {"exif.jpg", {160, 120}},
                                                       {"x.tif", {160, 120}},
                                                       {"pic.bmp", {160, 80}}};
        for (int i = 0; i < GetFileItemCount(); ++i) {
            const std::string name = GetFileItemName(i);
            auto it = expected.find(name);
            if (it != expected.end())
                QCOMPARE(GetFileItemThumbnailSize(i), it->second);
            kv::CDibBitmap bitmap;
            QVERIFY2(GetFileItemThumbnail(i, bitmap), name.c_str());
        }
        const int paired = FindFileItemIndex(dir + "/plain.jpg");
        const int lone = FindFileItemIndex(dir + "/lone.wav");
        QCOMPARE(GetFileItemSoundPath(paired), dir + "/plain.wav");
        // A sound that is an item itself has no paired sound; its own file is the item's path.
        QCOMPARE(GetFileItemSoundPath(lone), std::string());
        // These pictures are only saved, not compared; the loops check no more than that every
        // layout and mode can be drawn.
        for (int layout = 1; layout <= 4; ++layout) {
            view_->SetThumbnailLayout(layout, false);
            Shot(("layout" + std::to_string(layout)).c_str());
        }
        for (int mode = 1; mode <= 3; ++mode) {
            view_->SetViewMode(mode);
            Shot(("mode" + std::to_string(mode)).c_str());
        }
    }

    // Captions with underscores, descenders and Japanese in both caption modes, and the document
    // badge: screenshots to look at, and the badge lies wholly inside its cell.
    void captionsAndPvnBadgeInsideTheirCells() {
        const std::string dir = Dir("pvn");
        MakeImage(dir + "/IMG_0001.JPG", 40, 30);
        MakeImage(dir + "/gjpq_テスト.jpg", 40, 30);
        // The list is put together by hand, since doc.pvn does not exist on the disk and a folder
        // load could not find it. Item 2 also gets its path through SetPath, and must then count
        // as a document.
        auto list = std::make_unique<CFileList>();
        list->Prepare(3);
        list->SetItemAt(0, dir + "/IMG_0001.JPG");
        list->SetItemAt(1, dir + "/gjpq_テスト.jpg");
        list->SetItemAt(2, dir + "/doc.pvn")->SetPath(dir + "/doc.pvn");
        InstallFileList(list);
        view_->OnCommand(32815);
        QVERIFY(GetFileItem(2, false)->IsPvnDocument());
        CGalleryCtrl* g = view_->Gallery();
        const QColor badgeYellow(255, 204, 64);
        // Counts pixels of exactly the badge's colour, so softened edge pixels in other shades do
        // not count.
        auto yellowIn = [&](const QImage& shot, const QRect& area) {
            int n = 0;
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x) n += shot.pixelColor(x, y) == badgeYellow;
            return n;
        };
        for (bool info : {false, true}) {
            // The command flips the info setting, so it is sent only when the present state is not
            // the wanted one.
            if (view_->ShowInfo() != info)
                view_->OnCommand(32834);
            view_->SetThumbnailLayout(1, true);
            QCoreApplication::processEvents();
            const QImage shot = g->viewport()->grab().toImage();
            shot.save(QString::fromStdString(
                Out(info ? "gallery_captions_info.png" : "gallery_captions_plain.png")));
            // The total over the whole shot is compared with the count inside cell 2 less a
            // one-pixel rim: equal counts mean no yellow lies on the rim or outside. The lower
            // limit keeps a missing badge from passing as 0 equal to 0.
            const int all = yellowIn(shot, shot.rect());
            QVERIFY2(all > 150, "the badge's note is not shown whole");
            QCOMPARE(yellowIn(shot, g->GetCellRect(2).adjusted(1, 1, -1, -1)), all);
            QCOMPARE(yellowIn(shot, g->GetCellRect(0)), 0);
        }
    }

    // The worker is to begin with the cells in sight and not with item 0. So it is paused while
    // the folder loads and the gallery scrolls to the middle, then let loose, and the first items
    // it took are looked at.
    void visibleCellsFirst() {
        const std::string dir = Dir("many");
        MakeImage(dir + "/seed.jpg", 64, 48);
        for (int i = 0; i < 400; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "/img%03d.jpg", i);
            // Hard links give 400 names for one small picture without 400 encodings. The data
            // outlives the removal of the seed below, as the other names still hold it.
            fs::create_hard_link(dir + "/seed.jpg", dir + name);
        }
        fs::remove(dir + "/seed.jpg");
        view_->Worker().Pause();
        Load(dir);
        QCOMPARE(GetFileItemCount(), 400);
        CGalleryCtrl* g = view_->Gallery();
        // The position counts rows. With 6 columns, say, 200 / 6 gives row 33, whose first item is
        // 33 x 6 = 198; rounding down is why the check below allows a first index somewhat under
        // 200.
        g->Scroll(CGalleryCtrl::SB_THUMBPOSITION, 200 / g->GetColumnCount());
        g->Scroll(CGalleryCtrl::SB_ENDSCROLL, 0);
        const int first = g->GetFirstVisibleIndex();
        QVERIFY(first <= 200 && first > 150);
        view_->Worker().Resume();
        std::set<int> made;
        QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                     std::lock_guard lock(view_->ViewLock());
                                     return view_->Worker().Queue().size() < 400;
                                 }()),
                                 60000);
        view_->Worker().Pause();
        {
            std::lock_guard lock(view_->ViewLock());
            // What is no longer queued counts as made. The lowest such index must not lie before
            // the first visible one, or the worker would have started above the cells in sight.
            std::set<int> queued(view_->Worker().Queue().begin(), view_->Worker().Queue().end());
            for (int i = 0; i < 400; ++i)
                if (!queued.count(i))
                    made.insert(i);
        }
        // Resumed before the checks, because a failing check returns from the test at once and
        // would leave the worker paused for cleanup.
        view_->Worker().Resume();
        QVERIFY(!made.empty());
        QVERIFY2(*made.begin() >= first, std::to_string(*made.begin()).c_str());
    }

    // While a new folder is scanned the view keeps showing the old list, whole, and the worker
    // stays parked; the new list comes in only at the end. The timer looks at the view from inside
    // the load, and the handshake holds each step of the scan until such a look has taken place.
    void swapDuringScan() {
        const std::string dir = Dir("swap_old");
        for (const char* n : {"a.jpg", "b.jpg", "c.jpg"}) MakeImage(dir + "/" + n, 40, 30);
        Load(dir);
        WaitForThumbnails();
        const std::string next = Dir("swap_new");
        for (int i = 0; i < 6; ++i) MakeImage(next + "/n" + std::to_string(i) + ".jpg", 40, 30);
        ScanHandshake handshake;
        g_scan = &handshake;
        CFolderScanProgressDlog::SetStepHook([](CFolderScanProgressDlog&, int) { g_scan->Step(); });
        int checks = 0;
        bool parkedDuring = true;
        bool oldWhole = true;
        QTimer timer;
        timer.setInterval(15);
        connect(&timer, &QTimer::timeout, this, [&] {
            // Ticks before or after the load are left out. Without this they would spoil the
            // flags, since the list has its six new files after the load and the worker need not
            // be parked.
            if (!view_->IsLoading())
                return;
            ++checks;
            // The repaint, the grab and the reading of every cell of the report make the view use
            // its list in the middle of the scan, where a list half swapped would show.
            view_->Gallery()->viewport()->repaint();
            view_->Gallery()->grab();
            CZelReportModel* m = view_->ReportModel();
            for (int r = 0; r < m->rowCount(); ++r)
                for (int c = 0; c < 4; ++c) m->data(m->index(r, c), Qt::DisplayRole);
            view_->UpdateStatusTexts();
            // The flags collect over all looks, so one bad look is enough to fail the test
            // afterwards. A QVERIFY here would return from the handler only, and before Looked,
            // leaving the scan's step to wait.
            oldWhole = oldWhole && GetFileItemCount() == 3 && GetFileItemName(0) == "a.jpg";
            { std::lock_guard lock(view_->ViewLock()); }  // a handler taking the lock returns
            parkedDuring = parkedDuring && view_->Worker().IsParked();
            // Hidden from the first look on, so the load ends with the view out of sight, which
            // the checks after it rely on. The looks go on all the same.
            if (checks == 1)
                view_->hide();
            // Comes last, so that the step goes on only when this look is complete.
            handshake.Looked();
        });
        timer.start();
        tree_.folder = QString::fromStdString(next);
        view_->LoadFolder(false);
        timer.stop();
        // The hook is taken out before the pointer is cleared and the handshake goes out of scope.
        CFolderScanProgressDlog::SetStepHook(nullptr);
        g_scan = nullptr;
        // Every step waits for a look, so the number of looks follows the scan's steps and not the
        // speed of the machine.
        QVERIFY(checks > 3);
        QVERIFY(oldWhole);
        QVERIFY(parkedDuring);
        QCOMPARE(GetFileItemCount(), 6);
        // Hidden during the scan: the worker stays parked after it.
        QVERIFY(view_->Worker().IsParked());
        view_->show();
        // Showing the view lets the worker go again, but on its own thread, so the check is
        // repeated until it holds.
        QTRY_VERIFY(!view_->Worker().IsParked());
        WaitForThumbnails();
    }

    // A click and a key meant for the browser while its folder is scanned meet the scan dialog: the
    // click selects nothing and the dialog comes forward flashing its caption; the key reaches the
    // dialog (Esc cancels the scan). Afterwards the window takes input again.
    void inputDuringAScanMeetsTheDialog() {
        const std::string dir = Dir("input_scan");
        for (const char* n : {"a.jpg", "b.jpg", "c.jpg", "d.jpg"}) MakeImage(dir + "/" + n, 40, 30);
        Load(dir);
        QRect cell;
        QVERIFY(view_->Gallery()->GetVisibleCellRect(2, cell));
        // The middle of item 2's cell in the window's coordinates, worked out while the view is at
        // rest. The same point serves for the click during the scan and for the one after it.
        const QPoint atItem2 = view_->Gallery()->viewport()->mapTo(view_.get(), cell.center());
        QWindow* window = view_->windowHandle();
        // Each flag starts with the value that fails, so the test cannot pass if the actor never
        // finds the dialog.
        bool flashed = false;
        bool clickSelected = true;
        bool closed = true;
        bool cancelled = false;
        QTimer act;
        act.setInterval(20);
        connect(&act, &QTimer::timeout, this, [&] {
            CFolderScanProgressDlog* scan = ShownScan();
            if (!scan)
                return;
            act.stop();
            // The events go to the QWindow and not to a widget, so they take the way of real
            // input, on which the modal dialog can step in. A click handed straight to the gallery
            // would not show that.
            QTest::mouseClick(window, Qt::LeftButton, {}, atItem2);
            clickSelected = view_->Gallery()->IsItemSelected(2);
            flashed = scan->IsFlashing();
            scan->grab().save(QString::fromStdString(Out("view_shot_scan_answers_a_click.png")));
            // The desktop's close button: the window would go while its load is on the stack.
            window->close();
            closed = !view_->isVisible();
            QTest::keyClick(window, Qt::Key_Escape);
            cancelled = scan->IsCancelled();
            // The gate opens only after Escape, so the scan is still at its first step when it is
            // cancelled. That is why fewer than the folder's four files can be in the list
            // afterwards.
            g_scanGateOpen = true;
        });
        LoadWithTheScanHeld(*view_, act);
        QVERIFY(flashed);
        QVERIFY(!clickSelected);
        QVERIFY2(!closed, "a close request during the scan closed the window");
        QVERIFY(cancelled);
        QVERIFY(GetFileItemCount() < 4);

        // The counterpart to the blocked click: the same point does select item 2 once no scan
        // runs, which shows that the first click was well aimed.
        Load(dir);
        QTest::mouseClick(window, Qt::LeftButton, {}, atItem2);
        QVERIFY(view_->Gallery()->IsItemSelected(2));
    }

    // The folder tree follows a selection it changed by itself on its tick; a tick while a folder
    // is scanned (the scan's dialog serves events) starts no load inside the load: the folder the
    // tree moved to meanwhile is loaded on the first tick after it.
    void treeTickDuringAScanLoadsAfterIt() {
        const std::string dir = Dir("tick_scan");
        fs::create_directories(dir + "/sub");
        for (const char* n : {"a.jpg", "b.jpg"}) MakeImage(dir + "/" + n, 40, 30);
        // The view from init holds the test's simple tree, so it is dropped and one is built
        // around a real tree pane.
        view_.reset();
        auto* pane = new CTreePane;  // the view's splitter takes it over
        pane->Timer().stop();        // the test ticks itself
        view_ = std::make_unique<CZelMainView>();
        view_->SetPanes(pane, &func_);
        view_->SetCommandSink([](int, bool) {});
        // The browser document's part: a folder change reloads the view. Counted in a record the
        // pane keeps, as it goes only with the view.
        struct Loads {
            int count = 0, depth = 0, deepest = 0;
        };
        auto record = std::make_shared<Loads>();
        pane->SetCommandSink([this, record](int id) {
            if (id != ID_DIRECTORYCHANGED)
                return;
            ++record->count;
            // The depth rises on the way in and falls on the way out, so `deepest` stays 1 as long
            // as loads follow one another and reaches 2 as soon as one starts inside another.
            record->deepest = std::max(record->deepest, ++record->depth);
            view_->OnUpdate(nullptr, ID_DIRECTORYCHANGED);
            --record->depth;
        });
        const int& loads = record->count;
        const int& deepest = record->deepest;
        view_->resize(900, 600);
        view_->OnInitialUpdate();
        view_->show();
        QVERIFY(pane->SelectFolder(QString::fromStdString(dir)));
        QCOMPARE(loads, 1);
        QCOMPARE(GetFileItemCount(), 2);

        int loadsDuringTheScan = -1;
        QTimer act;
        act.setInterval(20);
        connect(&act, &QTimer::timeout, this, [&] {
            if (!ShownScan())
                return;
            act.stop();
            // With its signals blocked the tree moves to the subfolder without telling anyone, so
            // only the pane's tick can notice the change.
            pane->Tree()->blockSignals(true);
            pane->Tree()->SelectPath(dir + "/sub");
            pane->Tree()->blockSignals(false);
            g_scanGateOpen = true;  // a load inside this one is not to wait for the gate
            pane->OnTimer();
            loadsDuringTheScan = loads;
        });
        LoadWithTheScanHeld(*view_, act);
        // Still 1: the tick inside the scan started nothing. The start value of -1 would show here
        // if the actor never ran. The load that was held up then ends as usual with the two files
        // of its own folder.
        QCOMPARE(loadsDuringTheScan, 1);
        QCOMPARE(GetFileItemCount(), 2);

        // The first tick after the scan catches up: a second load, not nested in the first, of the
        // subfolder, which is empty.
        pane->OnTimer();
        QCOMPARE(loads, 2);
        QCOMPARE(deepest, 1);
        QCOMPARE(pane->GetCurrentFolder(), QString::fromStdString(dir + "/sub"));
        QCOMPARE(GetFileItemCount(), 0);
    }

    // Files gone from the folder leave the list while a name is being typed in the gallery: the
    // edit closes as Esc closes it and renames nothing (committed there, its rename would wait for
    // the view's lock that the list's clean-up holds).
    void vanishedFilesDropAnOpenRenameEdit() {
        const std::string dir = Dir("vanished_edit");
        for (const char* n : {"a.jpg", "b.jpg", "c.jpg"}) MakeImage(dir + "/" + n, 40, 30);
        Load(dir);
        view_->Worker().Pause();  // the lock is then the view's own
        kvtest::MessageRecorder messages;  // a refused rename tells why
        int renames = 0, underLock = 0;
        // Counts the renames and finds out whether the view's lock is held at that moment. The
        // attempt is made on another thread, because a thread that holds a lock already learns
        // nothing reliable from trying it again.
        view_->SetRenameFunction([&](const std::string& from, const std::string& to) {
            ++renames;
            auto free = std::async(std::launch::async, [this] {
                std::unique_lock lock(view_->ViewLock(), std::try_to_lock);
                return lock.owns_lock();
            });
            if (!free.get()) {
                ++underLock;
                return EDEADLK;  // waiting for the lock would never end
            }
            return kv::RenameNoReplace(from, to);
        });
        view_->SetViewMode(1);
        Select({0});
        // The edit is open on item 0 while the file that vanishes is item 2, so the edited item
        // itself stays in the list and only the clean-up can close its edit.
        QVERIFY(view_->Gallery()->BeginRename(0));
        view_->Gallery()->renameEdit->setText("typed.jpg");
        fs::remove(dir + "/c.jpg");  // a file after the edited one
        view_->DropMissingFiles();
        view_->Worker().Resume();
        QCOMPARE(underLock, 0);
        QCOMPARE(renames, 0);
        QCOMPARE(messages.texts, QStringList());
        QVERIFY(!view_->Gallery()->renameEdit->isVisible());
        QCOMPARE(Names(), (std::vector<std::string>{"a.jpg", "b.jpg"}));
        QVERIFY(fs::exists(dir + "/a.jpg"));
    }

    // Starts in ascending order by name. Asking for the order already in force must not sort
    // again, which the counter shows.
    void sorting() {
        const std::string dir = Dir("sort");
        for (const char* n : {"c.bmp", "a.jpg", "b.tif"}) MakeImage(dir + "/" + n, 40, 30);
        Load(dir);
        QCOMPARE(Names(), (std::vector<std::string>{"a.jpg", "b.tif", "c.bmp"}));
        const int before = view_->ResortCount();
        view_->OnCommand(32846);  // ascending while ascending
        QCOMPARE(view_->ResortCount(), before);
        // Select b and c with c as the focus item; the marks survive the resort.
        Select({1, 2});
        // The marks belong to files and not to positions. Reversing a, b, c to c, b, a moves the
        // selected b and c from 1 and 2 to 1 and 0, and the anchor on c from 2 to 0.
        view_->Gallery()->anchorItem = 2;
        view_->OnCommand(32850);
        QCOMPARE(Names(), (std::vector<std::string>{"c.bmp", "b.tif", "a.jpg"}));
        QCOMPARE(view_->ResortCount(), before + 1);
        QVERIFY(view_->Gallery()->IsItemSelected(0) && view_->Gallery()->IsItemSelected(1));
        QVERIFY(!view_->Gallery()->IsItemSelected(2));
        QCOMPARE(view_->Gallery()->anchorItem, 0);
        view_->OnCommand(32846);
        QCOMPARE(Names(), (std::vector<std::string>{"a.jpg", "b.tif", "c.bmp"}));
        // The type column sorts by extension; a second click inverts.
        view_->OnColumnClick(2);
        // By extension: bmp, jpg, tif gives c, a, b, and the second click gives the reverse.
        QCOMPARE(Names(), (std::vector<std::string>{"c.bmp", "a.jpg", "b.tif"}));
        view_->OnColumnClick(2);
        QCOMPARE(Names(), (std::vector<std::string>{"b.tif", "a.jpg", "c.bmp"}));
        QCOMPARE(view_->ReportModel()->headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(),
                 QString("種類"));
    }

    void enableRules_data() {
        QTest::addColumn<int>("id");
        QTest::addColumn<int>("focus");
        QTest::addColumn<int>("selected");
        QTest::addColumn<bool>("resizable");
        QTest::addColumn<bool>("edit");
        QTest::addColumn<bool>("expected");
        const int items = int(BrowserFocus::Items), tree = int(BrowserFocus::Tree),
                  none = int(BrowserFocus::None);
        QTest::newRow("delete items 1") << 32788 << items << 1 << false << false << true;
        QTest::newRow("delete items 0") << 32788 << items << 0 << false << false << false;
        QTest::newRow("delete tree") << 32788 << tree << 0 << false << false << true;
        // Three items are selected, yet without the focus on either pane there is nothing to
        // delete.
        QTest::newRow("delete none") << 32788 << none << 3 << false << false << false;
        QTest::newRow("rename 1") << 32816 << items << 1 << false << false << true;
        QTest::newRow("rename 2") << 32816 << items << 2 << false << false << false;
        QTest::newRow("batch rename tree") << 32861 << tree << 1 << false << false << false;
        // This row and the next differ in one flag only: two selected items can be resized if all
        // of them are resizable, and not if one is not.
        QTest::newRow("resize all") << 32859 << items << 2 << true << false << true;
        QTest::newRow("resize mixed") << 32859 << items << 2 << false << false << false;
        // Being resizable is not enough here, as the command takes exactly one item. The next row
        // shows that it does not need the focus.
        QTest::newRow("copy image 2") << 32781 << items << 2 << true << false << false;
        QTest::newRow("copy image 1") << 32781 << none << 1 << true << false << true;
        // The two selected items do not enable the command while an edit shows.
        QTest::newRow("copy edit no sel") << 57634 << items << 2 << false << true << false;
        QTest::newRow("new folder") << 32809 << none << 0 << false << false << true;
    }
    void enableRules() {
        QFETCH(int, id);
        QFETCH(int, focus);
        QFETCH(int, selected);
        QFETCH(bool, resizable);
        QFETCH(bool, edit);
        QFETCH(bool, expected);
        BrowserEnableInput in;
        in.focus = BrowserFocus(focus);
        in.selected = selected;
        in.allSelectedResizable = resizable;
        in.editVisible = edit;
        in.treeExists = true;
        in.treeHasFolder = true;
        kv::CommandState state;
        state.id = id;
        // The return value is checked first: it tells that the rules know this id, without which
        // the enabled state would say nothing about them.
        QVERIFY(UpdateBrowserCommand(in, state));
        QCOMPARE(state.enabled, expected);
    }

    // The annotation window takes one or two pictures, or a document alone. Three pictures, a
    // picture with a sound, and a picture with a document are each refused.
    void annotationRule() {
        const std::string dir = Dir("anno");
        for (const char* n : {"a.jpg", "b.jpg", "c.jpg"}) MakeImage(dir + "/" + n, 40, 30);
        Sh("sox -n -r 8000 -c 1 " + Q(dir + "/z.wav") + " trim 0 0.05");
        Load(dir);
        QCOMPARE(GetFileItemCount(), 4);
        Select({0, 1});
        QVERIFY(view_->CanOpenInAnnotation());
        Select({0, 1, 2});
        QVERIFY(!view_->CanOpenInAnnotation());
        Select({0, 3});
        QVERIFY(!view_->CanOpenInAnnotation());
        // A document with an image: rebuild with a PVN item in place of the sound.
        GetFileItem(3, false)->SetPath(dir + "/d.pvn");
        Select({0, 3});
        QVERIFY(!view_->CanOpenInAnnotation());
        Select({3});
        QVERIFY(view_->CanOpenInAnnotation());
    }

    // Return in the gallery follows the same rule as annotationRule: with three pictures selected
    // the command is not sent, with two it is sent once.
    void keys() {
        const std::string dir = Dir("keys");
        for (const char* n : {"a.jpg", "b.jpg", "c.jpg"}) MakeImage(dir + "/" + n, 40, 30);
        Load(dir);
        CGalleryCtrl* g = view_->Gallery();
        g->setFocus();
        Select({0, 1, 2});
        sent_.clear();
        QTest::keyClick(g, Qt::Key_Return);
        QVERIFY(std::count(sent_.begin(), sent_.end(), ID_FUNC_ANOTAION) == 0);
        Select({0, 1});
        QTest::keyClick(g, Qt::Key_Return);
        QVERIFY(std::count(sent_.begin(), sent_.end(), ID_FUNC_ANOTAION) == 1);
        // The selection goes along to the detail list, but Return does not send the annotation
        // command there, while Delete does send its own.
        view_->SetViewMode(3);
        sent_.clear();
        QTest::keyClick(view_->DetailList(), Qt::Key_Return);
        QVERIFY(std::count(sent_.begin(), sent_.end(), ID_FUNC_ANOTAION) == 0);
        QTest::keyClick(view_->DetailList(), Qt::Key_Delete);
        QVERIFY(std::count(sent_.begin(), sent_.end(), 32788) == 1);
        // In a rename edit Delete deletes characters.
        view_->SetViewMode(1);
        g->setFocus();
        QVERIFY(g->BeginRename(0));
        QLineEdit* edit = g->renameEdit;
        QTRY_VERIFY(edit->isVisible());
        edit->setFocus();
        edit->setText("abc");
        edit->setCursorPosition(0);
        sent_.clear();
        // The focus has just moved to the edit, so the view is made to look again at which pane
        // has it before the key is sent.
        view_->UpdateFocusedPane();
        QTest::keyClick(edit, Qt::Key_Delete);
        // Delete took the "a" behind the cursor at position 0, and the view sent no command to
        // delete the file.
        QCOMPARE(edit->text(), QString("bc"));
        QVERIFY(std::count(sent_.begin(), sent_.end(), 32788) == 0);
        g->EndRename(true);
    }

    void contextMenuOnlyWithSelection() {
        const std::string dir = Dir("menu");
        MakeImage(dir + "/a.jpg", 40, 30);
        Load(dir);
        auto menuShown = [&] {
            struct Seen {
                bool looked = false;
                QString popup;
            };
            // Shared with the timer's handler, which may still run after a wait that timed out and
            // so after this function has returned.
            auto seen = std::make_shared<Seen>();
            // Posted before the event: it runs inside the menu's own loop when one opens, else
            // right after the event.
            QTimer::singleShot(0, this, [seen] {
                seen->looked = true;
                if (QWidget* popup = QApplication::activePopupWidget()) {
                    seen->popup = popup->objectName();
                    // The popup must be closed here, as the menu's loop would otherwise keep
                    // sendEvent from returning.
                    popup->close();
                }
            });
            QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(50, 50),
                                    view_->mapToGlobal(QPoint(50, 50)));
            QApplication::sendEvent(view_.get(), &event);
            // The wait is for the case without a menu, where the handler runs only once events are
            // served again. Both must hold: it has looked, and what it saw was the expected menu.
            return QTest::qWaitFor([seen] { return seen->looked; }, 120000) && seen->popup == "menu153";
        };
        view_->SetAllSelected(false);
        QVERIFY(!menuShown());
        view_->SelectItem(0, false);
        QVERIFY(menuShown());
    }

    // Command 196 opens the path given by SetSearchResultPath, so the path must be set first. If
    // the list has the file, it is selected and one open command goes out; if not, item 0 is
    // selected and nothing opens. The status text follows in both cases.
    void searchResultRenamedOpensNothing() {
        const std::string dir = Dir("search");
        for (const char* n : {"a.jpg", "b.jpg"}) MakeImage(dir + "/" + n, 40, 30);
        Load(dir);
        view_->SelectItem(0, false);
        QVERIFY(view_->GetStatusText(1).startsWith("a.jpg"));
        view_->SetSearchResultPath(QString::fromStdString(dir + "/b.jpg"));
        sent_.clear();
        view_->OnCommand(196);
        QCOMPARE(view_->FirstSelectedIndex(), 1);
        QCOMPARE(std::count(sent_.begin(), sent_.end(), ID_FILEDCLICKED), 1);
        // The status bar names the newly selected file.
        QVERIFY(view_->GetStatusText(1).startsWith("b.jpg"));
        view_->SetSearchResultPath(QString::fromStdString(dir + "/gone.jpg"));
        sent_.clear();
        view_->OnCommand(196);
        QCOMPARE(view_->FirstSelectedIndex(), 0);
        QCOMPARE(std::count(sent_.begin(), sent_.end(), ID_FILEDCLICKED), 0);
        QVERIFY(view_->GetStatusText(1).startsWith("a.jpg"));
        view_->SetAllSelected(false);
        QCOMPARE(view_->GetStatusText(1), QString());
    }

    void presentation() {
        const std::string dir = Dir("modes");
        for (const char* n : {"a.jpg", "b.jpg", "c.jpg"}) MakeImage(dir + "/" + n, 40, 30);
        Load(dir);
        Select({1, 2});
        view_->SetViewMode(3);
        QCOMPARE(view_->RightPane(), static_cast<QWidget*>(view_->DetailList()));
        QVERIFY(view_->ListSelection()->isRowSelected(1, {}) && view_->ListSelection()->isRowSelected(2, {}));
        view_->OnCommand(32801);
        QCOMPARE(view_->RightPane(), static_cast<QWidget*>(view_->IconList()));
        // Both lists share one model and one selection model, so changing between them carries the
        // selection over without copying it.
        QCOMPARE(view_->IconList()->model(), view_->DetailList()->model());
        QCOMPARE(view_->IconList()->selectionModel(), view_->ListSelection());
        QVERIFY(view_->ListSelection()->isRowSelected(1, {}) &&
                !view_->ListSelection()->isRowSelected(0, {}));
        view_->OnCommand(32853);
        QCOMPARE(view_->RightPane(), static_cast<QWidget*>(view_->Gallery()));

        CGalleryCtrl* g = view_->Gallery();
        struct Cell {
            int layout, w, hInfo, hPlain;
        };
        const int t = GetFontTextHeight(g->CaptionFont());
        // Layouts 1 to 3 grow by what each caption line of this platform's font needs beyond 13.
        const int e = std::max(0, g->CaptionLineHeight() - 13);
        for (const Cell& c :
             {Cell{1, 180, 226 + 3 * e, 200 + e}, Cell{2, 140, 186 + 3 * e, 160 + e},
              Cell{3, 100, 146 + 3 * e, 120 + e}, Cell{4, 140, 186 + 6 * t + 10, 186 + 6 * t + 10}}) {
            for (bool info : {true, false}) {
                if (view_->ShowInfo() != info)
                    view_->OnCommand(32834);
                view_->SetThumbnailLayout(c.layout, true);
                QCOMPARE(g->GetCellRect(0).size(), QSize(c.w, info ? c.hInfo : c.hPlain));
                // Layout 4 is left out; its cell has the same height in both info states.
                if (c.layout < 4)
                    QCOMPARE(int(g->GetItemText(0).count('\n')), info ? 2 : 0);
            }
        }
        // The current size again does nothing; 32834 re-applies it.
        view_->SetThumbnailLayout(2, true);
        // The odd size serves as a marker. The next command asks for the layout already in force
        // and must leave it at 50 x 50, while the one after that lays out the cells afresh and
        // brings back layout 2's width of 140.
        g->SetCellSize(50, 50);
        view_->OnCommand(32856);
        QCOMPARE(g->GetCellRect(0).size(), QSize(50, 50));
        view_->OnCommand(32834);
        QVERIFY(g->GetCellRect(0).width() == 140);

        // A layout-4 line without ':' draws its label and " : ".
        QImage img(200, 80, QImage::Format_RGB32);
        // A new QImage holds arbitrary pixels, so both are filled with white before drawing;
        // otherwise the comparison below would mean nothing.
        img.fill(Qt::white);
        QPainter p(&img);
        view_->DrawInfoCaption(*g, p, 0, QRect(0, 0, 200, 80), QRect(), "name\ndate\nplain", false,
                               g->CaptionFont(), {});
        p.end();
        QImage ref(200, 80, QImage::Format_RGB32);
        ref.fill(Qt::white);
        QPainter rp(&ref);
        view_->DrawInfoCaption(*g, rp, 0, QRect(0, 0, 200, 80), QRect(), "name\ndate\nplain : ", false,
                               g->CaptionFont(), {});
        rp.end();
        QCOMPARE(img, ref);

        // A type name seen once stays.
        const QString type = view_->GetTypeName(0);
        QCOMPARE(view_->GetTypeName(1), type);
    }

    void settingsRoundTrip() {
        struct Setting {
            const char* name;
            int fallback, value;
        };
        // In each row the value saved differs from the starting one, so a setting that was not
        // written or not read back cannot pass unnoticed.
        const Setting settings[] = {{"ZelMainView", 1, 3},
                                    {"ThumbSize", 2, 4},
                                    {"ShowBrowserInfo", 1, 0},
                                    {"BrowserSortOrder", 0, 1}};
        // The starting values are written first, since earlier tests may have left others, and a
        // view reads them only when it is set up.
        for (const Setting& s : settings) {
            kv::SetRegDword(kv::kPreferenceSection, s.name, s.fallback);
        }
        view_.reset();
        view_ = std::make_unique<CZelMainView>();
        view_->SetPanes(&tree_, &func_);
        view_->SetCommandSink([this](int id, bool) { sent_.push_back(id); });
        view_->OnInitialUpdate();
        QCOMPARE(view_->ViewMode(), 1);
        QCOMPARE(view_->ThumbnailLayout(), 2);
        QVERIFY(view_->ShowInfo());
        QVERIFY(!view_->Descending());
        view_->SetViewMode(3);
        view_->SetThumbnailLayout(4, false);
        view_->OnCommand(32834);
        view_->OnCommand(32850);
        view_->SaveSettings();
        // -1 is the answer for an entry that is missing, and it equals none of the expected
        // values.
        for (const Setting& s : settings)
            QCOMPARE(kv::GetRegDword(kv::kPreferenceSection, s.name, -1), s.value);
        QVERIFY(kv::GetRegDword(kv::kPreferenceSection, "DirTreeWidth", -1) >= 0);
        QVERIFY(kv::GetRegDword(kv::kPreferenceSection, "DirTreeHeight", -1) >= 0);
        view_.reset();
        view_ = std::make_unique<CZelMainView>();
        view_->SetPanes(&tree_, &func_);
        view_->OnInitialUpdate();
        QCOMPARE(view_->ViewMode(), 3);
        QCOMPARE(view_->ThumbnailLayout(), 4);
        QVERIFY(!view_->ShowInfo());
        QVERIFY(view_->Descending());
    }

    // ---- comment search and contact sheets ----

    void commentSearchOpensTheChosenResult() {
        // The search is for capitals while the comment has "abc" in small letters, so it must
        // ignore case. Only b.pvn holds the word, and it is item 1 of the list.
        const std::string dir = Dir("comments");
        MakeImage(dir + "/a.jpg", 40, 30);
        QVERIFY(!kv::test::WriteCommentDocument(dir, "b.pvn", {{"an abc note", "kato"}}).empty());
        QVERIFY(!kv::test::WriteCommentDocument(dir, "c.pvn", {{"other", "sato"}}).empty());
        // Listed as a load with the document importer would list them.
        auto list = std::make_unique<CFileList>();
        list->Prepare(3);
        for (int i = 0; i < 3; ++i) {
            const std::string path = dir + "/" + "abc"[i] + (i ? ".pvn" : ".jpg");
            list->SetItemAt(i, path)->SetPath(path);
        }
        InstallFileList(list);
        view_->OnCommand(32815);
        QVERIFY(GetFileItem(1, false)->IsPvnDocument());
        QVERIFY(kv::UpdateCommand(view_.get(), 184).enabled);
        view_->OnCommand(184);
        CCommentSearchDlog* dialog = view_->CommentSearchDialog();
        QVERIFY(dialog && dialog->isVisible());
        dialog->close();
        view_->OnCommand(184);  // the same dialog, shown again
        QCOMPARE(view_->CommentSearchDialog(), dialog);
        QVERIFY(dialog->isVisible());

        dialog->SearchEdit()->setText(QStringLiteral("ABC"));
        dialog->OnStartSearch();
        QVERIFY(QTest::qWaitFor([&] { return dialog->Search().Finished(); }, 120000));
        // The search runs beside the window, and the ticks are made by hand once it has finished,
        // so the result list is filled without waiting for the dialog's timer.
        dialog->OnTimer();
        dialog->OnTimer();
        QCOMPARE(dialog->ResultModel()->rowCount(), 1);
        QCOMPARE(dialog->ResultModel()->item(0, 0)->text(), QStringLiteral("b.pvn"));

        // The posted 196 selects and opens exactly that item.
        sent_.clear();
        dialog->OnResultDblClk(dialog->ResultModel()->index(0, 0));
        QVERIFY(QTest::qWaitFor([&] { return !sent_.empty(); }, 120000));
        QCOMPARE(view_->FirstSelectedIndex(), 1);
        QCOMPARE(std::count(sent_.begin(), sent_.end(), ID_FILEDCLICKED), 1);

        // Renamed in the list since: item 0 is selected and nothing opens.
        {
            // The worker may be reading the items, so the path changes only under the view's lock.
            std::lock_guard lock(view_->ViewLock());
            SetFileItemPath(1, dir + "/renamed.pvn");
        }
        // Cleared so that item 0 can be found selected only through the command that the double
        // click posts.
        view_->SetAllSelected(false);
        sent_.clear();
        dialog->OnResultDblClk(dialog->ResultModel()->index(0, 0));
        QVERIFY(QTest::qWaitFor([&] { return view_->FirstSelectedIndex() == 0; }, 120000));
        QCOMPARE(std::count(sent_.begin(), sent_.end(), ID_FILEDCLICKED), 0);
    }

    // The same sheets are printed by two ways: straight from the print command and from the
    // preview's button. A PDF printer takes the paper's place, so pages, texts and pictures can be
    // read back with the PDF tools.
    void contactSheetsPrintThroughTheView() {
        const std::string dir = Dir("sheets");
        for (const char* n : {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg"}) MakeImage(dir + "/" + n, 40, 30);
        const QString pdf = QString::fromStdString(Out("view_sheets.pdf"));
        QFile::remove(pdf);
        auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        printer->setOutputFormat(QPrinter::PdfFormat);
        fw::SetCurrentPrinter(std::move(printer));
        int dialogs = 0;
        // The hook answers the print dialog with OK, names the output file and counts its calls.
        // It refers to locals of this test, so it must be taken out before the test ends.
        fw::SetPrintHooks({.dialog =
                               [&](QPrinter& p, fw::PrintDialogRole) {
                                   ++dialogs;
                                   p.setOutputFileName(pdf);
                                   return fw::IDOK;
                               },
                           .defaultPrinter = {},
                           .prepare = {}});

        // An empty list: the preview is disabled, and Ctrl+P's print starts no job.
        Load(Dir("sheets_empty"));
        QVERIFY(!kv::UpdateCommand(view_.get(), 57609).enabled);
        QVERIFY(kv::UpdateCommand(view_.get(), ID_FILE_PRINT).enabled);
        view_->OnCommand(ID_FILE_PRINT);
        // The dialog did come up, but with nothing to print no file was written.
        QCOMPARE(dialogs, 1);
        QVERIFY(!QFile::exists(pdf));

        // Five items at 2 x 2: the preview shows two pages, its Print prints them all.
        Load(dir);
        WaitForThumbnails();
        QVERIFY(kv::UpdateCommand(view_.get(), 57609).enabled);
        // 2 x 2 makes four items a page, so five items need two pages: the indicator must read 1/2
        // and the PDF must have two.
        view_->ContactSheet().Settings().rows = 2;
        view_->ContactSheet().Settings().columns = 2;
        QString indicator;
        // Set up before the command, which does not return until the preview has closed; the
        // handler runs while it is open and starts the print from there.
        kvtest::WhenModal<CMainPrintDlog>("the print preview", [&](CMainPrintDlog* preview) {
            indicator = preview->PageIndicatorText();
            preview->PrintButton()->click();
        });
        view_->OnCommand(57609);
        QCOMPARE(indicator, QStringLiteral("1/2"));
        QVERIFY(QTest::qWaitFor([&] { return QFile::exists(pdf); }, 120000));
        QCOMPARE(dialogs, 2);
        QCOMPARE(Trim(Sh("pdfinfo " + Q(pdf.toStdString()) + " | sed -n 's/^Pages: *//p'")),
                 std::string("2"));
        const std::string text = Sh("pdftotext -layout " + Q(pdf.toStdString()) + " -");
        for (const char* n : {"a.jpg", "e.jpg", "1/2", "2/2", "40 x 30"})
            QVERIFY2(text.find(n) != std::string::npos, n);
        const QString today = QDate::currentDate().toString(QStringLiteral("yyyy/MM/dd"));
        QVERIFY(text.find(today.toStdString()) != std::string::npos);
        // One thumbnail a listed item.
        const std::string images = Sh("pdfimages -list " + Q(pdf.toStdString()) + " | grep -c ' image '");
        QCOMPARE(Trim(images), std::string("5"));

        fw::SetPrintHooks({});
        fw::SetCurrentPrinter(nullptr);
    }

    // Contact sheets printed to a file on a disk that fills up: one message with the reason, and the
    // file named is as it was (none, or the one printed before); a print that fits leaves exactly
    // its PDF.
    void contactSheetsPrintToFullDisk() {
        KVTEST_ON_FULL_DISK(disk, "contact_sheet_print", "1m", "contactSheetsPrintToFullDisk");
        const std::string dir = Dir("sheets_full");
        for (const char* n : {"a.jpg", "b.jpg", "c.jpg"}) MakeImage(dir + "/" + n, 40, 30);
        Load(dir);
        WaitForThumbnails();
        kvtest::MessageRecorder messages;
        auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        printer->setOutputFormat(QPrinter::PdfFormat);
        fw::SetCurrentPrinter(std::move(printer));
        // The hook reads this at each dialog, so the print helper can send every job to another
        // file by setting it first.
        QString printTo;
        fw::SetPrintHooks({.dialog =
                               [&](QPrinter& p, fw::PrintDialogRole) {
                                   p.setOutputFileName(printTo);
                                   return fw::IDOK;
                               },
                           .defaultPrinter = {},
                           .prepare = {}});
        const auto print = [&](const QString& pdf) {
            printTo = pdf;
            view_->OnCommand(ID_FILE_PRINT);
        };
        const QString kept = disk + QStringLiteral("/kept.pdf");
        print(kept);
        QVERIFY2(messages.texts.isEmpty(), qPrintable(messages.texts.join('|')));
        // Hidden files are listed too, so a temporary file left beside the PDF would be noticed.
        // The three pictures fit on one page.
        QCOMPARE(QDir(disk).entryList(QDir::Files | QDir::Hidden), QStringList{"kept.pdf"});
        QCOMPARE(Trim(Sh("pdfinfo " + Q(kept.toStdString()) + " | sed -n 's/^Pages: *//p'")), std::string("1"));
        // Here kept.pdf exists and is known to be good, which gives the check an earlier print
        // that must survive a failing one.
        kvtest::CheckPrintsOnFullDisk(disk, kept, messages.texts, print);
        // The hook refers to printTo, a local of this test, so it goes before the test returns.
        fw::SetPrintHooks({});
        fw::SetCurrentPrinter(nullptr);
    }
};

QTEST_MAIN(ZelMainViewTest)
#include "zel_main_view_test.moc"
