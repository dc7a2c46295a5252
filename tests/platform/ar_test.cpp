/*
 * Drives a simulated AR service without a device, checking the rays its camera builds, the planes
 * those rays hit and the ways the camera is moved. The raycast tests start a session and then call
 * Update, because time, tracking and plane arrival advance there; a ray cast from the screen
 * centre then returns hits filtered by a mask. Camera poses come from the configured start pitch,
 * a timed script, direct moves or input frames, and the last two tests read them back.
 */
#include "platform/ar.h"

#include <cmath>
#include <gtest/gtest.h>

namespace orvel {
namespace {

constexpr float kEps = 1e-4f;

// Only x and z of the centre are used; its y is dropped in favour of the height. The rotation
// keeps its default, which the raycasts below treat as facing up.
TrackedPlane Horizontal(float height, glm::vec2 size = {4, 4}, glm::vec3 centre = {0, 0, 0}) {
    TrackedPlane plane;
    plane.pose.position = glm::vec3(centre.x, height, centre.z);
    plane.size = size;
    return plane;
}

TEST(PlatformAr, the_screen_centre_looks_along_the_camera_forward_and_corners_spread_by_the_field_of_view) {
    ArCamera camera;
    camera.vertical_fov_degrees = 90;
    camera.screen_size = {200, 100};
    const Ray centre = camera.ScreenPointToRay(camera.ScreenCenter());
    EXPECT_NEAR(glm::length(centre.direction - glm::vec3(0, 0, 1)), 0, kEps);
    const Ray top_right = camera.ScreenPointToRay({200, 100});
    const glm::vec3 expected = glm::normalize(glm::vec3(2, 1, 1)); // tan(45°) = 1, aspect 2
    EXPECT_NEAR(glm::length(top_right.direction - expected), 0, kEps);
    const Ray lower_left = camera.ScreenPointToRay({0, 0});
    EXPECT_LT(lower_left.direction.x, 0);
    EXPECT_LT(lower_left.direction.y, 0);
}

TEST(PlatformAr, the_ground_is_found_under_the_cross_hair_after_its_delay) {
    SimulatedArConfig config;
    config.ground_height = -1.4f;
    config.ground_delay_seconds = 0.5f;
    SimulatedArService ar(config);
    const glm::vec2 cross = ar.Camera().ScreenCenter();
    EXPECT_TRUE(ar.Raycast(cross).empty()); // no session yet
    ar.StartSession();
    ar.Update(0.016f);
    EXPECT_EQ(ar.State(), ArSessionState::Tracking);
    EXPECT_TRUE(ar.Raycast(cross).empty());
    // The cap of 40 steps makes a ground that never appears fail at the size check instead of
    // looping forever. Time starts at 0.016 s, so step 25 reaches 0.516 s, the first past the
    // delay.
    for (int i = 0; i < 40 && ar.Raycast(cross).empty(); ++i)
        ar.Update(0.02f);
    const auto hits = ar.Raycast(cross);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_GE(ar.SessionTime(), 0.5f);
    EXPECT_NEAR(hits[0].pose.position.y, -1.4f, kEps);
    EXPECT_GT(hits[0].pose.position.z, 0); // in front of the camera
    EXPECT_EQ(hits[0].hit_type, kPlaneWithinPolygon);
}

TEST(PlatformAr, hits_come_nearest_first_and_only_from_the_front_of_a_plane) {
    SimulatedArConfig config;
    config.ground_plane = false;
    config.start_pitch_degrees = 90; // looking straight down
    SimulatedArService ar(config);
    ar.StartSession();
    // The farther plane goes in first, so the order checked below cannot come from insertion
    // order.
    const auto low = ar.AddPlane(Horizontal(-3));
    const auto high = ar.AddPlane(Horizontal(-1));
    TrackedPlane ceiling = Horizontal(-2);
    ceiling.pose.rotation =
        glm::angleAxis(glm::radians(180.0f), glm::vec3(1, 0, 0)); // faces down: seen from behind
    ar.AddPlane(ceiling);
    ar.Update(0.016f);
    const auto hits = ar.Raycast(ar.Camera().ScreenCenter());
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].plane_id, high);
    EXPECT_EQ(hits[1].plane_id, low);
    EXPECT_NEAR(hits[0].distance, 1, kEps);
    EXPECT_NEAR(hits[1].distance, 3, kEps);
}

TEST(PlatformAr, the_mask_decides_whether_the_infinite_extension_and_estimated_planes_count) {
    SimulatedArConfig config;
    config.ground_plane = false;
    config.start_pitch_degrees = 90;
    SimulatedArService ar(config);
    ar.StartSession();
    ar.AddPlane(Horizontal(-1, {1, 1}, {5, 0, 0})); // off to the side: only its extension is below
    TrackedPlane estimated = Horizontal(-2);
    estimated.estimated = true;
    ar.AddPlane(estimated);
    ar.Update(0.016f);
    const glm::vec2 cross = ar.Camera().ScreenCenter();
    // The estimated plane lies right under the ray, yet the polygon flag alone does not admit it.
    EXPECT_EQ(ar.Raycast(cross, kPlaneWithinPolygon).size(), 0u);
    ASSERT_EQ(ar.Raycast(cross, kPlaneWithinInfinity).size(), 1u);
    EXPECT_EQ(ar.Raycast(cross, kPlaneWithinInfinity)[0].hit_type, kPlaneWithinInfinity);
    ASSERT_EQ(ar.Raycast(cross, kPlaneEstimated).size(), 1u);
    // The default mask admits both the extension hit and the estimated plane.
    EXPECT_EQ(ar.Raycast(cross).size(), 2u);
}

TEST(PlatformAr, a_plane_scheduled_later_appears_then_and_stopping_forgets_planes) {
    SimulatedArConfig config;
    config.ground_plane = false;
    config.start_pitch_degrees = 90;
    SimulatedArService ar(config);
    ar.StartSession();
    ar.Update(0);
    ar.AddPlane(Horizontal(-1), 1.0f);
    // 0.9 s falls short of the 1 s delay; the next update brings the session to 1.1 s.
    ar.Update(0.9f);
    EXPECT_TRUE(ar.Planes().empty());
    ar.Update(0.2f);
    EXPECT_EQ(ar.Planes().size(), 1u);
    ar.StopSession();
    EXPECT_EQ(ar.State(), ArSessionState::None);
    ar.StartSession();
    ar.Update(0);
    EXPECT_TRUE(ar.Planes().empty());
}

TEST(PlatformAr, the_camera_follows_a_script_and_input_and_the_body_stays_upright) {
    SimulatedArService ar;
    ar.StartSession();
    Pose start;
    Pose end;
    end.position = {4, 0, 2};
    end.rotation = glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 1, 0));
    ar.ScriptCameraPath({{0, start}, {2, end}});
    ar.Update(0);
    // Halfway through the two-second path, position is interpolated to half of (4, 0, 2).
    ar.Update(1);
    EXPECT_NEAR(glm::length(ar.Camera().pose.position - glm::vec3(2, 0, 1)), 0, kEps);
    // Six seconds is past the last key, so the camera holds the end pose, whose quarter turn about
    // y takes +z to +x.
    ar.Update(5);
    EXPECT_NEAR(glm::length(ar.Camera().pose.Forward() - glm::vec3(1, 0, 0)), 0, kEps);
    // An empty path ends the script but leaves the camera at (4, 0, 2), where the next move
    // starts.
    ar.ScriptCameraPath({});
    ar.MoveCamera({0, 0, 1}, 0, 30); // one metre forward (now +x), then look 30° down
    EXPECT_NEAR(glm::length(ar.Camera().pose.position - glm::vec3(5, 0, 2)), 0, kEps);
    // Pitching 30° down gives a forward y of -sin 30° = -0.5.
    EXPECT_LT(ar.Camera().pose.Forward().y, -0.49f);
    // The body takes the camera's position and heading but drops its pitch.
    const Pose body = ar.BodyPose();
    EXPECT_NEAR(glm::length(body.Up() - glm::vec3(0, 1, 0)), 0, kEps);
    EXPECT_NEAR(glm::length(body.Forward() - glm::vec3(1, 0, 0)), 0, kEps);
    EXPECT_EQ(body.position, ar.Camera().pose.position);
}

TEST(PlatformAr, keys_walk_the_camera_and_the_mouse_turns_it_unless_over_the_interface) {
    SimulatedArConfig config;
    config.start_pitch_degrees = 0;
    config.input_move_metres_per_second = 2;
    config.input_turn_degrees_per_unit = 1;
    SimulatedArService ar(config);
    InputState frame;
    frame.Axis(InputAxis::Vertical) = 1;
    // The turn is 90 units times 1 degree, not scaled by the 0.5 s step; walking is: 2 m/s for 0.5
    // s gives 1 m.
    frame.Axis(InputAxis::MouseX) = 90;
    frame.HoldMouse(MouseButton::Right);
    // Blocks the mouse turn only; the keys still walk the camera.
    frame.pointer_over_ui = true;
    StateInput input;
    input.SetFrame(frame);
    ar.FollowInput(input, 0.5f);
    EXPECT_NEAR(glm::length(ar.Camera().pose.position - glm::vec3(0, 0, 1)), 0, kEps);
    EXPECT_NEAR(glm::length(ar.Camera().pose.Forward() - glm::vec3(0, 0, 1)), 0, kEps); // over the interface
    frame.pointer_over_ui = false;
    frame.Axis(InputAxis::Vertical) = 0;
    input.SetFrame(frame);
    ar.FollowInput(input, 0.5f);
    EXPECT_NEAR(glm::length(ar.Camera().pose.Forward() - glm::vec3(1, 0, 0)), 0, kEps);
}

} // namespace
} // namespace orvel
