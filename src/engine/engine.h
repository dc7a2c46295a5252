// Engine: the owner of every scene object, the frame loop and the engine's services (clock, scenes,
// routines, physics, UI). One Engine exists at a time (Engine::Current()); the program makes it at
// start and tests make one per case. Destroying the Engine destroys every object, OnDestroy included.
//
// One Tick(dt), in this order: deliver queued log lines; advance the clock; apply delayed destroys
// that are due; Start for components enabled since the last frame; Update; resume routines;
// evaluate trigger volumes; then, at the end of the frame, free destroyed objects, apply deferred
// re-parenting, apply scene loads, and lay out the UI.
//
// Build scopes: objects created while a BuildScope is open (templates and scene builders open one)
// wait for it to close before their components get Awake and OnEnable, so configured fields are set
// first. Outside a scope AddComponent awakes at once. Main thread only.
#pragma once

#include "engine/clock.h"
#include "engine/routine.h"
#include "engine/scene_manager.h"
#include "engine/scene_object.h"
#include "engine/settings.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orvel::engine {

class Camera;
class Physics;
class UiSystem;

class Engine {
public:
    Engine();
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    static Engine& Current();
    static bool HasCurrent();

    // [SECTION] objects
    // A new active object, a root of the active scene unless parent is given (local pose kept).
    SceneObject* CreateObject(std::string name, SceneObject* parent = nullptr);
    // Marks the object and its subtree dead now (Refs read empty), frees them at the end of the frame.
    void Destroy(SceneObject* object);
    // Destroys after delay seconds of game time (the object may die earlier by other means).
    void Destroy(SceneObject* object, float delay_seconds);
    void Destroy(Component* component);
    // Marks the root of object's tree to survive scene changes.
    void DontDestroyOnLoad(SceneObject* object);

    // Roots: first those of the active scene, then the surviving ones; alive only.
    std::vector<SceneObject*> Roots() const;
    void ForEachRoot(const std::function<void(SceneObject&)>& fn);
    // The first alive object with that name, pre-order over Roots() (inactive ones included).
    SceneObject* FindObject(std::string_view name) const;
    std::vector<SceneObject*> FindObjects(std::string_view name) const;
    // The first object with that tag that is active in the hierarchy.
    SceneObject* FindWithTag(std::string_view tag) const;
    std::size_t ObjectCount() const { return objects_.size(); }
    // Whether a comes before b in a pre-order walk over Roots() that visits each object's
    // components before its children (both alive, of this engine).
    bool ComesFirstInWalk(const Component& a, const Component& b) const;

    // The cameras whose OnEnable has run without a matching OnDisable, in no particular order.
    const std::vector<Camera*>& EnabledCameras() const { return cameras_; }

    // [SECTION] frame loop
    void Tick(float dt);
    bool InFrame() const { return in_frame_; }
    // True while the engine runs lifecycle hooks, builds or destroys objects: a scene load asked for
    // then waits for the end of the frame (or the next frame) instead of freeing what is being walked.
    bool SceneChangeMustWait() const { return in_frame_ || hook_depth_ > 0; }
    Clock& GetClock() { return clock_; }
    const Clock& GetClock() const { return clock_; }
    float Now() const { return clock_.Time(); }

    // [SECTION] services
    SceneManager& Scenes() { return scenes_; }
    Physics& GetPhysics() { return *physics_; }
    UiSystem& Ui() { return *ui_; }
    RuntimeSettings& Settings() { return settings_; }
    ScreenSize& Screen() { return screen_; }

    RoutineId StartRoutine(SceneObject& owner, Routine routine);
    RoutineId StartRoutine(Component& owner, Routine routine);
    void StopRoutine(RoutineId id) { routines_.Stop(id); }
    void StopAllRoutines(const Tracked& owner) { routines_.StopAllOf(owner.Life().get()); }
    std::size_t RoutineCount() const { return routines_.Count(); }

    // [SECTION] application events
    void Quit();                     // OnApplicationQuit to every enabled component
    void SetFocus(bool has_focus);   // OnApplicationFocus
    bool QuitRequested() const { return quit_requested_; }

    // [SECTION] build scopes and tree walks
    class BuildScope {
    public:
        explicit BuildScope(Engine& engine) : engine_(engine) { ++engine_.build_depth_; }
        ~BuildScope() { engine_.CloseBuildScope(); }
        BuildScope(const BuildScope&) = delete;
        BuildScope& operator=(const BuildScope&) = delete;

    private:
        Engine& engine_;
    };
    class TreeWalk {
    public:
        explicit TreeWalk(Engine& engine) : engine_(engine) { ++engine_.tree_walks_; }
        ~TreeWalk() { --engine_.tree_walks_; }
        TreeWalk(const TreeWalk&) = delete;
        TreeWalk& operator=(const TreeWalk&) = delete;

    private:
        Engine& engine_;
    };
    bool TreeBusy() const { return tree_walks_ > 0; }

private:
    friend class SceneObject;
    friend class Component;
    friend class SceneManager;
    friend class Camera;

    struct PendingDestroy {
        SceneObject* object;
        std::shared_ptr<Liveness> life;
    };
    struct PendingComponentDestroy {
        Component* component;
        std::shared_ptr<Liveness> life;
    };
    struct DelayedDestroy {
        Ref<SceneObject> object;
        double due;
    };
    struct DeferredParent {
        Ref<SceneObject> child;
        Ref<SceneObject> parent;
        bool to_root;
        bool keep_world_pose;
    };

    // Raised around every walk that calls hooks or frees objects.
    class HookScope {
    public:
        explicit HookScope(Engine& engine) : engine_(engine) { ++engine_.hook_depth_; }
        ~HookScope() { --engine_.hook_depth_; }
        HookScope(const HookScope&) = delete;
        HookScope& operator=(const HookScope&) = delete;

    private:
        Engine& engine_;
    };

    void CloseBuildScope();
    void Attached(Component& component);
    void AwakeAndRefresh(Component& component);
    void Refresh(Component& component);
    void ActiveChanged(SceneObject& object);
    void RootsChanged(SceneObject& object, bool is_root);
    void ListCamera(Camera& camera, bool listed);
    void FlushDestroys();
    void FreeSubtree(SceneObject& object);
    void CompactComponents();
    void DestroyScene(); // every non-surviving root, freed now

    Clock clock_;
    SceneManager scenes_;
    RoutineRunner routines_;
    std::unique_ptr<Physics> physics_;
    std::unique_ptr<UiSystem> ui_;
    RuntimeSettings settings_;
    ScreenSize screen_;

    // Declared before objects_, so it outlives them: a camera freed with them still leaves it.
    std::vector<Camera*> cameras_;
    std::vector<std::unique_ptr<SceneObject>> objects_;
    std::vector<SceneObject*> roots_;
    std::vector<Component*> components_; // creation order; dead ones removed at the end of the frame
    std::vector<Component*> start_queue_;
    std::vector<SceneObject*> build_pending_;
    std::vector<PendingDestroy> destroy_queue_;
    std::vector<PendingComponentDestroy> component_destroy_queue_;
    std::vector<DelayedDestroy> delayed_destroys_;
    std::vector<DeferredParent> deferred_parents_;
    int build_depth_ = 0;
    int tree_walks_ = 0;
    int hook_depth_ = 0;
    bool in_frame_ = false;
    bool quit_requested_ = false;
    bool components_dirty_ = false;
};

} // namespace orvel::engine
