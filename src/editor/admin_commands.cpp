/*
 * Runs the admin console: it asks the server for the list of commands, turns the answer into rows
 * and sends the command whose button was clicked. Start makes the first request, Config_Commands
 * builds the rows, their buttons lead to Send_Command, and Admin_Command_Run shows the result in
 * the answer window. Awake registers the console in session::Owners::admin_console and OnDestroy
 * releases it.
 */
#include "editor/admin_commands.h"

#include "engine/engine.h"
#include "engine/ui_layout.h"
#include "engine/ui_rect.h"
#include "platform/log.h"
#include "session/options.h"
#include "session/photon_manager.h"
#include "session/scene_loader.h"

#include <cmath>

namespace orvel::editor {

using session::Photon_Manager;

void Admin_Commands::Awake() {
    // If the claim fails, this instance does not fill the owner slot.
    if (!ClaimInst()) return;
    session::Owners::admin_console.Fill(*this, *this);
}

void Admin_Commands::Start() { Photon_Manager::REQ_Admin_Commands_List(); }

void Admin_Commands::OnDestroy() { session::Owners::admin_console.Release(*this); }

void Admin_Commands::Config_Commands(const net::OperationResponse& response) {
    list_received_ = true;
    const ParamTable& list = response.Parameters;
    if (response.ReturnCode != static_cast<std::int16_t>(Return_Code::Ok)) {
        Show_Warning("Сервер отказал: нет прав администратора");
        return;
    }
    if (list.size() > 0 && BU_Command_List) BU_Command_List->SetActive(true);
    if (!TR_Command_Container || Command_Row_Template.IsEmpty()) return;
    for (const ParamTable::Entry& entry : list) {
        const ParamTable* command = entry.value.table();
        const auto id = command ? command->Get<std::int32_t>(Params::Command_ID) : std::nullopt;
        const std::string* name = command ? command->GetPtr<std::string>(Params::Command_Name) : nullptr;
        const std::string* description = command ? command->GetPtr<std::string>(Params::Command_Description) : nullptr;
        // An entry that is not a table leaves all three values empty, so this one check covers it
        // too. A bad entry costs only its own row.
        if (!id || !name || !description) {
            LogWarning("command list entry " + std::to_string(entry.key) +
                       " lacks Command_ID, Command_Name or Command_Description; skipped");
            continue;
        }
        engine::SceneObject* row = Command_Row_Template.Instantiate(GetEngine(), TR_Command_Container.Get());
        row->SetName("Command_" + *name);
        // Runs after the row is added because the height depends on the child count, and before
        // the controller check, so a row without a controller gets its space too.
        Resize_Container();
        row->SetLocalScale(glm::vec3(1.0f));
        Command_Controller* controller = row->GetComponent<Command_Controller>();
        if (!controller) continue;
        controller->Command_ID = *id;
        if (controller->Command_Name) controller->Command_Name->text = *name;
        if (controller->Command_Description) controller->Command_Description->text = *description;
        if (controller->BU_Command) {
            // The console or the row may be gone when the click comes, so the handler holds Refs
            // and acts only if both are alive.
            engine::Ref<Admin_Commands> self(this);
            engine::Ref<Command_Controller> target(controller);
            controller->BU_Command->on_click.AddListener([self, target] {
                Admin_Commands* console = self.Get();
                Command_Controller* row_controller = target.Get();
                if (console && row_controller) console->Send_Command(*row_controller);
            });
        }
    }
}

void Admin_Commands::Resize_Container() {
    // Dereferenced unchecked: the caller must have made sure that the container is set.
    engine::SceneObject& container = *TR_Command_Container;
    auto* rect = container.GetComponent<engine::UiRect>();
    auto* grid = container.GetComponent<engine::GridLayout>();
    if (!rect || !grid) return;
    // At least one column, since the next line divides by this number.
    const int columns = std::max(1, grid->Columns(rect->size_delta.x));
    // Division rounded up: 7 rows in 3 columns give (7 + 2) / 3 = 3 lines.
    const auto rows = static_cast<float>((container.ChildCount() + columns - 1) / static_cast<std::size_t>(columns));
    rect->size_delta.y = (grid->cell_size.y + grid->spacing.y) * rows;
}

void Admin_Commands::Send_Command(Command_Controller& command) {
    // The parameter is read at the moment of the click; a row without an input field sends an
    // empty string.
    Photon_Manager::REQ_Admin_Command_Run(command.Command_ID, command.IF_Param ? command.IF_Param->GetText() : "");
}

void Admin_Commands::Admin_Command_Run(const net::OperationResponse& response) {
    const std::string* result = response.Parameters.GetPtr<std::string>(Params::Command_Result);
    if (!result) {
        LogError("admin command answer without a Command_Result string: " + response.Parameters.Dump());
        return;
    }
    LogDebug("admin command : " + *result);
    Show_Warning(*result);
}

void Admin_Commands::Logged_In() {
    // Covers a request from Start that has had no answer by the time of the login.
    if (!list_received_) Photon_Manager::REQ_Admin_Commands_List();
}

void Admin_Commands::Show_Command_List() {
    if (WI_Command_List) WI_Command_List->SetActive(true);
}
void Admin_Commands::Hide_Command_List() {
    if (WI_Command_List) WI_Command_List->SetActive(false);
}

void Admin_Commands::Show_Warning(const std::string& Warning) {
    // The text is set before the window opens, so the previous answer does not show.
    if (TE_Command_Answer) TE_Command_Answer->text = Warning;
    if (WI_Command_Answer) WI_Command_Answer->SetActive(true);
}

void Admin_Commands::Hide_Command_Answer() {
    if (WI_Command_Answer) WI_Command_Answer->SetActive(false);
    if (TE_Command_Answer) TE_Command_Answer->text.clear();
}

void Back_To_Front_End() {
    // Set before the load starts, so the flag is in place for the next scene. Without Options the
    // scene is loaded all the same.
    if (session::Options::Inst) session::Options::Inst->ReturnFromAdmin = true;
    session::LoadSceneThroughLoader(session::kStartScene);
}

} // namespace orvel::editor
