// The device location service with its compass and gyroscope switches.
// The frame loop calls Poll() once per frame on the main thread; the game reads Status() and
// LastFix() whenever it likes. No implementation starts threads or blocks in Poll(). While there
// is no fix, LastFix() reads latitude 0, longitude 0 (the game treats 0,0 as "no fix").
//
// Implementations: gpsd through libgps, a replayed NMEA or GPX route, a fixed point, and
// FakeLocationService, which a test scripts by hand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orvel {

enum class LocationStatus { Stopped, Initialising, Running, Failed };
const char* ToString(LocationStatus status);

struct LocationFix {
    float latitude = 0;   // degrees, WGS 84
    float longitude = 0;  // degrees
    float altitude = 0;   // metres; 0 when the source has none
    double timestamp = 0; // seconds since 1970 (UTC) of the fix; 0 when unknown
};

class LocationService {
  public:
    virtual ~LocationService() = default;

    virtual void Start() = 0;
    virtual void Stop() = 0; // keeps the last fix
    virtual void Poll() = 0;
    virtual LocationStatus Status() const = 0;
    virtual LocationFix LastFix() const = 0;

    // The compass and gyroscope have no reading on a desktop; their switches are kept so the game's
    // enable and disable calls behave the same everywhere.
    void SetCompassEnabled(bool on) { compass_enabled_ = on; }
    void SetGyroEnabled(bool on) { gyro_enabled_ = on; }
    bool CompassEnabled() const { return compass_enabled_; }
    bool GyroEnabled() const { return gyro_enabled_; }

  private:
    bool compass_enabled_ = false;
    bool gyro_enabled_ = false;
};

// Seconds on a steady clock; injectable so replay can be driven by a test's clock.
using SecondsClock = std::function<double()>;
SecondsClock SteadySecondsClock();

// gpsd at host:port (default "127.0.0.1", "2947"). Initialising until the first 2D or 3D fix;
// Failed (logged) when gpsd cannot be reached or the connection drops.
std::unique_ptr<LocationService> MakeGpsdLocationService(std::string host = "127.0.0.1",
                                                         std::string port = "2947");
// An NMEA or GPX file replayed at its own timestamps, speed_factor times faster (> 0). The file is
// read at Start(); a file that cannot be read or holds no point makes the service Failed. After the
// last point the service keeps running with that fix.
std::unique_ptr<LocationService> MakeReplayLocationService(std::string path, double speed_factor = 1.0,
                                                           SecondsClock clock = SteadySecondsClock());
// A fixed point: Running with that fix from Start() on.
std::unique_ptr<LocationService> MakeFixedLocationService(float latitude, float longitude);

// The fake. Start() goes to the scripted start status (Initialising by default); each Poll() then
// takes the next scripted step, if any. Everything can also be set directly.
class FakeLocationService final : public LocationService {
  public:
    struct Step {
        LocationStatus status;
        bool has_fix = false;
        LocationFix fix{};
    };

    void Start() override;
    void Stop() override;
    void Poll() override;
    LocationStatus Status() const override { return status_; }
    LocationFix LastFix() const override { return fix_; }

    void SetStartStatus(LocationStatus status) { start_status_ = status; }
    void ScriptSteps(std::vector<Step> steps) {
        steps_ = std::move(steps);
        next_step_ = 0;
    }
    void SetStatus(LocationStatus status) { status_ = status; }
    void SetFix(float latitude, float longitude);

    int start_count() const { return start_count_; }
    int stop_count() const { return stop_count_; }
    int poll_count() const { return poll_count_; }

  private:
    LocationStatus status_ = LocationStatus::Stopped;
    LocationStatus start_status_ = LocationStatus::Initialising;
    LocationFix fix_{};
    std::vector<Step> steps_;
    std::size_t next_step_ = 0;
    int start_count_ = 0;
    int stop_count_ = 0;
    int poll_count_ = 0;
};

} // namespace orvel
