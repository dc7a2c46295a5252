/*
 * Holds the status names, the default clock, and the two location services that need no outside
 * source. The fixed service reports one point from its first Start on. The fake moves through its
 * scripted steps, one per Poll, and counts the calls made to it.
 */
#include "platform/location.h"

#include <chrono>

namespace orvel {

const char* ToString(LocationStatus status) {
    switch (status) {
    case LocationStatus::Stopped:
        return "stopped";
    case LocationStatus::Initialising:
        return "initialising";
    case LocationStatus::Running:
        return "running";
    case LocationStatus::Failed:
        return "failed";
    }
    return "?";
}

SecondsClock SteadySecondsClock() {
    // The epoch of steady_clock is arbitrary, so only differences between two readings mean
    // anything.
    return [] {
        using namespace std::chrono;
        return duration<double>(steady_clock::now().time_since_epoch()).count();
    };
}

namespace {

class FixedLocationService final : public LocationService {
  public:
    FixedLocationService(float latitude, float longitude) {
        fix_.latitude = latitude;
        fix_.longitude = longitude;
    }
    void Start() override {
        status_ = LocationStatus::Running;
        started_ = true;
    }
    void Stop() override { status_ = LocationStatus::Stopped; }
    void Poll() override {}
    LocationStatus Status() const override { return status_; }
    LocationFix LastFix() const override {
        // Tests started_ rather than the status, so the point remains readable after Stop.
        return started_ ? fix_ : LocationFix{};
    } // no fix before the first start

  private:
    LocationStatus status_ = LocationStatus::Stopped;
    LocationFix fix_{};
    bool started_ = false;
};

} // namespace

std::unique_ptr<LocationService> MakeFixedLocationService(float latitude, float longitude) {
    return std::make_unique<FixedLocationService>(latitude, longitude);
}

// [SECTION] FakeLocationService

void FakeLocationService::Start() {
    // Start leaves next_step_ alone: a restart continues the script where it was, and ScriptSteps
    // is what rewinds it.
    ++start_count_;
    status_ = start_status_;
}

void FakeLocationService::Stop() {
    ++stop_count_;
    status_ = LocationStatus::Stopped;
}

void FakeLocationService::Poll() {
    ++poll_count_;
    // A poll while stopped is counted but uses up no step. A step that itself sets Stopped
    // therefore holds back the rest until Start or SetStatus changes the status.
    if (status_ == LocationStatus::Stopped || next_step_ >= steps_.size()) return;
    const Step& step = steps_[next_step_++];
    status_ = step.status;
    // A step without a fix changes the status and keeps the previous position.
    if (step.has_fix) fix_ = step.fix;
}

void FakeLocationService::SetFix(float latitude, float longitude) {
    fix_.latitude = latitude;
    fix_.longitude = longitude;
}

} // namespace orvel
