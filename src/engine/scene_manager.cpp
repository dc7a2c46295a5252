/*
 * Swaps scenes by running the builder stored under a name. LoadScene reaches Replace directly or
 * through one pending slot, LoadSceneAsync through a queue that EndOfFrame advances from the
 * front, one load at a time. EndOfFrame serves the pending slot first, so an asynchronous load
 * that finishes in the same call replaces that scene in turn.
 */
#include "engine/scene_manager.h"

#include "engine/engine.h"
#include "platform/log.h"

#include <algorithm>

namespace orvel::engine {
namespace {
constexpr float kLoadedProgress = 0.9f; // what a finished but not yet activated load reports
}

void SceneManager::Register(std::string name, Builder builder) { builders_[std::move(name)] = std::move(builder); }

void SceneManager::Unregister(std::string_view name) {
    if (auto found = builders_.find(name); found != builders_.end()) builders_.erase(found);
}

bool SceneManager::Has(std::string_view name) const { return builders_.find(name) != builders_.end(); }

bool SceneManager::InFrame() const { return engine_.InFrame(); }

bool SceneManager::LoadScene(const std::string& name) {
    if (!Has(name)) {
        LogError("LoadScene: no scene named '" + name + "'");
        return false;
    }
    if (engine_.SceneChangeMustWait()) {
        // There is one slot, so of several waiting requests the last one wins.
        pending_sync_ = name;
        has_pending_sync_ = true;
    } else {
        Replace(name);
    }
    return true;
}

std::shared_ptr<const SceneLoadOperation> SceneManager::LoadSceneAsync(const std::string& name) {
    auto operation = std::make_shared<SceneLoadOperation>(name);
    if (!Has(name)) {
        LogError("LoadSceneAsync: no scene named '" + name + "'");
        operation->failed_ = true;
        return operation;
    }
    // Queue and caller share the operation, which is how the caller sees the progress EndOfFrame
    // writes.
    async_.push_back(operation);
    return operation;
}

bool SceneManager::IsLoading(std::string_view name) const {
    return std::any_of(async_.begin(), async_.end(),
                       [&](const auto& operation) { return !operation->IsDone() && operation->SceneName() == name; });
}

void SceneManager::EndOfFrame() {
    if (has_pending_sync_) {
        has_pending_sync_ = false;
        Replace(pending_sync_);
    }
    if (async_.empty()) return;
    auto operation = async_.front();
    // With async_frames_ at 3, three calls report 0.3, 0.6 and 0.9, and the fourth replaces the
    // scene.
    if (operation->frames_loading_ < async_frames_) {
        ++operation->frames_loading_;
        operation->progress_ =
            std::min(kLoadedProgress, kLoadedProgress * static_cast<float>(operation->frames_loading_) /
                                          static_cast<float>(async_frames_));
        return;
    }
    async_.pop_front();
    Replace(operation->scene_name_);
    operation->progress_ = 1.0f;
    operation->done_ = true;
}

void SceneManager::Replace(const std::string& name) {
    auto builder = builders_.find(name);
    // The name was known when the load was requested but may have been unregistered since; the
    // current scene then stays.
    if (builder == builders_.end()) return;
    // Hooks run by the teardown and the build see a load they ask for wait for the next frame.
    Engine::HookScope busy(engine_);
    engine_.DestroyScene();
    active_ = name;
    const Builder build = builder->second; // the builder may register scenes
    Engine::BuildScope scope(engine_);
    build(engine_);
}

} // namespace orvel::engine
