#include "engine/template.h"

#include "engine/engine.h"
#include "platform/log.h"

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
        // it must keep that world pose.
        if (engine.TreeBusy())
            root->SetParentDeferred(parent, position != nullptr || rotation != nullptr);
        else
            root->SetParent(parent, false);
    }
    if (position) root->SetPosition(*position);
    if (rotation) root->SetRotation(*rotation);
    return root;
}

} // namespace orvel::engine
