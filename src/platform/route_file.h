// Reading a recorded route for replay: NMEA 0183 logs (RMC and GGA sentences) and GPX files
// (track, route and way points). File contents are untrusted: every line and number is checked,
// bad ones are dropped and counted. Plain functions, any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvel {

inline constexpr std::size_t kMaxRouteFileBytes = 16 * 1024 * 1024;
inline constexpr std::size_t kMaxNmeaLineBytes = 256; // the standard's limit is 82; logs add some slack
inline constexpr std::size_t kMaxRoutePoints = 500000;

struct RoutePoint {
    double time = 0; // seconds since 1970 (UTC); never decreases along a route
    double latitude = 0;
    double longitude = 0;
    float altitude = 0;
};

struct RouteParse {
    std::vector<RoutePoint> points;
    std::size_t rejected = 0; // lines or points that did not parse
};

RouteParse ParseNmeaRoute(std::string_view text);
RouteParse ParseGpxRoute(std::string_view text);
// Chooses GPX when the text starts with '<' (after blanks), NMEA otherwise.
RouteParse ParseRoute(std::string_view text);
// nullopt with *error when the file cannot be read or holds no point.
std::optional<RouteParse> LoadRouteFile(const std::string& path, std::string* error);

} // namespace orvel
