// A scoped lock with a time-out on a semaphore or a mutex. It remembers whether the wait
// obtained the lock and releases only a lock it holds.
#pragma once

#include <chrono>
#include <functional>

namespace kv {

class CSemaphoreLock {
public:
    static constexpr int kInfinite = -1;

    // Waits up to `timeoutMs` milliseconds (kInfinite: without limit, 0: one try). Works with
    // std::counting_semaphore / binary_semaphore (acquire/release) and with timed mutexes
    // (lock/unlock/try_lock_for); a plain mutex takes only kInfinite or 0.
    template <class Sync>
    CSemaphoreLock(Sync& sync, int timeoutMs) {
        if constexpr (requires { sync.acquire(); }) {
            locked_ = timeoutMs < 0 ? (sync.acquire(), true)
                                    : sync.try_acquire_for(std::chrono::milliseconds(timeoutMs));
            release_ = [&sync] { sync.release(); };
        } else if constexpr (requires { sync.try_lock_for(std::chrono::milliseconds(1)); }) {
            locked_ =
                timeoutMs < 0 ? (sync.lock(), true) : sync.try_lock_for(std::chrono::milliseconds(timeoutMs));
            release_ = [&sync] { sync.unlock(); };
        } else {
            locked_ = timeoutMs < 0 ? (sync.lock(), true) : sync.try_lock();
            release_ = [&sync] { sync.unlock(); };
        }
    }
    ~CSemaphoreLock() { Unlock(); }
    CSemaphoreLock(const CSemaphoreLock&) = delete;
    CSemaphoreLock& operator=(const CSemaphoreLock&) = delete;

    bool IsLocked() const { return locked_; }
    // Releases early; later calls and the destructor do nothing.
    void Unlock() {
        if (locked_) {
            locked_ = false;
            release_();
        }
    }

private:
    bool locked_ = false;
    std::function<void()> release_;
};

}  // namespace kv
