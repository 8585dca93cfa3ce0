/*
 * Runs one procedure on a thread and turns the flags into a dialog result.
 */
#include "ui/progress_work.h"

#include <system_error>

CProgressWork::~CProgressWork() {
    Join();
}

bool CProgressWork::Start(std::function<void()> proc) {
    if (!proc) {
        finished = 1;
        return true;
    }
    try {
        thread_ = std::thread(std::move(proc));
    } catch (const std::system_error&) {
        cancel = 1;
        finished = 1;
        return false;
    }
    return true;
}

void CProgressWork::Join() {
    if (thread_.joinable()) {
        thread_.join();
    }
}

int CProgressWork::PollResult() const {
    // The cancel flag is read after finished, so a cancel the worker sets before finishing is not
    // missed.
    if (!finished.load() || !modal.load()) {
        return 0;
    }
    return cancel.load() ? IDCANCEL : IDOK;
}
