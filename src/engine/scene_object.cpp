/*
 * Keeps a tree of nodes whose local transforms are the source and whose world values are worked
 * out when asked for. Transform setters write local values and mark the subtree stale; getters
 * needing world values go through UpdateWorld, which refreshes parents before children.
 * World-space setters first convert their input through the parent. SetParent and SetSiblingIndex
 * ask the engine whether a tree walk is open before they touch any child list, and SetParent also
 * reports changes of roots and active state to it.
 */
#include "engine/scene_object.h"

#include "protocol/rotation.h"

#include "engine/engine.h"
#include "platform/log.h"

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cmath>

namespace orvel::engine {

SceneObject::SceneObject(Engine& engine, std::string name) : engine_(&engine), name_(std::move(name)) {}

SceneObject::~SceneObject() = default;

void SceneObject::SetLayer(int layer) {
    ORVEL_ENGINE_CHECK(layer >= 0 && layer < kLayerCount, "SetLayer: a layer is 0 to 31");
    // The range is tested again so that a bad layer leaves layer_ unchanged if execution continues
    // past the check.
    if (layer >= 0 && layer < kLayerCount) layer_ = layer;
}

void SceneObject::SetActive(bool active) {
    if (active_self_ == active) return;
    active_self_ = active;
    engine_->ActiveChanged(*this);
}

bool SceneObject::IsPersistent() const { return Root().persistent_; }

// [SECTION] transform

glm::mat4 SceneObject::LocalMatrix() const {
    // A point is scaled first, then rotated, then moved. Without rotation, scale 2 and position
    // (5, 0, 0) take (1, 0, 0) to (7, 0, 0).
    glm::mat4 matrix = glm::translate(glm::mat4(1.0f), local_position_);
    matrix *= glm::mat4_cast(local_rotation_);
    return glm::scale(matrix, local_scale_);
}

void SceneObject::MarkSubtreeWorldDirty() {
    world_dirty_ = true;
    // A child that is already stale is not entered. This holds only because UpdateWorld refreshes
    // every ancestor before it clears a node's flag, so nothing under a stale node is fresh.
    for (SceneObject* child : children_) child->MarkWorldDirty();
}

void SceneObject::UpdateWorld() const {
    if (!world_dirty_) return;
    if (parent_) {
        parent_->UpdateWorld();
        world_matrix_ = parent_->world_matrix_ * LocalMatrix();
        world_rotation_ = parent_->world_rotation_ * local_rotation_;
        lossy_scale_ = parent_->lossy_scale_ * local_scale_;
    } else {
        world_matrix_ = LocalMatrix();
        world_rotation_ = local_rotation_;
        lossy_scale_ = local_scale_;
    }
    world_dirty_ = false;
}

glm::mat4 SceneObject::LocalToWorldMatrix() const {
    UpdateWorld();
    return world_matrix_;
}

// Inverted on each call, not kept. A zero scale on this object or a parent leaves the matrix
// without an inverse.
glm::mat4 SceneObject::WorldToLocalMatrix() const { return glm::inverse(LocalToWorldMatrix()); }

glm::vec3 SceneObject::TransformPoint(glm::vec3 local_point) const {
    UpdateWorld();
    return glm::vec3(world_matrix_ * glm::vec4(local_point, 1.0f));
}

glm::vec3 SceneObject::InverseTransformPoint(glm::vec3 world_point) const {
    return glm::vec3(WorldToLocalMatrix() * glm::vec4(world_point, 1.0f));
}

glm::vec3 SceneObject::TransformDirection(glm::vec3 local_direction) const {
    return Rotation() * local_direction;
}

glm::vec3 SceneObject::Position() const {
    // The local position is a point in the parent's space, so the parent's matrix is enough and
    // this object's own world values can stay stale.
    return parent_ ? parent_->TransformPoint(local_position_) : local_position_;
}

void SceneObject::SetPosition(glm::vec3 position) {
    local_position_ = parent_ ? parent_->InverseTransformPoint(position) : position;
    MarkWorldDirty();
}

glm::quat SceneObject::Rotation() const {
    UpdateWorld();
    return world_rotation_;
}

void SceneObject::SetRotation(glm::quat rotation) {
    rotation = glm::normalize(rotation);
    // World rotation is parent times local, so local is the parent's inverse times world: under a
    // parent turned 30 degrees about y, a world turn of 90 is stored as 60. Normalizing removes
    // rounding error from the product.
    local_rotation_ = parent_ ? glm::normalize(glm::inverse(parent_->Rotation()) * rotation) : rotation;
    MarkWorldDirty();
}

void SceneObject::SetPositionAndRotation(glm::vec3 position, glm::quat rotation) {
    SetPosition(position);
    SetRotation(rotation);
}

glm::vec3 SceneObject::LossyScale() const {
    UpdateWorld();
    return lossy_scale_;
}

glm::vec3 SceneObject::EulerAngles() const { return QuatToEuler(Rotation()); }
void SceneObject::SetEulerAngles(glm::vec3 degrees) { SetRotation(EulerToQuat(degrees)); }
glm::vec3 SceneObject::LocalEulerAngles() const { return QuatToEuler(local_rotation_); }
void SceneObject::SetLocalEulerAngles(glm::vec3 degrees) {
    local_rotation_ = EulerToQuat(degrees);
    MarkWorldDirty();
}

glm::vec3 SceneObject::Forward() const { return Rotation() * glm::vec3(0.0f, 0.0f, 1.0f); }
glm::vec3 SceneObject::Right() const { return Rotation() * glm::vec3(1.0f, 0.0f, 0.0f); }
glm::vec3 SceneObject::Up() const { return Rotation() * glm::vec3(0.0f, 1.0f, 0.0f); }

void SceneObject::LookAt(glm::vec3 target, glm::vec3 world_up) {
    const glm::vec3 direction = target - Position();
    if (glm::dot(direction, direction) < 1e-12f) return; // looking at itself: keep the rotation
    SetRotation(LookRotation(direction, world_up));
}

void SceneObject::Rotate(glm::vec3 euler_degrees) {
    // Multiplying on the right turns about the object's own axes; on the left it would turn about
    // the parent's. Normalizing keeps repeated small turns from drifting off unit length.
    local_rotation_ = glm::normalize(local_rotation_ * EulerToQuat(euler_degrees));
    MarkWorldDirty();
}

glm::quat LookRotation(glm::vec3 forward, glm::vec3 up) {
    const float length = glm::length(forward);
    // Written as a negated comparison so that a NaN length also gives the identity rotation.
    if (!(length > 1e-6f)) return glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
    const glm::vec3 f = forward / length;
    // The order of the operands sets the sign: up (0, 1, 0) and forward (0, 0, 1) give right (1,
    // 0, 0).
    glm::vec3 right = glm::cross(up, f);
    if (glm::dot(right, right) < 1e-12f) {
        // Forward is parallel to up: any right axis perpendicular to it does.
        right = glm::cross(std::abs(f.x) < 0.9f ? glm::vec3(1, 0, 0) : glm::vec3(0, 0, 1), f);
    }
    right = glm::normalize(right);
    const glm::vec3 true_up = glm::cross(f, right);
    // The columns are where +x, +y and +z end up, which is what makes this matrix the wanted
    // rotation.
    return glm::normalize(glm::quat_cast(glm::mat3(right, true_up, f)));
}

glm::quat EulerToQuat(glm::vec3 degrees) { return EulerDegreesToQuat(degrees); }

glm::vec3 QuatToEuler(glm::quat rotation) {
    // R = Ry * Rx * Rz; read the angles back from the matrix.
    const glm::mat3 m = glm::mat3_cast(glm::normalize(rotation));
    // m[col][row]: element (row 1, col 2) = -sin(x)
    const float sin_x = std::clamp(-m[2][1], -1.0f, 1.0f);
    float x = std::asin(sin_x);
    float y;
    float z;
    // Both atan2 pairs share the factor cos(x), which cancels while it is clearly above zero. From
    // about 89.2 degrees of pitch it is too small to rely on, and y and z turn about nearly the
    // same axis.
    if (std::abs(sin_x) < 0.9999f) {
        y = std::atan2(m[2][0], m[2][2]);
        z = std::atan2(m[0][1], m[1][1]);
    } else {
        // Gimbal lock: fold z into y.
        y = std::atan2(-m[0][2], m[0][0]);
        z = 0.0f;
    }
    auto wrap = [](float radians) {
        float d = glm::degrees(radians);
        d = std::fmod(d, 360.0f);
        // fmod keeps the sign, so -90 becomes 270. The next line turns values just under 360 into
        // 0, so that a tiny negative angle does not read as a full turn.
        if (d < 0.0f) d += 360.0f;
        if (d >= 360.0f - 1e-4f) d = 0.0f;
        return d;
    };
    return {wrap(x), wrap(y), wrap(z)};
}

// [SECTION] hierarchy

SceneObject& SceneObject::Root() {
    SceneObject* at = this;
    while (at->parent_) at = at->parent_;
    return *at;
}

const SceneObject& SceneObject::Root() const {
    const SceneObject* at = this;
    while (at->parent_) at = at->parent_;
    return *at;
}

SceneObject* SceneObject::Child(std::size_t index) const {
    return index < children_.size() ? children_[index] : nullptr;
}

bool SceneObject::IsChildOf(const SceneObject& ancestor) const {
    for (const SceneObject* at = this; at; at = at->parent_)
        if (at == &ancestor) return true;
    return false;
}

SceneObject* SceneObject::FindChild(std::string_view path) const {
    const SceneObject* at = this;
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        // For "Panel/Button" this takes "Panel" and leaves "Button"; without a slash, find returns
        // npos and substr takes the rest.
        const std::string_view name = path.substr(0, slash);
        const SceneObject* next = nullptr;
        for (SceneObject* child : at->children_)
            if (child->IsAlive() && child->name_ == name) {
                // The first alive match is final: if two siblings share a name, the second is not
                // searched when the rest of the path fails under the first.
                next = child;
                break;
            }
        if (!next) return nullptr;
        at = next;
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    }
    // An empty path returns nullptr, not this object. A trailing slash changes nothing, as the
    // remaining path is then empty.
    return at == this ? nullptr : const_cast<SceneObject*>(at);
}

SceneObject* SceneObject::FindDescendant(std::string_view name) const {
    for (SceneObject* child : children_) {
        if (!child->IsAlive()) continue;
        if (child->name_ == name) return child;
        // A whole branch is searched before the next sibling, so a deep match under the first
        // child wins over a direct second child.
        if (SceneObject* found = child->FindDescendant(name)) return found;
    }
    return nullptr;
}

bool SceneObject::SetParent(SceneObject* parent, bool keep_world_pose) {
    if (engine_->TreeBusy()) {
        LogError("SceneObject '" + name_ +
                 "' is in a tree walk, `SetParent()` failed. Consider using `SetParentDeferred()` instead.");
        return false;
    }
    if (!IsAlive()) return false;
    if (parent == parent_) return true;
    // IsChildOf counts the object itself, so this refuses both parent == this and a descendant,
    // either of which would close a loop and make Root run forever.
    if (parent && (!parent->IsAlive() || parent->IsChildOf(*this) || parent->engine_ != engine_)) {
        LogError("SetParent: '" + name_ + "' cannot become a child of '" + parent->name_ + "'");
        return false;
    }
    // Read before unlinking, because these values are composed through the old parent.
    const glm::vec3 world_position = Position();
    const glm::quat world_rotation = Rotation();
    const glm::vec3 world_scale = LossyScale();

    if (parent_) {
        auto& siblings = parent_->children_;
        // Relies on a child being listed in its parent's children_; erasing the end iterator would
        // be undefined.
        siblings.erase(std::find(siblings.begin(), siblings.end(), this));
    } else {
        engine_->RootsChanged(*this, false);
    }
    parent_ = parent;
    if (parent_) {
        parent_->children_.push_back(this);
    } else {
        engine_->RootsChanged(*this, true);
    }
    MarkWorldDirty();

    if (keep_world_pose) {
        SetPosition(world_position);
        SetRotation(world_rotation);
        const glm::vec3 parent_scale = parent_ ? parent_->LossyScale() : glm::vec3(1.0f);
        // World scale 6 under a parent scale of 3 gives local 2. On an axis where the parent's
        // scale is about zero, the world value is stored undivided.
        auto divide = [](float a, float b) { return std::abs(b) > 1e-12f ? a / b : a; };
        local_scale_ = {divide(world_scale.x, parent_scale.x), divide(world_scale.y, parent_scale.y),
                        divide(world_scale.z, parent_scale.z)};
        MarkWorldDirty();
    }
    // A new parent can change whether the object is active in the hierarchy, even with
    // active_self_ unchanged. Reported last, once links and pose are set.
    engine_->ActiveChanged(*this);
    return true;
}

void SceneObject::SetParentDeferred(SceneObject* parent, bool keep_world_pose) {
    // The separate flag tells a request to become a root from a parent that died in the meantime,
    // since both leave the Ref empty.
    engine_->deferred_parents_.push_back({Ref<SceneObject>(this), Ref<SceneObject>(parent), parent == nullptr,
                                          keep_world_pose});
}

void SceneObject::SetSiblingIndex(std::size_t index) {
    if (engine_->TreeBusy()) {
        LogError("SceneObject '" + name_ + "' is in a tree walk, `SetSiblingIndex()` failed.");
        return;
    }
    if (!parent_) return;
    auto& siblings = parent_->children_;
    siblings.erase(std::find(siblings.begin(), siblings.end(), this));
    // The index counts positions after removal: moving A to 2 in A, B, C gives B, C, A. Larger
    // values put it last.
    index = std::min(index, siblings.size());
    siblings.insert(siblings.begin() + static_cast<std::ptrdiff_t>(index), this);
}

std::size_t SceneObject::SiblingIndex() const {
    if (!parent_) return 0;
    const auto& siblings = parent_->children_;
    return static_cast<std::size_t>(std::find(siblings.begin(), siblings.end(), this) - siblings.begin());
}

void SceneObject::ForEachChild(const std::function<void(SceneObject&)>& fn) {
    Engine::TreeWalk walk(*engine_);
    for (SceneObject* child : children_)
        if (child->IsAlive()) fn(*child);
}

void SceneObject::ForEachDescendant(const std::function<void(SceneObject&)>& fn) {
    if (!IsAlive()) return;
    // Each level of the recursion opens its own walk, so the tree has to stay busy until the
    // outermost one closes.
    Engine::TreeWalk walk(*engine_);
    fn(*this);
    for (SceneObject* child : children_) child->ForEachDescendant(fn);
}

// [SECTION] components

void SceneObject::Attach(std::unique_ptr<Component> component) {
    ORVEL_ENGINE_CHECK(IsAlive(), "AddComponent on a destroyed object");
    Component& raw = *component;
    // Set before the engine is told, so that the component can already reach its object when
    // Attached handles it.
    raw.object_ = this;
    components_.push_back(std::move(component));
    engine_->Attached(raw);
}

void SceneObject::MarkSubtreeDead() {
    MarkDead();
    // Components have life records of their own, so a routine owned by one is stopped only if that
    // record is cleared as well. Nothing is freed or unlinked here.
    for (auto& component : components_) static_cast<Tracked&>(*component).Life()->alive = false;
    for (SceneObject* child : children_) child->MarkSubtreeDead();
}

} // namespace orvel::engine
