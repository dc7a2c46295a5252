// Routines: C++20 coroutines started on a component (Component::StartRoutine) or an object
// (Engine::StartRoutine). A routine runs to its first co_await at once, then the frame loop resumes it
// after the frame's Update walk:
//   co_await NextFrame{};          on the next frame
//   co_await WaitSeconds{0.25f};   on the first frame whose game time is at or past now + 0.25
//                                  (never the same frame; 0 means the next frame)
//   co_await WaitUntil{pred};      on the first later frame where pred() is true (checked each frame)
// A routine ends when it returns, when it is stopped, or when its owner (component or object) is
// destroyed; its frame and locals are then freed without resuming it. Hold Refs, not raw pointers,
// across co_await. An exception leaving a routine ends it with one log line. Main thread only.
#pragma once

#include <coroutine>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace orvel::engine {

class Clock;
struct Liveness;

class Routine {
public:
    struct promise_type;
    using Handle = std::coroutine_handle<promise_type>;

    enum class WaitKind { None, Frame, Seconds, Until };
    struct promise_type {
        WaitKind wait = WaitKind::None;
        double resume_at = 0.0;
        std::uint64_t suspended_frame = 0;
        std::function<bool()> until;
        const Clock* clock = nullptr;

        Routine get_return_object() { return Routine(Handle::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception();
    };

    Routine(Routine&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
    Routine& operator=(Routine&& other) noexcept;
    Routine(const Routine&) = delete;
    Routine& operator=(const Routine&) = delete;
    ~Routine();

private:
    friend class RoutineRunner;
    explicit Routine(Handle handle) : handle_(handle) {}
    Handle Release() { return std::exchange(handle_, {}); }
    Handle handle_;
};

struct NextFrame {
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle handle) const noexcept;
    void await_resume() const noexcept {}
};

struct WaitSeconds {
    float seconds = 0.0f;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle handle) const noexcept;
    void await_resume() const noexcept {}
};

struct WaitUntil {
    std::function<bool()> condition;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle handle) const noexcept;
    void await_resume() const noexcept {}
};

using RoutineId = std::uint64_t;

// Holds the running routines of one engine; the Engine owns it and calls Resume once per frame.
class RoutineRunner {
public:
    explicit RoutineRunner(const Clock& clock) : clock_(clock) {}
    ~RoutineRunner();
    RoutineRunner(const RoutineRunner&) = delete;
    RoutineRunner& operator=(const RoutineRunner&) = delete;

    // owner: the life record of the component or object the routine belongs to.
    RoutineId Start(Routine routine, std::shared_ptr<Liveness> owner);
    void Stop(RoutineId id);
    void StopAllOf(const Liveness* owner);
    void Resume();
    std::size_t Count() const;

private:
    struct Entry {
        RoutineId id;
        Routine::Handle handle;
        std::shared_ptr<Liveness> owner;
        bool stopped = false;
        bool running = false;
    };
    void Run(Entry& entry);
    void Compact();

    const Clock& clock_;
    std::vector<std::unique_ptr<Entry>> entries_;
    RoutineId next_id_ = 1;
    int resume_depth_ = 0;
};

} // namespace orvel::engine
