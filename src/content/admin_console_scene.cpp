// "Admin_Console": the administrators' command console. The list button appears once the server
// has sent its commands; the list window has one row per command (name, description, parameter
// input, run button); the answer window shows the last result. A back button returns to the
// front end. The scene's own session object is initialised by its manager.
#include "content/scene_parts.h"
#include "editor/admin_commands.h"
#include "engine/ui_layout.h"
#include "engine/ui_scroll_view.h"
#include "session/scene_managers.h"

namespace orvel::content {
namespace {

using editor::Admin_Commands;
using A = Admin_Commands;

// The cell height fits three bands: the name covers y 15 to 75 (centre 45, height 60), the
// description 75 to 155, and the field and button 155 to 235, since they sit 55 above the lower
// edge. The width also sets the rows container, so a change here has to be checked against the
// boxes in the template.
constexpr glm::vec2 kCommandCell{960.0f, 250.0f};
constexpr float kCommandSpacing = 16.0f;

// The builder captures nothing and takes its engine from the root it is given. It hands the
// widgets to the row's Command_Controller as pointers. BU_Command gets no callback here.
engine::Template CommandRowTemplate() {
    return engine::Template("Command_Row", [](engine::SceneObject& root, const engine::Template&) {
        root.AddComponent<engine::UiRect>()->size_delta = kCommandCell;
        AddImage(root, {0.16f, 0.18f, 0.25f, 1.0f});
        engine::Engine& e = root.GetEngine();
        auto* row = root.AddComponent<editor::Command_Controller>();
        row->Command_Name = Label(e, &root, "Command_Name", "", {{0.0f, 0.0f}, {250.0f, 45.0f}, {440.0f, 60.0f}}, 42.0f,
                                  kAccent, engine::TextAlign::MiddleLeft);
        row->Command_Description = Label(e, &root, "Command_Description", "", {{0.0f, 0.0f}, {480.0f, 115.0f}, {900.0f, 80.0f}},
                                         28.0f, kMuted, engine::TextAlign::MiddleLeft);
        row->IF_Param = MakeField(e, &root, "IF_Param", "Параметр", {{0.0f, 1.0f}, {330.0f, -55.0f}, {600.0f, 80.0f}});
        row->BU_Command = MakeButton(e, &root, "BU_Command", "Выполнить", {{1.0f, 1.0f}, {-160.0f, -55.0f}, {280.0f, 80.0f}},
                                     nullptr, kAccent);
    });
}

} // namespace

void BuildAdminConsoleScene(engine::Engine& engine) {
    auto* manager = engine.CreateObject("Admin_Console_Manager")->AddComponent<session::Builder_Scene_Manager>();
    // MakeSessionObject only fills in the hosts and the application name; nothing here connects.
    manager->_Photon = MakeSessionObject(engine);

    engine::SceneObject* canvas = MakeCanvas(engine, "Admin_Console_Canvas", 0);
    AddImage(*FullNode(engine, canvas, "Admin_Console_Background"), kInk);
    // The component sits on the canvas object, which stays active, and not on a window that gets
    // hidden.
    auto* console = canvas->AddComponent<Admin_Commands>();
    Label(engine, canvas, "Admin_Console_Title", "Консоль администратора", {{0.5f, 0.0f}, {0.0f, 90.0f}, {1000.0f, 110.0f}},
          60.0f, kAccent);

    engine::Button* open = MakeButton(engine, canvas, "BU_Command_List", "Команды", {{0.5f, 0.0f}, {-230.0f, 230.0f}, {420.0f, 110.0f}},
                                      Call(console, &A::Show_Command_List));
    // The field takes the button's scene object rather than the Button, because showing and hiding
    // works on objects.
    console->BU_Command_List = &open->Object();
    open->Object().SetActive(false);
    MakeButton(engine, canvas, "Button_Back", "Назад", {{0.5f, 0.0f}, {230.0f, 230.0f}, {420.0f, 110.0f}},
               [] { editor::Back_To_Front_End(); }, kMuted);

    // The window covers y 300 to 1300 (centre 800, height 1000), just below the two buttons above
    // it, which end at 230 + 55 = 285.
    engine::SceneObject* list = Window(engine, canvas, "WI_Command_List", "Команды", {{0.5f, 0.0f}, {0.0f, 800.0f}, {1040.0f, 1000.0f}});
    console->WI_Command_List = list;
    engine::SceneObject* view = Node(engine, list, "Command_View", {{0.5f, 0.0f}, {0.0f, 500.0f}, {980.0f, 700.0f}});
    engine::SceneObject* rows = Node(engine, view, "TR_Command_Container", {{0.5f, 0.0f}, {0.0f, 0.0f}, {kCommandCell.x, 0.0f}});
    auto* rows_rect = rows->GetComponent<engine::UiRect>();
    // With the pivot on the top edge, the container, created with zero height, grows downwards and
    // the first row stays at the top of the view.
    rows_rect->pivot = {0.5f, 0.0f};
    auto* grid = rows->AddComponent<engine::GridLayout>();
    grid->cell_size = kCommandCell;
    grid->spacing = {0.0f, kCommandSpacing};
    // One column: rows follow each other at 250 + 16 = 266 units.
    grid->constraint_count = 1;
    view->AddComponent<engine::ScrollView>()->content = rows_rect;
    console->TR_Command_Container = rows;
    console->Command_Row_Template = CommandRowTemplate();
    MakeButton(engine, list, "Button_Hide_Command_List", "Закрыть", {{0.5f, 1.0f}, {0.0f, -70.0f}, {400.0f, 100.0f}},
               Call(console, &A::Hide_Command_List), kMuted);
    list->SetActive(false);

    engine::SceneObject* answer = Window(engine, canvas, "WI_Command_Answer", "Ответ", {{0.5f, 1.0f}, {0.0f, -300.0f}, {1040.0f, 560.0f}});
    console->WI_Command_Answer = answer;
    // The text covers y 110 to 410 of the 560 high window and the OK button starts at 455, so a
    // longer answer needs a taller box.
    console->TE_Command_Answer = Label(engine, answer, "TE_Command_Answer", "", {{0.5f, 0.0f}, {0.0f, 260.0f}, {960.0f, 300.0f}},
                                       34.0f, kWhite, engine::TextAlign::UpperLeft);
    MakeButton(engine, answer, "Button_Hide_Command_Answer", "OK", {{0.5f, 1.0f}, {0.0f, -60.0f}, {360.0f, 90.0f}},
               Call(console, &A::Hide_Command_Answer));
    answer->SetActive(false);

    MakeErrorPanel(engine, canvas);
}

} // namespace orvel::content
