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
std::string IntoTheRace() {
    return std::string("log Connect to photon Succes\n"
                       "click Button_Enter\n"
                       "type InputLoginAutorization ") + kEmail + "\n"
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
    void StartClient(const std::string& script) {
        const std::string path = (server.dir() / "race.script").string();
        std::ofstream(path) << script;
        output = (server.dir() / "race.log").string();
        std::string error;
        ASSERT_TRUE(client.Start({std::string(ORVEL_BIN_DIR) + "/orvel", "--headless", "--host",
                                  "127.0.0.1:" + std::to_string(server.port()), "--prefs", (server.dir() / "prefs").string(),
                                  "--location", "fixed:55.729,37.601", "--script", path},
                                 output, error))
            << error;
    }
    std::optional<int> Finish() {
        auto code = client.Wait(120s);
        if (!code) client.Stop(SIGKILL);
        return code;
    }
    // Waits (up to 60 s) until the client's output holds the text.
    bool ClientWrote(const std::string& text) {
        for (int i = 0; i < 600; ++i) {
            if (test::ReadTextFile(output).find(text) != std::string::npos) return true;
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

} // namespace
} // namespace orvel
