// [World] the race scene's world part on the real "Game" scene: start-up without a session, the
// item registry and zone unpacking, zones and their markers, GPS tracking and the map factors.
#include "world/world_fixture.h"

#include "engine/renderer.h"
#include "engine/ui_slider.h"
#include "session/options.h"
#include "session/photon_manager.h"

#include <glm/gtc/quaternion.hpp>

#include <cmath>
#include <random>

namespace orvel::test {
namespace {

using world::Builder;

// [SECTION] start-up

TEST_F(WorldTest, GameStartedWithoutASessionGoesBackToTheLoaderAndOnToTheFrontEnd) {
    engine.Scenes().LoadScene("Game");
    Frames(1);
    EXPECT_FALSE(Builder::Inst);
    EXPECT_FALSE(session::Owners::world);
    // The way to the front end takes several frames, so the loop polls one frame at a time. The
    // cap of 30 turns a stall into a failed expectation below instead of an endless wait.
    for (int i = 0; i < 30 && engine.Scenes().ActiveSceneName() != "Start_Scene"; ++i) Frames(1);
    EXPECT_EQ(engine.Scenes().ActiveSceneName(), "Start_Scene");
}

TEST_F(WorldTest, JoiningOpensTheMapViewWithMarkersForTheVisibleZonesAndEveryCheckpoint) {
    JoinRace();
    Builder& world = World();
    EXPECT_TRUE(session::Owners::world);
    EXPECT_EQ(world.Game_State(), session::GameState::Map);
    EXPECT_TRUE(Shown("BU_Activate_Arcore"));
    EXPECT_FALSE(Shown("BU_Activate_Map"));
    ASSERT_TRUE(world.CurrentMap);
    // The demo map: 100 m to a map unit on the ground.
    EXPECT_NEAR(world.Bound_Factor.x, 0.01f, 1e-5f);
    EXPECT_NEAR(world.Bound_Factor.z, 0.01f, 1e-5f);
    engine::SceneObject* container = world.CurrentMap->CheckPointContainer.Get();
    ASSERT_EQ(container->ChildCount(), 2u); // zone 3 is not visible
    // At 0.01 map units per metre, (1, 0, 2) stands for the world point (100, 0, 200). That is not
    // the first zone's end point (110, 0, 210) checked further down, so a marker and an end point
    // must not be taken for one another.
    EXPECT_THAT(container->Child(0)->LocalPosition(), Near(glm::vec3(1.0f, 0.0f, 2.0f)));
    const auto& points = world.Check_Point_Controll->Check_Points_List;
    // Three entries against two markers: the checkpoint list also keeps the zone that the map does
    // not show.
    ASSERT_EQ(points.size(), 3u);
    EXPECT_EQ(points[1].Zone_ID, 1);
    EXPECT_EQ(points[1].ZoneName, "Набережная");
    // Without Start and End the entry and end points are the centre.
    EXPECT_THAT(points[1].Enter_Point, Near(glm::vec3(-300.0f, 0.0f, -100.0f)));
    EXPECT_THAT(points[1].End_Point, Near(glm::vec3(-300.0f, 0.0f, -100.0f)));
    EXPECT_THAT(points[0].End_Point, Near(glm::vec3(110.0f, 0.0f, 210.0f)));
    // Before the first position the marker is hidden and stands at its container's origin.
    const world::MapCameraController* camera = world.mapCameraController.Get();
    EXPECT_FALSE(camera->UserMarkerRenderer->Enabled());
    EXPECT_THAT(camera->User_Marker->LocalPosition(), Near(glm::vec3(0.0f)));
}

TEST_F(WorldTest, AWorldWithoutAMapTemplateIsNamedInTheLogAndHasNoMap) {
    JoinRace(42);
    EXPECT_FALSE(World().CurrentMap);
    EXPECT_TRUE(Logged("no map template for world id 42"));
    // The missing map does not stop the rest of the join: the checkpoint list is still filled, so
    // code that uses it has to cope with an empty CurrentMap.
    EXPECT_EQ(World().Check_Point_Controll->Check_Points_List.size(), 3u);
}

// [SECTION] items and zones

TEST_F(WorldTest, UnpackingAZoneTurnsItsRootAndEnvironmentAndSetsItDownToHeightZero) {
    JoinRace();
    Builder& world = World();
    const ParamTable zone = ZoneContent();
    world.Unpack_Items(&zone);
    engine::SceneObject* root = world.Current_Zone.Get();
    ASSERT_NE(root, nullptr);
    // Unpacking leaves the root inactive. In the AR view it is shown only once a plane has been
    // found.
    EXPECT_FALSE(root->ActiveSelf());
    EXPECT_EQ(world.CurrentZoneId, 5);
    EXPECT_THAT(root->Position(), Near(glm::vec3(10.0f, 0.0f, 20.0f)));
    const glm::quat turn = root->Rotation();
    // glm::angle gives the size of the turn and the axis carries its direction. Multiplying by the
    // sign of the axis's y makes a signed turn about the vertical: 30 degrees about an axis
    // pointing down reads as -30.
    EXPECT_NEAR(glm::degrees(glm::angle(turn)) * glm::sign(glm::axis(turn).y), -30.0f, 1e-3f);
    ASSERT_TRUE(world.Current_Environment);
    EXPECT_TRUE(world.Current_Environment->IsChildOf(*root));
    const glm::quat env = world.Current_Environment->Rotation();
    EXPECT_NEAR(glm::degrees(glm::angle(env)) * glm::sign(glm::axis(env).y), 30.0f, 1e-3f);
    EXPECT_FLOAT_EQ(world.Zone_Slider->Value(), 30.0f);
    EXPECT_EQ(world.Slider_Value->text, "30");
    ASSERT_EQ(world.LIST_Items.size(), 2u);
    // Every unpacked item stands 5 m below its record (until the ground plane lifts the zone).
    EXPECT_THAT(world.Find_Item(100)->Object().Position(), Near(glm::vec3(10.0f, 0.0f, 26.0f)));
    EXPECT_THAT(world.Find_Item(101)->Object().Position(), Near(glm::vec3(12.0f, 0.0f, 22.0f)));
    // A sphere of radius 1.5 gets a body scaled to 3.
    EXPECT_THAT(world.Find_Item(100)->Body->LocalScale(), Near(glm::vec3(3.0f)));
    EXPECT_EQ(world.Find_Item(100)->EN_Type, Item_Type::Boss);
    // The AR view places its rig by these two points: a player at (28, 0, 38) is nearer to the
    // exit, so the rig stands at (30, 0, 40) and faces the entry.
    EXPECT_EQ(world.Current_Zone_Enter, glm::vec3(0.0f));
    EXPECT_EQ(world.Current_Zone_Exit, glm::vec3(30.0f, 0.0f, 40.0f));
}

// Of the six records only 202 and 204 become items. The player, another player, a record of
// another zone and one without a kind are passed over without stopping the records after them.
TEST_F(WorldTest, RecordsThatCreateNothing) {
    JoinRace();
    Builder& world = World();
    ParamTable zone = ZoneContent();
    ParamTable items;
    items.Set(0, ItemRecord(kMyId, Item_Type::Boss, glm::vec3(0.0f)));                    // the player
    items.Set(1, ItemRecord(200, Item_Type::User, glm::vec3(0.0f)));                      // another player
    items.Set(2, ItemRecord(201, Item_Type::Boss, glm::vec3(0.0f)).Set(Params::Zone_ID, 6)); // another zone
    items.Set(3, ItemRecord(202, Item_Type::Boss, glm::vec3(0.0f)).Set(Params::Zone_ID, 5)); // this zone
    items.Set(4, ParamTable{}.Set(Params::Item_ID, 203));                                 // no kind
    items.Set(5, ItemRecord(204, Item_Type::Zone_Corner, glm::vec3(0.0f)));
    // Set replaces the value under a key, so items 100 and 101 of the standard zone content are
    // gone and the count below covers these six records alone.
    zone.Set(Params::Items, items).Set(Params::Model, 99);
    world.Unpack_Items(&zone);
    ASSERT_EQ(world.LIST_Items.size(), 2u);
    EXPECT_NE(world.Find_Item(202), nullptr);
    EXPECT_NE(world.Find_Item(204), nullptr);
    EXPECT_TRUE(Logged("corner detected"));
    EXPECT_FALSE(world.Current_Environment); // model 99 has no environment
    // A kind without a template is named in the log.
    std::erase_if(world.Item_Templates, [](const engine::Template& t) { return t.Get(world::kItemTypeKey) == Item_Type::Trap; });
    // Calling the factory directly skips the filtering done while unpacking, so a null result here
    // can only come from the template erased above.
    EXPECT_EQ(world.Create_Item_Object(ItemRecord(205, Item_Type::Trap, glm::vec3(0.0f))), nullptr);
    EXPECT_TRUE(Logged("no item template for Trap"));
}

TEST_F(WorldTest, DuplicateIdsAreBothRegisteredAndTheFirstIsTheOneFoundMovedAndRemoved) {
    JoinRace();
    Builder& world = World();
    ParamTable zone = ZoneContent();
    ParamTable items;
    items.Set(0, ItemRecord(300, Item_Type::Crystall, {1.0f, 0.0f, 1.0f}));
    items.Set(1, ItemRecord(300, Item_Type::Beacon, {2.0f, 0.0f, 2.0f}));
    zone.Set(Params::Items, items);
    world.Unpack_Items(&zone);
    ASSERT_EQ(world.LIST_Items.size(), 2u);
    EXPECT_EQ(world.Find_Item(300)->EN_Type, Item_Type::Crystall);

    // Counts removals of the Crystall only. If the Beacon went instead the count would stay 0, and
    // if the listener were told twice it would be 2.
    int removed = 0;
    world.Item_Removed.AddListener([&removed](world::Item& item) { removed += item.EN_Type == Item_Type::Crystall; });
    ParamTable move = PointTable({7.0f, 1.0f, 7.0f});
    move.Set(Params::Item_ID, 300);
    Event(3, move); // EV_Item_Transform
    // A transform event sets the position as sent, y = 1 included. The 5 m drop belongs to
    // unpacking: the untouched second item had y = 0 in its record and stands at -5.
    EXPECT_THAT(world.LIST_Items[0]->Object().Position(), Near(glm::vec3(7.0f, 1.0f, 7.0f)));
    EXPECT_THAT(world.LIST_Items[1]->Object().Position(), Near(glm::vec3(2.0f, -5.0f, 2.0f)));
    Event(4, ParamTable{}.Set(Params::Item_ID, 300)); // EV_Remove_Item
    EXPECT_EQ(removed, 1);
    ASSERT_EQ(world.LIST_Items.size(), 1u);
    // Once the first holder of the ID is gone, the lookup has to move on to the remaining
    // duplicate and not report the ID as free.
    EXPECT_EQ(world.Find_Item(300)->EN_Type, Item_Type::Beacon);
    // Unknown identifiers do nothing.
    Event(4, ParamTable{}.Set(Params::Item_ID, 999));
    EXPECT_EQ(world.LIST_Items.size(), 1u);
}

// The lookup by ID answers as a search of LIST_Items would, through removals, re-creation under
// the same ID, duplicates, items destroyed behind the registry's back and a cleared zone.
TEST_F(WorldTest, FindingAnItemByIdAgreesWithASearchOfTheRegistryThroughEveryChange) {
    JoinRace();
    Builder& world = World();
    const ParamTable zone = ZoneContent();
    world.Unpack_Items(&zone);
    // The reference answer: the first live entry in list order. A destroyed item leaves a Ref
    // whose Get() is null, and such entries are stepped over, so a later duplicate can become the
    // answer.
    auto search = [&world](std::int32_t id) -> world::Item* {
        for (const engine::Ref<world::Item>& ref : world.LIST_Items)
            if (world::Item* item = ref.Get(); item && item->ID == id) return item;
        return nullptr;
    };
    // The seed is fixed and the standard defines the sequence of mt19937, so a failing run repeats
    // step for step.
    std::mt19937 random(3);
    int mismatches = 0;
    int found = 0;
    for (int step = 0; step < 400; ++step) {
        // Only twelve IDs, 500 to 511, for 400 steps, so duplicates and re-creation under a used
        // ID come up often.
        const std::int32_t id = 500 + static_cast<std::int32_t>(random() % 12);
        switch (random() % 6) {
        case 0:
        case 1: // EV_Create_Item: another item under the ID, a duplicate when one is there
            world.Create_Item_Object(ItemRecord(id, Item_Type::Crystall, glm::vec3(static_cast<float>(step))));
            break;
        case 2: Event(4, ParamTable{}.Set(Params::Item_ID, id)); break; // EV_Remove_Item
        case 3: // destroyed by something else: the registry keeps a dead entry
            // Destroys the object without telling the registry, unlike the removal event. The
            // lookup must not hand out the dead item, and must find a living duplicate behind it.
            if (world::Item* item = search(id)) engine.Destroy(&item->Object());
            break;
        case 4: Frames(1); break;
        case 5:
            // Clearing is kept rare, about 1 in 120 steps, or some three times in the run. If it
            // came up more often, the registry would seldom grow long enough to hold duplicates
            // and dead entries together.
            if (random() % 20 == 0) {
                world.Clear_Zone();
                world.Unpack_Items(&zone);
            }
            break;
        }
        for (std::int32_t probe = 500; probe < 512; ++probe) {
            // Compares pointers, not just found or not found, so with duplicates both ways must
            // pick the same object.
            if (world.Find_Item(probe) != search(probe)) ++mismatches;
            found += search(probe) != nullptr;
        }
        // Item 100 lies outside the random range and changes only when the zone is cleared and
        // unpacked again, so this checks that the lookup follows the new object under the old ID.
        if (world.Find_Item(100) != search(100)) ++mismatches;
    }
    EXPECT_EQ(mismatches, 0);
    // Two null answers also count as agreement, so a run that found nothing would pass the check
    // above. There are 400 times 12, or 4800, probes, and more than one in twelve must hit an
    // item.
    EXPECT_GT(found, 400) << "the run should find items most of the time";
}

TEST_F(WorldTest, ItemEventsWithoutABuiltZoneAreDropped) {
    JoinRace();
    Event(2, ItemRecord(400, Item_Type::Crystall, glm::vec3(0.0f))); // EV_Create_Item in the map view
    EXPECT_TRUE(World().LIST_Items.empty());
    EXPECT_EQ(World().Find_Item(400), nullptr);
}

TEST_F(WorldTest, ClearingTheZoneEmptiesTheRegistryButLeavesEventItemsInTheScene) {
    JoinRace();
    Builder& world = World();
    const ParamTable zone = ZoneContent();
    world.Unpack_Items(&zone);
    Event(2, ItemRecord(401, Item_Type::Crystall, {3.0f, 0.0f, 3.0f}));
    // A Ref turns false when its object is destroyed, so these two still tell who survived after
    // the registry has been emptied.
    engine::Ref<world::Item> late(world.Find_Item(401));
    engine::Ref<world::Item> boss(world.Find_Item(100));
    ASSERT_TRUE(late && boss);
    // An item created by an event has no parent, while unpacked items belong to the zone. This is
    // why it outlives the zone below, and why it is not lifted along with the zone in the AR view.
    EXPECT_EQ(late->Object().Parent(), nullptr);
    world.Clear_Zone();
    EXPECT_TRUE(world.LIST_Items.empty());
    EXPECT_FALSE(world.Current_Zone);
    EXPECT_FALSE(boss);
    EXPECT_TRUE(late);
}

TEST_F(WorldTest, AZoneWithTooManyItemsIsRefused) {
    JoinRace();
    ParamTable zone = ZoneContent();
    ParamTable items;
    // A byte key has 256 values, so the last record, 256 % 256, gets key 0 again. Set would
    // replace the first entry and leave 256 records; the unchecked append keeps all 257.
    for (int i = 0; i < 257; ++i) items.AppendUnchecked(static_cast<std::uint8_t>(i % 256), ItemRecord(i, Item_Type::Crystall, glm::vec3(0.0f)));
    zone.Set(Params::Items, items);
    World().Unpack_Items(&zone);
    // The refusal covers the whole zone: no root is built and no first part of the items is kept.
    EXPECT_FALSE(World().Current_Zone);
    EXPECT_TRUE(World().LIST_Items.empty());
}

// [SECTION] zones

TEST_F(WorldTest, EnteringAZonePlaysItsAnnouncementVibratesAndLightsTheArButton) {
    JoinRace();
    std::vector<std::string> narrated;
    World().Narration.AddListener([&narrated](const std::string& name) { narrated.push_back(name); });
    EXPECT_FALSE(World().AR_Button_Active);
    struct Case {
        ParamTable answer;
        const char* sound;
        bool lights;
    };
    const std::vector<Case> cases{
        {ParamTable{}.Set(Params::Model, 2).Set(Params::Interactive, 1), "nelva_suslik", true},
        {ParamTable{}.Set(Params::Model, 8), "nelva_yasher", false},
        {ParamTable{}.Set(Params::Model, 42).Set(Params::Interactive, 1), nullptr, true},
        {ParamTable{}, nullptr, false},
    };
    for (const Case& c : cases) {
        // The button stays lit from one answer to the next. Without this reset the third case
        // would leave it on and the last one, which expects it dark, would fail.
        World().Disable_ARCore_Button();
        narrated.clear();
        vibrator.ClearCalls();
        Respond(Request::Enter_Zone, 0, c.answer);
        EXPECT_EQ(vibrator.calls().size(), 1u);
        // A null sound means an empty list is expected. The test for null must come first, because
        // a std::string may not be built from a null pointer.
        EXPECT_EQ(narrated, c.sound ? std::vector<std::string>{c.sound} : std::vector<std::string>{});
        // Interactive decides about the button, whatever the sound does: model 42 has no
        // announcement and still lights it, model 8 has one and does not.
        EXPECT_EQ(World().AR_Button_Active, c.lights);
    }
    EXPECT_TRUE(Logged("sound model 42"));
    EXPECT_TRUE(Logged("activate arcore button model 2 inter 1"));
    // After a Check_Point answer the entrance says it is the way back.
    session::Options::Inst->Have_Check_Point = true;
    narrated.clear();
    Respond(Request::Enter_Zone, 0, ParamTable{}.Set(Params::Model, 2));
    EXPECT_EQ(narrated, std::vector<std::string>{"nelva_suslik_back"});
}

TEST_F(WorldTest, TheSceneHooksReachRacePlayForTheAnnouncementAndTheAttackButton) {
    JoinRace();
    std::vector<std::string> announced;
    int attack_given_back = 0;
    World().Play_Announcement = [&announced](const std::string& name) { announced.push_back(name); };
    World().Enable_Atack = [&attack_given_back] { ++attack_given_back; };
    Respond(Request::Enter_Zone, 0, ParamTable{}.Set(Params::Model, 4));
    EXPECT_EQ(announced, std::vector<std::string>{"nelva_spider"});
    // The map view is already open from joining, yet the call still runs the hook, exactly once.
    World().Activate_Map();
    EXPECT_EQ(attack_given_back, 1);
}

TEST_F(WorldTest, TwoRadiationEventsLeaveOneMarkerAndOneArea) {
    JoinRace();
    ParamTable radiation = PointTable({200.0f, 3.0f, -100.0f});
    radiation.Set(Params::Size_X, 50.0f).Set(Params::Size_Y, 9.0f).Set(Params::Size_Z, 30.0f);
    Event(11, radiation);
    Event(11, radiation);
    Run(1.0f / 30.0f);
    Builder& world = World();
    // The list holds the marker at index 0 and the area at index 1. The second event replaces this
    // pair; adding to it would give four entries here and four children in the container.
    ASSERT_EQ(world.Radiation_Zones.size(), 2u);
    EXPECT_EQ(world.CurrentMap->RadiationContainer->ChildCount(), 2u);
    engine::SceneObject* area = world.Radiation_Zones[1].Get();
    EXPECT_THAT(area->LocalPosition(), Near(glm::vec3(2.0f, 0.0f, -1.0f)));
    // Length and width are scaled by 0.01, so 50 becomes 0.5 and 30 becomes 0.3. The height does
    // not follow Size_Y that way, as 9 would give 0.09.
    EXPECT_THAT(area->LocalScale(), Near(glm::vec3(0.5f, 0.05f, 0.3f)));
}

// [SECTION] GPS tracking

TEST_F(WorldTest, AStandingPlayerSendsOnePositionThenOnlyADistancePointEveryTenSeconds) {
    JoinRace();
    Fix({250.0f, 0.0f, -120.0f});
    Run(25.0f);
    const auto positions = Sent(Request::Update_Position);
    ASSERT_EQ(positions.size(), 1u);
    // The fake's fix is single precision: within a few metres.
    EXPECT_NEAR(SentPoint(positions[0]).x, 250.0f, 3.0f);
    EXPECT_NEAR(SentPoint(positions[0]).z, -120.0f, 3.0f);
    EXPECT_EQ(SentPoint(positions[0]).y, 0.0f);
    // The first distance point went out before the fix (logged, not sent); then one every 10 s.
    EXPECT_EQ(Sent(Request::Update_Distance).size(), 2u);
    // The marker shows, at the position times the map factors.
    const world::MapCameraController* camera = World().mapCameraController.Get();
    EXPECT_TRUE(camera->UserMarkerRenderer->Enabled());
    // 250 m times 0.01 is 2.5 map units, and the tolerance of 0.03 is the same 3 m allowed for the
    // sent position.
    EXPECT_NEAR(camera->User_Marker->LocalPosition().x, 2.5f, 0.03f);
    // Walking on sends again, at most four times a second.
    for (int step = 1; step <= 20; ++step) {
        Fix({250.0f + static_cast<float>(step) * 2.0f, 0.0f, -120.0f});
        Run(1.0f / 30.0f);
    }
    // The count still includes the position sent while standing. Twenty frames last two thirds of
    // a second, so a gap of a quarter second lets about three more out; the bounds of two and four
    // leave room for timing.
    EXPECT_LE(Sent(Request::Update_Position).size(), 1u + 4u);
    EXPECT_GE(Sent(Request::Update_Position).size(), 1u + 2u);
}

TEST_F(WorldTest, TheFirstTickAfterTheSceneStartsSendsADistancePoint) {
    // The fix has to be there before the join, because a distance point that falls due without one
    // is logged and not sent.
    Fix({10.0f, 0.0f, 10.0f});
    LogIn();
    Respond(Request::Join_World, 0, JoinWorld());
    std::size_t distance = 0;
    // At most 60 frames, or 2 s, which is well under the 10 s between distance points, so the one
    // that ends the loop is the first and not a later one.
    for (int i = 0; i < 60 && distance == 0; ++i) {
        Run(1.0f / 30.0f);
        distance = Sent(Request::Update_Distance).size();
    }
    ASSERT_EQ(distance, 1u);
    EXPECT_NEAR(SentPoint(Sent(Request::Update_Distance)[0]).x, 10.0f, 1.0f);
    EXPECT_EQ(Sent(Request::Update_Position).size(), 1u); // and, in the map view, the position
}

TEST_F(WorldTest, LatitudeZeroLongitudeZeroIsNoFix) {
    JoinRace();
    location.SetFix(0.0f, 0.0f);
    // Longer than the 10 s between distance points, so at least one falls due while the fix is
    // zero. The empty lists then show a refusal, not a point that was not yet due.
    Run(12.0f);
    EXPECT_TRUE(Sent(Request::Update_Position).empty());
    EXPECT_TRUE(Sent(Request::Update_Distance).empty());
    EXPECT_TRUE(Logged("wrong GPS point: no fix yet"));
}

TEST_F(WorldTest, EmulatorModeSendsTheWalkersPositionButTakesDistancePointsFromTheFix) {
    JoinRace();
    Builder& world = World();
    world.Is_Emulator = true;
    Fix({40.0f, 0.0f, 0.0f});
    world.Emulator_Body->SetPosition({-70.0f, 0.0f, 35.0f});
    // Makes a distance point due at once. The fix at x = 40 and the walker at x = -70 lie far
    // apart, so each request shows which source it was filled from.
    world.Next_Distance_Update_Time = 0.0f;
    Run(0.5f);
    const auto positions = Sent(Request::Update_Position);
    ASSERT_EQ(positions.size(), 1u);
    EXPECT_EQ(SentPoint(positions[0]), glm::vec3(-70.0f, 0.0f, 35.0f)); // no centre subtracted
    ASSERT_EQ(Sent(Request::Update_Distance).size(), 1u);
    EXPECT_NEAR(SentPoint(Sent(Request::Update_Distance)[0]).x, 40.0f, 1.0f);
    // The checkpoint buttons jump the walker: next to the entry of the second zone, back to the
    // end of the first; at either end the counter stays.
    EXPECT_TRUE(Press("Button_Next_Check_Point"));
    EXPECT_THAT(world.Emulator_Body->Position(), Near(glm::vec3(-300.0f, 0.0f, -100.0f)));
    EXPECT_EQ(TextAt("Current_Zone_Name"), "Набережная");
    EXPECT_TRUE(Press("Button_Prev_Check_Point"));
    // The first press takes the counter from 1 to 0; this one finds it at 0 already and must not
    // take it below.
    EXPECT_TRUE(Press("Button_Prev_Check_Point"));
    EXPECT_EQ(world.Check_Point_Controll->Check_Point_Counter, 0);
    EXPECT_THAT(world.Emulator_Body->Position(), Near(glm::vec3(110.0f, 0.0f, 210.0f)));
    Run(0.5f);
    EXPECT_EQ(SentPoint(Sent(Request::Update_Position).back()), glm::vec3(110.0f, 0.0f, 210.0f));
}

TEST_F(WorldTest, MapFactorsTurnTheWorldAreaIntoTheGroundsSize) {
    JoinRace();
    Builder& world = World();
    session::Options& options = *session::Options::Inst;
    options.Min_X = -500.0f;
    options.Max_X = 500.0f;
    engine::SceneObject* ground = engine.CreateObject("Test_Ground");
    ground->AddComponent<engine::Renderer>()->local_bounds = {{-5.0f, 0.0f, -2.0f}, {5.0f, 1.0f, 2.0f}};
    // The factors are worked out from the ground in MapMesh and the limits in Options, so both are
    // replaced before Calculate_Factor is called.
    world.MapMesh = ground;
    world.Calculate_Factor();
    // The ground is 5 - (-5) = 10 units wide and the area 500 - (-500) = 1000 m, which gives 10 /
    // 1000 = 0.01. Map_Factor.x is the inverse, 100.
    EXPECT_FLOAT_EQ(world.Bound_Factor.x, 0.01f);
    EXPECT_FLOAT_EQ(world.Map_Factor.x, 100.0f);
    EXPECT_FLOAT_EQ(world.Bound_Factor.y, 1.0f / 400.0f);
    EXPECT_FLOAT_EQ(world.To_Map({250.0f, 0.0f, 0.0f}).x, 2.5f);
}

// [SECTION] the map view

TEST_F(WorldTest, TheMapCameraFollowsTheMarkerAndEasesBackAfterAPanOrZoom) {
    JoinRace();
    Fix({300.0f, 0.0f, 100.0f});
    Run(0.5f);
    world::MapCameraController& camera = *World().mapCameraController;
    const glm::vec3 marker = camera.User_Marker->Position();
    EXPECT_THAT(camera.Map_Camera->Position(), Near(marker));
    const glm::vec3 lens = camera.Map_Camera->Child(0)->LocalPosition();
    camera.Pan({2.0f, 0.0f, 0.0f});
    camera.Zoom_By(2.0f);
    Run(1.0f);
    // One second after the last input the pan is still held in full, so the way back starts only
    // after a pause.
    EXPECT_THAT(camera.Map_Camera->Position(), Near(marker + glm::vec3(2.0f, 0.0f, 0.0f)));
    // Zooming in shows as a shorter local offset of the rig's first child, while the rig itself
    // moves only by the pan.
    EXPECT_LT(glm::length(camera.Map_Camera->Child(0)->LocalPosition()), glm::length(lens));
    EXPECT_FALSE(camera.Is_Following());
    Run(8.0f);
    EXPECT_TRUE(camera.Is_Following());
    EXPECT_LT(glm::length(camera.Map_Camera->Position() - marker), 0.01f);
    EXPECT_NEAR(camera.Zoom, 1.0f, 1e-3f);
}

TEST_F(WorldTest, TheEnvironmentsSceneMarkersHideTenSecondsAfterUnpacking) {
    JoinRace();
    const ParamTable zone = ZoneContent();
    World().Unpack_Items(&zone);
    // Unpacking leaves the zone inactive, so it is switched on by hand here; in the AR view the
    // found plane does this.
    World().Current_Zone->SetActive(true);
    engine::SceneObject* markers = World().Current_Environment->FindChild("Scene_Markers");
    ASSERT_NE(markers, nullptr);
    Run(9.5f);
    EXPECT_TRUE(markers->ActiveSelf());
    // The two runs add up to 10.5 s and so enclose the ten seconds: still shown at 9.5, hidden by
    // the end of this one.
    Run(1.0f);
    EXPECT_FALSE(markers->ActiveSelf());
    // The controller removes itself once its work is done, so later code cannot count on finding
    // it on the environment.
    EXPECT_EQ(World().Current_Environment->GetComponent<world::Env_Controller>(), nullptr);
}

TEST_F(WorldTest, TheProceduralGroundQuadSpansTheDefaultRectangle) {
    JoinRace();
    engine::SceneObject* holder = engine.CreateObject("Procedural");
    auto* map = holder->AddComponent<world::ProceduralMap>();
    Run(1.0f / 30.0f);
    // Two triangles that share no vertices: six corners, with indices that simply count from 0 to
    // 5.
    ASSERT_EQ(map->Vertices.size(), 6u);
    EXPECT_EQ(map->Tris, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5}));
    // The far corner: (740.5, -599.5) projection metres, times the size factor 3.
    EXPECT_NEAR(map->Vertices[2].x, 3.0f * 740.5f, 1.5f);
    // 3 times -599.5 is -1798.5, and the tolerance of 1.5 is half a projection metre after
    // scaling.
    EXPECT_NEAR(map->Vertices[2].z, 3.0f * -599.5f, 1.5f);
    EXPECT_EQ(map->UV[2], glm::vec2(1.0f, 0.0f));
    ASSERT_TRUE(map->Map_Body);
    EXPECT_EQ(map->Map_Body->Name(), "Map_Body");
    // The vertices stay in large units and the body shrinks them: an x of 2221.5 ends up about 2.2
    // units from the body's origin.
    EXPECT_EQ(map->Map_Body->LocalScale(), glm::vec3(0.001f));
}

} // namespace
} // namespace orvel::test
