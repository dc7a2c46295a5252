// [World][Views] the switch between the map view and the AR view on the real "Game" scene: the
// placement scenario on the simulated plane tracking, the rig at the nearer zone end, positions
// from the tracked body, leaving the zone and coming back, the way back to the front end.
#include "world/world_fixture.h"

#include "engine/picture.h"
#include "session/options.h"
#include "world/ar_extras.h"

#include <glm/geometric.hpp>

namespace orvel::test {
namespace {

using world::ARCoreScenario;
using world::Builder;

class WorldViewsTest : public WorldTest {
protected:
    // Joins, stands the player at a point and receives the zone content.
    void JoinWithZone(glm::vec3 player = {28.0f, 0.0f, 38.0f}) {
        JoinRace();
        World().Is_Emulator = true;
        World().Emulator_Body->SetPosition(player);
        Run(0.5f);
        Respond(Request::World_Content, 0, ZoneContent());
        peer->sent.clear();
    }
    // Presses the AR button and runs until the plane is found and the zone shown.
    void OpenAr(bool press = true) {
        if (press) {
            ASSERT_TRUE(Press("BU_Activate_Arcore"));
        }
        for (int i = 0; i < 120 && World().ARCore_Scenario != ARCoreScenario::Send_Camera_Position; ++i) Run(1.0f / 30.0f);
        ASSERT_EQ(World().ARCore_Scenario, ARCoreScenario::Send_Camera_Position);
    }
};

TEST_F(WorldViewsTest, TheArButtonBeforeAnyZoneContentDoesNothingAtAll) {
    JoinRace();
    EXPECT_TRUE(Press("BU_Activate_Arcore"));
    Run(1.0f / 30.0f);
    EXPECT_EQ(World().Game_State(), session::GameState::Map);
    EXPECT_TRUE(Shown("BU_Activate_Arcore"));
    EXPECT_FALSE(Shown("BU_Activate_Map"));
    EXPECT_FALSE(Shown("Noise"));
    EXPECT_FALSE(World().Current_Zone);
    EXPECT_FALSE(World().ArSession);
}

TEST_F(WorldViewsTest, TheRigStandsAtTheNearerZoneEndFacingTheOther) {
    JoinWithZone({28.0f, 0.0f, 38.0f}); // about 3 m from the end, 47 m from the entry
    ASSERT_TRUE(Press("BU_Activate_Arcore"));
    Builder& world = World();
    EXPECT_EQ(world.Game_State(), session::GameState::ARCore);
    EXPECT_TRUE(Shown("Noise"));
    EXPECT_TRUE(Shown("BU_Activate_Map"));
    EXPECT_FALSE(Shown("BU_Activate_Arcore"));
    EXPECT_TRUE(Shown("Atack_Button"));
    EXPECT_FALSE(world.Map_Camera->Enabled());
    ASSERT_TRUE(world.User_Container && world.User_Body && world.User_Camera && world.ArSession);
    EXPECT_THAT(world.User_Container->Position(), Near(glm::vec3(30.0f, 0.0f, 40.0f)));
    const glm::vec3 towards_entry = glm::normalize(glm::vec3(-30.0f, 0.0f, -40.0f));
    EXPECT_GT(glm::dot(world.User_Container->Forward(), towards_entry), 0.999f);
    EXPECT_EQ(world.BackGround_Canvas->render_camera.Get(), world.User_Camera.Get());
    EXPECT_TRUE(world.User_Camera->Object().CompareTag("MainCamera"));
    // The zone is built hidden until the plane is found.
    ASSERT_TRUE(world.Current_Zone);
    EXPECT_FALSE(world.Current_Zone->ActiveSelf());
    Run(0.5f);
    EXPECT_FALSE(Shown("Noise"));
}

TEST_F(WorldViewsTest, APlaneAtMinusOnePointFourLiftsTheZoneButNotLaterEventItems) {
    JoinWithZone();
    ASSERT_TRUE(Press("BU_Activate_Arcore"));
    // Before the simulated ground appears the scenario keeps looking.
    Run(0.3f);
    EXPECT_EQ(World().ARCore_Scenario, ARCoreScenario::Get_Arcore_Plane);
    EXPECT_FALSE(World().Current_Zone->ActiveSelf());
    Event(2, ItemRecord(500, Item_Type::Crystall, {31.0f, 2.0f, 41.0f}));
    OpenAr(false);
    Builder& world = World();
    EXPECT_TRUE(world.Plane_Detected);
    ASSERT_TRUE(world.Active_Antena);
    EXPECT_NEAR(world.ARPose.position.y, -1.4f, 1e-4f);
    EXPECT_NEAR(session::Options::Inst->ARCore_Plain_Offset, -1.4f, 1e-4f);
    EXPECT_NEAR(world.Current_Zone->Position().y, -1.4f, 1e-4f);
    EXPECT_TRUE(world.Current_Zone->ActiveInHierarchy());
    EXPECT_NEAR(world.Find_Item(100)->Object().Position().y, -1.4f, 1e-4f);
    EXPECT_NEAR(world.Find_Item(500)->Object().Position().y, 2.0f, 1e-4f);
    EXPECT_FALSE(vibrator.calls().empty());
    EXPECT_EQ(LoggedCount("ARCore_Pose " + world::PointText(world.ARPose.position) + " "), 1);
}

TEST_F(WorldViewsTest, TheArViewSendsOnlyTheTrackedBodysGroundPositionAndDistancePointsGoOn) {
    Fix({50.0f, 0.0f, 50.0f});
    JoinWithZone();
    OpenAr();
    // The body first stands at the rig, the zone's end: that goes out once, then nothing while
    // the phone stands still.
    Run(1.0f);
    ASSERT_EQ(Sent(Request::Update_Position).size(), 1u);
    EXPECT_THAT(SentPoint(Sent(Request::Update_Position)[0]), Near(glm::vec3(30.0f, 0.0f, 40.0f)));
    peer->sent.clear();
    Run(1.0f);
    EXPECT_TRUE(Sent(Request::Update_Position).empty());
    ar.MoveCamera({0.0f, 0.0f, 2.0f}, 0.0f, 0.0f);
    Run(0.5f);
    const auto positions = Sent(Request::Update_Position);
    ASSERT_EQ(positions.size(), 1u);
    const glm::vec3 expected = World().User_Body->Position();
    EXPECT_THAT(SentPoint(positions[0]), Near(glm::vec3(expected.x, 0.0f, expected.z)));
    // Two metres from the end towards the entry.
    EXPECT_NEAR(glm::distance(SentPoint(positions[0]), glm::vec3(30.0f, 0.0f, 40.0f)), 2.0f, 1e-3f);
    // The fix moves, but no GPS position goes out in the AR view; distance points continue.
    Fix({80.0f, 0.0f, 80.0f});
    World().Next_Distance_Update_Time = 0.0f;
    Run(1.0f);
    EXPECT_EQ(Sent(Request::Update_Position).size(), 1u);
    ASSERT_EQ(Sent(Request::Update_Distance).size(), 1u);
}

TEST_F(WorldViewsTest, LeavingTheZoneGoesBackToTheMapAndTheNextArViewRebuildsAndSearchesAgain) {
    JoinWithZone();
    OpenAr();
    engine::Ref<world::Item> boss(World().Find_Item(100));
    Respond(Request::Leave_Zone, 0);
    Builder& world = World();
    EXPECT_TRUE(Logged("user leave zone"));
    EXPECT_EQ(world.Game_State(), session::GameState::Map);
    EXPECT_FALSE(world.Current_Zone);
    EXPECT_TRUE(world.LIST_Items.empty());
    EXPECT_FALSE(boss);
    EXPECT_FALSE(world.User_Container);
    EXPECT_FALSE(world.ArSession);
    EXPECT_TRUE(world.Map_Camera->Enabled());
    EXPECT_EQ(world.BackGround_Canvas->render_camera.Get(), world.Map_Camera.Get());
    EXPECT_FALSE(Shown("Atack_Button"));
    EXPECT_FALSE(world.AR_Button_Active);
    // Again: the last zone received is built anew and the plane is looked for again.
    ASSERT_TRUE(Press("BU_Activate_Arcore"));
    EXPECT_EQ(world.ARCore_Scenario, ARCoreScenario::Get_Arcore_Plane);
    EXPECT_FALSE(world.Plane_Detected);
    EXPECT_FALSE(world.Active_Antena);
    ASSERT_EQ(world.LIST_Items.size(), 2u);
    EXPECT_NE(world.Find_Item(100), boss.Get());
    OpenAr(false);
    // The map button goes back too.
    ASSERT_TRUE(Press("BU_Activate_Map"));
    EXPECT_EQ(world.Game_State(), session::GameState::Map);
    EXPECT_FALSE(world.Current_Zone);
}

TEST_F(WorldViewsTest, ALostConnectionInTheArViewGoesBackToTheMap) {
    JoinWithZone();
    OpenAr();
    peer->QueueStatus(net::StatusCode::Disconnect);
    Run(1.0f / 30.0f);
    EXPECT_EQ(World().Game_State(), session::GameState::Map);
    EXPECT_FALSE(World().Current_Zone);
}

TEST_F(WorldViewsTest, TheBackButtonLeavesTheRaceAndItsAnswerOpensTheFrontEnd) {
    JoinRace();
    ASSERT_TRUE(Press("Button_Back"));
    EXPECT_EQ(Sent(Request::LeaveRace).size(), 1u);
    Respond(Request::LeaveRace, 0);
    for (int i = 0; i < 60 && engine.Scenes().ActiveSceneName() != "Start_Scene"; ++i) Run(1.0f / 30.0f);
    EXPECT_EQ(engine.Scenes().ActiveSceneName(), "Start_Scene");
    EXPECT_TRUE(session::Options::Inst->ReturnFromGame);
}

TEST_F(WorldViewsTest, WithoutAConnectionTheBackButtonOpensTheFrontEndAtOnce) {
    JoinRace();
    peer->QueueStatus(net::StatusCode::Disconnect);
    Run(1.0f / 30.0f);
    ASSERT_TRUE(Press("Button_Back"));
    for (int i = 0; i < 60 && engine.Scenes().ActiveSceneName() != "Start_Scene"; ++i) Run(1.0f / 30.0f);
    EXPECT_EQ(engine.Scenes().ActiveSceneName(), "Start_Scene");
}

TEST_F(WorldViewsTest, TheCameraPoseLoggerSendsThePoseEveryFrame) {
    JoinRace();
    engine::SceneObject* camera = engine.CreateObject("Logged_Camera");
    camera->SetPosition({1.0f, 2.0f, 3.0f});
    camera->SetEulerAngles({0.0f, 90.0f, 0.0f});
    camera->AddComponent<world::AR_Camera_Logger>();
    Run(5.0f / 30.0f);
    const auto sent = Sent(Request::Save_ARCamera);
    ASSERT_GE(sent.size(), 4u);
    EXPECT_THAT(SentPoint(sent[0]), Near(glm::vec3(1.0f, 2.0f, 3.0f)));
    EXPECT_NEAR(sent[0].parameters.Get<float>(Params::Rotation_Y).value_or(0.0f), 90.0f, 1e-3f);
}

TEST_F(WorldViewsTest, TheSwitchSkinTogglesBetweenTheMapAndTheArSprites) {
    engine::SceneObject* holder = engine.CreateObject("Switch");
    auto* skin = holder->AddComponent<world::Map_AR_Switch>();
    engine::SceneObject* background = engine.CreateObject("Map_BG");
    background->SetActive(false);
    skin->Map_BG = background;
    skin->Center = holder->AddComponent<engine::Image>();
    skin->Map_Center = engine::MakeSolidPicture(1, 1, 0x00ff00ffu, "map");
    skin->AR_Center = engine::MakeSolidPicture(1, 1, 0xff0000ffu, "ar");
    skin->BU_Switch_Map_AR();
    EXPECT_FALSE(skin->Using_AR);
    EXPECT_TRUE(background->ActiveSelf());
    EXPECT_EQ(skin->Center->sprite, skin->Map_Center);
    skin->BU_Switch_Map_AR();
    EXPECT_TRUE(skin->Using_AR);
    EXPECT_FALSE(background->ActiveSelf());
    EXPECT_EQ(skin->Center->sprite, skin->AR_Center);
}

} // namespace
} // namespace orvel::test
