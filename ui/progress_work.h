#pragma once

// What a progress dialog shares with its work procedure, without any window: the worker thread and
// the two flags. The user interface sets the cancel flag and the work procedure reads it; the work
// procedure sets the finished flag as its last step and the dialog polls it.

#include <atomic>
#include <functional>
#include <thread>

// Dialog results.
enum DialogResult : int { IDOK = 1, IDCANCEL = 2 };

class CProgressWork {
public:
    CProgressWork() = default;
    // A thread still running is waited for: it uses the dialog that owns this object.
    ~CProgressWork();
    CProgressWork(const CProgressWork&) = delete;
    CProgressWork& operator=(const CProgressWork&) = delete;

    // Runs `proc` on a new worker thread. Without a procedure the work counts as finished at once.
    // When no thread can be made the run counts as failed: cancel and finished are both set.
    bool Start(std::function<void()> proc);

    // Waits without a time limit for the worker thread to end; nothing when there is none.
    void Join();
    bool HasThread() const { return thread_.joinable(); }

    // IDOK or IDCANCEL once the run may end (finished, and the modal run begun), else 0.
    int PollResult() const;

    std::atomic<int> cancel{0};
    std::atomic<int> finished{0};
    std::atomic<int> modal{0};

private:
    std::thread thread_;
};
