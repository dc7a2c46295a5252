// [Editor][AdminConsole] the console scene against the scripted messaging client, and the front
// end's buttons that lead to it.
#include "editor/admin_commands.h"
#include "engine/ui_rect.h"
#include "frontend/front_end_fixture.h"
#include "session/options.h"

namespace orvel::test {
namespace {

// Drives the console scene with server answers fed in by hand, then checks the widgets, the log
// and the requests the peer recorded. The fixture's tests start with OpenConsole, which loads the
// scene, connects and answers the login. Each later answer goes through Respond, with lists of
// commands built by Commands. The last test starts from the front end's own login instead, and
// reaches the console and comes back through the profile's buttons, so it also checks that one
// session serves both scenes.
class AdminConsoleTest : public FrontEndTest {
protected:
    // The order matters: the peer exists only some time after the scene has loaded, the connect
    // status must be queued on it, and the login answer comes last. A failed ASSERT here leaves
    // just this helper, and the test body goes on.
    void OpenConsole() {
        engine.Scenes().LoadScene("Admin_Console");
        Frames(2);
        ASSERT_EQ(engine.Scenes().ActiveSceneName(), "Admin_Console");
        Seconds(1.1f);
        ASSERT_NE(peer, nullptr);
        peer->QueueStatus(net::StatusCode::Connect);
        Frames(1);
        Respond(Request::Login, 0);
    }
    // The rows' keys start at 200 and their ids at 1, so Commands(2) holds keys 200 and 201 with
    // ids 1 and 2, which keeps a key from being mistaken for an id. Keys are single bytes, so a
    // count above 56 would wrap past 255. A count of 0 gives an empty table.
    static ParamTable Commands(int count) {
        ParamTable list;
        for (int i = 0; i < count; ++i) {
            ParamTable c;
            c.Set(Params::Command_ID, i + 1).Set(Params::Command_Name, "cmd" + std::to_string(i + 1));
            c.Set(Params::Command_Description, "описание " + std::to_string(i + 1));
            list.Set(static_cast<std::uint8_t>(200 + i), std::move(c));
        }
        return list;
    }
    float ContainerHeight() {
        return Obj("TR_Command_Container")->GetComponent<engine::UiRect>()->size_delta.y;
    }
};

TEST_F(AdminConsoleTest, AnEmptyListLeavesTheButtonHiddenAndThreeCommandsGiveThreeRowsOfHeight) {
    OpenConsole();
    // Asked once when the scene started (before the connection) and again at the login.
    EXPECT_EQ(peer->SentOf(Op(Request::Admin_Commands_List)).size(), 1u);
    Respond(Request::Admin_Commands_List, 0, Commands(0));
    EXPECT_FALSE(Shown("BU_Command_List"));
    EXPECT_EQ(Obj("TR_Command_Container")->ChildCount(), 0u);

    Respond(Request::Admin_Commands_List, 0, Commands(3));
    EXPECT_TRUE(Shown("BU_Command_List"));
    EXPECT_EQ(Obj("TR_Command_Container")->ChildCount(), 3u);
    // The 16 is counted for the last row too: three rows give 798, not 782.
    EXPECT_FLOAT_EQ(ContainerHeight(), 3 * (250.0f + 16.0f));
    EXPECT_EQ(TextAt("Command_cmd2/Command_Description"), "описание 2");
    // Rows are only added.
    Respond(Request::Admin_Commands_List, 0, Commands(1));
    // Id 1 is already listed, so the count also shows that a repeated id gets a row of its own: 3
    // + 1 = 4.
    EXPECT_EQ(Obj("TR_Command_Container")->ChildCount(), 4u);
}

TEST_F(AdminConsoleTest, ARowRunsItsCommandWithItsTextAndTheAnswerIsLoggedAndShown) {
    OpenConsole();
    Respond(Request::Admin_Commands_List, 0, Commands(2));
    Press("BU_Command_List");
    EXPECT_TRUE(Shown("WI_Command_List"));
    // The second row is pressed before the first, so the order of the sent requests follows the
    // presses and not the list.
    Press("Command_cmd2/BU_Command");
    Type("Command_cmd1/IF_Param", "Внимание всем");
    Press("Command_cmd1/BU_Command");
    Frames(1);
    const auto runs = peer->SentOf(Op(Request::Admin_Command_Run));
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].parameters.Get<std::int32_t>(Params::Command_ID), 2);
    EXPECT_EQ(runs[0].parameters.Get<std::string>(Params::Command_Param), "") << "an empty parameter is sent empty";
    EXPECT_EQ(runs[1].parameters.Get<std::int32_t>(Params::Command_ID), 1);
    EXPECT_EQ(runs[1].parameters.Get<std::string>(Params::Command_Param), "Внимание всем");

    ParamTable result;
    result.Set(Params::Command_Result, "connections 2, logged in 2, queued jobs 0");
    Respond(Request::Admin_Command_Run, 0, result);
    EXPECT_TRUE(Logged("admin command : connections 2, logged in 2, queued jobs 0"));
    EXPECT_TRUE(Shown("WI_Command_Answer"));
    EXPECT_EQ(TextAt("TE_Command_Answer"), "connections 2, logged in 2, queued jobs 0");
    ParamTable empty;
    empty.Set(Params::Command_Result, "");
    Respond(Request::Admin_Command_Run, 0, empty);
    EXPECT_TRUE(Logged("admin command : "));
    Press("Button_Hide_Command_Answer");
    EXPECT_FALSE(Shown("WI_Command_Answer"));
}

TEST_F(FrontEndTest, OnlyAnAdministratorsProfileShowsTheConsoleAndEditorButtonsWhichLeadThereAndBack) {
    LogIn();
    Press("Button_Start");
    Press("Button_Profile");
    ParamTable player;
    player.Set(Params::User_Name, "Иван").Set(Params::UserCity, "Москва");
    Respond(Request::UserProfile, 0, player);
    EXPECT_FALSE(Shown("Button_Admin_Console"));
    EXPECT_FALSE(Shown("Button_World_Editor"));
    // The administrator's answer is a copy of the player's with one parameter added, so that
    // parameter alone accounts for the buttons appearing.
    ParamTable admin = player;
    admin.Set(Params::Interactive, true);
    Respond(Request::UserProfile, 0, admin);
    EXPECT_TRUE(Shown("Button_Admin_Console"));
    EXPECT_TRUE(Shown("Button_World_Editor"));

    Press("Button_Admin_Console");
    // The scene change takes some frames, so the loop polls for it. The bound of 30 turns a change
    // that never comes into a failed ASSERT instead of a hang.
    for (int i = 0; i < 30 && engine.Scenes().ActiveSceneName() != "Admin_Console"; ++i) Frames(1);
    ASSERT_EQ(engine.Scenes().ActiveSceneName(), "Admin_Console");
    Frames(1);
    EXPECT_EQ(peer->SentOf(Op(Request::Admin_Commands_List)).size(), 1u) << "the session is already logged in";
    EXPECT_EQ(peers_made, 1) << "the console uses the running session";
    Press("Button_Back");
    for (int i = 0; i < 30 && engine.Scenes().ActiveSceneName() != "Start_Scene"; ++i) Frames(1);
    ASSERT_EQ(engine.Scenes().ActiveSceneName(), "Start_Scene");
    Frames(1);
    EXPECT_TRUE(Shown("WiProfile")) << "back on the profile, not the title screen";
    EXPECT_EQ(peers_made, 1);
}

} // namespace
} // namespace orvel::test
