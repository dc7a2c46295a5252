// The owners that the session's response and event dispatchers hand answers to. Each owner is a
// component of some scene that implements one of the interfaces below and fills its slot when it
// wakes (OwnerSlot::Fill); the slot reads empty once that component is destroyed, so a dispatcher
// that finds an empty slot drops the answer, as it must when the owner's scene is not loaded.
// Later parts of the client (the world part, the race-play manager, the actions, the sound
// manager, the admin console, the ping logger, the log console) fill the slots that nothing in the
// front end fills. Main thread only; never keep the pointer that Get() returns past the frame.
#pragma once

#include "engine/component.h"
#include "engine/ref.h"
#include "engine/scene_object.h"
#include "net/client_peer.h"
#include "protocol/codes.h"
#include "protocol/param_table.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvel::session {

template <class I>
class OwnerSlot {
public:
    void Fill(engine::Component& owner, I& owner_interface) {
        life_ = engine::Ref<engine::Component>(&owner);
        interface_ = &owner_interface;
    }
    // Empties the slot if it still names this owner.
    void Release(const I& owner_interface) {
        if (interface_ == &owner_interface) {
            life_.Reset();
            interface_ = nullptr;
        }
    }
    I* Get() const { return life_ ? interface_ : nullptr; }
    explicit operator bool() const { return Get() != nullptr; }

private:
    engine::Ref<engine::Component> life_;
    I* interface_ = nullptr;
};

// The front-end manager of the "Start_Scene".
class FrontEndOwner {
public:
    virtual ~FrontEndOwner() = default;
    virtual void RegistrationResult(const ParamTable& registrationResult) = 0;
    virtual void VerificationResult(const ParamTable& verificationResult) = 0;
    virtual void ShowAllRaces(const ParamTable& AllRaces) = 0;
    virtual void ShowZoneCard(const ParamTable& CheckPoint) = 0;
    virtual void ShowUserProfile(const ParamTable& userData) = 0;
    virtual void ShowRating(const ParamTable& Rating) = 0;
    virtual void ShowWiLogin() = 0;
    virtual void HideWiLogin() = 0;
    virtual void Show_Button_Enter() = 0;
    virtual void Hide_Button_Enter() = 0;
    virtual void ShowButtonRegistration() = 0;
    virtual void HideButtonRegistration() = 0;
    virtual void Show_Button_Start() = 0;
    virtual void ShowReturnRaceMessage(std::int64_t RaceId) = 0;
    // lost: a connection there was has ended; otherwise no connection has been made yet.
    virtual void Show_WI_Error_Auto_Connection(bool lost) = 0;
    virtual void Hide_WI_Error_Auto_Connection() = 0;
};

// The error panel of the active scene.
class ErrorPanelOwner {
public:
    virtual ~ErrorPanelOwner() = default;
    virtual void ShowError(const std::string& Caption, const std::string& Message) = 0;
};

enum class GameState { Map, ARCore };

// A live world item as race play sees it.
struct ItemInfo {
    std::int32_t ID = 0;
    Item_Type EN_Type{};
};

// The world part (`Builder`) of the race and editor scenes.
class WorldOwner {
public:
    virtual ~WorldOwner() = default;
    virtual GameState Game_State() const = 0;
    virtual void Activate_Map() = 0;
    virtual void Set_Zone_Items(const ParamTable& Zone_Items) = 0;
    virtual void Enter_Zone(const net::OperationResponse& response) = 0;
    virtual void Leave_Zone() = 0;
    virtual void Create_Item(const ParamTable& item) = 0;
    virtual void Item_Transform_Update(const net::EventData& event) = 0;
    virtual void Remove_Item(const net::EventData& event) = 0;
    virtual void Create_Radiation(const net::EventData& event) = 0;
    // What race play reads of the world; a world part that has none of them answers nothing.
    virtual engine::SceneObject* Find_Item_Object(std::int32_t ID) const {
        (void)ID;
        return nullptr;
    }
    // The item whose model holds this object (the object itself or a parent), if any.
    virtual std::optional<ItemInfo> Item_Of(const engine::SceneObject& object) const {
        (void)object;
        return std::nullopt;
    }
    virtual engine::SceneObject* User_Camera_Object() const { return nullptr; }
    virtual engine::SceneObject* User_Body_Object() const { return nullptr; }
    virtual engine::SceneObject* Current_Zone_Object() const { return nullptr; }
    virtual engine::SceneObject* Current_Environment_Object() const { return nullptr; }
    // The distance label's text (" m" after the whole metres).
    virtual void Set_Distance_Text(const std::string& text) { (void)text; }
};

// The race-play manager (`Game_Scene_Manager`) of the race scene.
class RacePlayOwner {
public:
    virtual ~RacePlayOwner() = default;
    virtual void Update_User_Stats(const net::OperationResponse& response) = 0;
    virtual void Activate_Radiation_Effect() = 0;
    virtual void De_Activate_Radiation_Effect() = 0;
    virtual void Show_User_Points(const net::OperationResponse& response) = 0;
    virtual void Set_Animation(const net::EventData& event) = 0;
    virtual void Crutch_Atack(const net::EventData& event) = 0;
    virtual void Teleport_Item(const net::EventData& event) = 0;
    virtual void Show_Marafon_Timer(const net::EventData& event) = 0;
    virtual void Boss_Atack(const net::EventData& event) = 0;
    virtual void Update_Boss_Stun_Info(const net::EventData& event) = 0;
};

// The shield action (`User_Defence`).
class DefenceOwner {
public:
    virtual ~DefenceOwner() = default;
    virtual void Show_Button_Defence() = 0;
    virtual void Hide_Button_Defence() = 0;
};

// The harvest action (`User_Harvest`).
class HarvestOwner {
public:
    virtual ~HarvestOwner() = default;
    virtual void Show_Harvest_Button() = 0;
    virtual void Hide_Harvest_Button() = 0;
};

// The sound manager (`AudioManager`); sounds by their names ("radiation", "btn", ...).
class SoundOwner {
public:
    virtual ~SoundOwner() = default;
    virtual void Play(std::string_view name) = 0;
    virtual void Stop(std::string_view name) = 0;
};

// The admin console (`Admin_Commands`).
class AdminConsoleOwner {
public:
    virtual ~AdminConsoleOwner() = default;
    virtual void Config_Commands(const net::OperationResponse& response) = 0;
    virtual void Admin_Command_Run(const net::OperationResponse& response) = 0;
    // A login answered Ok while the console's scene is active (it was started before the login).
    virtual void Logged_In() {}
};

// The world editor's window manager (`User_GUI`) of the "Builder" scene.
class EditorOwner {
public:
    virtual ~EditorOwner() = default;
    virtual void Worlds_List(const net::OperationResponse& response) = 0;
    virtual void World_Content(const net::OperationResponse& response) = 0;
    // The answers to Create_World, Save_World, Builder_Add_Item, Builder_Move_Item and
    // Builder_Rotate_Item.
    virtual void Builder_Answer(const net::OperationResponse& response) = 0;
    // A login answered Ok while the editor's scene is active.
    virtual void Logged_In() = 0;
};

// The ping logger's manager (`PingGPSManager`).
class PingLoggerOwner {
public:
    virtual ~PingLoggerOwner() = default;
    virtual void Start_Ping() = 0;
};

// The on-screen log console (`Mini_Chat`).
class LogConsoleOwner {
public:
    virtual ~LogConsoleOwner() = default;
    virtual void Initialize() = 0;
};

// The class-wide slots the dispatchers read.
struct Owners {
    static inline OwnerSlot<FrontEndOwner> front_end;
    static inline OwnerSlot<ErrorPanelOwner> error_panel;
    static inline OwnerSlot<WorldOwner> world;
    static inline OwnerSlot<RacePlayOwner> race_play;
    static inline OwnerSlot<DefenceOwner> defence;
    static inline OwnerSlot<HarvestOwner> harvest;
    static inline OwnerSlot<SoundOwner> sound;
    static inline OwnerSlot<AdminConsoleOwner> admin_console;
    static inline OwnerSlot<EditorOwner> editor;
    static inline OwnerSlot<PingLoggerOwner> ping_logger;
};

} // namespace orvel::session
