#include "engine/template.h"

#include "engine/engine.h"
#include "platform/log.h"

#include <cmath>

namespace orvel::engine {

SceneObject* Template::Instantiate(Engine& engine, SceneObject* parent) const {
    return Build(engine, parent, nullptr, nullptr);
}

SceneObject* Template::Instantiate(Engine& engine, glm::vec3 position, glm::quat rotation,
                                   SceneObject* parent) const {
    return Build(engine, parent, &position, &rotation);
}

SceneObject* Template::Build(Engine& engine, SceneObject* parent, const glm::vec3* position,
                             const glm::quat* rotation) const {
    Engine::BuildScope scope(engine);
    SceneObject* root = engine.CreateObject(name_.empty() ? "Template" : name_);
    if (builder_)
        builder_(*root, *this);
    else
        LogError("Template '" + name_ + "' has no builder; an empty object was made");
    if (parent) {
        // A deferred move comes after the pose below is set (as a world pose while still a root):
        // it must keep that world pose. It keeps world scale too, so the root is given its world
        // scale under parent now, which the move turns back into the template's local scale.
        const bool keep_world_pose = position != nullptr || rotation != nullptr;
        if (engine.TreeBusy()) {
            root->SetParentDeferred(parent, keep_world_pose);
            if (keep_world_pose) {
                const glm::vec3 parent_scale = parent->LossyScale();
                glm::vec3 scale = root->LocalScale();
                for (int axis = 0; axis < 3; ++axis)
                    if (std::abs(parent_scale[axis]) > 1e-12f) scale[axis] *= parent_scale[axis];
                root->SetLocalScale(scale);
            }
        } else {
            root->SetParent(parent, false);
        }
    }
    if (position) root->SetPosition(*position);
    if (rotation) root->SetRotation(*rotation);
    return root;
}

} // namespace orvel::engine
