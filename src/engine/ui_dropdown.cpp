/*
 * Keeps a dropdown's chosen index within its options and the caption in step with both. The
 * methods that change the index or the list pass through RefreshShownValue; code that edits
 * options directly has to call it. Only SetValue runs handlers.
 */
#include "engine/ui_dropdown.h"

#include <algorithm>

namespace orvel::engine {

void Dropdown::SetValueWithoutNotify(int index) {
    value_ = options.empty() ? 0 : std::clamp(index, 0, static_cast<int>(options.size()) - 1);
    RefreshShownValue();
}

void Dropdown::SetValue(int index) {
    const int before = value_;
    SetValueWithoutNotify(index);
    // Compared after clamping: with three options and 2 chosen, SetValue(9) lands on 2 again and
    // runs nothing.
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
    const DropdownOption* shown =
        value_ >= 0 && value_ < static_cast<int>(options.size()) ? &options[static_cast<std::size_t>(value_)] : nullptr;
    if (Text* caption = caption_text.Get()) caption->text = shown ? shown->text : std::string();
    if (Image* image = caption_image.Get()) image->sprite = shown ? shown->image : nullptr;
}

} // namespace orvel::engine
