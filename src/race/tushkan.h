// The jerboa (tushkan): idle animations drawn at random times, and a teleport to a random point of
// its ground. Tushkan_Controller and Tushkan_Teleport sit on each jerboa model; Tushkan_Animation
// is the scene's one teleport runner (Inst) for the registered jerboa. The random draws are
// members so a scene or a test can replace them. Configured Refs may read empty. Main thread only.
#pragma once

#include "engine/animator.h"
#include "engine/collider.h"
#include "engine/component.h"
#include "engine/instance_slot.h"
#include "engine/physics.h"
#include "engine/ref.h"
#include "engine/routine.h"
#include "engine/scene_object.h"
#include "engine/template.h"

#include <glm/vec3.hpp>

#include <functional>

namespace orvel::race {

// Uniform draws: a float in [low, high] and a whole number in [low, high].
struct Random_Draws {
    std::function<float(float, float)> value;
    std::function<int(int, int)> whole;
    static Random_Draws Default();
};

// The idle rule both jerboa components share: when now passes *next, the next time is drawn and
// "Idle_1" / "Idle_2" are set by a draw in [1, 100] (a draw equal to idle_1 sets both).
void Draw_Idle(float now, float& next, float min_idle, float max_idle, int idle_1, int idle_2,
               engine::Animator* animator, const Random_Draws& random);

class Tushkan_Controller final : public engine::Component {
public:
    float Minimum_Idle_Time = 5.0f;
    float Maximum_Idle_Time = 10.0f;
    int Idle_1_Chance = 30;
    int Idle_2_Chance = 70;
    engine::Ref<engine::SceneObject> DescriptionPlate;
    engine::Ref<engine::SceneObject> RulePlate;
    Random_Draws random = Random_Draws::Default();

    void Start() override;
    void Update() override;

private:
    engine::Ref<engine::Animator> Tushkan_Animator;
    float Next_Radnom_Idle_Time = 0.0f;
};

class Tushkan_Teleport final : public engine::Component {
public:
    engine::Ref<engine::SceneObject> Root_007;
    // The take-off animation calls this when the jerboa vanishes.
    void Teleport_Start();
    // The player targets the jerboa.
    void Force_Teleport_Start();
};

class Tushkan_Animation final : public engine::Component, public engine::InstanceSlot<Tushkan_Animation> {
public:
    engine::Ref<engine::SceneObject> Tushkan;
    engine::Ref<engine::Animator> Tushkan_Animator;
    float Minimum_Idle_Time = 5.0f;
    float Maximum_Idle_Time = 10.0f;
    float Next_Radnom_Idle_Time = 0.0f;
    int Idle_1_Chance = 30;
    int Idle_2_Chance = 70;
    engine::Template Teleport_Effect;
    engine::Ref<engine::SceneObject> Effect_Position;
    bool Can_Teleport = true;
    engine::Ref<engine::BoxCollider> Tushkan_Collider;
    engine::LayerMask New_Layer = engine::kDefaultRaycastLayers;
    Random_Draws random = Random_Draws::Default();

    void Start() override;
    void Update() override;
    void Add_Tushkan(engine::SceneObject* Tushka);
    void Force_Teleport();
    void Teleport_Start();
    glm::vec3 Find_Teleport_Point();

private:
    engine::Routine Teleport();
};

} // namespace orvel::race
