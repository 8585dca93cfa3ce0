// The thumbnail worker core and the file list beside it on two threads; also run in the
// ThreadSanitizer build.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <semaphore>
#include <thread>

#include "base/reg_settings.h"
#include "browser/file_list.h"
#include "browser/thumbnail_worker.h"
#include "browser_test_util.h"
#include "image/raw_image.h"
#include "imageio/image_importer.h"
#include "tests/support/eventually.h"

using namespace browser_test;
using namespace std::chrono_literals;
using kvtest::Eventually;

namespace {

// A red 24-bit BMP written by our own bitmap code: no image tool runs here, since a child
// process started beside ThreadSanitizer confuses its view of the locks.
void WriteBmp(const std::string& path, int w, int h) {
    kv::CDibBitmap b;
    ASSERT_TRUE(b.Create(w, h, 24, nullptr, nullptr, 0x0000FF));
    QFile f(QString::fromStdString(path));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_TRUE(b.WriteBmpFile(f, 96));
}

// Waits until the predicate holds, checking it under the view's lock.
template <class Pred>
bool WaitFor(std::mutex& lock, Pred pred) {
    return Eventually([&] {
        std::lock_guard guard(lock);
        return pred();
    });
}

class ThumbnailWorkerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        install_ = new Install("worker", std::vector<std::string>{KAVERO_COUNTING_PLUGIN});
    }
    static void TearDownTestSuite() {
        SetFileListLock(nullptr);
        ClearFileList(true);
        delete install_;
    }
    void SetUp() override {
        dir_ = Out(std::string("worker_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        SetFileListLock(&viewLock_);
        std::unique_ptr<CFileList> empty = std::make_unique<CFileList>();
        InstallFileList(empty);
    }
    void TearDown() override { SetFileListLock(nullptr); }

    // A list of n BMP files of distinct sizes, installed.
    void InstallBmpList(int n) {
        auto list = std::make_unique<CFileList>();
        list->Prepare(n);
        for (int i = 0; i < n; ++i) {
            const std::string path = dir_ + "/p" + std::to_string(i) + ".bmp";
            WriteBmp(path, 20 + i, 10 + i);
            list->SetItemAt(i, path)->Identify(false, n);
        }
        InstallFileList(list);
    }

    static Install* install_;
    std::string dir_;
    std::mutex viewLock_;
};

Install* ThumbnailWorkerTest::install_ = nullptr;

// A make function whose calls the test can hold and release.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool open = true;
    int started = 0;
    std::vector<int> made;

    bool Make(int index) {
        std::unique_lock lock(m);
        ++started;
        cv.notify_all();
        cv.wait(lock, [this] { return open; });
        made.push_back(index);
        return true;
    }
    void Set(bool isOpen) {
        std::lock_guard lock(m);
        open = isOpen;
        cv.notify_all();
    }
    void WaitStarted(int n) {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return started >= n; });
    }
};

// Jobs whose decode is a call of `make`, published as made or failed by its result.
CThumbnailWorker::BeginFn Jobs(std::function<bool(int)> make) {
    struct FnJob : CThumbnailWorker::Job {
        std::function<bool(int)> make;
        int index = 0;
        bool ok = false;
        void Decode() override { ok = make(index); }
        Outcome Publish(int) override { return ok ? kMade : kFailed; }
    };
    return [make](int index) {
        auto job = std::make_unique<FnJob>();
        job->make = make;
        job->index = index;
        return std::unique_ptr<CThumbnailWorker::Job>(std::move(job));
    };
}

int CountLines(const std::string& path) {
    std::ifstream in(path);
    int n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n;
}

}  // namespace

TEST_F(ThumbnailWorkerTest, PauseWaitsForTheThumbnailInHandAndPausesNest) {
    auto gatePtr = std::make_unique<Gate>();
    Gate& gate = *gatePtr;
    std::atomic<int> reports{0};
    CThumbnailWorker worker(viewLock_, Jobs([&](int i) { return gate.Make(i); }), [&] { ++reports; });
    worker.Pause();  // no thread yet: at once
    worker.Resume();
    {
        std::lock_guard lock(viewLock_);
        worker.Queue() = {0, 1, 2, 3};
    }
    gate.Set(false);
    worker.Start();
    gate.WaitStarted(1);
    auto pause = std::async(std::launch::async, [&] { worker.Pause(); });
    // No event says "not returned": a bounded look. The gate holds the thumbnail, so a sound pause
    // cannot return within any time, and a broken one returns at once.
    EXPECT_EQ(pause.wait_for(150ms), std::future_status::timeout) << "the pause returned inside a thumbnail";
    gate.Set(true);
    pause.get();
    std::vector<int32_t> done;
    {
        std::lock_guard lock(viewLock_);
        done = worker.TakeDone();
        EXPECT_EQ(worker.Queue(), (std::vector<int32_t>{1, 2, 3}));
    }
    EXPECT_EQ(done, (std::vector<int32_t>{0}));
    EXPECT_EQ(reports.load(), 1);

    worker.Pause();  // a second, nested pause
    worker.Resume();
    // Still paused once: the worker stays parked at the top of its loop, where it reads the count.
    EXPECT_TRUE(worker.IsParked()) << "ran after one of two resumes";
    {
        std::lock_guard lock(viewLock_);
        EXPECT_EQ(worker.Queue().size(), 3u) << "ran after one of two resumes";
    }
    worker.Resume();
    EXPECT_TRUE(WaitFor(viewLock_, [&] { return worker.Queue().empty(); }));
    EXPECT_EQ(reports.load(), 4);
    worker.Pause();
    worker.Stop();  // ends from the pause
    EXPECT_FALSE(worker.Started());
}

TEST_F(ThumbnailWorkerTest, MadeThumbnailsAreCollectedWhileTheNextIsMade) {
    auto gatePtr = std::make_unique<Gate>();
    Gate& gate = *gatePtr;
    std::atomic<int> reports{0};
    CThumbnailWorker worker(viewLock_, Jobs([&](int i) { return i == 1 ? gate.Make(i) : true; }),
                            [&] { ++reports; });
    {
        std::lock_guard lock(viewLock_);
        worker.Queue() = {0, 1};
    }
    gate.Set(false);
    worker.Start();
    gate.WaitStarted(1);  // item 1 in the making
    auto take = std::async(std::launch::async, [&] {
        bool empty = true;
        std::vector<int32_t> done = worker.TakeDone(&empty);
        return std::make_pair(done, empty);
    });
    ASSERT_EQ(take.wait_for(120s), std::future_status::ready)
        << "collecting waited for the thumbnail in hand";
    EXPECT_EQ(take.get(), std::make_pair(std::vector<int32_t>{0}, false));
    gate.Set(true);
    EXPECT_TRUE(WaitFor(viewLock_, [&] { return reports == 2; }));
    bool empty = false;
    EXPECT_EQ(worker.TakeDone(&empty), std::vector<int32_t>{1});
    EXPECT_TRUE(empty);
    worker.Stop();
}

TEST_F(ThumbnailWorkerTest, FirstVisibleJumpAndDroppedItems) {
    auto gatePtr = std::make_unique<Gate>();
    Gate& gate = *gatePtr;
    auto workerPtr = std::make_unique<CThumbnailWorker>(viewLock_, Jobs([&](int i) { return gate.Make(i); }),
                                                        CThumbnailWorker::ReportFn());
    CThumbnailWorker& worker = *workerPtr;
    worker.Start();
    worker.Pause();
    {
        std::lock_guard lock(viewLock_);
        for (int i = 0; i < 300; ++i) worker.Queue().push_back(i);
        worker.JumpToFirstVisible(200);
    }
    worker.Resume();
    EXPECT_TRUE(WaitFor(viewLock_, [&] { return worker.Queue().size() < 290; }));
    worker.Pause();
    {
        std::lock_guard lock(gate.m);
        ASSERT_FALSE(gate.made.empty());
        EXPECT_EQ(gate.made.front(), 200);
    }
    {
        std::lock_guard lock(viewLock_);
        worker.JumpToFirstVisible(1000);  // past the end: back to the start
        EXPECT_EQ(worker.Position(), 0);
    }
    worker.Stop();

    // Dropping item 3 while 3 to 9 wait: the entries name the same items at their new indices.
    InstallBmpList(10);
    auto realPtr =
        std::make_unique<CThumbnailWorker>(viewLock_, BeginThumbnail, CThumbnailWorker::ReportFn());
    CThumbnailWorker& real = *realPtr;
    real.Start();
    real.Pause();
    std::vector<std::string> expected;
    {
        std::lock_guard lock(viewLock_);
        real.Queue() = {3, 4, 5, 6, 7, 8, 9};
        for (int i = 4; i < 10; ++i) expected.push_back(GetFileItemName(i));
        RemoveFileItem(3);
        real.DropItem(3);
        EXPECT_EQ(real.Queue(), (std::vector<int32_t>{3, 4, 5, 6, 7, 8}));
        std::vector<std::string> named;
        for (int32_t i : real.Queue()) named.push_back(GetFileItemName(i));
        EXPECT_EQ(named, expected);
    }
    real.Resume();
    EXPECT_TRUE(WaitFor(viewLock_, [&] { return real.Queue().empty(); }));
    for (int i = 3; i < 9; ++i) EXPECT_EQ(GetFileItemThumbnailSize(i), QSize(21 + i, 11 + i)) << i;
}

TEST_F(ThumbnailWorkerTest, BusyPluginLockKeepsTheEntryAtThePosition) {
    InstallBmpList(3);
    std::atomic<int> reports{0}, begun{0};
    auto workerPtr = std::make_unique<CThumbnailWorker>(
        viewLock_,
        [&](int index) {
            ++begun;
            return BeginThumbnail(index);
        },
        [&] { ++reports; });
    CThumbnailWorker& worker = *workerPtr;
    std::binary_semaphore& pluginLock = kv::CImageImporter::PluginCallSemaphore();
    {
        std::lock_guard lock(viewLock_);
        worker.Queue() = {0, 1, 2};
        worker.SetPosition(1);
    }
    pluginLock.acquire();
    worker.Start();
    // A second try begins only once the first has given up on the lock.
    ASSERT_TRUE(Eventually([&] { return begun >= 2; }));
    {
        std::lock_guard lock(viewLock_);
        EXPECT_EQ(worker.Queue(), (std::vector<int32_t>{0, 1, 2}));
        EXPECT_EQ(worker.Position(), 1);
        EXPECT_TRUE(worker.TakeDone().empty());
    }
    pluginLock.release();
    EXPECT_TRUE(WaitFor(viewLock_, [&] { return worker.Queue().empty() && reports == 3; }));
    std::lock_guard lock(viewLock_);
    EXPECT_EQ(worker.TakeDone(), (std::vector<int32_t>{1, 2, 0}));
    EXPECT_EQ(reports.load(), 3);
}

TEST_F(ThumbnailWorkerTest, SwapsResortsAndReadsBesideTheWorker) {
    InstallBmpList(12);
    auto workerPtr =
        std::make_unique<CThumbnailWorker>(viewLock_, BeginThumbnail, CThumbnailWorker::ReportFn());
    CThumbnailWorker& worker = *workerPtr;
    {
        std::lock_guard lock(viewLock_);
        for (int i = 0; i < 12; ++i) worker.Queue().push_back(i);
    }
    worker.Start();
    // The UI thread reads lazy facts and stored thumbnails without the view's lock while the worker
    // loads information and stores thumbnails, and resorts under the lock.
    for (int round = 0; round < 20; ++round) {
        for (int i = 0; i < GetFileItemCount(); ++i) {
            GetFileItemSize(i);
            GetFileItemThumbnailSize(i);
            kv::CDibBitmap b;
            GetFileItemThumbnail(i, b);
            GetFileItemCaption(i, true);
        }
        if (round == 10) {
            std::lock_guard lock(viewLock_);
            SortFileList(kSortByName, true);
        }
    }
    EXPECT_TRUE(WaitFor(viewLock_, [&] { return worker.Queue().empty(); }));
    worker.Pause();

    // Another thread reads under the view's lock while the UI thread swaps lists: each read sees
    // one list whole.
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0}, reads{0};
    std::thread reader([&] {
        while (!stop) {
            std::lock_guard lock(viewLock_);
            const int n = GetFileItemCount();
            const std::string first = n ? GetFileItemName(0).substr(0, 1) : "";
            if (first != "a" && first != "b")
                continue;  // the list from before the swaps
            for (int i = 0; i < n; ++i)
                if (GetFileItemName(i).substr(0, 1) != first || GetFileItem(i, false)->Slot() != i)
                    ++torn;
            if (n != (first == "a" ? 3 : 5))
                ++torn;
            ++reads;
        }
    });
    for (int round = 0; round < 200; ++round) {
        auto list = std::make_unique<CFileList>();
        const int n = round % 2 ? 3 : 5;
        list->Prepare(n);
        for (int i = 0; i < n; ++i)
            list->SetItemAt(i, dir_ + (n == 3 ? "/a" : "/b") + std::to_string(i) + ".jpg");
        InstallFileList(list);
        list.reset();  // the old list, freed outside the lock
    }
    while (reads < 50) std::this_thread::yield();
    stop = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
    worker.Stop();
}

// A window's load sets the process-wide progress callback to its dialog while the worker goes on
// making thumbnails: only that load may report to it, never the worker.
TEST_F(ThumbnailWorkerTest, ThumbnailsNeverReportToAnotherLoadsProgress) {
    InstallBmpList(24);
    struct Reports {
        std::thread::id owner = std::this_thread::get_id();
        std::atomic<int> own{0};
        std::atomic<int> foreign{0};
    } reports;
    const ProgressProc dialogProgress = [](int, int, void* context) {
        auto* r = static_cast<Reports*>(context);
        ++(std::this_thread::get_id() == r->owner ? r->own : r->foreign);
        return 0;
    };
    auto workerPtr =
        std::make_unique<CThumbnailWorker>(viewLock_, BeginThumbnail, CThumbnailWorker::ReportFn());
    CThumbnailWorker& worker = *workerPtr;
    {
        std::lock_guard lock(viewLock_);
        for (int i = 0; i < 24; ++i) worker.Queue().push_back(i);
    }
    kv::CImageImporter::SetProgressCallback(dialogProgress, &reports);
    worker.Start();
    kv::CImageImporter load(kv::GetImporterPluginPattern());
    for (int round = 0; round < 24; ++round) {
        kv::CRawImage image;
        EXPECT_TRUE(load.LoadRawImage(dir_ + "/p" + std::to_string(round) + ".bmp", image));
    }
    // The callback stays the dialog's until the worker is through: every thumbnail is made while
    // it is set, however few fell between the dialog's loads on a loaded machine.
    EXPECT_TRUE(WaitFor(viewLock_, [&] { return worker.Queue().empty(); }));
    kv::CImageImporter::SetProgressCallback(nullptr, nullptr);
    worker.Stop();
    EXPECT_GT(reports.own.load(), 0);
    EXPECT_EQ(reports.foreign.load(), 0);
}

// A slow decode (the counting importer waits while its latch file exists) runs outside the view's
// lock: the UI thread takes it at once, and what it changes meanwhile decides whether the picture
// is published, and for which index.
TEST_F(ThumbnailWorkerTest, SlowDecodeLeavesTheViewsLockFreeAndPublishesOnlyToTheSameItem) {
    enum Change { kNothing, kEarlierItemRemoved, kItemRemoved, kItemRenamed, kResortedAway };
    const struct {
        Change change;
        std::vector<int32_t> done;  // published at
        int decodes;                // of the slow file's path and of its new name
    } cases[] = {
        {kNothing, {1}, 1},     {kEarlierItemRemoved, {0}, 1}, {kItemRemoved, {}, 1},
        {kItemRenamed, {1}, 2}, {kResortedAway, {0, 1}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.change));
        const std::string dir = dir_ + "/" + std::to_string(int(c.change));
        fs::create_directories(dir);
        const std::string slow = dir + "/b_slow.CNT", renamed = dir + "/c_renamed.CNT";
        auto list = std::make_unique<CFileList>();
        list->Prepare(2);
        for (int i = 0; i < 2; ++i) {
            const std::string path = i == 0 ? dir + "/a.CNT" : slow;
            WriteText(path, "0");
            ASSERT_TRUE(list->SetItemAt(i, path)->Identify(false, 2));
        }
        InstallFileList(list);
        WriteText(slow + ".latch", "");
        auto worker =
            std::make_unique<CThumbnailWorker>(viewLock_, BeginThumbnail, CThumbnailWorker::ReportFn());
        // Released before the worker is stopped, also when a check fails on the way.
        struct Unlatch {
            std::string path;
            ~Unlatch() { fs::remove(path); }
        } unlatch{slow + ".latch"};
        {
            std::lock_guard lock(viewLock_);
            worker->Queue() = {1};
        }
        worker->Start();
        Eventually([&] { return CountLines(slow + ".calls") > 0; });
        ASSERT_EQ(CountLines(slow + ".calls"), 1) << "the decode did not begin";

        std::unique_lock lock(viewLock_, std::defer_lock);
        Eventually([&] { return lock.try_lock(); });
        ASSERT_TRUE(lock.owns_lock()) << "the view's lock was held through the decode";
        switch (c.change) {
            case kNothing:
                break;
            case kEarlierItemRemoved:
            case kItemRemoved: {
                const int index = c.change == kItemRemoved ? 1 : 0;
                RemoveFileItem(index);
                worker->DropItem(index);
                break;
            }
            case kItemRenamed:
                fs::rename(slow, renamed);
                SetFileItemPath(1, renamed);
                break;
            case kResortedAway:
                // Another item now stands at the index; the rebuilt queue names every item again.
                SortFileList(kSortByName, true);
                worker->Queue() = {0, 1};
                break;
        }
        lock.unlock();
        fs::remove(slow + ".latch");
        EXPECT_TRUE(WaitFor(viewLock_, [&] { return worker->Queue().empty(); }));
        worker->Stop();
        std::vector<int32_t> done = worker->TakeDone();
        std::sort(done.begin(), done.end());
        EXPECT_EQ(done, c.done);
        const int decodes = CountLines(slow + ".calls") + CountLines(renamed + ".calls");
        EXPECT_EQ(decodes, c.decodes);
    }
}
