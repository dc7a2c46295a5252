/*
 * Turns trigger contacts into server requests and into local voices, animations and menus.
 * Handlers for the player filter by tag through Is_Player, while Limiter_Manager identifies what
 * entered through the world's registry. Where a handler both sends a request and plays a voice,
 * the request goes first, so a missing or busy audio source does not hold it back. Martin_Blaster
 * and Feed_Menu_Controller work from Update instead of from contacts.
 */
#include "race/creatures.h"

#include "engine/engine.h"
#include "platform/log.h"
#include "race/game_scene_manager.h"
#include "race/user_actions.h"
#include "session/options.h"
#include "session/owners.h"
#include "session/photon_manager.h"

#include <cmath>

namespace orvel::race {

bool Is_Player(const engine::Collider& other) { return other.Object().Tag() == kPlayerTag; }

void Ant_Controller::OnTriggerEnter(engine::Collider& other) {
    if (Is_Player(other)) session::Photon_Manager::REQ_Ant_Damage();
}

void Train_Controller::OnTriggerEnter(engine::Collider& other) {
    if (Is_Player(other)) session::Photon_Manager::REQ_Train_Damage();
}

void Radiation_Controller::OnTriggerEnter(engine::Collider& other) {
    if (Is_Player(other)) session::Photon_Manager::REQ_Radiation_Damage();
}

void Radiation_Trigger::OnTriggerEnter(engine::Collider& other) {
    if (Is_Player(other)) session::Photon_Manager::REQ_Radiation_Damage();
}

void Camel_Controller::OnTriggerEnter(engine::Collider& other) {
    if (!Is_Player(other)) return;
    session::Photon_Manager::REQ_Camel_Heal();
    engine::AudioSource* voice = Camel_Voice.Get();
    // Leaving while the voice still plays also keeps Sound_Counter, so no line is skipped by
    // walking in again too early.
    if (!voice || voice->IsPlaying()) return;
    // Without an Options instance the forward lines are used.
    const bool back = session::Options::Inst && session::Options::Inst->Have_Check_Point;
    const auto& clips = back ? Backward_List : Forward_List;
    // The lists are configured separately and may be shorter than the counter expects; a missing
    // clip is passed over in silence.
    if (Sound_Counter >= 0 && static_cast<std::size_t>(Sound_Counter) < clips.size()) {
        voice->clip = clips[static_cast<std::size_t>(Sound_Counter)];
        voice->Play();
    }
    // Alternates between 0 and 1, so only the first two clips of a list are reached. It advances
    // even when no clip was found.
    Sound_Counter = Sound_Counter + 1 > 1 ? 0 : Sound_Counter + 1;
}

void MartinController::Start() {
    // A configured source is kept; otherwise the first one found on the object or its children is
    // used.
    if (!MartinVoice) MartinVoice = engine::Ref<engine::AudioSource>(Object().GetComponentInChildren<engine::AudioSource>());
}

void MartinController::OnTriggerEnter(engine::Collider& other) {
    if (!Is_Player(other)) return;
    session::Photon_Manager::REQ_MartinHeal();
    const Game_Scene_Manager* hud = Game_Scene_Manager::Inst.Get();
    engine::AudioSource* voice = MartinVoice.Get();
    // Truncation makes the limit reach up to just below 11: HP 10.9 still gets the voice and
    // effects, 11.0 does not. The heal request has been sent either way.
    if (!hud || !voice || std::trunc(hud->HP) > 10.0f || voice->IsPlaying()) return;
    voice->clip = MartinClip;
    voice->Play();
    if (HealEffect_1) HealEffect_1->Play();
    if (HealEffect_2) HealEffect_2->Play();
}

void CyvilMartinController::Start() {
    if (!MartinVoice) MartinVoice = engine::Ref<engine::AudioSource>(Object().GetComponentInChildren<engine::AudioSource>());
}

void CyvilMartinController::OnTriggerEnter(engine::Collider& other) {
    if (!Is_Player(other)) return;
    engine::AudioSource* voice = MartinVoice.Get();
    if (!voice || voice->IsPlaying()) return;
    voice->clip = MartinClip;
    voice->Play();
}

void Martin_Blaster::Update() {
    // Next_Effect_Time starts at 0, so the first effect comes as soon as the game clock is past
    // zero, and later ones follow after Effect_Period.
    if (Now() <= Next_Effect_Time) return;
    Next_Effect_Time = Now() + Effect_Period;
    if (engine::SceneObject* container = Effect_Container.Get()) {
        const auto children = container->Children();
        // Walks from the last child down to index 1 and keeps child 0: with three children it
        // destroys 2 and then 1. An empty container or a single child skips the loop.
        for (std::size_t i = children.size(); i-- > 1;) GetEngine().Destroy(children[i]);
    }
    if (Blaster_Effect) Blaster_Effect->Play();
    if (auto* sound = Object().GetComponent<engine::AudioSource>()) sound->Play();
}

void Suslik_Controller::OnTriggerEnter(engine::Collider& other) {
    if (!Is_Player(other)) return;
    engine::AudioSource* sound = Sound_0.Get();
    // The animation is tied to the sound, so entering again during playback does not restart the
    // talk.
    if (!sound || sound->IsPlaying()) return;
    sound->Play();
    if (Suslik_Animator) Suslik_Animator->SetTrigger("Talk");
}

void Bird_Controller::OnTriggerEnter(engine::Collider& other) {
    if (!Is_Player(other)) return;
    if (User_Feed* feed = User_Feed::Inst.Get()) {
        feed->Enable_Feed();
        feed->Show_Feed_Menu(GO_Feed_Menu.Get(), TE_Upgrade_cost.Get());
    }
}

void Bird_Controller::OnTriggerExit(engine::Collider& other) {
    if (!Is_Player(other)) return;
    if (User_Feed* feed = User_Feed::Inst.Get()) {
        // Undoes what entering did: attack mode returns and this bird's menu is hidden.
        feed->Enable_Atack();
        feed->Hide_Feed_Menu(GO_Feed_Menu.Get());
    }
}

void Limiter_Manager::OnTriggerEnter(engine::Collider& other) {
    const session::WorldOwner* world = session::Owners::world.Get();
    const auto item = world ? world->Item_Of(other.Object()) : std::nullopt;
    // Objects the world does not know are dropped here along with items of other types.
    if (!item || item->EN_Type != Item_Type::Stats_Multiplayer) return;
    LogDebug("limit pickup " + std::to_string(item->ID));
    session::Photon_Manager::REQ_Upgrade_Limits(item->ID);
}

void Feed_Menu_Controller::Update() {
    const session::WorldOwner* world = session::Owners::world.Get();
    if (const engine::SceneObject* camera = world ? world->User_Camera_Object() : nullptr) {
        // Takes over the camera's rotation, so the menu stays parallel to the view wherever the
        // player stands.
        Object().SetRotation(camera->Rotation());
    }
}

} // namespace orvel::race
