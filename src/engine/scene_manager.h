// Scenes by name. A scene is a builder function registered under a name (src/content/ registers the
// game's); loading it destroys every object not marked to survive scene changes, then runs the
// builder inside a build scope (so every Awake sees a complete scene) and makes it the active scene.
//   LoadScene(name)       at once when called between frames, at the end of the frame when called
//                         during one; called from a hook the engine runs outside a frame (Awake,
//                         OnEnable, OnDestroy while objects are built or destroyed, a scene's own
//                         build included) it waits for the end of the next frame, so nothing being
//                         walked is freed under it;
//   LoadSceneAsync(name)  returns an operation whose Progress() rises from 0 to 0.9 over the next
//                         frames; on a later frame the scene replaces the old one, IsDone() turns
//                         true and Progress() reads 1. Loads queue behind each other.
// An unknown name logs one line; the synchronous call returns false, the asynchronous operation
// reports Failed() and never completes. The SceneManager belongs to its Engine; main thread only.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace orvel::engine {

class Engine;

class SceneLoadOperation {
public:
    explicit SceneLoadOperation(std::string scene_name) : scene_name_(std::move(scene_name)) {}
    const std::string& SceneName() const { return scene_name_; }
    float Progress() const { return progress_; }
    bool IsDone() const { return done_; }
    bool Failed() const { return failed_; }

private:
    friend class SceneManager;
    std::string scene_name_;
    float progress_ = 0.0f;
    bool done_ = false;
    bool failed_ = false;
    int frames_loading_ = 0;
};

class SceneManager {
public:
    using Builder = std::function<void(Engine&)>;

    explicit SceneManager(Engine& engine) : engine_(engine) {}

    void Register(std::string name, Builder builder);
    // Forgets a scene's builder (a build without that scene); loads already running are not affected.
    void Unregister(std::string_view name);
    bool Has(std::string_view name) const;

    bool LoadScene(const std::string& name);
    std::shared_ptr<const SceneLoadOperation> LoadSceneAsync(const std::string& name);
    // Whether an asynchronous load of that scene is queued and not yet done.
    bool IsLoading(std::string_view name) const;

    // "" before the first load.
    const std::string& ActiveSceneName() const { return active_; }
    // Frames an asynchronous load spends loading before it completes on the following frame (>= 1).
    void SetAsyncLoadFrames(int frames) { async_frames_ = frames < 1 ? 1 : frames; }

    // Called by the Engine at the end of each frame.
    void EndOfFrame();
    bool InFrame() const;

private:
    void Replace(const std::string& name);

    Engine& engine_;
    std::map<std::string, Builder, std::less<>> builders_;
    std::string active_;
    std::string pending_sync_;
    bool has_pending_sync_ = false;
    std::deque<std::shared_ptr<SceneLoadOperation>> async_;
    int async_frames_ = 3;
};

} // namespace orvel::engine
