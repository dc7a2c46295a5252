// UserManagerLocal: the training mode's player model. It keeps a rules::PlayerState and changes
// it only through the rules of play (src/rules/), the same functions and numbers the server
// applies in a race, then refreshes the heads-up display: HP and crystal bars and texts, the
// limit marker and icons, the heal, attack and harvest buttons, the radiation overlay and the
// low-crystal flashes. One per training scene, reached through the `userManagerLocal` references
// the scene sets (no class-wide slot); nothing is saved. Main thread only.
#pragma once

#include "engine/component.h"
#include "engine/ref.h"
#include "engine/routine.h"
#include "engine/scene_object.h"
#include "engine/template.h"
#include "engine/ui_image.h"
#include "engine/ui_text.h"
#include "protocol/codes.h"
#include "rules/player_rules.h"

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include <cstdint>
#include <optional>
#include <utility>

namespace orvel::training {

class UserManagerLocal final : public engine::Component {
public:
    // [SECTION] configured display
    engine::Ref<engine::SceneObject> UserCamera;
    engine::Ref<engine::Image> HpSlider;
    engine::Ref<engine::Text> HpText;
    engine::Ref<engine::SceneObject> ButtonHeal;
    engine::Ref<engine::Image> CrySlider;
    engine::Ref<engine::Text> CryText;
    engine::Ref<engine::Image> CryBackGround;
    glm::vec4 LowCryColor{0.85f, 0.15f, 0.15f, 1.0f};
    glm::vec4 NormalCryColor{0.16f, 0.18f, 0.25f, 1.0f};
    // UI elements beside the crystal bar (siblings of the marker): the limit marker stands between
    // the two anchors where the HP bar's fill puts it.
    engine::Ref<engine::SceneObject> CryCornBot;
    engine::Ref<engine::SceneObject> CryCornTop;
    engine::Ref<engine::SceneObject> CrystallLimiter;
    engine::Ref<engine::SceneObject> RadiationEffect;
    engine::Ref<engine::SceneObject> AtackButton;
    engine::Ref<engine::Image> CrossImage;
    engine::Ref<engine::SceneObject> HarvestButton;
    engine::Ref<engine::SceneObject> LimiterContainer;
    engine::Template Limiter_Icon_Template;
    float CornDistance = 0.0f;

    // [SECTION] the model
    rules::PlayerState Player = rules::NewPlayer();
    const rules::Values& Rules() const { return rules::DefaultValues(); }
    std::int32_t Hp() const { return Player.hp; }
    std::int32_t MaxHp() const { return Player.max_hp; }
    std::int32_t Cry() const { return Player.crystalls; }
    std::int32_t MaxCry() const { return Player.max_crystalls; }
    std::int32_t Limitercount() const { return Player.limit_count; }
    bool RadiationDefence() const; // the shield is up now

    void Start() override;

    // [SECTION] operations
    void AddHp(std::int32_t Value);
    void TakeHp(std::int32_t Value);
    void AddCry(std::int32_t Value);
    void RadiationDamage();
    void AddLimiter();
    // The display after any change the rules made.
    void Refresh();
    void UpdateHpInfo();
    void UpdateCryInfo();
    void UpdateCrystallLimit();
    void EnableLowCryEffect();
    void EnableAtackButton();
    void DisableAtackButton();
    void ShowHarvestButton();
    void HideHarvestButton();
    void ShowButtonHeal();
    void HideButtonHeal();
    void EnableRadiationEffect();
    void DisableRadiationEffect();

    // The game clock, in seconds.
    double Now() const;

private:
    engine::Routine LowCryEffect();
    std::optional<std::pair<glm::vec2, glm::vec2>> CornEnds() const;
};

} // namespace orvel::training
