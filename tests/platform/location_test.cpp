/*
 * Checks the location services that need no receiver: a replayed NMEA file, a fixed point and a
 * scripted fake. They share one life cycle: nothing is reported before Start, Poll moves the
 * service forward, and LastFix holds the latest position. The replay tests move a clock by hand,
 * so they check route timing without waiting.
 */
#include "nmea.h"
#include "platform/location.h"
#include "test_support.h"

#include <fstream>
#include <gtest/gtest.h>

namespace orvel {
namespace {

// Holds a route of three points, ten seconds and one minute of latitude apart, and the clock that
// the replay reads. A test that wants the file must call WriteRoute before Start.
class ReplayTest : public ::testing::Test {
  protected:
    void WriteRoute() {
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before a service opens it.
        std::ofstream(path_) << test::Rmc("120000", "5545.0000", 'N', "03737.0000", 'E') << "\n"
                             << test::Rmc("120010", "5546.0000", 'N', "03737.0000", 'E') << "\n"
                             << test::Rmc("120020", "5547.0000", 'N', "03737.0000", 'E') << "\n";
    }
    std::unique_ptr<LocationService> Make(double speed) {
        // The lambda reads now_ through this, so the service must not outlive the fixture; the
        // tests keep it in a local variable.
        return MakeReplayLocationService(path_, speed, [this] { return now_; });
    }
    // Must stay declared before path_, whose initializer calls dir_.File.
    test::TempDir dir_;
    std::string path_ = dir_.File("route.nmea");
    // The start value is unrelated to the route's 12:00:00, because only the time elapsed since
    // Start counts.
    double now_ = 1000;
};

TEST_F(ReplayTest, the_route_plays_at_its_own_timestamps) {
    WriteRoute();
    auto location = Make(1.0);
    EXPECT_EQ(location->LastFix().latitude, 0.0f);
    location->Start();
    EXPECT_EQ(location->Status(), LocationStatus::Running);
    // 5545.0000 means 55 degrees and 45 minutes, and 55 + 45 / 60 = 55.75.
    EXPECT_FLOAT_EQ(location->LastFix().latitude, 55.75f);
    // The second point is due at 10 seconds, so 9.9 must still give the first one and the next 0.1
    // brings the change.
    now_ += 9.9;
    location->Poll();
    EXPECT_FLOAT_EQ(location->LastFix().latitude, 55.75f);
    now_ += 0.1;
    location->Poll();
    EXPECT_FLOAT_EQ(location->LastFix().latitude, 55.766666f);
    now_ += 100; // past the end: the last fix stays
    location->Poll();
    EXPECT_FLOAT_EQ(location->LastFix().latitude, 55.783333f);
    EXPECT_EQ(location->Status(), LocationStatus::Running);
    // The sentences carry the date 2024-05-01, whose midnight in UTC is 1714521600; the last one
    // is stamped 12:00:20, so the fix has route time and not the test clock's.
    EXPECT_DOUBLE_EQ(location->LastFix().timestamp, 1714521600.0 + 12 * 3600 + 20);
}

TEST_F(ReplayTest, a_speed_factor_compresses_the_route) {
    WriteRoute();
    auto location = Make(10.0);
    location->Start();
    now_ += 1.0; // ten route seconds
    location->Poll();
    EXPECT_FLOAT_EQ(location->LastFix().latitude, 55.766666f);
}

TEST_F(ReplayTest, a_missing_file_fails_the_service_with_a_log_line) {
    test::LogCapture log;
    // WriteRoute was not called, so the path names no file, and the failure shows in the status
    // after Start.
    auto location = Make(1.0);
    location->Start();
    EXPECT_EQ(location->Status(), LocationStatus::Failed);
    EXPECT_EQ(location->LastFix().latitude, 0.0f);
    EXPECT_TRUE(log.Contains("cannot replay"));
}

TEST(PlatformLocation, a_fixed_point_runs_from_start_and_stop_keeps_the_fix) {
    auto location = MakeFixedLocationService(55.75f, 37.62f);
    EXPECT_EQ(location->Status(), LocationStatus::Stopped);
    // The point is known from construction but must not be visible until Start.
    EXPECT_EQ(location->LastFix().latitude, 0.0f);
    location->Start();
    EXPECT_EQ(location->Status(), LocationStatus::Running);
    EXPECT_FLOAT_EQ(location->LastFix().longitude, 37.62f);
    location->Stop();
    EXPECT_EQ(location->Status(), LocationStatus::Stopped);
    EXPECT_FLOAT_EQ(location->LastFix().latitude, 55.75f);
}

TEST(PlatformLocation, the_compass_and_gyroscope_switches_are_kept) {
    auto location = MakeFixedLocationService(1, 2);
    EXPECT_FALSE(location->CompassEnabled());
    location->SetCompassEnabled(true);
    location->SetGyroEnabled(true);
    // Switching the gyroscope on and off again must leave the compass switch as it was.
    location->SetGyroEnabled(false);
    EXPECT_TRUE(location->CompassEnabled());
    EXPECT_FALSE(location->GyroEnabled());
}

TEST(PlatformLocation, the_fake_follows_its_script_one_poll_at_a_time) {
    FakeLocationService location;
    FakeLocationService::Step running{LocationStatus::Running, true, {55.0f, 37.0f, 0, 0}};
    location.ScriptSteps({{LocationStatus::Initialising}, running});
    location.Poll(); // not started: the script waits
    EXPECT_EQ(location.Status(), LocationStatus::Stopped);
    location.Start();
    // Start gives Initialising without using up a step: the first Poll takes the scripted
    // Initialising, and the second takes Running with its fix.
    EXPECT_EQ(location.Status(), LocationStatus::Initialising);
    location.Poll();
    EXPECT_EQ(location.Status(), LocationStatus::Initialising);
    location.Poll();
    EXPECT_EQ(location.Status(), LocationStatus::Running);
    EXPECT_EQ(location.LastFix().latitude, 55.0f);
    location.Poll(); // script done: stays
    EXPECT_EQ(location.Status(), LocationStatus::Running);
    location.Stop();
    EXPECT_EQ(location.start_count(), 1);
    EXPECT_EQ(location.stop_count(), 1);
}

TEST(PlatformLocation, the_fake_can_fail_at_start) {
    FakeLocationService location;
    location.SetStartStatus(LocationStatus::Failed);
    location.Start();
    EXPECT_EQ(location.Status(), LocationStatus::Failed);
}

} // namespace
} // namespace orvel
