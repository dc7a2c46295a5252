// The fixture of the client's scene tests: an engine driven by hand, the platform fakes, a
// scripted messaging client made at the first connect attempt, and a log recorder.
#pragma once

#include "engine/engine.h"
#include "platform/android_bridge.h"
#include "platform/credentials.h"
#include "platform/location.h"
#include "platform/log.h"
#include "platform/permissions.h"
#include "platform/preferences.h"
#include "platform/vibration.h"
#include "session/client_services.h"
#include "session/scripted_peer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace orvel::test {

class ClientFixture : public ::testing::Test {
protected:
    ClientFixture() {
        services.preferences = &preferences;
        services.credentials = &credentials;
        services.location = &location;
        services.permissions = &permissions;
        services.android = &android;
        services.config.Main_Host = "127.0.0.1:5055";
        services.config.Test_Host = "127.0.0.1:5056";
        services.create_peer = [this](net::PeerListener& listener) {
            auto made = std::make_unique<ScriptedPeer>(listener);
            peer = made.get();
            ++peers_made;
            return made;
        };
        InstallServices(&services);
        log_subscription = Log::Subscribe([this](const LogLine& line) { log.push_back(line.text); });
        Log::SetStderr(false);
    }
    ~ClientFixture() override {
        engine_storage.reset(); // components' OnDestroy may still reach the services
        Log::Unsubscribe(log_subscription);
        Log::SetStderr(true);
        InstallServices(nullptr);
    }

    void Frames(int count, float dt = 1.0f / 30.0f) {
        for (int i = 0; i < count; ++i) engine.Tick(dt);
    }
    // Frames of 1/30 s until seconds of game time have passed.
    void Seconds(float seconds) { Frames(static_cast<int>(seconds * 30.0f + 0.5f)); }
    bool Logged(const std::string& text) const { return std::find(log.begin(), log.end(), text) != log.end(); }
    int LoggedCount(const std::string& text) const {
        return static_cast<int>(std::count(log.begin(), log.end(), text));
    }

    MemoryPreferences preferences;
    MemoryCredentialStore credentials;
    FakeLocationService location;
    DesktopPermissions permissions;
    DesktopAndroidBridge android;
    ClientServices services;
    std::unique_ptr<engine::Engine> engine_storage = std::make_unique<engine::Engine>();
    engine::Engine& engine = *engine_storage;
    ScriptedPeer* peer = nullptr;
    int peers_made = 0;
    std::vector<std::string> log;
    Log::SubscriptionId log_subscription = 0;
};

} // namespace orvel::test
