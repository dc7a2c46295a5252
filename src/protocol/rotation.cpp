/*
 * Builds a unit quaternion from three single-axis rotations, whose rightmost factor, z, acts first
 * on a rotated vector.
 */
#include "protocol/rotation.h"

namespace orvel {

glm::quat EulerDegreesToQuat(glm::vec3 degrees) {
    const glm::vec3 r = glm::radians(degrees);
    const glm::quat qx = glm::angleAxis(r.x, glm::vec3(1, 0, 0));
    const glm::quat qy = glm::angleAxis(r.y, glm::vec3(0, 1, 0));
    const glm::quat qz = glm::angleAxis(r.z, glm::vec3(0, 0, 1));
    return glm::normalize(qy * qx * qz);
}

} // namespace orvel
