// Dropdown: a list of options with the chosen one shown in its caption; SetValue clamps to the
// options and runs on_value_changed when the choice changes. Owned by its object.
#pragma once

#include "engine/component.h"
#include "engine/picture.h"
#include "engine/ui_event.h"
#include "engine/ui_image.h"
#include "engine/ui_text.h"

#include <string>
#include <vector>

namespace orvel::engine {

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
