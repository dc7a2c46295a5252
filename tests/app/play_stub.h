// A scripted stand-in for the game server's play rules, on loopback, for the race scene's end-to-end
// and window tests while the server's own play is not there: any login is accepted and answered with
// Join_World for one world with one zone; a position inside the zone's circle enters it (Enter_Zone,
// then World_Content), one outside it after that leaves it (Leave_Zone). Positions and distance
// points are counted. Runs on the messaging library's own threads; the counters may be read from
// any thread.
#pragma once

#include "net/server.h"
#include "protocol/param_table.h"

#include <glm/vec3.hpp>

#include <atomic>
#include <memory>
#include <string>

namespace orvel::test {

struct PlayStubConfig {
    double centre_lat = 55.7290, centre_lon = 37.6010; // the world centre
    glm::vec3 zone_centre{20.0f, 0.0f, 30.0f};           // world metres from the centre
    float zone_radius = 8.0f;
    float zone_half_length = 5.0f;                       // start and end points either side, along z
};

class PlayStub final : public net::ServerHandler {
public:
    explicit PlayStub(PlayStubConfig config = {});
    ~PlayStub() override;
    bool Start(std::string& error);
    std::uint16_t port() const;

    // The lat/lon that projects onto the zone centre (for `--location fixed:`).
    std::string ZoneCentreFix() const;

    std::atomic<int> positions{0};
    std::atomic<int> distance_points{0};
    std::atomic<int> enters{0};
    std::atomic<int> leaves{0};

    void OnConnected(net::ConnectionId id, const std::string& application, const std::string& remote_address) override;
    void OnRequest(net::ConnectionId id, wire::Request request) override;
    void OnDisconnected(net::ConnectionId id) override;

private:
    void Respond(net::ConnectionId id, std::uint8_t operation, ParamTable parameters);
    ParamTable ZoneContent() const;

    PlayStubConfig config_;
    std::unique_ptr<net::Server> server_;
    bool inside_ = false; // handler strand only
};

} // namespace orvel::test
