/*
 * Builds the item objects of one world from a server answer and turns mouse input into drags whose
 * results go out as move and rotate requests. Load passes its records through ReadItem and fills
 * items_ and descriptions_; Clear empties both together with the selection and the drag. Update
 * runs the drag: Begin_Drag stores the start state, Move_Drag and Turn_Drag change the object
 * directly, and End_Drag compares with the stored state to decide what to send. Presses and
 * finished drags then open the edit window through User_GUI::Inst.
 */
#include "editor/editor_world.h"

#include "editor/user_gui.h"
#include "engine/camera.h"
#include "engine/engine.h"
#include "engine/physics.h"
#include "engine/renderer.h"
#include "platform/input.h"
#include "platform/log.h"
#include "session/client_services.h"
#include "session/photon_manager.h"
#include "world/record_reader.h"

#include <cmath>

namespace orvel::editor {

// [SECTION] items

float HeadingOf(const world::Item& item) { return item.Object().EulerAngles().y; }

void Edit_Item::OnPointerDown(const engine::PointerEvent&) {
    // A press on a window that covers the item must not reach the item behind it. Without input
    // services this check is skipped and the press counts.
    if (HasServices() && Services().input && Services().input->IsPointerOverUi()) return;
    engine::SceneObject* parent = Object().Parent();
    world::Item* item = parent ? parent->GetComponent<world::Item>() : nullptr;
    if (!item) return;
    if (User_GUI* gui = User_GUI::Inst.Get()) gui->Show_Wi_Edit_Item(*item);
}

std::optional<ItemPose> ReadItem(const ParamTable& record) {
    const auto id = record.Get<std::int32_t>(Params::Item_ID);
    const auto type = record.Get<std::int32_t>(Params::Item_Type);
    const auto model = record.Get<std::int32_t>(Params::Model_Type);
    const auto position = world::ReadPoint(record);
    const auto rotation = world::ReadQuaternion(record);
    if (!id || !type || !model || !IsMember<Item_Type>(*type) || !IsMember<Model_Type>(*model) || !position ||
        !rotation)
        return std::nullopt;
    // The squared length tests all four components at once, since a NaN or infinity in one carries
    // into the sum. It also rejects huge values: a component of 1e20 squares to 1e40, which
    // overflows a float.
    const glm::vec4 q(rotation->x, rotation->y, rotation->z, rotation->w);
    if (!std::isfinite(position->x) || !std::isfinite(position->y) || !std::isfinite(position->z) ||
        !std::isfinite(glm::dot(q, q)))
        return std::nullopt;
    ItemPose pose;
    pose.id = *id;
    pose.type = static_cast<Item_Type>(*type);
    pose.model = static_cast<Model_Type>(*model);
    pose.position = *position;
    // Scales to unit length, so (0, 0, 0, 2) becomes (0, 0, 0, 1). A near-zero quaternion has no
    // direction to scale and becomes the identity.
    const float length = glm::length(*rotation);
    pose.rotation = length > 1e-6f ? *rotation / length : glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
    if (const std::string* text = record.GetPtr<std::string>(Params::Model_Description)) pose.description = *text;
    return pose;
}

// [SECTION] the world

void Editor_World::Awake() { ClaimInst(); }

std::size_t Editor_World::Load(const ParamTable& world) {
    // The old items go first, so an answer without an Items table leaves an empty view and returns
    // 0.
    Clear();
    const ParamTable* records = world.GetPtr<ParamTable>(Params::Items);
    if (!records) return 0;
    for (const ParamTable::Entry& entry : *records) {
        const ParamTable* record = entry.value.table();
        const auto pose = record ? ReadItem(*record) : std::nullopt;
        if (!pose) {
            LogWarning("editor: item record " + std::to_string(entry.key) + " lacks a key or has a wrong type; skipped");
            continue;
        }
        if (Item_Template.IsEmpty()) break;
        engine::SceneObject* object = Item_Template.Instantiate(GetEngine(), pose->position, pose->rotation);
        object->SetName("Item_" + std::to_string(pose->id));
        world::Item* item = object->GetComponent<world::Item>();
        if (!item) item = object->AddComponent<world::Item>();
        item->ID = pose->id;
        item->EN_Type = pose->type;
        item->EN_Model = pose->model;
        descriptions_[pose->id] = pose->description;
        Paint(*item, false);
        items_.emplace_back(item);
    }
    return items_.size();
}

// Resetting dragged_ drops a running drag without sending it. References are tested because an
// item object may already be gone.
void Editor_World::Clear() {
    for (const auto& item : items_)
        if (item) GetEngine().Destroy(&item->Object());
    items_.clear();
    descriptions_.clear();
    selected_.Reset();
    dragged_.Reset();
}

world::Item* Editor_World::Find_Item(std::int32_t ID) const {
    for (const auto& item : items_)
        if (item && item->ID == ID) return item.Get();
    return nullptr;
}

const std::string& Editor_World::Description(std::int32_t ID) const {
    // Gives unknown ids something to refer to after the call. A reference to a found text lasts
    // only until the next Clear or Load.
    static const std::string none;
    const auto found = descriptions_.find(ID);
    return found == descriptions_.end() ? none : found->second;
}

void Editor_World::Select(world::Item* item) {
    // The old item is repainted before the new one, so selecting the same item again still ends in
    // the selected colour.
    if (world::Item* old = selected_.Get()) Paint(*old, false);
    selected_ = engine::Ref<world::Item>(item);
    if (item) Paint(*item, true);
}

void Editor_World::Paint(world::Item& item, bool selected) {
    if (!item.Body) return;
    engine::Renderer* renderer = item.Body->GetComponent<engine::Renderer>();
    if (!renderer || !renderer->material()) return;
    renderer->material()->SetColor("_Color", selected ? Selected_Color
                                             : item.EN_Type == Item_Type::Boss ? Boss_Color
                                                                                : Other_Color);
}

// [SECTION] dragging

std::optional<glm::vec3> Editor_World::GroundUnder(glm::vec2 pointer) const {
    const engine::Camera* camera = engine::Camera::Main(GetEngine());
    if (!camera) return std::nullopt;
    const engine::Ray ray = camera->ScreenPointToRay({pointer.x, pointer.y, 0.0f});
    if (std::abs(ray.direction.y) < 1e-6f) return std::nullopt;
    // Solves origin.y + distance * direction.y = 0. From a height of 10 with direction.y = -0.5
    // the distance is 20.
    const float distance = -ray.origin.y / ray.direction.y;
    if (distance <= 0.0f) return std::nullopt; // the ground is behind the camera
    return ray.PointAt(distance);
}

bool Editor_World::Begin_Drag(glm::vec2 pointer) {
    const engine::Camera* camera = engine::Camera::Main(GetEngine());
    if (!camera) return false;
    const auto hit = GetEngine().GetPhysics().Raycast(camera->ScreenPointToRay({pointer.x, pointer.y, 0.0f}));
    if (!hit || !hit->collider) return false;
    engine::SceneObject* parent = hit->collider->Object().Parent();
    world::Item* item = parent ? parent->GetComponent<world::Item>() : nullptr;
    // The hit part itself must carry Edit_Item; other colliders under an item do not start a drag.
    if (!item || !hit->collider->Object().GetComponent<Edit_Item>()) return false;
    const auto ground = GroundUnder(pointer);
    dragged_ = engine::Ref<world::Item>(item);
    drag_start_ = item->Object().Position();
    // Keeps the grabbed spot under the pointer: an item at x = 4 grabbed at ground x = 3.5 has
    // offset 0.5, so ground x = 6 puts it at 6.5. Without it the item would jump to the pointer.
    grab_offset_ = ground ? drag_start_ - *ground : glm::vec3(0.0f);
    grab_offset_.y = 0.0f;
    turned_ = 0.0f;
    Select(item);
    return true;
}

void Editor_World::Move_Drag(glm::vec2 pointer) {
    world::Item* item = dragged_.Get();
    if (!item) return;
    const auto ground = GroundUnder(pointer);
    if (!ground) return;
    const glm::vec3 now = item->Object().Position();
    item->Object().SetPosition({ground->x + grab_offset_.x, now.y, ground->z + grab_offset_.z});
}

void Editor_World::Turn_Drag(float degrees) {
    world::Item* item = dragged_.Get();
    if (!item) return;
    const glm::vec3 e = item->Object().EulerAngles();
    item->Object().SetEulerAngles({e.x, e.y + degrees, e.z});
    // Counts the net turn: Q then E gives -15 + 15 = 0, and End_Drag sends no rotation.
    turned_ += degrees;
}

void Editor_World::End_Drag() {
    world::Item* item = dragged_.Get();
    dragged_.Reset();
    if (!item) return;
    const glm::vec3 at = item->Object().Position();
    const glm::vec3 moved = at - drag_start_;
    // The limit is on the squared distance, so shifts under about 0.00001 units send no move. A
    // plain click still opens the edit window below.
    if (glm::dot(moved, moved) >= 1e-10f) session::Photon_Manager::REQ_Builder_Move_Item(item->ID, at);
    if (turned_ != 0.0f) session::Photon_Manager::REQ_Builder_Rotate_Item(item->ID, item->Object().EulerAngles());
    if (User_GUI* gui = User_GUI::Inst.Get()) gui->Show_Wi_Edit_Item(*item);
}

void Editor_World::Update() {
    if (!HasServices() || !Services().input) return;
    const Input& in = *Services().input;
    const glm::vec2 pointer = in.PointerPosition();
    if (!Dragging()) {
        if (in.GetMouseButtonDown(MouseButton::Left) && in.State().has_pointer && !in.IsPointerOverUi())
            Begin_Drag(pointer);
        return;
    }
    // Moving and turning come before the release test, so the last frame's input is part of what
    // End_Drag sends.
    Move_Drag(pointer);
    if (in.GetKeyDown(Key::Q)) Turn_Drag(-kTurnStepDegrees);
    if (in.GetKeyDown(Key::E)) Turn_Drag(kTurnStepDegrees);
    if (!in.GetMouseButton(MouseButton::Left)) End_Drag();
}

} // namespace orvel::editor
