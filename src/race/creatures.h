// Creatures and objects that act when the player walks into them: each carries a trigger volume
// and reacts when a body tagged "MainCamera" (the player's camera body) enters it, by sending its
// request to the server, which applies the effect and answers with new stats; some also play a
// voice line or an effect on the spot. Every entry sends anew; the client keeps no limit on
// repeats. Configured Refs may read empty. Main thread only.
#pragma once

#include "engine/animator.h"
#include "engine/audio.h"
#include "engine/collider.h"
#include "engine/component.h"
#include "engine/instance_slot.h"
#include "engine/particle_effect.h"
#include "engine/ref.h"
#include "engine/scene_object.h"
#include "engine/ui_text.h"

#include <functional>
#include <vector>

namespace orvel::race {

inline constexpr const char* kPlayerTag = "MainCamera";
bool Is_Player(const engine::Collider& other);

class Ant_Controller final : public engine::Component {
public:
    void OnTriggerEnter(engine::Collider& other) override;
};

class Train_Controller final : public engine::Component {
public:
    void OnTriggerEnter(engine::Collider& other) override;
};

// Both radiation components send the same request.
class Radiation_Controller final : public engine::Component {
public:
    void OnTriggerEnter(engine::Collider& other) override;
};
class Radiation_Trigger final : public engine::Component {
public:
    void OnTriggerEnter(engine::Collider& other) override;
};

class Camel_Controller final : public engine::Component {
public:
    int Sound_Counter = 0;
    engine::Ref<engine::AudioSource> Camel_Voice;
    std::vector<engine::AudioClipRef> Forward_List;
    std::vector<engine::AudioClipRef> Backward_List;
    void OnTriggerEnter(engine::Collider& other) override;
};

class MartinController final : public engine::Component {
public:
    engine::Ref<engine::AudioSource> MartinVoice;
    engine::AudioClipRef MartinClip;
    engine::Ref<engine::ParticleEffect> HealEffect_1;
    engine::Ref<engine::ParticleEffect> HealEffect_2;
    void Start() override;
    void OnTriggerEnter(engine::Collider& other) override;
};

class CyvilMartinController final : public engine::Component {
public:
    engine::Ref<engine::AudioSource> MartinVoice;
    engine::AudioClipRef MartinClip;
    void Start() override;
    void OnTriggerEnter(engine::Collider& other) override;
};

class Martin_Blaster final : public engine::Component {
public:
    engine::Ref<engine::ParticleEffect> Blaster_Effect;
    engine::Ref<engine::SceneObject> Effect_Container;
    float Effect_Period = 3.0f;
    void Update() override;

private:
    float Next_Effect_Time = 0.0f;
};

class Suslik_Controller final : public engine::Component {
public:
    engine::Ref<engine::AudioSource> Sound_0;
    engine::Ref<engine::Animator> Suslik_Animator;
    void OnTriggerEnter(engine::Collider& other) override;
};

// The bird's feed menu; the HUD keeps the upgrade-cost label of the scene's bird (Inst) current.
class Bird_Controller final : public engine::Component, public engine::InstanceSlot<Bird_Controller> {
public:
    engine::Ref<engine::Text> TE_Upgrade_cost;
    engine::Ref<engine::SceneObject> GO_Feed_Menu;
    void Awake() override { Inst = engine::Ref<Bird_Controller>(this); }
    void OnTriggerEnter(engine::Collider& other) override;
    void OnTriggerExit(engine::Collider& other) override;
};

// The player's limiter volume: a limit pickup (a Stats_Multiplayer item) entering it is reported.
class Limiter_Manager final : public engine::Component {
public:
    void OnTriggerEnter(engine::Collider& other) override;
};

// Turns the bird's feed menu to face the player.
class Feed_Menu_Controller final : public engine::Component {
public:
    void Update() override;
};

} // namespace orvel::race
