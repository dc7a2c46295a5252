// Rotations as the wire carries them: Euler angles in degrees applied about z, then x, then y
// (the order the client's scene uses), and item records' quaternions (x, y, z, w).
#pragma once

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

namespace orvel {

// Euler angles in degrees (z, then x, then y) to a unit quaternion.
glm::quat EulerDegreesToQuat(glm::vec3 degrees);

} // namespace orvel
