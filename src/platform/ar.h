// AR plane tracking, simulated for the desktop and for tests.
// Poses are in session space (metres; x right/east, y up, z forward/north; a pose's forward is
// rotation * (0, 0, 1), as the scene frame uses). The scene places the session's origin in the
// world; the engine's camera can be built from ArCamera. SimulatedArService is advanced by
// Update(dt) once per frame on the main thread; a test constructs it, scripts planes and the
// camera, and calls Update itself. Raycast results are copies: keep them as long as you like.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "platform/input.h"

namespace orvel {

struct Pose {
    glm::vec3 position{0.0f};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};

    glm::vec3 Forward() const { return rotation * glm::vec3(0, 0, 1); }
    glm::vec3 Up() const { return rotation * glm::vec3(0, 1, 0); }
    glm::vec3 Right() const { return rotation * glm::vec3(1, 0, 0); }
};

struct Ray {
    glm::vec3 origin{0.0f};
    glm::vec3 direction{0, 0, 1}; // unit length
};

// A pinhole camera: pose, vertical field of view and the screen in pixels (origin lower left).
struct ArCamera {
    Pose pose;
    float vertical_fov_degrees = 60;
    glm::vec2 screen_size{1080, 1920};

    Ray ScreenPointToRay(glm::vec2 screen_point) const;
    glm::vec2 ScreenCenter() const { return screen_size * 0.5f; }
};

// Which parts of the tracked planes a ray cast may hit (flags).
enum TrackableType : std::uint32_t {
    kTrackableNone = 0,
    kPlaneWithinPolygon = 1u << 0, // inside the plane's outline
    kPlaneWithinBounds =
        1u << 1, // inside its bounding rectangle (the simulation's outline is that rectangle)
    kPlaneWithinInfinity = 1u << 2, // anywhere on the plane's infinite extension
    kPlaneEstimated = 1u << 3,      // a plane the tracker only estimated
    kPlanes = kPlaneWithinPolygon | kPlaneWithinBounds | kPlaneWithinInfinity | kPlaneEstimated,
};

struct TrackedPlane {
    std::uint32_t id = 0;   // given by the service
    Pose pose;              // centre; the plane's normal is pose.Up()
    glm::vec2 size{10, 10}; // extent along the plane's local x and z, metres
    bool estimated = false;
};

struct ArRaycastHit {
    Pose pose; // the hit point, with the plane's rotation
    float distance = 0;
    std::uint32_t plane_id = 0;
    TrackableType hit_type = kTrackableNone;
};

enum class ArSessionState { None, Initialising, Tracking };

class ArService {
  public:
    virtual ~ArService() = default;
    virtual void StartSession() = 0;
    virtual void StopSession() = 0; // forgets the planes
    virtual ArSessionState State() const = 0;
    virtual void Update(float dt_seconds) = 0;
    virtual ArCamera Camera() const = 0;
    // The tracked device: the camera's position with its heading only (upright).
    virtual Pose BodyPose() const = 0;
    virtual std::vector<TrackedPlane> Planes() const = 0;
    // Hits nearest first; none unless the session is tracking. A ray hits a plane from its front.
    virtual std::vector<ArRaycastHit> Raycast(glm::vec2 screen_point,
                                              std::uint32_t trackable_mask = kPlanes) const = 0;
};

struct SimulatedArConfig {
    // The ground: a horizontal plane found this long after the session starts tracking, centred
    // under the camera at that moment.
    bool ground_plane = true;
    float ground_height = -1.4f;
    float ground_delay_seconds = 1.0f;
    glm::vec2 ground_size{20, 20};
    // The camera starts at the session origin looking this far down (degrees), so the cross-hair
    // at the screen centre meets the ground.
    float start_pitch_degrees = 35;
    float vertical_fov_degrees = 60;
    glm::vec2 screen_size{1080, 1920};
    // FollowInput: walking speed on the move axes, and degrees per unit of mouse motion.
    float input_move_metres_per_second = 1.5f;
    float input_turn_degrees_per_unit = 0.2f;
};

struct PoseKey {
    float time = 0; // session seconds
    Pose pose;
};

class SimulatedArService final : public ArService {
  public:
    explicit SimulatedArService(SimulatedArConfig config = {});

    void StartSession() override;
    void StopSession() override;
    ArSessionState State() const override { return state_; }
    void Update(float dt_seconds) override;
    ArCamera Camera() const override;
    Pose BodyPose() const override;
    std::vector<TrackedPlane> Planes() const override;
    std::vector<ArRaycastHit> Raycast(glm::vec2 screen_point,
                                      std::uint32_t trackable_mask = kPlanes) const override;

    // Scripting. Planes added before the session tracks appear with it.
    std::uint32_t AddPlane(TrackedPlane plane, float appear_after_seconds = 0);
    void RemovePlane(std::uint32_t id);
    void SetCameraPose(const Pose& pose);
    // Input: move in the camera's heading frame (x right, y up, z forward), turn about the world's
    // up (yaw) and the camera's right (pitch, positive looks down).
    void MoveCamera(glm::vec3 local_move, float yaw_degrees, float pitch_degrees);
    // The desktop's stand-in for walking with the phone: the move axes walk, mouse motion with the
    // right button held turns (not while the pointer is over an interface element).
    void FollowInput(const Input& input, float dt_seconds);
    // The camera follows these keys by session time (interpolated); an empty list ends the script.
    void ScriptCameraPath(std::vector<PoseKey> keys);
    float SessionTime() const { return session_time_; }

  private:
    struct Scheduled {
        TrackedPlane plane;
        float appear_at = 0;
    };
    void ApplyScript();

    SimulatedArConfig config_;
    ArSessionState state_ = ArSessionState::None;
    float session_time_ = 0;
    Pose camera_;
    std::vector<Scheduled> planes_;
    std::vector<PoseKey> path_;
    std::uint32_t next_plane_id_ = 1;
    bool ground_added_ = false;
};

} // namespace orvel
