#include "browser/thumbnail_worker.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

CThumbnailWorker::CThumbnailWorker(std::mutex& viewLock, MakeFn make, ReportFn report)
    : m_viewLock(viewLock), m_make(std::move(make)), m_report(std::move(report)) {}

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
    std::unique_lock lock(m_stateMutex);
    ++m_pauseCount;
    m_stateChanged.notify_all();
    if (!m_thread.joinable())
        return;
    m_stateChanged.wait(lock, [this] { return m_parked || m_exited; });
}

void CThumbnailWorker::Resume() {
    std::lock_guard lock(m_stateMutex);
    if (m_pauseCount > 0)
        --m_pauseCount;
    m_stateChanged.notify_all();
}

void CThumbnailWorker::Stop() {
    {
        std::lock_guard lock(m_stateMutex);
        m_stop = true;
        m_stateChanged.notify_all();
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
}

std::vector<int32_t> CThumbnailWorker::TakeDone() {
    std::vector<int32_t> done;
    done.swap(m_done);
    return done;
}

void CThumbnailWorker::Nap(int ms) {
    std::unique_lock lock(m_stateMutex);
    m_stateChanged.wait_for(lock, std::chrono::milliseconds(ms),
                            [this] { return m_stop || m_pauseCount > 0; });
}

void CThumbnailWorker::ThumbnailThreadProc() {
    // Thread priorities are a nice value per thread on Linux; Qt's own do nothing there.
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 19);
    for (;;) {
        {
            std::unique_lock lock(m_stateMutex);
            if (m_pauseCount > 0 && !m_stop) {
                m_parked = true;
                m_stateChanged.notify_all();
                m_stateChanged.wait(lock, [this] { return m_stop || m_pauseCount == 0; });
                m_parked = false;
            }
            if (m_stop)
                break;
        }
        enum { kIdle, kMade, kFailed } outcome = kIdle;
        {
            std::lock_guard lock(m_viewLock);
            if (m_position < 0 || size_t(m_position) >= m_queue.size())
                m_position = 0;
            if (!m_queue.empty()) {
                const int32_t index = m_queue[size_t(m_position)];
                if (m_make(index)) {
                    m_queue.erase(m_queue.begin() + m_position);
                    m_done.push_back(index);
                    outcome = kMade;
                } else {
                    outcome = kFailed;
                }
            }
        }
        if (outcome == kMade) {
            if (m_report)
                m_report();
        } else {
            // Nothing to do, or the entry failed (mostly a busy plug-in lock): retrying at once
            // would only spin on the view's lock.
            Nap(100);
        }
    }
    std::lock_guard lock(m_stateMutex);
    m_exited = true;
    m_stateChanged.notify_all();
}
