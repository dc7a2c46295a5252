// The race-play scene-test fixture: the client logged in through the front end, then the real
// "Game" scene loaded, with a fake world part (items by id, a camera body, a zone), the fake
// radio and the desktop vibrator.
#pragma once

#include "engine/collider.h"
#include "frontend/front_end_fixture.h"
#include "platform/radio.h"
#include "platform/vibration.h"
#include "race/audio_manager.h"
#include "race/game_scene_manager.h"
#include "session/photon_manager.h"
#include "session/scene_loader.h"

#include <map>

namespace orvel::test {

// Tests drive the race scene from two sides. Server replies and events enter through the peer by
// way of Stats and Event, while whatever the scene would ask of the world comes from FakeWorld's
// public fields, which a test sets directly. World commands such as Create_Item do nothing here,
// so an item exists only once AddItem has put it in. RaceTest::SetUp has to finish first: it fills
// manager and world, then clears the sent requests and marks the sounds already played, so that a
// test sees only what it caused itself.
class FakeWorld final : public engine::Component, public session::WorldOwner {
public:
    session::GameState state = session::GameState::Map;
    std::map<std::int32_t, engine::Ref<engine::SceneObject>> items;
    std::map<const engine::SceneObject*, session::ItemInfo> kinds;
    engine::Ref<engine::SceneObject> camera, body, zone, environment;
    std::string distance_text;

    // Takes the scene's world-owner slot; OnDestroy gives it back, so the slot is not left with a
    // destroyed component.
    void Awake() override { session::Owners::world.Fill(*this, *this); }
    void OnDestroy() override { session::Owners::world.Release(*this); }
    session::GameState Game_State() const override { return state; }
    void Activate_Map() override {}
    void Set_Zone_Items(const ParamTable&) override {}
    void Enter_Zone(const net::OperationResponse&) override {}
    void Leave_Zone() override {}
    void Create_Item(const ParamTable&) override {}
    void Item_Transform_Update(const net::EventData&) override {}
    void Remove_Item(const net::EventData&) override {}
    void Create_Radiation(const net::EventData&) override {}
    engine::SceneObject* Find_Item_Object(std::int32_t ID) const override {
        auto found = items.find(ID);
        return found == items.end() ? nullptr : found->second.Get();
    }
    std::optional<session::ItemInfo> Item_Of(const engine::SceneObject& object) const override {
        // Climbs from the object through its parents, so a hit on a child part still resolves to
        // its item. The object itself is looked up first, and the nearest registered ancestor
        // wins.
        for (const engine::SceneObject* at = &object; at; at = at->Parent()) {
            if (auto found = kinds.find(at); found != kinds.end()) return found->second;
        }
        return std::nullopt;
    }
    engine::SceneObject* User_Camera_Object() const override { return camera.Get(); }
    engine::SceneObject* User_Body_Object() const override { return body.Get(); }
    engine::SceneObject* Current_Zone_Object() const override { return zone.Get(); }
    engine::SceneObject* Current_Environment_Object() const override { return environment.Get(); }
    void Set_Distance_Text(const std::string& text) override { distance_text = text; }

    // An item object with that id and kind.
    engine::SceneObject* AddItem(std::int32_t id, Item_Type kind, const std::string& name) {
        engine::SceneObject* object = GetEngine().CreateObject(name);
        // Both maps are needed: items answers id to object, kinds answers object to id and kind.
        // Reusing an id replaces the items entry, but the earlier object stays in kinds.
        items[id] = engine::Ref<engine::SceneObject>(object);
        kinds[object] = {id, kind};
        return object;
    }
};

class RaceTest : public FrontEndTest {
protected:
    RaceTest() {
        services.radio = &radio;
        services.vibrator = &vibrator;
        // The lambda reads wall_start at each call and adds the game time cut to whole
        // milliseconds: 2.5 game seconds after a 10:00:00 start reads as 10:00:02.500.
        services.config.Radio_Stream_Url = "http://127.0.0.1:8000/radio.mp3";
        // A fixed local wall clock, moved with the game clock.
        engine.GetClock().SetWallClock([this] { return wall_start + std::chrono::milliseconds(static_cast<long long>(engine.GetClock().TimeAsDouble() * 1000.0)); });
    }

    // The scene's components reach the radio while they are destroyed.
    ~RaceTest() override { engine_storage.reset(); }

    void SetUp() override {
        LogIn();
        session::LoadSceneThroughLoader("Game");
        // Loading goes on over several frames. The limit of 60 makes a load that never ends fail
        // at the assert below instead of hanging.
        for (int i = 0; i < 60 && engine.Scenes().ActiveSceneName() != "Game"; ++i) Frames(1);
        ASSERT_EQ(engine.Scenes().ActiveSceneName(), "Game");
        Frames(2);
        manager = race::Game_Scene_Manager::Inst.Get();
        ASSERT_NE(manager, nullptr);
        world = engine.CreateObject("Builder")->AddComponent<FakeWorld>();
        engine::SceneObject* zone = engine.CreateObject("Zone");
        world->zone = engine::Ref<engine::SceneObject>(zone);
        engine::SceneObject* body = engine.CreateObject("User_Body");
        body->SetTag("MainCamera");
        body->AddComponent<engine::SphereCollider>(0.5f);
        world->body = engine::Ref<engine::SceneObject>(body);
        // One object serves as both body and camera, so moving either moves the other.
        world->camera = world->body;
        // Drops the requests sent during login and loading; the next line does the same for
        // sounds.
        peer->sent.clear();
        sounds_seen = Sounds().size();
    }

    void Stats(ParamTable table) { Respond(Request::Stats, 0, std::move(table)); }
    void Event(EventCode code, ParamTable table) {
        // The event is only queued here; the frame that follows lets the client take it in before
        // the test goes on.
        peer->QueueEvent(static_cast<std::uint8_t>(code), std::move(table));
        Frames(1);
    }
    static ParamTable TimeOfDay(int h, int m, int s) {
        ParamTable t;
        t.Set(Params::Hours, std::int32_t{h}).Set(Params::Minutes, std::int32_t{m}).Set(Params::Seconds, std::int32_t{s});
        return t;
    }
    const std::deque<race::PlayedSound>& Sounds() const { return race::AudioManager::Inst->History(); }
    // The sounds played since the last call (or the scene start).
    std::vector<std::string> NewSounds() {
        std::vector<std::string> names;
        const auto& all = Sounds();
        // Starts at the mark left by the previous call, then moves the mark to the end. With 3
        // sounds seen and 5 in the history it returns entries 3 and 4, and a second call returns
        // nothing. This counts on the history only growing.
        for (std::size_t i = sounds_seen; i < all.size(); ++i) names.emplace_back(race::ToString(all[i].name));
        sounds_seen = all.size();
        return names;
    }

    // Members of this class are destroyed before those of the base, which holds the engine; that
    // is why the destructor resets engine_storage while the radio is still alive.
    FakeRadioPlayer radio;
    DesktopVibrator vibrator;
    std::chrono::system_clock::time_point wall_start = [] {
        std::tm local{};
        // tm_year counts from 1900 and tm_mon from 0, so 126 is 2026 and 11 is the twelfth month.
        // The -1 in tm_isdst leaves it to mktime to work out daylight saving.
        local.tm_year = 126;
        local.tm_mon = 11;
        local.tm_mday = 24;
        local.tm_hour = 10;
        local.tm_isdst = -1;
        return std::chrono::system_clock::from_time_t(std::mktime(&local));
    }();
    // Not owned: manager and world belong to the engine, are set in SetUp, and must not be used
    // once engine_storage is reset.
    race::Game_Scene_Manager* manager = nullptr;
    FakeWorld* world = nullptr;
    std::size_t sounds_seen = 0;
};

} // namespace orvel::test
