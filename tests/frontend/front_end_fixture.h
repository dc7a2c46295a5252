// The front end's scene-test fixture: the real client scenes, started from "Scene_Loader" with
// the fake clock, the platform fakes and the scripted messaging client.
#pragma once

#include "content/client_scenes.h"
#include "engine/ui_query.h"
#include "engine/ui_text.h"
#include "engine/ui_text_field.h"
#include "protocol/codes.h"
#include "session/client_fixture.h"
#include "session/options.h"

#include <gtest/gtest.h>

#include <string>

namespace orvel::test {

// ParamTable traffic is keyed by the raw operation byte, so every check on sent requests and every
// queued answer goes through this cast.
constexpr std::uint8_t Op(Request request) { return static_cast<std::uint8_t>(request); }

class FrontEndTest : public ClientFixture {
protected:
    // The scenes have to be registered before StartClient can load "Scene_Loader" by name.
    FrontEndTest() { content::RegisterClientScenes(engine); }

    // Loads the loader, runs until the front end has started and the session has connected.
    void StartClient(bool connect = true) {
        // The wait is bounded: at most 30 frames, then the assertion reports the scene that is
        // really active. With connect set to false the peer exists but has had no Connect status,
        // so a test can look at the screen before the session is up and queue that status itself.
        engine.Scenes().LoadScene("Scene_Loader");
        for (int i = 0; i < 30 && engine.Scenes().ActiveSceneName() != "Start_Scene"; ++i) Frames(1);
        ASSERT_EQ(engine.Scenes().ActiveSceneName(), "Start_Scene");
        Seconds(1.1f);
        ASSERT_NE(peer, nullptr);
        if (connect) {
            peer->QueueStatus(net::StatusCode::Connect);
            Frames(1);
        }
    }
    // The answer is only queued here; the single frame after it delivers it. The peer must exist,
    // so StartClient comes first.
    void Respond(Request operation, std::int16_t code, ParamTable parameters = {}) {
        peer->QueueResponse(Op(operation), code, std::move(parameters));
        Frames(1);
    }
    // The login and the password hash are saved before the start because the client sends its
    // Login request as soon as Connect arrives. Code 0 accepts it.
    void LogIn() {
        preferences.SetString("User_Login", "ivan@example.org");
        credentials.Store("User_Password", session::Options::GetStringHash("secret"));
        StartClient();
        Respond(Request::Login, 0);
    }

    engine::SceneObject* Obj(const std::string& path) {
        engine::SceneObject* object = engine::FindUiObject(engine, path);
        EXPECT_NE(object, nullptr) << path;
        return object;
    }
    bool Shown(const std::string& path) {
        engine::SceneObject* object = Obj(path);
        return object && engine::IsShown(*object);
    }
    std::string TextAt(const std::string& path) {
        engine::SceneObject* object = Obj(path);
        return object ? engine::VisibleText(*object).value_or("<none>") : "<missing>";
    }
    bool Press(const std::string& path) {
        engine::SceneObject* object = Obj(path);
        return object && engine::Click(*object);
    }
    void Type(const std::string& path, const std::string& text) {
        engine::SceneObject* object = Obj(path);
        ASSERT_TRUE(object && engine::TypeText(*object, text)) << path;
    }
    glm::vec4 PlaceholderColour(const std::string& path) {
        engine::SceneObject* object = Obj(path);
        return object->GetComponent<engine::TextField>()->placeholder->color;
    }
    // A hidden panel reads as "<hidden>", so text left in it from an earlier error cannot pass for
    // a new one.
    std::string ErrorShown() { return Shown("WiError") ? TextAt("ErrorText") : "<hidden>"; }
};

} // namespace orvel::test
