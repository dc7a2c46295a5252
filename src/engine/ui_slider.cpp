/*
 * Keeps a slider's value inside its range and turns pointer positions into values. SetValueAtPoint
 * goes through SetNormalizedValue to SetValue, so a drag is clamped and notifies by the same rules
 * as a call from code.
 */
#include "engine/ui_slider.h"

#include "engine/scene_object.h"
#include "engine/ui_rect.h"

#include <algorithm>
#include <cmath>

namespace orvel::engine {

// std::clamp needs ordered bounds, so a reversed range is sorted first. NaN becomes the low end,
// since it would pass through the clamp and never compare equal to itself.
float Slider::Clamp(float value) const {
    const float low = std::min(min_value, max_value);
    const float high = std::max(min_value, max_value);
    if (std::isnan(value)) value = low;
    value = std::clamp(value, low, high);
    return whole_numbers ? std::round(value) : value;
}

void Slider::SetValue(float value) {
    const float clamped = Clamp(value);
    if (clamped == value_) return;
    value_ = clamped;
    on_value_changed.Invoke(value_);
}

float Slider::NormalizedValue() const {
    // A reversed range works too: from 10 to 0, the value 7.5 gives 0.25. An empty range gives 0
    // instead of dividing by zero.
    const float span = max_value - min_value;
    return std::abs(span) > 1e-12f ? (value_ - min_value) / span : 0.0f;
}

bool Slider::SetValueAtPoint(glm::vec2 canvas_point) {
    const UiRect* rect = Object().GetComponent<UiRect>();
    if (!interactable || !IsActiveAndEnabled() || !rect) return false;
    const Rect area = ShownRect(*rect);
    if (!(area.size.x > 0.0f)) return false;
    // With the slider drawn from x 100 to 300, a pointer at 150 gives 0.25; points beyond the ends
    // are clamped in SetValue.
    SetNormalizedValue((canvas_point.x - area.position.x) / area.size.x);
    return true;
}

} // namespace orvel::engine
