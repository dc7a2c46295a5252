// The pieces of the world that the race scene's templates carry: the item component on every item
// object, the environment templates' model numbers and their marker timer, and the AR rig's parts
// (the user controller, the session holder, the tracked pose and the plane raycaster). Every piece
// is owned by its scene object; hold them through Refs. Main thread only.
#pragma once

#include "engine/camera.h"
#include "engine/component.h"
#include "engine/ref.h"
#include "engine/scene_object.h"
#include "engine/template.h"
#include "platform/ar.h"
#include "protocol/codes.h"

#include <cstdint>
#include <optional>

namespace orvel::world {

// The search values of the world's templates (readable without building).
inline constexpr engine::TemplateKey<Item_Type> kItemTypeKey{"EN_Type"};
inline constexpr engine::TemplateKey<std::int32_t> kEnvironmentModelKey{"Model"};
inline constexpr engine::TemplateKey<std::int32_t> kMapIdKey{"Id"};

// A live item of the world (or, on a template, the kind the template stands for).
class Item final : public engine::Component {
public:
    std::int32_t ID = 0;
    Item_Type EN_Type = Item_Type::User;
    Model_Type EN_Model = Model_Type::Null;
    engine::Ref<engine::SceneObject> Body;        // the visible body; scaled for sphere items
    engine::Ref<engine::SceneObject> User_Marker; // destroyed together with the item
};

// On an environment template: the zone model number it serves.
class EnvironmentController final : public engine::Component {
public:
    std::int32_t Model = 0;
};

// On an environment model: hides its scene markers Live_Period seconds after it is placed.
class Env_Controller final : public engine::Component {
public:
    float Live_Period = 10.0f;
    float Death_Time = 0.0f;
    engine::Ref<engine::SceneObject> Scene_Markers;
    bool Ready = false;

    // The environment has been placed: the count starts now.
    void Place();
    void Update() override;
};

// On the AR user rig: the parts other code reads.
class UserController final : public engine::Component {
public:
    engine::Ref<engine::SceneObject> User_Container;
    engine::Ref<engine::SceneObject> User_Body;
    engine::Ref<engine::Camera> User_Camera;
    engine::Ref<engine::SceneObject> Fire_Target;
};

// On the AR session object: runs the platform's plane-tracking session while it lives.
class ArSessionHolder final : public engine::Component {
public:
    void Awake() override;
    void OnDestroy() override;
};

// Keeps its object at the platform's tracked pose, in the frame of the rig's container (the
// session's origin stands at the container). `camera` follows the camera's pose, otherwise the
// tracked body (upright, heading only).
class TrackedPose final : public engine::Component {
public:
    bool camera = false;
    void Awake() override { Follow(); }
    void Update() override { Follow(); }
    void Follow();
};

// A world pose found on a tracked plane.
struct WorldPose {
    glm::vec3 position{0.0f};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
};

// On the rig: casts screen points against the platform's tracked planes and gives the hits in the
// world frame (through the rig's container, which stands at the session's origin).
class ArRaycaster final : public engine::Component {
public:
    engine::Ref<engine::SceneObject> Session_Origin;
    // The nearest hit under a screen point (AR camera pixels, origin lower left), or none.
    std::optional<WorldPose> Raycast(glm::vec2 screen_point, std::uint32_t mask = kPlanes) const;
};

} // namespace orvel::world
