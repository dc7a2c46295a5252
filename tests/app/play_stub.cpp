/*
 * Plays a one-zone world for a client over loopback: OnRequest dispatches the client's messages,
 * and replies leave through Respond with an Ok code. A login is answered twice, with the login
 * reply and then Join_World. From then on a position update is tested against the zone's circle,
 * and zone messages go out only when the result differs from inside_. That flag is shared by all
 * connections, so the stub plays for one client at a time.
 */
#include "play_stub.h"

#include "protocol/codes.h"
#include "protocol/geo.h"

#include <glm/geometric.hpp>

#include <cmath>
#include <cstdio>

namespace orvel::test {

namespace {

// The height argument stays 0. Join_World's centre and ZoneCentreFix both come through here, so
// the two agree.
glm::vec3 Project(double lat, double lon) { return Client_Helper::Comon_To_World(Helper::GPS_To_Meters(lat, 0, lon)); }

ParamTable Point(glm::vec3 p) {
    ParamTable t;
    t.Set(Params::Position_X, p.x).Set(Params::Position_Y, p.y).Set(Params::Position_Z, p.z);
    return t;
}

// The rotation is the identity quaternion (0, 0, 0, 1); the enums travel as 32-bit integers.
ParamTable Item(std::int32_t id, Item_Type kind, Model_Type model, glm::vec3 p) {
    ParamTable t = Point(p);
    t.Set(Params::Item_ID, id)
        .Set(Params::Item_Type, static_cast<std::int32_t>(kind))
        .Set(Params::Model_Type, static_cast<std::int32_t>(model))
        .Set(Params::Rotation_X, 0.0f)
        .Set(Params::Rotation_Y, 0.0f)
        .Set(Params::Rotation_Z, 0.0f)
        .Set(Params::Rotation_W, 1.0f);
    return t;
}

} // namespace

PlayStub::PlayStub(PlayStubConfig config) : config_(config) {}
// The server calls back into this object, so it goes first, while the members its handlers touch
// still exist.
PlayStub::~PlayStub() { server_.reset(); }

bool PlayStub::Start(std::string& error) {
    net::ServerConfig config;
    // Port 0 lets the system pick a free port, which port() reports once the server runs.
    config.listen = "127.0.0.1:0";
    config.network_threads = 1;
    server_ = net::Server::Start(config, *this, error);
    return server_ != nullptr;
}

// Gives 0 before Start and after a failed Start.
std::uint16_t PlayStub::port() const { return server_ ? server_->port() : 0; }

std::string PlayStub::ZoneCentreFix() const {
    // Invert the projection numerically around the centre (a few metres are plenty).
    const glm::vec3 centre = Project(config_.centre_lat, config_.centre_lon);
    // The slope is measured over one small step and applied linearly. If 1e-4 degrees north moved
    // z by 11, a zone at z = 30 would lie 30 / 11 * 1e-4, about 0.00027 degrees, north. Dividing
    // by the measured step also carries the sign of the axis.
    const double step = 1e-4;
    const glm::vec3 east = Project(config_.centre_lat, config_.centre_lon + step) - centre;
    const glm::vec3 north = Project(config_.centre_lat + step, config_.centre_lon) - centre;
    const double lat = config_.centre_lat + config_.zone_centre.z / north.z * step;
    const double lon = config_.centre_lon + config_.zone_centre.x / east.x * step;
    char text[64];
    std::snprintf(text, sizeof text, "%.7f,%.7f", lat, lon);
    return text;
}

void PlayStub::OnConnected(net::ConnectionId, const std::string&, const std::string&) {}
// Without this reset, a next client starting inside the zone would get no Enter_Zone.
void PlayStub::OnDisconnected(net::ConnectionId) { inside_ = false; }

void PlayStub::Respond(net::ConnectionId id, std::uint8_t operation, ParamTable parameters) {
    wire::Response response;
    response.operation = operation;
    response.return_code = static_cast<std::int16_t>(Return_Code::Ok);
    response.params = std::move(parameters);
    server_->Send(id, wire::Frame{std::move(response)});
}

// Items are placed relative to the zone centre, so they move with the config. With the default
// centre at z = 30 and half length 5, the start lies at z = 25 and the end at z = 35.
ParamTable PlayStub::ZoneContent() const {
    const glm::vec3 c = config_.zone_centre;
    ParamTable items;
    ParamTable boss = Item(100, Item_Type::Boss, Model_Type::Lizard, c + glm::vec3(0.0f, 0.0f, 2.0f));
    boss.Set(Params::Primitive_Type, static_cast<std::int32_t>(Words::Sphere)).Set(Params::Radius, 1.5f);
    items.Set(0, boss);
    items.Set(1, Item(101, Item_Type::Crystall, Model_Type::Crystall, c + glm::vec3(1.3f, 0.0f, -1.5f)));
    items.Set(2, Item(102, Item_Type::Crystall, Model_Type::Crystall, c + glm::vec3(-1.4f, 0.0f, -0.5f)));
    items.Set(3, Item(103, Item_Type::Beacon, Model_Type::Beacon, c + glm::vec3(2.2f, 0.0f, 3.5f)));
    ParamTable zone = Point(c);
    zone.Set(Params::Zone_ID, 1)
        .Set(Params::Rotation_Y, 0.0f)
        .Set(Params::Start, Point(c - glm::vec3(0.0f, 0.0f, config_.zone_half_length)))
        .Set(Params::End, Point(c + glm::vec3(0.0f, 0.0f, config_.zone_half_length)))
        .Set(Params::Model, 8)
        .Set(Params::Items, items);
    return zone;
}

void PlayStub::OnRequest(net::ConnectionId id, wire::Request request) {
    const auto op = static_cast<Request>(request.operation);
    switch (op) {
    case Request::Login: {
        server_->SetLoggedIn(id, true);
        Respond(id, request.operation, {});
        const glm::vec3 centre = Project(config_.centre_lat, config_.centre_lon);
        ParamTable zones;
        ParamTable zone = Point(config_.zone_centre);
        zone.Set(Params::CheckPointName, std::string("Набережная")).Set(Params::Visible, 1);
        // The key 1 is the same number ZoneContent sends as Zone_ID.
        zones.Set(1, zone);
        ParamTable join;
        join.Set(Params::Item_ID, 7)
            .Set(Params::World_ID, 1)
            .Set(Params::World_Center_X, centre.x)
            .Set(Params::World_Center_Y, centre.y)
            .Set(Params::World_Center_Z, centre.z)
            .Set(Params::Map_Min_X, -1200.0f)
            .Set(Params::Map_Min_Z, -1100.0f)
            .Set(Params::Map_Max_X, 1200.0f)
            .Set(Params::Map_Max_Z, 1100.0f)
            .Set(Params::Event_Zones, zones);
        // Pushed straight after the login reply, without the client asking for it.
        Respond(id, static_cast<std::uint8_t>(Request::Join_World), std::move(join));
        break;
    }
    case Request::Update_Position: {
        ++positions;
        const auto x = request.params.Get<float>(Params::Position_X);
        const auto z = request.params.Get<float>(Params::Position_Z);
        // An update lacking a coordinate is counted, but leaves inside_ as it was.
        if (!x || !z) break;
        const glm::vec3 d = glm::vec3(*x, 0.0f, *z) - config_.zone_centre;
        // Height is ignored and the border counts as inside. With the default zone at (20, 30) and
        // radius 8, (26, 35) is 7.8 away and inside, (26, 36) is 8.5 away and outside.
        const bool inside = glm::length(glm::vec3(d.x, 0.0f, d.z)) <= config_.zone_radius;
        if (inside && !inside_) {
            ++enters;
            Respond(id, static_cast<std::uint8_t>(Request::Enter_Zone), ParamTable{}.Set(Params::Model, 8).Set(Params::Interactive, 1));
            Respond(id, static_cast<std::uint8_t>(Request::World_Content), ZoneContent());
        } else if (!inside && inside_) {
            ++leaves;
            Respond(id, static_cast<std::uint8_t>(Request::Leave_Zone), {});
        }
        inside_ = inside;
        break;
    }
    case Request::Update_Distance: ++distance_points; break;
    case Request::LeaveRace: Respond(id, request.operation, {}); break;
    default: break;
    }
}

} // namespace orvel::test
