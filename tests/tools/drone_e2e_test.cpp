// [Tools][Drone][EndToEnd] orvel-drone-sim -> the relay in the real orvel-server -> the drone scene
// of a headless client on the real messaging client: the model moves and the pictures assemble.
#include "e2e_support.h"
#include "server_process.h"
#include "support/child_process.h"
#include "tools/dron_manager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace orvel::test {
namespace {

using namespace std::chrono_literals;
using tools::Dron_Manager;

class DroneEndToEnd : public ServerClientFixture {
protected:
    void SetUp() override { StartServer(); }
};

TEST_F(DroneEndToEnd, TheSimulatorsPicturesArriveWholeThroughTheRelayAndTheModelFlies) {
    const std::string pictures = std::string(ORVEL_SOURCE_DIR) + "/content/";
    const std::string cover = ReadTextFile(pictures + "cover.png"), map = ReadTextFile(pictures + "map.png");
    ASSERT_FALSE(cover.empty());
    ASSERT_FALSE(map.empty());

    engine.Scenes().LoadScene(content::kDroneScene);
    ASSERT_TRUE(RunUntil([&] { return Logged("Connect to photon Succes"); }, 10s));
    // The viewer's join has gone out before the sender starts.
    Seconds(0.3f);
    ChildProcess sim;
    std::string error;
    const std::string sim_log = (server_->dir() / "sim.log").string();
    ASSERT_TRUE(sim.Start({std::string(ORVEL_BIN_DIR) + "/orvel-drone-sim", "--host", services.config.Main_Host,
                           "--seconds", "30", "--picture", pictures + "cover.png", "--picture", pictures + "map.png",
                           "--picture-period", "0.5", "--part-bytes", "300", "--shuffle"},
                          sim_log, error))
        << error;

    Dron_Manager* manager = nullptr;
    ASSERT_TRUE(RunUntil(
        [&] {
            manager = Dron_Manager::Inst.Get();
            return manager && manager->Images_Assembled >= 3 && glm::length(manager->Dron->Position()) > 20.0f;
        },
        25s))
        << ReadTextFile(sim_log) << server_->Log();
    const std::string last(manager->Last_Image.begin(), manager->Last_Image.end());
    EXPECT_TRUE(last == cover || last == map) << "the assembled picture differs from both sent ones";
    ASSERT_NE(manager->Picture_View->sprite, nullptr);
    EXPECT_GT(manager->Picture_View->sprite->width, 0u);
    EXPECT_GT(manager->Video_Bytes_Total, 0u);
    // Altitude 25 to 35 m was set; the model glides at a height between that and 0.
    EXPECT_GT(manager->Dron->Position().y, 1.0f);
    sim.Stop();
}

} // namespace
} // namespace orvel::test
