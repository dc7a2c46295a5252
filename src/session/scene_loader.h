// Scene_Loader: the loading screen. The loader scene's copy publishes itself in Inst, survives
// every scene change and loads "Start_Scene"; Load_Scene(name) shows the background and the bar,
// loads the scene asynchronously and fills the bar with the progress, then hides both. The
// background, bar and pictures are configured on the loader's own (persistent) object tree.
// Main thread only.
#pragma once

#include "engine/component.h"
#include "engine/instance_slot.h"
#include "engine/picture.h"
#include "engine/ref.h"
#include "engine/routine.h"
#include "engine/scene_object.h"
#include "engine/ui_image.h"

#include <memory>
#include <set>
#include <string>

namespace orvel::session {

inline constexpr const char* kSceneLoader = "Scene_Loader";
inline constexpr const char* kStartScene = "Start_Scene";
inline constexpr const char* kGameScene = "Game";
inline constexpr const char* kTrainScene = "TrainScene";
inline constexpr const char* kBuilderScene = "Builder";
inline constexpr const char* kPingGpsScene = "PingGPS";
inline constexpr const char* kAdminConsoleScene = "Admin_Console";

class Scene_Loader final : public engine::Component, public engine::InstanceSlot<Scene_Loader> {
public:
    engine::Ref<engine::SceneObject> GO_BackGround;
    engine::Ref<engine::SceneObject> GO_Slider;
    engine::Ref<engine::Image> Loading_Slider;
    engine::Ref<engine::Image> Image_BackGround;
    engine::PictureRef No_Spider_Sprite;
    engine::PictureRef Spider_Sprite;
    // The scene the loader opens when it starts.
    std::string first_scene = kStartScene;

    void Start() override;
    // A scene asked for again while its load is still running is not loaded twice.
    void Load_Scene(const std::string& Scene_Name);
    engine::Routine Async_Load_Scene(std::string Scene_Name);

private:
    // The scenes whose load routine is running. Each routine takes its name out when it ends for any
    // reason (finished, stopped, or freed with this component), so the set is shared with them.
    std::shared_ptr<std::set<std::string>> loading_ = std::make_shared<std::set<std::string>>();
};

// Loads a scene through the loader's loading screen, or at once when no loader exists.
void LoadSceneThroughLoader(const std::string& Scene_Name);

} // namespace orvel::session
