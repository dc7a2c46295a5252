/*
 * A click goes through SetIsOn, so listeners run only on a real change and find the new value
 * already stored.
 */
#include "engine/ui_toggle.h"

namespace orvel::engine {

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

} // namespace orvel::engine
