// The browser's UI thread beside the thumbnail worker on files decoded at full size, and sorting
// a large list. Not a test: run it on a release build.
//
// Stall: the real view, offscreen, loads a folder of 100 12-megapixel TIFFs and 100 12-megapixel
// BMPs (4000 x 3000, written once by ImageMagick and hard-linked) while a 10 ms UI-thread timer
// records the gaps between its ticks. Every 150 ms the UI thread scrolls the gallery to its other
// end and, three times 2 s apart, it re-sorts the list (name, descending and ascending in turn):
// both take the view's lock, which the worker holds to begin and to publish a thumbnail, not
// while it decodes or reads a file's header and Exif rows. From the load command until the
// worker's queue is empty. Printed: largest gap, 99th percentile, largest gap after the folder's
// load (its scan dialog) returned, longest wait for the view's lock, and every gap over 100 ms as
// it happens. Goal: largest gap <= 100 ms.
//
// Sort: 10,000 items named like camera files with Japanese and ASCII names mixed, re-sorted by
// name (ascending, descending in turn), median of 9. Goal: <= 50 ms.
//
//   cmake --build build/bench --target bench_ui_stall jpeg_import tiff_import bmp_import
//   build/bench/bench/bench_ui_stall [tmpfs folder] [sort]
//
// Measured (Release, 8 cores, quiet machine, load average 3, tmpfs): sort by name, 10,000 items:
// median 10.8 and 11.7 ms, largest 19.6 and 19.9 ms; UI stall: largest gap 19.2 and 20.9 ms (99th
// percentile 14.5 and 11.0 ms, longest lock wait 0.7 and 0.6 ms, all thumbnails after 10 s).
// Measured (Release, 8 cores shared with other builds, load average 11 to 14, tmpfs):
// - sort by name, 10,000 items: median 12 to 28 ms, largest 24 to 102 ms, with one converter per
//   sort; 152 ms median (largest 365 ms) when every comparison opened its own converters.
// - UI stall, decode outside the view's lock: largest gap 30.8 ms (99th percentile 20.0 ms,
//   longest lock wait 5.5 ms, all thumbnails after 12 s), 41.6 ms (15.8 ms, 77.8 ms, 35 s) and
//   109.4 ms (the first scroll; 17.7 ms, 124.7 ms, 44 s); with sanitizer builds beside it 237 to
//   252 ms. The header and Exif rows were then still read under the lock.
//   Before, with the decode under the lock: largest gap 365 ms (during a re-sort), 99th
//   percentile 17.5 ms, all thumbnails after 86 s; with a re-sort every 500 ms, 808 ms.
// Measured later (same machine, quiet, load average 2; header and Exif rows read outside the lock
// too), eight runs: largest gap 65 to 108 ms, always at 0.1 s, inside the folder's load (the scan
// dialog, shown for about 210 ms, the first dialog of the process); after the load 26 to 32 ms;
// 99th percentile 10 to 17 ms; longest lock wait 0.4 to 0.7 ms (0.8 to 1.4 ms with the rows
// still read under the lock, five runs side by side).
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <mutex>

#include "browser/file_list.h"
#include "browser/zel_main_view.h"
#include "platform/command_ids.h"
#include "tests/browser/test_panes.h"
#include "bench_settings.h"

namespace fs = std::filesystem;

namespace {

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double SortMs(bool descending) {
    std::mutex lock;
    SetFileListLock(&lock);
    QElapsedTimer t;
    t.start();
    {
        std::lock_guard guard(lock);
        SortFileList(kSortByName, descending);
    }
    const double ms = double(t.nsecsElapsed()) / 1e6;
    SetFileListLock(nullptr);
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QApplication app(argc, argv);
    const std::string root = argc > 1 ? argv[1] : "/dev/shm/kv_ui_stall_bench";

    UseSettingsUnder(root);
    InitFileList();

    // Sorting 10,000 names.
    {
        auto list = std::make_unique<CFileList>();
        const int n = 10000;
        list->Prepare(n);
        const char* stems[] = {"IMG_", "DSC", "旅行_", "P", "写真", "img-"};
        for (int i = 0; i < n; ++i) {
            // A scrambled order, so each sort has work to do.
            const int k = (i * 7919) % n;
            list->SetItemAt(i, root + "/names/" + stems[k % 6] + std::to_string(100000 + k) + ".JPG");
        }
        InstallFileList(list);
        std::vector<double> ms;
        for (int r = 0; r < 9; ++r) ms.push_back(SortMs(r % 2 != 0));
        std::printf("sort by name, 10000 items: median %.1f ms, largest %.1f ms (goal <= 50)\n", Median(ms),
                    *std::max_element(ms.begin(), ms.end()));
        auto empty = std::make_unique<CFileList>();
        InstallFileList(empty);
    }

    // A second argument "sort" runs the sort alone.
    if (argc > 2 && std::string(argv[2]) == "sort")
        return 0;

    // The stall beside full-size decodes.
    const std::string src = root + "/src";
    fs::create_directories(src);
    std::printf("making sources in %s ...\n", src.c_str());
    for (const char* ext : {"tif", "bmp"}) {
        const std::string file = src + "/big." + ext;
        if (!fs::exists(file) &&
            std::system(
                ("convert -size 4000x3000 -seed 3 plasma:fractal -depth 8 -type TrueColor '" + file + "'")
                    .c_str()) != 0)
            return 1;
    }
    const std::string folder = root + "/mixed";
    fs::remove_all(folder);
    fs::create_directories(folder);
    for (int i = 0; i < 100; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/t%03d.tif", i);
        fs::create_hard_link(src + "/big.tif", folder + name);
        std::snprintf(name, sizeof name, "/b%03d.bmp", i);
        fs::create_hard_link(src + "/big.bmp", folder + name);
    }
    browser_test::TestTree tree;
    CZelMainView view;
    browser_test::ShowViewOn(view, tree, folder);

    std::vector<double> gaps;
    QElapsedTimer tick, since;
    double worst = 0, worstLockWait = 0, worstAfterLoad = 0;
    bool loaded = false;
    const char* worstWhile = "";
    const char* doing = "idle";
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const double gap = double(tick.nsecsElapsed()) / 1e6;
        gaps.push_back(gap);
        // The wait for the view's lock apart, so a gap of the loaded machine is told from one of
        // the worker.
        QElapsedTimer wait;
        wait.start();
        { std::lock_guard lock(view.ViewLock()); }
        worstLockWait = std::max(worstLockWait, double(wait.nsecsElapsed()) / 1e6);
        if (gap > 100)
            std::printf("  gap %.1f ms at %.1f s (during %s)\n", gap, double(since.nsecsElapsed()) / 1e9,
                        doing);
        if (gap > worst) {
            worst = gap;
            worstWhile = doing;
        }
        if (loaded)
            worstAfterLoad = std::max(worstAfterLoad, gap);
        tick.restart();
        doing = "idle";
    });
    int scrolls = 0, sorts = 0;
    QTimer scroll;
    scroll.setInterval(150);
    QObject::connect(&scroll, &QTimer::timeout, [&] {
        doing = "scroll";
        const int n = view.Gallery()->GetItemCount();
        if (n > 0)
            view.Gallery()->EnsureVisible(++scrolls % 2 ? n - 1 : 0);
    });
    // A re-sort queues every thumbnail again, so only three of them, else the run never ends.
    QTimer sort;
    sort.setInterval(2000);
    QObject::connect(&sort, &QTimer::timeout, [&] {
        if (sorts == 3)
            return;
        doing = "sort";
        view.OnCommand(++sorts % 2 ? 32850 : 32846);
    });
    // Progress every 10 s, so a slow machine shows the figures so far.
    QTimer progress;
    progress.setInterval(10000);
    QObject::connect(&progress, &QTimer::timeout, [&] {
        size_t left = 0;
        {
            std::lock_guard lock(view.ViewLock());
            left = view.Worker().Queue().size();
        }
        std::printf("  %.0f s: largest gap so far %.1f ms (during %s), %zu thumbnails to make\n",
                    double(since.nsecsElapsed()) / 1e9, worst, worstWhile, left);
    });
    progress.start();
    bool empty = false;
    QObject::connect(&view, &CZelMainView::ThumbnailQueueEmpty, [&] { empty = true; });
    tick.start();
    since.start();
    timer.start();
    view.LoadFolder(false);
    loaded = true;
    scroll.start();
    sort.start();
    while (!empty) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    timer.stop();
    scroll.stop();
    sort.stop();
    std::sort(gaps.begin(), gaps.end());
    const double largest = gaps.empty() ? 0 : gaps.back();
    const double p99 = gaps.empty() ? 0 : gaps[size_t(double(gaps.size() - 1) * 0.99)];
    std::printf(
        "UI stall, 100 TIFF + 100 BMP of 12 MP: largest gap %.1f ms (during %s), 99th percentile %.1f ms "
        "(goal <= 100); after the folder's load %.1f ms; %d scrolls, %d sorts, all done at %.0f ms; longest "
        "wait for the view's lock %.1f ms\n",
        largest, worstWhile, p99, worstAfterLoad, scrolls, sorts, double(since.nsecsElapsed()) / 1e6,
        worstLockWait);
    return 0;
}
