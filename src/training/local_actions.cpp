/*
 * Runs the training scene's action buttons, radiation and pick-up contacts on the local player,
 * without a server. A button method applies one rules function to userManagerLocal->Player and
 * hands the outcome to Accepted, which refreshes the display or shows the shortage effect.
 * LocalAction::Update then reads the resulting timers back to draw each button's fill. Radiation
 * runs on its own random schedule, and the contact classes react to trigger events. All of them
 * depend on userManagerLocal and do nothing for the player while it is unset.
 */
#include "training/local_actions.h"

#include "engine/camera.h"
#include "engine/engine.h"
#include "platform/log.h"
#include "training/train_scene.h"

#include <glm/gtc/quaternion.hpp>

#include <random>

namespace orvel::training {

// [SECTION] actions

void LocalAction::Update() {
    if (!Phase_Slider || !userManagerLocal) return;
    const rules::Timer& t = Phase();
    const rules::ActionTiming& a = Timing();
    const double now = userManagerLocal->Now();
    // While the action is active the bar drains: with active 4 and active_until 10, time 7 gives
    // 0.75. The check for a length above 0 guards the division.
    if (now < t.active_until && a.active > 0) {
        Phase_Slider->SetFillAmount(static_cast<float>((t.active_until - now) / a.active));
        Phase_Slider->color = Active_Color;
    } else if (now < t.next_use && a.cooldown > 0) {
        // During the cooldown the bar fills up again: with cooldown 10 and next_use 20, time 15
        // gives 0.5.
        Phase_Slider->SetFillAmount(static_cast<float>(1.0 - (t.next_use - now) / a.cooldown));
        Phase_Slider->color = Charge_Color;
    } else {
        Phase_Slider->SetFillAmount(1.0f);
        Phase_Slider->color = Active_Color;
    }
}

// Returns true only for Ok, after refreshing the display. A shortage of crystals triggers its
// effect; other refusals pass silently. Callers must have checked userManagerLocal, which is used
// here unchecked.
bool LocalAction::Accepted(rules::Outcome outcome) {
    if (outcome == rules::Outcome::NotEnoughCrystalls) {
        userManagerLocal->EnableLowCryEffect();
        LogDebug("not Enough Crystalls");
    }
    if (outcome != rules::Outcome::Ok) return false;
    userManagerLocal->Refresh();
    return true;
}

// Casts from the centre of the screen. ray is set even when nothing is hit, so the caller can
// still draw a miss; without a main camera it stays untouched.
std::optional<engine::RaycastHit> UserAtackLocal::Aim(engine::Ray& ray) const {
    const engine::Camera* camera = engine::Camera::Main(GetEngine());
    if (!camera) return std::nullopt;
    const glm::vec2 point = camera->PixelSize() * 0.5f;
    ray = camera->ScreenPointToRay({point.x, point.y, 0.0f});
    return GetEngine().GetPhysics().Raycast(ray, static_cast<float>(userManagerLocal->Rules().attack_range), TargetLayer);
}

// While the attack is recharging the button is left as it is and no ray is cast.
void UserAtackLocal::Update() {
    LocalAction::Update();
    if (!userManagerLocal || userManagerLocal->Now() < userManagerLocal->Player.attack.next_use) return;
    engine::Ray ray;
    if (Aim(ray))
        userManagerLocal->EnableAtackButton();
    else
        userManagerLocal->DisableAtackButton();
}

void UserAtackLocal::Bu_Atack() {
    if (!userManagerLocal) return;
    // The rules decide before the aim is taken, so a shot that misses has still been accepted as
    // an attack.
    if (!Accepted(rules::Attack(userManagerLocal->Player, userManagerLocal->Now(), userManagerLocal->Rules()))) return;
    engine::Ray ray;
    const auto hit = Aim(ray);
    const glm::vec3 start = userManagerLocal->UserCamera ? userManagerLocal->UserCamera->Position() : ray.origin;
    // A miss ends attack_range along the ray, which gives the effects below an end point in either
    // case.
    const glm::vec3 end = hit ? hit->point : start + ray.direction * static_cast<float>(userManagerLocal->Rules().attack_range);
    if (hit && hit->collider)
        if (TrainingTarget* target = hit->collider->Object().GetComponent<TrainingTarget>()) target->Hit();
    LogDebug(hit ? "training shot hit" : "training shot missed");
    const glm::vec3 muzzle = AtackPoint ? AtackPoint->Position() : start;
    auto show = [this](const engine::Template& effect, glm::vec3 at, glm::vec3 facing) {
        if (effect.IsEmpty()) return;
        const glm::vec3 d = facing - at;
        // Two points closer than about 0.00001 give no usable direction, so the effect keeps the
        // identity rotation.
        const glm::quat turn = glm::dot(d, d) > 1e-10f ? engine::LookRotation(d, {0, 1, 0}) : glm::quat(1, 0, 0, 0);
        GetEngine().Destroy(effect.Instantiate(GetEngine(), at, turn), 3.0f);
    };
    // The muzzle effect faces the end point and the hit effect faces back to the shooter; the
    // latter is shown for a miss as well.
    show(AtackEffect, muzzle, end);
    show(HitEffect, end, start);
}

void UserDefenceLocal::Bu_Defence() {
    if (!userManagerLocal) return;
    Accepted(rules::Shield(userManagerLocal->Player, userManagerLocal->Now(), userManagerLocal->Rules()));
}

void UserHealLocal::Bu_Heal() {
    if (!userManagerLocal) return;
    LogDebug("try heal");
    Accepted(rules::Heal(userManagerLocal->Player, userManagerLocal->Now(), userManagerLocal->Rules()));
}

void UserHarvestLocal::BU_Harvest() {
    if (!userManagerLocal) return;
    Accepted(rules::Harvest(userManagerLocal->Player, userManagerLocal->Now(), userManagerLocal->Rules()));
}

// [SECTION] radiation

void RadiationDamageLocal::Update() {
    if (!userManagerLocal) return;
    const float now = GetEngine().GetClock().Time();
    if (now < NextRadiationTime) return;
    if (!random) {
        // A source set beforehand is kept. The engine sits behind a shared pointer so that copies
        // of the lambda draw from one sequence.
        auto engine = std::make_shared<std::mt19937>(std::random_device{}());
        random = [engine] { return std::uniform_real_distribution<float>(0.0f, 1.0f)(*engine); };
    }
    // Spreads the gap over 10 seconds either side of RadiationPeriod: a period of 60 and a draw of
    // 0.25 give 60 - 10 + 5 = 55. It runs from start to start, not from the end of the episode.
    NextRadiationTime = now + RadiationPeriod - 10.0f + 20.0f * random();
    StartRoutine(Episode());
}

engine::Routine RadiationDamageLocal::Episode() {
    if (userManagerLocal) userManagerLocal->EnableRadiationEffect();
    for (std::int32_t tick = 0; tick < RadiationDuration; ++tick) {
        // The first damage comes at once. A duration of 5 damages at about 0, 1, 2, 3 and 4
        // seconds, and the effect goes off at 5.
        if (tick > 0) co_await engine::WaitSeconds{1.0f};
        // Checked again after every wait, as the manager may have gone in the meantime.
        if (userManagerLocal) userManagerLocal->RadiationDamage();
    }
    co_await engine::WaitSeconds{1.0f};
    if (userManagerLocal) userManagerLocal->DisableRadiationEffect();
}

// [SECTION] contacts

const world::Item* ItemOf(const engine::Collider& collider) {
    // Climbs from the collider's own object through its parents, so a collider on a child part
    // still finds its item; the nearest one wins.
    for (const engine::SceneObject* o = &collider.Object(); o; o = o->Parent())
        if (const world::Item* item = o->GetComponent<world::Item>()) return item;
    return nullptr;
}

void CrystallLocal::OnTriggerEnter(engine::Collider& other) {
    const world::Item* item = ItemOf(other);
    if (item && item->EN_Type == Item_Type::Crystall && userManagerLocal) userManagerLocal->ShowHarvestButton();
}

void CrystallLocal::OnTriggerExit(engine::Collider& other) {
    const world::Item* item = ItemOf(other);
    if (item && item->EN_Type == Item_Type::Crystall && userManagerLocal) userManagerLocal->HideHarvestButton();
}

void LimiterLocal::OnTriggerEnter(engine::Collider& other) {
    const world::Item* item = ItemOf(other);
    if (item && item->EN_Type == Item_Type::Stats_Multiplayer && userManagerLocal) userManagerLocal->AddLimiter();
}

void MartinHealLocal::OnTriggerEnter(engine::Collider& other) {
    // The tag is read from the collider's own object only, unlike ItemOf, which also searches the
    // parents.
    if (other.Object().Tag() != "Martin" || !userManagerLocal) return;
    // Each robot heals once per martin_period, as in a race.
    const double now = userManagerLocal->Now();
    // The first touch of a robot always heals. With martin_period 30, a touch at 12 sets the next
    // heal to 42: one at 40 is ignored, one at 42 counts. The object's address serves only as a
    // key and is not followed later.
    auto [it, first] = next_heal_.try_emplace(&other.Object(), 0.0);
    if (!first && now < it->second) return;
    it->second = now + userManagerLocal->Rules().martin_period;
    if (Heal1) Heal1->Play();
    if (Heal2) Heal2->Play();
    if (MartinVoice) MartinVoice->Play();
    rules::MartinHeal(userManagerLocal->Player, userManagerLocal->Rules());
    userManagerLocal->Refresh();
}

} // namespace orvel::training
