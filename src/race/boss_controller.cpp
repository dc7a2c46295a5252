/*
 * Carries out boss commands as animator triggers, sounds, a stun overlay and a countdown display.
 * The overlay is switched through one material value, on a copy that Start makes so that a boss
 * does not change the configured material afterwards. The attack effect runs as a routine across
 * frames, while the countdown is set by Update_Boss_Stun_Info and worn down in Update.
 * Spider_Controller uses the same triggers and overlay but can end its stun by its own clock.
 */
#include "race/boss_controller.h"

#include "engine/engine.h"
#include "platform/log.h"
#include "race/audio_manager.h"
#include "session/owners.h"

#include <cmath>
#include <optional>

namespace orvel::race {
namespace {

void Set_Cutoff(engine::Material* material, bool show) {
    if (material) material->SetFloat("_Cutoff", show ? 0.5f : 1.0f);
}

// Item types without an attack sound give an empty result, and the caller then plays nothing.
std::optional<AudioNames> Boss_Sound(Item_Type type) {
    switch (type) {
    case Item_Type::Lizard: return AudioNames::lizard_atack;
    case Item_Type::Spider: return AudioNames::spider_atack;
    case Item_Type::Wolf: return AudioNames::wolf_atack;
    case Item_Type::Eagle: return AudioNames::eagle_atack;
    default: return std::nullopt;
    }
}

} // namespace

void Boss_Controller::Start() {
    Idle_Boss();
    if (Atack_Effect) Atack_Effect->SetActive(false);
    // Runs after Idle_Boss, which has set _Cutoff to 1.0, so the copy takes over that value and
    // starts with the overlay off.
    if (_Electro) Assign_Electro_Shader();
}

void Boss_Controller::Idle_Boss() {
    // Brings back a boss that Hide_Boss switched off, before the trigger is set.
    if (!Object().ActiveSelf()) Object().SetActive(true);
    Set_Animation_Trigger("Idle");
    Show_Electro(false);
}

void Boss_Controller::Boss_Atack() {
    Set_Animation_Trigger("Atack");
    if (Atack_Sound) Atack_Sound->Play();
}

void Boss_Controller::Stun_Boss() {
    Set_Animation_Trigger("Stun");
    Show_Electro(true);
}

void Boss_Controller::Hide_Boss() { Object().SetActive(false); }

void Boss_Controller::Set_Animation_Trigger(const std::string& _Trigger) {
    if (_Animator) _Animator->SetTrigger(_Trigger);
}

void Boss_Controller::Show_Electro(bool _Show) { Set_Cutoff(_Electro.get(), _Show); }

void Boss_Controller::Assign_Electro_Shader() {
    auto copy = std::make_shared<engine::Material>(_Electro->shader, "Electro (Instance)");
    // Only the properties named here are carried over; a new shader property that differs per
    // material has to be added to these lists.
    for (const char* texture : {"_Noise", "_TextureSample2"}) copy->SetTexture(texture, _Electro->GetTexture(texture));
    for (const char* value : {"_Cutoff", "_Dissolve", "_Speed_1", "_Speed_2"}) copy->SetFloat(value, _Electro->GetFloat(value));
    copy->SetColor("_Color", _Electro->GetColor("_Color"));
    // Must follow the reads above, which still need the configured material. From here on
    // Show_Electro changes the copy.
    _Electro = copy;
    for (const auto& mesh : Electro_Meshes) {
        engine::Renderer* renderer = mesh.Get();
        if (!renderer) continue;
        bool replaced = false;
        for (auto& material : renderer->materials) {
            // The slot is found by material name, and the first match in each renderer is
            // replaced. Renaming the material makes Show_Electro lose its effect on that mesh.
            if (material && material->name == "Electro (Instance)") {
                material = copy;
                replaced = true;
                break;
            }
        }
        if (!replaced) LogDebug("electro material not found");
    }
}

void Boss_Controller::Enable_Atack_Effect() { StartRoutine(Atack_Effect_Routine()); }

engine::Routine Boss_Controller::Atack_Effect_Routine() {
    // The local Ref makes the routine hide the same object it showed, even if Atack_Effect is
    // reassigned during the wait.
    engine::Ref<engine::SceneObject> effect = Atack_Effect;
    if (effect) effect->SetActive(true);
    co_await engine::WaitSeconds{Atack_Time};
    if (effect) effect->SetActive(false);
    const session::WorldOwner* world = session::Owners::world.Get();
    const auto item = world ? world->Item_Of(Object()) : std::nullopt;
    // The sound follows the wait, and needs both a registered item and a type that Boss_Sound
    // knows.
    if (const auto sound = item ? Boss_Sound(item->EN_Type) : std::nullopt) PlaySound(*sound);
}

void Boss_Controller::Update_Boss_Stun_Info(float New_Stun_Time, float New_Max_Stun_Time) {
    Max_Stun_Time = New_Max_Stun_Time;
    // The extra second is taken off by the next due tick: a new time of 5 is stored as 6, and that
    // tick brings it to 5.
    Stun_Time = New_Stun_Time + 1.0f;
    if (Stun_Slider_Container) Update_Stun_Slider();
}

void Boss_Controller::Update() {
    engine::SceneObject* display = Stun_Slider_Container.Get();
    if (!display) return;
    const float now = Now();
    if (Stun_Time > 0.0f && now > Next_Stun_Tick) {
        display->SetActive(true);
        Next_Stun_Tick = now + Stun_Tick_Time;
        Stun_Time -= Stun_Tick_Time;
        Update_Stun_Slider();
    }
    Rotate_Slider_To_Camera();
    // Checked after the tick, so a count that reaches zero in this frame hides the display at
    // once.
    if (Stun_Time <= 0.0f) display->SetActive(false);
}

void Boss_Controller::Update_Stun_Slider() {
    if (TE_Stun_Text) TE_Stun_Text->text = std::to_string(static_cast<long long>(std::trunc(Stun_Time)));
    // A maximum of zero gives an empty bar instead of a division by zero.
    if (IM_Stun_Slider) IM_Stun_Slider->SetFillAmount(Max_Stun_Time != 0.0f ? Stun_Time / Max_Stun_Time : 0.0f);
}

void Boss_Controller::Rotate_Slider_To_Camera() {
    const session::WorldOwner* world = session::Owners::world.Get();
    const engine::SceneObject* body = world ? world->User_Body_Object() : nullptr;
    // Copies the body's rotation instead of aiming at its position, so the display stays parallel
    // to the player's view.
    if (body && Stun_Slider_Container) Stun_Slider_Container->SetRotation(body->Rotation());
}

void Spider_Controller::Idle_Spider() {
    Set_Animation_Trigger("Idle");
    Show_Electro(false);
    Is_Stunned = false;
}

void Spider_Controller::Stun_Spider() {
    Set_Animation_Trigger("Stun");
    Show_Electro(true);
    Is_Stunned = true;
    // Holds the end of the stun, not its start: stunned at 20 with a Stun_Time of 5, it becomes
    // 25. Another stun moves the end further out.
    Last_Stun_Time = Now() + Stun_Time;
}

void Spider_Controller::Update() {
    // Without Local_Version the stun lasts until something else calls Idle_Spider.
    if (Local_Version && Is_Stunned && Now() > Last_Stun_Time) Idle_Spider();
}

void Spider_Controller::Set_Animation_Trigger(const std::string& _Trigger) {
    if (_Animator) _Animator->SetTrigger(_Trigger);
}

void Spider_Controller::Show_Electro(bool _Show) { Set_Cutoff(_Electro.get(), _Show); }

} // namespace orvel::race
