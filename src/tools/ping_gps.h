// The GPS and ping logger: PingGPSManager, the "PingGPS" scene's manager (operator menu, read-outs,
// the answer to Test_User), and PingGPS, its pinger, which pings Host once per Ping_Period while
// pinging runs and sends each round-trip time with the last GPS fix and the local time as a Ping
// request; while pinging is stopped (after an operator was chosen) it stores one placeholder per
// period and sends them all when pinging resumes. Both belong to the scene; Inst reads empty once
// they are gone. Pings run in the platform's PingService and are polled once per frame by one
// routine each. Main thread only.
#pragma once

#include "engine/component.h"
#include "engine/instance_slot.h"
#include "engine/ref.h"
#include "engine/routine.h"
#include "engine/scene_object.h"
#include "engine/ui_image.h"
#include "engine/ui_text.h"
#include "protocol/param_table.h"
#include "session/owners.h"
#include "session/photon_manager.h"
#include "tools/mini_chat.h"

#include <glm/vec4.hpp>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace orvel::tools {

class PingGPS;

// The logger's scene.
inline constexpr const char* kPingScene = "PingGPS";

// The operators of the menu, by test-user id.
const char* OperatorName(std::int32_t ID); // nullptr past the four

// Milliseconds since 0001-01-01 00:00 of the local clock at that moment (the record's Time).
std::int64_t LocalTicksMs(std::chrono::system_clock::time_point when);

class PingGPSManager final : public engine::Component,
                             public engine::InstanceSlot<PingGPSManager>,
                             public session::PingLoggerOwner {
public:
    engine::Ref<session::Photon_Manager> Photon;
    engine::Ref<PingGPS> Pinger;
    engine::Ref<Mini_Chat> _Chat; // the scene's log console, initialised with the scene
    engine::Ref<engine::SceneObject> User_Menu;
    engine::Ref<engine::Text> TE_Selected_User;
    std::int32_t Selected_User_ID = -1;
    engine::Ref<engine::Text> TE_Ping_Value;
    engine::Ref<engine::Text> TE_Lat;
    engine::Ref<engine::Text> TE_Lon;
    engine::Ref<engine::Image> IM_GPS;
    engine::Ref<engine::Image> IM_Server_Status;
    glm::vec4 Green{0.25f, 0.75f, 0.30f, 1.0f};
    glm::vec4 Red{0.85f, 0.20f, 0.20f, 1.0f};

    void Awake() override;
    void Start() override;
    void OnDestroy() override;

    void Show_User_Menu();
    void Hide_User_Menu();
    void BU_Select_User(std::int32_t ID);
    void Start_Ping() override;
    void Stop_Ping();
    // What the drone session does when it loses the relay in this scene.
    void Server_Lost();
};

class PingGPS final : public engine::Component {
public:
    std::string Host = "127.0.0.1";
    float Ping_Period = 1.0f;
    float Next_Ping = 0.0f;
    bool Can_Ping = false;
    std::vector<ParamTable> Lost_Ping;
    // Placeholders kept while stopped; the oldest go first past this many (about a day at 1 s).
    std::size_t Max_Lost_Ping = 86'400;

    void Initialize();
    void Update() override;
    void Send_Info(std::int32_t Ping_Time);
    void Save_Bad_Ping();
    void Send_Bad_Ping();

private:
    engine::Routine Location_Routine();
    engine::Routine Ping_Routine();
    ParamTable Make_Record(std::int32_t Ping_Time, bool report_gps_state);
    void Keep(ParamTable record);
};

} // namespace orvel::tools
