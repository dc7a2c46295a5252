// Button: calls its click handlers when clicked while interactable, enabled and shown. Tests and
// the script driver call Click(); the window build routes real clicks to the same call. Owned by
// its object.
#pragma once

#include "engine/component.h"
#include "engine/ui_event.h"
#include "engine/ui_image.h"

namespace orvel::engine {

class Button final : public Component {
public:
    bool interactable = true;
    Event<> on_click;
    Ref<Image> target_graphic;

    // False (and nothing runs) when the button is not interactable, disabled or hidden.
    bool Click() {
        if (!interactable || !IsActiveAndEnabled()) return false;
        on_click.Invoke();
        return true;
    }
};

} // namespace orvel::engine
