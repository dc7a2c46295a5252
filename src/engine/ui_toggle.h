// Toggle: an on/off control; Press() flips it while interactable and shown, and on_value_changed runs
// on every change. Owned by its object.
#pragma once

#include "engine/component.h"
#include "engine/ui_event.h"
#include "engine/ui_image.h"

namespace orvel::engine {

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

} // namespace orvel::engine
