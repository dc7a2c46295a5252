/*
 * Routes failed checks to one replaceable handler, which logs and aborts unless another is
 * installed.
 */
#include "engine/check.h"

#include "platform/log.h"

#include <cstdlib>
#include <string>

namespace orvel::engine {
namespace {

void DefaultHandler(const char* file, int line, const char* message) {
    LogError(std::string(file) + ":" + std::to_string(line) + ": " + message);
    std::abort();
}

AssertHandler g_handler = &DefaultHandler;

} // namespace

AssertHandler SetAssertHandler(AssertHandler handler) {
    AssertHandler previous = g_handler;
    // The pointer is never left null, so AssertFailed can call it without a test.
    g_handler = handler ? handler : &DefaultHandler;
    return previous;
}

void AssertFailed(const char* file, int line, const char* message) { g_handler(file, line, message); }

} // namespace orvel::engine
