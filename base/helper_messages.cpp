/*
 * Builds the helpers' message texts and passes them to one replaceable handler, shared by all
 * threads under a mutex, or to stderr while none is set.
 */
#include "base/helper_messages.h"

#include "resources/string_table.h"

#include <cstdio>
#include <mutex>
#include <utility>

namespace kv {

namespace {

std::mutex g_handlerMutex;
HelperMessageHandler g_handler;

}  // namespace

HelperMessageHandler SetHelperMessageHandler(HelperMessageHandler handler) {
    std::lock_guard lock(g_handlerMutex);
    return std::exchange(g_handler, std::move(handler));
}

std::string FormatHelperMessage(int stringId, const std::string& argument) {
    std::string text = LoadResString(static_cast<unsigned>(stringId));
    const auto slot = text.find("%s");
    if (slot != std::string::npos) {
        text.replace(slot, 2, argument);
    }
    return text;
}

void ShowHelperMessage(int stringId, const std::string& argument) {
    const std::string text = FormatHelperMessage(stringId, argument);
    HelperMessageHandler handler;
    {
        // The handler is copied here and called after the lock is released, so it may itself show
        // a message or install another handler without deadlocking.
        std::lock_guard lock(g_handlerMutex);
        handler = g_handler;
    }
    if (handler) {
        handler(stringId, text);
    } else {
        std::fprintf(stderr, "%s\n", text.c_str());
    }
}

}  // namespace kv
