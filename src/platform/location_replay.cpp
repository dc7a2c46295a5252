// A recorded route played back at its own pace.
#include "platform/location.h"
#include "platform/log.h"
#include "platform/route_file.h"

#include <algorithm>

namespace orvel {

namespace {

// Maps elapsed clock time onto the route's own timestamps and reports the latest point that is
// due. Start loads the file and resets the playback position; Poll then moves forward through
// points_. Stop merely halts this, and another Start reads the file again and replays from the
// first point.
class ReplayLocationService final : public LocationService {
  public:
    ReplayLocationService(std::string path, double speed_factor, SecondsClock clock)
        : path_(std::move(path)), speed_(speed_factor > 0 ? speed_factor : 1.0), clock_(std::move(clock)) {
        if (speed_factor <= 0) LogWarning("location: replay speed factor must be above 0; using 1");
    }

    void Start() override {
        std::string error;
        auto parse = LoadRouteFile(path_, &error);
        if (!parse) {
            LogError("location: cannot replay: " + error);
            status_ = LocationStatus::Failed;
            return;
        }
        if (parse->rejected > 0)
            LogWarning("location: " + path_ + ": skipped " + std::to_string(parse->rejected) +
                       " unreadable lines");
        points_ = std::move(parse->points);
        next_ = 0;
        started_at_ = clock_();
        status_ = LocationStatus::Initialising;
        // Must come last: Poll needs the points, the start time and a status of Initialising, and
        // returns early without that status.
        Poll(); // the first point is due at once
    }

    void Stop() override { status_ = LocationStatus::Stopped; }

    void Poll() override {
        // Initialising is set only after a successful load, so past this check points_ comes from
        // a loaded route. front() below depends on it not being empty.
        if (status_ != LocationStatus::Initialising && status_ != LocationStatus::Running) return;
        // With a first point at 1000, 3 seconds elapsed and speed 2, the route time is 1000 + 3 *
        // 2 = 1006.
        const double route_time = points_.front().time + (clock_() - started_at_) * speed_;
        // Points are in time order: jump to the last one that is due.
        const auto due =
            std::upper_bound(points_.begin() + static_cast<std::ptrdiff_t>(next_), points_.end(), route_time,
                             [](double t, const RoutePoint& p) { return t < p.time; });
        // Counts the points due so far. For times 1000, 1005 and 1010 at route time 1006 it is 2,
        // so the point taken is index 1, at 1005. Points skipped between two polls are never
        // reported.
        const auto due_index = static_cast<std::size_t>(due - points_.begin());
        // No new point is due, which also holds after the last one: the fix and Running status
        // stay. Past this line next_ is at least 1, so next_ - 1 is a valid index.
        if (due_index == next_) return;
        next_ = due_index;
        const RoutePoint& point = points_[next_ - 1];
        fix_.latitude = static_cast<float>(point.latitude);
        fix_.longitude = static_cast<float>(point.longitude);
        fix_.altitude = point.altitude;
        fix_.timestamp = point.time;
        status_ = LocationStatus::Running;
    }

    LocationStatus Status() const override { return status_; }
    LocationFix LastFix() const override { return fix_; }

  private:
    std::string path_;
    double speed_;
    SecondsClock clock_;
    std::vector<RoutePoint> points_;
    // Number of points already due, not the index of the current one; searching from here keeps
    // playback from going back.
    std::size_t next_ = 0;
    double started_at_ = 0;
    LocationStatus status_ = LocationStatus::Stopped;
    LocationFix fix_{};
};

} // namespace

std::unique_ptr<LocationService> MakeReplayLocationService(std::string path, double speed_factor,
                                                           SecondsClock clock) {
    return std::make_unique<ReplayLocationService>(std::move(path), speed_factor, std::move(clock));
}

} // namespace orvel
