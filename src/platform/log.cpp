/*
 * Carries log lines to stderr and to callbacks run on one chosen thread. Write prints the line,
 * then checks the calling thread under the mutex: the main thread copies the subscriber list and
 * delivers directly, while other threads append to a bounded queue that DeliverPending later
 * drains through the same Deliver step. The mutex guards the shared LogState apart from the atomic
 * stderr switch, and nesting state is thread-local.
 */
#include "platform/log.h"

#include <atomic>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>
#include <sys/time.h>
#include <thread>
#include <utility>
#include <vector>

namespace orvel {

const char* ToString(LogType type) {
    switch (type) {
    case LogType::Debug: return "debug";
    case LogType::Warning: return "warning";
    case LogType::Error: return "error";
    case LogType::Assert: return "assert";
    case LogType::Exception: return "exception";
    }
    // Reached only by a value outside the enum; leaving out a default label lets the compiler warn
    // about an enumerator without a case.
    return "?";
}

namespace {

struct LogState {
    std::mutex mutex;
    std::vector<std::pair<Log::SubscriptionId, Log::Subscriber>> subscribers;
    std::vector<LogLine> pending;
    std::size_t dropped = 0;
    Log::SubscriptionId next_id = 1;
    std::thread::id main_thread{};
    bool main_set = false;
    std::atomic<bool> to_stderr{true};
};

LogState& State() {
    static LogState* state = new LogState(); // never destroyed: lines may be written during exit
    return *state;
}

void WriteStderr(const LogLine& line) {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    tm local{};
    localtime_r(&tv.tv_sec, &local);
    // Microseconds are cut to milliseconds, so 45678 prints as 045.
    std::fprintf(stderr, "%02d:%02d:%02d.%03d %-7s %s\n", local.tm_hour, local.tm_min, local.tm_sec,
                 static_cast<int>(tv.tv_usec / 1000), ToString(line.type), line.text.c_str());
}

using Subscribers = std::vector<std::pair<Log::SubscriptionId, Log::Subscriber>>;

Subscribers CopySubscribers() {
    LogState& s = State();
    std::lock_guard lock(s.mutex);
    return s.subscribers; // a subscriber may subscribe or unsubscribe while called
}

// Main thread only: set while subscribers are being called; lines they write wait in t_nested.
thread_local bool t_delivering = false;
thread_local std::vector<LogLine> t_nested;
thread_local std::size_t t_nested_dropped = 0;

// Handles one outer line and whatever its subscribers log meanwhile. A nested call only stores its
// line and returns, so callbacks never recurse through here.
void Deliver(const Subscribers& subs, LogLine line) {
    if (t_delivering) {
        if (t_nested.size() < kMaxNestedLogLines)
            t_nested.push_back(std::move(line));
        else
            ++t_nested_dropped;
        return;
    }
    // A destructor does the reset so that a throwing subscriber cannot leave t_delivering set,
    // which would park all later lines of this thread in t_nested.
    struct Delivering {
        Delivering() { t_delivering = true; }
        ~Delivering() {
            t_delivering = false;
            t_nested.clear();
            t_nested_dropped = 0;
        }
    } delivering;
    for (const auto& [id, fn] : subs) fn(line);
    // Lines written by the subscribers follow, each to the subscribers of its moment.
    for (std::size_t i = 0; i < t_nested.size(); ++i) {
        // Moved out before the calls because a subscriber may log again and make t_nested
        // reallocate. Handled entries stay in the vector, so the limit covers the whole chain of
        // replies to one outer line.
        const LogLine next = std::move(t_nested[i]);
        for (const auto& [id, fn] : CopySubscribers()) fn(next);
    }
    // Printed directly: t_delivering is still set and t_nested is full, so Log::Write would only
    // count this notice as another dropped line.
    if (t_nested_dropped > 0 && State().to_stderr)
        std::fprintf(stderr, "log: %zu lines written by log subscribers were not delivered to them\n",
                     t_nested_dropped);
}

} // namespace

void Log::SetMainThread() {
    LogState& s = State();
    std::lock_guard lock(s.mutex);
    s.main_thread = std::this_thread::get_id();
    s.main_set = true;
}

void Log::SetStderr(bool on) { State().to_stderr = on; }

void Log::Write(LogType type, std::string text) {
    LogState& s = State();
    LogLine line{type, std::move(text)};
    if (s.to_stderr) WriteStderr(line);
    Subscribers subs;
    {
        std::lock_guard lock(s.mutex);
        if (!s.main_set) {
            s.main_thread = std::this_thread::get_id();
            s.main_set = true;
        }
        if (std::this_thread::get_id() != s.main_thread) {
            // Nobody listens (or nobody delivers): keep memory bounded.
            if (s.subscribers.empty()) return;
            if (s.pending.size() >= kMaxPendingLogLines) ++s.dropped;
            else s.pending.push_back(std::move(line));
            return;
        }
        if (s.subscribers.empty()) return;
        subs = s.subscribers; // a subscriber may subscribe or unsubscribe while called
    }
    // The lock is released by now. Callbacks may call Write or Subscribe, which take the same
    // non-recursive mutex and would deadlock.
    Deliver(subs, std::move(line));
}

Log::SubscriptionId Log::Subscribe(Subscriber subscriber) {
    LogState& s = State();
    std::lock_guard lock(s.mutex);
    // Ids count up from 1 and are not reused after Unsubscribe, so an old id cannot remove a newer
    // subscriber.
    const SubscriptionId id = s.next_id++;
    s.subscribers.emplace_back(id, std::move(subscriber));
    return id;
}

void Log::Unsubscribe(SubscriptionId id) {
    LogState& s = State();
    std::lock_guard lock(s.mutex);
    std::erase_if(s.subscribers, [id](const auto& p) { return p.first == id; });
}

void Log::DeliverPending() {
    LogState& s = State();
    std::vector<LogLine> lines;
    Subscribers subs;
    {
        std::lock_guard lock(s.mutex);
        // Nothing dropped is missed by this return: dropped grows only while pending is full, and
        // both are emptied under one lock.
        if (s.pending.empty()) return;
        // Swapping keeps the lock short; lines queued during delivery wait for the next call.
        lines.swap(s.pending);
        if (s.dropped > 0) {
            lines.push_back({LogType::Warning, "log: " + std::to_string(s.dropped) + " lines from other threads dropped"});
            s.dropped = 0;
        }
        subs = s.subscribers;
    }
    for (auto& line : lines) Deliver(subs, std::move(line));
}

} // namespace orvel
