#include "browser/thumbnail_worker.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

CThumbnailWorker::CThumbnailWorker(std::mutex& viewLock, BeginFn begin, ReportFn report)
    : m_viewLock(viewLock), m_begin(std::move(begin)), m_report(std::move(report)) {}

CThumbnailWorker::~CThumbnailWorker() {
    Stop();
}

void CThumbnailWorker::Start() {
    if (m_thread.joinable())
        return;
    {
        std::lock_guard lock(m_stateMutex);
        m_stop = false;
        m_exited = false;
        m_parked = false;
    }
    m_thread = std::thread([this] { ThumbnailThreadProc(); });
}

void CThumbnailWorker::Pause() {
    {
        std::lock_guard lock(m_stateMutex);
        ++m_pauseCount;
        if (!m_thread.joinable())
            return;
    }
    WaitUntil([this] { return m_parked || m_exited; });
}

void CThumbnailWorker::Resume() {
    std::lock_guard lock(m_stateMutex);
    if (m_pauseCount > 0)
        --m_pauseCount;
}

bool CThumbnailWorker::IsParked() {
    std::lock_guard lock(m_stateMutex);
    return m_parked && m_pauseCount > 0;
}

void CThumbnailWorker::Stop() {
    {
        std::lock_guard lock(m_stateMutex);
        m_stop = true;
    }
    if (m_thread.joinable())
        m_thread.join();
}

void CThumbnailWorker::JumpToFirstVisible(int firstVisible) {
    m_position = 0;
    for (size_t i = 0; i < m_queue.size(); ++i) {
        if (uint32_t(m_queue[i]) >= uint32_t(firstVisible)) {
            m_position = int(i);
            return;
        }
    }
}

void CThumbnailWorker::DropItem(int index) {
    auto it = std::find(m_queue.begin(), m_queue.end(), index);
    if (it != m_queue.end()) {
        if (it - m_queue.begin() < m_position)
            --m_position;
        m_queue.erase(it);
    }
    for (int32_t& entry : m_queue)
        if (entry > index)
            --entry;
    if (m_inHand == index)
        m_inHand = -1;
    else if (m_inHand > index)
        --m_inHand;
}

std::vector<int32_t> CThumbnailWorker::TakeDone(bool* queueEmpty) {
    std::lock_guard lock(m_stateMutex);
    std::vector<int32_t> done;
    done.swap(m_done);
    if (queueEmpty)
        *queueEmpty = m_emptyAfterDone;
    return done;
}

// The state is polled under its mutex rather than waited for on a condition variable: this
// libstdc++ waits through calls ThreadSanitizer cannot follow, and a few milliseconds of latency
// do not matter for pausing a thumbnail worker.
template <class Pred>
void CThumbnailWorker::WaitUntil(Pred pred) {
    for (;;) {
        {
            std::lock_guard lock(m_stateMutex);
            if (pred())
                return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void CThumbnailWorker::Nap(int ms) {
    for (int waited = 0; waited < ms; waited += 10) {
        {
            std::lock_guard lock(m_stateMutex);
            if (m_stop || m_pauseCount > 0)
                return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void CThumbnailWorker::ThumbnailThreadProc() {
    // Thread priorities are a nice value per thread on Linux; Qt's own do nothing there.
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 19);
    for (;;) {
        bool parked = false;
        {
            std::lock_guard lock(m_stateMutex);
            if (m_stop)
                break;
            // Parked and unparked only here, in one step with the test of the count, so a pause
            // that sees the flag knows the worker is outside the view's lock and any thumbnail.
            parked = m_pauseCount > 0;
            m_parked = parked;
        }
        if (parked) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        enum { kIdle, kMade, kFailed, kStale } outcome = kIdle;
        std::unique_ptr<Job> job;
        {
            std::lock_guard lock(m_viewLock);
            if (m_position < 0 || size_t(m_position) >= m_queue.size())
                m_position = 0;
            if (!m_queue.empty()) {
                m_inHand = m_queue[size_t(m_position)];
                job = m_begin(m_inHand);
                if (!job)
                    outcome = kFailed;
            }
        }
        if (job) {
            job->Decode();
            std::lock_guard lock(m_viewLock);
            const int index = m_inHand;
            m_inHand = -1;
            switch (job->Publish(index)) {
                case Job::kMade: {
                    // The queue may have been rebuilt or cut meanwhile: the entry is found again.
                    auto it = std::find(m_queue.begin(), m_queue.end(), index);
                    if (it != m_queue.end()) {
                        if (it - m_queue.begin() < m_position)
                            --m_position;
                        m_queue.erase(it);
                    }
                    std::lock_guard state(m_stateMutex);
                    m_done.push_back(index);
                    m_emptyAfterDone = m_queue.empty();
                    outcome = kMade;
                    break;
                }
                case Job::kFailed:
                    outcome = kFailed;
                    break;
                case Job::kStale:
                    outcome = kStale;
                    break;
            }
        }
        if (outcome == kMade) {
            if (m_report)
                m_report();
            // A thread woken by the unlock needs a moment to take the view's lock; without this
            // pause the worker takes it again first, thumbnail after thumbnail, and a UI thread
            // waiting for it stalls for seconds.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        } else if (outcome == kStale) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        } else {
            // Nothing to do, or the entry failed (mostly a busy plug-in lock): retrying at once
            // would only spin on the view's lock.
            Nap(100);
        }
    }
    std::lock_guard lock(m_stateMutex);
    m_exited = true;
}
