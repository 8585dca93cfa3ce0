#pragma once

// The one hand-off from a worker thread to the user-interface thread: widgets are touched only there.
// Runs `fn` on the user-interface thread and returns when it has run; on that thread itself (or
// without an application object) it runs at once.

#include <functional>

void RunOnUiThread(const std::function<void()>& fn);
bool IsUiThread();
