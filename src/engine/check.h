// Programmer-mistake checks for the engine layer. A failed check calls the assert handler, which by
// default logs the file, line and message and aborts; tests may install a handler that records and
// returns, after which the caller refuses the operation and carries on. Bad outside input never goes
// through here: it is rejected with a log line by the code that reads it.
// Main thread only, like the rest of the engine.
#pragma once

namespace orvel::engine {

using AssertHandler = void (*)(const char* file, int line, const char* message);

// Installs a handler (nullptr restores the default) and returns the previous one.
AssertHandler SetAssertHandler(AssertHandler handler);
void AssertFailed(const char* file, int line, const char* message);

} // namespace orvel::engine

#define ORVEL_ENGINE_CHECK(condition, message)                                                             \
    do {                                                                                                   \
        if (!(condition)) ::orvel::engine::AssertFailed(__FILE__, __LINE__, message);                      \
    } while (false)
