// Value controls: Slider, Toggle and Dropdown. Each keeps its value, runs its on_value_changed
// handlers when the value changes through the notifying setter, and ignores presses while not
// interactable or hidden. Tests and the script driver call the setters; the window build routes
// input to them. Owned by their objects.
#pragma once

#include "engine/component.h"
#include "engine/picture.h"
#include "engine/ui_event.h"
#include "engine/ui_image.h"
#include "engine/ui_text.h"

#include <string>
#include <vector>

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

private:
    float Clamp(float value) const;
    float value_ = 0.0f;
};

class Toggle final : public Component {
public:
    bool interactable = true;
    Ref<Image> graphic; // the check mark, shown while on
    Event<bool> on_value_changed;

    bool IsOn() const { return is_on_; }
    void SetIsOn(bool on);
    void SetIsOnWithoutNotify(bool on) { is_on_ = on; }
    // A click: flips the value if interactable and shown.
    bool Press();

private:
    bool is_on_ = false;
};

struct DropdownOption {
    std::string text;
    PictureRef image;
};

class Dropdown final : public Component {
public:
    std::vector<DropdownOption> options;
    Ref<Text> caption_text;
    Ref<Image> caption_image;
    bool interactable = true;
    Event<int> on_value_changed;

    int Value() const { return value_; }
    // Clamped to the options; shows the chosen option in the caption.
    void SetValue(int index);
    void SetValueWithoutNotify(int index);
    void AddOptions(const std::vector<std::string>& texts);
    void ClearOptions();
    void RefreshShownValue();
    bool expanded = false; // the list is open (the window build draws it)

private:
    int value_ = 0;
};

} // namespace orvel::engine
