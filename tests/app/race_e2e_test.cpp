// [App][EndToEnd][Race] the real client program, headless and scripted, in the race scene: against
// the real server (join, the demo route replayed with the server announcing and leaving zones, the
// AR view of the first zone with the server's content, walking out of it, back to the front end), and
// against the play stand-in for the whole zone flow (narration, the AR button, the AR view, the
// plane, the zone's items, leaving the zone back to the map).
#include "play_stub.h"
#include "server_process.h"
#include "test_accounts.h"
#include "support/child_process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace orvel {
namespace {

using server::testing::ServerProcess;
using namespace std::chrono_literals;

constexpr const char* kEmail = "walker@example.org";
constexpr const char* kPassword = "Маршрут-7";

// Starts the server and registers the walking player on it.
void StartWithPlayer(ServerProcess& server) {
    std::string error;
    ASSERT_TRUE(server.Start(error)) << error;
    ASSERT_TRUE(server::testing::RegisterAccount(server, kEmail, kPassword, "Ходокова Мария Ивановна", error, "Москва"))
        << error;
}

const std::string kLogIn = "log Connect to photon Succes\nclick Button_Enter\n"
                           "type InputLoginAutorization " + std::string(kEmail) + "\n"
                           "type InputPasswordAutorization " + std::string(kPassword) + "\n"
                           "click Button_Login_Ok\n";
// After the login, into the race catalogue; then from its first card into that race's scene.
const std::string kOpenRaces = kLogIn + "expect Button_Start shown\nclick Button_Start\n";
const std::string kJoinFirstRace = "click RaceCard_0/RaceDeatils\nexpect WiRaceDetail shown\nclick ButtonPlay\n"
                                   "expect-scene Game\n";

// Runs `orvel --headless` with a script in dir; the exit status and the client's output.
std::pair<std::optional<int>, std::string> RunClient(const std::filesystem::path& dir, std::uint16_t port,
                                                     const std::string& location, const std::string& script,
                                                     std::vector<std::string> extra = {}) {
    const std::string path = (dir / "race.script").string();
    std::ofstream(path) << script;
    const std::string output = (dir / "race.log").string();
    std::vector<std::string> args{std::string(ORVEL_BIN_DIR) + "/orvel", "--headless", "--host",
                                  "127.0.0.1:" + std::to_string(port), "--prefs", (dir / "prefs").string(),
                                  "--location", location, "--script", path};
    args.insert(args.end(), extra.begin(), extra.end());
    test::ChildProcess client;
    std::string error;
    EXPECT_TRUE(client.Start(args, output, error)) << error;
    auto code = client.Wait(120s);
    if (!code) client.Stop(SIGKILL);
    return {code, test::ReadTextFile(output)};
}

TEST(RaceEndToEnd, AgainstTheServerAJoinedPlayerWalksTheDemoRouteAndGoesBackToTheFrontEnd) {
    ServerProcess server(ORVEL_BIN_DIR, std::string(ORVEL_SOURCE_DIR) + "/content");
    ASSERT_NO_FATAL_FAILURE(StartWithPlayer(server));
    const std::string script = kOpenRaces + "expect RaceCard_0/RaceTitle Кибер-забег в Парке Горького\n" +
                               kJoinFirstRace + "expect BU_Activate_Arcore shown\n"
                               "log first position sent\nlog sound model 2\nlog activate arcore button model 2 inter 1\n"
                               "log user leave zone\n"
                               // Leaving a race the server plays shows its result first.
                               "press Escape 0.2\nexpect WiFinalScore shown\nclick ButtonDyclar\n"
                               "click ButtonEndGame\nexpect-scene Start_Scene\nquit\n";
    const auto [code, output] = RunClient(server.dir(), server.port(),
                                          "replay:" + std::string(ORVEL_SOURCE_DIR) + "/content/routes/demo_race.gpx@20",
                                          script);
    ASSERT_EQ(code, 0) << output;
    EXPECT_NE(output.find("map factors"), std::string::npos);
}

TEST(RaceEndToEnd, AgainstTheServerAPlayerInTheFirstZoneOpensItInTheArViewAndWalksOutOfIt) {
    ServerProcess server(ORVEL_BIN_DIR, std::string(ORVEL_SOURCE_DIR) + "/content");
    ASSERT_NO_FATAL_FAILURE(StartWithPlayer(server));
    // Standing at the centre of the demo race's first zone (content/content.json).
    const std::string script = kOpenRaces + kJoinFirstRace + "log activate arcore button model 2 inter 1\n"
                               "click BU_Activate_Arcore\nlog unpacked with\nlog ARCore_Pose\n"
                               "expect BU_Activate_Map shown\n"
                               // Walking back out of the zone with the phone: the server says it is left.
                               "press S 25\nlog user leave zone\nexpect BU_Activate_Arcore shown\nquit\n";
    const auto [code, output] = RunClient(server.dir(), server.port(), "fixed:55.7312,37.6035", script);
    ASSERT_EQ(code, 0) << output;
}

TEST(RaceEndToEnd, AgainstThePlayStandInTheZoneOpensInTheArViewAndLeavingItReturnsToTheMap) {
    test::PlayStub stub;
    std::string error;
    ASSERT_TRUE(stub.Start(error)) << error;
    const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / ("race-stub-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir); // a saved login from an earlier run would skip the login window
    std::filesystem::create_directories(dir);
    const std::string script = kLogIn +
                               "expect-scene Game\n"
                               "log sound model 8\nlog narration nelva_yasher\n"
                               "log activate arcore button model 8 inter 1\n"
                               "click BU_Activate_Arcore\nlog zone 1 unpacked with 4 items\n"
                               "expect BU_Activate_Map shown\nexpect Cross shown\naim 540 800\n"
                               "log ARCore_Pose\n"
                               "press S 7\n"
                               "log user leave zone\nexpect BU_Activate_Arcore shown\nexpect BU_Activate_Map hidden\n"
                               "expect-log-count user leave zone 1\nquit\n";
    const auto [code, output] = RunClient(dir, stub.port(), "fixed:" + stub.ZoneCentreFix(), script);
    ASSERT_EQ(code, 0) << output;
    // Back on the map the phone's fix, still in the zone, enters it again.
    EXPECT_GE(stub.enters.load(), 1);
    EXPECT_EQ(stub.leaves.load(), 1);
    EXPECT_GE(stub.positions.load(), 2);
    EXPECT_GE(stub.distance_points.load(), 1);
}

} // namespace
} // namespace orvel
