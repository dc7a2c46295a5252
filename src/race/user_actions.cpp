/*
 * Turns the player's button presses into session requests and runs the timers and sliders that go
 * with them. Attack, shield and heal pass Ready_To_Use, set Next_Usage_Time, send their request
 * and raise a phase flag, which Action_Phases::Update then counts down. Harvest has no crystal
 * cost and checks its own cooldown; in the AR view it takes its target from the list that
 * Crystall_Manager fills from trigger events. Crystal counts and button states go through
 * Game_Scene_Manager::Inst, which may be empty and is tested at each use.
 */
#include "race/user_actions.h"

#include "engine/camera.h"
#include "engine/collider.h"
#include "engine/ui_rect.h"
#include "race/boss_controller.h"
#include "engine/engine.h"
#include "platform/log.h"
#include "platform/vibration.h"
#include "race/audio_manager.h"
#include "race/game_scene_manager.h"
#include "session/client_services.h"
#include "session/photon_manager.h"

namespace orvel::race {

// [SECTION] shared phases

void Not_Enough_Crystalls() {
    PlaySound(AudioNames::lose_cristals);
    if (Game_Scene_Manager* hud = Game_Scene_Manager::Inst.Get()) hud->Enable_Low_Cry_Effect();
    LogDebug("not Enough Crystalls");
}

std::int32_t Hud_Crystalls() {
    const Game_Scene_Manager* hud = Game_Scene_Manager::Inst.Get();
    // Without a HUD the count is 0, so an action with a positive cost is refused while one that
    // costs 0 still passes.
    return hud ? hud->Crystalls : 0;
}

// Cost is tested before cooldown, so a press that fails both gets the not-enough-crystals
// feedback; a press that fails on cooldown alone is just logged. Having exactly the cost is
// enough. Nothing is deducted and no timer is set here: the caller sets Next_Usage_Time after a
// true result.
bool Action_Phases::Ready_To_Use(std::int32_t cost) {
    if (Hud_Crystalls() < cost) {
        Not_Enough_Crystalls();
        return false;
    }
    if (Now() < Next_Usage_Time) {
        LogDebug(Object().Name() + ": cooling down, press ignored");
        return false;
    }
    return true;
}

void Action_Phases::Set_Slider_Color(glm::vec4 color) {
    if (engine::Image* slider = CoolDown_Slider.Get()) slider->color = color;
}

void Action_Phases::Update() {
    const float now = Now();
    engine::Image* slider = CoolDown_Slider.Get();
    if (Is_Duration) {
        // Runs from 1 down to 0 over the duration. A Duration of 0 gives -1, which avoids the
        // division and ends the phase in this same Update.
        const float fill = Duration > 0.0f ? (Duration_End_Time - now) / Duration : -1.0f;
        if (slider) slider->SetFillAmount(fill);
        if (fill < 0.0f) {
            // The flags change before the hook runs, so On_Duration_End already sees the cooldown
            // phase. The cooldown test below is a separate if, so it runs in this same frame.
            Is_Duration = false;
            Is_CoolDown = true;
            On_Duration_End();
        }
    }
    if (Is_CoolDown) {
        // Measured against Next_Usage_Time, the value Ready_To_Use tests, so the slider and the
        // press agree. An action with a duration must include it in Next_Usage_Time, or the slider
        // would not start near empty. With CoolDown 10 and 4 seconds to go, left is 0.4 and the
        // slider shows 0.6.
        const float left = CoolDown > 0.0f ? (Next_Usage_Time - now) / CoolDown : -1.0f;
        if (slider) slider->SetFillAmount(1.0f - left);
        if (left < 0.0f) {
            Is_CoolDown = false;
            Set_Slider_Color(Active_Color);
            On_CoolDown_End();
        }
    }
}

// [SECTION] attack

void User_Atack::Update() {
    Action_Phases::Update();
    // Bu_Atack disables the button, and a target check during the cooldown could enable it again.
    // The phases are updated first, so the frame that ends the cooldown already checks the target.
    if (!Is_CoolDown) Check_User_Target();
}

std::optional<engine::RaycastHit> User_Atack::Aim() const {
    engine::Engine& engine = GetEngine();
    const engine::Camera* camera = engine::Camera::Main(engine);
    if (!camera) return std::nullopt;
    // The cross-hair's centre on the canvas, as a screen point (pixels from the lower-left corner).
    glm::vec2 fraction{0.5f, 0.5f};
    // The centre of the screen stays in use when there is no cross-hair, no canvas above it, or a
    // reference resolution that cannot be divided by.
    const auto* rect = Cross ? Cross->GetComponent<engine::UiRect>() : nullptr;
    const auto* canvas = Cross ? Cross->GetComponentInParent<engine::Canvas>() : nullptr;
    if (rect && canvas && canvas->reference_resolution.x > 0.0f && canvas->reference_resolution.y > 0.0f) {
        fraction = rect->CanvasRect().Center() / canvas->reference_resolution;
    }
    const glm::vec2 pixels = camera->PixelSize();
    // Canvas y grows downwards and screen y upwards, hence 1 - y. A cross-hair centred at (960,
    // 270) on a 1920 x 1080 canvas gives (0.5, 0.25), which on a 1000 x 2000 pixel view is the
    // point (500, 1500).
    const engine::Ray ray = camera->ScreenPointToRay({fraction.x * pixels.x, (1.0f - fraction.y) * pixels.y, 0.0f});
    // Target_Layer is the one layer the ray ignores, not the one it looks for. The remainder keeps
    // the bit index within 0 to 31.
    const engine::LayerMask mask = engine::kAllLayers & ~engine::LayerBit(static_cast<int>(Target_Layer % 32u));
    return engine.GetPhysics().Raycast(ray, User_Atack_Range, mask);
}

void User_Atack::Check_User_Target() {
    const session::WorldOwner* world = session::Owners::world.Get();
    // Outside the AR view the attack button is left in whatever state it has.
    if (!world || world->Game_State() != session::GameState::ARCore) return;
    Game_Scene_Manager* hud = Game_Scene_Manager::Inst.Get();
    if (!hud) return;
    const auto hit = Aim();
    const engine::Collider* collider = hit ? hit->collider.Get() : nullptr;
    // The boss is looked up through the parents, so a hit on a collider of one of its child
    // objects counts too.
    if (collider && collider->Object().GetComponentInParent<Boss_Controller>()) {
        hud->Enable_Atack_Button();
    } else {
        hud->Disable_Atack_Button();
    }
}

// Works out the shot for Bu_Atack and sends nothing itself. The start is the world owner's camera
// position, while the hit comes from Aim. A miss ends 10 units ahead: from (0, 1, 0) facing (0, 0,
// 1) it ends at (0, 1, 10).
void User_Atack::Atack(glm::vec3& Start_Point, glm::vec3& End_Point, std::int32_t& ID) {
    LogDebug("Target_Layer " + std::to_string(Target_Layer));
    const session::WorldOwner* world = session::Owners::world.Get();
    const engine::SceneObject* camera = world ? world->User_Camera_Object() : nullptr;
    Start_Point = camera ? camera->Position() : glm::vec3(0.0f);
    const glm::vec3 forward = camera ? camera->Forward() : glm::vec3(0.0f, 0.0f, 1.0f);
    // Set before the early return, so a miss, or a hit on something that is not an item, reports
    // kNoTarget and not the caller's old value.
    ID = kNoTarget;
    const auto hit = Aim();
    const engine::Collider* collider = hit ? hit->collider.Get() : nullptr;
    if (!collider) {
        End_Point = Start_Point + 10.0f * forward;
        return;
    }
    End_Point = hit->point;
    if (const auto item = world ? world->Item_Of(collider->Object()) : std::nullopt) {
        ID = item->ID;
        LogDebug("hit Item");
    }
}

void User_Atack::Bu_Atack() {
    if (!Ready_To_Use(Skill_Cost)) return;
    Next_Usage_Time = Now() + CoolDown;
    glm::vec3 start(0.0f), end(0.0f);
    std::int32_t id = kNoTarget;
    Atack(start, end, id);
    // Sent for a miss as well, with kNoTarget and the point ahead of the camera.
    session::Photon_Manager::REQ_CrutchAtack(start, end, id);
    // An attack has no duration phase; it goes straight to the cooldown, so Next_Usage_Time is now
    // + CoolDown alone.
    Is_CoolDown = true;
    if (Game_Scene_Manager* hud = Game_Scene_Manager::Inst.Get()) hud->Disable_Atack_Button();
    Set_Slider_Color(Charge_Color);
}

// [SECTION] plain attack control

void Action_Controller::Atack() {
    // Two modes share this entry. Without Fake the shot is reported to the session; with Fake it
    // stays local, showing flashes and stunning a spider it hits. Neither mode checks cost or
    // cooldown.
    engine::SceneObject* camera = User_Camera.Get();
    if (!camera) return;
    engine::Engine& engine = GetEngine();
    const glm::vec3 start = camera->Position();
    const glm::vec3 forward = camera->Forward();
    if (!Fake) {
        const auto hit = engine.GetPhysics().Raycast({start, forward}, 10.0f);
        const engine::Collider* collider = hit ? hit->collider.Get() : nullptr;
        std::int32_t id = kNoTarget;
        const session::WorldOwner* world = session::Owners::world.Get();
        if (collider && world) {
            if (const auto item = world->Item_Of(collider->Object())) id = item->ID;
        }
        // A non-null collider implies that hit holds a value, so hit->point can be read. On a miss
        // the end is 10 units out, the same distance as the ray's reach.
        session::Photon_Manager::REQ_CrutchAtack(start, collider ? hit->point : start + 10.0f * forward, id);
        return;
    }
    // The demonstration shot, through the centre of the screen.
    const engine::Camera* view = camera->GetComponent<engine::Camera>();
    // If the camera object has no Camera component, the ray follows the object's own forward
    // direction.
    const engine::Ray ray = view ? view->ScreenPointToRay({0.5f * view->PixelSize().x, 0.5f * view->PixelSize().y, 0.0f})
                                 : engine::Ray{start, forward};
    auto flash = [this, &engine](glm::vec3 at) {
        if (_Fire.IsEmpty()) return;
        if (engine::SceneObject* copy = _Fire.Instantiate(engine, nullptr)) {
            copy->SetPosition(at);
            engine.Destroy(copy, 2.0f);
        }
    };
    flash(start);
    const auto hit = engine.GetPhysics().Raycast(ray, 100.0f);
    const engine::Collider* collider = hit ? hit->collider.Get() : nullptr;
    if (!collider) return;
    flash(hit->point);
    // The tag is on the object that was hit, while the controller may sit on one of its parents.
    if (collider->Object().Tag() == "Spider") {
        if (auto* spider = collider->Object().GetComponentInParent<Spider_Controller>()) spider->Stun_Spider();
    }
}

// [SECTION] shield

void User_Defence::Awake() {
    // Claiming first keeps an instance that does not get the slot from being put into
    // session::Owners::defence.
    if (!ClaimInst()) return;
    session::Owners::defence.Fill(*this, *this);
}

void User_Defence::OnDestroy() { session::Owners::defence.Release(*this); }

void User_Defence::Bu_Defence() {
    if (!Ready_To_Use(Skill_Cost)) return;
    const float now = Now();
    // Cooldown follows the shield's duration, so both are added. With Duration 5 and CoolDown 10,
    // a press at 100 ends the shield at 105 and allows the next press at 115.
    Next_Usage_Time = now + Duration + CoolDown;
    Duration_End_Time = now + Duration;
    session::Photon_Manager::REQ_Defence();
    Is_Duration = true;
}

// The charge colour is set here and not at the press, so the slider keeps its earlier colour while
// the shield is up.
void User_Defence::On_Duration_End() { Set_Slider_Color(Charge_Color); }

void User_Defence::Show_Button_Defence() {
    if (engine::Image* button = Button_Defence.Get()) button->Object().SetActive(true);
}

void User_Defence::Hide_Button_Defence() {
    if (engine::Image* button = Button_Defence.Get()) button->Object().SetActive(false);
}

// [SECTION] heal

void User_Heal::Bu_Heal() {
    if (!Ready_To_Use(Skill_Cost)) return;
    Next_Usage_Time = Now() + CoolDown;
    session::Photon_Manager::REQ_Heal();
    Is_CoolDown = true;
    Set_Slider_Color(Charge_Color);
}

// Action_Phases::Update calls this after clearing Is_CoolDown and restoring the colour, so the HUD
// check runs with the heal's cooldown already over.
void User_Heal::On_CoolDown_End() {
    if (Game_Scene_Manager* hud = Game_Scene_Manager::Inst.Get()) hud->Check_Full_HP();
}

void User_Heal::Show_Button_Heal() {
    if (engine::Image* button = Button_Heal.Get()) button->Object().SetActive(true);
}

void User_Heal::Hide_Button_Heal() {
    if (engine::Image* button = Button_Heal.Get()) button->Object().SetActive(false);
}

// [SECTION] harvest

void User_Harvest::Awake() {
    if (!ClaimInst()) return;
    session::Owners::harvest.Fill(*this, *this);
}

void User_Harvest::OnDestroy() { session::Owners::harvest.Release(*this); }

void User_Harvest::BU_Harvest() {
    const float now = Now();
    // Ready_To_Use is not called because it would also ask for crystals, and harvesting is how a
    // player with none can start.
    if (now < Next_Usage_Time) {
        LogDebug("harvest: cooling down, press ignored");
        return;
    }
    const session::WorldOwner* world = session::Owners::world.Get();
    // The AR view harvests one particular crystal by its ID; any other state, or no world owner,
    // sends the zone request, which names no crystal.
    const bool ar_view = world && world->Game_State() == session::GameState::ARCore;
    std::int32_t crystal = 0;
    if (ar_view) {
        // Nothing within reach: nothing is sent and the timers stay as they were.
        const Crystall_Manager* range = Crystall_Manager::Inst.Get();
        const auto first = range ? range->First_Crystall() : std::nullopt;
        if (!first) {
            LogDebug("harvest: no crystal within reach");
            return;
        }
        crystal = *first;
    }
    Next_Usage_Time = now + Duration + CoolDown;
    Duration_End_Time = now + Duration;
    if (ar_view) {
        session::Photon_Manager::REQ_CrutchHarvest(crystal);
    } else {
        session::Photon_Manager::REQ_CrutchCrystallZoneHarvest();
    }
    Is_Duration = true;
    Set_Slider_Color(Charge_Color);
}

void User_Harvest::Set_Harvest_Button(bool shown) {
    if (engine::SceneObject* button = Harv_Button.Get()) button->SetActive(shown);
}

// Adds a vibration to showing the button. Crystall_Manager::Evaluate calls Set_Harvest_Button
// directly, so changes to the crystal list do not vibrate.
void User_Harvest::Show_Harvest_Button() {
    Set_Harvest_Button(true);
    if (HasServices() && Services().vibrator) Services().vibrator->Vibrate();
}

void User_Harvest::Hide_Harvest_Button() { Set_Harvest_Button(false); }

// [SECTION] feed

void User_Feed::Bu_Feed() {
    const Game_Scene_Manager* hud = Game_Scene_Manager::Inst.Get();
    // The price comes from the HUD. With no HUD both price and count are 0, so the request is
    // still sent. Feeding has no cooldown, and the crystals are not deducted here.
    const std::int32_t cost = hud ? hud->Upgrade_Cost : 0;
    if (Hud_Crystalls() < cost) {
        Not_Enough_Crystalls();
        return;
    }
    session::Photon_Manager::REQ_Bird_Feed();
    LogDebug("user req feed bird");
}

// The counterpart of Enable_Atack: the old button is hidden before the new one is shown, and the
// action image takes the matching sprite. Each reference is tested by itself, so a missing one
// does not stop the others.
void User_Feed::Enable_Feed() {
    if (engine::SceneObject* atack = GO_BU_Atack.Get()) atack->SetActive(false);
    if (engine::SceneObject* feed = GO_BU_Feed.Get()) feed->SetActive(true);
    if (engine::Image* image = IM_Action_Button.Get()) image->sprite = Feed_Sprite;
}

void User_Feed::Enable_Atack() {
    if (engine::SceneObject* feed = GO_BU_Feed.Get()) feed->SetActive(false);
    if (engine::SceneObject* atack = GO_BU_Atack.Get()) atack->SetActive(true);
    if (engine::Image* image = IM_Action_Button.Get()) image->sprite = Atack_Sprite;
}

void User_Feed::Show_Feed_Menu(engine::SceneObject* GO_Feed_Menu, engine::Text* TE_Upgrade_Cost) {
    if (TE_Upgrade_Cost) {
        const Game_Scene_Manager* hud = Game_Scene_Manager::Inst.Get();
        // The text is set before the menu is shown. Without a HUD it is emptied, so an old price
        // does not stay on view.
        TE_Upgrade_Cost->text = hud ? hud->Get_Feed_Message() : std::string();
    }
    if (GO_Feed_Menu) GO_Feed_Menu->SetActive(true);
}

void User_Feed::Hide_Feed_Menu(engine::SceneObject* GO_Feed_Menu) {
    if (GO_Feed_Menu) GO_Feed_Menu->SetActive(false);
}

// [SECTION] crystal range

void Crystall_Manager::OnTriggerEnter(engine::Collider& other) {
    const session::WorldOwner* world = session::Owners::world.Get();
    const auto item = world ? world->Item_Of(other.Object()) : std::nullopt;
    if (!item || item->EN_Type != Item_Type::Crystall) return;
    // An object is listed once even if it enters again. Remove_Crystall erases a single entry, so
    // a duplicate would stay behind after the object had left.
    for (const Listed& listed : Crystalls) {
        if (listed.object.Get() == &other.Object()) return;
    }
    // The ID is stored with the Ref so that First_Crystall can answer without asking the world
    // owner again.
    Crystalls.push_back({engine::Ref<engine::SceneObject>(&other.Object()), item->ID});
    Evaluate();
}

void Crystall_Manager::OnTriggerExit(engine::Collider& other) { Remove_Crystall(&other.Object()); }

void Crystall_Manager::Remove_Crystall(engine::SceneObject* Crystall) {
    for (auto it = Crystalls.begin(); it != Crystalls.end(); ++it) {
        if (it->object.Get() == Crystall) {
            // The erase invalidates the iterator, so the loop must not go on after it. An object
            // that is not listed changes nothing and does not reach Evaluate, so no sound is
            // played for it.
            Crystalls.erase(it);
            Evaluate();
            return;
        }
    }
}

void Crystall_Manager::BU_Del() {
    if (!Crystalls.empty()) {
        // Destroys the object but does not erase its entry; once its Ref reads empty,
        // First_Crystall passes over it and the next Evaluate drops it.
        if (engine::SceneObject* first = Crystalls.front().object.Get()) GetEngine().Destroy(first);
    }
}

// Gives the crystal that has been in range longest, since entries are added at the back. Entries
// whose object is gone are skipped, not removed, because this method is const.
std::optional<std::int32_t> Crystall_Manager::First_Crystall() const {
    for (const Listed& listed : Crystalls) {
        if (listed.object) return listed.ID;
    }
    return std::nullopt;
}

void Crystall_Manager::Evaluate() {
    // Goes from the back so that an erase does not shift entries still to be visited: a size of 3
    // visits 2, 1, 0. Testing before the decrement also copes with an empty list, where an
    // unsigned index would otherwise wrap.
    for (std::size_t i = Crystalls.size(); i-- > 0;) {
        if (!Crystalls[i].object) Crystalls.erase(Crystalls.begin() + static_cast<std::ptrdiff_t>(i));
    }
    User_Harvest* harvest = User_Harvest::Inst.Get();
    // Dead entries must be gone by now, or the button would show with nothing left to harvest. The
    // sound plays after any list change that leaves a crystal in range, removals included, and
    // does not depend on User_Harvest being there.
    if (!Crystalls.empty()) {
        if (harvest) harvest->Set_Harvest_Button(true);
        PlaySound(AudioNames::btn);
    } else if (harvest) {
        harvest->Set_Harvest_Button(false);
    }
}

} // namespace orvel::race
