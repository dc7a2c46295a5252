// Admin_Commands: the admin console. When its scene starts it asks the server for the command list
// and builds one row per command (name, description, a parameter input and a run button) under
// TR_Command_Container; a run sends the row's command id with the text of its input. The answer is
// written to the debug log ("admin command : " and the result) and shown in the answer window. It
// is the scene's single instance in Inst and fills the session's admin-console slot. Rows are only
// added: a second list answer adds a second set. Fields are configured by the scene
// (src/content/); every reference may read empty. Main thread only.
#pragma once

#include "engine/component.h"
#include "engine/instance_slot.h"
#include "engine/ref.h"
#include "engine/scene_object.h"
#include "engine/template.h"
#include "engine/ui_button.h"
#include "engine/ui_text.h"
#include "engine/ui_text_field.h"
#include "session/owners.h"

#include <cstdint>
#include <string>

namespace orvel::editor {

// Back to the front end from the console or the editor: the front end then opens the profile
// (where their buttons are) instead of the title screen.
void Back_To_Front_End();

class Command_Controller final : public engine::Component {
public:
    std::int32_t Command_ID = 0;
    engine::Ref<engine::Text> Command_Name;
    engine::Ref<engine::Text> Command_Description;
    engine::Ref<engine::Button> BU_Command;
    engine::Ref<engine::TextField> IF_Param;
};

class Admin_Commands final : public engine::Component,
                             public engine::InstanceSlot<Admin_Commands>,
                             public session::AdminConsoleOwner {
public:
    engine::Ref<engine::SceneObject> BU_Command_List;
    engine::Ref<engine::SceneObject> WI_Command_List;
    engine::Ref<engine::SceneObject> TR_Command_Container; // carries a GridLayout
    engine::Template Command_Row_Template;                 // carries a Command_Controller
    engine::Ref<engine::SceneObject> WI_Command_Answer;
    engine::Ref<engine::Text> TE_Command_Answer;

    void Awake() override;
    void Start() override;
    void OnDestroy() override;

    void Config_Commands(const net::OperationResponse& response) override;
    void Send_Command(Command_Controller& command);
    void Admin_Command_Run(const net::OperationResponse& response) override;
    void Logged_In() override;
    void Show_Command_List();
    void Hide_Command_List();
    void Show_Warning(const std::string& Warning);
    void Hide_Command_Answer();

private:
    void Resize_Container();
    bool list_received_ = false;
};

} // namespace orvel::editor
