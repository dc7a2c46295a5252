// The training scene's own parts. TrainSceneAR drives the scene camera from the AR service, looks
// every frame for a ground plane under the cross-hair (the screen's centre) until one is found,
// then places the training environment there once (with the antenna, the marker and one
// vibration) and moves the player's body with the tracked device. ReturnToMenu goes back to the
// front end. TrainingTarget answers a shot with its "Hit" animation at most once a second;
// Train_Target falls over when tapped and rises again smoothly. Main thread only.
#pragma once

#include "engine/animator.h"
#include "engine/camera.h"
#include "engine/component.h"
#include "engine/ref.h"
#include "engine/scene_object.h"
#include "engine/template.h"
#include "platform/ar.h"

#include <glm/gtc/quaternion.hpp>

namespace orvel::training {

class TrainSceneAR final : public engine::Component {
public:
    engine::Ref<engine::Camera> MainCamera;
    engine::Ref<engine::SceneObject> Marker;
    engine::Template Antena_Template;
    engine::Ref<engine::SceneObject> Active_Antena;
    engine::Ref<engine::SceneObject> Environment;
    engine::Ref<engine::SceneObject> User_Camera; // the player's body, following the device
    bool PlaneDetected = false;
    Pose ARPose;

    void Start() override;
    void Update() override;
    void Get_Arcore_Plane();
    void ReturnToMenu();
};

class TrainingTarget final : public engine::Component {
public:
    engine::Ref<engine::Animator> TargetAnimator;
    float Timeout = 1.0f;

    void Hit();
    bool CanHit() const { return can_hit_; }

private:
    engine::Routine Rearm();
    bool can_hit_ = true;
};

class Train_Target final : public engine::Component {
public:
    engine::Ref<engine::SceneObject> Target_Body;
    float UP_Speed = 1.0f;
    glm::quat Start_Rotation{1.0f, 0.0f, 0.0f, 0.0f};

    void OnPointerDown(const engine::PointerEvent& event) override;
    void Update() override;
};

} // namespace orvel::training
