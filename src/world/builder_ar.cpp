// Builder: the map view, the AR view and the placement scenario between them.
#include "world/builder.h"

#include "engine/engine.h"
#include "engine/ui_image.h"
#include "platform/ar.h"
#include "platform/log.h"
#include "platform/vibration.h"
#include "session/client_services.h"
#include "session/options.h"
#include "session/photon_manager.h"
#include "world/record_reader.h"

#include <glm/geometric.hpp>

namespace orvel::world {

namespace {

// An empty Ref is skipped, so a button the scene leaves unset costs nothing and the view switches
// still run to their end.
void SetShown(const engine::Ref<engine::Button>& button, bool shown) {
    if (engine::Button* alive = button.Get()) alive->Object().SetActive(shown);
}

void SetShown(const engine::Ref<engine::SceneObject>& object, bool shown) {
    if (engine::SceneObject* alive = object.Get()) alive->SetActive(shown);
}

} // namespace

// Switches from the map to the AR view. Without Zone_Items it returns before touching anything, so
// the map view stays whole. Show_Map(false) has to come before Show_Arcore(true), because both set
// the canvas camera and the later one wins.
void Builder::Activate_ARCore() {
    if (!Zone_Items) return;
    Place_Noise();
    SetShown(BU_Activate_Arcore, false);
    SetShown(BU_Activate_Map, true);
    Show_Map(false);
    // Create_ARCore, reached through Show_Arcore below, places the rig from Current_Zone_Enter and
    // Current_Zone_Exit, so the zone is unpacked first.
    Unpack_Items(&*Zone_Items);
    Show_Arcore(true);
    game_state_ = GameState::ARCore;
    // Placement starts straight at the plane search; the Wait and Get_Beacon_Position steps are
    // skipped on this path.
    ARCore_Scenario = ARCoreScenario::Get_Arcore_Plane;
    // The marker from an earlier placement goes before the new search, which overwrites
    // Active_Antena on a hit and would lose the only reference to it.
    if (engine::SceneObject* marker = Active_Antena.Get()) GetEngine().Destroy(marker);
    Active_Antena.Reset();
    Plane_Detected = false;
}

// The way back from Activate_ARCore. The canvas returns to Map_Camera in Show_Map before
// Show_Arcore destroys the rig that holds the AR camera. The map's listener, switched off by
// Create_ARCore, is enabled again here.
void Builder::Activate_Map() {
    SetShown(BU_Activate_Map, false);
    SetShown(BU_Activate_Arcore, true);
    if (Enable_Atack) Enable_Atack();
    Show_Map(true);
    Show_Arcore(false);
    game_state_ = GameState::Map;
    if (engine::AudioListener* listener = Map_Audio_Listener.Get()) listener->SetEnabled(true);
    if (Current_Zone) Clear_Zone();
}

// The attack button is shown exactly when the map is not. The canvas gets Map_Camera for either
// value of on; when the AR view follows, Create_ARCore replaces it with the AR camera.
void Builder::Show_Map(bool on) {
    if (engine::Camera* camera = Map_Camera.Get()) camera->SetEnabled(on);
    if (engine::Light* light = Map_Light.Get()) light->SetEnabled(on);
    SetShown(Atack_Button, !on);
    if (engine::Canvas* canvas = BackGround_Canvas.Get()) canvas->render_camera = Map_Camera;
}

void Builder::Show_Arcore(bool on) {
    if (on) {
        Create_ARCore();
        SetShown(Atack_Button, true);
        SetShown(Cross, true);
        if (Check_Point_Controller* panel = Check_Point_Controll.Get()) panel->Object().SetActive(false);
        if (session::HarvestOwner* harvest = session::Owners::harvest.Get()) harvest->Hide_Harvest_Button();
        return;
    }
    // Destroying the container and the session ends the AR view; both references are then reset so
    // that a second call finds nothing to destroy.
    if (engine::SceneObject* container = User_Container.Get()) GetEngine().Destroy(container);
    if (engine::SceneObject* session = ArSession.Get()) GetEngine().Destroy(session);
    User_Container.Reset();
    ArSession.Reset();
    SetShown(Atack_Button, false);
    SetShown(Cross, false);
    if (Check_Point_Controller* panel = Check_Point_Controll.Get()) panel->Object().SetActive(true);
    if (session::HarvestOwner* harvest = session::Owners::harvest.Get()) harvest->Hide_Harvest_Button();
}

void Builder::Create_ARCore() {
    engine::Engine& engine = GetEngine();
    ArSession = engine::Ref<engine::SceneObject>(
        AR_Session_Template.Instantiate(engine, glm::vec3(0.0f), glm::quat(1.0f, 0.0f, 0.0f, 0.0f)));
    // The user starts at whichever zone end is nearer, looking at the other one. With the entry at
    // z 0, the exit at z 10 and the user at z 8, the distances are 8 and 2, so the rig stands at z
    // 10 and faces z 0. A tie picks the entry.
    const float d_enter = glm::distance(Current_User_Position, Current_Zone_Enter);
    const float d_exit = glm::distance(Current_User_Position, Current_Zone_Exit);
    const bool at_exit = d_exit < d_enter;
    const glm::vec3 stand = at_exit ? Current_Zone_Exit : Current_Zone_Enter;
    const glm::vec3 look = at_exit ? Current_Zone_Enter : Current_Zone_Exit;
    glm::vec3 forward = look - stand;
    forward.y = 0.0f;
    // When both ends share the same ground point the direction has no length and normalizing it
    // would give NaN, so the rig keeps the identity rotation.
    const glm::quat facing = glm::dot(forward, forward) > 1e-10f ? engine::LookRotation(glm::normalize(forward))
                                                                 : glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
    engine::SceneObject* rig = AR_Rig_Template.Instantiate(engine, stand, facing);
    LogDebug(" create user in Current_User_Position " + PointText(Current_User_Position));

    User_Item = engine::Ref<Item>(rig->GetComponentInChildren<Item>(true));
    const UserController* controller = rig->GetComponentInChildren<UserController>(true);
    // A rig without a controller, or whose controller names no container, serves as the container
    // itself, so Show_Arcore(false) still has an object to destroy.
    User_Container = controller && controller->User_Container ? controller->User_Container
                                                               : engine::Ref<engine::SceneObject>(rig);
    User_Body = controller ? controller->User_Body : engine::Ref<engine::SceneObject>();
    User_Camera = controller ? controller->User_Camera : engine::Ref<engine::Camera>();
    ArRaycast = engine::Ref<ArRaycaster>(rig->GetComponentInChildren<ArRaycaster>(true));
    engine::Camera* camera = User_Camera.Get();
    User_Audio_Listener =
        engine::Ref<engine::AudioListener>(camera ? camera->Object().GetComponent<engine::AudioListener>() : nullptr);
    if (engine::AudioListener* listener = Map_Audio_Listener.Get()) listener->SetEnabled(false);
    if (engine::Canvas* canvas = BackGround_Canvas.Get()) canvas->render_camera = User_Camera;
}

// Place_Cross draws the cross-hair at this point and the plane search casts its ray through it, so
// what the user aims at is what gets hit. The last fallback is the centre of the 1080 by 1920
// screen that Place_Cross assumes without AR services.
glm::vec2 Builder::Cross_Screen_Point() const {
    if (Cross_Point) return *Cross_Point;
    if (HasServices() && Services().ar) return Services().ar->Camera().ScreenCenter();
    return glm::vec2(540.0f, 960.0f);
}

// Runs one step per call, driven by Android_Action while the AR view is active. Wait stays until
// other code changes ARCore_Scenario, and Send_Camera_Position repeats until the view is left.
void Builder::Use_Android_Scenario() {
    switch (ARCore_Scenario) {
    case ARCoreScenario::Wait: return;
    case ARCoreScenario::Get_Beacon_Position: ARCore_Scenario = ARCoreScenario::Get_Arcore_Plane; return;
    case ARCoreScenario::Get_Arcore_Plane: {
        const ArRaycaster* raycaster = ArRaycast.Get();
        const auto hit = raycaster ? raycaster->Raycast(Cross_Screen_Point(), kPlanes) : std::nullopt;
        // A miss leaves the scenario unchanged, so the next call casts again.
        if (!hit) return;
        if (session::SoundOwner* sounds = session::Owners::sound.Get()) sounds->Play("cristal_plus");
        ARPose = *hit;
        Active_Antena = engine::Ref<engine::SceneObject>(Antena_Template.Instantiate(GetEngine(), hit->position, hit->rotation));
        Plane_Detected = true;
        if (HasServices() && Services().vibrator) Services().vibrator->Vibrate();
        if (session::Options* options = session::Options::Inst.Get()) options->ARCore_Plain_Offset = hit->position.y;
        ARCore_Scenario = ARCoreScenario::Set_Current_Zone;
        LogDebug("ARCore_Pose " + PointText(hit->position) + " ");
        return;
    }
    case ARCoreScenario::Set_Current_Zone:
        if (engine::SceneObject* zone = Current_Zone.Get()) {
            const glm::vec3 at = zone->Position();
            // Only the height comes from the detected plane; x and z stay, which keeps the zone at
            // its place in the world. A zone at (5, 0, 7) with a plane at -1.4 moves to (5, -1.4,
            // 7).
            zone->SetPosition({at.x, ARPose.position.y, at.z});
            zone->SetActive(true);
        }
        ARCore_Scenario = ARCoreScenario::Send_Camera_Position;
        return;
    case ARCoreScenario::Send_Camera_Position: {
        const float now = Now();
        if (now < Next_Packet_Update_Time) return;
        // The next slot is taken before the checks below, so a missing body or an unchanged
        // position also waits a full period before the next try.
        Next_Packet_Update_Time = now + Packet_Update_Time;
        const engine::SceneObject* body = User_Body.Get();
        if (!body) return;
        const glm::vec3 p = body->Position();
        // A body at the world origin is treated as not yet placed, and its position is not sent.
        if (Same(p, glm::vec3(0.0f))) {
            LogDebug("user in world center");
            return;
        }
        // Height is dropped before comparing and sending, so raising or lowering the phone alone
        // sends nothing: (3, 1.6, 4) goes out as (3, 0, 4).
        const glm::vec3 q{p.x, 0.0f, p.z};
        if (Same(q, Current_User_Position)) return;
        Current_User_Position = q;
        session::Photon_Manager::Update_Position(q);
        return;
    }
    }
}

// Changes the flag and the tint only; the button's visibility belongs to the view switches. The
// flag is set even when the button has no image.
void Builder::Enable_ARCore_Button() {
    AR_Button_Active = true;
    engine::Button* button = BU_Activate_Arcore.Get();
    if (engine::Image* image = button ? button->target_graphic.Get() : nullptr) image->color = AR_Button_Active_Color;
}

void Builder::Disable_ARCore_Button() {
    AR_Button_Active = false;
    engine::Button* button = BU_Activate_Arcore.Get();
    if (engine::Image* image = button ? button->target_graphic.Get() : nullptr) image->color = AR_Button_Passive_Color;
}

void Builder::Place_Noise() {
    engine::SceneObject* noise = Noise.Get();
    if (!noise) return;
    noise->SetActive(true);
    // Holds the end time of the transition, not its length: shown at 10.0 with the default 0.4
    // seconds, it ends at 10.4.
    noise_until_ = Now() + Noise_Seconds;
}

void Builder::Place_Cross() {
    engine::SceneObject* cross = Cross.Get();
    engine::UiRect* rect = cross ? cross->GetComponent<engine::UiRect>() : nullptr;
    if (!rect || !cross->ActiveSelf()) return;
    // AR camera pixels (origin lower left) to canvas units (origin upper left).
    const glm::vec2 screen = HasServices() && Services().ar ? Services().ar->Camera().screen_size : glm::vec2(1080, 1920);
    const glm::vec2 point = Cross_Screen_Point();
    const engine::Canvas* canvas = cross->GetComponentInParent<engine::Canvas>();
    const glm::vec2 reference = canvas ? canvas->reference_resolution : screen;
    // Scales each axis by its share of the screen and flips y. On a 1080 by 1920 screen with a 720
    // by 1280 canvas, the point (540, 480) becomes (360, 960), since a quarter from the bottom is
    // three quarters from the top.
    rect->anchored_position = {point.x / screen.x * reference.x, (1.0f - point.y / screen.y) * reference.y};
}

} // namespace orvel::world
