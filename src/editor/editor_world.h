// The editor's view of one world: an object per item, copied from Item_Template and placed at the
// position and orientation the server holds, and the mouse drag that moves an item over the
// ground (y = 0 plane) and turns it with Q and E while it is held. A drag ends on release with
// Builder_Move_Item (and Builder_Rotate_Item when it turned); the server's answer settles the
// pose (User_GUI applies it, or reloads the world when it was refused).
//
// world::Item is on each item object; Edit_Item is on the item's clickable part (its collider), a
// child of that object, and opens the edit window. Editor_World is the scene's single instance in
// Inst. Items are owned by the view and destroyed with the next Load or the scene; hold them by
// Ref. Main thread only.
#pragma once

#include "engine/component.h"
#include "engine/instance_slot.h"
#include "engine/ref.h"
#include "engine/scene_object.h"
#include "engine/template.h"
#include "world/item.h"
#include "protocol/codes.h"
#include "protocol/param_table.h"

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace orvel::editor {

inline constexpr float kTurnStepDegrees = 15.0f; // one press of Q or E while dragging

// The heading of an item (its rotation about y), degrees in [0, 360).
float HeadingOf(const world::Item& item);

class Edit_Item final : public engine::Component {
public:
    void OnPointerDown(const engine::PointerEvent& event) override;
};

// One item of a World_Content answer, checked; nothing when a required key is missing or of
// another type (the Item_Type and Model_Type values must be known kinds).
struct ItemPose {
    std::int32_t id = 0;
    Item_Type type = Item_Type::Boss;
    Model_Type model = Model_Type::Lizard;
    glm::vec3 position{0.0f};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
    std::string description;
};
std::optional<ItemPose> ReadItem(const ParamTable& record);

class Editor_World final : public engine::Component, public engine::InstanceSlot<Editor_World> {
public:
    engine::Template Item_Template; // carries an world::Item, a Body and a collider child with Edit_Item
    glm::vec4 Boss_Color{0.96f, 0.45f, 0.12f, 1.0f};
    glm::vec4 Other_Color{0.35f, 0.65f, 0.85f, 1.0f};
    glm::vec4 Selected_Color{1.0f, 0.95f, 0.25f, 1.0f};

    void Awake() override;
    void Update() override;

    // Replaces every item with those of the answer's Items table; returns how many were built.
    std::size_t Load(const ParamTable& world);
    void Clear();
    world::Item* Find_Item(std::int32_t ID) const;
    // The description the server holds for an item ("" when it has none).
    const std::string& Description(std::int32_t ID) const;
    const std::vector<engine::Ref<world::Item>>& Items() const { return items_; }

    void Select(world::Item* item);
    world::Item* Selected() const { return selected_.Get(); }
    bool Dragging() const { return static_cast<bool>(dragged_); }

    // The drag, by pointer position (pixels, lower-left origin): Begin picks the item under the
    // pointer (false when there is none); Move follows the ground under the pointer; Turn adds a
    // heading step; End sends what changed.
    bool Begin_Drag(glm::vec2 pointer);
    void Move_Drag(glm::vec2 pointer);
    void Turn_Drag(float degrees);
    void End_Drag();

private:
    std::optional<glm::vec3> GroundUnder(glm::vec2 pointer) const;
    void Paint(world::Item& item, bool selected);

    std::vector<engine::Ref<world::Item>> items_;
    std::unordered_map<std::int32_t, std::string> descriptions_;
    engine::Ref<world::Item> selected_;
    engine::Ref<world::Item> dragged_;
    glm::vec3 grab_offset_{0.0f};
    glm::vec3 drag_start_{0.0f};
    float turned_ = 0.0f;
};

} // namespace orvel::editor
