/*
 * Plays random idle animations on jerboa models and runs the teleport that hides a jerboa, moves
 * it and shows it again. Tushkan_Teleport forwards its calls to the runner in
 * Tushkan_Animation::Inst: Force_Teleport sets the take-off trigger, and Teleport_Start launches
 * the timed routine. Can_Teleport is cleared by both and set again when the routine ends.
 * Draw_Idle serves both the controller and the runner, each with its own next time and settings.
 */
#include "race/tushkan.h"

#include "engine/engine.h"
#include "platform/log.h"
#include "session/owners.h"

#include <glm/gtc/quaternion.hpp>

#include <random>

namespace orvel::race {

Random_Draws Random_Draws::Default() {
    // The generator is held by shared_ptr because both lambdas, and all copies of the struct, draw
    // from it; a copy continues the same sequence instead of repeating it.
    auto generator = std::make_shared<std::mt19937>(std::random_device{}());
    return {[generator](float low, float high) { return std::uniform_real_distribution<float>(low, high)(*generator); },
            [generator](int low, int high) { return std::uniform_int_distribution<int>(low, high)(*generator); }};
}

void Draw_Idle(float now, float& next, float min_idle, float max_idle, int idle_1, int idle_2,
               engine::Animator* animator, const Random_Draws& random) {
    if (now <= next) return;
    // The next time is drawn before the animator is checked, so the schedule moves on without one.
    // At now = 12 a draw of 7 sets next to 19.
    next = now + random.value(min_idle, max_idle);
    const int r = random.whole(1, 100);
    if (!animator) return;
    // The two limits are cumulative. With 30 and 70, draws 1 to 29 set Idle_1, 30 sets both, 31 to
    // 70 set Idle_2, and 71 to 100 set neither, so some idle times pass without an animation.
    if (0 <= r && r <= idle_1) animator->SetTrigger("Idle_1");
    if (idle_1 <= r && r <= idle_2) animator->SetTrigger("Idle_2");
}

// [SECTION] the model's controller

void Tushkan_Controller::Start() {
    Tushkan_Animator = engine::Ref<engine::Animator>(Object().GetComponentInChildren<engine::Animator>());
}

void Tushkan_Controller::Update() {
    const session::WorldOwner* world = session::Owners::world.Get();
    // Copying the camera's rotation keeps the plates parallel to the view. Without a world owner
    // or camera they keep their last rotation.
    if (const engine::SceneObject* camera = world ? world->User_Camera_Object() : nullptr) {
        if (DescriptionPlate) DescriptionPlate->SetRotation(camera->Rotation());
        if (RulePlate) RulePlate->SetRotation(camera->Rotation());
    }
    // The next time starts at 0 and Start does not draw one, so the first Update after time 0
    // already makes a draw.
    Draw_Idle(Now(), Next_Radnom_Idle_Time, Minimum_Idle_Time, Maximum_Idle_Time, Idle_1_Chance, Idle_2_Chance,
              Tushkan_Animator.Get(), random);
}

// [SECTION] the model's teleport hooks

void Tushkan_Teleport::Teleport_Start() {
    if (Tushkan_Animation* runner = Tushkan_Animation::Inst.Get()) runner->Teleport_Start();
}

void Tushkan_Teleport::Force_Teleport_Start() {
    Tushkan_Animation* runner = Tushkan_Animation::Inst.Get();
    // The Can_Teleport test drops a request made while an earlier teleport is still under way.
    if (runner && runner->Can_Teleport) runner->Force_Teleport();
}

// [SECTION] the scene's teleport runner

void Tushkan_Animation::Start() {
    // An instance that does not get the slot leaves before its first idle wait is drawn.
    if (!ClaimInst()) return;
    Next_Radnom_Idle_Time = random.value(Minimum_Idle_Time, Maximum_Idle_Time);
}

void Tushkan_Animation::Update() {
    // With no jerboa the idle time is not advanced, so one registered after that time has passed
    // gets a draw on the next Update.
    if (!Tushkan) return;
    Draw_Idle(Now(), Next_Radnom_Idle_Time, Minimum_Idle_Time, Maximum_Idle_Time, Idle_1_Chance, Idle_2_Chance,
              Tushkan_Animator.Get(), random);
}

// Replaces the registered jerboa along with its cached animator and effect anchor; null leaves the
// earlier one in place. A model without Tushkan_Teleport clears the anchor, so the previous
// model's anchor is not reused.
void Tushkan_Animation::Add_Tushkan(engine::SceneObject* Tushka) {
    if (!Tushka) return;
    Tushkan = engine::Ref<engine::SceneObject>(Tushka);
    Tushkan_Animator = engine::Ref<engine::Animator>(Tushka->GetComponentInChildren<engine::Animator>());
    const auto* teleport = Tushka->GetComponentInChildren<Tushkan_Teleport>(true);
    Effect_Position = teleport ? teleport->Root_007 : engine::Ref<engine::SceneObject>();
}

void Tushkan_Animation::Force_Teleport() {
    // Cleared at the press, before the take-off animation has played, so a second press during
    // that animation is refused.
    Can_Teleport = false;
    if (Tushkan_Animator) Tushkan_Animator->SetTrigger("Teleport_Start");
}

void Tushkan_Animation::Teleport_Start() {
    Can_Teleport = false;
    StartRoutine(Teleport());
}

// Timeline: at 0 s the first effect appears and the jerboa is hidden, at 0.5 s it is moved while
// out of sight, and at 1 s the second effect appears and it is shown. The Refs are tested again
// after each wait because the object may be gone by then.
engine::Routine Tushkan_Animation::Teleport() {
    engine::Engine& engine = GetEngine();
    auto effect_at_anchor = [this, &engine]() -> engine::Ref<engine::SceneObject> {
        if (Teleport_Effect.IsEmpty()) return {};
        engine::SceneObject* copy = Teleport_Effect.Instantiate(engine, nullptr);
        // The anchor's position is read at each call, so the second effect uses wherever the
        // anchor is after the move.
        if (copy && Effect_Position) copy->SetPosition(Effect_Position->Position());
        return engine::Ref<engine::SceneObject>(copy);
    };
    engine::Ref<engine::SceneObject> first = effect_at_anchor();
    if (Tushkan) Tushkan->SetActive(false);
    co_await engine::WaitSeconds{0.5f};
    const glm::vec3 point = Find_Teleport_Point();
    // A whole-degree turn about the vertical axis; 359 is the top because 360 would repeat 0.
    const float yaw = glm::radians(static_cast<float>(random.whole(0, 359)));
    if (Tushkan) Tushkan->SetPositionAndRotation(point, glm::angleAxis(yaw, glm::vec3(0.0f, 1.0f, 0.0f)));
    co_await engine::WaitSeconds{0.5f};
    engine::Ref<engine::SceneObject> second = effect_at_anchor();
    if (Tushkan) Tushkan->SetActive(true);
    if (Tushkan_Animator) Tushkan_Animator->SetTrigger("Teleport_Stop");
    if (first) engine.Destroy(first.Get(), 2.0f);
    if (second) engine.Destroy(second.Get(), 2.0f);
    Can_Teleport = true;
}

// Picks a random x and z inside the ground box and casts a ray down from its top face over its
// full height. With a centre at y = 1 and a height of 4, the ray runs from y = 3 to y = -1. The
// box is treated as aligned with the world axes. No ground, or no hit on New_Layer, gives the
// world origin.
glm::vec3 Tushkan_Animation::Find_Teleport_Point() {
    const engine::BoxCollider* ground = Tushkan_Collider.Get();
    if (!ground) return glm::vec3(0.0f);
    const engine::SceneObject& object = ground->Object();
    const glm::vec3 centre = object.Position() + ground->center;
    const glm::vec3 half = 0.5f * ground->size * object.LocalScale();
    const glm::vec3 min = centre - half, max = centre + half;
    const float x = random.value(min.x, max.x);
    const float z = random.value(min.z, max.z);
    const engine::Ray down{{x, max.y, z}, {0.0f, -1.0f, 0.0f}};
    if (auto hit = GetEngine().GetPhysics().Raycast(down, max.y - min.y, New_Layer)) {
        LogDebug("hit tushkan ground");
        return hit->point;
    }
    return glm::vec3(0.0f);
}

} // namespace orvel::race
