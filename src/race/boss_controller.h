// Boss_Controller: drives one boss model (lizard, spider, wolf, eagle) as the server's events say:
// idle, attack, stunned, hidden, and a stun countdown display above it. The server runs the fight;
// the client keeps no fight state besides the countdown. Spider_Controller is the simpler spider of
// scenes that stun it locally. Configured Refs may read empty. Main thread only.
#pragma once

#include "engine/animator.h"
#include "engine/audio.h"
#include "engine/component.h"
#include "engine/material.h"
#include "engine/ref.h"
#include "engine/renderer.h"
#include "engine/routine.h"
#include "engine/scene_object.h"
#include "engine/ui_image.h"
#include "engine/ui_text.h"

#include <string>
#include <vector>

namespace orvel::race {

class Boss_Controller final : public engine::Component {
public:
    engine::MaterialRef _Electro;
    std::vector<engine::Ref<engine::Renderer>> Electro_Meshes;
    engine::Ref<engine::Animator> _Animator;
    engine::Ref<engine::AudioSource> Atack_Sound;
    engine::Ref<engine::SceneObject> Atack_Effect;
    float Atack_Time = 0.5f;
    float Max_Stun_Time = 0.0f;
    float Stun_Time = 0.0f;
    engine::Ref<engine::SceneObject> Stun_Slider_Container;
    engine::Ref<engine::Image> IM_Stun_Slider;
    engine::Ref<engine::Text> TE_Stun_Text;

    void Start() override;
    void Update() override;

    void Idle_Boss();
    void Boss_Atack();
    void Stun_Boss();
    void Hide_Boss();
    void Enable_Atack_Effect();
    void Update_Boss_Stun_Info(float New_Stun_Time, float New_Max_Stun_Time);
    void Set_Animation_Trigger(const std::string& _Trigger);
    void Show_Electro(bool _Show);
    void Assign_Electro_Shader();
    void Update_Stun_Slider();
    void Rotate_Slider_To_Camera();

private:
    engine::Routine Atack_Effect_Routine();
    float Stun_Tick_Time = 1.0f;
    float Next_Stun_Tick = 0.0f;
};

class Spider_Controller final : public engine::Component {
public:
    engine::MaterialRef _Electro;
    engine::Ref<engine::Animator> _Animator;
    float Stun_Time = 5.0f;
    bool Local_Version = false;

    void Start() override { Idle_Spider(); }
    void Update() override;
    void Idle_Spider();
    void Stun_Spider();
    void Set_Animation_Trigger(const std::string& _Trigger);
    void Show_Electro(bool _Show);
    bool Is_Stunned_Now() const { return Is_Stunned; }

private:
    float Last_Stun_Time = 0.0f;
    bool Is_Stunned = false;
};

} // namespace orvel::race
