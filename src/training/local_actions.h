// The training mode's actions, contact triggers and radiation. Each press goes through the rules
// of play on the scene's UserManagerLocal (userManagerLocal, set by the scene): the rule checks
// crystals and the cooldown, takes the cost and starts the timers; the component only shows the
// phase and plays the effect. The triggers sit on the player's body and react to training objects
// by the kind of their world Item (or, for the robot, the tag "Martin"). Main thread only.
#pragma once

#include "engine/audio.h"
#include "engine/collider.h"
#include "engine/particle_effect.h"
#include "engine/component.h"
#include "engine/physics.h"
#include "engine/ref.h"
#include "engine/routine.h"
#include "engine/scene_object.h"
#include "engine/template.h"
#include "engine/ui_image.h"
#include "rules/player_rules.h"
#include "training/user_manager_local.h"
#include "world/item.h"

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include <functional>
#include <map>
#include <optional>

namespace orvel::training {

// The phase display shared by the four actions: while active the fill falls from 1 to 0, while
// cooling down it rises from 0 to 1 in Charge_Color, and it stands full in Active_Color when the
// action is ready.
class LocalAction : public engine::Component {
public:
    engine::Ref<UserManagerLocal> userManagerLocal;
    engine::Ref<engine::Image> Phase_Slider;
    glm::vec4 Active_Color{0.96f, 0.55f, 0.12f, 1.0f};
    glm::vec4 Charge_Color{0.55f, 0.58f, 0.65f, 1.0f};

    void Update() override;

protected:
    virtual const rules::Timer& Phase() const = 0;
    virtual const rules::ActionTiming& Timing() const = 0;
    // Runs the shared refusals: too few crystals flash the bar and log, a cooldown ignores the press.
    bool Accepted(rules::Outcome outcome);
};

// Aims through the cross-hair at the screen's centre.
class UserAtackLocal final : public LocalAction {
public:
    engine::LayerMask TargetLayer = engine::kDefaultRaycastLayers;
    engine::Ref<engine::SceneObject> AtackPoint;
    engine::Template AtackEffect, HitEffect; // shown for 3 s at the muzzle and at the shot's end

    void Update() override;
    void Bu_Atack();

private:
    const rules::Timer& Phase() const override { return userManagerLocal->Player.attack; }
    const rules::ActionTiming& Timing() const override { return userManagerLocal->Rules().attack; }
    std::optional<engine::RaycastHit> Aim(engine::Ray& ray) const;
};

class UserDefenceLocal final : public LocalAction {
public:
    void Bu_Defence();

private:
    const rules::Timer& Phase() const override { return userManagerLocal->Player.shield; }
    const rules::ActionTiming& Timing() const override { return userManagerLocal->Rules().shield; }
};

class UserHealLocal final : public LocalAction {
public:
    void Bu_Heal();

private:
    const rules::Timer& Phase() const override { return userManagerLocal->Player.heal; }
    const rules::ActionTiming& Timing() const override { return userManagerLocal->Rules().heal; }
};

class UserHarvestLocal final : public LocalAction {
public:
    void BU_Harvest();

private:
    const rules::Timer& Phase() const override { return userManagerLocal->Player.harvest; }
    const rules::ActionTiming& Timing() const override { return userManagerLocal->Rules().harvest; }
};

// Radiation episodes: one starts when the clock passes NextRadiationTime (then the next is due
// RadiationPeriod ± 10 s later); an episode shows the overlay and hurts RadiationDuration times, a
// second apart, unless the shield is up, and hides the overlay a second after its last tick.
class RadiationDamageLocal final : public engine::Component {
public:
    engine::Ref<UserManagerLocal> userManagerLocal;
    std::int32_t RadiationDuration = 10;
    float RadiationPeriod = 30.0f;
    float NextRadiationTime = 0.0f;
    // Uniform in [0, 1); the scene's random source unless a test replaces it.
    std::function<float()> random;

    void Update() override;

private:
    engine::Routine Episode();
};

// Contact triggers on the player's body.
class CrystallLocal final : public engine::Component {
public:
    engine::Ref<UserManagerLocal> userManagerLocal;
    void OnTriggerEnter(engine::Collider& other) override;
    void OnTriggerExit(engine::Collider& other) override;
};

class LimiterLocal final : public engine::Component {
public:
    engine::Ref<UserManagerLocal> userManagerLocal;
    void OnTriggerEnter(engine::Collider& other) override;
};

class MartinHealLocal final : public engine::Component {
public:
    engine::Ref<UserManagerLocal> userManagerLocal;
    engine::Ref<engine::ParticleEffect> Heal1, Heal2; // played on a heal, with the voice
    engine::Ref<engine::AudioSource> MartinVoice;
    void OnTriggerEnter(engine::Collider& other) override;

private:
    std::map<const engine::SceneObject*, double> next_heal_; // each robot heals once per martin_period
};

// The item a collider belongs to (on it or on a parent), if any.
const world::Item* ItemOf(const engine::Collider& collider);

} // namespace orvel::training
