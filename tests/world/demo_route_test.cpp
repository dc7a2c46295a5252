// [World][Route] the demo race's GPX track walks through every zone of its world.
#include "platform/route_file.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

namespace orvel::test {
namespace {

// Checks that the track's times never run backwards and that each zone centre has a track point
// less than 3 m away. The distance is the haversine formula on a sphere, with the degrees turned
// into radians, and the test keeps the smallest one per zone. Only the points count, not the lines
// between them, so thinning out the track can fail the test.
double Metres(double lat1, double lon1, double lat2, double lon2) {
    constexpr double kEarth = 6371000.0, kRad = 3.14159265358979323846 / 180.0;
    const double a = std::sin((lat2 - lat1) * kRad / 2), b = std::sin((lon2 - lon1) * kRad / 2);
    const double h = a * a + std::cos(lat1 * kRad) * std::cos(lat2 * kRad) * b * b;
    return 2 * kEarth * std::asin(std::sqrt(h));
}

TEST(DemoRoute, TheTrackPassesWithinAFewMetresOfEveryZoneCentreInTimeOrder) {
    std::string error;
    const auto route = LoadRouteFile(std::string(ORVEL_SOURCE_DIR) + "/content/routes/demo_race.gpx", &error);
    ASSERT_TRUE(route) << error;
    ASSERT_GT(route->points.size(), 100u);
    EXPECT_EQ(route->rejected, 0u);
    // Equal times pass; only a step back fails.
    for (std::size_t i = 1; i < route->points.size(); ++i) ASSERT_GE(route->points[i].time, route->points[i - 1].time);

    std::ifstream in(std::string(ORVEL_SOURCE_DIR) + "/content/content.json");
    const nlohmann::json content = nlohmann::json::parse(in);
    const auto& zones = content["worlds"][0]["zones"];
    ASSERT_GE(zones.size(), 4u);
    for (const auto& zone : zones) {
        const double lat = zone["center"]["lat"], lon = zone["center"]["lon"];
        // Beyond any distance on Earth, so the first point replaces it.
        double nearest = 1e9;
        for (const auto& point : route->points)
            nearest = std::min(nearest, Metres(point.latitude, point.longitude, lat, lon));
        EXPECT_LT(nearest, 3.0) << "zone " << zone["zone_id"];
    }
}

} // namespace
} // namespace orvel::test
