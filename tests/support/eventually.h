// Polling for a state that no signal or event announces (another thread's progress, a file a
// detached program writes), for tests with or without an event loop: the limit is one only a hang
// reaches, so a loaded machine never fails the test.
#pragma once

#include <chrono>
#include <thread>

namespace kvtest {

// Polls `pred` until it holds; false once `limit` has passed without it.
template <class Pred>
bool Eventually(Pred pred, std::chrono::milliseconds limit = std::chrono::minutes(2)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace kvtest
