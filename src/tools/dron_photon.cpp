/*
 * Keeps a viewer's connection to the drone server and hands its events to Dron_Manager. Initialize
 * schedules Try_Connect, which waits and calls Connect; a refused call or a Disconnect status
 * schedules another round. A Connect status sends Join, which names the viewer role. Update
 * services the client each frame, and the client is reused across attempts until OnDestroy.
 */
#include "tools/dron_photon.h"

#include "engine/engine.h"
#include "platform/log.h"
#include "protocol/drone_codes.h"
#include "session/client_services.h"
#include "session/photon_manager.h"
#include "tools/dron_manager.h"
#include "tools/ping_gps.h"

namespace orvel::tools {

// Null without an instance, and also before the first connect attempt has made the client.
net::ClientPeer* Dron_Photon::Photon_Peer() { return Inst ? Inst->peer_.get() : nullptr; }

void Dron_Photon::Initialize() {
    engine::RuntimeSettings& settings = GetEngine().Settings();
    settings.run_in_background = true;
    settings.target_frame_rate = 30;
    settings.sleep_timeout = engine::SleepTimeout::NeverSleep;
    // An object that fails to claim the slot stops here and schedules no connect.
    if (!ClaimInst(engine::Survive::SceneChanges)) return;
    StartRoutine(Try_Connect(Connect_Time));
}

engine::Routine Dron_Photon::Try_Connect(float delay) {
    co_await engine::WaitSeconds{delay};
    Connect();
}

void Dron_Photon::Connect() {
    if (!peer_) {
        ClientServices& services = Services();
        if (services.create_peer) peer_ = services.create_peer(*this);
        if (!peer_) {
            LogError("Dron_Photon: no messaging client can be made");
            return;
        }
    }
    // Choose_Host() runs on each attempt, so a changed Test_Mode counts from the next one; it also
    // fills Photon_Host for the message below.
    if (!peer_->Connect(Choose_Host(), Photon_App_Name)) {
        LogError("Dron_Photon: cannot connect to \"" + Photon_Host + "\"; trying again");
        StartRoutine(Try_Connect(Connect_Time));
    }
}

void Dron_Photon::Join() {
    if (!peer_) return;
    ParamTable join;
    join.Set(drone::DroneKey::Role, drone::kRoleViewer);
    peer_->OpCustom(static_cast<std::uint8_t>(drone::DroneRequest::Join), join, false);
}

void Dron_Photon::Update() {
    if (peer_) peer_->Service();
}

void Dron_Photon::OnApplicationQuit() {
    if (peer_) peer_->Disconnect();
}

// The client was given this object as its listener, so it is released before the object goes.
void Dron_Photon::OnDestroy() { peer_.reset(); }

// The client leaves failed connects (warnings) to its listener.
void Dron_Photon::DebugReturn(net::DebugLevel level, const std::string& message) {
    if (level == net::DebugLevel::Warning) LogWarning("net: " + message);
}

void Dron_Photon::OnStatusChanged(net::StatusCode statusCode) {
    switch (statusCode) {
    case net::StatusCode::Connect:
        LogDebug("Connect to photon Succes");
        Join();
        break;
    case net::StatusCode::Disconnect:
        LogDebug("Connect to photon Lost");
        if (GetEngine().Scenes().ActiveSceneName() == kPingScene)
            if (PingGPSManager* logger = PingGPSManager::Inst.Get()) logger->Server_Lost();
        StartRoutine(Try_Connect(Connect_Time));
        break;
    default:
        LogDebug(session::StatusDebugLine(statusCode));
        break;
    }
}

void Dron_Photon::OnOperationResponse(const net::OperationResponse&) {}

void Dron_Photon::OnEvent(const net::EventData& eventData) {
    // Looked up for each event: this session survives scene changes, while the manager goes with
    // its scene. Without one the event is dropped.
    Dron_Manager* manager = Dron_Manager::Inst.Get();
    if (!manager) return;
    switch (static_cast<drone::DroneEvent>(eventData.Code)) {
    case drone::DroneEvent::Altitude: manager->Altitude(eventData); break;
    case drone::DroneEvent::Attitude: manager->Attitude(eventData); break;
    case drone::DroneEvent::Location: manager->Location(eventData); break;
    case drone::DroneEvent::Video: manager->Video(eventData); break;
    case drone::DroneEvent::Image: manager->Image(eventData); break;
    default: break;
    }
}

} // namespace orvel::tools
