/*
 * Steps game time and answers the wall clock; a frame of refused length still counts as a frame.
 */
#include "engine/clock.h"

#include <cmath>

namespace orvel::engine {

std::chrono::system_clock::time_point Clock::WallNow() const {
    return wall_clock_ ? wall_clock_() : std::chrono::system_clock::now();
}

void Clock::Advance(float dt) {
    delta_ = std::isfinite(dt) && dt > 0.0f ? dt : 0.0f;
    time_ += delta_;
    ++frame_;
}

} // namespace orvel::engine
