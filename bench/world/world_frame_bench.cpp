// The race scene's frame in the headless build (µs per frame): the real "Game" scene reached
// through the loader and a Join_World answer, with 256 event-zone markers on the map; the map view
// with a walking player (a position every 0.25 s), and the AR view with a zone of 256 items on the
// found plane and the tracked phone walking, then the same with 100 item events a frame.
#include "content/client_scenes.h"
#include "engine/engine.h"
#include "platform/android_bridge.h"
#include "platform/ar.h"
#include "platform/credentials.h"
#include "platform/location.h"
#include "platform/log.h"
#include "platform/permissions.h"
#include "platform/preferences.h"
#include "platform/vibration.h"
#include "protocol/event_codes.h"
#include "protocol/geo.h"
#include "session/client_services.h"
#include "session/photon_manager.h"
#include "session/scripted_peer.h"
#include "world/builder.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace orvel {
namespace {

// Brings the real client up to the race scene with fake platform services, then measures what one
// frame of it costs. Server answers are queued by hand on a scripted peer and take effect in the
// frames that follow, so set-up is a chain of queue, then run frames, then check. Both benchmarks
// build a fresh scene, test that it is ready, and change one input before each timed frame: the
// location fix, or the camera pose with queued item events. The AR benchmark must also open its
// zone first.
ParamTable Point(glm::vec3 p) {
    ParamTable t;
    t.Set(Params::Position_X, p.x).Set(Params::Position_Y, p.y).Set(Params::Position_Z, p.z);
    return t;
}

class RaceScene {
public:
    RaceScene() {
        Log::SetStderr(false);
        services.preferences = &preferences;
        services.credentials = &credentials;
        services.location = &location;
        services.vibrator = &vibrator;
        services.permissions = &permissions;
        services.android = &android;
        services.ar = &ar;
        // The caller gets ownership; the raw pointer kept here is only for queuing answers and
        // reading what was sent. A second call would move it to the newer peer.
        services.create_peer = [this](net::PeerListener& listener) {
            auto made = std::make_unique<test::ScriptedPeer>(listener);
            peer = made.get();
            return made;
        };
        // Installed before the engine exists and the first scene loads, so the services are in
        // place when a scene first asks for them.
        InstallServices(&services);
        engine = std::make_unique<engine::Engine>();
        content::RegisterClientScenes(*engine);
        engine->Scenes().LoadScene("Scene_Loader");
        // The waits are bounded, here to 60 frames or 2 s of simulated time, so a scene that never
        // comes cannot hang the benchmark.
        for (int i = 0; i < 60 && engine->Scenes().ActiveSceneName() != "Start_Scene"; ++i) Frame();
        for (int i = 0; i < 40; ++i) Frame();
        // With no peer, nothing can be answered; the benchmarks learn of it through Ready().
        if (!peer) return;
        peer->QueueStatus(net::StatusCode::Connect);
        Frame();
        const glm::vec3 centre = Client_Helper::Comon_To_World(Helper::GPS_To_Meters(55.729, 0, 37.601));
        ParamTable zones;
        for (int k = 0; k < 256; ++k) {
            const float a = static_cast<float>(k) * 0.1f;
            // Markers sit on a circle of radius 800, inside the map bounds sent below. Steps of
            // 0.1 rad make about four turns over 256 markers, starting at (800, 0, 0).
            ParamTable zone = Point({std::cos(a) * 800.0f, 0.0f, std::sin(a) * 800.0f});
            zone.Set(Params::CheckPointName, std::string("zone")).Set(Params::Visible, 1);
            // The key is one byte, so 256 entries is the limit: a further one would wrap to key 0
            // and replace the first.
            zones.Set(static_cast<std::uint8_t>(k), zone);
        }
        ParamTable join;
        join.Set(Params::Item_ID, 7).Set(Params::World_ID, 1)
            .Set(Params::World_Center_X, centre.x).Set(Params::World_Center_Y, centre.y).Set(Params::World_Center_Z, centre.z)
            .Set(Params::Map_Min_X, -1200.0f).Set(Params::Map_Min_Z, -1100.0f)
            .Set(Params::Map_Max_X, 1200.0f).Set(Params::Map_Max_Z, 1100.0f)
            .Set(Params::Event_Zones, zones);
        peer->QueueResponse(static_cast<std::uint8_t>(Request::Join_World), 0, join);
        for (int i = 0; i < 60 && !world::Builder::Inst; ++i) Frame();
        Frame();
        // The same coordinates as the world centre above, so the player starts in the middle of
        // the map.
        location.SetFix(55.729f, 37.601f);
    }
    // The engine goes first, while the services its scenes may use are still installed.
    ~RaceScene() {
        engine.reset();
        InstallServices(nullptr);
        Log::SetStderr(true);
    }

    bool Ready() const { return world::Builder::Inst.Get() != nullptr; }

    // Needs a ready scene. Items lie on 16 rings of radius 2 to 17 around (0, 0, 20), so item 17
    // has radius 3. A timeout in the last loop is silent; the caller checks the item count.
    void OpenZone() {
        ParamTable items;
        for (int i = 0; i < 256; ++i) {
            const float a = static_cast<float>(i) * 0.7f, r = 2.0f + static_cast<float>(i % 16);
            ParamTable item = Point({std::cos(a) * r, 0.0f, 20.0f + std::sin(a) * r});
            item.Set(Params::Item_ID, 1000 + i)
                .Set(Params::Item_Type, static_cast<std::int32_t>(i % 3 == 0 ? Item_Type::Crystall : Item_Type::Ant))
                .Set(Params::Model_Type, static_cast<std::int32_t>(Model_Type::Null))
                .Set(Params::Rotation_X, 0.0f).Set(Params::Rotation_Y, 0.0f).Set(Params::Rotation_Z, 0.0f)
                .Set(Params::Rotation_W, 1.0f);
            items.Set(static_cast<std::uint8_t>(i), item);
        }
        ParamTable zone = Point({0.0f, 0.0f, 20.0f});
        zone.Set(Params::Zone_ID, 1).Set(Params::Rotation_Y, 10.0f)
            .Set(Params::Start, Point({0.0f, 0.0f, 5.0f})).Set(Params::End, Point({0.0f, 0.0f, 35.0f}))
            .Set(Params::Model, 8).Set(Params::Items, items);
        peer->QueueResponse(static_cast<std::uint8_t>(Request::World_Content), 0, zone);
        Frame();
        world::Builder::Inst->Activate_ARCore();
        for (int i = 0; i < 120 && world::Builder::Inst->ARCore_Scenario != world::ARCoreScenario::Send_Camera_Position; ++i)
            Frame();
    }

    // AR moves before the engine ticks, so the tick sees this frame's pose. The sent list is
    // emptied now and then to keep memory flat over long runs.
    void Frame() {
        ar.Update(kDt);
        engine->Tick(kDt);
        if (peer && peer->sent.size() > 1024) peer->sent.clear();
    }

    // A fixed step keeps simulated time independent of how fast the machine runs the frames.
    static constexpr float kDt = 1.0f / 30.0f;
    MemoryPreferences preferences;
    MemoryCredentialStore credentials;
    FakeLocationService location;
    DesktopVibrator vibrator;
    DesktopPermissions permissions;
    DesktopAndroidBridge android;
    SimulatedArService ar;
    // Holds plain pointers to the members above, and its peer factory captures this, so the object
    // must stay where it was built.
    ClientServices services;
    std::unique_ptr<engine::Engine> engine;
    test::ScriptedPeer* peer = nullptr;
};

void BM_RaceSceneMapFrame(benchmark::State& state) {
    RaceScene scene;
    if (!scene.Ready()) {
        state.SkipWithError("the race scene did not start");
        return;
    }
    float step = 0.0f;
    for (auto _ : state) {
        step += 1.0f;
        // Neighbouring floats near 55.7 are about 3.8e-6 apart, so steps of 1e-6 change the
        // latitude roughly once in four frames.
        scene.location.SetFix(55.729f + step * 1e-6f, 37.601f);
        scene.Frame();
    }
    state.counters["markers"] = 256;
}
BENCHMARK(BM_RaceSceneMapFrame)->Unit(benchmark::kMicrosecond);

// The AR frame, with state.range(0) events arriving each frame: item moves and turns spread over
// the zone's items, as a busy race sends them.
void BM_RaceSceneArFrame(benchmark::State& state) {
    RaceScene scene;
    if (!scene.Ready()) {
        state.SkipWithError("the race scene did not start");
        return;
    }
    scene.OpenZone();
    if (world::Builder::Inst->LIST_Items.size() != 256) {
        state.SkipWithError("the zone did not open with 256 items");
        return;
    }
    std::vector<ParamTable> moves;
    for (int i = 0; i < 256; ++i) {
        // Radii are 0.5 larger than in OpenZone, so an item's first event really moves it. The
        // rotation is a turn of about 45 degrees around Y.
        const float a = static_cast<float>(i) * 0.7f, r = 2.5f + static_cast<float>(i % 16);
        ParamTable move = Point({std::cos(a) * r, 0.0f, 20.0f + std::sin(a) * r});
        move.Set(Params::Item_ID, 1000 + i).Set(Params::Rotation_X, 0.0f).Set(Params::Rotation_Y, 0.38f)
            .Set(Params::Rotation_Z, 0.0f).Set(Params::Rotation_W, 0.92f);
        moves.push_back(std::move(move));
    }
    const auto events = state.range(0);
    int frame = 0, next = 0;
    for (auto _ : state) {
        if (events > 0) {
            // Queuing is left out of the timing; delivering and applying the events happens in
            // Frame() and is counted.
            state.PauseTiming();
            // 7 and 256 share no factor, so every item gets its turn before one repeats. After 100
            // events from 0, the next frame goes on at 700 % 256 = 188.
            for (std::int64_t e = 0; e < events; ++e, next = (next + 7) % 256)
                scene.peer->QueueEvent(static_cast<std::uint8_t>(EventCode::EV_Item_Transform),
                                       moves[static_cast<std::size_t>(next)]);
            state.ResumeTiming();
        }
        // The z step changes sign every 30 frames, so the steps sum to zero over 60.
        scene.ar.MoveCamera({0.0f, 0.0f, (++frame % 60) < 30 ? 0.05f : -0.05f}, 0.5f, 0.0f);
        scene.Frame();
    }
    state.counters["items"] = 256;
    state.counters["events"] = static_cast<double>(events);
}
// The run with 0 events is the baseline; the difference to the other is the cost of 100 events.
BENCHMARK(BM_RaceSceneArFrame)->Arg(0)->Arg(100)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace orvel

BENCHMARK_MAIN();
