// "Builder": the world editor. A free camera over the ground, the items of the open world as
// boxes with a nose that shows their heading, and the editor's windows: worlds list, new world,
// add or edit an item, item list, messages; a toolbar at the bottom. The scene's own session
// object is initialised by its manager (a session that already runs stays the one in use).
#include "content/scene_parts.h"
#include "editor/admin_commands.h"
#include "editor/camera_controller.h"
#include "editor/editor_world.h"
#include "editor/user_gui.h"
#include "world/item.h"
#include "engine/camera.h"
#include "engine/collider.h"
#include "engine/light.h"
#include "engine/renderer.h"
#include "engine/ui_layout.h"
#include "engine/ui_scroll_view.h"
#include "session/scene_managers.h"

namespace orvel::content {
namespace {

using editor::User_GUI;
using G = User_GUI;

// Shared by the body and the nose so that they stay joined. Half the height lifts the body until
// its underside is at the root's y = 0. The nose centre is at z 1.2 + 0.3 = 1.5 and its depth is
// 0.6, so it starts exactly at the body's front face, z = 1.2.
constexpr glm::vec3 kItemBodySize{1.2f, 0.8f, 2.4f};

// The nose hangs from the root and not from the body, because the body's scale would otherwise
// stretch it and multiply its offset. Turning the root turns both, which is how the heading shows.
engine::Template EditorItemTemplate() {
    return engine::Template("Editor_Item", [](engine::SceneObject& root, const engine::Template&) {
        auto* item = root.AddComponent<world::Item>();
        item->EN_Type = Item_Type::Boss;
        item->Body = SolidBox(root.GetEngine(), &root, "Body", {0.0f, kItemBodySize.y * 0.5f, 0.0f}, kItemBodySize, {1, 1, 1, 1});
        SolidBox(root.GetEngine(), &root, "Nose", {0.0f, kItemBodySize.y * 0.5f, kItemBodySize.z * 0.5f + 0.3f}, {0.4f, 0.4f, 0.6f},
              {0.95f, 0.95f, 0.95f, 1.0f});
        // The body is the clickable part: a press on it opens the edit window.
        item->Body->AddComponent<engine::BoxCollider>(glm::vec3(1.0f));
        // Edit_Item goes on the same object as the collider. The collider's size of 1 is in the
        // body's local space, so the body's scale makes it 1.2 by 0.8 by 2.4. The nose has no
        // collider of its own.
        item->Body->AddComponent<editor::Edit_Item>();
    });
}

// A list of rows that scrolls inside box; returns the rows' parent.
engine::SceneObject* RowList(engine::Engine& engine, engine::SceneObject* window, const std::string& name, Box box) {
    engine::SceneObject* view = Node(engine, window, name + "_View", box);
    // The rows' parent is as wide as the view and starts with zero height; the layout below gives
    // it its height as rows are added.
    engine::SceneObject* rows = Node(engine, view, name, {{0.5f, 0.0f}, {0.0f, 0.0f}, {box.size.x, 0.0f}});
    auto* rect = rows->GetComponent<engine::UiRect>();
    // Pivot on the top edge: the list grows downwards and its first row starts at the top of the
    // view.
    rect->pivot = {0.5f, 0.0f};
    auto* layout = rows->AddComponent<engine::VerticalLayout>();
    layout->spacing = 10.0f;
    layout->control_child_width = true;
    // The content height drives the scrolling. In the worlds list, four rows need 4 * 130 + 3 * 10
    // = 550 units and fit the 640 high view; a fifth makes 690 and the list has to scroll.
    layout->fit_to_content = true;
    view->AddComponent<engine::ScrollView>()->content = rect;
    return rows;
}

// The row carries no component that holds pointers to its labels and button, unlike the command
// rows of the admin console. The object names are what tells the parts apart, so treat them as
// part of the template's contract. The button is made without a callback, since the template does
// not know which world its row will show.
engine::Template WorldRowTemplate() {
    return engine::Template("World_Row", [](engine::SceneObject& root, const engine::Template&) {
        root.AddComponent<engine::UiRect>()->size_delta = {920.0f, 130.0f};
        AddImage(root, {0.16f, 0.18f, 0.25f, 1.0f});
        engine::Engine& e = root.GetEngine();
        Label(e, &root, "World_Name", "", {{0.0f, 0.0f}, {330.0f, 40.0f}, {620.0f, 60.0f}}, 40.0f, kWhite,
              engine::TextAlign::MiddleLeft);
        Label(e, &root, "World_Description", "", {{0.0f, 0.0f}, {330.0f, 95.0f}, {620.0f, 50.0f}}, 30.0f, kMuted,
              engine::TextAlign::MiddleLeft);
        MakeButton(e, &root, "Button_Open_World", "Открыть", {{1.0f, 0.5f}, {-130.0f, 0.0f}, {220.0f, 90.0f}}, nullptr);
    });
}

// The whole row is the button: the Button component sits on the root beside the background image,
// not on a child. As with the world rows, no callback is attached here, and the label is
// identified by its object name.
engine::Template ItemRowTemplate() {
    return engine::Template("Item_Row", [](engine::SceneObject& root, const engine::Template&) {
        root.AddComponent<engine::UiRect>()->size_delta = {920.0f, 90.0f};
        AddImage(root, {0.16f, 0.18f, 0.25f, 1.0f});
        root.AddComponent<engine::Button>();
        Label(root.GetEngine(), &root, "Item_Row_Text", "", {{0.0f, 0.5f}, {460.0f, 0.0f}, {880.0f, 80.0f}}, 36.0f,
              kWhite, engine::TextAlign::MiddleLeft);
    });
}

// Builds the windows, stores in gui the objects and widgets it works with, and binds the buttons
// to gui's methods. The callbacks keep the address of gui, so it must live as long as the buttons
// do. The worlds list is the one window left active here; the others are deactivated once their
// contents are in place, so the editor opens on the choice of a world.
void Windows(engine::Engine& engine, engine::SceneObject* canvas, G& gui) {
    // Worlds list.
    engine::SceneObject* worlds = Window(engine, canvas, "WI_World_List", "Миры", {{0.5f, 0.0f}, {0.0f, 640.0f}, {1000.0f, 900.0f}});
    gui.WI_World_List = worlds;
    // The view covers y 140 to 780 of the 900 high window and the buttons begin at 780, so a
    // taller view would run under them.
    gui.TR_World_List = RowList(engine, worlds, "TR_World_List", {{0.5f, 0.0f}, {0.0f, 460.0f}, {920.0f, 640.0f}});
    gui.World_Row_Template = WorldRowTemplate();
    MakeButton(engine, worlds, "Button_Update_World_List", "Обновить", {{0.5f, 1.0f}, {-230.0f, -70.0f}, {400.0f, 100.0f}},
               Call(&gui, &G::Update_World_List), kMuted);
    MakeButton(engine, worlds, "Button_Hide_World_List", "Закрыть", {{0.5f, 1.0f}, {230.0f, -70.0f}, {400.0f, 100.0f}},
               Call(&gui, &G::Hide_World_List), kMuted);

    // Item list.
    engine::SceneObject* items = Window(engine, canvas, "WI_Item_List", "Предметы", {{0.5f, 0.0f}, {0.0f, 640.0f}, {1000.0f, 900.0f}});
    // This window has the same place and size as the worlds list, so the two cover each other if
    // both are active.
    gui.WI_Item_List = items;
    gui.TR_Item_List = RowList(engine, items, "TR_Item_List", {{0.5f, 0.0f}, {0.0f, 460.0f}, {920.0f, 640.0f}});
    gui.Item_Row_Template = ItemRowTemplate();
    MakeButton(engine, items, "Button_Hide_Item_List", "Закрыть", {{0.5f, 1.0f}, {0.0f, -70.0f}, {400.0f, 100.0f}},
               Call(&gui, &G::Hide_Item_List), kMuted);
    items->SetActive(false);

    // New world.
    engine::SceneObject* create = Window(engine, canvas, "WI_Create_World", "Новый мир", {{0.5f, 0.5f}, {0.0f, 0.0f}, {1000.0f, 600.0f}});
    gui.WI_Create_World = create;
    gui.IF_World_Name = MakeField(engine, create, "IF_World_Name", "Название", {{0.5f, 0.0f}, {0.0f, 200.0f}, {900.0f, 100.0f}});
    gui.IF_World_Description =
        MakeField(engine, create, "IF_World_Description", "Описание", {{0.5f, 0.0f}, {0.0f, 330.0f}, {900.0f, 100.0f}});
    MakeButton(engine, create, "Button_Create_World", "Создать", {{0.5f, 1.0f}, {-230.0f, -80.0f}, {400.0f, 100.0f}},
               Call(&gui, &G::Create_World), kAccent);
    MakeButton(engine, create, "Button_Hide_Create_World", "Закрыть", {{0.5f, 1.0f}, {230.0f, -80.0f}, {400.0f, 100.0f}},
               Call(&gui, &G::Hide_Create_World), kMuted);
    create->SetActive(false);

    // Add item (also the values of an edited item).
    engine::SceneObject* add = Window(engine, canvas, "WI_Add_Item", "Предмет", {{0.5f, 1.0f}, {0.0f, -640.0f}, {1000.0f, 560.0f}});
    gui.WI_Add_Item = add;
    // The names say latitude and longitude, but the prompts ask for X and Z in metres. The three
    // numeric fields stand 320 apart and are 280 wide, which leaves gaps of 40 and the same margin
    // on both sides: 40 to 320, 360 to 640, 680 to 960.
    gui.IF_ADD_Lat = MakeField(engine, add, "IF_ADD_Lat", "X, м", {{0.0f, 0.0f}, {180.0f, 190.0f}, {280.0f, 100.0f}},
                               engine::ContentType::DecimalNumber);
    gui.IF_ADD_Lon = MakeField(engine, add, "IF_ADD_Lon", "Z, м", {{0.0f, 0.0f}, {500.0f, 190.0f}, {280.0f, 100.0f}},
                               engine::ContentType::DecimalNumber);
    // The heading is asked for in degrees.
    gui.IF_ADD_Rot_Y = MakeField(engine, add, "IF_ADD_Rot_Y", "Поворот, °", {{0.0f, 0.0f}, {820.0f, 190.0f}, {280.0f, 100.0f}},
                                 engine::ContentType::DecimalNumber);
    gui.IF_Item_Description =
        MakeField(engine, add, "IF_Item_Description", "Описание", {{0.5f, 0.0f}, {0.0f, 320.0f}, {920.0f, 100.0f}});
    MakeButton(engine, add, "Button_Send_Add_Item", "Добавить", {{0.5f, 1.0f}, {-230.0f, -70.0f}, {400.0f, 100.0f}},
               Call(&gui, &G::Send_Add_Item), kAccent);
    MakeButton(engine, add, "Button_Hide_Add_Item", "Закрыть", {{0.5f, 1.0f}, {230.0f, -70.0f}, {400.0f, 100.0f}},
               Call(&gui, &G::Hide_Wi_Add_Item), kMuted);
    add->SetActive(false);

    // Edit item.
    engine::SceneObject* edit = Window(engine, canvas, "WI_Edit_Item", "Выбран предмет", {{0.5f, 0.0f}, {0.0f, 330.0f}, {1000.0f, 380.0f}});
    // This window has no value fields, because an edited item's values are in the add window. The
    // two therefore have to be usable together: this one hangs from the top edge and ends at 330 +
    // 190 = 520, while the other stands on the bottom edge and reaches 640 + 280 = 920 up. They
    // stay apart on a canvas at least 1440 units high.
    gui.WI_Edit_Item = edit;
    gui.TE_Edit_Caption = Label(engine, edit, "TE_Edit_Caption", "", {{0.5f, 0.0f}, {0.0f, 170.0f}, {920.0f, 110.0f}}, 36.0f);
    MakeButton(engine, edit, "Button_Send_Edit_Item", "Изменить", {{0.5f, 1.0f}, {-230.0f, -70.0f}, {400.0f, 100.0f}},
               Call(&gui, &G::Send_Edit_Item), kAccent);
    MakeButton(engine, edit, "Button_Hide_Edit_Item", "Закрыть", {{0.5f, 1.0f}, {230.0f, -70.0f}, {400.0f, 100.0f}},
               Call(&gui, &G::Hide_Wi_Edit_Item), kMuted);
    edit->SetActive(false);

    // Messages.
    engine::SceneObject* info = Window(engine, canvas, "WI_Info", "", {{0.5f, 0.5f}, {0.0f, 0.0f}, {900.0f, 500.0f}});
    gui.WI_Info = info;
    gui.TE_Info_Caption = Label(engine, info, "TE_Info_Caption", "", {{0.5f, 0.0f}, {0.0f, 90.0f}, {800.0f, 80.0f}}, 48.0f, kAccent);
    gui.TE_Info_Message = Label(engine, info, "TE_Info_Message", "", {{0.5f, 0.0f}, {0.0f, 220.0f}, {800.0f, 160.0f}}, 36.0f);
    MakeButton(engine, info, "Button_Hide_Info", "OK", {{0.5f, 1.0f}, {0.0f, -70.0f}, {360.0f, 100.0f}}, Call(&gui, &G::Hide_Info));
    info->SetActive(false);
}

// Lays the buttons out in two rows of three: five from the table, then the back button in the last
// place.
void Toolbar(engine::Engine& engine, engine::SceneObject* canvas, G& gui) {
    struct Tool {
        const char* name;
        const char* label;
        // A pointer to a User_GUI method without arguments, which Call binds to gui for the
        // button.
        void (G::*action)();
    };
    const Tool tools[] = {{"Button_Show_World_List", "Миры", &G::Show_World_List},
                          {"Button_Show_Create_World", "Новый мир", &G::Show_Create_World},
                          {"Button_Show_Add_Item", "Предмет", &G::Show_Wi_Add_Item},
                          {"Button_Show_Item_List", "Список", &G::Show_Item_List},
                          {"Button_Save_World", "Сохранить", &G::Save_World}};
    // The bound has to match the table's length. The remainder picks the column and i < 3 the
    // upper row: i = 4 gives x = -360 + 360 * 1 = 0 and y = -110, the middle of the lower row.
    // That entry is Save_World, and the colour test goes by the same index, so reordering the
    // table moves the accent to another button.
    for (int i = 0; i < 5; ++i) {
        const float x = -360.0f + 360.0f * static_cast<float>(i % 3);
        const float y = i < 3 ? -230.0f : -110.0f;
        MakeButton(engine, canvas, tools[i].name, tools[i].label, {{0.5f, 1.0f}, {x, y}, {340.0f, 100.0f}},
                   Call(&gui, tools[i].action), i == 4 ? kAccent : kButton);
    }
    // Takes the sixth place, x 360 and y -110, which the loop leaves free; a sixth tool would land
    // on top of it.
    MakeButton(engine, canvas, "Button_Back", "Назад", {{0.5f, 1.0f}, {360.0f, -110.0f}, {340.0f, 100.0f}},
               [] { editor::Back_To_Front_End(); }, kMuted);
}

} // namespace

// The world is made before the camera's drag test and the GUI, since both refer to it, and the GUI
// component before the windows and toolbar, whose buttons are bound to it.
void BuildEditorScene(engine::Engine& engine) {
    auto* manager = engine.CreateObject("Builder_Scene_Manager")->AddComponent<session::Builder_Scene_Manager>();
    manager->_Photon = MakeSessionObject(engine);

    engine::SceneObject* sun = engine.CreateObject("Sun");
    sun->SetEulerAngles({50.0f, -30.0f, 0.0f});
    sun->AddComponent<engine::Light>();

    // The camera rig: it moves on the ground and turns; the camera inside looks down at 45 degrees.
    engine::SceneObject* rig = engine.CreateObject("Camera_Container");
    rig->SetPosition({0.0f, 0.0f, 3.0f});
    engine::SceneObject* eye = engine.CreateObject("Main_Camera", rig);
    eye->SetTag("MainCamera");
    // Being 14 up and 14 back with a 45 degree tilt, the camera looks straight at the rig's own
    // position, at first the ground point (0, 0, 3). Changing one of these numbers alone moves the
    // view's centre off the rig, so that turning the rig would no longer turn around what is in
    // the middle of the screen.
    eye->SetLocalPosition({0.0f, 14.0f, -14.0f});
    eye->SetLocalEulerAngles({45.0f, 0.0f, 0.0f});
    auto* camera = eye->AddComponent<engine::Camera>();
    camera->background = {0.10f, 0.12f, 0.16f, 1.0f};
    auto* controller = engine.CreateObject("Camera_Controller")->AddComponent<editor::Camera_Controller>();
    controller->Camera_Container = rig;
    controller->Main_Camera = eye;
    controller->Camera_ = camera;
    controller->Min_Zoom = 3;
    controller->Max_Zoom = 60;

    auto* world = engine.CreateObject("Editor_World")->AddComponent<editor::Editor_World>();
    world->Item_Template = EditorItemTemplate();
    // The callback below is held by another object, so it captures a Ref by value instead of the
    // plain pointer and tests it first: once the world is gone the answer is false.
    engine::Ref<editor::Editor_World> world_ref(world);
    // Tells the camera controller that the mouse is in use while an item is being dragged.
    controller->Mouse_Busy = [world_ref] { return world_ref && world_ref->Dragging(); };

    engine::SceneObject* canvas = MakeCanvas(engine, "Builder_Canvas", 0);
    // The GUI component is on the canvas itself, so hiding a window does not deactivate it.
    auto* gui = canvas->AddComponent<User_GUI>();
    gui->World = world;
    gui->TE_Status = Label(engine, canvas, "TE_Status", "Выберите или создайте мир",
                           {{0.5f, 0.0f}, {0.0f, 70.0f}, {1040.0f, 90.0f}}, 40.0f, kAccent);
    Windows(engine, canvas, *gui);
    Toolbar(engine, canvas, *gui);
    MakeErrorPanel(engine, canvas);
}

} // namespace orvel::content
