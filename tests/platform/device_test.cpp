/*
 * Drives the desktop versions of the vibrator, the permission prompts and the Android bridge, and
 * compares what they recorded with what the test asked for. The vibrator and the bridge keep an
 * ordered list of calls, so those tests compare whole sequences rather than single answers.
 * Permissions also hold state that a test can set beforehand, which lets it play the user who
 * refuses or has not answered yet. Each test builds its own objects, so the order of calls matters
 * only within one test.
 */
#include "platform/android_bridge.h"
#include "platform/permissions.h"
#include "platform/vibration.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace orvel {
namespace {

using Kind = VibrationCall::Kind;

TEST(PlatformVibration, a_desktop_has_no_vibrator_but_records_the_test_sequence) {
    DesktopVibrator vibrator;
    EXPECT_FALSE(vibrator.HasVibrator());
    const std::int64_t pattern[] = {0, 200, 2000};
    vibrator.Vibrate();
    vibrator.Vibrate(500);
    // The array has three steps, so repeat index 0 is in range and is recorded as given, while the
    // calls without a repeat are recorded with -1.
    vibrator.Vibrate(pattern, 0);
    vibrator.Cancel();
    const std::vector<VibrationCall> expected = {{Kind::Default, 0, {}, -1},
                                                 {Kind::Timed, 500, {}, -1},
                                                 {Kind::Pattern, 0, {0, 200, 2000}, 0},
                                                 {Kind::Cancel, 0, {}, -1}};
    EXPECT_EQ(vibrator.calls(), expected);
}

TEST(PlatformVibration, patterns_the_phone_would_reject_are_refused_with_a_log_line) {
    struct Case {
        const char* what;
        std::vector<std::int64_t> pattern;
        int repeat;
    };
    // Each case breaks one rule and keeps the others. {0, 100} has indexes 0 and 1, so a repeat of
    // 2 is the first one out of range, and the two size cases go exactly one past their limits.
    const Case cases[] = {
        {"repeat past the end", {0, 100}, 2},
        {"repeat below -1", {0, 100}, -2},
        {"negative step", {0, -5}, -1},
        {"empty", {}, -1},
        {"too many steps", std::vector<std::int64_t>(kMaxVibrationPatternSteps + 1, 10), -1},
        {"too long a step", {0, kMaxVibrationStepMs + 1}, -1},
    };
    for (const Case& c : cases) {
        // A fresh capture and vibrator for each case make the single log line and the empty record
        // belong to that case alone.
        test::LogCapture log;
        DesktopVibrator vibrator;
        vibrator.Vibrate(c.pattern, c.repeat);
        EXPECT_TRUE(vibrator.calls().empty()) << c.what;
        EXPECT_EQ(log.lines.size(), 1u) << c.what;
    }
    DesktopVibrator vibrator;
    const std::int64_t last_index[] = {0, 100, 50};
    vibrator.Vibrate(last_index, 2); // the last index is still inside
    // A negative single duration must leave no record either, so the count of 1 comes from the
    // pattern alone.
    vibrator.Vibrate(-1);
    EXPECT_EQ(vibrator.calls().size(), 1u);
}

TEST(PlatformPermissions, a_desktop_grants_everything_and_records_the_requests) {
    DesktopPermissions permissions;
    EXPECT_TRUE(permissions.HasUserAuthorizedPermission(kPermissionCamera));
    // Permissions and authorizations are tracked apart: the camera permission is already granted
    // here, while the webcam authorization is still unasked.
    EXPECT_EQ(permissions.UserAuthorizationState(UserAuthorization::WebCam), AuthorizationState::NotAsked);
    permissions.RequestUserAuthorization(UserAuthorization::WebCam);
    EXPECT_EQ(permissions.UserAuthorizationState(UserAuthorization::WebCam), AuthorizationState::Granted);
    permissions.RequestUserPermission(kPermissionFineLocation);
    EXPECT_EQ(permissions.permission_requests(),
              std::vector<std::string>{std::string(kPermissionFineLocation)});
}

TEST(PlatformPermissions, a_test_can_hold_answers_back_and_refuse) {
    DesktopPermissions permissions;
    // Refusing one permission is an exception for that name; the others keep the default grant.
    permissions.SetPermission(kPermissionCamera, false);
    EXPECT_FALSE(permissions.HasUserAuthorizedPermission(kPermissionCamera));
    EXPECT_TRUE(permissions.HasUserAuthorizedPermission(kPermissionFineLocation));
    // With immediate answers off, a request stops at Pending until AnswerAuthorization settles it.
    permissions.SetAnswerAuthorizationsAtOnce(false);
    permissions.RequestUserAuthorization(UserAuthorization::Microphone);
    EXPECT_EQ(permissions.UserAuthorizationState(UserAuthorization::Microphone), AuthorizationState::Pending);
    permissions.AnswerAuthorization(UserAuthorization::Microphone, false);
    EXPECT_EQ(permissions.UserAuthorizationState(UserAuthorization::Microphone), AuthorizationState::Denied);
    // With immediate answers back on, a first request would be granted, so the Denied below shows
    // that an earlier refusal wins over this setting.
    permissions.SetAnswerAuthorizationsAtOnce(true);
    permissions.RequestUserAuthorization(UserAuthorization::Microphone); // refused stays refused
    EXPECT_EQ(permissions.UserAuthorizationState(UserAuthorization::Microphone), AuthorizationState::Denied);
}

TEST(PlatformAndroidBridge, the_desktop_bridge_records_the_status_checker_start) {
    DesktopAndroidBridge bridge;
    const AndroidObject activity = bridge.CurrentActivity();
    // A default AndroidObject equals "no object", so the bridge has to hand out something
    // different for the recorded argument to mean anything.
    EXPECT_NE(activity, AndroidObject{});
    bridge.CallStatic(kStatusCheckStarterClass, kReceiveActivityInstance, {activity});
    const AndroidValue result = bridge.CallStatic(kStatusCheckStarterClass, kStartCheckerService, {});
    EXPECT_TRUE(std::holds_alternative<std::monostate>(result));
    // The names are spelled out instead of reusing the constants, so a changed constant makes this
    // comparison fail.
    const std::vector<AndroidCall> expected = {
        {"com.example.StatusCheckStarter", "receiveActivityInstance", {activity}},
        {"com.example.StatusCheckStarter", "StartCheckerService", {}},
    };
    EXPECT_EQ(bridge.calls(), expected);
    EXPECT_EQ(bridge.activity_requests(), 1);
}

} // namespace
} // namespace orvel
