// Image: a coloured, optionally pictured rectangle; with the Filled type only fill_amount (0 to 1)
// of it is drawn, from the fill origin. A Panel is an Image used as a background. Owned by its object.
#pragma once

#include "engine/component.h"
#include "engine/picture.h"

#include <glm/vec4.hpp>

#include <algorithm>
#include <cmath>

namespace orvel::engine {

enum class ImageType { Simple, Sliced, Filled };
enum class FillMethod { Horizontal, Vertical, Radial360 };

class Image : public Component {
public:
    Image() = default;
    explicit Image(glm::vec4 initial_color) : color(initial_color) {}

    glm::vec4 color{1.0f};
    PictureRef sprite;
    ImageType type = ImageType::Simple;
    FillMethod fill_method = FillMethod::Horizontal;
    bool raycast_target = true;
    bool preserve_aspect = false;

    float FillAmount() const { return fill_amount_; }
    // Clamped to 0..1 (not a number reads 0).
    void SetFillAmount(float amount) { fill_amount_ = std::isnan(amount) ? 0.0f : std::clamp(amount, 0.0f, 1.0f); }

private:
    float fill_amount_ = 1.0f;
};

class Panel final : public Image {
public:
    Panel() { color = glm::vec4(1.0f, 1.0f, 1.0f, 0.4f); }
};

} // namespace orvel::engine
