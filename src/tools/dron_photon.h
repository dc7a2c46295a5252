// Dron_Photon: the drone link's own session, separate from the game session. The first copy
// initialised becomes the persistent one in Inst and survives scene changes; a later copy removes
// itself. It connects after Connect_Time, joins as a viewer on every connect, reconnects after
// every loss without limit, and hands the relay's events 2 to 6 to the drone scene's manager
// (Dron_Manager::Inst; dropped while that scene is not loaded). Its messaging client is made by
// Services().create_peer and calls back only inside Update(). Main thread only.
#pragma once

#include "engine/component.h"
#include "engine/instance_slot.h"
#include "engine/routine.h"
#include "net/client_peer.h"
#include "session/server_hosts.h"

#include <memory>
#include <string>

namespace orvel::tools {

class Dron_Photon final : public engine::Component,
                          public engine::InstanceSlot<Dron_Photon>,
                          public net::PeerListener,
                          public session::Server_Hosts {
public:
    Dron_Photon() { Photon_App_Name = "OrvelDrone"; }

    static net::ClientPeer* Photon_Peer();

    void Initialize();
    void Join();

    void Update() override;
    void OnApplicationQuit() override;
    void OnDestroy() override;

    void DebugReturn(net::DebugLevel level, const std::string& message) override;
    void OnStatusChanged(net::StatusCode statusCode) override;
    void OnOperationResponse(const net::OperationResponse& operationResponse) override;
    void OnEvent(const net::EventData& eventData) override;

private:
    engine::Routine Try_Connect(float delay);
    void Connect();

    std::unique_ptr<net::ClientPeer> peer_;
};

} // namespace orvel::tools
