#pragma once
// The browser's thumbnail worker: one low-priority thread that makes the queued items' thumbnails
// one at a time and reports each finished one through a callback (the view posts
// ID_REFRESHTHUMBNAIL for it). A thumbnail is a job in three steps: begun under the view's lock,
// decoded without it (a full-size TIFF or BMP takes long enough to stall the window), published
// under it again. The queue, the position and the done list belong to the view's lock: callers
// hold it while they touch them.
//
// Pauses nest as a count and the worker runs only at 0, so a load, a hide and a hand-off each undo
// only their own. Pause returns once the worker is parked at the top of its loop, outside the
// view's lock and outside any thumbnail; call it without holding the view's lock.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/command_ids.h"  // ID_REFRESHTHUMBNAIL, the view's report of a finished thumbnail

class CThumbnailWorker {
public:
    // One thumbnail in the making.
    class Job {
    public:
        enum Outcome {
            kMade,    // stored: the entry leaves the queue
            kFailed,  // nothing stored: the entry is tried again after a nap
            kStale,   // the item changed while decoding: nothing stored, the entry is tried again
        };
        virtual ~Job() = default;
        // Without the view's lock.
        virtual void Decode() = 0;
        // Under the view's lock; `index` is where the begun item stands now, -1 when it was
        // dropped meanwhile.
        virtual Outcome Publish(int index) = 0;
    };
    // Under the view's lock: the job for the item at the index, null when it cannot be made now.
    using BeginFn = std::function<std::unique_ptr<Job>(int index)>;
    using ReportFn = std::function<void()>;

    // `begin` starts one item's thumbnail (BeginThumbnail); `report` runs on the worker after each
    // success, outside the view's lock.
    CThumbnailWorker(std::mutex& viewLock, BeginFn begin, ReportFn report);
    ~CThumbnailWorker();
    CThumbnailWorker(const CThumbnailWorker&) = delete;
    CThumbnailWorker& operator=(const CThumbnailWorker&) = delete;

    // Starts the thread (once); it runs unless paused.
    void Start();
    bool Started() const { return m_thread.joinable(); }
    void Pause();
    void Resume();
    // Whether the worker sits parked by a pause (false while it runs or before it started).
    bool IsParked();
    // Sets the stop flag, wakes the worker and joins it (also from a pause).
    void Stop();

    // ---- under the view's lock ----
    std::vector<int32_t>& Queue() { return m_queue; }
    int Position() const { return m_position; }
    void SetPosition(int position) { m_position = position; }
    // The position jumps to the first entry at or above the first visible item (0 when none).
    void JumpToFirstVisible(int firstVisible);
    // An item was removed from the list: its entry goes, the entries above it move down by one.
    void DropItem(int index);

    // ---- without the view's lock ----
    // The indices made since the last call; `queueEmpty` (when given) tells whether the queue was
    // empty once the last of them was made. The UI thread collects them without waiting for a
    // thumbnail being made.
    std::vector<int32_t> TakeDone(bool* queueEmpty = nullptr);

private:
    void ThumbnailThreadProc();
    // Sleeps up to `ms`, waking early for a stop or a pause.
    void Nap(int ms);
    // Polls the state under its mutex until the predicate holds.
    template <class Pred>
    void WaitUntil(Pred pred);

    std::mutex& m_viewLock;
    BeginFn m_begin;
    ReportFn m_report;
    std::thread m_thread;

    // Guarded by the view's lock.
    std::vector<int32_t> m_queue;
    int m_position = 0;
    // The item whose job is decoding, followed through drops; -1 when none or dropped.
    int m_inHand = -1;

    // Guarded by m_stateMutex (taken inside the view's lock, never the other way round).
    std::mutex m_stateMutex;
    std::vector<int32_t> m_done;
    bool m_emptyAfterDone = false;
    int m_pauseCount = 0;
    bool m_parked = false;
    bool m_stop = false;
    bool m_exited = false;
};
