// Camera: a component that looks along its object's forward axis (+z). It turns a screen point
// (pixels, origin at the lower-left corner, as pointer input reports them) into a world ray and
// back. The screen size is the Engine's unless the camera sets its own. The window build draws
// the scene from the enabled cameras; headless, a camera only answers these queries.
#pragma once

#include "engine/component.h"
#include "engine/physics.h"

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

namespace orvel::engine {

using Color = glm::vec4; // RGBA, 0 to 1

class Camera final : public Component {
public:
    float field_of_view = 60.0f; // vertical, degrees
    float near_clip = 0.3f;
    float far_clip = 1000.0f;
    bool orthographic = false;
    float orthographic_size = 5.0f; // half the view height in world units
    Color background{0.0f, 0.0f, 0.0f, 1.0f};
    LayerMask culling_mask = kAllLayers;
    glm::ivec2 pixel_size{0, 0}; // 0: the Engine's screen

    glm::vec2 PixelSize() const;
    float Aspect() const;
    // A ray from the near plane through the screen point (its z is ignored).
    Ray ScreenPointToRay(glm::vec3 screen_point) const;
    // Pixels and the distance in front of the camera (negative z: behind it).
    glm::vec3 WorldToScreenPoint(glm::vec3 world_point) const;

    // The first enabled camera on an active object tagged "MainCamera", or nullptr. "First" is the
    // order of a pre-order walk over Engine::Roots(); only the enabled cameras are looked at.
    static Camera* Main(Engine& engine);

    ~Camera() override;
    void OnEnable() override;
    void OnDisable() override;

private:
    bool listed_ = false; // in the engine's list of enabled cameras
};

} // namespace orvel::engine
