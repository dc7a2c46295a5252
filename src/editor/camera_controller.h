// Camera_Controller: the editor's free camera. A rig (Camera_Container) moves over the ground and
// turns about the vertical axis; the camera object inside it (Main_Camera) pitches and slides along
// a 45-degree line to zoom, or the lens zooms (Use_Fov_Zoom). It reads the keyboard and mouse from
// the platform input (Services().input; a run without input leaves the camera where it is), every
// speed is per frame. The rig stays inside the rectangle Min_Zone..Max_Zone (x and z). While the
// pointer is over a window, or an item is being dragged, the camera does not move. Owned by its
// scene; main thread only.
#pragma once

#include "engine/camera.h"
#include "engine/component.h"
#include "engine/ref.h"
#include "engine/scene_object.h"

#include <glm/vec3.hpp>

#include <cstdint>
#include <functional>

namespace orvel::editor {

// The part of an input state the camera reads; built from the platform input each frame.
class InputView {
public:
    float horizontal = 0, vertical = 0, mouse_x = 0, mouse_y = 0, wheel = 0;
    bool left_held = false, right_held = false, over_ui = false;
};

class Camera_Controller final : public engine::Component {
public:
    engine::Ref<engine::SceneObject> Camera_Container;
    engine::Ref<engine::SceneObject> Main_Camera;
    engine::Ref<engine::Camera> Camera_;
    float Move_Spd = 0.05f;
    float WASD_Spd = 0.3f;
    float Rotation_Spd = 0.3f;
    float Zoom_Spd = 1.0f;
    float Fov_Spd = 2.0f;
    std::int32_t Min_Zoom = 3;
    std::int32_t Max_Zoom = 60;
    bool Use_Fov_Zoom = false;
    bool Use_Rotator = false;
    float Rotator_Spd = 0.1f;
    float Rotate_X = 0.0f;
    float Rotate_Y = 0.0f;
    glm::vec3 Min_Zone{-25.0f, 0.0f, -5.0f};
    glm::vec3 Max_Zone{15.0f, 0.0f, 35.0f};
    // True while something else owns the mouse (an item being dragged); the camera then holds still.
    std::function<bool()> Mouse_Busy;

    void Start() override;
    void Update() override;

    // One frame of camera work from the given input state (what Update runs).
    void Step(const InputView& input);

private:
    void Clamp_Border();
};

} // namespace orvel::editor
