#include "session/scene_loader.h"

#include "engine/engine.h"
#include "platform/log.h"

#include <utility>

namespace orvel::session {
namespace {

// Marks a scene as loading for as long as the routine frame holding it lives.
class LoadingMark {
public:
    LoadingMark(std::shared_ptr<std::set<std::string>> names, std::string name)
        : names_(std::move(names)), name_(std::move(name)) {
        names_->insert(name_);
    }
    ~LoadingMark() { names_->erase(name_); }
    LoadingMark(const LoadingMark&) = delete;
    LoadingMark& operator=(const LoadingMark&) = delete;

private:
    std::shared_ptr<std::set<std::string>> names_;
    std::string name_;
};

} // namespace

void Scene_Loader::Start() {
    if (!ClaimInst(engine::Survive::SceneChanges)) return;
    Load_Scene(first_scene);
}

void Scene_Loader::Load_Scene(const std::string& Scene_Name) {
    // A load queued by a routine that has since stopped still runs: it counts too.
    if (loading_->contains(Scene_Name) || GetEngine().Scenes().IsLoading(Scene_Name)) {
        LogDebug("Scene_Loader: " + Scene_Name + " is already loading");
        return;
    }
    StartRoutine(Async_Load_Scene(Scene_Name));
}

engine::Routine Scene_Loader::Async_Load_Scene(std::string Scene_Name) {
    const LoadingMark mark(loading_, Scene_Name);
    if (Image_BackGround) Image_BackGround->sprite = Scene_Name == kStartScene ? No_Spider_Sprite : Spider_Sprite;
    if (GO_BackGround) GO_BackGround->SetActive(true);
    if (GO_Slider) GO_Slider->SetActive(true);
    co_await engine::WaitSeconds{0.0f};
    auto operation = GetEngine().Scenes().LoadSceneAsync(Scene_Name);
    while (true) {
        co_await engine::NextFrame{};
        // A scene that does not exist fails at once (the scene manager logs it): the loading
        // screen comes down and the current scene stays.
        if (operation->IsDone() || operation->Failed()) {
            if (GO_BackGround) GO_BackGround->SetActive(false);
            if (GO_Slider) GO_Slider->SetActive(false);
            if (Loading_Slider) Loading_Slider->SetFillAmount(0.0f);
            co_return;
        }
        if (Loading_Slider) Loading_Slider->SetFillAmount(operation->Progress() / 0.9f);
    }
}

void LoadSceneThroughLoader(const std::string& Scene_Name) {
    if (Scene_Loader::Inst) {
        Scene_Loader::Inst->Load_Scene(Scene_Name);
        return;
    }
    LogWarning("no scene loader: loading " + Scene_Name + " without the loading screen");
    engine::Engine::Current().Scenes().LoadScene(Scene_Name);
}

} // namespace orvel::session
