/*
 * Turns the editor's window actions into server requests and applies the answers to the windows
 * and the world view. Awake registers the object for the session's editor answers, and Start asks
 * for the worlds list. Creating a world and adding or editing an item leave the item objects alone
 * until an answer arrives: World_Content rebuilds the whole view, while Builder_Answer adjusts one
 * item or asks for the world again. Current_World_ID, set by World_Content, is what such a reload
 * opens. The selection is held by Editor_World, and the edit form relies on it.
 */
#include "editor/user_gui.h"

#include "editor/number_input.h"
#include "engine/engine.h"
#include "engine/ui_button.h"
#include "platform/log.h"
#include "world/record_reader.h"
#include "session/photon_manager.h"

namespace orvel::editor {
namespace {

using session::Photon_Manager;

void SetShown(const engine::Ref<engine::SceneObject>& object, bool shown) {
    if (object) object->SetActive(shown);
}

std::string FieldText(const engine::Ref<engine::TextField>& field) { return field ? field->GetText() : std::string(); }

void SetField(const engine::Ref<engine::TextField>& field, const std::string& text) {
    if (field) field->SetText(text);
}

// A row template without the named child, or with a child that has no Text, is accepted and that
// text is just not shown.
void SetText(engine::SceneObject& row, const std::string& name, const std::string& text) {
    if (engine::SceneObject* child = row.FindChild(name))
        if (auto* t = child->GetComponent<engine::Text>()) t->text = text;
}

// Codes outside the Request enum are shown as their number, so a message about an unknown
// operation still identifies it.
std::string OpName(std::uint8_t code) {
    return IsMember<Request>(code) ? std::string(ToString(static_cast<Request>(code))) : std::to_string(code);
}

} // namespace

void User_GUI::Awake() {
    // An object that does not get the Inst slot must not fill the session's editor slot either, so
    // it stops here.
    if (!ClaimInst()) return;
    session::Owners::editor.Fill(*this, *this);
}

void User_GUI::Start() { Update_World_List(); }

void User_GUI::OnDestroy() { session::Owners::editor.Release(*this); }

// [SECTION] windows

void User_GUI::Update_World_List() { Photon_Manager::REQ_Worlds_List(); }
void User_GUI::Show_World_List() { SetShown(WI_World_List, true); }
void User_GUI::Hide_World_List() { SetShown(WI_World_List, false); }
void User_GUI::Show_Create_World() { SetShown(WI_Create_World, true); }
void User_GUI::Hide_Create_World() { SetShown(WI_Create_World, false); }

void User_GUI::Create_World() {
    const std::string name = FieldText(IF_World_Name);
    const std::string description = FieldText(IF_World_Description);
    // Both texts are required, and the name is tested first: with both empty only the name message
    // appears. Nothing is sent in either case, and the window keeps its input.
    if (name.empty()) return Show_Info("error", "bad world name");
    if (description.empty()) return Show_Info("error", "bad world Description");
    Photon_Manager::REQ_Create_World(name, description);
}

void User_GUI::Save_World() { Photon_Manager::REQ_Save_World(); }

void User_GUI::Open_World(std::int32_t World_ID) { Photon_Manager::REQ_World_Content(World_ID); }

void User_GUI::Show_Wi_Add_Item() { SetShown(WI_Add_Item, true); }

void User_GUI::Send_Add_Item() {
    Item_Type = orvel::Item_Type::Boss;
    Model_Type = orvel::Model_Type::Lizard;
    const auto a = ParseDecimal(FieldText(IF_ADD_Lat));
    const auto b = ParseDecimal(FieldText(IF_ADD_Lon));
    const auto r = ParseDecimal(FieldText(IF_ADD_Rot_Y));
    if (!a || !b || !r) return; // the window stays open for the user to correct it
    // The first input is x and the second is z; the height is fixed at the ground. Inputs "4,5",
    // "-2" and "90" give position (4.5, 0, -2) and a turn of 90 degrees about y.
    Item_Position = {*a, 0.0f, *b};
    Item_Rotation = {0.0f, *r, 0.0f};
    Photon_Manager::REQ_Builder_Add_Item(Item_Type, Model_Type, Item_Position, Item_Rotation,
                                         FieldText(IF_Item_Description));
    Hide_Wi_Add_Item();
}

void User_GUI::Hide_Wi_Add_Item() { SetShown(WI_Add_Item, false); }

void User_GUI::Show_Wi_Edit_Item(world::Item& Item) {
    // Selecting comes with opening the window because Send_Edit_Item takes its target from
    // World->Selected(), not from the form.
    if (World) World->Select(&Item);
    const glm::vec3 p = Item.Object().Position();
    const std::string description = World ? World->Description(Item.ID) : std::string();
    if (TE_Edit_Caption)
        TE_Edit_Caption->text = "№" + std::to_string(Item.ID) + " " + std::string(ToString(Item.EN_Type)) + " · " +
                                std::string(ToString(Item.EN_Model)) +
                                (description.empty() ? "" : "\n" + description);
    // The add window's inputs carry the edited values.
    SetField(IF_ADD_Lat, FormatDecimal(p.x));
    SetField(IF_ADD_Lon, FormatDecimal(p.z));
    // The inputs get values rounded to three decimals, so sending the form unchanged can still
    // shift an item slightly: x = 1.23456 goes back as 1.235.
    SetField(IF_ADD_Rot_Y, FormatDecimal(HeadingOf(Item)));
    SetField(IF_Item_Description, description);
    SetShown(WI_Edit_Item, true);
    SetShown(WI_Add_Item, true);
}

void User_GUI::Send_Edit_Item() {
    Item_Type = orvel::Item_Type::Boss;
    Model_Type = orvel::Model_Type::Lizard;
    const float a = ParseDecimal(FieldText(IF_ADD_Lat)).value_or(0.0f);
    const float b = ParseDecimal(FieldText(IF_ADD_Lon)).value_or(0.0f);
    const float r = ParseDecimal(FieldText(IF_ADD_Rot_Y)).value_or(0.0f);
    Item_Position = {a, 0.0f, b};
    Item_Rotation = {0.0f, r, 0.0f};
    LogDebug(FormatDecimal(a) + " " + FormatDecimal(b) + " " + FormatDecimal(r));
    Photon_Manager::REQ_Builder_Edit_Item(Item_Type, Model_Type, Item_Position, Item_Rotation,
                                          FieldText(IF_Item_Description));
    // An edit has no operation of its own: the selected item is moved and turned to the values.
    if (world::Item* item = World ? World->Selected() : nullptr) {
        // The form has no height input, so the item's present height is put in before the move. An
        // item at y = 2 would otherwise be sent to the ground.
        Item_Position.y = item->Object().Position().y;
        Photon_Manager::REQ_Builder_Move_Item(item->ID, Item_Position);
        Photon_Manager::REQ_Builder_Rotate_Item(item->ID, Item_Rotation);
    } else {
        Show_Info("error", "no item is selected");
    }
    Hide_Wi_Add_Item();
}

void User_GUI::Hide_Wi_Edit_Item() {
    SetShown(WI_Edit_Item, false);
    // Clearing the selection gives the item its kind colour back and leaves Send_Edit_Item without
    // a target.
    if (World) World->Select(nullptr);
}

void User_GUI::Show_Item_List() { SetShown(WI_Item_List, true); }
void User_GUI::Hide_Item_List() { SetShown(WI_Item_List, false); }

void User_GUI::Show_Info(const std::string& Caption, const std::string& Message) {
    if (TE_Info_Caption) TE_Info_Caption->text = Caption;
    if (TE_Info_Message) TE_Info_Message->text = Message;
    SetShown(WI_Info, true);
}

void User_GUI::Hide_Info() {
    SetShown(WI_Info, false);
    if (TE_Info_Caption) TE_Info_Caption->text.clear();
    if (TE_Info_Message) TE_Info_Message->text.clear();
}

// [SECTION] answers

void User_GUI::Worlds_List(const net::OperationResponse& response) {
    // The refusal is handled before the old rows are destroyed, so the last good list stays usable
    // behind the message.
    if (response.ReturnCode != static_cast<std::int16_t>(Return_Code::Ok)) {
        Show_Info("error", "the server refused the worlds list");
        return;
    }
    for (const auto& row : LI_World_List_Elements)
        if (row) GetEngine().Destroy(row.Get());
    LI_World_List_Elements.clear();
    if (!TR_World_List || World_Row_Template.IsEmpty()) return;
    for (const ParamTable::Entry& entry : response.Parameters) {
        const ParamTable* world = entry.value.table();
        const auto id = world ? world->Get<std::int32_t>(Params::World_ID) : std::nullopt;
        const std::string* name = world ? world->GetPtr<std::string>(Params::World_Name) : nullptr;
        const std::string* description = world ? world->GetPtr<std::string>(Params::World_Description) : nullptr;
        // One incomplete entry costs only its own row. An empty name or description is accepted,
        // since only the presence of the key is tested.
        if (!id || !name || !description) {
            LogWarning("worlds list row " + std::to_string(entry.key) + " lacks World_ID, World_Name or World_Description");
            continue;
        }
        engine::SceneObject* row = World_Row_Template.Instantiate(GetEngine(), TR_World_List.Get());
        row->SetName("World_Row_" + std::to_string(*id));
        row->SetLocalScale(glm::vec3(1.0f));
        SetText(*row, "World_Name", *name);
        SetText(*row, "World_Description", *description);
        if (engine::SceneObject* open = row->FindChild("Button_Open_World"))
            if (auto* button = open->GetComponent<engine::Button>()) {
                // The listener can outlive this object, so it holds a Ref and tests it at the
                // click instead of capturing this. The id is copied because the loop's value ends
                // with the iteration.
                engine::Ref<User_GUI> self(this);
                const std::int32_t world_id = *id;
                button->on_click.AddListener([self, world_id] {
                    if (User_GUI* gui = self.Get()) gui->Open_World(world_id);
                });
            }
        LI_World_List_Elements.emplace_back(row);
    }
}

void User_GUI::World_Content(const net::OperationResponse& response) {
    if (response.ReturnCode != static_cast<std::int16_t>(Return_Code::Ok)) {
        Show_Info("error", "the server did not open the world");
        return;
    }
    const auto id = response.Parameters.Get<std::int32_t>(Params::World_ID);
    // Returning before any assignment keeps the open world, its items and its id as they were.
    if (!id) {
        LogWarning("World_Content answer without World_ID: not an editor answer; ignored");
        return;
    }
    Current_World_ID = *id;
    const std::string* name = response.Parameters.GetPtr<std::string>(Params::World_Name);
    Current_World_Name = name ? *name : std::string();
    // Load must come before Refresh_Item_List, which reads the new items. It also destroys the
    // item that an open edit window describes, which is why that window is closed next. The count
    // covers the items built, not the records received, so skipped records are left out of the
    // status.
    const std::size_t count = World ? World->Load(response.Parameters) : 0;
    Hide_Wi_Edit_Item();
    Hide_World_List();
    Refresh_Item_List();
    Set_Status("Мир «" + Current_World_Name + "» (№" + std::to_string(*id) + "), предметов: " + std::to_string(count));
}

void User_GUI::Builder_Answer(const net::OperationResponse& response) {
    const auto op = static_cast<Request>(response.OperationCode);
    const ParamTable& p = response.Parameters;
    if (response.ReturnCode != static_cast<std::int16_t>(Return_Code::Ok)) {
        LogWarning("editor: " + OpName(response.OperationCode) + " refused by the server");
        Show_Info("error", OpName(response.OperationCode) + " refused by the server");
        // A refused move or turn leaves the view as the drag left it: show the server's world again.
        if (op == Request::Builder_Move_Item || op == Request::Builder_Rotate_Item) Reload_World();
        return;
    }
    switch (op) {
    case Request::Create_World:
        // The new world is opened at once, and the list is requested again so that it includes it.
        // If the answer has no id, the create window stays open.
        if (const auto id = p.Get<std::int32_t>(Params::World_ID)) {
            Hide_Create_World();
            Update_World_List();
            Open_World(*id);
        }
        break;
    case Request::Save_World:
        Set_Status("Мир «" + Current_World_Name + "» сохранён");
        break;
    case Request::Builder_Add_Item:
        // No object is made from this answer; the added item appears when the requested world
        // content arrives and Load rebuilds the view.
        Reload_World();
        break;
    case Request::Builder_Move_Item: {
        const auto id = p.Get<std::int32_t>(Params::Item_ID);
        const auto position = world::ReadPoint(p);
        world::Item* item = id && World ? World->Find_Item(*id) : nullptr;
        // The pose in the answer replaces the local one, and an item that has gone in the meantime
        // is passed over. The item list is rebuilt because its rows show x and z; the rotation
        // case below needs no rebuild, as rows show no heading.
        if (item && position) item->Object().SetPosition(*position);
        Refresh_Item_List();
        break;
    }
    case Request::Builder_Rotate_Item: {
        const auto id = p.Get<std::int32_t>(Params::Item_ID);
        const auto rotation = world::ReadQuaternion(p);
        world::Item* item = id && World ? World->Find_Item(*id) : nullptr;
        if (item && rotation) item->Object().SetRotation(*rotation);
        break;
    }
    default:
        break;
    }
}

void User_GUI::Logged_In() {
    Update_World_List();
    // Asks for the open world again after a login; before a first world is opened this does
    // nothing.
    Reload_World();
}

void User_GUI::Reload_World() {
    // Only sends the request. The rebuild happens in World_Content, which also closes the edit
    // window and drops the selection.
    if (Current_World_ID) Open_World(*Current_World_ID);
}

void User_GUI::Set_Status(const std::string& text) {
    if (TE_Status) TE_Status->text = text;
}

void User_GUI::Refresh_Item_List() {
    if (!TR_Item_List || Item_Row_Template.IsEmpty()) return;
    // Going from the last child to the first keeps the remaining indexes valid if a destroyed row
    // leaves the container at once. The test before the decrement stops the unsigned index in
    // time: three children give 2, 1, 0.
    for (std::size_t i = TR_Item_List->ChildCount(); i-- > 0;) GetEngine().Destroy(TR_Item_List->Child(i));
    if (!World) return;
    for (const auto& ref : World->Items()) {
        world::Item* item = ref.Get();
        if (!item) continue;
        engine::SceneObject* row = Item_Row_Template.Instantiate(GetEngine(), TR_Item_List.Get());
        row->SetName("Item_Row_" + std::to_string(item->ID));
        row->SetLocalScale(glm::vec3(1.0f));
        const glm::vec3 p = item->Object().Position();
        SetText(*row, "Item_Row_Text", "№" + std::to_string(item->ID) + " " + std::string(ToString(item->EN_Type)) +
                                           " (" + FormatDecimal(p.x) + "; " + FormatDecimal(p.z) + ")");
        if (auto* button = row->GetComponent<engine::Button>()) {
            engine::Ref<User_GUI> self(this);
            // A later Load can destroy the item while this row still exists; the Ref then reads
            // empty and the click does nothing.
            engine::Ref<world::Item> target(item);
            button->on_click.AddListener([self, target] {
                User_GUI* gui = self.Get();
                world::Item* it = target.Get();
                if (gui && it) gui->Show_Wi_Edit_Item(*it);
            });
        }
    }
}

} // namespace orvel::editor
