/*
 * Turns one frame of keyboard and mouse state into motion: a walked marker with camera pan and
 * zoom on the map, or else a simulated AR camera and its cross-hair. Update gives up early without
 * services, input or a builder, and the map branch returns before the AR one, so a frame drives
 * one view or the other.
 */
#include "world/desktop_controls.h"

#include "engine/engine.h"
#include "platform/ar.h"
#include "platform/input.h"
#include "session/client_services.h"
#include "world/builder.h"

namespace orvel::world {

void Desktop_Controls::Update() {
    if (!HasServices() || !Services().input) return;
    const Input& input = *Services().input;
    Builder* world = builder.Get();
    if (!world) return;
    if (input.GetKeyDown(Key::Escape)) {
        world->Return_To_Front_End();
        return;
    }
    const float dt = GetEngine().GetClock().DeltaTime();
    const glm::vec2 move{input.GetAxis(InputAxis::Horizontal), input.GetAxis(InputAxis::Vertical)};
    const float speed = Walk_Speed * (input.GetKey(Key::Shift) ? Run_Factor : 1.0f);
    if (world->Game_State() == GameState::Map) {
        // With an axis at 1 and Shift held the speed is 6 * 5 = 30, so a frame of 0.02 s moves the
        // walker 0.6.
        if (engine::SceneObject* walker = Walker.Get(); walker && (move.x != 0.0f || move.y != 0.0f))
            walker->SetPosition(walker->Position() + glm::vec3(move.x, 0.0f, move.y) * speed * dt);
        if (MapCameraController* camera = world->mapCameraController.Get()) {
            if (const float wheel = input.GetAxis(InputAxis::MouseScrollWheel); wheel != 0.0f) camera->Zoom_By(wheel);
            if (input.GetMouseButton(MouseButton::Left) && !input.IsPointerOverUi()) {
                const glm::vec2 drag{input.GetAxis(InputAxis::MouseX), input.GetAxis(InputAxis::MouseY)};
                // The minus sign moves the camera against the drag, so the ground follows the
                // pointer. A drag of 10 shifts 0.2 units at zoom 1 and 0.8 at zoom 4.
                if (drag.x != 0.0f || drag.y != 0.0f)
                    camera->Pan(-glm::vec3(drag.x, 0.0f, drag.y) * Pan_Per_Pixel * camera->Zoom);
            }
        }
        return;
    }
    // The cast gives null for an absent AR service as well as for one of another type.
    if (auto* ar = dynamic_cast<SimulatedArService*>(Services().ar)) {
        ar->FollowInput(input, dt);
        if (input.State().has_pointer) {
            const engine::ScreenSize& screen = GetEngine().Screen();
            const glm::vec2 size = ar->Camera().screen_size;
            const glm::vec2 pointer = input.PointerPosition();
            // Rescales window pixels to camera pixels: x 400 in a window 800 wide becomes 500 on a
            // camera 1000 wide.
            world->Cross_Point = glm::vec2(pointer.x / static_cast<float>(screen.width) * size.x,
                                           pointer.y / static_cast<float>(screen.height) * size.y);
        }
    }
}

} // namespace orvel::world
