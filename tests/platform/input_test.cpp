/*
 * Checks that input is read from one frame at a time: StateInput answers from the InputState last
 * given to SetFrame, and ScriptedInput from frames that are queued first and then stepped through
 * with AdvanceFrame. An input with no frame reads as neutral: axes at 0 and buttons up.
 */
#include "platform/input.h"

#include <cmath>
#include <gtest/gtest.h>

namespace orvel {
namespace {

TEST(PlatformInput, a_headless_run_has_no_input_at_all) {
    StateInput input;
    EXPECT_EQ(input.GetAxis(InputAxis::Horizontal), 0);
    EXPECT_FALSE(input.GetMouseButton(MouseButton::Left));
    EXPECT_FALSE(input.IsPointerOverUi());
    EXPECT_FALSE(input.State().has_pointer);
}

TEST(PlatformInput, the_window_state_is_read_back_with_bad_device_values_made_safe) {
    StateInput input;
    InputState frame;
    // Horizontal is limited, so 3 reads back as 1, and NaN reads as 0. MouseY keeps -12.5, so the
    // limit of 1 does not apply to mouse movement.
    frame.Axis(InputAxis::Horizontal) = 3;
    frame.Axis(InputAxis::MouseX) = NAN;
    frame.Axis(InputAxis::MouseY) = -12.5f;
    // The second argument marks the press as new in this frame. W is held without it, so GetKey is
    // true while GetKeyDown stays false.
    frame.HoldMouse(MouseButton::Right, true).HoldKey(Key::W);
    frame.pointer_over_ui = true;
    input.SetFrame(frame);
    EXPECT_EQ(input.GetAxis(InputAxis::Horizontal), 1);
    EXPECT_EQ(input.GetAxis(InputAxis::MouseX), 0);
    EXPECT_EQ(input.GetAxis(InputAxis::MouseY), -12.5f);
    EXPECT_TRUE(input.GetMouseButton(MouseButton::Right));
    EXPECT_TRUE(input.GetMouseButtonDown(MouseButton::Right));
    EXPECT_FALSE(input.GetMouseButtonUp(MouseButton::Right));
    EXPECT_TRUE(input.GetKey(Key::W));
    EXPECT_FALSE(input.GetKeyDown(Key::W));
    EXPECT_TRUE(input.IsPointerOverUi());
}

TEST(PlatformInput, scripted_frames_play_in_order_then_fall_silent) {
    ScriptedInput input;
    InputState drag;
    drag.HoldMouse(MouseButton::Left, true);
    drag.Axis(InputAxis::MouseX) = 4;
    InputState wheel;
    wheel.Axis(InputAxis::MouseScrollWheel) = -1;
    input.Queue(drag);
    input.Queue(wheel);
    input.AdvanceFrame();
    EXPECT_TRUE(input.GetMouseButtonDown(MouseButton::Left));
    EXPECT_EQ(input.GetAxis(InputAxis::MouseX), 4);
    input.AdvanceFrame();
    EXPECT_FALSE(input.GetMouseButton(MouseButton::Left));
    EXPECT_EQ(input.GetAxis(InputAxis::MouseScrollWheel), -1);
    // Two frames were queued, so this third step finds nothing and must clear the wheel value
    // instead of repeating the last frame.
    input.AdvanceFrame();
    EXPECT_EQ(input.GetAxis(InputAxis::MouseScrollWheel), 0);
    EXPECT_EQ(input.queued(), 0u);
}

} // namespace
} // namespace orvel
