// The small managers of the scene flow: the manager of a scene that starts the session with the
// log console, the editor scene's manager, the Android permission asker, the Android background
// service starter, the location service's owner, the spinning loading indicator and the scene
// lighting switch. Each belongs to its scene and dies with it. Main thread only.
#pragma once

#include "engine/component.h"
#include "engine/ref.h"
#include "engine/routine.h"
#include "engine/scene_object.h"
#include "engine/ui_image.h"
#include "engine/ui_text.h"
#include "session/owners.h"
#include "session/photon_manager.h"

namespace orvel::session {

class Main_Scene_Manager final : public engine::Component {
public:
    engine::Ref<Photon_Manager> _Photon;
    OwnerSlot<LogConsoleOwner> _Chat;
    bool Never_Sleep = true;

    void Awake() override;
    void Start() override;
    // Loads "Game" at once, without the loading screen.
    void BU_Start();
};

class Builder_Scene_Manager final : public engine::Component {
public:
    engine::Ref<Photon_Manager> _Photon;
    engine::Ref<engine::SceneObject> _GUI;

    void Start() override;
};

class Android_Permision_Manager final : public engine::Component {
public:
    void Start() override;
    void OnApplicationFocus(bool has_focus) override;

private:
    engine::Routine AskCameraThenMicrophone();
};

class Service final : public engine::Component {
public:
    void Start() override;
    void sendActivityReference(const std::string& packageName);
    void startService();
};

class Sensors_Manager final : public engine::Component {
public:
    void Initialize() {}
    void OnApplicationQuit() override;
};

class Manager_Loader final : public engine::Component {
public:
    engine::Ref<engine::Text> Text_Loading;
    engine::Ref<engine::Image> Image_Loading;
    float Rotation_Speed = 90.0f;
    float Rotation_Z = 0.0f;

    void Update() override;
};

class Scene_Manager final : public engine::Component {
public:
    engine::Ref<engine::Component> _Vol_Light_Render;

    void Awake() override;
};

} // namespace orvel::session
