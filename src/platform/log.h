// The process log. Every line goes to stderr with the time of day and to each subscriber.
// Subscribers are called on the main thread only: a line written on the main thread reaches
// them at once, a line from any other thread is queued (while anyone subscribes) and delivered by DeliverPending(),
// which the frame loop calls once per frame. The main thread is the one that first wrote
// or called SetMainThread(). A line a subscriber writes while it is being called waits until the
// current line has reached every subscriber, then follows it (at most kMaxNestedLogLines of them
// per line; the rest reach only stderr).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace orvel {

// Lines from other threads wait for DeliverPending(); past this many, further ones reach only
// stderr and the subscribers get one line saying how many were dropped.
inline constexpr std::size_t kMaxPendingLogLines = 4096;
// Lines written by subscribers while one line is delivered; more means a subscriber logs for every
// line it hears.
inline constexpr std::size_t kMaxNestedLogLines = 64;

enum class LogType { Debug, Warning, Error, Assert, Exception };
const char* ToString(LogType type);

struct LogLine {
    LogType type;
    std::string text;
};

class Log {
public:
    using Subscriber = std::function<void(const LogLine&)>;
    using SubscriptionId = std::uint64_t;

    static void Write(LogType type, std::string text);

    static SubscriptionId Subscribe(Subscriber subscriber);
    static void Unsubscribe(SubscriptionId id);

    // Delivers lines queued by other threads; main thread only.
    static void DeliverPending();

    static void SetMainThread();
    // Stderr output on or off (tests that expect noisy input turn it off); subscribers still get lines.
    static void SetStderr(bool on);
};

inline void LogDebug(std::string text) { Log::Write(LogType::Debug, std::move(text)); }
inline void LogWarning(std::string text) { Log::Write(LogType::Warning, std::move(text)); }
inline void LogError(std::string text) { Log::Write(LogType::Error, std::move(text)); }

} // namespace orvel
