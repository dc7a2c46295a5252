#include "platform/input.h"

#include <algorithm>
#include <cmath>

namespace orvel {

InputState& InputState::HoldMouse(MouseButton button, bool pressed_now) {
    mouse_held.set(static_cast<std::size_t>(button));
    if (pressed_now) mouse_pressed.set(static_cast<std::size_t>(button));
    return *this;
}

InputState& InputState::HoldKey(Key key, bool pressed_now) {
    keys_held.set(static_cast<std::size_t>(key));
    if (pressed_now) keys_pressed.set(static_cast<std::size_t>(key));
    return *this;
}

void StateInput::SetFrame(const InputState& state) {
    state_ = state;
    // Device values are outside input: no NaN reaches the game, and the move axes stay in range.
    for (float& axis : state_.axes)
        if (!std::isfinite(axis)) axis = 0;
    for (const InputAxis axis : {InputAxis::Horizontal, InputAxis::Vertical})
        state_.Axis(axis) = std::clamp(state_.Axis(axis), -1.0f, 1.0f);
}

void ScriptedInput::AdvanceFrame() {
    if (queued_.empty()) {
        current_ = InputState{};
        return;
    }
    current_ = queued_.front();
    queued_.pop_front();
}

} // namespace orvel
