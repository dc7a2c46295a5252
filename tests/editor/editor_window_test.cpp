// [Editor][Window] the window build under a private Xvfb against the real server: the editor with
// a world open and an item selected, and the admin console after `status`, each as a screenshot.
// ORVEL_SCREENS_DIR, when set, receives a copy of them.
#include "editor_e2e_fixture.h"
#include "engine/picture.h"
#include "support/picture_check.h"
#include "support/virtual_display.h"


namespace orvel::test_editor {
namespace {

TEST_F(EditorEndToEnd, TheWindowShowsTheEditorWithAnItemSelectedAndTheConsoleAfterStatus) {
    test::VirtualDisplay display;
    ASSERT_TRUE(display.Ready()) << "Xvfb did not start (package xvfb)";
    ASSERT_EQ(RunClient("admin-login", Prefs("admin"), LoginScript(kAdmin)), 0) << Output("admin-login");

    // A world with a few lizards, made over a blocking connection.
    auto admin = Connection(kAdmin);
    ParamTable create;
    create.Set(Params::World_Name, "Полигон").Set(Params::World_Description, "три ящера у фонтана");
    const auto created = admin->Call(Request::Create_World, create);
    ASSERT_TRUE(created && created->return_code == 0);
    const float places[][3] = {{-3, 3, 30}, {2, 6, 120}, {4, 1, 250}};
    for (const auto& p : places) {
        ParamTable add;
        add.Set(Params::Item_Type, Item_Type::Boss).Set(Params::Model_Type, Model_Type::Lizard);
        add.Set(Params::Model_Description, "ящер").Set(Params::Position_X, p[0]).Set(Params::Position_Z, p[1]);
        add.Set(Params::Rotation_Y, p[2]);
        ASSERT_EQ(admin->Call(Request::Builder_Add_Item, add)->return_code, 0);
    }
    const auto world_id = *created->params.Get<std::int32_t>(Params::World_ID);

    const auto dir = server_->dir();
    const std::string row = "World_Row_" + std::to_string(world_id);
    const std::string editor = kConnected + "expect " + row + " shown\nframes 3\nclick " + row +
                               "/Button_Open_World\nexpect TE_Status ~предметов: 3\n"
                               "click Button_Show_Item_List\nclick Item_Row_2\nclick Button_Hide_Item_List\nclick Button_Hide_Add_Item\n"
                               "expect WI_Edit_Item shown\nframes 3\nshot " + (dir / "06-editor.png").string() +
                               "\nquit\n";
    const std::string console = kConnected + "expect BU_Command_List shown\nclick BU_Command_List\n"
                                "click Command_status/BU_Command\nexpect TE_Command_Answer ~connections\nframes 3\n"
                                "shot " + (dir / "07-admin-console.png").string() + "\nquit\n";
    // The window build's leak check is left to the window tests of the render layer (D-Bus and
    // the GL driver keep a few allocations for the life of a process).
    const char* asan = std::getenv("ASAN_OPTIONS");
    test::ScopedEnv no_driver_leaks("ASAN_OPTIONS", std::string(asan ? asan : "") + ":detect_leaks=0");
    ASSERT_EQ(RunClient("editor-window", Prefs("admin"), editor, {"--scene", "Builder"}, false), 0)
        << Output("editor-window");
    ASSERT_EQ(RunClient("console-window", Prefs("admin"), console, {"--scene", "Admin_Console"}, false), 0)
        << Output("console-window");

    for (const char* name : {"06-editor", "07-admin-console"}) {
        const std::string bytes = test::ReadTextFile((dir / (std::string(name) + ".png")).string());
        const auto picture =
            engine::DecodePicture(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        ASSERT_TRUE(picture) << name << " is not a PNG";
        EXPECT_GT(test::DistinctColours(*picture), 20u) << name << " looks empty";
        if (const char* keep = std::getenv("ORVEL_SCREENS_DIR")) {
            std::filesystem::create_directories(keep);
            std::filesystem::copy_file(dir / (std::string(name) + ".png"),
                                       std::filesystem::path(keep) / (std::string(name) + ".png"),
                                       std::filesystem::copy_options::overwrite_existing);
        }
    }
}

} // namespace
} // namespace orvel::test_editor
