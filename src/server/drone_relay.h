// The drone relay, the application "OrvelDrone" on the game server's listener: a viewer joins
// (request 1, role viewer) and hears every telemetry and picture-part request a sender makes,
// handed on as the event of the same code. A sender joins with the sender role; with a sender key
// configured it must carry that key, without one only loopback senders are taken. Requests 2 to 6
// from a connection that has not joined as a sender are refused. The relay checks the value types
// of what it hands on, so a viewer gets only events of the shape it reads.
//
// Threads: every call runs on the transport's handler strand (through the ApplicationRouter), so
// the relay needs no lock. Sends go through net::Server, whose per-connection outbound bound drops
// a viewer that does not read.
#pragma once

#include "net/server.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <unordered_map>

namespace orvel::server {

struct DroneRelayConfig {
    std::string sender_key; // empty: senders only from loopback addresses
    int max_logged_refusals = 5; // per connection
};

class DroneRelay final : public net::ServerHandler {
public:
    explicit DroneRelay(DroneRelayConfig config = {}) : config_(std::move(config)) {}

    // Calls that arrive before Attach wait for it.
    void Attach(net::Server& server) { server_.store(&server); }

    void OnConnected(net::ConnectionId id, const std::string& application, const std::string& remote_address) override;
    void OnRequest(net::ConnectionId id, wire::Request request) override;
    void OnDisconnected(net::ConnectionId id) override;

    std::size_t viewer_count() const;

private:
    enum class Role { None, Viewer, Sender };
    struct Peer {
        bool loopback = false;
        Role role = Role::None;
        int refusals = 0;
    };
    void Join(net::ConnectionId id, Peer& peer, const ParamTable& p);
    void Refuse(net::ConnectionId id, Peer& peer, std::uint8_t operation, const std::string& why);

    DroneRelayConfig config_;
    std::atomic<net::Server*> server_{nullptr};
    std::unordered_map<net::ConnectionId, Peer> peers_;
};

// Hands each connection to the handler of the application it said HELLO with. Strand only, like
// the handlers it serves; the handlers outlive it.
class ApplicationRouter final : public net::ServerHandler {
public:
    void Add(const std::string& application, net::ServerHandler& handler) { handlers_[application] = &handler; }

    void OnConnected(net::ConnectionId id, const std::string& application, const std::string& remote_address) override;
    void OnRequest(net::ConnectionId id, wire::Request request) override;
    void OnDisconnected(net::ConnectionId id) override;

private:
    std::unordered_map<std::string, net::ServerHandler*> handlers_;
    std::unordered_map<net::ConnectionId, net::ServerHandler*> connections_;
};

} // namespace orvel::server
