// Template: what copying a configured template copies. A template is a name, a builder that makes
// a fresh object tree, and typed search values that can be read without building (an item
// template's kind, an environment template's model number). Instantiate opens a build scope, so
// the components' Awake runs after the whole tree is built and configured. Templates are plain
// values: copy them into the fields that configure a scene. Main thread only.
//
//     inline constexpr TemplateKey<int> kModel{"Model"};
//     Template environment("Desert", [](SceneObject& root, const Template& self) {
//         root.AddComponent<EnvironmentController>()->Model = self.Get(kModel).value_or(0);
//     });
//     environment.Set(kModel, 3);
#pragma once

#include "engine/scene_object.h"

#include <any>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace orvel::engine {

class Engine;

template <class T>
struct TemplateKey {
    std::string_view name;
};

class Template {
public:
    using Builder = std::function<void(SceneObject& root, const Template& self)>;

    Template() = default;
    Template(std::string name, Builder builder) : name_(std::move(name)), builder_(std::move(builder)) {}

    const std::string& Name() const { return name_; }
    bool IsEmpty() const { return !builder_; }

    template <class T>
    Template& Set(const TemplateKey<T>& key, std::type_identity_t<T> value) {
        values_[std::string(key.name)] = std::move(value);
        return *this;
    }
    // The value stored under key, or none when absent or of another type.
    template <class T>
    std::optional<T> Get(const TemplateKey<T>& key) const {
        auto found = values_.find(key.name);
        if (found == values_.end()) return std::nullopt;
        if (const T* value = std::any_cast<T>(&found->second)) return *value;
        return std::nullopt;
    }

    // A fresh tree; its root is named after the template. With a parent the template's local pose is
    // kept under it; with a position and rotation those are the root's world pose. An empty template
    // yields an empty object and one log line.
    SceneObject* Instantiate(Engine& engine, SceneObject* parent = nullptr) const;
    SceneObject* Instantiate(Engine& engine, glm::vec3 position, glm::quat rotation,
                             SceneObject* parent = nullptr) const;

private:
    SceneObject* Build(Engine& engine, SceneObject* parent, const glm::vec3* position,
                       const glm::quat* rotation) const;

    std::string name_;
    Builder builder_;
    std::map<std::string, std::any, std::less<>> values_;
};

} // namespace orvel::engine
