// Slider: a value between min_value and max_value; the notifying setter runs on_value_changed when
// the value changes. Tests and the script driver call the setters; the window build routes drags to
// them. Owned by its object.
#pragma once

#include "engine/component.h"
#include "engine/ui_event.h"
#include "engine/ui_image.h"

namespace orvel::engine {

class Slider final : public Component {
public:
    float min_value = 0.0f;
    float max_value = 1.0f;
    bool whole_numbers = false;
    bool interactable = true;
    Ref<Image> fill_image;
    Event<float> on_value_changed;

    float Value() const { return value_; }
    void SetValue(float value);
    void SetValueWithoutNotify(float value) { value_ = Clamp(value); }
    // 0 at min_value, 1 at max_value.
    float NormalizedValue() const;
    void SetNormalizedValue(float fraction) { SetValue(min_value + (max_value - min_value) * fraction); }
    // The value under a pointer at a canvas point, across the slider's rectangle as drawn (its
    // scale included); false when it takes no pointer (not interactable, inactive, no width).
    bool SetValueAtPoint(glm::vec2 canvas_point);

private:
    float Clamp(float value) const;
    float value_ = 0.0f;
};

} // namespace orvel::engine
