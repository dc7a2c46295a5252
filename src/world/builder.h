// Builder: the world part of the race scene, its single instance in Inst. It fills the session's
// world slot, so the dispatchers hand it the zone answers and the item events while the scene is
// loaded. It owns the live items of the unpacked zone (LIST_Items, through Refs), the zone root and
// its environment, the map copy with its markers, the AR rig and session while the AR view is
// shown, and the checkpoint list. Other parts read Game_State(), User_Camera, User_Body,
// Current_Zone, Current_Environment and Find_Item(ID); a Ref they hold reads empty once the zone is
// cleared or the view is left. Every field marked configured is set by the scene (src/content/).
//
// The per-frame tick sends a distance point every Distance_Update_Period seconds, and in the map
// view the position (from the GPS fix, or from Emulator_Body in emulator mode) at most once per
// Packet_Update_Time; in the AR view it advances the placement scenario instead. Main thread only.
#pragma once

#include "engine/camera.h"
#include "engine/component.h"
#include "engine/instance_slot.h"
#include "engine/light.h"
#include "engine/audio.h"
#include "engine/ref.h"
#include "engine/scene_object.h"
#include "engine/template.h"
#include "engine/ui_button.h"
#include "engine/ui_event.h"
#include "engine/ui_rect.h"
#include "engine/ui_slider.h"
#include "engine/ui_text.h"
#include "protocol/param_table.h"
#include "session/owners.h"
#include "world/check_point.h"
#include "world/item.h"
#include "world/map.h"

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace orvel::world {

using session::GameState;

enum class ARCoreScenario { Wait = 0, Get_Beacon_Position = 1, Get_Arcore_Plane = 2, Set_Current_Zone = 3,
                            Send_Camera_Position = 4 };

// At most this many items in one zone and event zones in one world (one-byte keys).
inline constexpr std::size_t kMaxZoneItems = 256;
inline constexpr std::size_t kMaxEventZones = 256;

class Builder final : public engine::Component,
                      public engine::InstanceSlot<Builder>,
                      public session::WorldOwner {
public:
    // [SECTION] configured: item registry and zones
    std::vector<engine::Template> Item_Templates;          // each with kItemTypeKey
    std::vector<engine::Template> environmentControllers;  // each with kEnvironmentModelKey
    engine::Template Zone_Template;
    engine::Ref<engine::Slider> Zone_Slider;
    engine::Ref<engine::Text> Slider_Value;
    engine::Ref<engine::Text> Logger;
    engine::Template Event_Zone_Marker;
    engine::Ref<Check_Point_Controller> Check_Point_Controll;
    engine::Template Radiation_Template;
    engine::Template Radiation_Zone_Template;

    // [SECTION] configured: GPS tracking and the map
    float Packet_Update_Time = 0.25f;
    float Distance_Update_Period = 10.0f;
    bool Is_Emulator = false;
    engine::Ref<engine::SceneObject> Emulator_Body;
    std::vector<engine::Template> Map_Templates;           // each with kMapIdKey
    engine::Ref<MapCameraController> mapCameraController;
    engine::Ref<engine::Text> TE_User_Total_Distance;

    // [SECTION] configured: the two views
    engine::Ref<engine::Button> BU_Activate_Arcore;
    engine::Ref<engine::Button> BU_Activate_Map;
    engine::Ref<engine::Camera> Map_Camera;
    engine::Ref<engine::Light> Map_Light;
    engine::Ref<engine::SceneObject> Atack_Button;
    engine::Ref<engine::Canvas> BackGround_Canvas;
    engine::Ref<engine::AudioListener> Map_Audio_Listener;
    engine::Template AR_Rig_Template;
    engine::Template AR_Session_Template;
    engine::Template Antena_Template;
    engine::Ref<engine::SceneObject> Cross;   // the cross-hair; placed at Cross_Point
    engine::Ref<engine::SceneObject> Noise;   // the noise transition shown by Activate_ARCore
    float Noise_Seconds = 0.4f;
    glm::vec4 AR_Button_Active_Color{0.96f, 0.55f, 0.12f, 1.0f};
    glm::vec4 AR_Button_Passive_Color{0.35f, 0.38f, 0.45f, 1.0f};

    // [SECTION] state: registry and zone
    std::vector<engine::Ref<Item>> LIST_Items; // read only: changed through the item calls below
    std::optional<ParamTable> Zone_Items;
    std::int32_t CurrentZoneId = 0;
    engine::Ref<engine::SceneObject> Current_Zone;
    engine::Ref<engine::SceneObject> Current_Environment;
    glm::vec3 Current_Zone_Enter{0.0f};
    glm::vec3 Current_Zone_Exit{0.0f};
    std::vector<engine::Ref<engine::SceneObject>> Radiation_Zones;

    // [SECTION] state: GPS tracking and the map
    glm::vec3 Current_User_Position{0.0f};
    float Next_Packet_Update_Time = 0.0f;
    float Next_Distance_Update_Time = 0.0f;
    glm::vec3 Bound_Factor{1.0f};
    glm::vec3 Map_Factor{1.0f};
    engine::Ref<Map> CurrentMap;
    engine::Ref<engine::SceneObject> MapMesh;

    // [SECTION] state: the AR view
    ARCoreScenario ARCore_Scenario = ARCoreScenario::Get_Beacon_Position;
    engine::Ref<engine::SceneObject> ArSession;
    engine::Ref<Item> User_Item;
    engine::Ref<engine::SceneObject> User_Container;
    engine::Ref<engine::SceneObject> User_Body;
    engine::Ref<engine::Camera> User_Camera;
    engine::Ref<ArRaycaster> ArRaycast;
    engine::Ref<engine::AudioListener> User_Audio_Listener;
    WorldPose ARPose;
    engine::Ref<engine::SceneObject> Active_Antena;
    bool Plane_Detected = false;
    // The cross-hair's screen point in AR camera pixels (origin lower left); none: the centre.
    std::optional<glm::vec2> Cross_Point;
    bool AR_Button_Active = false;

    // [SECTION] events other parts hook
    engine::Event<Item&> Item_Created;
    engine::Event<Item&> Item_Removed;           // before its object is destroyed
    engine::Event<const std::string&> Narration; // the announcement sound's name, as it starts

    // [SECTION] hooks the scene sets to reach race play (each may stay empty)
    // Plays an announcement by its sound name and hands it to the narrator; empty: through the
    // session's sound slot.
    std::function<void(const std::string&)> Play_Announcement;
    // Gives the shared action button back to the attack action (on every switch to the map).
    std::function<void()> Enable_Atack;

    // [SECTION] lifecycle
    void Awake() override;
    void Start() override;
    void Update() override;
    void OnDestroy() override;
    void OnApplicationQuit() override;

    // [SECTION] items and zones
    void Unpack_Items(const ParamTable* Zone);
    // The new item's object, or nullptr when the record creates nothing.
    engine::SceneObject* Create_Item_Object(const ParamTable& Item_Params);
    // The first alive item of LIST_Items with that ID (an item keeps the ID it was registered with).
    Item* Find_Item(std::int32_t ID) const;
    void Clear_Zone();
    void Setup_Evenet_Zones_Markers();
    void Test();
    // The way back to the front end (the back button, Esc): asks the server to leave the race,
    // whose answer opens the front end; without a connection it opens the front end at once.
    void Return_To_Front_End();

    // [SECTION] GPS tracking and the map
    void Android_Action();
    void Global_Update() { Android_Action(); }
    void Calculate_Factor();
    void CreateMap();
    glm::vec3 To_Map(glm::vec3 world) const { return world * Bound_Factor; }

    // [SECTION] the two views
    void Activate_ARCore();
    void Use_Android_Scenario();
    void Enable_ARCore_Button();
    void Disable_ARCore_Button();
    glm::vec2 Cross_Screen_Point() const;

    // [SECTION] session::WorldOwner
    GameState Game_State() const override { return game_state_; }
    void Activate_Map() override;
    void Set_Zone_Items(const ParamTable& zone) override;
    void Enter_Zone(const net::OperationResponse& response) override;
    void Leave_Zone() override;
    void Create_Item(const ParamTable& item) override { Create_Item_Object(item); }
    void Item_Transform_Update(const net::EventData& event) override;
    void Remove_Item(const net::EventData& event) override;
    void Create_Radiation(const net::EventData& event) override;
    engine::SceneObject* Find_Item_Object(std::int32_t ID) const override;
    std::optional<session::ItemInfo> Item_Of(const engine::SceneObject& object) const override;
    engine::SceneObject* User_Camera_Object() const override;
    engine::SceneObject* User_Body_Object() const override { return User_Body.Get(); }
    engine::SceneObject* Current_Zone_Object() const override { return Current_Zone.Get(); }
    engine::SceneObject* Current_Environment_Object() const override { return Current_Environment.Get(); }
    void Set_Distance_Text(const std::string& text) override;

private:
    void Send_Phone_GPS_Position();
    void Send_Editor_GPS_Position();
    void Send_Position(glm::vec3 position);
    // The projected last fix relative to nothing (0,0,0 when there is no fix).
    glm::vec3 Projected_Fix() const;
    void Get_Android_Total_Distance_Point();
    void Show_Map(bool on);
    void Show_Arcore(bool on);
    void Create_ARCore();
    void Place_Noise();
    void Place_Cross();

    void Register_Item(Item& item);
    void Unregister_Item(const Item& item);

    // LIST_Items by ID, each list in LIST_Items order; kept in step with it.
    std::unordered_map<std::int32_t, std::vector<engine::Ref<Item>>> items_by_id_;
    GameState game_state_ = GameState::Map;
    bool registered_ = false;
    bool position_sent_ = false;
    float noise_until_ = -1.0f;
};

} // namespace orvel::world
