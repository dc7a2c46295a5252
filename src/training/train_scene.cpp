/*
 * Ties the scene to the AR service and runs two kinds of practice target. Update copies the
 * tracked poses into the scene, then calls Get_Arcore_Plane as long as PlaneDetected is false; the
 * first hit stops that search. TrainingTarget gates Hit with a flag that a routine sets again,
 * while Train_Target keeps no state but its body's rotation, which Update pulls back to
 * Start_Rotation.
 */
#include "training/train_scene.h"

#include "engine/engine.h"
#include "platform/log.h"
#include "platform/vibration.h"
#include "session/client_services.h"
#include "session/options.h"
#include "session/scene_loader.h"

#include <cstdio>

namespace orvel::training {
namespace {

// Null without client services or an AR service; callers test it, so the scene then simply stays
// where it is.
ArService* Ar() { return HasServices() ? Services().ar : nullptr; }

} // namespace

// [SECTION] placement

void TrainSceneAR::Start() {
    if (ArService* ar = Ar()) ar->StartSession();
}

void TrainSceneAR::Update() {
    ArService* ar = Ar();
    if (!ar) return;
    // The scene camera is the device's camera; the session's origin is the scene's.
    const ArCamera camera = ar->Camera();
    if (MainCamera) {
        MainCamera->Object().SetPositionAndRotation(camera.pose.position, camera.pose.rotation);
        MainCamera->field_of_view = camera.vertical_fov_degrees;
    }
    if (User_Camera) {
        const Pose body = ar->BodyPose();
        User_Camera->SetPositionAndRotation(body.position, body.rotation);
    }
    if (!PlaneDetected) Get_Arcore_Plane();
}

void TrainSceneAR::Get_Arcore_Plane() {
    ArService* ar = Ar();
    if (!ar) return;
    const auto hits = ar->Raycast(ar->Camera().ScreenCenter());
    PlaneDetected = !hits.empty();
    if (!PlaneDetected) return;
    ARPose = hits.front().pose;
    char line[96];
    std::snprintf(line, sizeof line, "ARCore_Pose (%.2f, %.2f, %.2f) ", static_cast<double>(ARPose.position.x),
                  static_cast<double>(ARPose.position.y), static_cast<double>(ARPose.position.z));
    LogDebug(line);
    if (Marker) Marker->SetPosition(ARPose.position);
    // If the search is run again after the antenna exists, only ARPose and the marker move.
    if (Active_Antena) return;
    if (!Antena_Template.IsEmpty())
        Active_Antena = engine::Ref<engine::SceneObject>(
            Antena_Template.Instantiate(GetEngine(), ARPose.position, glm::quat(1, 0, 0, 0)));
    if (Environment) {
        Environment->SetPosition(ARPose.position);
        Environment->SetActive(true);
    }
    if (HasServices() && Services().vibrator) Services().vibrator->Vibrate();
}

void TrainSceneAR::ReturnToMenu() {
    // Set before the scene change, so the flag is already there when the start scene loads.
    if (session::Options::Inst) session::Options::Inst->ReturnFromTrain = true;
    if (ArService* ar = Ar()) ar->StopSession();
    session::LoadSceneThroughLoader(session::kStartScene);
}

// [SECTION] targets

void TrainingTarget::Hit() {
    if (!can_hit_) return;
    // Cleared before the routine starts, so further hits are dropped until Timeout has passed.
    can_hit_ = false;
    if (TargetAnimator) TargetAnimator->SetTrigger("Hit");
    StartRoutine(Rearm());
}

engine::Routine TrainingTarget::Rearm() {
    co_await engine::WaitSeconds{Timeout};
    can_hit_ = true;
}

void Train_Target::OnPointerDown(const engine::PointerEvent&) {
    engine::SceneObject& body = Target_Body ? *Target_Body : Object();
    body.SetRotation(glm::angleAxis(glm::radians(90.0f), glm::vec3(1, 0, 0)));
}

void Train_Target::Update() {
    engine::SceneObject& body = Target_Body ? *Target_Body : Object();
    const glm::quat now = body.Rotation();
    if (now == Start_Rotation) return;
    // A share of the remaining turn: at UP_Speed 1 and a 0.02 s frame, 2 percent. The cap keeps a
    // long frame from overshooting.
    const float t = std::min(1.0f, UP_Speed * GetEngine().GetClock().DeltaTime());
    glm::quat next = glm::slerp(now, Start_Rotation, t);
    // Easing by shares alone would hardly ever land exactly on the start, which the equality test
    // above needs. The absolute value is there because q and -q are the same rotation.
    if (std::abs(glm::dot(next, Start_Rotation)) > 1.0f - 1e-7f) next = Start_Rotation; // close enough: upright
    body.SetRotation(next);
}

} // namespace orvel::training
