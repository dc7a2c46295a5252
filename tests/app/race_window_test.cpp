// [App][Window][Race] the window build in the race scene, under a private Xvfb, against the play
// stand-in: a screenshot of the map view (map model, zone marker, player marker) and one of the AR
// view (the camera's synthetic street, the found plane's marker, the zone with its items, the
// cross-hair). ORVEL_SCREENS_DIR, when set, receives a copy of both.
#include "engine/picture.h"
#include "play_stub.h"
#include "support/child_process.h"
#include "support/virtual_display.h"

#include <glm/geometric.hpp>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

namespace orvel {
namespace {

using namespace std::chrono_literals;

struct Shot {
    std::string name;
    engine::Picture picture;
};

// How many sampled pixels are near a colour in hue: the flat shading darkens, it does not turn.
std::size_t PixelsLike(const engine::Picture& p, glm::vec3 colour) {
    const glm::vec3 want = glm::normalize(colour);
    std::size_t count = 0;
    for (std::size_t i = 0; i + 3 < p.rgba.size(); i += 4 * 3) {
        const glm::vec3 got(p.rgba[i], p.rgba[i + 1], p.rgba[i + 2]);
        if (glm::length(got) < 40.0f) continue;
        if (glm::dot(glm::normalize(got), want) > 0.995f) ++count;
    }
    return count;
}

TEST(RaceWindow, TheMapViewAndTheArViewAreDrawnWithTheirMarkersAndTheZone) {
    test::VirtualDisplay display;
    ASSERT_TRUE(display.Ready()) << "Xvfb did not start (package xvfb)";
    test::PlayStub stub;
    std::string error;
    ASSERT_TRUE(stub.Start(error)) << error;
    const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / ("race-window-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir); // a saved login from an earlier run would skip the login window
    std::filesystem::create_directories(dir);
    const std::vector<std::string> names = {"06-race-map", "07-race-ar"};
    const std::string script = "log Connect to photon Succes\nclick Button_Enter\n"
                               "type InputLoginAutorization okno@example.org\ntype InputPasswordAutorization x\n"
                               "click Button_Login_Ok\nexpect-scene Game\nlog activate arcore button\nwait 1.5\n"
                               "shot " + (dir / (names[0] + ".png")).string() + "\n"
                               "click BU_Activate_Arcore\naim 270 380\nlog ARCore_Pose\nwait 0.7\n"
                               "shot " + (dir / (names[1] + ".png")).string() + "\nquit\n";
    const std::string script_path = (dir / "race.script").string();
    std::ofstream(script_path) << script;

    const char* asan = std::getenv("ASAN_OPTIONS");
    test::ScopedEnv no_driver_leaks("ASAN_OPTIONS", std::string(asan ? asan : "") + ":detect_leaks=0");
    test::ChildProcess client;
    const std::string output = (dir / "client.log").string();
    ASSERT_TRUE(client.Start({std::string(ORVEL_BIN_DIR) + "/orvel", "--host", "127.0.0.1:" + std::to_string(stub.port()),
                              "--prefs", (dir / "prefs").string(), "--location", "fixed:" + stub.ZoneCentreFix(),
                              "--script", script_path},
                             output, error))
        << error;
    const auto code = client.Wait(120s);
    if (!code) client.Stop(SIGKILL);
    ASSERT_EQ(code, 0) << test::ReadTextFile(output);

    std::vector<Shot> shots;
    for (const auto& name : names) {
        const std::string bytes = test::ReadTextFile((dir / (name + ".png")).string());
        auto picture = engine::DecodePicture(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        ASSERT_TRUE(picture) << name << " is not a PNG";
        shots.push_back({name, std::move(*picture)});
    }
    EXPECT_NE(shots[0].picture.rgba, shots[1].picture.rgba);
    // The map: the player's marker (red) and the zone's marker (orange) on the green ground.
    EXPECT_GT(PixelsLike(shots[0].picture, {0.95f, 0.25f, 0.20f}), 20u) << "no player marker on the map";
    EXPECT_GT(PixelsLike(shots[0].picture, {0.96f, 0.55f, 0.12f}), 20u) << "no zone marker on the map";
    EXPECT_GT(PixelsLike(shots[0].picture, {0.36f, 0.52f, 0.30f}), 2000u) << "no map ground";
    // The AR view: the zone's crystals (cyan), the boss (red), the plane marker (green).
    EXPECT_GT(PixelsLike(shots[1].picture, {0.35f, 0.85f, 0.95f}), 20u) << "no crystals in the AR view";
    EXPECT_GT(PixelsLike(shots[1].picture, {0.70f, 0.20f, 0.20f}), 20u) << "no boss in the AR view";
    if (const char* keep = std::getenv("ORVEL_SCREENS_DIR")) {
        std::filesystem::create_directories(keep);
        for (const auto& name : names)
            std::filesystem::copy_file(dir / (name + ".png"), std::filesystem::path(keep) / (name + ".png"),
                                       std::filesystem::copy_options::overwrite_existing);
    }
}

} // namespace
} // namespace orvel
