// The window-free core of the progress dialog: the worker thread, the cancel and finished flags, and
// the join. Built and run under ThreadSanitizer too.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/support/eventually.h"
#include "ui/progress_work.h"

namespace {

using namespace std::chrono_literals;

// Polls like the dialog's timer until the run may end; 0 after two minutes, which only a hang
// takes.
int PollUntilDone(const CProgressWork& work) {
    int result = 0;
    kvtest::Eventually([&] { return (result = work.PollResult()) != 0; });
    return result;
}

}  // namespace

TEST(ProgressWork, WithoutProcedureFinishesAtOnceButEndsOnlyInTheModalRun) {
    CProgressWork work;
    EXPECT_TRUE(work.Start(nullptr));
    EXPECT_FALSE(work.HasThread());
    EXPECT_EQ(work.PollResult(), 0);
    work.modal = 1;
    EXPECT_EQ(work.PollResult(), IDOK);
    work.Join();
}

TEST(ProgressWork, CancelIsReadByTheWorkerAndGivesCancel) {
    CProgressWork work;
    work.modal = 1;
    int loops = 0;  // written by the worker, read after the join
    std::atomic<bool> running{false};
    ASSERT_TRUE(work.Start([&] {
        running = true;
        do {
            ++loops;
            std::this_thread::sleep_for(1ms);  // a step of work between looks at the flag
        } while (!work.cancel.load());
        work.finished = 1;
    }));
    while (!running.load()) {  // polled: the worker has no other way to say it runs
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(work.PollResult(), 0);
    work.cancel = 1;
    EXPECT_EQ(PollUntilDone(work), IDCANCEL);
    work.Join();
    EXPECT_GT(loops, 0);
    EXPECT_FALSE(work.HasThread());
}

TEST(ProgressWork, JoinWaitsForWhatTheWorkerDoesAfterFinishing) {
    CProgressWork work;
    work.modal = 1;
    bool cleanedUp = false;  // plain memory: only the join makes it safe to read
    ASSERT_TRUE(work.Start([&] {
        work.finished = 1;
        std::this_thread::sleep_for(50ms);  // clean-up work: a pause, not a wait for anything
        cleanedUp = true;
    }));
    EXPECT_EQ(PollUntilDone(work), IDOK);
    work.Join();
    EXPECT_TRUE(cleanedUp);
}

TEST(ProgressWork, AFailingWorkerReportsCancel) {
    CProgressWork work;
    ASSERT_TRUE(work.Start([&] {
        work.cancel = 1;
        work.finished = 1;
    }));
    work.modal = 1;
    EXPECT_EQ(PollUntilDone(work), IDCANCEL);
}

TEST(ProgressWork, DestructionWaitsForARunningWorker) {
    std::atomic<bool> done{false};
    {
        CProgressWork work;
        work.Start([&] {
            std::this_thread::sleep_for(30ms);  // work still running when the owner goes
            done = true;
        });
    }
    EXPECT_TRUE(done.load());
}
