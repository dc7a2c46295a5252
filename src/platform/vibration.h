// The phone's vibrator. A desktop has none: DesktopVibrator answers HasVibrator() false and records
// every call so tests (and the log console) can see what the game asked for; a test may switch
// HasVibrator() on to follow the phone's code path. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace orvel {

inline constexpr std::size_t kMaxVibrationPatternSteps = 64;
inline constexpr std::int64_t kMaxVibrationStepMs = 60000;

class Vibrator {
  public:
    virtual ~Vibrator() = default;
    virtual void Vibrate() = 0; // the platform's default short vibration
    virtual void Vibrate(std::int64_t milliseconds) = 0;
    // Alternating wait and vibrate durations in ms, starting with a wait. repeat is the index to
    // loop back to, or -1 for no repeat. A pattern that breaks the limits above, or a repeat index
    // outside the pattern, is refused with one log line (the phone's API would throw).
    virtual void Vibrate(std::span<const std::int64_t> pattern, int repeat) = 0;
    virtual void Cancel() = 0;
    virtual bool HasVibrator() const = 0;
};

struct VibrationCall {
    enum class Kind { Default, Timed, Pattern, Cancel };
    Kind kind;
    std::int64_t milliseconds = 0;     // Timed
    std::vector<std::int64_t> pattern; // Pattern
    int repeat = -1;                   // Pattern
    friend bool operator==(const VibrationCall&, const VibrationCall&) = default;
};

class DesktopVibrator final : public Vibrator {
  public:
    void Vibrate() override;
    void Vibrate(std::int64_t milliseconds) override;
    void Vibrate(std::span<const std::int64_t> pattern, int repeat) override;
    void Cancel() override;
    bool HasVibrator() const override { return has_vibrator_; }

    void SetHasVibrator(bool has) { has_vibrator_ = has; }
    const std::vector<VibrationCall>& calls() const { return calls_; }
    void ClearCalls() { calls_.clear(); }

  private:
    bool has_vibrator_ = false;
    std::vector<VibrationCall> calls_;
};

} // namespace orvel
