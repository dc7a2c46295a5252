// [Training][EndToEnd] the real client program, headless and scripted, in the training scene with
// no server at all: the plane is found, a target is shot, crystals are harvested, radiation is
// shielded and the back button returns to the front end.
#include "support/child_process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace orvel {
namespace {

using namespace std::chrono_literals;

TEST(TrainingEndToEnd, TheTrainingScenePlaysWithoutAServerAndReturnsToTheFrontEnd) {
    const auto dir = std::filesystem::temp_directory_path() / ("orvel-training-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string script_path = (dir / "training.script").string();
    std::ofstream(script_path) << "log ARCore_Pose\n"
                                  "expect Environment shown\n"
                                  "expect HpSlider_Text ~/100]\n"
                                  "expect Button_Atack shown\nclick Button_Atack\n"
                                  "log training shot hit\n"
                                  "expect CrySlider_Text [29/100]\n"
                                  "expect Button_Harvest shown\nclick Button_Harvest\n"
                                  "expect CrySlider_Text [49/100]\n"
                                  "click Button_Defence\n"
                                  "expect CrySlider_Text [39/100]\n"
                                  "log radiation blocked by the shield\n"
                                  "expect RadiationEffect shown\n"
                                  "click Button_Return\n"
                                  "expect Title_Text shown\n"
                                  "quit\n";
    const std::string output = (dir / "client.log").string();
    test::ChildProcess client;
    std::string error;
    // Port 9 on loopback: nothing listens, the session only fails to connect.
    ASSERT_TRUE(client.Start({std::string(ORVEL_BIN_DIR) + "/orvel", "--headless", "--host", "127.0.0.1:9", "--prefs",
                              (dir / "prefs").string(), "--location", "fixed:55.729,37.601", "--scene", "TrainScene",
                              "--script", script_path},
                             output, error))
        << error;
    const auto code = client.Wait(60s);
    if (!code) client.Stop(SIGKILL);
    EXPECT_EQ(code, 0) << test::ReadTextFile(output);
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace orvel
