// Keyboard and mouse input for the editor camera and the window build. The window build fills an
// InputState once per frame (held buttons, this frame's presses and releases, axes, pointer) and
// hands it to StateInput; headless runs keep the empty state (no input at all). ScriptedInput is
// the fake: a test queues one state per frame and advances frames itself. Main thread only.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <deque>
#include <optional>
#include <string_view>

#include <glm/vec2.hpp>

namespace orvel {

enum class InputAxis { Horizontal, Vertical, MouseX, MouseY, MouseScrollWheel, kCount };
enum class MouseButton { Left, Right, Middle, kCount };
enum class Key {
    W,
    A,
    S,
    D,
    Q,
    E,
    Up,
    Down,
    Left,
    Right,
    Space,
    Escape,
    Return,
    Shift,
    Control,
    Tab,
    Backspace,
    F1,
    kCount
};

inline constexpr std::size_t kInputAxisCount = static_cast<std::size_t>(InputAxis::kCount);
inline constexpr std::size_t kMouseButtonCount = static_cast<std::size_t>(MouseButton::kCount);
inline constexpr std::size_t kKeyCount = static_cast<std::size_t>(Key::kCount);

struct InputState {
    // Horizontal and Vertical are -1..1 (keys or stick); the mouse axes are this frame's motion,
    // the wheel this frame's scroll.
    std::array<float, kInputAxisCount> axes{};
    std::bitset<kMouseButtonCount> mouse_held, mouse_pressed, mouse_released;
    std::bitset<kKeyCount> keys_held, keys_pressed, keys_released;
    glm::vec2 pointer_position{0, 0}; // pixels from the lower-left corner
    bool has_pointer = false;         // false in headless runs
    bool pointer_over_ui = false;     // the pointer is over an interface element

    float& Axis(InputAxis axis) { return axes[static_cast<std::size_t>(axis)]; }
    // Holds (and, when pressed_now, presses) a button or key.
    InputState& HoldMouse(MouseButton button, bool pressed_now = false);
    InputState& HoldKey(Key key, bool pressed_now = false);
    // Horizontal and Vertical from the held move keys (WASD and the arrows), as a stick would give.
    void DeriveMoveAxes();
};

// A key by its name ("W", "Up", "Escape", "Shift", ...; any case), or none.
std::optional<Key> KeyFromName(std::string_view name);

class Input {
  public:
    virtual ~Input() = default;
    virtual const InputState& State() const = 0;

    float GetAxis(InputAxis axis) const { return State().axes[static_cast<std::size_t>(axis)]; }
    bool GetMouseButton(MouseButton b) const { return State().mouse_held[static_cast<std::size_t>(b)]; }
    bool GetMouseButtonDown(MouseButton b) const {
        return State().mouse_pressed[static_cast<std::size_t>(b)];
    }
    bool GetMouseButtonUp(MouseButton b) const { return State().mouse_released[static_cast<std::size_t>(b)]; }
    bool GetKey(Key k) const { return State().keys_held[static_cast<std::size_t>(k)]; }
    bool GetKeyDown(Key k) const { return State().keys_pressed[static_cast<std::size_t>(k)]; }
    bool GetKeyUp(Key k) const { return State().keys_released[static_cast<std::size_t>(k)]; }
    glm::vec2 PointerPosition() const { return State().pointer_position; }
    bool IsPointerOverUi() const { return State().pointer_over_ui; }
};

// The window build's input: SetFrame() once per frame with what the window saw.
class StateInput final : public Input {
  public:
    const InputState& State() const override { return state_; }
    void SetFrame(const InputState& state);

  private:
    InputState state_;
};

class ScriptedInput final : public Input {
  public:
    const InputState& State() const override { return current_; }
    void Queue(const InputState& state) { queued_.push_back(state); }
    // The next queued state becomes current; with none left, the empty state.
    void AdvanceFrame();
    std::size_t queued() const { return queued_.size(); }

  private:
    InputState current_;
    std::deque<InputState> queued_;
};

} // namespace orvel
