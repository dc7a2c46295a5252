// The gpsd client against the real gpsd, fed a short NMEA route by gpsfake on a loopback port.
#include "nmea.h"
#include "platform/location.h"
#include "test_support.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <set>

namespace orvel {
namespace {

TEST(PlatformGpsd, fixes_from_gpsd_arrive_through_libgps) {
    ASSERT_TRUE(std::filesystem::exists("/usr/bin/gpsfake"))
        << "gpsfake missing: run scripts/setup (gpsd-clients)";
    ASSERT_TRUE(std::filesystem::exists("/usr/sbin/gpsd")) << "gpsd missing: run scripts/setup (gpsd)";
    test::TempDir dir;
    const std::string route = dir.File("route.nmea");
    {
        std::ofstream out(route);
        const char* minutes[] = {"5545.0000", "5545.0600", "5545.1200", "5545.1800"};
        for (int i = 0; i < 4; ++i) {
            const std::string time = "12000" + std::to_string(i);
            out << test::Gga(time, minutes[i], 'N', "03737.0000", 'E', "150.0") << "\r\n"
                << test::Rmc(time, minutes[i], 'N', "03737.0000", 'E') << "\r\n";
        }
    }
    const std::string path =
        std::string("/usr/sbin:/usr/bin:/sbin:/bin:") + (std::getenv("PATH") ? std::getenv("PATH") : "");
    ::setenv("PATH", path.c_str(), 1);
    // The port was free when asked for, but another test running beside this one may take it
    // before gpsd binds it: a gpsd that never answers is started again on another port.
    std::optional<test::ChildProcess> gpsfake;
    decltype(MakeGpsdLocationService("", "")) location;
    std::set<float> latitudes;
    bool arrived = false;
    std::string log;
    for (int attempt = 0; attempt < 3 && !arrived; ++attempt) {
        const std::string port = std::to_string(test::FreeLoopbackPort());
        // gpsfake is a Python script that needs Debian's own python3 (python3-gps).
        gpsfake.emplace(std::vector<std::string>{"/usr/bin/python3", "/usr/bin/gpsfake", "-q", "-c", "0.05", "-P", port, route},
                        dir.File("gpsfake-" + std::to_string(attempt) + ".log"));
        ASSERT_TRUE(gpsfake->started());
        location = MakeGpsdLocationService("127.0.0.1", port);
        latitudes.clear();
        arrived = test::WaitFor([&] {
            if (location->Status() == LocationStatus::Stopped || location->Status() == LocationStatus::Failed)
                location->Start(); // gpsd may not listen yet
            location->Poll();
            if (location->Status() == LocationStatus::Running) latitudes.insert(location->LastFix().latitude);
            return latitudes.size() >= 2;
        });
        std::ifstream log_file(dir.File("gpsfake-" + std::to_string(attempt) + ".log"));
        log += "attempt " + std::to_string(attempt + 1) + " on port " + port + ":\n" +
               std::string((std::istreambuf_iterator<char>(log_file)), std::istreambuf_iterator<char>());
    }
    ASSERT_TRUE(arrived) << "no fixes from gpsfake; its output:\n" << log;
    for (const float latitude : latitudes) {
        const float minutes = (latitude - 55.0f) * 60.0f;
        EXPECT_TRUE(std::fabs(minutes - 45.0f) < 0.2f) << latitude; // one of the route's points
    }
    EXPECT_NEAR(location->LastFix().longitude, 37.616667f, 1e-4f);
    EXPECT_GT(location->LastFix().timestamp, 1714521600.0);
    location->Stop();
    EXPECT_EQ(location->Status(), LocationStatus::Stopped);
}

TEST(PlatformGpsd, a_closed_port_fails_the_service_with_a_log_line) {
    test::LogCapture log;
    auto location = MakeGpsdLocationService("127.0.0.1", std::to_string(test::FreeLoopbackPort()));
    location->Start();
    EXPECT_EQ(location->Status(), LocationStatus::Failed);
    EXPECT_TRUE(log.Contains("cannot reach gpsd"));
    EXPECT_EQ(location->LastFix().latitude, 0.0f);
}

} // namespace
} // namespace orvel
