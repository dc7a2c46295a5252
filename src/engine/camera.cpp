/*
 * Converts between pixels and world space through a range of -1 to 1 across the view, and keeps
 * the camera's entry in the engine's list of enabled cameras. ScreenPointToRay and
 * WorldToScreenPoint apply the same scale factors in opposite directions, so a change to one needs
 * its counterpart in the other. The enable hooks and the destructor share listed_, which keeps an
 * entry from being added or removed twice.
 */
#include "engine/camera.h"

#include "engine/engine.h"

#include <glm/geometric.hpp>
#include <glm/trigonometric.hpp>

#include <algorithm>
#include <cmath>

namespace orvel::engine {

glm::vec2 Camera::PixelSize() const {
    if (pixel_size.x > 0 && pixel_size.y > 0) return glm::vec2(pixel_size);
    const ScreenSize& screen = GetEngine().Screen();
    // At least one pixel each way, so Aspect and the conversions do not divide by a zero size.
    return {static_cast<float>(std::max(screen.width, 1)), static_cast<float>(std::max(screen.height, 1))};
}

float Camera::Aspect() const {
    const glm::vec2 size = PixelSize();
    return size.x / size.y;
}

Ray Camera::ScreenPointToRay(glm::vec3 screen_point) const {
    const glm::vec2 size = PixelSize();
    // On a screen 800 wide, x 600 gives 2 * 600 / 800 - 1 = 0.5.
    const float x = 2.0f * screen_point.x / size.x - 1.0f;
    const float y = 2.0f * screen_point.y / size.y - 1.0f;
    const SceneObject& object = Object();
    const glm::quat rotation = object.Rotation();
    const glm::vec3 position = object.Position();
    if (orthographic) {
        const glm::vec3 offset(x * orthographic_size * Aspect(), y * orthographic_size, near_clip);
        return {position + rotation * offset, rotation * glm::vec3(0.0f, 0.0f, 1.0f)};
    }
    const float tan_half = std::tan(glm::radians(field_of_view) * 0.5f);
    // The point at depth 1; at 90 degrees tan_half is 1, so the upper edge lies one unit above the
    // axis. Scaling by near_clip puts it on the near plane.
    const glm::vec3 local(x * tan_half * Aspect(), y * tan_half, 1.0f);
    const glm::vec3 direction = glm::normalize(rotation * local);
    return {position + rotation * (local * near_clip), direction};
}

glm::vec3 Camera::WorldToScreenPoint(glm::vec3 world_point) const {
    const glm::vec2 size = PixelSize();
    const SceneObject& object = Object();
    const glm::vec3 local = glm::inverse(object.Rotation()) * (world_point - object.Position());
    float x;
    float y;
    if (orthographic) {
        x = local.x / (orthographic_size * Aspect());
        y = local.y / orthographic_size;
    } else {
        const float tan_half = std::tan(glm::radians(field_of_view) * 0.5f);
        // Keeps a point in the camera's own plane from dividing by zero.
        const float depth = std::abs(local.z) > 1e-9f ? local.z : 1e-9f;
        x = local.x / (depth * tan_half * Aspect());
        y = local.y / (depth * tan_half);
    }
    return {(x + 1.0f) * 0.5f * size.x, (y + 1.0f) * 0.5f * size.y, local.z};
}

Camera* Camera::Main(Engine& engine) {
    Camera* first = nullptr;
    for (Camera* camera : engine.EnabledCameras()) {
        // Still listed while a destroy or a deactivation is being told to its components one by one.
        const SceneObject& object = camera->Object();
        if (!camera->IsAlive() || !camera->IsActiveAndEnabled() || !object.IsAlive() ||
            !object.ActiveInHierarchy() || !object.CompareTag("MainCamera"))
            continue;
        // The list is in order of enabling, so the tree order has to be compared here.
        if (!first || engine.ComesFirstInWalk(*camera, *first)) first = camera;
    }
    return first;
}

void Camera::OnEnable() {
    if (!listed_) GetEngine().ListCamera(*this, true);
    listed_ = true;
}

void Camera::OnDisable() {
    if (listed_) GetEngine().ListCamera(*this, false);
    listed_ = false;
}

Camera::~Camera() {
    // An engine that frees its last objects without hooks still drops them from its list.
    if (listed_) GetEngine().ListCamera(*this, false);
}

} // namespace orvel::engine
