// Colliders: box, sphere and capsule volumes on a SceneObject, in its local frame (centre and size
// are scaled, turned and moved by the object's world transform). A collider takes part in ray casts
// and trigger checks while it is enabled on an active object. With is_trigger set it is a trigger
// volume: each frame the engine compares what overlaps it with the last frame and sends
// OnTriggerEnter/OnTriggerExit to the components of both objects. Owned by its object.
#pragma once

#include "engine/component.h"

#include <glm/vec3.hpp>

namespace orvel::engine {

enum class ColliderShape { Box, Sphere, Capsule };

class Collider : public Component {
public:
    bool is_trigger = false;
    glm::vec3 center{0.0f};

    virtual ColliderShape Shape() const = 0;

    void OnEnable() final;
    void OnDisable() final;

protected:
    Collider() = default;
};

class BoxCollider final : public Collider {
public:
    BoxCollider() = default;
    explicit BoxCollider(glm::vec3 box_size, bool trigger = false) : size(box_size) { is_trigger = trigger; }
    glm::vec3 size{1.0f};
    ColliderShape Shape() const override { return ColliderShape::Box; }
};

class SphereCollider final : public Collider {
public:
    SphereCollider() = default;
    explicit SphereCollider(float sphere_radius, bool trigger = false) : radius(sphere_radius) {
        is_trigger = trigger;
    }
    float radius = 0.5f;
    ColliderShape Shape() const override { return ColliderShape::Sphere; }
};

// A cylinder of the given height (end to end, caps included) with half-sphere caps, along the local
// axis `direction` (0 = x, 1 = y, 2 = z).
class CapsuleCollider final : public Collider {
public:
    CapsuleCollider() = default;
    CapsuleCollider(float capsule_radius, float capsule_height, bool trigger = false)
        : radius(capsule_radius), height(capsule_height) {
        is_trigger = trigger;
    }
    float radius = 0.5f;
    float height = 2.0f;
    int direction = 1;
    ColliderShape Shape() const override { return ColliderShape::Capsule; }
};

} // namespace orvel::engine
