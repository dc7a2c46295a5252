/*
 * Value handling for the slider, toggle and dropdown. The notifying setters store the new value
 * before they run the handlers, so a handler that reads the control back sees the new state. A set
 * that leaves the value as it was runs none.
 */
#include "engine/ui_controls.h"

#include <algorithm>
#include <cmath>

namespace orvel::engine {

// The bounds are ordered first because std::clamp needs low <= high and a slider may run
// backwards, with min_value above max_value. Not-a-number becomes the low bound, since clamping
// would let it through.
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

// A reversed range still reads 0 at min_value: min 10, max 0 and value 2.5 give -7.5 / -10 = 0.75.
float Slider::NormalizedValue() const {
    const float span = max_value - min_value;
    return std::abs(span) > 1e-12f ? (value_ - min_value) / span : 0.0f;
}

void Toggle::SetIsOn(bool on) {
    if (on == is_on_) return;
    is_on_ = on;
    on_value_changed.Invoke(is_on_);
}

bool Toggle::Press() {
    if (!interactable || !IsActiveAndEnabled()) return false;
    SetIsOn(!is_on_);
    return true;
}

void Dropdown::SetValueWithoutNotify(int index) {
    value_ = options.empty() ? 0 : std::clamp(index, 0, static_cast<int>(options.size()) - 1);
    RefreshShownValue();
}

void Dropdown::SetValue(int index) {
    const int before = value_;
    SetValueWithoutNotify(index);
    if (value_ != before) on_value_changed.Invoke(value_);
}

void Dropdown::AddOptions(const std::vector<std::string>& texts) {
    for (const std::string& text : texts) options.push_back({text, nullptr});
    RefreshShownValue();
}

void Dropdown::ClearOptions() {
    options.clear();
    value_ = 0;
    RefreshShownValue();
}

void Dropdown::RefreshShownValue() {
    // options is public, so value_ can lie past its end until the next clamp.
    const DropdownOption* shown =
        value_ >= 0 && value_ < static_cast<int>(options.size()) ? &options[static_cast<std::size_t>(value_)] : nullptr;
    if (Text* caption = caption_text.Get()) caption->text = shown ? shown->text : std::string();
    if (Image* image = caption_image.Get()) image->sprite = shown ? shown->image : nullptr;
}

} // namespace orvel::engine
