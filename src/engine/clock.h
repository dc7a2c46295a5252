// The game clock: game time in seconds since start, the last frame's duration, the frame count and
// the local wall clock. Engine::Tick(dt) advances it; tests inject dt by hand and may replace the
// wall clock. Game time is kept in double so long sessions do not lose frame-sized steps; Time()
// gives the float seconds the game logic compares. Main thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace orvel::engine {

class Clock {
public:
    using WallClock = std::function<std::chrono::system_clock::time_point()>;

    float Time() const { return static_cast<float>(time_); }
    double TimeAsDouble() const { return time_; }
    float DeltaTime() const { return delta_; }
    std::uint64_t FrameCount() const { return frame_; }

    // Local wall clock (system clock unless replaced).
    std::chrono::system_clock::time_point WallNow() const;
    void SetWallClock(WallClock wall_clock) { wall_clock_ = std::move(wall_clock); }
    // Game time jumps to seconds (tests); the next frame continues from there.
    void SetTime(double seconds) { time_ = seconds; }

    // Called by Engine::Tick; a negative or non-finite duration counts as zero.
    void Advance(float dt);

private:
    double time_ = 0.0;
    float delta_ = 0.0f;
    std::uint64_t frame_ = 0;
    WallClock wall_clock_;
};

} // namespace orvel::engine
