// FramePacer: holds a frame loop to a target rate by sleeping until each frame's due time. A late
// frame does not make the next ones hurry (the schedule restarts from now). Owned by the loop.
#pragma once

#include <chrono>
#include <thread>

namespace orvel::render {

class FramePacer {
public:
    using Clock = std::chrono::steady_clock;

    // Sleeps until one period after the previous call; frames_per_second <= 0 means 60.
    void Wait(int frames_per_second) {
        const int rate = frames_per_second > 0 ? frames_per_second : 60;
        const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / rate));
        const auto now = Clock::now();
        if (next_ <= now) {
            next_ = now + period;
            return;
        }
        std::this_thread::sleep_until(next_);
        next_ += period;
    }

private:
    Clock::time_point next_{};
};

} // namespace orvel::render
