// [Race][EndToEnd] the real client program, headless and scripted, against the real server with
// its play rules: into the race scene, the stats and the server's race clock on the HUD, ending
// the race, the final score, the finish, and back in the front end's rating with the points.
#include "server_process.h"
#include "support/child_process.h"
#include "test_accounts.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <thread>

namespace orvel {
namespace {

using server::testing::ServerProcess;
using namespace std::chrono_literals;

constexpr const char* kEmail = "racer@example.org";
constexpr const char* kPassword = "гонка-2026";

// The script lines that log in by hand and join the demo race.
std::string IntoTheRace(const std::string& email = kEmail) {
    return std::string("log Connect to photon Succes\n"
                       "click Button_Enter\n"
                       "type InputLoginAutorization ") + email + "\n"
           "type InputPasswordAutorization " + kPassword + "\n"
           "click Button_Login_Ok\n"
           "click Button_Start\n"
           "click RaceCard_0/RaceDeatils\n"
           "click CheckPoint_1\n"
           "click ButtonPlay\n";
}

class RacePlayEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(server.Start(error)) << error;
        ASSERT_TRUE(server::testing::RegisterAccount(server, kEmail, kPassword, "Гонщикова Галина Геннадьевна", error)) << error;
    }
    void StartClient(const std::string& script, const std::string& name = "race",
                     const std::string& location = "fixed:55.729,37.601", test::ChildProcess* process = nullptr) {
        const std::string path = (server.dir() / (name + ".script")).string();
        std::ofstream(path) << script;
        const std::string log = (server.dir() / (name + ".log")).string();
        if (!process) output = log;
        std::string error;
        ASSERT_TRUE((process ? *process : client)
                        .Start({std::string(ORVEL_BIN_DIR) + "/orvel", "--headless", "--host",
                                "127.0.0.1:" + std::to_string(server.port()), "--prefs", (server.dir() / (name + "-prefs")).string(),
                                "--location", location, "--script", path},
                               log, error))
            << error;
    }
    std::optional<int> Finish() {
        auto code = client.Wait(120s);
        if (!code) client.Stop(SIGKILL);
        return code;
    }
    // Waits (up to 60 s) until the client's output (or that file) holds the text.
    bool ClientWrote(const std::string& text, const std::string& file = {}) {
        for (int i = 0; i < 600; ++i) {
            if (test::ReadTextFile(file.empty() ? output : file).find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }

    ServerProcess server{ORVEL_BIN_DIR, std::string(ORVEL_SOURCE_DIR) + "/content"};
    test::ChildProcess client;
    std::string output;
};

TEST_F(RacePlayEndToEnd, APlayerEntersTheRaceSeesStatsAndClockEndsItAndFindsThePointsInTheRating) {
    const std::string script = IntoTheRace() +
                               "expect TE_User_HP ~/\n"
                               "log sound hp_plus\n"
                               "log TimerStarted True\n"
                               "wait 2.5\n"
                               "expect TE_Marafon_Timer ~:\n"
                               "click ButtonEndRace\n"
                               "expect WiFinalScore shown\n"
                               "log sound final_Score_2\n"
                               "expect FinalDistance ~пройдено\n"
                               "click ButtonDyclar\n"
                               "click ButtonEndGame\n"
                               "expect WiRating shown\n"
                               "expect RatingRow_1/UserName ~Гонщикова\n"
                               "quit\n";
    StartClient(script);
    const auto code = Finish();
    const std::string client_log = test::ReadTextFile(output);
    ASSERT_EQ(code, 0) << client_log;

    // The server's log and the client's agree on the points.
    const std::string server_log = server.Log();
    std::smatch left, finished;
    ASSERT_TRUE(std::regex_search(server_log, left, std::regex(std::string(kEmail) + " left race 1 with (-?[0-9]+) points")))
        << server_log;
    ASSERT_TRUE(std::regex_search(server_log, finished, std::regex(std::string(kEmail) + " finished with (-?[0-9]+) points")));
    EXPECT_EQ(left[1], finished[1]);
    EXPECT_NE(client_log.find("FinalScore " + left[1].str()), std::string::npos) << client_log;
}

// Zone 2 of the demo world: a spider 5 m ahead of the AR view's camera, which stands at the centre.
constexpr const char* kSpiderZone = "fixed:55.7255,37.595";

std::string IntoTheSpiderZone(const std::string& email) {
    return IntoTheRace(email) +
           "log activate arcore button model 4\n"
           "click BU_Activate_Arcore\n"
           "log zone 2 unpacked with\n"
           "log ARCore_Pose\n";
}

TEST_F(RacePlayEndToEnd, InTheSpiderZoneAShotIsSeenByASecondPlayerTheSpiderIsStunnedThenBeatenAndAHealRestoresHp) {
    constexpr const char* kSecond = "second@example.org";
    std::string error;
    ASSERT_TRUE(server::testing::RegisterAccount(server, kSecond, kPassword, "Второва Вера Викторовна", error)) << error;
    test::ChildProcess watcher;
    // The log commands search every line since their previous match, so the waits only give the
    // other player time to come in and shoot.
    StartClient(IntoTheSpiderZone(kSecond) + "wait 25\nlog shot from\nwait 15\nlog new animation for\nquit\n", "watcher",
                kSpiderZone, &watcher);
    ASSERT_TRUE(ClientWrote("ARCore_Pose", (server.dir() / "watcher.log").string()));
    StartClient(IntoTheSpiderZone(kEmail) +
                "expect Atack_Button shown\naim 540 1100\nwait 0.2\n"
                "click Atack_Button\nlog hit Item\nwait 5.5\n"
                "click Atack_Button\nwait 5.5\n"
                "click Atack_Button\n"
                "log // Stun\n"
                "log Update_Boss_Stun_Info\n"
                // The stun wears off after 10 s; three more hits beat it.
                "wait 8\nlog // Idle\n"
                "click Atack_Button\nwait 5.5\n"
                "click Atack_Button\nwait 5.5\n"
                "click Atack_Button\n"
                "log // Hide\n"
                // The spider's strikes cost HP: the heal button is up, and healing brings HP back.
                "expect Button_Heal shown\n"
                "click Button_Heal\n"
                "log sound hp_plus\n"
                "quit\n",
                "shooter", kSpiderZone);
    const auto code = Finish();
    ASSERT_EQ(code, 0) << test::ReadTextFile(output);
    auto seen = watcher.Wait(60s);
    if (!seen) watcher.Stop(SIGKILL);
    EXPECT_EQ(seen, 0) << test::ReadTextFile((server.dir() / "watcher.log").string());
}

TEST_F(RacePlayEndToEnd, UnderRadiationTheShieldGoesUpAndInACrystalFieldTheHarvestAddsCrystals) {
    // The hidden radiation area by the old pavilion (zone 3), on the map.
    StartClient(IntoTheRace() +
                    "expect Radiation_Effect shown\n"
                    "expect Button_Defence shown\n"
                    "log sound radiation\n"
                    "expect TE_User_Cry ~30 /\n"
                    "click Button_Defence\n"
                    "expect TE_User_Cry ~20 /\n"
                    "quit\n",
                "radiation", "fixed:55.727,37.5975");
    ASSERT_EQ(Finish(), 0) << test::ReadTextFile(output);

    // The crystal field by the alley (zone 5): the harvest button, then more crystals.
    std::string error;
    ASSERT_TRUE(server::testing::RegisterAccount(server, "harvest@example.org", kPassword, "Сборова Светлана", error)) << error;
    StartClient(IntoTheRace("harvest@example.org") +
                    "wait 5\nexpect Harv_Button shown\n"
                    "log sound btn\n"
                    "expect-log-count sound cristal_plus 1\n"
                    "click Harv_Button\n"
                    "expect-log-count sound cristal_plus 2\n"
                    "quit\n",
                "harvest", "fixed:55.7304,37.60237");
    ASSERT_EQ(Finish(), 0) << test::ReadTextFile(output);
}

TEST_F(RacePlayEndToEnd, AtTheWolfGladeThePlayerWalksToTheBirdFeedsItAndTakesTheLimitPickup) {
    // Zone 4: the AR camera stands at the centre facing north; the bird is 4 m west and 2 m north,
    // the limit pickup 3 m east and 2 m south. The simulated phone walks 1.5 m/s.
    StartClient(IntoTheRace() +
                    "log activate arcore button model 3\n"
                    "click BU_Activate_Arcore\n"
                    "log zone 4 unpacked with\n"
                    "log ARCore_Pose\n"
                    "press A 2.67\npress W 1.33\n"
                    "expect Feed_Button shown\n"
                    "click Feed_Button\n"
                    "log user req feed bird\n"
                    "press D 4.67\npress S 2.67\n"
                    "log limit pickup\n"
                    "quit\n",
                "bird", "fixed:55.7296,37.60125");
    const auto code = Finish();
    ASSERT_EQ(code, 0) << test::ReadTextFile(output);
}

TEST_F(RacePlayEndToEnd, AServerKilledMidRaceIsGradedLostThenTheClientRejoinsAndGetsItsStatsBack) {
    StartClient(IntoTheRace() +
                "log TimerStarted True\n"
                "log connection Warning\n"
                "log connection Critical\n"
                "log connection Lost\n"
                "log Connect to photon Succes\n"
                "log TimerStarted True\n"
                "expect TE_User_HP ~/\n"
                "quit\n");
    ASSERT_TRUE(ClientWrote("TimerStarted True")) << test::ReadTextFile(output);
    server.Kill();
    ASSERT_TRUE(ClientWrote("connection Lost")) << test::ReadTextFile(output);
    std::string error;
    ASSERT_TRUE(server.Start(error)) << error;
    const auto code = Finish();
    ASSERT_EQ(code, 0) << test::ReadTextFile(output);
    EXPECT_NE(server.Log().find(std::string(kEmail) + " joined race 1"), std::string::npos) << server.Log();
}


// The whole demo race in one run: the recorded route replayed at ten times walking pace (about 85 s)
// through every zone in route order, acting in the map view as each zone comes (harvest in the
// crystal field, the shield under radiation, a heal for what the bosses and the radiation took),
// then the end, the score, the finish and the rating. The checks wait on events; a plain `wait` only
// lengthens the patience of the next one over a long leg of the route (a log check looks at every
// line since its previous match, so nothing said during the wait is missed).
TEST_F(RacePlayEndToEnd, AWholeRaceAlongTheDemoRouteThroughEveryZoneEndsWithThePointsInTheRating) {
    StartClient(IntoTheRace() +
                    "log TimerStarted True\n"
                    // 0 main entrance
                    "log activate arcore button model 2\n"
                    // 5 the crystal field
                    "wait 5\nexpect Harv_Button shown\n"
                    "click Harv_Button\n"
                    "log sound cristal_plus\n"
                    // 4 wolf's clearing, 1 embankment, 7 anthill
                    "wait 6\nlog activate arcore button model 3\n"
                    "wait 12\nlog activate arcore button model 8\n"
                    "log activate arcore button model 5\n"
                    // 3 the radiation area
                    "log sound radiation\n"
                    "expect Button_Defence shown\n"
                    "click Button_Defence\n"
                    // 6 eagle's nest, 2 Neskuchny garden
                    "wait 6\nlog activate arcore button model 6\n"
                    "wait 5\nlog activate arcore button model 4\n"
                    "expect Button_Heal shown\n"
                    "click Button_Heal\n"
                    "log sound hp_plus\n"
                    "click ButtonEndRace\n"
                    "expect WiFinalScore shown\n"
                    "log sound final_Score_2\n"
                    "click ButtonDyclar\n"
                    "click ButtonEndGame\n"
                    "expect WiRating shown\n"
                    "expect RatingRow_1/UserName ~Гонщикова\n"
                    "quit\n",
                "whole", "replay:" + std::string(ORVEL_SOURCE_DIR) + "/content/routes/demo_race.gpx@10");
    const auto code = Finish();
    const std::string client_log = test::ReadTextFile(output);
    ASSERT_EQ(code, 0) << client_log;

    // The server's log and the client's agree on the race: one join, one leave, and the points the
    // server scored are the ones the final score showed and the finish stored.
    const std::string server_log = server.Log();
    auto count = [](const std::string& text, const std::string& what) {
        std::size_t n = 0;
        for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count(server_log, std::string(kEmail) + " joined race 1"), 1u) << server_log;
    EXPECT_EQ(count(client_log, "TimerStarted True") > 0, true);
    std::smatch left, finished;
    ASSERT_TRUE(std::regex_search(server_log, left, std::regex(std::string(kEmail) + " left race 1 with (-?[0-9]+) points")))
        << server_log;
    ASSERT_TRUE(std::regex_search(server_log, finished, std::regex(std::string(kEmail) + " finished with (-?[0-9]+) points")));
    EXPECT_EQ(left[1], finished[1]);
    EXPECT_EQ(count(client_log, "FinalScore " + left[1].str()), 1u) << client_log;
    // Every event zone of the route was entered once, each with its narration.
    for (const char* model : {"model 2 ", "model 3 ", "model 8 ", "model 5 ", "model 6 ", "model 4 "})
        EXPECT_EQ(count(client_log, std::string("activate arcore button ") + model), 1u) << model << "\n" << client_log;
}

} // namespace
} // namespace orvel
