// SceneObject: a named node of the scene tree with a tag, a layer, an active flag, a transform and
// components. The Engine owns every object (create them with Engine::CreateObject or a Template);
// an object owns its components. Destroy() marks the object and its subtree dead at once (every Ref
// to them reads empty) and frees them at the end of the frame.
//
// Transform: local position, rotation (quaternion) and scale relative to the parent; world values
// are composed through the parents and kept until this object's or a parent's transform or parent
// changes. +z is forward, +y up, +x right (x east, z north).
//
// Tree changes during a walk (ForEachChild, ForEachDescendant, Engine::ForEachRoot, the UI layout
// pass) are refused with a log line naming SetParentDeferred(), which applies at the end of the frame.
// Main thread only.
#pragma once

#include "engine/component.h"
#include "engine/ref.h"

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace orvel::engine {

inline constexpr int kLayerCount = 32;

class SceneObject final : public Tracked {
public:
    ~SceneObject() override;

    Engine& GetEngine() const { return *engine_; }

    const std::string& Name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }
    const std::string& Tag() const { return tag_; }
    void SetTag(std::string tag) { tag_ = std::move(tag); }
    bool CompareTag(std::string_view tag) const { return tag_ == tag; }
    int Layer() const { return layer_; }
    // 0 to 31; anything else is a programmer's mistake and is refused.
    void SetLayer(int layer);

    // [SECTION] active state
    bool ActiveSelf() const { return active_self_; }
    // Active itself and every parent active.
    bool ActiveInHierarchy() const { return active_in_hierarchy_; }
    void SetActive(bool active);

    // Survives scene changes: true when the root of this object's tree was marked to persist.
    bool IsPersistent() const;

    // [SECTION] transform
    glm::vec3 LocalPosition() const { return local_position_; }
    void SetLocalPosition(glm::vec3 position) {
        local_position_ = position;
        MarkWorldDirty();
    }
    glm::quat LocalRotation() const { return local_rotation_; }
    void SetLocalRotation(glm::quat rotation) {
        local_rotation_ = glm::normalize(rotation);
        MarkWorldDirty();
    }
    glm::vec3 LocalScale() const { return local_scale_; }
    void SetLocalScale(glm::vec3 scale) {
        local_scale_ = scale;
        MarkWorldDirty();
    }

    glm::vec3 Position() const;
    void SetPosition(glm::vec3 position);
    glm::quat Rotation() const;
    void SetRotation(glm::quat rotation);
    void SetPositionAndRotation(glm::vec3 position, glm::quat rotation);
    // Product of the scales up the tree (exact without rotated, non-uniformly scaled parents).
    glm::vec3 LossyScale() const;

    // Euler angles in degrees, applied z, then x, then y (the order the wire's rotations use).
    glm::vec3 EulerAngles() const;
    void SetEulerAngles(glm::vec3 degrees);
    glm::vec3 LocalEulerAngles() const;
    void SetLocalEulerAngles(glm::vec3 degrees);

    glm::vec3 Forward() const;
    glm::vec3 Right() const;
    glm::vec3 Up() const;
    // Turns the object so that its forward axis points at target (world), up as close to world_up.
    void LookAt(glm::vec3 target, glm::vec3 world_up = {0.0f, 1.0f, 0.0f});
    void Rotate(glm::vec3 euler_degrees); // local axes, like SetLocalEulerAngles added

    glm::mat4 LocalMatrix() const;
    glm::mat4 LocalToWorldMatrix() const;
    glm::mat4 WorldToLocalMatrix() const;
    glm::vec3 TransformPoint(glm::vec3 local_point) const;
    glm::vec3 InverseTransformPoint(glm::vec3 world_point) const;
    glm::vec3 TransformDirection(glm::vec3 local_direction) const; // rotation only

    // [SECTION] hierarchy
    SceneObject* Parent() const { return parent_; }
    SceneObject& Root();
    const SceneObject& Root() const;
    // Includes children destroyed this frame until the end of the frame; use Alive children.
    const std::vector<SceneObject*>& Children() const { return children_; }
    std::size_t ChildCount() const { return children_.size(); }
    SceneObject* Child(std::size_t index) const;
    bool IsChildOf(const SceneObject& ancestor) const; // self counts
    // A descendant by a '/'-separated path of names ("Panel/Button_Enter"); alive ones only.
    SceneObject* FindChild(std::string_view path) const;
    // A descendant at any depth by name, pre-order, alive ones only.
    SceneObject* FindDescendant(std::string_view name) const;

    // Makes this object a child of parent (nullptr: a root), appended last. keep_world_pose keeps the
    // world position, rotation and scale; otherwise the local values stay. Refused (false, one log
    // line) during a tree walk, for a dead parent, or when parent is this object or a descendant.
    bool SetParent(SceneObject* parent, bool keep_world_pose = true);
    // The same, applied at the end of the frame (skipped when either object has died by then).
    void SetParentDeferred(SceneObject* parent, bool keep_world_pose = true);
    void SetSiblingIndex(std::size_t index);
    std::size_t SiblingIndex() const;

    // Calls fn on each alive child; the tree cannot change meanwhile (see top of file).
    void ForEachChild(const std::function<void(SceneObject&)>& fn);
    // Pre-order over this object and its alive descendants.
    void ForEachDescendant(const std::function<void(SceneObject&)>& fn);

    // [SECTION] components
    template <class T, class... Args>
    T* AddComponent(Args&&... args) {
        static_assert(std::is_base_of_v<Component, T>, "AddComponent needs a Component type");
        auto component = std::make_unique<T>(std::forward<Args>(args)...);
        T* raw = component.get();
        Attach(std::move(component));
        return raw;
    }
    // The first alive component of type T (or derived), or nullptr.
    template <class T>
    T* GetComponent() const {
        for (const auto& component : components_) {
            if (!component->IsAlive()) continue;
            if (auto* typed = dynamic_cast<T*>(component.get())) return typed;
        }
        return nullptr;
    }
    template <class T>
    std::vector<T*> GetComponents() const {
        std::vector<T*> found;
        for (const auto& component : components_)
            if (auto* typed = dynamic_cast<T*>(component.get()); typed && component->IsAlive())
                found.push_back(typed);
        return found;
    }
    // This object first, then its descendants pre-order; inactive ones only when asked.
    template <class T>
    T* GetComponentInChildren(bool include_inactive = false) const {
        if (!include_inactive && !active_in_hierarchy_) return nullptr;
        if (T* own = GetComponent<T>()) return own;
        for (SceneObject* child : children_)
            if (child->IsAlive())
                if (T* found = child->GetComponentInChildren<T>(include_inactive)) return found;
        return nullptr;
    }
    template <class T>
    std::vector<T*> GetComponentsInChildren(bool include_inactive = false) const {
        std::vector<T*> found;
        CollectInChildren<T>(found, include_inactive);
        return found;
    }
    // This object, then each parent up to the root.
    template <class T>
    T* GetComponentInParent() const {
        for (const SceneObject* at = this; at; at = at->parent_)
            if (T* found = at->GetComponent<T>()) return found;
        return nullptr;
    }
    const std::vector<std::unique_ptr<Component>>& Components() const { return components_; }

private:
    friend class Engine;

    SceneObject(Engine& engine, std::string name);
    void Attach(std::unique_ptr<Component> component);
    void MarkSubtreeDead();
    // The kept world values of this object and its subtree are stale. A stale object's subtree is
    // always stale too, so the marking stops there.
    void MarkWorldDirty() {
        if (!world_dirty_) MarkSubtreeWorldDirty();
    }
    void MarkSubtreeWorldDirty();
    // Works the world values out again if they are stale (parents first).
    void UpdateWorld() const;
    template <class T>
    void CollectInChildren(std::vector<T*>& found, bool include_inactive) const {
        if (!include_inactive && !active_in_hierarchy_) return;
        for (const auto& component : components_) // as GetComponents, without a list per object
            if (auto* typed = dynamic_cast<T*>(component.get()); typed && component->IsAlive()) found.push_back(typed);
        for (SceneObject* child : children_)
            if (child->IsAlive()) child->CollectInChildren<T>(found, include_inactive);
    }

    Engine* engine_;
    std::string name_;
    std::string tag_ = "Untagged";
    int layer_ = 0;
    bool active_self_ = true;
    bool active_in_hierarchy_ = true;
    bool persistent_ = false;     // meaningful on roots
    bool build_pending_ = false;  // inside an open build scope: Awake waits for it to close
    std::size_t storage_index_ = 0; // position in the engine's object storage

    glm::vec3 local_position_{0.0f};
    glm::quat local_rotation_{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 local_scale_{1.0f};
    // World values kept from the last query: parent's world matrix * LocalMatrix(), the product of
    // the rotations and of the scales up the tree.
    mutable glm::mat4 world_matrix_{1.0f};
    mutable glm::quat world_rotation_{1.0f, 0.0f, 0.0f, 0.0f};
    mutable glm::vec3 lossy_scale_{1.0f};
    mutable bool world_dirty_ = true;

    SceneObject* parent_ = nullptr;
    std::vector<SceneObject*> children_;
    std::vector<std::unique_ptr<Component>> components_;
};

// A rotation that turns +z onto forward with +y as close to up as possible.
glm::quat LookRotation(glm::vec3 forward, glm::vec3 up = {0.0f, 1.0f, 0.0f});
// Euler angles in degrees (z, then x, then y) to a quaternion and back (each angle in [0, 360)).
glm::quat EulerToQuat(glm::vec3 degrees);
glm::vec3 QuatToEuler(glm::quat rotation);

} // namespace orvel::engine
