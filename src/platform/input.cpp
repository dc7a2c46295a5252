/*
 * Builds the input state of a frame and hands it to readers of Input. The Hold calls mark buttons
 * and keys, and DeriveMoveAxes then turns the held keys into axes, so it has to run after them.
 * StateInput corrects the axes of the state it stores, while ScriptedInput passes queued states on
 * unchanged, in the order they were queued.
 */
#include "platform/input.h"

#include <algorithm>
#include <cctype>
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

void InputState::DeriveMoveAxes() {
    auto held = [this](Key key) { return keys_held[static_cast<std::size_t>(key)] ? 1.0f : 0.0f; };
    // Taking the larger of each pair counts two keys for one direction once: D and Right give 1,
    // and adding A gives 1 - 1 = 0.
    Axis(InputAxis::Horizontal) =
        std::clamp(std::max(held(Key::D), held(Key::Right)) - std::max(held(Key::A), held(Key::Left)), -1.0f, 1.0f);
    Axis(InputAxis::Vertical) =
        std::clamp(std::max(held(Key::W), held(Key::Up)) - std::max(held(Key::S), held(Key::Down)), -1.0f, 1.0f);
}

std::optional<Key> KeyFromName(std::string_view name) {
    static constexpr std::array<std::string_view, kKeyCount> kNames{
        "W", "A", "S", "D", "Q", "E", "Up", "Down", "Left", "Right", "Space", "Escape", "Return", "Shift",
        "Control", "Tab", "Backspace"};
    for (std::size_t i = 0; i < kNames.size(); ++i) {
        if (kNames[i].size() != name.size()) continue;
        bool same = true;
        // std::tolower is undefined for negative values, which a plain char can hold, hence the
        // casts.
        for (std::size_t c = 0; c < name.size() && same; ++c)
            same = std::tolower(static_cast<unsigned char>(kNames[i][c])) == std::tolower(static_cast<unsigned char>(name[c]));
        if (same) return static_cast<Key>(i);
    }
    return std::nullopt;
}

void StateInput::SetFrame(const InputState& state) {
    state_ = state;
    // Device values are outside input: no NaN reaches the game, and the move axes stay in range.
    for (float& axis : state_.axes)
        if (!std::isfinite(axis)) axis = 0;
    // Infinity has already become 0 here, not 1. The mouse axes are left unclamped, since motion
    // in a frame can exceed 1.
    for (const InputAxis axis : {InputAxis::Horizontal, InputAxis::Vertical})
        state_.Axis(axis) = std::clamp(state_.Axis(axis), -1.0f, 1.0f);
}

void ScriptedInput::AdvanceFrame() {
    if (queued_.empty()) {
        // Without this reset the last state's presses would repeat on every later frame.
        current_ = InputState{};
        return;
    }
    current_ = queued_.front();
    queued_.pop_front();
}

} // namespace orvel
