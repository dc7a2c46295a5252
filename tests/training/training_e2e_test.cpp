// [Training][EndToEnd] the real client program, headless and scripted, in the training scene with
// no server at all: the plane is found, a target is shot, crystals are harvested, radiation is
// shielded and the back button returns to the front end.
#include "training_client.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace orvel {
namespace {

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
    const auto code = test::RunTrainingClient(dir, script_path, {"--headless"});
    EXPECT_EQ(code, 0) << test::ReadTextFile((dir / "client.log").string());
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace orvel
