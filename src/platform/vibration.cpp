/*
 * Records vibration requests in calls_, in call order, after checking their durations and
 * patterns. A refused request logs one error and leaves the list unchanged.
 */
#include "platform/vibration.h"

#include "platform/log.h"

#include <string>

namespace orvel {

void DesktopVibrator::Vibrate() {
    calls_.push_back({VibrationCall::Kind::Default, 0, {}, -1});
}

void DesktopVibrator::Vibrate(std::int64_t milliseconds) {
    // Both ends are inclusive: 0 and 60000 are recorded, 60001 is refused.
    if (milliseconds < 0 || milliseconds > kMaxVibrationStepMs) {
        LogError("vibration: refused a vibration of " + std::to_string(milliseconds) + " ms");
        return;
    }
    calls_.push_back({VibrationCall::Kind::Timed, milliseconds, {}, -1});
}

void DesktopVibrator::Vibrate(std::span<const std::int64_t> pattern, int repeat) {
    if (pattern.empty() || pattern.size() > kMaxVibrationPatternSteps) {
        LogError("vibration: refused a pattern of " + std::to_string(pattern.size()) + " steps");
        return;
    }
    // Nothing is stored until the whole pattern has passed, so one bad step refuses all of it.
    for (const std::int64_t step : pattern) {
        if (step < 0 || step > kMaxVibrationStepMs) {
            LogError("vibration: refused a pattern step of " + std::to_string(step) + " ms");
            return;
        }
    }
    // Without the cast, -1 would be compared as a huge unsigned number and refused. With 3 steps,
    // -1 to 2 pass.
    if (repeat < -1 || repeat >= static_cast<int>(pattern.size())) {
        LogError("vibration: refused repeat index " + std::to_string(repeat) + " for a pattern of " +
                 std::to_string(pattern.size()) + " steps");
        return;
    }
    calls_.push_back({VibrationCall::Kind::Pattern, 0, {pattern.begin(), pattern.end()}, repeat});
}

void DesktopVibrator::Cancel() {
    // Cancel is one more entry; earlier ones stay.
    calls_.push_back({VibrationCall::Kind::Cancel, 0, {}, -1});
}

} // namespace orvel
