// Thumbnails of a folder of camera JPEGs: our folder scan and thumbnail worker (importer host and
// JPEG.IPL, cache files on the same tmpfs) against one vipsthumbnail process over the same files, and
// the browser view's responsiveness while it loads 1000 of them. Not a test: run it on a release
// build.
//
// Throughput: 16 distinct 4000 x 3000 JPEGs (make_sources.sh), hard-linked into folders of N files
// (default 500: at 384 or more our store writes cache files), once without and once with a 160 x 120
// Exif thumbnail. After one untimed warm-up, every round runs both sides in turn, the order
// alternating: ours timed from the scan's start to the worker's report that its queue is empty;
// vipsthumbnail (VIPS_CONCURRENCY=1, one decoding thread like our one worker, at our worker's nice
// 19) from its start to its exit. Printed: medians, ratio ours / vipsthumbnail. Goals: <= 1.0 without Exif
// thumbnails, <= 0.5 with them (vipsthumbnail decodes the image whatever the file embeds).
//
// Responsiveness: the real view, offscreen, loads 1000 of the plain JPEGs while a 10 ms UI-thread
// timer records the gaps between its ticks, from the load command (scan dialog included) until the
// worker's queue is empty. Peer: djpeg decoding one of them in full (process start included, median
// of five). Printed: largest gap, 99th percentile, largest gap / djpeg. Goal: <= 1.0.
//
//   cmake --build build/release --target bench_thumbnails jpeg_import
//   build/release/bench/bench_thumbnails [N] [tmpfs folder] [rounds]
#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>

#include "browser/file_list.h"
#include "browser/folder_scan.h"
#include "browser/thumbnail_worker.h"
#include "browser/zel_main_view.h"
#include "tests/browser/test_panes.h"
#include "bench_settings.h"

namespace fs = std::filesystem;

namespace {

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void Link(const std::string& src, const std::string& dir, int n) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (int i = 0; i < n; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/f%04d.jpg", i);
        char source[16];
        std::snprintf(source, sizeof source, "/%02d.jpg", i % 16);
        fs::create_hard_link(src + source, dir + name);
    }
}

// Ours: the scan, then the worker over the whole queue; milliseconds until the queue is empty.
double RunOurs(const std::string& folder) {
    QElapsedTimer t;
    t.start();
    std::mutex lock;
    SetFileListLock(&lock);
    auto list = std::make_unique<CFileList>();
    ScanFolderInto(*list, folder, kSortByName, false, nullptr);
    InstallFileList(list);
    list.reset();
    std::atomic<bool> empty{false};
    CThumbnailWorker* self = nullptr;
    CThumbnailWorker worker(
        lock, [](int index) { return BeginThumbnail(index); },
        [&] {
            std::lock_guard guard(lock);
            if (self->Queue().empty())
                empty = true;
        });
    self = &worker;
    {
        std::lock_guard guard(lock);
        for (int i = 0; i < GetFileItemCount(); ++i) worker.Queue().push_back(i);
    }
    worker.Start();
    while (!empty) std::this_thread::sleep_for(std::chrono::microseconds(200));
    const double ms = double(t.nsecsElapsed()) / 1e6;
    worker.Stop();
    SetFileListLock(nullptr);
    return ms;
}

double RunVips(const std::string& folder, const std::string& out) {
    fs::remove_all(out);
    fs::create_directories(out);
    QStringList args{"--size", "160x160", "-o", QString::fromStdString(out + "/%s.jpg")};
    for (const auto& e : fs::directory_iterator(folder)) args << QString::fromStdString(e.path().string());
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VIPS_CONCURRENCY", "1");
    p.setProcessEnvironment(env);
    // At our worker's priority (nice 19), so that other load on the machine weighs on both alike.
    p.setChildProcessModifier([] { setpriority(PRIO_PROCESS, 0, 19); });
    QElapsedTimer t;
    t.start();
    p.start("vipsthumbnail", args);
    p.waitForFinished(-1);
    return double(t.nsecsElapsed()) / 1e6;
}

void CountSources(const std::string& folder) {
    int counts[6] = {};
    for (const auto& e : fs::directory_iterator(folder)) {
        FileItem item(0, e.path().string());
        item.Identify(false, 1);
        kv::CDibBitmap bitmap;
        ++counts[item.MakeThumbnailBitmap(bitmap)];
    }
    std::printf("  sources over the 16 distinct files: exif %d, importer %d, other %d\n",
                counts[FileItem::kThumbExif], counts[FileItem::kThumbImporter],
                counts[FileItem::kThumbNone] + counts[FileItem::kThumbSound] +
                    counts[FileItem::kThumbCompanion] + counts[FileItem::kThumbPlaceholder]);
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // progress shows while it runs
    QApplication app(argc, argv);
    const int n = argc > 1 ? std::max(16, std::atoi(argv[1])) : 500;
    const std::string root = argc > 2 ? argv[2] : "/dev/shm/kv_thumbnails_bench";
    const int rounds = argc > 3 ? std::max(5, std::atoi(argv[3])) : 5;

    UseSettingsUnder(root);
    InitFileList();

    std::printf("making sources in %s ...\n", root.c_str());
    if (std::system(
            ("sh " KAVERO_SOURCE_DIR "/bench/thumbnails/make_sources.sh '" + root + "/src'").c_str()) != 0)
        return 1;

    // A fourth argument "view" runs the responsiveness part alone.
    const bool viewOnly = argc > 4 && std::string(argv[4]) == "view";
    if (!viewOnly)
        std::printf("throughput, %d files a folder, %d rounds\n", n, rounds);
    for (const char* kind : {"plain", "exif"}) {
        if (viewOnly)
            break;
        const std::string folder = root + "/" + kind + "_n";
        Link(root + "/src/" + kind, folder, n);
        CountSources(root + "/src/" + kind);
        RunOurs(folder);
        RunVips(folder, root + "/vips_out");
        std::vector<double> ours, vips;
        for (int r = 0; r < rounds; ++r) {
            if (r % 2 == 0) {
                ours.push_back(RunOurs(folder));
                vips.push_back(RunVips(folder, root + "/vips_out"));
            } else {
                vips.push_back(RunVips(folder, root + "/vips_out"));
                ours.push_back(RunOurs(folder));
            }
        }
        const double a = Median(ours), b = Median(vips);
        std::printf("  %-5s ours %.0f ms, vipsthumbnail %.0f ms, ratio %.2f (goal <= %.1f)\n", kind, a, b,
                    a / b, std::string(kind) == "plain" ? 1.0 : 0.5);
    }

    // Responsiveness of the real view.
    const std::string big = root + "/plain_1000";
    Link(root + "/src/plain", big, 1000);
    std::vector<double> djpeg;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer t;
        t.start();
        QProcess::execute(
            "/bin/sh", {"-c", QString::fromStdString("djpeg '" + root + "/src/plain/00.jpg' > /dev/null")});
        djpeg.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    browser_test::TestTree tree;
    CZelMainView view;
    browser_test::ShowViewOn(view, tree, big);
    std::vector<double> gaps;
    QElapsedTimer tick;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(10);
    QElapsedTimer since;
    double worstAt = 0, worst = 0;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const double gap = double(tick.nsecsElapsed()) / 1e6;
        gaps.push_back(gap);
        if (gap > worst) {
            worst = gap;
            worstAt = double(since.nsecsElapsed()) / 1e6 - gap;
        }
        tick.restart();
    });
    tick.start();
    since.start();
    timer.start();
    // The view's own report ends the run: polling its lock here would stall the UI thread that is
    // being measured.
    bool empty = false;
    QObject::connect(&view, &CZelMainView::ThumbnailQueueEmpty, [&] { empty = true; });
    view.LoadFolder(false);
    const double loaded = double(since.nsecsElapsed()) / 1e6;
    while (!empty) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    timer.stop();
    std::sort(gaps.begin(), gaps.end());
    const double largest = gaps.empty() ? 0 : gaps.back();
    const double p99 = gaps.empty() ? 0 : gaps[size_t(double(gaps.size() - 1) * 0.99)];
    const double d = Median(djpeg);
    std::printf(
        "responsiveness, 1000 files: largest gap %.1f ms, 99th percentile %.1f ms, djpeg %.1f ms, "
        "ratio %.2f (goal <= 1.0)\n",
        largest, p99, d, largest / d);
    std::printf("  load returned after %.0f ms; the largest gap began at %.0f ms; all done at %.0f ms\n",
                loaded, worstAt, double(since.nsecsElapsed()) / 1e6);
    return 0;
}
