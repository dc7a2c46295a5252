// Costs of the platform work that runs at start-up or once per frame: reading a replay route and
// an AR ray cast against the tracked planes.
#include "platform/ar.h"
#include "platform/route_file.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <string>

namespace {

// Two independent costs are measured here: parsing a route text and casting a ray at simulated AR
// planes. NmeaRoute makes the route in memory, one sentence per second of travel, so the parser is
// timed without file access. The AR benchmark sets up its session and planes before the loop and
// times the cast alone.
std::string NmeaRoute(int points) {
    std::string text;
    char body[128];
    for (int i = 0; i < points; ++i) {
        // Point 3,661 gets the time 01:01:01; after 86,400 points the clock starts again at
        // midnight.
        const int seconds = i % 60, minutes = (i / 60) % 60, hours = (i / 3600) % 24;
        std::snprintf(body, sizeof body,
                      "GPRMC,%02d%02d%02d.00,A,5545.%04d,N,03737.0000,E,0.5,90.0,010524,,,A", hours, minutes,
                      seconds, i % 10000);
        // The NMEA checksum is the XOR of the characters between the dollar sign and the asterisk,
        // so body holds neither of them. It is appended as two hex digits.
        unsigned sum = 0;
        for (const char* c = body; *c != 0; ++c)
            sum ^= static_cast<unsigned char>(*c);
        char line[160];
        std::snprintf(line, sizeof line, "$%s*%02X\r\n", body, sum);
        text += line;
    }
    return text;
}

void BM_ParseNmeaRoute(benchmark::State& state) {
    const std::string text = NmeaRoute(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(orvel::ParseRoute(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ParseNmeaRoute)->Arg(3600);

void BM_ArRaycast(benchmark::State& state) {
    orvel::SimulatedArConfig config;
    config.ground_plane = false;
    orvel::SimulatedArService ar(config);
    ar.StartSession();
    for (int i = 0; i < state.range(0); ++i) {
        orvel::TrackedPlane plane;
        // The planes step down by 0.1, from -1.0 for the first to -2.5 for the sixteenth, while x
        // cycles from 0 to 4.
        plane.pose.position = {static_cast<float>(i % 5), -1.0f - 0.1f * static_cast<float>(i), 2.0f};
        ar.AddPlane(plane);
    }
    ar.Update(0.016f);
    const glm::vec2 cross = ar.Camera().ScreenCenter();
    for (auto _ : state)
        benchmark::DoNotOptimize(ar.Raycast(cross));
}
BENCHMARK(BM_ArRaycast)->Arg(1)->Arg(16);

} // namespace

BENCHMARK_MAIN();
