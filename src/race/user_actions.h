// The player's actions on the HUD: shield (User_Defence), heal (User_Heal), harvest (User_Harvest)
// and feed (User_Feed). Each tests the crystal stock the HUD shows against its cost, keeps its own
// cooldown on the engine clock, shows its phase as a filling image and sends one request; the
// server decides, and the next Stats answer shows the outcome. Crystals are never deducted here.
// Each registers itself in its Inst slot when it wakes (the shield and harvest also fill the
// session's slots); configured Refs may read empty. Main thread only.
#pragma once

#include "engine/component.h"
#include "engine/instance_slot.h"
#include "engine/physics.h"
#include "engine/picture.h"
#include "engine/ref.h"
#include "engine/scene_object.h"
#include "engine/template.h"
#include "engine/ui_image.h"
#include "engine/ui_text.h"
#include "session/owners.h"

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include <cstdint>
#include <optional>
#include <vector>

namespace orvel::race {

// The phases every timed action shares: Ready, Active (shield and harvest only), Cooldown.
class Action_Phases : public engine::Component {
public:
    std::int32_t Skill_Cost = 0;
    float Duration = 0.0f;
    float CoolDown = 0.0f;
    float Next_Usage_Time = 0.0f;
    float Duration_End_Time = 0.0f;
    bool Is_Duration = false;
    bool Is_CoolDown = false;
    engine::Ref<engine::Image> CoolDown_Slider;
    glm::vec4 Active_Color{0.3f, 0.85f, 0.4f, 1.0f};
    glm::vec4 Charge_Color{0.9f, 0.6f, 0.2f, 1.0f};

    void Update() override;

protected:
    // The shared press checks: too few crystals (sound, flash, log) or still cooling down; true
    // when the press may go on.
    bool Ready_To_Use(std::int32_t cost);
    void Set_Slider_Color(glm::vec4 color);
    virtual void On_Duration_End() {}
    virtual void On_CoolDown_End() {}
};

// Refuses a press for lack of crystals: the sound, the HUD's flash and the log line.
void Not_Enough_Crystalls();
// The crystals and the upgrade cost the HUD shows (0 without a HUD).
std::int32_t Hud_Crystalls();

// The target id of a shot that hit no item.
inline constexpr std::int32_t kNoTarget = -999;

// The attack: aims through the on-screen cross-hair in the AR view, lights the attack button while
// a boss is under it, and sends the shot (start, end, target id; -999 for no item) on a press.
class User_Atack final : public Action_Phases {
public:
    User_Atack() {
        Skill_Cost = 1;
        CoolDown = 5.0f;
    }
    float User_Atack_Range = 20.0f;
    engine::Ref<engine::SceneObject> Cross; // the cross-hair element on the screen
    std::uint32_t Target_Layer = 0;

    void Update() override;
    void Bu_Atack();
    void Check_User_Target();
    // The shot from the user camera: start, end and the hit item's id (-999 without one).
    void Atack(glm::vec3& Start_Point, glm::vec3& End_Point, std::int32_t& ID);

private:
    std::optional<engine::RaycastHit> Aim() const;
};

// The plain attack control of scenes that use it: no cost, no cooldown; with Fake set it only plays
// a demonstration shot that stuns a spider it hits.
class Action_Controller final : public engine::Component {
public:
    engine::Ref<engine::SceneObject> User_Camera;
    engine::Template _Fire; // the shot's flash, made at the muzzle and at the hit
    bool Fake = false;

    void Atack();
    void Harvest() {}
};

class User_Defence final : public Action_Phases,
                           public engine::InstanceSlot<User_Defence>,
                           public session::DefenceOwner {
public:
    User_Defence() {
        Skill_Cost = 10;
        Duration = 60.0f;
        CoolDown = 5.0f;
    }
    engine::Ref<engine::Image> Button_Defence;

    void Awake() override;
    void OnDestroy() override;
    void Bu_Defence();
    void Show_Button_Defence() override;
    void Hide_Button_Defence() override;

protected:
    void On_Duration_End() override;
};

class User_Heal final : public Action_Phases, public engine::InstanceSlot<User_Heal> {
public:
    User_Heal() {
        Skill_Cost = 10;
        CoolDown = 10.0f;
    }
    engine::Ref<engine::Image> Button_Heal;

    void Awake() override { ClaimInst(); }
    void Bu_Heal();
    void Show_Button_Heal();
    void Hide_Button_Heal();

protected:
    void On_CoolDown_End() override;
};

class User_Harvest final : public Action_Phases,
                           public engine::InstanceSlot<User_Harvest>,
                           public session::HarvestOwner {
public:
    User_Harvest() {
        Duration = 60.0f;
        CoolDown = 5.0f;
    }
    engine::Ref<engine::SceneObject> Harv_Button;

    void Awake() override;
    void OnDestroy() override;
    void BU_Harvest();
    // Shows the button and vibrates once (the zone path; the crystal range shows it silently).
    void Show_Harvest_Button() override;
    void Hide_Harvest_Button() override;
    void Set_Harvest_Button(bool shown);
};

class User_Feed final : public engine::Component, public engine::InstanceSlot<User_Feed> {
public:
    engine::Ref<engine::SceneObject> GO_BU_Feed;
    engine::Ref<engine::SceneObject> GO_BU_Atack;
    engine::Ref<engine::Image> IM_Action_Button;
    engine::PictureRef Atack_Sprite;
    engine::PictureRef Feed_Sprite;

    void Awake() override { ClaimInst(); }
    void Bu_Feed();
    void Enable_Feed();
    void Enable_Atack();
    void Show_Feed_Menu(engine::SceneObject* GO_Feed_Menu, engine::Text* TE_Upgrade_Cost);
    void Hide_Feed_Menu(engine::SceneObject* GO_Feed_Menu);
};

// The crystal range: a trigger volume that moves with the player and lists the crystal items within
// reach, oldest first; the harvest button shows while the list is not empty.
class Crystall_Manager final : public engine::Component, public engine::InstanceSlot<Crystall_Manager> {
public:
    struct Listed {
        engine::Ref<engine::SceneObject> object;
        std::int32_t ID = 0;
    };
    std::vector<Listed> Crystalls;

    void Awake() override { ClaimInst(); }
    void OnTriggerEnter(engine::Collider& other) override;
    void OnTriggerExit(engine::Collider& other) override;
    // The world part calls this when it removes an item's object.
    void Remove_Crystall(engine::SceneObject* Crystall);
    void BU_Del();
    // The first listed crystal still alive.
    std::optional<std::int32_t> First_Crystall() const;

private:
    void Evaluate();
};

} // namespace orvel::race
