/*
 * Owns the scene objects and runs their life: creation, hooks, the frame walk and destruction.
 * Tick moves the clock, starts and updates components, resumes routines and checks triggers, then
 * frees what was destroyed, applies deferred parent changes and lays out the UI. Destroy only
 * marks and queues; FlushDestroys later runs the last hooks and frees the memory, so objects stay
 * in place while a frame walks them. Awake, OnEnable and OnDisable go through AwakeAndRefresh and
 * Refresh, which compare the wanted state with the component's flags.
 */
#include "engine/engine.h"

#include "engine/physics.h"
#include "engine/ui_system.h"
#include "platform/log.h"

#include <algorithm>

namespace orvel::engine {
namespace {
Engine* g_current = nullptr;
// Destroy hooks may destroy more; a chain longer than this is a loop in game code.
constexpr int kMaxDestroyRounds = 64;
} // namespace

Engine::Engine()
    : scenes_(*this), routines_(clock_), physics_(std::make_unique<Physics>()),
      ui_(std::make_unique<UiSystem>(*this)) {
    ORVEL_ENGINE_CHECK(g_current == nullptr, "only one Engine may exist at a time");
    g_current = this;
}

Engine::~Engine() {
    for (SceneObject* root : Roots()) Destroy(root);
    FlushDestroys();
    // Hooks of the last round may have made objects: free whatever is left without hooks.
    components_.clear();
    // components_ and roots_ hold bare pointers, so they are emptied before objects_, which owns
    // what they point to.
    roots_.clear();
    objects_.clear();
    // If a check handler returned and let a second engine take the slot, that engine keeps it.
    if (g_current == this) g_current = nullptr;
}

Engine& Engine::Current() {
    ORVEL_ENGINE_CHECK(g_current != nullptr, "Engine::Current() with no Engine");
    return *g_current;
}

bool Engine::HasCurrent() { return g_current != nullptr; }

// [SECTION] objects

SceneObject* Engine::CreateObject(std::string name, SceneObject* parent) {
    auto owned = std::unique_ptr<SceneObject>(new SceneObject(*this, std::move(name)));
    SceneObject* object = owned.get();
    // Lets FreeSubtree take the object out of storage without a search.
    object->storage_index_ = objects_.size();
    objects_.push_back(std::move(owned));
    roots_.push_back(object);
    // Inside a build scope the components wait: AwakeAndRefresh returns early while build_pending_
    // is set, and CloseBuildScope comes back to them.
    if (build_depth_ > 0) {
        object->build_pending_ = true;
        build_pending_.push_back(object);
    }
    if (parent) {
        if (TreeBusy())
            object->SetParentDeferred(parent, false);
        else
            object->SetParent(parent, false);
    }
    return object;
}

void Engine::Destroy(SceneObject* object) {
    if (!object || !object->IsAlive()) return;
    // From here a second Destroy of this object returns at the first line, but the memory stays
    // until FlushDestroys.
    object->MarkSubtreeDead();
    destroy_queue_.push_back({object, object->Life()});
}

void Engine::Destroy(SceneObject* object, float delay_seconds) {
    if (!object || !object->IsAlive()) return;
    // The negated test makes a NaN delay destroy at once, like zero and negative ones.
    if (!(delay_seconds > 0.0f)) return Destroy(object);
    // The Ref reads empty if the object dies before its time, and Destroy does nothing with null.
    delayed_destroys_.push_back({Ref<SceneObject>(object), clock_.TimeAsDouble() + delay_seconds});
}

void Engine::Destroy(Component* component) {
    if (!component || !component->IsAlive()) return;
    // The frame and event loops skip the component from now on; its OnDisable and OnDestroy wait
    // for FlushDestroys.
    component->Life()->alive = false;
    component_destroy_queue_.push_back({component, component->Life()});
}

void Engine::DontDestroyOnLoad(SceneObject* object) {
    if (!object || !object->IsAlive()) return;
    // The flag belongs on the root because Roots and DestroyScene read it there, so marking a
    // child keeps its whole tree.
    object->Root().persistent_ = true;
}

std::vector<SceneObject*> Engine::Roots() const {
    std::vector<SceneObject*> result;
    result.reserve(roots_.size());
    // Pass 0 takes the scene's roots, pass 1 the persistent ones: A, B, C with A persistent gives
    // B, C, A. The result is a copy, so callers may create or destroy roots while looping over it.
    for (int pass = 0; pass < 2; ++pass)
        for (SceneObject* root : roots_)
            if (root->IsAlive() && root->persistent_ == (pass == 1)) result.push_back(root);
    return result;
}

void Engine::ForEachRoot(const std::function<void(SceneObject&)>& fn) {
    // Taken before the walk, so roots that fn creates are not visited.
    const std::vector<SceneObject*> roots = Roots();
    TreeWalk walk(*this);
    for (SceneObject* root : roots) fn(*root);
}

SceneObject* Engine::FindObject(std::string_view name) const {
    for (SceneObject* root : Roots()) {
        if (root->Name() == name) return root;
        if (SceneObject* found = root->FindDescendant(name)) return found;
    }
    return nullptr;
}

std::vector<SceneObject*> Engine::FindObjects(std::string_view name) const {
    std::vector<SceneObject*> found;
    std::function<void(SceneObject&)> visit = [&](SceneObject& object) {
        if (object.Name() == name) found.push_back(&object);
        for (SceneObject* child : object.Children())
            if (child->IsAlive()) visit(*child);
    };
    for (SceneObject* root : Roots()) visit(*root);
    return found;
}

SceneObject* Engine::FindWithTag(std::string_view tag) const {
    // This is storage order, not tree order, and FreeSubtree moves the last object into a freed
    // slot. With several matches, the one returned can change after a destroy.
    for (const auto& object : objects_)
        if (object->IsAlive() && object->ActiveInHierarchy() && object->CompareTag(tag)) return object.get();
    return nullptr;
}

// Finds the order of a pre-order walk without walking the tree: by position on a shared object,
// then by root, then by the first level where the two paths part.
bool Engine::ComesFirstInWalk(const Component& a, const Component& b) const {
    const SceneObject& object_a = a.Object();
    const SceneObject& object_b = b.Object();
    if (&object_a == &object_b) {
        for (const auto& component : object_a.components_) {
            if (component.get() == &a) return &a != &b;
            if (component.get() == &b) return false;
        }
        return false;
    }
    // The chains from each root down to the object.
    auto chain = [](const SceneObject& object) {
        std::vector<const SceneObject*> path;
        for (const SceneObject* at = &object; at; at = at->parent_) path.push_back(at);
        std::reverse(path.begin(), path.end());
        return path;
    };
    const std::vector<const SceneObject*> path_a = chain(object_a);
    const std::vector<const SceneObject*> path_b = chain(object_b);
    if (path_a.front() != path_b.front()) {
        // Roots: the active scene's first, then the surviving ones, each group in roots_ order.
        const SceneObject* root_a = path_a.front();
        const SceneObject* root_b = path_b.front();
        if (root_a->persistent_ != root_b->persistent_) return root_b->persistent_;
        for (const SceneObject* root : roots_) {
            if (root == root_a) return true;
            if (root == root_b) return false;
        }
        return false;
    }
    // Paths R, P, A and R, P, B agree at 0 and 1, so depth stops at 2 and the children of P
    // decide.
    std::size_t depth = 1;
    while (depth < path_a.size() && depth < path_b.size() && path_a[depth] == path_b[depth]) ++depth;
    if (depth == path_a.size()) return true;  // a's object is an ancestor of b's: its components come first
    if (depth == path_b.size()) return false;
    for (const SceneObject* sibling : path_a[depth - 1]->children_) {
        if (sibling == path_a[depth]) return true;
        if (sibling == path_b[depth]) return false;
    }
    return false;
}

void Engine::ListCamera(Camera& camera, bool listed) {
    if (listed)
        cameras_.push_back(&camera);
    else
        cameras_.erase(std::remove(cameras_.begin(), cameras_.end(), &camera), cameras_.end());
}

// [SECTION] component lifecycle

void Engine::Attached(Component& component) {
    // Listed even if its object is inactive or still being built; the flags tell Tick whether it
    // runs.
    components_.push_back(&component);
    AwakeAndRefresh(component);
}

void Engine::AwakeAndRefresh(Component& component) {
    SceneObject& object = component.Object();
    // A component that must wait is left untouched; ActiveChanged or CloseBuildScope calls again
    // when its object is ready.
    if (!component.IsAlive() || object.build_pending_ || !object.ActiveInHierarchy()) return;
    HookScope hooks(*this);
    // Awake does not ask for enabled_, so a disabled component on an active object awakes too;
    // only OnEnable is held back.
    if (!component.awoken_) {
        // Set before the call, so that a SetEnabled inside Awake does not run Awake again.
        component.awoken_ = true;
        component.Awake();
    }
    Refresh(component);
}

void Engine::Refresh(Component& component) {
    // A dead component wants false, which is how FlushDestroys gets its OnDisable by calling this
    // method.
    const bool want = component.IsAlive() && component.awoken_ && component.enabled_ &&
                      component.Object().ActiveInHierarchy();
    if (want == component.effective_) return;
    HookScope hooks(*this);
    // Set before the hook, so a state change made inside it is compared with the new value and the
    // hooks stay paired.
    component.effective_ = want;
    if (want) {
        // The queue flag keeps a component that is disabled and enabled again before the next
        // frame from being queued twice.
        if (!component.started_ && !component.in_start_queue_) {
            component.in_start_queue_ = true;
            start_queue_.push_back(&component);
        }
        component.OnEnable();
    } else {
        component.OnDisable();
    }
}

void Engine::ActiveChanged(SceneObject& changed) {
    // First settle every flag of the subtree, then run the hooks, so a hook sees a consistent tree.
    std::vector<Ref<SceneObject>> flipped;
    std::function<void(SceneObject&, bool)> settle = [&](SceneObject& object, bool parent_active) {
        const bool active = parent_active && object.active_self_;
        if (active == object.active_in_hierarchy_) return; // its subtree keeps its state too
        object.active_in_hierarchy_ = active;
        flipped.push_back(Ref<SceneObject>(object));
        for (SceneObject* child : object.children_) settle(*child, active);
    };
    settle(changed, changed.parent_ ? changed.parent_->active_in_hierarchy_ : true);
    HookScope hooks(*this);
    for (const Ref<SceneObject>& ref : flipped) {
        // The Ref and the size are tested on each step because a hook may destroy this object or
        // add components to it.
        for (std::size_t i = 0; ref && i < ref->components_.size(); ++i) {
            SceneObject* object = ref.Get();
            Component& component = *object->components_[i];
            // Read again for each component, since an earlier hook may have switched the object
            // back.
            if (object->active_in_hierarchy_)
                AwakeAndRefresh(component);
            else
                Refresh(component);
        }
    }
}

void Engine::RootsChanged(SceneObject& object, bool is_root) {
    if (is_root) {
        roots_.push_back(&object);
        // An object that returns to the roots starts without the flag, so DestroyScene takes it
        // unless DontDestroyOnLoad marks it again.
        object.persistent_ = false;
    } else {
        roots_.erase(std::remove(roots_.begin(), roots_.end(), &object), roots_.end());
    }
}

void Engine::CloseBuildScope() {
    // Only the outermost scope releases the batch, so nested builds are complete before the first
    // Awake.
    if (--build_depth_ > 0) return;
    std::vector<SceneObject*> pending;
    pending.swap(build_pending_);
    std::vector<Ref<SceneObject>> refs(pending.begin(), pending.end());
    // Cleared for the whole batch before any hook, so a hook that activates another object of the
    // batch can awake its components.
    for (SceneObject* object : pending) object->build_pending_ = false;
    HookScope hooks(*this);
    // A hook may destroy any object of the batch, the one being walked included.
    for (const Ref<SceneObject>& ref : refs)
        for (std::size_t i = 0; ref && i < ref->components_.size(); ++i) AwakeAndRefresh(*ref->components_[i]);
}

// [SECTION] frame loop

void Engine::Tick(float dt) {
    Log::DeliverPending();
    clock_.Advance(dt);
    in_frame_ = true;

    const double now = clock_.TimeAsDouble();
    if (!delayed_destroys_.empty()) {
        std::vector<DelayedDestroy> due;
        // Entries not yet due move to the front. At time 10, due times 9, 12 and 10 leave 12 in
        // the list and destroy the objects of 9 and 10, in that order.
        auto split = std::stable_partition(delayed_destroys_.begin(), delayed_destroys_.end(),
                                           [now](const DelayedDestroy& entry) { return entry.due > now; });
        due.assign(split, delayed_destroys_.end());
        delayed_destroys_.erase(split, delayed_destroys_.end());
        for (const DelayedDestroy& entry : due) Destroy(entry.object.Get());
    }

    std::vector<Component*> starting;
    // Swapped out first, so a component first enabled by another's Start goes into the new queue
    // and starts next frame.
    starting.swap(start_queue_);
    for (Component* component : starting) {
        component->in_start_queue_ = false;
        // A component disabled since it was queued is dropped here; Refresh queues it again when
        // it is next enabled.
        if (!component->IsAlive() || !component->effective_ || component->started_) continue;
        component->started_ = true;
        component->Start();
    }
    // Components added during the walk wait for the next frame.
    const std::size_t count = components_.size();
    for (std::size_t i = 0; i < count; ++i) {
        Component* component = components_[i];
        // started_ holds back a component that was enabled during this frame and whose Start is
        // still queued.
        if (component->effective_ && component->started_ && component->IsAlive()) component->Update();
    }

    routines_.Resume();
    physics_->EvaluateTriggers();
    in_frame_ = false;

    // Updates, routines and triggers are finished, so nothing in the frame still walks the objects
    // being freed.
    FlushDestroys();
    if (!deferred_parents_.empty()) {
        std::vector<DeferredParent> moves;
        moves.swap(deferred_parents_);
        for (const DeferredParent& move : moves) {
            SceneObject* child = move.child.Get();
            SceneObject* parent = move.parent.Get();
            // The flush has run, so a child or parent that died shows as an empty Ref and the move
            // is dropped. A move to the root has no parent by intent.
            if (!child || (!move.to_root && !parent)) continue;
            child->SetParent(parent, move.keep_world_pose);
        }
    }
    scenes_.EndOfFrame();
    // Catches what the parent changes and the scene step may have destroyed, before the layout
    // reads the tree.
    FlushDestroys();
    ui_->Layout();
}

void Engine::FlushDestroys() {
    HookScope busy(*this);
    // Each round empties the queues as they stand; what its hooks destroy is queued for the next
    // round.
    for (int round = 0; round < kMaxDestroyRounds; ++round) {
        if (destroy_queue_.empty() && component_destroy_queue_.empty()) break;

        std::vector<PendingComponentDestroy> components;
        components.swap(component_destroy_queue_);
        for (const PendingComponentDestroy& entry : components) {
            // The Life record outlasts the memory it describes, so it is asked before the pointer
            // is used.
            if (entry.life->freed) continue;
            Component& component = *entry.component;
            Refresh(component);
            if (component.awoken_) {
                component.awoken_ = false; // OnDestroy once
                component.OnDestroy();
            }
        }

        std::vector<PendingDestroy> objects;
        objects.swap(destroy_queue_);
        // Only the top of each dead subtree: its descendants go with it.
        std::vector<PendingDestroy> tops;
        for (const PendingDestroy& entry : objects) {
            if (entry.life->freed) continue;
            SceneObject* parent = entry.object->parent_;
            if (parent && !parent->IsAlive()) continue;
            tops.push_back(entry);
        }
        // Hooks first, over the whole subtree (children's OnDisable/OnDestroy after their parent's).
        for (const PendingDestroy& entry : tops) {
            std::function<void(SceneObject&)> hooks = [&](SceneObject& object) {
                // Walked by index because a hook may add components or children, which can move
                // the list in memory.
                for (std::size_t i = 0; i < object.components_.size(); ++i) {
                    Component& component = *object.components_[i];
                    Refresh(component);
                    if (component.awoken_) {
                        component.awoken_ = false; // OnDestroy once
                        component.OnDestroy();
                    }
                }
                for (std::size_t i = 0; i < object.children_.size(); ++i) hooks(*object.children_[i]);
            };
            if (!entry.life->freed) hooks(*entry.object);
        }
        // Dead pointers must leave the update list and the start queue before their memory goes,
        // or the next Tick would follow them.
        CompactComponents();
        for (const PendingDestroy& entry : tops) {
            if (entry.life->freed) continue;
            SceneObject* object = entry.object;
            if (object->parent_) {
                auto& siblings = object->parent_->children_;
                siblings.erase(std::find(siblings.begin(), siblings.end(), object));
                object->parent_ = nullptr;
            } else {
                roots_.erase(std::remove(roots_.begin(), roots_.end(), object), roots_.end());
            }
            FreeSubtree(*object);
        }
        // Components destroyed alone: remove them from their objects.
        for (const PendingComponentDestroy& entry : components) {
            // A component whose object was freed in this round went with it.
            if (entry.life->freed) continue;
            auto& owned = entry.component->Object().components_;
            owned.erase(std::find_if(owned.begin(), owned.end(),
                                     [&](const auto& c) { return c.get() == entry.component; }));
        }
    }
    if (!destroy_queue_.empty() || !component_destroy_queue_.empty())
        LogError("Destroy: destroy hooks keep destroying more objects; the rest waits for the next frame");
}

void Engine::FreeSubtree(SceneObject& object) {
    // Children go first, and freeing them can move this object to another slot, so its index is
    // read only after the recursion.
    for (SceneObject* child : object.children_) FreeSubtree(*child);
    object.children_.clear();
    // Swap-remove from storage; the moved object's index follows it.
    const std::size_t index = object.storage_index_;
    std::unique_ptr<SceneObject> owned = std::move(objects_[index]);
    // With five objects, freeing index 1 moves the one at 4 to 1 and leaves four. The last object
    // needs only the pop.
    if (index + 1 != objects_.size()) {
        objects_[index] = std::move(objects_.back());
        objects_[index]->storage_index_ = index;
    }
    objects_.pop_back();
    // The destructors run once storage is consistent again, since they may call back into the
    // engine, as a listed camera does through ListCamera.
    owned.reset();
}

void Engine::CompactComponents() {
    auto dead = [](Component* component) { return !component->IsAlive(); };
    components_.erase(std::remove_if(components_.begin(), components_.end(), dead), components_.end());
    start_queue_.erase(std::remove_if(start_queue_.begin(), start_queue_.end(), dead), start_queue_.end());
}

void Engine::DestroyScene() {
    for (SceneObject* root : Roots())
        if (!root->persistent_) Destroy(root);
    // Runs at once, so the old scene's hooks have run and its objects are gone when this returns.
    FlushDestroys();
}

// [SECTION] routines and application events

RoutineId Engine::StartRoutine(SceneObject& owner, Routine routine) {
    // A dead owner gets id 0 and its routine is not handed on.
    if (!owner.IsAlive()) return 0;
    return routines_.Start(std::move(routine), owner.Life());
}

RoutineId Engine::StartRoutine(Component& owner, Routine routine) {
    if (!owner.IsAlive()) return 0;
    return routines_.Start(std::move(routine), owner.Life());
}

void Engine::Quit() {
    quit_requested_ = true;
    HookScope hooks(*this);
    // A copy, since a hook may add components and make components_ reallocate under the loop.
    const std::vector<Component*> components = components_;
    for (Component* component : components)
        if (component->IsAlive() && component->effective_) component->OnApplicationQuit();
}

void Engine::SetFocus(bool has_focus) {
    HookScope hooks(*this);
    const std::vector<Component*> components = components_;
    for (Component* component : components)
        if (component->IsAlive() && component->effective_) component->OnApplicationFocus(has_focus);
}

// [SECTION] Component helpers that need the Engine

Engine& Component::GetEngine() const { return object_->GetEngine(); }

void Component::SetEnabled(bool enabled) {
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    // The first call also awakes a component that has not run yet; the second finds nothing to do
    // once the state is settled.
    GetEngine().AwakeAndRefresh(*this);
    GetEngine().Refresh(*this);
}

float Component::Now() const { return object_->GetEngine().Now(); }

RoutineId Component::StartRoutine(Routine routine) { return GetEngine().StartRoutine(*this, std::move(routine)); }
void Component::StopRoutine(RoutineId id) { GetEngine().StopRoutine(id); }
void Component::StopAllRoutines() { GetEngine().StopAllRoutines(*this); }

} // namespace orvel::engine
