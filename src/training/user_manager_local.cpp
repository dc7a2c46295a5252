/*
 * Keeps the training player's state in step with its display. An operation hands the change to the
 * rules, then redraws the parts it may have touched; code that changes Player through the rules
 * directly has to call Refresh itself. HP reaches two displays: UpdateHpInfo sets the HP bar's
 * fill first, and UpdateCrystallLimit then reads that fill back to place the marker. Start must
 * have measured CornDistance for the marker to leave the bottom anchor.
 */
#include "training/user_manager_local.h"

#include "engine/engine.h"
#include "engine/ui_rect.h"
#include "platform/log.h"
#include "platform/vibration.h"
#include "session/client_services.h"

#include <glm/geometric.hpp>

namespace orvel::training {
namespace {

// An unset reference is skipped, so a scene may leave out parts of the display.
void SetShown(const engine::Ref<engine::SceneObject>& object, bool shown) {
    if (object) object->SetActive(shown);
}

std::string Counter(std::int32_t value, std::int32_t max) {
    return "[" + std::to_string(value) + "/" + std::to_string(max) + "]";
}

} // namespace

double UserManagerLocal::Now() const { return GetEngine().GetClock().TimeAsDouble(); }

bool UserManagerLocal::RadiationDefence() const { return rules::Shielded(Player, Now()); }

void UserManagerLocal::Start() {
    // Measured once; if the anchors move apart later, the marker still uses this length.
    if (const auto ends = CornEnds()) CornDistance = glm::distance(ends->first, ends->second);
    Refresh();
}

void UserManagerLocal::AddHp(std::int32_t Value) {
    const std::int32_t before = Player.hp;
    rules::AddHp(Player, Value);
    // Logs the change the rules really made, which can differ from the Value asked for.
    LogDebug("heal " + std::to_string(Player.hp - before));
    if (Player.hp >= Player.max_hp) HideButtonHeal();
    UpdateHpInfo();
}

void UserManagerLocal::TakeHp(std::int32_t Value) {
    const std::int32_t before = Player.hp;
    rules::TakeHp(Player, Value);
    LogDebug("damage " + std::to_string(before - Player.hp));
    if (Player.hp < Player.max_hp) ShowButtonHeal();
    UpdateHpInfo();
    // The crystals are redrawn as well, because HP caps them and a loss of HP may lower them.
    UpdateCryInfo();
}

void UserManagerLocal::AddCry(std::int32_t Value) {
    rules::AddCrystalls(Player, Value);
    UpdateCryInfo();
}

void UserManagerLocal::RadiationDamage() {
    // False means that nothing was taken, so the display needs no redraw.
    if (!rules::RadiationDamage(Player, Now(), Rules())) {
        LogDebug("radiation blocked by the shield");
        return;
    }
    ShowButtonHeal();
    UpdateHpInfo();
    UpdateCryInfo();
}

void UserManagerLocal::AddLimiter() {
    // Leaving here adds no icon, which keeps the icons in step with the accepted limit steps.
    if (rules::AddLimit(Player) != rules::Outcome::Ok) return; // the last step was reached
    if (LimiterContainer && !Limiter_Icon_Template.IsEmpty()) {
        engine::SceneObject* icon = Limiter_Icon_Template.Instantiate(GetEngine(), LimiterContainer.Get());
        icon->SetLocalScale(glm::vec3(1.0f));
    }
    Refresh();
}

void UserManagerLocal::Refresh() {
    UpdateHpInfo();
    UpdateCryInfo();
    if (Player.hp < Player.max_hp) ShowButtonHeal(); else HideButtonHeal();
}

void UserManagerLocal::UpdateHpInfo() {
    // The test avoids a division by zero and gives an empty bar; 30 of 120 HP gives 0.25.
    const float fill = Player.max_hp > 0 ? static_cast<float>(Player.hp) / static_cast<float>(Player.max_hp) : 0.0f;
    if (HpSlider) HpSlider->SetFillAmount(fill);
    if (HpText) HpText->text = Counter(Player.hp, Player.max_hp);
    UpdateCrystallLimit();
}

void UserManagerLocal::UpdateCrystallLimit() {
    // The marker shows on the crystal bar the cap that HP sets on the crystals.
    // From the bottom anchor toward the top one by the HP bar's fill (the bar may lie either way).
    const auto ends = CornEnds();
    auto* marker = CrystallLimiter ? CrystallLimiter->GetComponent<engine::UiRect>() : nullptr;
    if (!ends || !marker || !HpSlider) return;
    const glm::vec2 along = ends->second - ends->first;
    const float length = glm::length(along);
    // Anchors at the same spot have no direction, and dividing by a zero length would put NaN in
    // the position, so straight up stands in.
    const glm::vec2 direction = length > 0.0f ? along / length : glm::vec2(0.0f, 1.0f);
    // With the bottom at (0, 10), the top at (0, 210), a CornDistance of 200 and a fill of 0.6,
    // the marker stands at (0, 130).
    marker->anchored_position = ends->first + direction * (CornDistance * HpSlider->FillAmount());
}

std::optional<std::pair<glm::vec2, glm::vec2>> UserManagerLocal::CornEnds() const {
    // Both anchors are needed; with either one or its UiRect lacking, the marker stays where it is
    // and Start leaves CornDistance alone.
    auto* bottom = CryCornBot ? CryCornBot->GetComponent<engine::UiRect>() : nullptr;
    auto* top = CryCornTop ? CryCornTop->GetComponent<engine::UiRect>() : nullptr;
    if (!bottom || !top) return std::nullopt;
    return std::pair{bottom->anchored_position, top->anchored_position};
}

void UserManagerLocal::UpdateCryInfo() {
    const float fill =
        Player.max_crystalls > 0 ? static_cast<float>(Player.crystalls) / static_cast<float>(Player.max_crystalls) : 0.0f;
    if (CrySlider) CrySlider->SetFillAmount(fill);
    if (CryText) CryText->text = Counter(Player.crystalls, Player.max_crystalls);
}

void UserManagerLocal::EnableLowCryEffect() { StartRoutine(LowCryEffect()); }

engine::Routine UserManagerLocal::LowCryEffect() {
    // Three flashes of 0.4 s, 1.2 s in all, ending on the normal colour. The image is tested again
    // after each wait, since it may be gone by then.
    for (int i = 0; i < 3; ++i) {
        if (CryBackGround) CryBackGround->color = LowCryColor;
        co_await engine::WaitSeconds{0.2f};
        if (CryBackGround) CryBackGround->color = NormalCryColor;
        co_await engine::WaitSeconds{0.2f};
    }
}

void UserManagerLocal::EnableAtackButton() {
    // The cross-hair goes with the button, so both are switched together here and in
    // DisableAtackButton.
    SetShown(AtackButton, true);
    if (CrossImage) CrossImage->SetEnabled(true);
}

void UserManagerLocal::DisableAtackButton() {
    SetShown(AtackButton, false);
    if (CrossImage) CrossImage->SetEnabled(false);
}

void UserManagerLocal::ShowHarvestButton() {
    // Vibrates on each call, even if the button is already shown.
    if (HasServices() && Services().vibrator) Services().vibrator->Vibrate();
    SetShown(HarvestButton, true);
}

void UserManagerLocal::HideHarvestButton() { SetShown(HarvestButton, false); }
void UserManagerLocal::ShowButtonHeal() { SetShown(ButtonHeal, true); }
void UserManagerLocal::HideButtonHeal() { SetShown(ButtonHeal, false); }
void UserManagerLocal::EnableRadiationEffect() { SetShown(RadiationEffect, true); }
void UserManagerLocal::DisableRadiationEffect() { SetShown(RadiationEffect, false); }

} // namespace orvel::training
