// The race scene's test fixture: the real client scenes with the fake clock, the platform fakes
// (location, vibration, simulated AR tracking) and the scripted messaging client; the client logs
// in and joins the demo world, whose Join_World answer opens "Game".
#pragma once

#include "frontend/front_end_fixture.h"
#include "platform/ar.h"
#include "platform/vibration.h"
#include "protocol/geo.h"
#include "session/owners.h"
#include "world/builder.h"
#include "world/record_reader.h"

#include <gmock/gmock.h>
#include <glm/geometric.hpp>

#include <string>
#include <vector>

namespace orvel::test {

// The demo world's centre and bounds (content/content.json).
constexpr double kCentreLat = 55.7290, kCentreLon = 37.6010;

MATCHER_P(Near, expected, "") { return glm::length(arg - expected) < 1e-3f; }

inline glm::vec3 Project(double lat, double lon) {
    return Client_Helper::Comon_To_World(Helper::GPS_To_Meters(lat, 0, lon));
}

inline ParamTable PointTable(glm::vec3 p) {
    ParamTable t;
    t.Set(Params::Position_X, p.x).Set(Params::Position_Y, p.y).Set(Params::Position_Z, p.z);
    return t;
}

inline glm::vec3 SentPoint(const SentRequest& request) {
    return {request.parameters.Get<float>(Params::Position_X).value_or(-1e9f),
            request.parameters.Get<float>(Params::Position_Y).value_or(-1e9f),
            request.parameters.Get<float>(Params::Position_Z).value_or(-1e9f)};
}

// An item record of the zone content.
inline ParamTable ItemRecord(std::int32_t id, Item_Type kind, glm::vec3 position) {
    ParamTable t = PointTable(position);
    t.Set(Params::Item_ID, id)
        .Set(Params::Item_Type, static_cast<std::int32_t>(kind))
        .Set(Params::Model_Type, static_cast<std::int32_t>(Model_Type::Null))
        .Set(Params::Rotation_X, 0.0f)
        .Set(Params::Rotation_Y, 0.0f)
        .Set(Params::Rotation_Z, 0.0f)
        .Set(Params::Rotation_W, 1.0f);
    return t;
}

class WorldTest : public FrontEndTest {
protected:
    static constexpr std::int32_t kMyId = 77;

    WorldTest() {
        services.vibrator = &vibrator;
        services.ar = &ar;
    }
    // The scene's AR session stops its tracking when it is destroyed: the engine goes first.
    ~WorldTest() override { engine_storage.reset(); }

    glm::vec3 Centre() const { return Project(kCentreLat, kCentreLon); }

    ParamTable EventZones() {
        ParamTable zones;
        ParamTable first = PointTable({100.0f, 0.0f, 200.0f});
        first.Set(Params::Start, PointTable({90.0f, 0.0f, 190.0f}))
            .Set(Params::End, PointTable({110.0f, 0.0f, 210.0f}))
            .Set(Params::CheckPointName, std::string("Главный вход"))
            .Set(Params::Visible, 1);
        ParamTable second = PointTable({-300.0f, 0.0f, -100.0f});
        second.Set(Params::CheckPointName, std::string("Набережная")).Set(Params::Visible, 1);
        ParamTable hidden = PointTable({0.0f, 0.0f, 0.0f});
        hidden.Set(Params::CheckPointName, std::string("")).Set(Params::Visible, 0);
        zones.Set(0, first).Set(1, second).Set(3, hidden);
        return zones;
    }

    ParamTable JoinWorld(std::int32_t world_id = 1) {
        const glm::vec3 c = Centre();
        const glm::vec3 sw = Project(55.7235, 37.5900) - c;
        const glm::vec3 ne = Project(55.7345, 37.6120) - c;
        ParamTable t;
        t.Set(Params::Item_ID, kMyId)
            .Set(Params::World_ID, world_id)
            .Set(Params::World_Center_X, c.x)
            .Set(Params::World_Center_Y, c.y)
            .Set(Params::World_Center_Z, c.z)
            .Set(Params::Map_Min_X, sw.x)
            .Set(Params::Map_Min_Z, sw.z)
            .Set(Params::Map_Max_X, ne.x)
            .Set(Params::Map_Max_Z, ne.z)
            .Set(Params::Event_Zones, EventZones());
        return t;
    }

    // A zone at (10, 5, 20) turned by -30 degrees, model 8, entry (0,0,0), end (30,0,40), with a
    // boss sphere of radius 1.5 (id 100) and a crystal (id 101).
    ParamTable ZoneContent(std::int32_t zone_id = 5) {
        ParamTable zone = PointTable({10.0f, 5.0f, 20.0f});
        ParamTable items;
        ParamTable boss = ItemRecord(100, Item_Type::Boss, {10.0f, 5.0f, 26.0f});
        boss.Set(Params::Primitive_Type, static_cast<std::int32_t>(Words::Sphere)).Set(Params::Radius, 1.5f);
        items.Set(0, boss).Set(1, ItemRecord(101, Item_Type::Crystall, {12.0f, 5.0f, 22.0f}));
        zone.Set(Params::Zone_ID, zone_id)
            .Set(Params::Rotation_Y, -30.0f)
            .Set(Params::Start, PointTable({0.0f, 0.0f, 0.0f}))
            .Set(Params::End, PointTable({30.0f, 0.0f, 40.0f}))
            .Set(Params::Model, 8)
            .Set(Params::Items, items);
        return zone;
    }

    // Frames of 1/30 s with the simulated tracker advanced, as the program's loop does.
    void Run(float seconds) {
        const int frames = static_cast<int>(seconds * 30.0f + 0.5f);
        for (int i = 0; i < frames; ++i) {
            ar.Update(1.0f / 30.0f);
            engine.Tick(1.0f / 30.0f);
        }
    }

    // Logs in and joins: the race scene runs with the world part started.
    void JoinRace(std::int32_t world_id = 1) {
        LogIn();
        Respond(Request::Join_World, 0, JoinWorld(world_id));
        for (int i = 0; i < 60 && !(engine.Scenes().ActiveSceneName() == "Game" && world::Builder::Inst); ++i) Run(1.0f / 30.0f);
        ASSERT_EQ(engine.Scenes().ActiveSceneName(), "Game");
        ASSERT_TRUE(world::Builder::Inst);
        Run(2.0f / 30.0f);
        peer->sent.clear();
    }

    world::Builder& World() { return *world::Builder::Inst; }
    std::vector<SentRequest> Sent(Request op) const { return peer->SentOf(Op(op)); }
    void Fix(glm::vec3 offset_from_centre) {
        // The fake takes degrees: walk the offset back through the projection's scale.
        const double lon = kCentreLon + offset_from_centre.x / (MercatorProjection::R_MAJOR * MercatorProjection::DEG2RAD);
        const double lat_step = 1e-5;
        const double dz = (Project(kCentreLat + lat_step, kCentreLon) - Centre()).z / lat_step;
        location.SetFix(static_cast<float>(kCentreLat + offset_from_centre.z / dz), static_cast<float>(lon));
    }
    void Event(std::uint8_t code, ParamTable parameters) {
        peer->QueueEvent(code, std::move(parameters));
        Run(1.0f / 30.0f);
    }

    DesktopVibrator vibrator;
    SimulatedArService ar;
};

} // namespace orvel::test
