// Material: a shader name and named properties (floats, colours, textures). A value type shared
// through std::shared_ptr by renderers; copying makes an independent material (a private copy that
// one object can change alone). Main thread only.
#pragma once

#include "engine/picture.h"

#include <glm/vec4.hpp>

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace orvel::engine {

class Material {
public:
    Material() = default;
    explicit Material(std::string shader_name, std::string material_name = {})
        : name(std::move(material_name)), shader(std::move(shader_name)) {}

    std::string name;
    std::string shader;

    void SetFloat(const std::string& property, float value) { floats_[property] = value; }
    void SetColor(const std::string& property, glm::vec4 value) { colors_[property] = value; }
    void SetTexture(const std::string& property, PictureRef value) { textures_[property] = std::move(value); }
    bool HasFloat(const std::string& property) const { return floats_.count(property) != 0; }
    bool HasColor(const std::string& property) const { return colors_.count(property) != 0; }
    bool HasTexture(const std::string& property) const { return textures_.count(property) != 0; }
    // 0, transparent black or nullptr when the property was never set.
    float GetFloat(const std::string& property) const {
        auto found = floats_.find(property);
        return found == floats_.end() ? 0.0f : found->second;
    }
    glm::vec4 GetColor(const std::string& property) const {
        auto found = colors_.find(property);
        return found == colors_.end() ? glm::vec4(0.0f) : found->second;
    }
    PictureRef GetTexture(const std::string& property) const {
        auto found = textures_.find(property);
        return found == textures_.end() ? nullptr : found->second;
    }
    const std::map<std::string, float>& Floats() const { return floats_; }
    const std::map<std::string, glm::vec4>& Colors() const { return colors_; }
    const std::map<std::string, PictureRef>& Textures() const { return textures_; }

private:
    std::map<std::string, float> floats_;
    std::map<std::string, glm::vec4> colors_;
    std::map<std::string, PictureRef> textures_;
};

using MaterialRef = std::shared_ptr<Material>;

} // namespace orvel::engine
