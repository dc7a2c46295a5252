// [Training][Window] the window build under a private Xvfb: the training environment on the found
// ground plane, with a target under the cross-hair, as a screenshot (no server). ORVEL_SCREENS_DIR,
// when set, receives a copy.
#include "engine/picture.h"
#include "support/picture_check.h"
#include "training_client.h"
#include "support/virtual_display.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace orvel {
namespace {

// Writes a script that waits for the environment and the attack button, lets three frames pass and
// saves a screenshot, then runs the client without --headless. The picture is decoded and must
// hold more than 20 distinct colours, which rules out a blank window but does not judge the
// content. The display is checked first, so a missing Xvfb gets its own message.
TEST(TrainingWindow, TheTrainingEnvironmentStandsOnTheFoundPlane) {
    test::VirtualDisplay display;
    ASSERT_TRUE(display.Ready()) << "Xvfb did not start (package xvfb)";
    const auto dir = std::filesystem::temp_directory_path() / ("orvel-training-window-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto shot = dir / "08-training.png";
    const std::string script_path = (dir / "training.script").string();
    std::ofstream(script_path) << "expect Environment shown\nexpect Button_Atack shown\nframes 3\nshot " << shot.string()
                               << "\nquit\n";
    const char* asan = std::getenv("ASAN_OPTIONS");
    // Appended, so options already set are kept. A leak report would end the client with a nonzero
    // status and fail the check for 0.
    test::ScopedEnv no_driver_leaks("ASAN_OPTIONS", std::string(asan ? asan : "") + ":detect_leaks=0");
    const auto code = test::RunTrainingClient(dir, script_path);
    ASSERT_EQ(code, 0) << test::ReadTextFile((dir / "client.log").string());
    const std::string bytes = test::ReadTextFile(shot.string());
    const auto picture = engine::DecodePicture(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    ASSERT_TRUE(picture);
    EXPECT_GT(test::DistinctColours(*picture), 20u) << "the screenshot looks empty";
    if (const char* keep = std::getenv("ORVEL_SCREENS_DIR")) {
        std::filesystem::create_directories(keep);
        std::filesystem::copy_file(shot, std::filesystem::path(keep) / "08-training.png",
                                   std::filesystem::copy_options::overwrite_existing);
    }
    // Reached only if no ASSERT failed, so a run stopped by one leaves its script and log behind.
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace orvel
