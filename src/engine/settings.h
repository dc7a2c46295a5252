// Run-time settings the game sets and the window build reads: frame rate, background running, screen
// sleep and the quality setting (the fixed-DPI resolution scaling factor). Plain data owned by the
// Engine; main thread only.
#pragma once

namespace orvel::engine {

enum class SleepTimeout { SystemSetting, NeverSleep };

struct RuntimeSettings {
    int target_frame_rate = -1; // -1: the platform's default
    bool run_in_background = false;
    SleepTimeout sleep_timeout = SleepTimeout::SystemSetting;
    // Quality: the resolution scaling factor (0.5 low, 0.75 mid, 1.0 high).
    float resolution_scaling_fixed_dpi_factor = 1.0f;
};

struct ScreenSize {
    int width = 1080;
    int height = 1920;
};

} // namespace orvel::engine
