// User_GUI: the world editor's window manager in the "Builder" scene. It lists the server's worlds
// (one row per world: name, description and an open button), creates and saves worlds, adds an
// item at a typed position and sends an edited item (its typed position and heading, as
// Builder_Move_Item and Builder_Rotate_Item), and opens the edit window for the item clicked in
// the view (Editor_World) or in the item list. Requests go out at once; the answers come back
// through the session's editor slot, which this component fills: a world that is opened or
// created is loaded into the view, an added item reloads it, a move or turn is applied as the
// server stored it, and a refusal shows the message window.
//
// It belongs to the editor scene and is destroyed with it (the editor can be left for the front
// end, where its windows must not stay). Fields are configured by the scene (src/content/); every
// reference may read empty. Main thread only.
#pragma once

#include "editor/editor_world.h"
#include "engine/component.h"
#include "engine/instance_slot.h"
#include "engine/ref.h"
#include "engine/scene_object.h"
#include "engine/template.h"
#include "engine/ui_text.h"
#include "engine/ui_text_field.h"
#include "protocol/codes.h"
#include "session/owners.h"

#include <glm/vec3.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvel::editor {

class User_GUI final : public engine::Component, public engine::InstanceSlot<User_GUI>, public session::EditorOwner {
public:
    // [SECTION] configured
    engine::Ref<engine::SceneObject> WI_World_List;
    engine::Ref<engine::SceneObject> TR_World_List;   // parent of the world rows
    engine::Template World_Row_Template;              // texts World_Name, World_Description; button Button_Open_World
    engine::Ref<engine::SceneObject> WI_Create_World;
    engine::Ref<engine::TextField> IF_World_Name;
    engine::Ref<engine::TextField> IF_World_Description;
    engine::Ref<engine::SceneObject> WI_Add_Item;
    engine::Ref<engine::SceneObject> WI_Edit_Item;
    engine::Ref<engine::Text> TE_Edit_Caption;        // which item the edit window is for
    engine::Ref<engine::TextField> IF_ADD_Lat;
    engine::Ref<engine::TextField> IF_ADD_Lon;
    engine::Ref<engine::TextField> IF_ADD_Rot_Y;
    engine::Ref<engine::TextField> IF_Item_Description;
    engine::Ref<engine::SceneObject> WI_Item_List;
    engine::Ref<engine::SceneObject> TR_Item_List;    // parent of the item rows
    engine::Template Item_Row_Template;               // a button with a text Item_Row_Text
    engine::Ref<engine::SceneObject> WI_Info;
    engine::Ref<engine::Text> TE_Info_Caption;
    engine::Ref<engine::Text> TE_Info_Message;
    engine::Ref<engine::Text> TE_Status;              // the open world and what happened last
    engine::Ref<Editor_World> World;

    // [SECTION] the values being sent
    orvel::Item_Type Item_Type = orvel::Item_Type::Boss;
    orvel::Model_Type Model_Type = orvel::Model_Type::Lizard;
    glm::vec3 Item_Position{0.0f};
    glm::vec3 Item_Rotation{0.0f};
    std::vector<engine::Ref<engine::SceneObject>> LI_World_List_Elements;
    std::optional<std::int32_t> Current_World_ID;
    std::string Current_World_Name;

    void Awake() override;
    void Start() override;
    void OnDestroy() override;

    // [SECTION] windows
    void Update_World_List();
    void Show_World_List();
    void Hide_World_List();
    void Show_Create_World();
    void Hide_Create_World();
    void Create_World();
    void Save_World();
    void Open_World(std::int32_t World_ID);
    void Show_Wi_Add_Item();
    void Send_Add_Item();
    void Hide_Wi_Add_Item();
    void Show_Wi_Edit_Item(world::Item& Item);
    void Send_Edit_Item();
    void Hide_Wi_Edit_Item();
    void Show_Item_List();
    void Hide_Item_List();
    void Show_Info(const std::string& Caption, const std::string& Message);
    void Hide_Info();

    // [SECTION] answers
    void Worlds_List(const net::OperationResponse& response) override;
    void World_Content(const net::OperationResponse& response) override;
    void Builder_Answer(const net::OperationResponse& response) override;
    void Logged_In() override;

private:
    void Refresh_Item_List();
    void Set_Status(const std::string& text);
    void Reload_World();
};

} // namespace orvel::editor
