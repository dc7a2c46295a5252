// [Editor][EndToEnd] the real client, headless and scripted, in the editor and the admin console
// against the real server; the blocking test client reads back what they stored and checks that a
// player without the administrator right changes nothing.
#include "editor_e2e_fixture.h"

namespace orvel::test_editor {
namespace {

// Checks the editor and the console from the script down to the server's stored data and back.
// Each test first runs a short login as the administrator, whose saved preferences let the next
// run open its scene directly. In the first test a script builds a world, a separate connection
// compares the stored items with the typed numbers, and a player's requests are then refused
// without effect. In the second, two clients run at once, and a notice sent from one must show up
// in the other.
TEST_F(EditorEndToEnd, AnAdministratorBuildsAWorldInTheEditorAnotherConnectionReadsItBackAPlayerChangesNothing) {
    ASSERT_EQ(RunClient("admin-login", Prefs("admin"), LoginScript(kAdmin)), 0) << Output("admin-login");

    std::string add;
    const char* items[][4] = {{"1", "2", "0", "первый"}, {"-4", "6", "90", "второй"}, {"5", "10.5", "180", "третий"}};
    // Each round waits for the item count to reach i + 1 before the next one starts, so the items
    // are stored in this order and get the ids 1, 2 and 3 that are checked below.
    for (int i = 0; i < 3; ++i)
        add += std::string("click Button_Show_Add_Item\ntype IF_ADD_Lat ") + items[i][0] + "\ntype IF_ADD_Lon " +
               items[i][1] + "\ntype IF_ADD_Rot_Y " + items[i][2] + "\ntype IF_Item_Description " + items[i][3] +
               "\nclick Button_Send_Add_Item\nexpect TE_Status ~предметов: " + std::to_string(i + 1) + "\n";
    // The status must show the new world with 0 items before the first add. The edit then replaces
    // the second item's -4, 6, 90 with 8, -4, 45 through the same inputs that the add steps used.
    const std::string script = kConnected +
                               "expect World_Row_1/World_Name ~Парк Горького\n"
                               "click Button_Show_Create_World\n"
                               "type IF_World_Name Тестовый мир\ntype IF_World_Description для редактора\n"
                               "click Button_Create_World\n"
                               "expect TE_Status ~Мир «Тестовый мир»\nexpect TE_Status ~предметов: 0\n" +
                               add +
                               "click Button_Show_Item_List\n"
                               "click Item_Row_2\n"
                               "expect WI_Edit_Item shown\nexpect TE_Edit_Caption ~второй\n"
                               "type IF_ADD_Lat 8\ntype IF_ADD_Lon -4\ntype IF_ADD_Rot_Y 45\n"
                               "click Button_Send_Edit_Item\n"
                               "expect Item_Row_2/Item_Row_Text ~(8; -4)\n"
                               "click Button_Save_World\n"
                               "expect TE_Status ~сохранён\n"
                               "quit\n";
    // The same preferences as in the login run above, since this script has no login steps of its
    // own.
    ASSERT_EQ(RunClient("editor", Prefs("admin"), script, {"--scene", "Builder"}), 0) << Output("editor");

    // A second connection finds the world and reads its items at their places.
    auto admin = Connection(kAdmin);
    const auto worlds = admin->Call(Request::Worlds_List);
    ASSERT_TRUE(worlds);
    // The server chose the id, so it is looked up by the name that the script typed.
    std::optional<std::int32_t> world_id;
    for (const auto& e : worlds->params)
        if (e.value.table()->Get<std::string>(Params::World_Name) == "Тестовый мир")
            world_id = e.value.table()->Get<std::int32_t>(Params::World_ID);
    ASSERT_TRUE(world_id);
    ParamTable named;
    named.Set(Params::World_ID, *world_id);
    // Used before and after the player's attempts. A missing answer yields an empty table, so the
    // final comparison fails instead of dereferencing nothing.
    auto read = [&] {
        const auto r = admin->Call(Request::World_Content, named);
        EXPECT_TRUE(r && r->return_code == 0);
        return r ? r->params : ParamTable{};
    };
    const ParamTable world = read();
    // Points into world, which therefore has to stay alive and unchanged while the items are
    // checked.
    const ParamTable* list = world.GetPtr<ParamTable>(Params::Items);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 3u);
    // The first and third rows are as typed when added; the middle one holds the values of the
    // later edit.
    const float expected[][3] = {{1, 2, 0}, {8, -4, 45}, {5, 10.5f, 180}};
    for (std::size_t i = 0; i < 3; ++i) {
        const ParamTable& item = *(*list)[i].value.table();
        EXPECT_EQ(item.Get<std::int32_t>(Params::Item_ID), static_cast<std::int32_t>(i + 1));
        EXPECT_FLOAT_EQ(*item.Get<float>(Params::Position_X), expected[i][0]) << i;
        EXPECT_FLOAT_EQ(*item.Get<float>(Params::Position_Z), expected[i][1]) << i;
        // A turn about y by h degrees is the quaternion (0, sin(h/2), 0, cos(h/2)).
        const float half = expected[i][2] * 3.14159265f / 360.0f;
        // Absolute values are compared because q and -q are the same rotation, so the server may
        // store either sign. For 45 degrees the half angle is 0.3927 and the expected values are
        // 0.3827 and 0.9239; for 180 degrees they are 1 and 0.
        EXPECT_NEAR(std::abs(*item.Get<float>(Params::Rotation_Y)), std::sin(half), 1e-4f) << i;
        EXPECT_NEAR(std::abs(*item.Get<float>(Params::Rotation_W)), std::abs(std::cos(half)), 1e-4f) << i;
    }

    // A player gets Fail for each editor and admin operation, and nothing changes.
    auto player = Connection(kPlayer);
    // The requests below carry filled-in parameters and the id of the existing world, so a Fail
    // cannot be put down to an empty request.
    ParamTable create;
    create.Set(Params::World_Name, "Чужой").Set(Params::World_Description, "мир");
    ParamTable item;
    item.Set(Params::Item_Type, Item_Type::Boss).Set(Params::Model_Type, Model_Type::Lizard);
    item.Set(Params::Model_Description, "").Set(Params::Position_X, 0.f).Set(Params::Position_Z, 0.f);
    item.Set(Params::Rotation_Y, 0.f).Set(Params::World_ID, *world_id);
    ParamTable move;
    move.Set(Params::Item_ID, 1).Set(Params::GPS_Longtitude, 50.f).Set(Params::GPS_Altitude, 0.f);
    move.Set(Params::GPS_Latitude, 50.f);
    ParamTable turn;
    turn.Set(Params::Item_ID, 1).Set(Params::Rotation_X, 0.f).Set(Params::Rotation_Y, 10.f).Set(Params::Rotation_Z, 0.f);
    ParamTable run;
    run.Set(Params::Command_ID, 3).Set(Params::Command_Param, kAdmin);
    for (const auto& [op, params] : std::vector<std::pair<Request, ParamTable>>{
             {Request::Worlds_List, {}}, {Request::World_Content, named}, {Request::Create_World, create},
             {Request::Builder_Add_Item, item}, {Request::Builder_Move_Item, move},
             {Request::Builder_Rotate_Item, turn}, {Request::Save_World, {}}, {Request::Admin_Commands_List, {}},
             {Request::Admin_Command_Run, run}}) {
        // A refusal must still be an answer: no reply ends the test here, while a wrong return
        // code is reported and the loop goes on to the next operation.
        const auto r = player->Call(op, params);
        ASSERT_TRUE(r) << ToString(op);
        EXPECT_EQ(r->return_code, static_cast<std::int16_t>(Return_Code::Fail)) << ToString(op);
    }
    // The count of worlds shows that Create_World added nothing; the comparison after it covers
    // the items' places and turns. Both are read over the administrator's connection.
    EXPECT_EQ(admin->Call(Request::Worlds_List)->params.size(), worlds->params.size());
    EXPECT_EQ(read(), world) << "the world is as the administrator left it";
}

// The player's client stays in the background while the console's script runs to its end, so the
// notice has somebody to reach. The player's exit code then tells whether it arrived.
TEST_F(EditorEndToEnd, TheConsoleListsTheCommandsRunsStatusAndANoticeReachesAnotherPlayersErrorPanel) {
    ASSERT_EQ(RunClient("admin-login", Prefs("admin"), LoginScript(kAdmin)), 0) << Output("admin-login");

    const std::string notice = "Сервер закроется в 03:00";
    test::ChildProcess player;
    StartClient(player, "player", Prefs("player"), LoginScript(kPlayer) + "wait 2\n" +
                                                        "expect ErrorText ~" + notice + "\nquit\n");
    const std::string logged_in = std::string("login ") + kPlayer;
    // The notice goes to players who are logged in, so the console must not start before the
    // server has logged this login. The wait is at most 500 × 20 ms, about 10 seconds, and the
    // ASSERT repeats the search to tell success from a timeout.
    for (int i = 0; i < 500 && server_->Log().find(logged_in) == std::string::npos; ++i) std::this_thread::sleep_for(20ms);
    ASSERT_NE(server_->Log().find(logged_in), std::string::npos) << Output("player");

    // The expected 2 players are the two clients running at that moment: the background player and
    // the console's own session.
    const std::string script = kConnected +
                               "expect BU_Command_List shown\nclick BU_Command_List\n"
                               "expect Command_users/Command_Name users\nexpect Command_races shown\n"
                               "expect Command_reset_race shown\nexpect Command_notice shown\n"
                               "expect Command_status/Command_Description ~Connections\n"
                               "click Command_status/BU_Command\n"
                               "expect TE_Command_Answer ~connections\n"
                               "log admin command : connections\n"
                               "click Button_Hide_Command_Answer\n"
                               "type Command_notice/IF_Param " + notice + "\n"
                               "click Command_notice/BU_Command\n"
                               "expect TE_Command_Answer ~sent to 2 players\n"
                               "quit\n";
    ASSERT_EQ(RunClient("console", Prefs("admin"), script, {"--scene", "Admin_Console"}), 0) << Output("console");
    // Waited for only after the console has finished. Exit code 0 means that the player's script
    // got past its expect for the notice; a timeout leaves code empty and fails the check.
    const auto code = player.Wait(60s);
    if (!code) player.Stop(SIGKILL);
    EXPECT_EQ(code, 0) << Output("player");
}

} // namespace
} // namespace orvel::test_editor
