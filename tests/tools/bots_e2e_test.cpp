// [Tools][Bots][EndToEnd] orvel-bots against the real server: every bot logs in, joins and walks
// with no error, and the program ends with exit 0 after --duration. ORVEL_BOTS_COUNT and
// ORVEL_BOTS_SECONDS (and ORVEL_BOTS_LAUNCH_PERIOD) make it the load run; the test default stays small.
#include "server_process.h"
#include "e2e_support.h"
#include "support/child_process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

namespace orvel::test {
namespace {

using namespace std::chrono_literals;

int EnvInt(const char* name, int fallback) {
    const char* text = std::getenv(name);
    return text && *text ? std::atoi(text) : fallback;
}

TEST(BotsEndToEnd, EveryBotLogsInJoinsAndWalksAndTheProgramEndsCleanlyAfterItsDuration) {
    // Every login is an argon2id check: few enough bots that a loaded two-core machine logs them
    // all in well within the run.
    const int count = EnvInt("ORVEL_BOTS_COUNT", 12);
    const int seconds = EnvInt("ORVEL_BOTS_SECONDS", 8);
    const char* period = std::getenv("ORVEL_BOTS_LAUNCH_PERIOD"); // seconds between bot creations
    const std::string launch_period = period && *period ? period : "0.005";
    server::testing::ServerProcess server(ORVEL_BIN_DIR, std::string(ORVEL_SOURCE_DIR) + "/content");
    // Every bot comes from 127.0.0.1 with one account: the per-address and per-account limits
    // that stop a flood from one client are raised for the load run.
    const std::string many = std::to_string(count + 100);
    server.SetExtraArgs({"--max-connections", many, "--max-connections-per-address", many,
                         "--max-connections-without-login", many, "--max-jobs-per-address", many,
                         "--max-logins-per-account", many, "--workers", "4",
                         // a thousand argon2id checks queue up: a bot may wait long for its login
                         "--login-timeout", "900"});
    std::string error;
    ASSERT_TRUE(server.Start(error)) << error;
    SignUp(server, "bots@example.org", "bot-password-1");
    if (HasFatalFailure()) return;
    const std::string password_file = (server.dir() / "bot.password").string();
    std::ofstream(password_file) << "bot-password-1\n";

    ChildProcess bots;
    const std::string output = (server.dir() / "bots.log").string();
    ASSERT_TRUE(bots.Start({std::string(ORVEL_BIN_DIR) + "/orvel-bots", "--host",
                            "127.0.0.1:" + std::to_string(server.port()), "--count", std::to_string(count), "--account",
                            "bots@example.org", "--password-file", password_file, "--race", "1", "--duration",
                            std::to_string(seconds), "--launch-period", launch_period},
                           output, error))
        << error;
    const auto code = bots.Wait(std::chrono::seconds(seconds + 120));
    const std::string text = ReadTextFile(output);
    ASSERT_TRUE(code) << text;
    EXPECT_EQ(*code, 0) << text << server.Log();
    std::smatch m;
    ASSERT_TRUE(std::regex_search(text, m, std::regex("summary: ([0-9]+) bots .* most joined ([0-9]+);.*errors ([0-9]+)")))
        << text;
    EXPECT_EQ(std::stoi(m[1].str()), count);
    EXPECT_EQ(std::stoi(m[2].str()), count);
    EXPECT_EQ(std::stoi(m[3].str()), 0);
    EXPECT_NE(text.find("positions/s"), std::string::npos) << "the live line";
    // The live lines every ten seconds and the summary, for the load run's figures.
    std::istringstream lines(text);
    int errors_shown = 0;
    for (std::string line; std::getline(lines, line);)
        if (line.find("0.0 s  created") != std::string::npos || line.rfind("summary:", 0) == 0 ||
            (line.rfind("error: ", 0) == 0 && ++errors_shown <= 10))
            std::printf("%s\n", line.c_str());
}

} // namespace
} // namespace orvel::test
