// [App][Options] the client's command line.
#include "app/client_options.h"

#include <gtest/gtest.h>

namespace orvel {
namespace {

// The first call leaves out both test options to show their defaults, and the second sets them, so
// the two together cover given and absent values.
TEST(ClientOptions, ReadsEveryOptionAndDefaultsTheTestHostToTheHost) {
    std::string error;
    bool help = false;
    auto o = ParseClientOptions({"--host", "127.0.0.1:7000", "--prefs", "/tmp/p", "--headless", "--script", "s.txt",
                                 "--app", "OrvelDrone", "--size", "600x800", "--location", "fixed:55.7,37.6"},
                                error, help);
    // Fatal, because the result is dereferenced right below.
    ASSERT_TRUE(o) << error;
    EXPECT_EQ(o->host, "127.0.0.1:7000");
    EXPECT_EQ(o->test_host, "127.0.0.1:7000");
    EXPECT_FALSE(o->test_mode);
    EXPECT_EQ(o->prefs_dir, "/tmp/p");
    EXPECT_TRUE(o->headless);
    EXPECT_EQ(o->script, "s.txt");
    EXPECT_EQ(o->app, "OrvelDrone");
    EXPECT_EQ(o->width, 600);
    EXPECT_EQ(o->height, 800);
    // The location is kept as typed and also parsed, with the latitude first.
    EXPECT_EQ(o->location, "fixed:55.7,37.6");
    EXPECT_EQ(o->location_choice.kind, LocationChoice::Kind::Fixed);
    EXPECT_DOUBLE_EQ(o->location_choice.latitude, 55.7);
    EXPECT_DOUBLE_EQ(o->location_choice.longitude, 37.6);
    // The assignment replaces the whole result, so nothing from the first call carries over. The
    // brackets keep the colons of the IPv6 address apart from the one before the port.
    o = ParseClientOptions({"--test-host", "[::1]:5056", "--test-mode"}, error, help);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->test_host, "[::1]:5056");
    EXPECT_TRUE(o->test_mode);
}

TEST(ClientOptions, BadArgumentsAreNamed) {
    // Each case pairs arguments with the exact message. Several sit just outside a rule: 10x10 is
    // well formed but below 64, a latitude of 95 is above 90, a speed of 0 is the excluded bound,
    // and port 70000 is above 65535.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--host"}, "--host needs a value"},
        {{"--bogus"}, "unknown argument \"--bogus\""},
        {{"--size", "wide"}, "--size needs WIDTHxHEIGHT with each side 64..8192, got \"wide\""},
        {{"--size", "10x10"}, "--size needs WIDTHxHEIGHT with each side 64..8192, got \"10x10\""},
        {{"--location", "mars"},
         "unknown --location \"mars\" (gpsd, gpsd:HOST:PORT, fixed:LAT,LON or replay:FILE[@SPEED])"},
        {{"--location", "fixed:95,37"},
         "--location fixed:LAT,LON needs latitude -90..90 and longitude -180..180, got \"fixed:95,37\""},
        {{"--location", "fixed:55.7,"},
         "--location fixed:LAT,LON needs latitude -90..90 and longitude -180..180, got \"fixed:55.7,\""},
        {{"--location", "gpsd:localhost"}, "--location gpsd:HOST:PORT needs a host and a port 1..65535, got \"gpsd:localhost\""},
        {{"--location", "replay:/nonexistent/route.csv@2"},
         "--location replay:FILE: cannot read the route file \"/nonexistent/route.csv\""},
        {{"--location", "replay:route.csv@0"},
         "--location replay:FILE@SPEED needs a speed above 0 and up to 1000000, got \"replay:route.csv@0\""},
        {{"--host", "example.com"}, "--host needs HOST:PORT, [V6]:PORT or tls://HOST:PORT, got \"example.com\""},
        {{"--test-host", "[::1]:70000"},
         "--test-host needs HOST:PORT, [V6]:PORT or tls://HOST:PORT, got \"[::1]:70000\""},
    };
    for (const auto& [args, message] : cases) {
        // Fresh for each case, so a message left by the previous one cannot satisfy the
        // comparison.
        std::string error;
        bool help = false;
        EXPECT_FALSE(ParseClientOptions(args, error, help));
        EXPECT_EQ(error, message);
    }
    std::string error;
    bool help = false;
    // Help yields no options either, so a caller must look at the flag to tell it from a bad
    // argument.
    EXPECT_FALSE(ParseClientOptions({"--help"}, error, help));
    EXPECT_TRUE(help);
}

} // namespace
} // namespace orvel
