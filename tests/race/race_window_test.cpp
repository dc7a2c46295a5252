// [Race][Window] the race HUD drawn in a real window under a private Xvfb: under radiation, a boss
// fight in the camera view, and the final score. ORVEL_SCREENS_DIR, when set, receives the PNGs.
#include "race/race_fixture.h"
#include "engine/camera.h"
#include "engine/picture.h"
#include "engine/renderer.h"
#include "race/boss_controller.h"
#include "render/window.h"
#include "support/virtual_display.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

namespace orvel::test {
namespace {

// Checks that the race HUD really reaches the screen by counting the different colours in saved
// screenshots, since an empty frame would hold very few. The fixture opens a hidden window before
// the scene loads, and the engine must be gone before that window closes. The single test feeds
// server replies into one running scene and takes a shot in each of three states, so every stage
// builds on the one before.
std::size_t DistinctColours(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const engine::PictureRef picture = engine::DecodePictureShared(bytes);
    // A picture that cannot be decoded counts as 0 colours, which fails the callers' greater-than
    // checks.
    if (!picture) return 0;
    std::set<std::uint32_t> colours;
    // Four bytes a pixel times 7 samples every seventh pixel: a 540 by 960 picture has 518400
    // pixels, of which 74058 are read. Counting stops at 1000 colours, far above the callers'
    // thresholds.
    for (std::size_t i = 0; i + 3 < picture->rgba.size() && colours.size() < 1000; i += 4 * 7)
        colours.insert(picture->rgba[i] | (picture->rgba[i + 1] << 8) | (picture->rgba[i + 2] << 16));
    return colours.size();
}

class RaceHudWindowTest : public RaceTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(display.Ready()) << "Xvfb did not start (package xvfb)";
        render::WindowOptions options;
        options.width = 540;
        options.height = 960;
        options.hidden = true;
        std::string error;
        window = render::Window::Open(options, error);
        ASSERT_TRUE(window) << error;
        // Runs after the window is open, because the scene's GL resources need its context.
        RaceTest::SetUp();
        // The process id keeps test processes running side by side out of each other's pictures.
        dir = std::filesystem::temp_directory_path() / ("orvel-race-screens-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
    }
    // Also runs when SetUp stopped at a failed assert, so the window may still be null here;
    // resetting it is then harmless.
    void TearDown() override {
        engine_storage.reset(); // the scene's GL resources go before the window
        window.reset();
    }
    std::string Shot(const std::string& name) {
        Frames(2);
        const std::string path = (dir / (name + ".png")).string();
        std::string error;
        // A failed save is recorded without stopping, as the fatal ASSERT form cannot be used in a
        // function that returns a value.
        EXPECT_TRUE(window->SaveScreenshot(engine, path, error)) << error;
        if (const char* keep = std::getenv("ORVEL_SCREENS_DIR")) {
            std::filesystem::create_directories(keep);
            std::filesystem::copy_file(path, std::filesystem::path(keep) / (name + ".png"),
                                       std::filesystem::copy_options::overwrite_existing);
        }
        return path;
    }
    void Playing() {
        ParamTable stats;
        stats.Set(Params::HP, 64.0f).Set(Params::Max_HP, 100.0f).Set(Params::Crystalls, std::int32_t{38});
        stats.Set(Params::Max_Crystalls, std::int32_t{60}).Set(Params::X_Count, std::int32_t{2});
        stats.Set(Params::User_Action_Points, std::int32_t{1250}).Set(Params::Upgrade_Cost, std::int32_t{25});
        // The finish lies 1 h 23 min 5 s after the server's time, so the race is still running.
        stats.Set(Params::ServerTime, TimeOfDay(12, 0, 0)).Set(Params::Finish_Time, TimeOfDay(13, 23, 5));
        Stats(stats);
        Frames(2);
    }

    VirtualDisplay display;
    std::unique_ptr<render::Window> window;
    std::filesystem::path dir;
};

TEST_F(RaceHudWindowTest, TheHudIsDrawnUnderRadiationInABossFightAndWithTheFinalScore) {
    Playing();
    Respond(Request::Enter_Radiation, 0);
    const std::string radiation = Shot("12-hud-radiation");
    EXPECT_GT(DistinctColours(radiation), 20u);

    // The camera view: the zone's ground and a stunned spider boss in front of the camera.
    Respond(Request::Leave_Radiation, 0);
    // Setting the state only changes what Game_State() reports; the fake switches no view, so the
    // button and the cross-hair are turned on by hand.
    world->state = session::GameState::ARCore;
    Obj("Atack_Button")->SetActive(true); // what the world part shows in its AR view
    Obj("Cross")->SetActive(true);
    engine::SceneObject* camera = world->body.Get();
    camera->AddComponent<engine::Camera>();
    camera->SetPosition({0.0f, 1.6f, -4.0f});
    // The line of sight drops from height 1.6 to 1.0 at the boss's depth. The boss is centred at
    // 0.8 and 1.2 high, so it spans 0.2 to 1.4 and the line passes through it.
    camera->LookAt({0.0f, 1.0f, 2.0f});
    // The id must equal the Boss_ID in the stun event below.
    engine::SceneObject* boss = world->AddItem(42, Item_Type::Spider, "Spider");
    boss->SetPosition({0.0f, 0.8f, 2.0f});
    boss->SetLocalScale({2.4f, 1.2f, 2.0f});
    auto* body = boss->AddComponent<engine::Renderer>();
    auto skin = std::make_shared<engine::Material>("Standard");
    skin->SetColor("_Color", {0.45f, 0.2f, 0.55f, 1.0f});
    body->materials = {skin};
    boss->AddComponent<engine::BoxCollider>(glm::vec3(1.0f));
    boss->AddComponent<race::Boss_Controller>();
    // Gives the new boss components frames to run before the event reaches them.
    Frames(2);
    ParamTable stun;
    stun.Set(Params::Boss_ID, std::int32_t{42}).Set(Params::Stun_Time, 4.0f).Set(Params::Max_Stun_Time, 8.0f);
    Event(EventCode::EV_Boss_Stun, stun);
    Seconds(0.5f);
    EXPECT_EQ(manager->Atack_Button_Image->color, manager->Atack_Collor) << "the boss under the cross-hair";
    const std::string fight = Shot("13-boss-fight");
    EXPECT_GT(DistinctColours(fight), 20u);

    ParamTable result;
    // The total is the sum of the five parts set below: 30 + 120 + 900 + 370 + 100 = 1520.
    result.Set(Params::Result_Points, std::int32_t{1520}).Set(Params::ResultDistance, 12345.6f);
    result.Set(Params::ResultTime, std::int32_t{47}).Set(Params::Finish_Crystall_Points, std::int32_t{30});
    result.Set(Params::Total_Crystall_Points, std::int32_t{120}).Set(Params::Total_Animal_Points, std::int32_t{900});
    result.Set(Params::Total_Distance_Points, std::int32_t{370}).Set(Params::Total_Time_Points, std::int32_t{100});
    Respond(Request::Result_Points, 0, result);
    const std::string score = Shot("14-final-score");
    EXPECT_GT(DistinctColours(score), 10u);
    // The EXPECT checks above do not end the test, so the pictures are deleted even when one
    // fails; only copies in ORVEL_SCREENS_DIR remain.
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace orvel::test
