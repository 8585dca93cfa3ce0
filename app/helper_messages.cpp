/*
 * Passes helper messages to one replaceable handler shared by all threads, or to stderr when none
 * is set.
 */
#include "app/helper_messages.h"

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

void ShowHelperMessage(int stringId, const std::string& argument) {
    HelperMessageHandler handler;
    {
        // Copied under the lock but called outside it, so a handler may itself call
        // SetHelperMessageHandler without deadlock.
        std::lock_guard lock(g_handlerMutex);
        handler = g_handler;
    }
    if (handler) {
        handler(stringId, argument);
    } else {
        std::fprintf(stderr, "message %d: %s\n", stringId, argument.c_str());
    }
}

}  // namespace kv
