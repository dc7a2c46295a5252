// Photon_Manager: the client's one server session. The copy whose Initialize() runs first becomes
// the persistent instance in Inst and owns the messaging client for the rest of the run; a later
// copy removes itself. The messaging client is made at the first connect attempt through
// Services().create_peer; it calls this object back only inside Service(), which Update() runs
// once per frame, so every status, response and event handler runs on the main thread.
//
// The request senders are class-wide: they reach the messaging client of the instance
// (Photon_Peer()) and drop the request when there is none yet. A lost connection schedules one
// new attempt Connect_Time seconds later, without limit. Responses and events go to the owners in
// session/owners.h; an answer whose owner is not loaded is dropped.
#pragma once

#include "engine/component.h"
#include "engine/instance_slot.h"
#include "engine/routine.h"
#include "net/client_peer.h"
#include "protocol/codes.h"
#include "protocol/event_codes.h"
#include "protocol/param_table.h"
#include "session/server_hosts.h"

#include <glm/vec3.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace orvel::session {

// The hosts are configured on the scene's object (the content fills them from Services().config).
class Photon_Manager final : public engine::Component,
                             public engine::InstanceSlot<Photon_Manager>,
                             public net::PeerListener,
                             public Server_Hosts {
public:
    std::string Port;

    // The instance's messaging client, or nullptr before the first connect attempt.
    static net::ClientPeer* Photon_Peer();

    void Initialize();
    engine::Routine Try_Connect(float Next_Connect_Time);
    void Connect();

    void Update() override;
    void OnApplicationQuit() override;
    void OnDestroy() override;

    // [SECTION] messaging client callbacks
    void DebugReturn(net::DebugLevel level, const std::string& message) override;
    void OnStatusChanged(net::StatusCode statusCode) override;
    void OnOperationResponse(const net::OperationResponse& operationResponse) override;
    void OnEvent(const net::EventData& eventData) override;

    // [SECTION] request senders
    // The two account requests say whether they went out (false: not connected), so the caller
    // can give back a button that waits for their answer.
    static bool REQ_Registration(const ParamTable& RegistrationData);
    // Sends GetStringHash(Password) as the credential.
    static void REQ_Login(const std::string& Name, const std::string& Password, User_Type _Type);
    // Sends an already computed login digest as it is (the saved login).
    static void REQ_Login_Digest(const std::string& Name, const std::string& Digest, User_Type _Type);
    static bool REQ_EmailVerification(const std::string& Email);
    static void REQ_GetRaces();
    static void REQ_GetcheckPoint(std::int32_t CheckPointId, std::int32_t WorldtId);
    static void REQ_Profile();
    static void REQJoinRace(std::int64_t RaceId);
    static void REQLeaveRace();
    static void Update_GPS(glm::vec3 GPS);
    static void REQ_Admin_Commands_List();
    static void REQ_Admin_Command_Run(std::int32_t Command_ID, const std::string& Command_Param);
    static void REQ_Builder_Add_Item(Item_Type _Type, Model_Type _Model, glm::vec3 Position, glm::vec3 Rotation,
                                     const std::string& Description);
    // No operation code exists for an edit: builds the add-item table and sends nothing.
    static ParamTable REQ_Builder_Edit_Item(Item_Type _Type, Model_Type _Model, glm::vec3 Position,
                                            glm::vec3 Rotation, const std::string& Description);
    static void REQ_Builder_Move_Item(std::int32_t ID, glm::vec3 Position);
    static void REQ_Builder_Rotate_Item(std::int32_t ID, glm::vec3 Rotation);
    static void REQ_Worlds_List();
    static void REQ_Create_World(const std::string& World_Name, const std::string& World_Description);
    static void REQ_Save_World();
    static void REQ_World_Content();
    // The editor's request for a whole world by its id (answered to administrators only).
    static void REQ_World_Content(std::int32_t World_ID);
    static void REQ_Start_Atack();
    static void REQ_Atack(glm::vec3 Vector);
    static void REQ_Start_Harvest(glm::vec3 Vector);
    static void REQ_Break_Harvest();
    static void REQ_Stats();
    static void REQ_Test();
    // Connected, and the last measured round trip to the server in ms (negative until measured).
    static bool Connected();
    static double RoundTripMs();
    static void REQ_Ping_Result(const ParamTable& Result);
    static void REQ_Test_User(std::int32_t ID);
    static void Update_Position(glm::vec3 Position);
    static void REQ_CrutchAtack(glm::vec3 Start_Point, glm::vec3 End_Point, std::int32_t ID);
    static void REQ_Save_ARCamera(glm::vec3 Position, glm::vec3 Rotation);
    static void REQ_CrutchHarvest(std::int32_t ID);
    static void REQ_Heal();
    static void REQ_Defence();
    static void REQ_Upgrade_Limits(std::int32_t Limiter_ID);
    static void REQ_Camel_Heal();
    static void REQ_Bird_Feed();
    static void Update_Distance(glm::vec3 Point);
    static void REQ_Ant_Damage();
    static void REQ_Train_Damage();
    static void REQ_Radiation_Damage();
    static void REQ_CrutchCrystallZoneHarvest();
    static void REQ_Rating();
    static void REQ_FinishRace();
    static void REQ_MartinHeal();
    // The drone link's operations through this session.
    static void REQ_Image(const Guid& Image_ID, std::int32_t Parts_Count, std::int32_t Parts_ID, const Bytes& Video);
    static void REQ_Video();
    static void REQ_Lobby();

private:
    // False when the request did not go out (no client yet, or not connected).
    static bool Send(std::uint8_t operation, const ParamTable& parameters);
    static bool Send(Request operation, const ParamTable& parameters) {
        return Send(static_cast<std::uint8_t>(operation), parameters);
    }
    void HandleLogin(const net::OperationResponse& response);
    void HandleJoinWorld(const ParamTable& parameters);

    std::unique_ptr<net::ClientPeer> peer_;
    std::string refused_host_; // the address last refused outright, logged once
    // While no server answers, attempts fail every Connect_Time seconds: the first failure is
    // logged, then one line a minute.
    void LogFailedAttempt();
    bool connected_ = false;
    bool ever_connected_ = false;
    std::string last_connect_error_; // from the client's debug line for the failed attempt
    int failed_attempts_ = 0;         // since the start or the last lost connection
    double failures_logged_at_ = 0;
};

inline constexpr double kFailedConnectLogSeconds = 60.0;

// The saved-login check run on every connect, whichever scene is active: sends the login from the
// saved login, or, without one, shows the front end's enter and registration buttons.
void Check_Save();

// The debug line a session writes for a status other than Connect and Disconnect.
std::string StatusDebugLine(net::StatusCode statusCode);

} // namespace orvel::session
