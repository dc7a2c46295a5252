// [Editor] the "Builder" scene against the scripted messaging client: windows, requests, answers,
// the item drag and the free camera.
#include "editor/camera_controller.h"
#include "editor/editor_world.h"
#include "editor/number_input.h"
#include "editor/user_gui.h"
#include "engine/camera.h"
#include "engine/renderer.h"
#include "frontend/front_end_fixture.h"
#include "platform/input.h"

#include <glm/gtc/quaternion.hpp>

#include <cmath>

namespace orvel::test {
namespace {

// Tests the editor in three layers: the Builder scene against a scripted peer, the camera
// controller stepped by hand, and the number parser alone. Scene tests call OpenEditor first, then
// usually feed a world made by WorldAnswer, act through widgets or queued pointer states, and
// compare the requests in peer->sent with what was typed or dragged. Server answers are given by
// the test, so a request's effect on the view shows only after Respond. The camera test needs no
// scene loading or input device, because it passes each frame's input straight to Step.
class EditorTest : public FrontEndTest {
protected:
    // The services keep a pointer to this fixture's own member, so the input lives as long as the
    // fixture that queues states on it.
    EditorTest() { services.input = &input; }

    // Opens the editor directly (as `orvel --scene Builder` does), connects and logs in.
    void OpenEditor() {
        // The peer appears only some time after the scene has loaded, so the connect status and
        // the login answer have to wait for it. A failed ASSERT leaves this helper but not the
        // test that called it.
        engine.Scenes().LoadScene("Builder");
        Frames(2);
        ASSERT_EQ(engine.Scenes().ActiveSceneName(), "Builder");
        Seconds(1.1f);
        ASSERT_NE(peer, nullptr);
        peer->QueueStatus(net::StatusCode::Connect);
        Frames(1);
        Respond(Request::Login, 0);
    }

    // A World_Content answer for world 7 with the given items (id, x, z, heading).
    static ParamTable WorldAnswer(std::vector<std::tuple<std::int32_t, float, float, float>> items) {
        ParamTable list;
        std::uint8_t key = 0;
        for (const auto& [id, x, z, heading] : items) {
            // World answers carry the turn as a unit quaternion, not as degrees: a heading of 90
            // gives y and w of about 0.7071 and x and z of 0.
            const glm::quat q = glm::angleAxis(glm::radians(heading), glm::vec3(0, 1, 0));
            ParamTable item;
            item.Set(Params::Item_ID, id).Set(Params::Item_Type, Item_Type::Boss).Set(Params::Model_Type, Model_Type::Lizard);
            item.Set(Params::Position_X, x).Set(Params::Position_Y, 0.0f).Set(Params::Position_Z, z);
            item.Set(Params::Rotation_X, q.x).Set(Params::Rotation_Y, q.y).Set(Params::Rotation_Z, q.z).Set(Params::Rotation_W, q.w);
            item.Set(Params::Model_Description, "ящер " + std::to_string(id));
            list.Set(key++, std::move(item));
        }
        ParamTable t;
        t.Set(Params::World_ID, 7).Set(Params::World_Name, "Парк").Set(Params::World_Description, "тест");
        t.Set(Params::Items, std::move(list));
        return t;
    }

    // Dereferences Inst without a check, so it may be called only once the editor scene is open.
    editor::Editor_World& World() { return *editor::Editor_World::Inst; }

    // Where an item's body shows on the screen.
    glm::vec2 ScreenOf(glm::vec3 world_point) {
        // The result holds for the camera's present place only, so it is computed just before the
        // pointer states that use it. The depth in p.z is dropped.
        const engine::Camera* camera = engine::Camera::Main(engine);
        const glm::vec3 p = camera->WorldToScreenPoint(world_point);
        return {p.x, p.y};
    }

    ScriptedInput input;
};

TEST_F(EditorTest, CreatingAWorldChecksNameThenDescriptionAndSendsBoth) {
    OpenEditor();
    struct Case {
        std::string name, description, message;
    };
    // The third case leaves both inputs empty and still expects the message about the name, which
    // pins the order of the two checks.
    for (const Case& c : {Case{"", "описание", "bad world name"}, Case{"Мир", "", "bad world Description"},
                          Case{"", "", "bad world name"}}) {
        Press("Button_Show_Create_World");
        Type("IF_World_Name", c.name);
        Type("IF_World_Description", c.description);
        Press("Button_Create_World");
        Frames(1);
        EXPECT_TRUE(Shown("WI_Info")) << c.message;
        EXPECT_EQ(TextAt("TE_Info_Caption"), "error");
        EXPECT_EQ(TextAt("TE_Info_Message"), c.message);
        // Closing the window also clears its message, so the next round cannot pass on text left
        // over from this one.
        Press("Button_Hide_Info");
        EXPECT_EQ(TextAt("TE_Info_Message"), "");
    }
    EXPECT_TRUE(peer->SentOf(Op(Request::Create_World)).empty());

    Type("IF_World_Name", "Мир");
    Type("IF_World_Description", "три ящера");
    Press("Button_Create_World");
    Frames(1);
    const auto sent = peer->SentOf(Op(Request::Create_World));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].parameters.Get<std::string>(Params::World_Name), "Мир");
    EXPECT_EQ(sent[0].parameters.Get<std::string>(Params::World_Description), "три ящера");

    // The server's answer opens the new world: the view asks for it by its id.
    ParamTable created;
    // The answer holds nothing but the id, so the view has to request the content separately
    // before it can show the new world.
    created.Set(Params::World_ID, 7);
    Respond(Request::Create_World, 0, created);
    const auto asked = peer->SentOf(Op(Request::World_Content));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].parameters.Get<std::int32_t>(Params::World_ID), 7);
    EXPECT_FALSE(Shown("WI_Create_World"));
}

TEST_F(EditorTest, AddingSendsTheTypedGroundPositionAndHeadingAsALizardBoss) {
    OpenEditor();
    struct Case {
        std::string x, z, heading;
        bool sent;
    };
    // The first case writes the minus as the three UTF-8 bytes of U+2212. The literal is split
    // before the 3 because a hex escape takes all the hex digits that follow, and \x92 would
    // otherwise swallow it. A decimal comma is accepted; letters, an empty input and an exponent
    // are not.
    for (const Case& c : {Case{"12.5", "\xE2\x88\x92" "3", "90", true}, Case{"1,5", "-3", "0", true},
                          Case{"12.5", "abc", "90", false}, Case{"", "1", "2", false}, Case{"1e3", "1", "2", false}}) {
        // Emptied in each round so that the count below belongs to this case alone.
        peer->sent.clear();
        Press("Button_Show_Add_Item");
        Type("IF_ADD_Lat", c.x);
        Type("IF_ADD_Lon", c.z);
        Type("IF_ADD_Rot_Y", c.heading);
        Type("IF_Item_Description", "ящер");
        Press("Button_Send_Add_Item");
        Frames(1);
        const auto sent = peer->SentOf(Op(Request::Builder_Add_Item));
        ASSERT_EQ(sent.size(), c.sent ? 1u : 0u) << c.x << " " << c.z << " " << c.heading;
        EXPECT_EQ(Shown("WI_Add_Item"), !c.sent) << "the window stays open while an input is wrong";
        if (!c.sent) continue;
        const ParamTable& p = sent[0].parameters;
        EXPECT_EQ(p.Get<std::int32_t>(Params::Item_Type), static_cast<std::int32_t>(Item_Type::Boss));
        EXPECT_EQ(p.Get<std::int32_t>(Params::Model_Type), static_cast<std::int32_t>(Model_Type::Lizard));
        // The expected value goes through the same parser as the input, so "1,5" is compared as
        // 1.5.
        EXPECT_EQ(p.Get<float>(Params::Position_X), *editor::ParseDecimal(c.x));
        // A constant is enough, since both cases that are sent type minus three, once with each
        // minus character.
        EXPECT_EQ(p.Get<float>(Params::Position_Z), -3.0f);
        // An add request carries the heading in degrees here, although world answers use the same
        // parameter for a quaternion component.
        EXPECT_EQ(p.Get<float>(Params::Rotation_Y), *editor::ParseDecimal(c.heading));
        EXPECT_EQ(p.Get<std::string>(Params::Model_Description), "ящер");
        EXPECT_FALSE(p.Has(Params::Position_Y));
    }
}

TEST_F(EditorTest, TheWorldsListShowsTheServersWorldsAndOpeningOneBuildsItsItems) {
    OpenEditor();
    ASSERT_FALSE(peer->SentOf(Op(Request::Worlds_List)).empty()) << "asked for at login";
    ParamTable worlds;
    for (std::int32_t id : {3, 7}) {
        ParamTable w;
        w.Set(Params::World_ID, id).Set(Params::World_Name, "Мир " + std::to_string(id)).Set(Params::World_Description, "опис");
        worlds.Set(static_cast<std::uint8_t>(id), std::move(w));
    }
    // An entry with an id but no name or description. It must be skipped without costing the rows
    // for 3 and 7.
    ParamTable broken;
    broken.Set(Params::World_ID, 9);
    worlds.Set(9, std::move(broken));
    Respond(Request::Worlds_List, 0, worlds);
    EXPECT_EQ(TextAt("World_Row_3/World_Name"), "Мир 3");
    EXPECT_EQ(TextAt("World_Row_7/World_Description"), "опис");
    EXPECT_EQ(engine::FindUiObject(engine, "World_Row_9"), nullptr) << "a row without its texts is left out";

    Press("World_Row_7/Button_Open_World");
    Frames(1);
    const auto asked = peer->SentOf(Op(Request::World_Content));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].parameters.Get<std::int32_t>(Params::World_ID), 7);

    Respond(Request::World_Content, 0, WorldAnswer({{1, 0.0f, 0.0f, 0.0f}, {2, 5.0f, 5.0f, 90.0f}}));
    Frames(1);
    ASSERT_EQ(World().Items().size(), 2u);
    const world::Item* second = World().Find_Item(2);
    ASSERT_NE(second, nullptr);
    EXPECT_NEAR(second->Object().Position().x, 5.0f, 1e-5f);
    EXPECT_NEAR(editor::HeadingOf(*second), 90.0f, 1e-3f);
    EXPECT_NE(TextAt("TE_Status").find("Парк"), std::string::npos);

    // The item list opens the edit window with the item's values in the add window's inputs.
    Press("Button_Show_Item_List");
    Press("Item_Row_2");
    EXPECT_TRUE(Shown("WI_Edit_Item"));
    EXPECT_NE(TextAt("TE_Edit_Caption").find("№2"), std::string::npos);
    EXPECT_EQ(TextAt("IF_ADD_Lat"), "5");
    EXPECT_EQ(TextAt("IF_ADD_Rot_Y"), "90");
    // Compares addresses, which works because the items have not been rebuilt since second was
    // looked up.
    EXPECT_EQ(World().Selected(), second);
    // Selection is visible as the colour of the body's material, so the selected item must differ
    // from the rest, which keep the colour of their type.
    auto colour = [](const world::Item* item) {
        return item->Body->GetComponent<engine::Renderer>()->material()->GetColor("_Color");
    };
    EXPECT_EQ(colour(second), World().Selected_Color);
    EXPECT_EQ(colour(World().Find_Item(1)), World().Boss_Color);

    // A refused open shows the message window and keeps the view.
    Respond(Request::World_Content, 1);
    EXPECT_TRUE(Shown("WI_Info"));
    EXPECT_EQ(World().Items().size(), 2u);
}

TEST_F(EditorTest, SendingAnEditMovesAndTurnsTheSelectedItemUnparsableInputsCountAsZero) {
    OpenEditor();
    Respond(Request::World_Content, 0, WorldAnswer({{4, 1.0f, 2.0f, 0.0f}}));
    Frames(1);
    world::Item* item = World().Find_Item(4);
    ASSERT_NE(item, nullptr);
    // Opens the window directly instead of through the item list. The call also makes this the
    // item that the send button acts on.
    editor::User_GUI::Inst->Show_Wi_Edit_Item(*item);
    Type("IF_ADD_Lat", "3.5");
    Type("IF_ADD_Lon", "-2");
    // Adding refuses an input like this and sends nothing; editing takes it as 0 and still sends.
    Type("IF_ADD_Rot_Y", "поворот");
    Press("Button_Send_Edit_Item");
    Frames(1);
    EXPECT_TRUE(Logged("3.5 -2 0"));
    // One press sends two requests, since the place and the turn travel separately.
    const auto moves = peer->SentOf(Op(Request::Builder_Move_Item));
    const auto turns = peer->SentOf(Op(Request::Builder_Rotate_Item));
    ASSERT_EQ(moves.size(), 1u);
    ASSERT_EQ(turns.size(), 1u);
    EXPECT_EQ(moves[0].parameters.Get<std::int32_t>(Params::Item_ID), 4);
    // The two GPS fields carry ground coordinates here: GPS_Longtitude holds x and GPS_Latitude
    // holds z.
    EXPECT_EQ(moves[0].parameters.Get<float>(Params::GPS_Longtitude), 3.5f);
    EXPECT_EQ(moves[0].parameters.Get<float>(Params::GPS_Latitude), -2.0f);
    EXPECT_EQ(turns[0].parameters.Get<float>(Params::Rotation_Y), 0.0f);
    EXPECT_FALSE(Shown("WI_Add_Item"));

    // The server's answer places the item where it stored it.
    ParamTable moved;
    moved.Set(Params::World_ID, 7).Set(Params::Item_ID, 4).Set(Params::Position_X, 3.5f).Set(Params::Position_Y, 0.0f);
    moved.Set(Params::Position_Z, -2.0f);
    Respond(Request::Builder_Move_Item, 0, moved);
    EXPECT_NEAR(item->Object().Position().x, 3.5f, 1e-5f);
    // A refused move reloads the world from the server.
    peer->sent.clear();
    Respond(Request::Builder_Move_Item, 1);
    EXPECT_TRUE(Shown("WI_Info"));
    ASSERT_EQ(peer->SentOf(Op(Request::World_Content)).size(), 1u);
}

TEST_F(EditorTest, DraggingAnItemMovesItOnTheGroundAndQTurnsItAClickOverAWindowOpensNothing) {
    OpenEditor();
    Respond(Request::World_Content, 0, WorldAnswer({{5, 0.0f, 5.0f, 0.0f}}));
    Frames(1);
    world::Item* item = World().Find_Item(5);
    ASSERT_NE(item, nullptr);

    // Pressed while the pointer is over a window: the edit window stays closed.
    InputState over;
    over.has_pointer = true;
    over.pointer_over_ui = true;
    input.Queue(over);
    input.AdvanceFrame();
    item->Body->GetComponent<editor::Edit_Item>()->OnPointerDown({});
    EXPECT_FALSE(Shown("WI_Edit_Item"));

    // The screen points are projected from ground points, so the expected result is known in world
    // units: from x 0, z 5 to x 4, z 9.
    const glm::vec2 from = ScreenOf({0.0f, 0.0f, 5.0f});
    const glm::vec2 to = ScreenOf({4.0f, 0.0f, 9.0f});
    InputState press;
    press.has_pointer = true;
    press.pointer_position = from;
    press.HoldMouse(MouseButton::Left, true);
    // The button stays held, but the mark for the frame it went down is cleared; otherwise the
    // second frame would count as a new press.
    InputState hold = press;
    hold.mouse_pressed.reset();
    hold.pointer_position = to;
    hold.HoldKey(Key::Q, true);
    // Built from an empty state, so neither the button nor Q is held any more and only the release
    // is reported, at the point the drag reached.
    InputState release;
    release.has_pointer = true;
    release.pointer_position = to;
    release.mouse_released.set(static_cast<std::size_t>(MouseButton::Left));
    // Each state lasts exactly one frame, so Q is seen as held once and makes one turn step.
    for (const InputState& s : {press, hold, release}) {
        input.Queue(s);
        input.AdvanceFrame();
        Frames(1);
    }
    const auto moves = peer->SentOf(Op(Request::Builder_Move_Item));
    // One request for the whole drag, not one per frame.
    ASSERT_EQ(moves.size(), 1u);
    // The wide tolerance allows for the trip from the ground to the screen and back.
    EXPECT_NEAR(*moves[0].parameters.Get<float>(Params::GPS_Longtitude), 4.0f, 0.05f);
    EXPECT_NEAR(*moves[0].parameters.Get<float>(Params::GPS_Latitude), 9.0f, 0.05f);
    EXPECT_NEAR(*moves[0].parameters.Get<float>(Params::GPS_Altitude), 0.0f, 1e-5f);
    const auto turns = peer->SentOf(Op(Request::Builder_Rotate_Item));
    ASSERT_EQ(turns.size(), 1u);
    // Q turns towards smaller angles, and the result is wrapped into a full circle: 0 minus one
    // step is sent as 360 minus the step.
    EXPECT_NEAR(*turns[0].parameters.Get<float>(Params::Rotation_Y), 360.0f - editor::kTurnStepDegrees, 1e-3f);
    EXPECT_TRUE(Shown("WI_Edit_Item")) << "the dragged item is the selected one";
    EXPECT_FALSE(World().Dragging());
}

// [Editor][Camera] the free camera, one frame at a time.
TEST(EditorCamera, ZoomStopsOnTheLineAtItsLimitsKeysStopAtTheBorderTheRightButtonPansOnTheGround) {
    engine::Engine engine;
    // The eye is a child of the rig: panning, keys and turning act on the rig, while the zoom
    // moves the eye in the rig's local space.
    engine::SceneObject* rig = engine.CreateObject("rig");
    engine::SceneObject* eye = engine.CreateObject("eye", rig);
    auto* camera = eye->AddComponent<engine::Camera>();
    auto* c = engine.CreateObject("controller")->AddComponent<editor::Camera_Controller>();
    c->Camera_Container = rig;
    c->Main_Camera = eye;
    c->Camera_ = camera;
    c->Max_Zoom = 30;
    c->Min_Zoom = 3;
    c->Zoom_Spd = 5;
    c->WASD_Spd = 4;

    struct Zoom {
        float height, wheel;
        glm::vec3 expected;
    };
    // One wheel step changes y by 5 and z by the opposite amount, and x stays 1. From 28 the step
    // would give 33 and stops at 30; from 6 it would give 1 and stops at 3. From 20 the full step
    // fits both ways, to 25 or 15. At a limit z stops together with y, so the eye stays on its
    // line.
    for (const Zoom& z : {Zoom{28, -1, {1, 30, -30}}, Zoom{20, -1, {1, 25, -25}}, Zoom{6, 1, {1, 3, -3}},
                          Zoom{20, 1, {1, 15, -15}}}) {
        eye->SetLocalPosition({1, z.height, -z.height});
        editor::InputView in;
        in.wheel = z.wheel;
        c->Step(in);
        EXPECT_EQ(eye->LocalPosition(), z.expected) << z.height << " " << z.wheel;
    }

    editor::InputView right;
    right.horizontal = 1;
    // Ten steps are enough to run into the border, where the rig is held at exactly 15.
    for (int i = 0; i < 10; ++i) c->Step(right);
    EXPECT_EQ(rig->Position().x, 15.0f);
    editor::InputView over = right;
    over.over_ui = true;
    // Moved away from the border, so that the pointer being over a window is the only thing that
    // can stop this step.
    rig->SetPosition({0, 0, 0});
    c->Step(over);
    EXPECT_EQ(rig->Position().x, 0.0f) << "no move while the pointer is over a window";

    // Starts at height 2 to show that panning also puts the rig back on the ground, at y 0.
    rig->SetPosition({0, 2, 10});
    editor::InputView pan;
    pan.right_held = true;
    // 20 units of mouse travel at a speed of 0.1 make 2, taken in the opposite direction, so x
    // goes from 0 to -2.
    pan.mouse_x = 20;
    c->Move_Spd = 0.1f;
    c->Step(pan);
    EXPECT_NEAR(rig->Position().x, -2.0f, 1e-5f) << "the view is dragged";
    EXPECT_EQ(rig->Position().y, 0.0f);

    editor::InputView turn;
    turn.left_held = true;
    turn.mouse_x = 100;
    // 100 units at 0.9 turn the rig by 90 degrees.
    c->Rotation_Spd = 0.9f;
    c->Step(turn);
    EXPECT_NEAR(rig->EulerAngles().y, 90.0f, 1e-3f);
    // The same input is repeated with the callback reporting a busy mouse; without that check the
    // angle would move on from 90.
    c->Mouse_Busy = [] { return true; };
    c->Step(turn);
    EXPECT_NEAR(rig->EulerAngles().y, 90.0f, 1e-3f) << "no turn while an item is dragged";

    c->Use_Fov_Zoom = true;
    // An empty callback has to count as not busy, as it did in the steps before it was first set.
    c->Mouse_Busy = nullptr;
    c->Fov_Spd = 2;
    // Read before the step because the check is relative: in this mode a wheel of -1 at speed 2
    // widens the view by 2.
    const float fov = camera->field_of_view;
    editor::InputView wheel;
    wheel.wheel = -1;
    c->Step(wheel);
    EXPECT_EQ(camera->field_of_view, fov + 2);
}

// Input that is not a plain decimal must give no value instead of 0, since callers differ in what
// they do with it: adding refuses to send, editing falls back to 0.
TEST(EditorNumbers, DecimalInputsTakeAPointOrACommaAndAMinusSignAndNothingElse) {
    struct Case {
        const char* text;
        std::optional<float> value;
    };
    // Surrounding spaces are dropped, but a second point, a leading plus, an exponent and the word
    // nan are refused. Comparing optionals also tells a missing value from a parsed 0.
    for (const Case& c : {Case{"12.5", 12.5f}, Case{" -3 ", -3.0f}, Case{"1,25", 1.25f}, Case{"\xE2\x88\x92" "4", -4.0f},
                          Case{"", std::nullopt}, Case{"abc", std::nullopt}, Case{"1.2.3", std::nullopt},
                          Case{"+1", std::nullopt}, Case{"1e40", std::nullopt}, Case{"nan", std::nullopt}})
        EXPECT_EQ(editor::ParseDecimal(c.text), c.value) << c.text;
    EXPECT_EQ(editor::FormatDecimal(12.5f), "12.5");
    // A small negative number rounds to zero and must lose its sign as well, so that an input
    // never shows "-0".
    EXPECT_EQ(editor::FormatDecimal(-0.0001f), "0");
    EXPECT_EQ(editor::FormatDecimal(90.0f), "90");
}

} // namespace
} // namespace orvel::test
