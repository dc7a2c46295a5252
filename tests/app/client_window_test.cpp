// [App][Window] the window build of the client, under a private Xvfb, driven by a script against
// the real server through login, the race list, a race's detail and a zone card, writing a
// screenshot at each step. ORVEL_SCREENS_DIR, when set, receives a copy of the screenshots.
#include "engine/picture.h"
#include "support/picture_check.h"
#include "server_process.h"
#include "test_accounts.h"
#include "support/child_process.h"
#include "support/virtual_display.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace orvel {
namespace {

using server::testing::ServerProcess;
using namespace std::chrono_literals;

constexpr const char* kEmail = "window@example.org";
constexpr const char* kPassword = "окно-42";

// A name longer than the profile line and the rating cell, which must keep to their boxes.
void SignUp(ServerProcess& server) {
    std::string error;
    ASSERT_TRUE(server::testing::RegisterAccount(server, kEmail, kPassword,
                                                 "Константинопольская-Оконникова Ольга Олеговна", error, "Самара"))
        << error;
}

TEST(ClientWindow, AScriptRunsTheWindowBuildThroughLoginRacesAndAZoneCardWithScreenshots) {
    test::VirtualDisplay display;
    ASSERT_TRUE(display.Ready()) << "Xvfb did not start (package xvfb)";
    ServerProcess server(ORVEL_BIN_DIR, std::string(ORVEL_SOURCE_DIR) + "/content");
    std::string error;
    ASSERT_TRUE(server.Start(error)) << error;
    SignUp(server);

    const std::filesystem::path dir = server.dir();
    const std::vector<std::string> shots = {"01-title",     "02-login", "03-races",  "04-race-detail",
                                            "05-zone-card", "08-rating", "09-profile", "10-help"};
    auto shot = [&](int i) { return "frames 3\nshot " + (dir / (shots[i] + ".png")).string() + "\n"; };
    // The login window is shot in the same pass as the commands that open and fill it.
    auto shot_now = [&](int i) { return "shot " + (dir / (shots[i] + ".png")).string() + "\n"; };
    const std::string script = "log Connect to photon Succes\nexpect Button_Enter shown\nwait 0.5\n" + shot(0) +
                               "click Button_Enter\n"
                               "type InputLoginAutorization " + std::string(kEmail) + "\n"
                               "type InputPasswordAutorization " + std::string(kPassword) + "\n" + shot_now(1) +
                               "click Button_Login_Ok\nexpect Button_Start shown\nclick Button_Start\n"
                               "expect RaceCard_0/RaceTitle Кибер-забег в Парке Горького\n" + shot(2) +
                               "click RaceCard_0/RaceDeatils\nexpect WiRaceDetail shown\n" + shot(3) +
                               "click CheckPoint_1\nexpect ZoneCard_0 shown\n" + shot(4) +
                               "click Button_Close_ZoneCards\nclick Button_Close_RaceDetail\n"
                               "click Button_Rating\nexpect WiRating shown\nwait 0.5\n" + shot(5) +
                               "click Button_Profile\nexpect UserNameText ~Константинопольская\n" + shot(6) +
                               "click Button_Help\nclick Button_ManualVisor\nclick Visor_Button_Next\n" + shot(7) + "quit\n";
    const std::string script_path = (dir / "window.script").string();
    std::ofstream(script_path) << script;

    // Under the sanitizers the window build's leak check is left to the window tests, which know
    // the few allocations D-Bus and the GL driver keep for the life of a process; the client's own
    // code is leak-checked by the headless end-to-end tests.
    const char* asan = std::getenv("ASAN_OPTIONS");
    test::ScopedEnv no_driver_leaks("ASAN_OPTIONS", std::string(asan ? asan : "") + ":detect_leaks=0");
    test::ChildProcess client;
    const std::string output = (dir / "client.log").string();
    ASSERT_TRUE(client.Start({std::string(ORVEL_BIN_DIR) + "/orvel", "--host", "127.0.0.1:" + std::to_string(server.port()),
                              "--prefs", (dir / "prefs").string(), "--location", "fixed:55.729,37.601", "--script",
                              script_path},
                             output, error))
        << error;
    const auto code = client.Wait(120s);
    if (!code) client.Stop(SIGKILL);
    ASSERT_EQ(code, 0) << test::ReadTextFile(output);

    std::vector<std::vector<std::uint8_t>> pixels;
    for (const auto& name : shots) {
        const std::string bytes = test::ReadTextFile((dir / (name + ".png")).string());
        const auto picture = engine::DecodePicture(
            std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        ASSERT_TRUE(picture) << name << " is not a PNG";
        EXPECT_EQ(picture->width, 540u) << name;
        EXPECT_EQ(picture->height, 960u) << name;
        EXPECT_GT(test::DistinctColours(*picture), 20u) << name << " looks empty";
        for (const auto& earlier : pixels) EXPECT_NE(earlier, picture->rgba) << name << " repeats an earlier screen";
        pixels.push_back(picture->rgba);
    }
    if (const char* keep = std::getenv("ORVEL_SCREENS_DIR")) {
        std::filesystem::create_directories(keep);
        for (const auto& name : shots)
            std::filesystem::copy_file(dir / (name + ".png"), std::filesystem::path(keep) / (name + ".png"),
                                       std::filesystem::copy_options::overwrite_existing);
    }
}

TEST(ClientWindow, AClientWhoseDisplayDoesNotAnswerExitsWithTheNoWindowStatus) {
    // A display number nothing serves: no socket and no lock file of an X server.
    int number = 90;
    while (number < 200 && (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(number)) ||
                            std::filesystem::exists("/tmp/.X" + std::to_string(number) + "-lock")))
        ++number;
    ASSERT_LT(number, 200);
    test::ScopedEnv display("DISPLAY", ":" + std::to_string(number));
    test::ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
    test::ScopedEnv driver("SDL_VIDEODRIVER", nullptr);
    const char* asan = std::getenv("ASAN_OPTIONS");
    test::ScopedEnv no_driver_leaks("ASAN_OPTIONS", std::string(asan ? asan : "") + ":detect_leaks=0");
    const std::string output = ::testing::TempDir() + "/no_window.log";
    std::string error;
    test::ChildProcess client;
    ASSERT_TRUE(client.Start({std::string(ORVEL_BIN_DIR) + "/orvel", "--host", "127.0.0.1:1", "--prefs",
                              ::testing::TempDir() + "/no_window_prefs", "--location", "fixed:55.729,37.601"},
                             output, error))
        << error;
    const auto code = client.Wait(60s);
    if (!code) client.Stop(SIGKILL);
    EXPECT_EQ(code, 3) << test::ReadTextFile(output);
    EXPECT_NE(test::ReadTextFile(output).find("--headless"), std::string::npos);
}

} // namespace
} // namespace orvel
