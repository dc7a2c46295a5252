/*
 * Drives coroutines from frame to frame. Start takes the handle out of a Routine and runs it to
 * its first suspension; the awaiters record in the promise what it waits for, and Resume reads
 * that record and runs the routines that are due. Stopping sets a flag, and Compact destroys the
 * flagged coroutine frames. Start, Stop and StopAllOf hold Compact back while resume_depth_ shows
 * that a routine is executing.
 */
#include "engine/routine.h"

#include "engine/clock.h"
#include "engine/ref.h"
#include "platform/log.h"

#include <algorithm>
#include <exception>
#include <string>

namespace orvel::engine {
namespace {
// Sums of frame durations drift by a few ulps; a wait due "at" a frame's time must still resume there.
constexpr double kTimeEpsilon = 1e-6;
} // namespace

void Routine::promise_type::unhandled_exception() {
    try {
        // Rethrowing gives the active exception its type back for the handlers. Afterwards the
        // coroutine reaches its final suspension, so Run sees done() and marks the entry stopped.
        throw;
    } catch (const std::exception& error) {
        LogError(std::string("routine ended by an exception: ") + error.what());
    } catch (...) {
        LogError("routine ended by an unknown exception");
    }
}

Routine& Routine::operator=(Routine&& other) noexcept {
    if (this != &other) {
        if (handle_) handle_.destroy();
        handle_ = std::exchange(other.handle_, {});
    }
    return *this;
}

Routine::~Routine() {
    if (handle_) handle_.destroy();
}

void NextFrame::await_suspend(Routine::Handle handle) const noexcept {
    auto& promise = handle.promise();
    promise.wait = Routine::WaitKind::Frame;
    promise.suspended_frame = promise.clock->FrameCount();
}

void WaitSeconds::await_suspend(Routine::Handle handle) const noexcept {
    auto& promise = handle.promise();
    promise.wait = Routine::WaitKind::Seconds;
    promise.suspended_frame = promise.clock->FrameCount();
    // A negative wait counts as 0. At game time 2.0, a wait of 0.25 gives resume_at 2.25.
    promise.resume_at = promise.clock->TimeAsDouble() + static_cast<double>(std::max(seconds, 0.0f));
}

void WaitUntil::await_suspend(Routine::Handle handle) const noexcept {
    auto& promise = handle.promise();
    promise.wait = Routine::WaitKind::Until;
    promise.suspended_frame = promise.clock->FrameCount();
    promise.until = condition;
}

RoutineRunner::~RoutineRunner() {
    for (auto& entry : entries_)
        if (entry->handle) entry->handle.destroy();
}

RoutineId RoutineRunner::Start(Routine routine, std::shared_ptr<Liveness> owner) {
    Routine::Handle handle = routine.Release();
    if (!handle) return 0;
    // Must come before Run, because the awaiters read the time and frame count through this
    // pointer.
    handle.promise().clock = &clock_;
    auto entry = std::make_unique<Entry>();
    entry->id = next_id_++;
    entry->handle = handle;
    entry->owner = std::move(owner);
    Entry* raw = entry.get();
    entries_.push_back(std::move(entry));
    // Copied out before Run, since a routine that finishes at once is freed by the Compact below.
    const RoutineId id = raw->id;
    Run(*raw); // to its first co_await, as a call would
    if (resume_depth_ == 0) Compact();
    return id;
}

void RoutineRunner::Stop(RoutineId id) {
    for (auto& entry : entries_)
        if (entry->id == id) entry->stopped = true;
    if (resume_depth_ == 0) Compact();
}

void RoutineRunner::StopAllOf(const Liveness* owner) {
    for (auto& entry : entries_)
        if (entry->owner.get() == owner) entry->stopped = true;
    if (resume_depth_ == 0) Compact();
}

void RoutineRunner::Run(Entry& entry) {
    entry.running = true;
    ++resume_depth_;
    entry.handle.promise().wait = Routine::WaitKind::None;
    entry.handle.resume();
    --resume_depth_;
    entry.running = false;
    // final_suspend always suspends, so a finished coroutine's frame still exists here and done()
    // can be asked.
    if (entry.handle.done()) entry.stopped = true;
}

void RoutineRunner::Resume() {
    const std::uint64_t frame = clock_.FrameCount();
    const double now = clock_.TimeAsDouble();
    // Routines started during this pass wait for the next frame.
    const std::size_t count = entries_.size();
    for (std::size_t i = 0; i < count; ++i) {
        Entry& entry = *entries_[i];
        if (entry.stopped || entry.running) continue;
        if (!entry.owner || !entry.owner->alive) {
            entry.stopped = true;
            continue;
        }
        auto& promise = entry.handle.promise();
        // A routine that suspended in frame 10 is first considered in frame 11, whatever it waits
        // for.
        if (frame <= promise.suspended_frame) continue;
        bool ready = false;
        switch (promise.wait) {
        case Routine::WaitKind::None:
        case Routine::WaitKind::Frame: ready = true; break;
        case Routine::WaitKind::Seconds: ready = now + kTimeEpsilon >= promise.resume_at; break;
        // An empty condition counts as true; calling an empty std::function would throw.
        case Routine::WaitKind::Until: ready = !promise.until || promise.until(); break;
        }
        // The condition is caller code that may have stopped this routine or ended its owner, so
        // both are read again.
        if (!ready || entry.stopped || !entry.owner->alive) continue;
        Run(entry);
    }
    Compact();
}

void RoutineRunner::Compact() {
    for (auto& entry : entries_)
        if (!entry->stopped && entry->owner && !entry->owner->alive) entry->stopped = true;
    auto removed = std::remove_if(entries_.begin(), entries_.end(), [](const std::unique_ptr<Entry>& entry) {
        // A running entry is kept even when stopped: its coroutine is still on the call stack, and
        // destroying it there would be undefined behaviour.
        if (!entry->stopped || entry->running) return false;
        entry->handle.destroy();
        return true;
    });
    entries_.erase(removed, entries_.end());
}

std::size_t RoutineRunner::Count() const {
    return static_cast<std::size_t>(std::count_if(entries_.begin(), entries_.end(),
                                                  [](const auto& entry) { return !entry->stopped; }));
}

} // namespace orvel::engine
