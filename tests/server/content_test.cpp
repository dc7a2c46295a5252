// The demo content and the checks on every value of a content file.
#include "server_test_support.h"

#include "protocol/geo.h"
#include "server/content_loader.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

namespace orvel::server {
namespace {

TEST(ServerContent, TheDemoRaceHasAWorldZonesItemsOfSeveralKindsAndPictures) {
    Content c;
    std::string error;
    ASSERT_TRUE(LoadContent(testing::SourceDir() + "/content", c, error)) << error;
    ASSERT_EQ(c.worlds.size(), 1u);
    EXPECT_GT(c.worlds[0].center.z, 7.0e6f) << "Moscow lies far north of the equator";
    // The bounds are measured from the world centre, so the western edge is negative and the
    // northern one positive. The centre itself is kept in absolute Mercator metres.
    EXPECT_LT(c.worlds[0].min_x, 0.f);
    EXPECT_GT(c.worlds[0].max_z, 0.f);
    ASSERT_EQ(c.zones.size(), 8u);
    for (const auto& z : c.zones) {
        // Zone centres are also relative to the world centre. An absolute position would be in the
        // millions and fail this limit at once.
        EXPECT_LT(std::abs(z.center.x), 1000.f) << z.name;
        EXPECT_LT(std::abs(z.center.z), 1000.f) << z.name;
    }
    EXPECT_FALSE(c.zones[3].visible);
    EXPECT_FALSE(c.zones[2].help) << "absent bars stay absent";
    std::set<std::int32_t> kinds;
    // The set drops repeated types, so this counts different kinds and not items.
    for (const auto& i : c.items) kinds.insert(i.type);
    EXPECT_GE(kinds.size(), 6u);
    ASSERT_EQ(c.races.size(), 2u);
    // The cover holds the bytes of the picture, not its file name; a size above 100 tells the two
    // apart.
    EXPECT_GT(c.races[0].cover.size(), 100u);
    EXPECT_LE(c.races[0].cover.size(), kMaxPictureBytes);
    EXPECT_TRUE(c.zones[0].segments[0].picture);
    EXPECT_TRUE(c.races[1].under_construction);
}

TEST(ServerContent, ZonePositionsAreTheDoublePrecisionDifferenceFromTheWorldCentre) {
    Content c;
    std::string error;
    ASSERT_TRUE(LoadContent(testing::SourceDir() + "/content", c, error)) << error;
    // zone 0 lies at 55.7312, 37.6035; the world centre at 55.7290, 37.6010.
    const double x = MercatorProjection::lonToX(37.6035) - MercatorProjection::lonToX(37.6010);
    // The subtraction is done in doubles and only the small result is stored as a float. Below
    // 1000 m a float is finer than a tenth of a millimetre, well inside the tolerance of 1e-3,
    // whereas near 7.5e6 its steps are half a metre.
    const double z = MercatorProjection::latToY(55.7312) - MercatorProjection::latToY(55.7290);
    EXPECT_NEAR(c.zones[0].center.x, x, 1e-3);
    EXPECT_NEAR(c.zones[0].center.z, z, 1e-3) << "floats near 7.5e6 m would be off by up to half a metre";
    EXPECT_EQ(c.zones[3].kind, ZoneRecord::Kind::Radiation);
    EXPECT_EQ(c.races[0].race_minutes, 120);
}

TEST(ServerContent, RaceStartsCountedInDaysLieAfterTheDayOfSeeding) {
    std::tm christmas_eve{};
    // A tm counts years from 1900 and months from 0, so 11 is December.
    christmas_eve.tm_year = 2026 - 1900;
    christmas_eve.tm_mon = 11;
    christmas_eve.tm_mday = 24;
    christmas_eve.tm_hour = 12;
    // A negative value lets mktime work out whether summer time applies. Together with the noon
    // hour this keeps the local date on the 24th.
    christmas_eve.tm_isdst = -1;
    Content c;
    std::string error;
    ASSERT_TRUE(LoadContent(testing::SourceDir() + "/content", c, error, std::mktime(&christmas_eve))) << error;
    ASSERT_EQ(c.races.size(), 2u);
    EXPECT_EQ(c.races[0].start_time, "2026-12-24T10:00:00") << "the demo race is on the day of seeding";
    // Seven days lead from the 24th to the 31st of December and the other 23 into January, so both
    // the month and the year have to roll over.
    EXPECT_EQ(c.races[1].start_time, "2027-01-23T21:00:00") << "thirty days later, across the year's end";
}

// Each test gets a scratch folder with the demo pictures and a parsed copy of the good content.
// LoadWith writes a changed copy there and loads it, so a test names only the value it breaks.
class BrokenContent : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test programs running at the same time out of each other's folder.
        // Removing the folder first clears what an interrupted run with the same id may have left.
        dir_ = std::filesystem::temp_directory_path() / ("orvel-content-" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        const auto src = std::filesystem::path(testing::SourceDir()) / "content";
        for (const auto& e : std::filesystem::directory_iterator(src))
            if (e.path().extension() == ".png") std::filesystem::copy_file(e.path(), dir_ / e.path().filename());
        // A picture of the largest size allowed (only its signature is looked at).
        std::string big(kMaxPictureBytes, '\0');
        // Eight zero bytes are replaced by the eight bytes of the PNG signature, so the size stays
        // exactly at the limit.
        big.replace(0, 8, "\x89PNG\r\n\x1a\n");
        std::ofstream(dir_ / "big.png", std::ios::binary) << big;
        std::ifstream in(src / "content.json");
        good_ = nlohmann::json::parse(in);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string LoadWith(const std::function<void(nlohmann::json&)>& change) {
        // The change is made on a copy, so good_ stays intact and cases cannot add up.
        nlohmann::json j = good_;
        change(j);
        // The temporary stream closes at the end of this statement, so the file is complete before
        // LoadContent opens it.
        std::ofstream(dir_ / "content.json") << j.dump();
        Content c;
        std::string error;
        return LoadContent(dir_.string(), c, error) ? std::string("loaded") : error;
    }

    std::filesystem::path dir_;
    nlohmann::json good_;
};

TEST_F(BrokenContent, EveryBadValueIsRefusedWithItsPlace) {
    // The unchanged content has to load first; otherwise the cases below could fail for a reason
    // other than their own change.
    EXPECT_EQ(LoadWith([](nlohmann::json&) {}), "loaded");
    struct Case {
        const char* expect;
        std::function<void(nlohmann::json&)> change;
    };
    // Each text is only a part of the expected message, so the path in front of it may be left
    // out.
    const Case cases[] = {
        {"zones[0].help: out of range", [](auto& j) { j["worlds"][0]["zones"][0]["help"] = 101; }},
        {"zones[0].help: expected an integer", [](auto& j) { j["worlds"][0]["zones"][0]["help"] = "a lot"; }},
        {"zones[1].zone_id: out of range", [](auto& j) { j["worlds"][0]["zones"][1]["zone_id"] = 256; }},
        {"zones[1].zone_id: repeated", [](auto& j) { j["worlds"][0]["zones"][1]["zone_id"] = 0; }},
        {"zones[0].name: missing", [](auto& j) { j["worlds"][0]["zones"][0].erase("name"); }},
        {"center.lat: out of range", [](auto& j) { j["worlds"][0]["center"]["lat"] = 91; }},
        {"items[0].type: unknown name", [](auto& j) { j["worlds"][0]["zones"][0]["items"][0]["type"] = "Dragon"; }},
        {"items[0].type: players are not content",
         [](auto& j) { j["worlds"][0]["zones"][0]["items"][0]["type"] = "User"; }},
        {"segments[0].picture: must be a plain file name",
         [](auto& j) { j["worlds"][0]["zones"][0]["segments"][0]["picture"] = "../../etc/passwd"; }},
        {"races[0].cover: cannot read", [](auto& j) { j["races"][0]["cover"] = "missing.png"; }},
        {"races[0].start_time: expected", [](auto& j) { j["races"][0]["start_time"] = "2026-13-14T10:00:00"; }},
        {"races[0].start_time: expected +DAYS HH:MM:SS", [](auto& j) { j["races"][0]["start_time"] = "+1 25:00:00"; }},
        {"races[0].start_time: expected +DAYS HH:MM:SS", [](auto& j) { j["races"][0]["start_time"] = "+9999 10:00:00"; }},
        {"races[0].start_time: expected +DAYS HH:MM:SS", [](auto& j) { j["races"][0]["start_time"] = "+1 10:00:00x"; }},
        {"races[0].world: no such world", [](auto& j) { j["races"][0]["world"] = 42; }},
        {"worlds[0].zones[0] (checkpoint 1): the zone card answer would be",
         [](auto& j) {
             auto& segments = j["worlds"][0]["zones"][0]["segments"];
             // Each picture is within its own limit, so the refusal must come from the size of the
             // whole answer. The double braces build an object with one key; a single pair would
             // add an array of two strings.
             for (int i = 0; i < 4; ++i) segments.push_back({{"picture", "big.png"}});
         }},
        {"races[1] (id 2): with this race the race list answer would be",
         [](auto& j) {
             // Both races get two pictures of the largest size. The message names races[1], so the
             // first race still fits and the second one takes the sum over the limit.
             for (auto& r : j["races"]) r["cover"] = r["map"] = "big.png";
         }},
        {"zones[3].size: missing", [](auto& j) { j["worlds"][0]["zones"][3].erase("size"); }},
        {"zones[0].kind: expected event, radiation or crystalls", [](auto& j) { j["worlds"][0]["zones"][0]["kind"] = "lava"; }},
        {"zones[0].radius: out of range", [](auto& j) { j["worlds"][0]["zones"][0]["radius"] = 0; }},
        {"races[0].max_speed: out of range", [](auto& j) { j["races"][0]["max_speed"] = 0; }},
        {"bounds: must surround the centre",
         [](auto& j) { j["worlds"][0]["bounds"]["north_east"] = j["worlds"][0]["bounds"]["south_west"]; }},
    };
    for (const auto& c : cases) {
        const std::string error = LoadWith(c.change);
        EXPECT_NE(error.find(c.expect), std::string::npos) << "expected '" << c.expect << "', got: " << error;
    }
    // The name ends in .png but the content starts like a GIF, so the refusal rests on the first
    // bytes and not on the extension.
    std::ofstream(dir_ / "not_a_picture.png") << "GIF89a";
    EXPECT_NE(LoadWith([](auto& j) { j["races"][0]["map"] = "not_a_picture.png"; }).find("neither PNG nor JPEG"),
              std::string::npos);
    // Written directly, because LoadWith dumps a parsed value and so cannot produce cut-off JSON.
    std::ofstream(dir_ / "content.json") << "{\"worlds\": [";
    Content c;
    std::string error;
    EXPECT_FALSE(LoadContent(dir_.string(), c, error));
    EXPECT_NE(error.find("not valid JSON"), std::string::npos);
}

} // namespace
} // namespace orvel::server
