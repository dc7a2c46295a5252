// Light: a light source for the window build; headless it is its data and enabled flag. Owned by
// its object.
#pragma once

#include "engine/component.h"

#include <glm/vec4.hpp>

namespace orvel::engine {

enum class LightType { Directional, Point, Spot };

class Light final : public Component {
public:
    LightType type = LightType::Directional;
    glm::vec4 color{1.0f};
    float intensity = 1.0f;
    float range = 10.0f;
    float spot_angle = 30.0f;
};

} // namespace orvel::engine
