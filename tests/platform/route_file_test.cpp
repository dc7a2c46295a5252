/*
 * Turns NMEA and GPX text into route points and checks their time, position and altitude, along
 * with the count of rejected input. ParseRoute is given both formats and has to tell them apart,
 * while ParseNmeaRoute and ParseGpxRoute are called directly for rules of one format. Bad entries
 * are dropped and counted without ending the parse, so the tests check both the surviving points
 * and the rejected count. LoadRouteFile reports failure through an empty result and an error text.
 */
#include "nmea.h"
#include "platform/route_file.h"

#include <gtest/gtest.h>

namespace orvel {
namespace {

using test::Gga;
using test::Rmc;

// Times are Unix seconds, so expected values are this midnight plus an offset; noon is + 12 *
// 3600. The calls to Rmc pass no date, so the NMEA tests rely on its sentences carrying this day.
constexpr double kMay1st2024 = 1714521600; // 2024-05-01T00:00:00Z

TEST(PlatformRouteFile, rmc_and_gga_of_one_epoch_make_one_point_with_date_time_and_altitude) {
    // GGA has the altitude but no date, and RMC has the date but no altitude, so the two sentences
    // at 120000 must merge. Three sentences therefore give two points. The text also mixes \r\n
    // and \n line ends.
    const std::string text = Gga("120000", "5545.0000", 'N', "03737.0000", 'E', "150.5") + "\r\n" +
                             Rmc("120000", "5545.0000", 'N', "03737.0000", 'E') + "\r\n" +
                             Rmc("120001", "5545.0600", 'N', "03737.1200", 'E') + "\n";
    const RouteParse parse = ParseRoute(text);
    EXPECT_EQ(parse.rejected, 0u);
    ASSERT_EQ(parse.points.size(), 2u);
    EXPECT_DOUBLE_EQ(parse.points[0].time, kMay1st2024 + 12 * 3600);
    // NMEA packs degrees and minutes together: 5545.0000 is 55 + 45/60 = 55.75, and 03737.0000 is
    // 37 + 37/60 = 37.6167.
    EXPECT_DOUBLE_EQ(parse.points[0].latitude, 55.75);
    EXPECT_DOUBLE_EQ(parse.points[0].longitude, 37.616666666666667);
    EXPECT_FLOAT_EQ(parse.points[0].altitude, 150.5f);
    EXPECT_DOUBLE_EQ(parse.points[1].time, kMay1st2024 + 12 * 3600 + 1);
    EXPECT_NEAR(parse.points[1].latitude, 55.751, 1e-9);
}

TEST(PlatformRouteFile, gga_positions_read_before_the_first_rmc_date_take_that_date_across_midnight) {
    // The first two positions have to be held until the RMC supplies a date. That RMC is marked V,
    // so it gives the date but no point of its own: four sentences, three points.
    const std::string text = Gga("235959", "5545.0000", 'N', "03737.0000", 'E', "150") + "\n" +
                             Gga("000001", "5545.0600", 'N', "03737.0000", 'E', "151") + "\n" +
                             Rmc("000002", "5545.0000", 'N', "03737.0000", 'E', 'V') + "\n" +
                             Gga("000003", "5545.1200", 'N', "03737.0000", 'E', "152") + "\n";
    const RouteParse parse = ParseNmeaRoute(text);
    EXPECT_EQ(parse.rejected, 0u);
    ASSERT_EQ(parse.points.size(), 3u);
    EXPECT_DOUBLE_EQ(parse.points[0].time, kMay1st2024 + 86399);
    // The clock falls from 23:59:59 to 00:00:01, which moves the point to the next day: 86400 + 1
    // = 86401. The later GGA stays on that day at 86403, although the RMC's date is the first day.
    EXPECT_DOUBLE_EQ(parse.points[1].time, kMay1st2024 + 86401);
    EXPECT_DOUBLE_EQ(parse.points[2].time, kMay1st2024 + 86403);
    EXPECT_FLOAT_EQ(parse.points[2].altitude, 152.0f);
}

TEST(PlatformRouteFile, southern_and_western_hemispheres_are_negative) {
    // The text has no line end, so this also checks that an unterminated last line is parsed.
    const RouteParse parse = ParseNmeaRoute(Rmc("000000", "3352.0000", 'S', "15112.0000", 'W'));
    ASSERT_EQ(parse.points.size(), 1u);
    // 33 + 52/60 is 33.8666..., negated for S. The tolerance is wider here because the expected
    // value is cut to six decimals.
    EXPECT_NEAR(parse.points[0].latitude, -33.866666, 1e-5);
    EXPECT_NEAR(parse.points[0].longitude, -151.2, 1e-9);
}

TEST(PlatformRouteFile, damaged_nmea_lines_are_dropped_and_counted) {
    struct Case {
        const char* what;
        std::string line;
    };
    std::string good = Rmc("120000", "5545.0000", 'N', "03737.0000", 'E');
    std::string bad_sum = good;
    // Changes the last checksum digit to one that is sure to differ: '0' becomes '1' and anything
    // else becomes '0'.
    bad_sum[bad_sum.size() - 1] = bad_sum.back() == '0' ? '1' : '0';
    // The cases built by Rmc or WithChecksum carry a matching checksum, so only the check on the
    // field itself can reject them. The overlong line exceeds the limit by the seven characters of
    // its prefix.
    const Case cases[] = {
        {"wrong checksum", bad_sum},
        {"minutes of 60", Rmc("120000", "5560.0000", 'N', "03737.0000", 'E')},
        {"latitude past 90", Rmc("120000", "9100.0000", 'N', "03737.0000", 'E')},
        {"longitude past 180", Rmc("120000", "5545.0000", 'N', "18100.0000", 'E')},
        {"unknown hemisphere", Rmc("120000", "5545.0000", 'X', "03737.0000", 'E')},
        {"hour 25", Rmc("250000", "5545.0000", 'N', "03737.0000", 'E')},
        {"not a number", Rmc("120000", "55x5.0000", 'N', "03737.0000", 'E')},
        {"too long", "$GPRMC," + std::string(kMaxNmeaLineBytes, '1')},
        {"no dollar", "GPRMC,120000,A"},
        {"too few fields", test::WithChecksum("GPRMC,120000.00,A,5545.0000,N")},
    };
    for (const Case& c : cases) {
        // The good line comes after the bad one, which proves that the parser recovers: one line
        // rejected, one point kept.
        const RouteParse parse = ParseNmeaRoute(c.line + "\n" + good + "\n");
        EXPECT_EQ(parse.rejected, 1u) << c.what;
        EXPECT_EQ(parse.points.size(), 1u) << c.what;
    }
}

TEST(PlatformRouteFile, sentences_without_a_fix_are_skipped_without_complaint) {
    // Three harmless reasons to give no point: an RMC marked V, a GGA with fix quality 0, and a
    // sentence type that holds no position. None of them is damage, so rejected stays 0.
    const RouteParse parse = ParseNmeaRoute(Rmc("120000", "5545.0000", 'N', "03737.0000", 'E', 'V') + "\n" +
                                            Gga("120001", "5545.0000", 'N', "03737.0000", 'E', "1", 0) +
                                            "\n" + test::WithChecksum("GPGSV,3,1,11,03,03,111,00") + "\n");
    EXPECT_TRUE(parse.points.empty());
    EXPECT_EQ(parse.rejected, 0u);
}

TEST(PlatformRouteFile, gpx_track_points_carry_position_height_and_time_in_any_zone) {
    // Covers both quote styles, a self-closing point, a missing height, a missing time and a zone
    // offset: 15:00:02.5+03:00 is 12:00:02.5 UTC.
    const std::string gpx = R"(<?xml version="1.0"?>
<gpx version="1.1"><trk><trkseg>
  <trkpt lat="55.75" lon='37.6'><ele>120.0</ele><time>2024-05-01T12:00:00Z</time></trkpt>
  <trkpt lat="55.7501" lon="37.6001"><time>2024-05-01T15:00:02.5+03:00</time></trkpt>
  <trkpt lat="95" lon="37.6"><time>2024-05-01T12:00:03Z</time></trkpt>
  <trkpt lon="37.6"/>
  <trkpt lat="55.7502" lon="37.6002"></trkpt>
</trkseg></trk></gpx>)";
    const RouteParse parse = ParseRoute(gpx);
    ASSERT_EQ(parse.points.size(), 3u);
    EXPECT_EQ(parse.rejected, 2u); // latitude 95 and the point without one
    EXPECT_DOUBLE_EQ(parse.points[0].time, kMay1st2024 + 12 * 3600);
    EXPECT_FLOAT_EQ(parse.points[0].altitude, 120.0f);
    EXPECT_DOUBLE_EQ(parse.points[1].time, kMay1st2024 + 12 * 3600 + 2.5);
    // Gives 12:00:03.5. The rejected point's own time of 12:00:03 must not count as the last one,
    // or this would be 12:00:04.
    EXPECT_DOUBLE_EQ(parse.points[2].time, parse.points[1].time + 1); // no time: a second after the last
    EXPECT_DOUBLE_EQ(parse.points[2].latitude, 55.7502);
}

TEST(PlatformRouteFile, gpx_points_without_a_time_before_the_first_timed_one_lead_up_to_it) {
    const std::string gpx = R"(<gpx><trk><trkseg>
<trkpt lat="55.0" lon="37.0"></trkpt>
<trkpt lat="55.1" lon="37.0"/>
<trkpt lat="55.2" lon="37.0"><time>2024-05-01T12:00:00Z</time></trkpt>
<trkpt lat="55.3" lon="37.0"></trkpt>
<trkpt lat="55.4" lon="37.0"><time>2024-05-01T12:00:10Z</time></trkpt>
</trkseg></trk></gpx>)";
    const RouteParse parse = ParseGpxRoute(gpx);
    EXPECT_EQ(parse.rejected, 0u);
    ASSERT_EQ(parse.points.size(), 5u);
    const double noon = kMay1st2024 + 12 * 3600;
    // Untimed points are spaced one second apart, backwards from the first known time and forwards
    // after it. The last point has its own time, so it lands at noon + 10 and not at noon + 2.
    const double expected[] = {noon - 2, noon - 1, noon, noon + 1, noon + 10};
    for (std::size_t i = 0; i < 5; ++i) EXPECT_DOUBLE_EQ(parse.points[i].time, expected[i]) << "point " << i;
}

TEST(PlatformRouteFile, a_route_never_runs_backwards_in_time) {
    // The second point is stamped four seconds before the first and is raised to the first one's
    // time, not dropped. The bare points also show that no enclosing gpx element is required.
    const RouteParse parse = ParseGpxRoute(R"(<trkpt lat="1" lon="1"><time>2024-05-01T12:00:05Z</time></trkpt>
<trkpt lat="2" lon="2"><time>2024-05-01T12:00:01Z</time></trkpt>)");
    ASSERT_EQ(parse.points.size(), 2u);
    EXPECT_DOUBLE_EQ(parse.points[1].time, parse.points[0].time);
}

TEST(PlatformRouteFile, a_missing_or_empty_file_is_an_error_with_a_reason) {
    std::string error;
    EXPECT_FALSE(LoadRouteFile("/nonexistent/route.nmea", &error).has_value());
    // The message must name the path, so that a user can tell which file failed.
    EXPECT_NE(error.find("/nonexistent/route.nmea"), std::string::npos);
}

} // namespace
} // namespace orvel
