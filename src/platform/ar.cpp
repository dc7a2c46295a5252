/*
 * Simulates plane tracking on a session clock that Update advances. Each Update of a running
 * session places the camera from the scripted path, if there is one, and adds the ground once its
 * delay has passed. Planes wait in one list with the time they appear, and Planes filters that
 * list by state and clock. Raycast builds on Camera and Planes, so it finds nothing before
 * tracking starts. Scripts, direct poses and input all change the same camera pose.
 */
#include "platform/ar.h"

#include <algorithm>
#include <cmath>
#include <glm/geometric.hpp>
#include <glm/trigonometric.hpp>

namespace orvel {

namespace {

// Rays whose direction is this close to lying in a plane are skipped, which also keeps the
// division by facing away from zero.
constexpr float kParallelEpsilon = 1e-6f;

Pose StartPose(const SimulatedArConfig& config) {
    Pose pose;
    // A positive turn about +x tips forward from +z toward -y, so 35 degrees gives a forward of
    // about (0, -0.57, 0.82), looking down.
    pose.rotation = glm::angleAxis(glm::radians(config.start_pitch_degrees), glm::vec3(1, 0, 0));
    return pose;
}

// Keeps only the turn about the vertical, taken from the horizontal part of forward; pitch and
// roll drop out. Looking exactly straight up or down leaves no horizontal part, and atan2(0, 0)
// then gives yaw 0.
glm::quat Heading(const glm::quat& rotation) {
    const glm::vec3 forward = rotation * glm::vec3(0, 0, 1);
    const float yaw = std::atan2(forward.x, forward.z); // 0 looking along +z, positive toward +x
    return glm::angleAxis(yaw, glm::vec3(0, 1, 0));
}

} // namespace

Ray ArCamera::ScreenPointToRay(glm::vec2 screen_point) const {
    const float tan_half = std::tan(glm::radians(vertical_fov_degrees) * 0.5f);
    const float aspect = screen_size.y > 0 ? screen_size.x / screen_size.y : 1.0f;
    // Maps pixels to -1..1 on both axes: on a 1080 x 1920 screen, (540, 960) becomes (0, 0) and
    // (1080, 1920) becomes (1, 1). A screen without area gives the centre ray instead of dividing
    // by zero.
    const glm::vec2 ndc =
        screen_size.x > 0 && screen_size.y > 0 ? screen_point / screen_size * 2.0f - 1.0f : glm::vec2(0);
    // The point on the image plane one unit ahead. With 60 degrees and 1080 x 1920, tan_half is
    // about 0.577 and aspect 0.5625, so the upper right corner becomes (0.325, 0.577, 1).
    const glm::vec3 local(ndc.x * tan_half * aspect, ndc.y * tan_half, 1.0f);
    return Ray{pose.position, glm::normalize(pose.rotation * local)};
}

SimulatedArService::SimulatedArService(SimulatedArConfig config)
    : config_(config), camera_(StartPose(config_)) {}

void SimulatedArService::StartSession() {
    // Starting a session that is already running changes nothing; its clock and planes stay.
    if (state_ != ArSessionState::None) return;
    state_ = ArSessionState::Initialising;
    session_time_ = 0;
}

// The camera pose, the scripted path and the id counter survive a stop, so ids from an earlier
// session are not handed out again. Planes still waiting to appear are dropped too.
void SimulatedArService::StopSession() {
    state_ = ArSessionState::None;
    planes_.clear();
    ground_added_ = false;
    session_time_ = 0;
}

void SimulatedArService::Update(float dt_seconds) {
    if (state_ == ArSessionState::None) return;
    // The first frame's dt is not counted, so tracking begins at session time 0. With a ground
    // delay of 1 s and frames of 0.25 s, the ground arrives in the fifth Update.
    if (state_ == ArSessionState::Initialising) {
        state_ = ArSessionState::Tracking; // tracking starts with the first frame
    } else if (dt_seconds > 0 && std::isfinite(dt_seconds)) {
        session_time_ += dt_seconds;
    }
    // Runs before the ground check so that the ground is centred under this frame's scripted
    // position, not the previous one.
    ApplyScript();
    if (config_.ground_plane && !ground_added_ && session_time_ >= config_.ground_delay_seconds) {
        ground_added_ = true;
        TrackedPlane ground;
        ground.pose.position = glm::vec3(camera_.position.x, config_.ground_height, camera_.position.z);
        ground.size = config_.ground_size;
        AddPlane(ground);
    }
}

ArCamera SimulatedArService::Camera() const {
    ArCamera camera;
    camera.pose = camera_;
    camera.vertical_fov_degrees = config_.vertical_fov_degrees;
    camera.screen_size = config_.screen_size;
    return camera;
}

Pose SimulatedArService::BodyPose() const {
    return Pose{camera_.position, Heading(camera_.rotation)};
}

std::vector<TrackedPlane> SimulatedArService::Planes() const {
    std::vector<TrackedPlane> visible;
    if (state_ != ArSessionState::Tracking) return visible;
    for (const Scheduled& s : planes_)
        if (s.appear_at <= session_time_) visible.push_back(s.plane);
    return visible;
}

std::vector<ArRaycastHit> SimulatedArService::Raycast(glm::vec2 screen_point,
                                                      std::uint32_t trackable_mask) const {
    std::vector<ArRaycastHit> hits;
    const Ray ray = Camera().ScreenPointToRay(screen_point);
    for (const TrackedPlane& plane : Planes()) {
        const glm::vec3 normal = plane.pose.Up();
        const float facing = glm::dot(normal, ray.direction);
        // The direction and the normal point against each other when the ray meets the front, so a
        // usable facing is negative.
        if (facing > -kParallelEpsilon) continue; // parallel, or seen from behind
        // Distance along the unit ray to the plane. From height 0, looking 35 degrees down at
        // ground -1.4, this is -1.4 / -0.574, about 2.44 m.
        const float t = glm::dot(normal, plane.pose.position - ray.origin) / facing;
        // Written as a negation so that a NaN distance is dropped along with planes behind the
        // camera.
        if (!(t > 0)) continue;
        const glm::vec3 point = ray.origin + ray.direction * t;
        // Undoes the plane's rotation so that the point can be compared with half the extents;
        // size.y is the extent along local z.
        const glm::vec3 local = glm::inverse(plane.pose.rotation) * (point - plane.pose.position);
        const bool inside =
            std::fabs(local.x) <= plane.size.x * 0.5f && std::fabs(local.z) <= plane.size.y * 0.5f;
        // One plane yields at most one hit, labelled with the first matching flag in the order
        // polygon, bounds, infinity. An estimated plane answers only to its own flag and is not
        // extended to infinity.
        TrackableType type = kTrackableNone;
        if (plane.estimated) {
            if (inside && (trackable_mask & kPlaneEstimated) != 0) type = kPlaneEstimated;
        } else if (inside && (trackable_mask & kPlaneWithinPolygon) != 0) {
            type = kPlaneWithinPolygon;
        } else if (inside && (trackable_mask & kPlaneWithinBounds) != 0) {
            type = kPlaneWithinBounds;
        } else if ((trackable_mask & kPlaneWithinInfinity) != 0) {
            type = kPlaneWithinInfinity;
        }
        if (type == kTrackableNone) continue;
        hits.push_back(ArRaycastHit{Pose{point, plane.pose.rotation}, t, plane.id, type});
    }
    std::sort(hits.begin(), hits.end(),
              [](const ArRaycastHit& a, const ArRaycastHit& b) { return a.distance < b.distance; });
    return hits;
}

std::uint32_t SimulatedArService::AddPlane(TrackedPlane plane, float appear_after_seconds) {
    plane.id = next_plane_id_++;
    // The delay counts from the current session time, and a negative one counts as zero. Added at
    // 3 s with a delay of 2, a plane appears at 5 s.
    planes_.push_back(Scheduled{plane, session_time_ + std::max(0.0f, appear_after_seconds)});
    return plane.id;
}

void SimulatedArService::RemovePlane(std::uint32_t id) {
    std::erase_if(planes_, [id](const Scheduled& s) { return s.plane.id == id; });
}

void SimulatedArService::SetCameraPose(const Pose& pose) {
    camera_ = pose;
    // Rotating vectors by a quaternion assumes unit length, so poses from callers and from
    // interpolation are normalised here.
    camera_.rotation = glm::normalize(camera_.rotation);
}

void SimulatedArService::MoveCamera(glm::vec3 local_move, float yaw_degrees, float pitch_degrees) {
    // The move uses the heading from before this call's turn. As pitch is left out, walking
    // forward while looking down stays level.
    camera_.position += Heading(camera_.rotation) * local_move;
    const glm::quat yaw = glm::angleAxis(glm::radians(yaw_degrees), glm::vec3(0, 1, 0));
    const glm::quat pitch = glm::angleAxis(glm::radians(pitch_degrees), glm::vec3(1, 0, 0));
    // Yaw multiplies on the left to turn about the world's up, pitch on the right to turn about
    // the camera's own right. Swapping them would tilt the horizon when turning with the camera
    // pitched.
    camera_.rotation = glm::normalize(yaw * camera_.rotation * pitch);
}

void SimulatedArService::FollowInput(const Input& input, float dt_seconds) {
    // Rejects zero, negative, NaN and infinite steps, which would otherwise reach the camera
    // position.
    if (!(dt_seconds > 0) || !std::isfinite(dt_seconds)) return;
    const float step = config_.input_move_metres_per_second * dt_seconds;
    const glm::vec3 move(input.GetAxis(InputAxis::Horizontal) * step, 0,
                         input.GetAxis(InputAxis::Vertical) * step);
    float yaw = 0;
    float pitch = 0;
    if (input.GetMouseButton(MouseButton::Right) && !input.IsPointerOverUi()) {
        yaw = input.GetAxis(InputAxis::MouseX) * config_.input_turn_degrees_per_unit;
        pitch = -input.GetAxis(InputAxis::MouseY) * config_.input_turn_degrees_per_unit; // mouse up looks up
    }
    MoveCamera(move, yaw, pitch);
}

void SimulatedArService::ScriptCameraPath(std::vector<PoseKey> keys) {
    // The lookup in ApplyScript needs keys in time order. A stable sort keeps keys with equal
    // times in the order given, which allows a deliberate jump.
    std::stable_sort(keys.begin(), keys.end(),
                     [](const PoseKey& a, const PoseKey& b) { return a.time < b.time; });
    path_ = std::move(keys);
    // The camera takes its scripted pose at once, without waiting for the next Update.
    ApplyScript();
}

// Holds the first pose before the path begins and the last one after it ends. While a path is set,
// a running session's next Update overrides poses set by SetCameraPose or MoveCamera.
void SimulatedArService::ApplyScript() {
    if (path_.empty()) return;
    if (session_time_ <= path_.front().time) return SetCameraPose(path_.front().pose);
    if (session_time_ >= path_.back().time) return SetCameraPose(path_.back().pose);
    // Finds the first key later than now. The two returns above guarantee that it exists and has a
    // predecessor. With keys at 0, 2 and 4 and the time at 3, a is the key at 2, b the key at 4,
    // and f is 0.5.
    const auto next = std::upper_bound(path_.begin(), path_.end(), session_time_,
                                       [](float t, const PoseKey& k) { return t < k.time; });
    const PoseKey& b = *next;
    const PoseKey& a = *(next - 1);
    const float span = b.time - a.time;
    const float f = span > 0 ? (session_time_ - a.time) / span : 1.0f;
    SetCameraPose(
        Pose{glm::mix(a.pose.position, b.pose.position, f), glm::slerp(a.pose.rotation, b.pose.rotation, f)});
}

} // namespace orvel
