#include "editor/camera_controller.h"

#include "platform/input.h"
#include "session/client_services.h"

#include <glm/gtc/quaternion.hpp>

#include <algorithm>

namespace orvel::editor {
namespace {

// An angle from [0, 360) as the signed angle in (-180, 180].
float Signed(float degrees) { return degrees > 180.0f ? degrees - 360.0f : degrees; }

} // namespace

void Camera_Controller::Start() {
    if (Camera_Container) Rotate_X = Camera_Container->EulerAngles().y;
    // The turn step sets the pitch to -Rotate_Y, so the start value is the pitch with its sign
    // turned: the first drag then goes on from the view the scene gives, with no jump.
    if (Main_Camera) Rotate_Y = -Signed(Main_Camera->LocalEulerAngles().x);
}

void Camera_Controller::Update() {
    if (!HasServices() || !Services().input) return;
    const Input& in = *Services().input;
    InputView view;
    view.horizontal = in.GetAxis(InputAxis::Horizontal);
    view.vertical = in.GetAxis(InputAxis::Vertical);
    view.mouse_x = in.GetAxis(InputAxis::MouseX);
    view.mouse_y = in.GetAxis(InputAxis::MouseY);
    view.wheel = in.GetAxis(InputAxis::MouseScrollWheel);
    view.left_held = in.GetMouseButton(MouseButton::Left);
    view.right_held = in.GetMouseButton(MouseButton::Right);
    view.over_ui = in.IsPointerOverUi();
    Step(view);
}

void Camera_Controller::Step(const InputView& input) {
    if (input.over_ui || !Camera_Container) return;
    if (Mouse_Busy && Mouse_Busy()) return;
    engine::SceneObject& rig = *Camera_Container;

    // 1. Self-turn.
    if (Use_Rotator) {
        Rotate_X -= Rotator_Spd;
        rig.SetEulerAngles({rig.EulerAngles().x, -Rotate_X, 0.0f});
    }
    // 2. Keyboard move.
    if (input.horizontal != 0.0f) rig.SetPosition(rig.Position() + rig.Right() * WASD_Spd * input.horizontal);
    if (input.vertical != 0.0f) rig.SetPosition(rig.Position() + rig.Forward() * WASD_Spd * input.vertical);
    Clamp_Border();
    // 3. Pan: the view is dragged with the right button, on the ground.
    if (input.right_held) {
        glm::vec3 p = rig.Position() - rig.Right() * input.mouse_x * Move_Spd - rig.Forward() * input.mouse_y * Move_Spd;
        p.y = 0.0f;
        rig.SetPosition(p);
    }
    Clamp_Border();
    // 4. Turn with the left button; the pitch is not limited.
    if (input.left_held) {
        Rotate_X += input.mouse_x * Rotation_Spd;
        Rotate_Y += input.mouse_y * Rotation_Spd;
        rig.SetEulerAngles({0.0f, Rotate_X, 0.0f});
        if (Main_Camera) Main_Camera->SetLocalEulerAngles({-Rotate_Y, 0.0f, 0.0f});
    }
    // 5. Zoom: the lens, or a slide along the 45-degree line between the two heights.
    if (input.wheel < 0.0f) {
        if (Use_Fov_Zoom) {
            if (Camera_) Camera_->field_of_view += Fov_Spd;
        } else if (Main_Camera) {
            const glm::vec3 p = Main_Camera->LocalPosition();
            const float max = static_cast<float>(Max_Zoom);
            Main_Camera->SetLocalPosition(p.y + Zoom_Spd > max ? glm::vec3(p.x, max, -max)
                                                               : glm::vec3(p.x, p.y + Zoom_Spd, p.z - Zoom_Spd));
        }
    } else if (input.wheel > 0.0f) {
        if (Use_Fov_Zoom) {
            if (Camera_) Camera_->field_of_view -= Fov_Spd;
        } else if (Main_Camera) {
            const glm::vec3 p = Main_Camera->LocalPosition();
            const float min = static_cast<float>(Min_Zoom);
            Main_Camera->SetLocalPosition(p.y - Zoom_Spd < min ? glm::vec3(p.x, min, -min)
                                                               : glm::vec3(p.x, p.y - Zoom_Spd, p.z + Zoom_Spd));
        }
    }
}

void Camera_Controller::Clamp_Border() {
    if (!Camera_Container) return;
    glm::vec3 p = Camera_Container->Position();
    p.x = std::max(std::min(p.x, Max_Zone.x), Min_Zone.x);
    p.z = std::max(std::min(p.z, Max_Zone.z), Min_Zone.z);
    Camera_Container->SetPosition(p);
}

} // namespace orvel::editor
