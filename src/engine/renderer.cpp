/*
 * Computes boxes afresh on each call: a mesh's box comes from a scan of its vertices, and the
 * world box encloses the moved corners of that local one.
 */
#include "engine/renderer.h"

#include "engine/scene_object.h"

#include <algorithm>

namespace orvel::engine {

Bounds Mesh::LocalBounds() const {
    if (vertices.empty()) return {};
    Bounds bounds{vertices.front(), vertices.front()};
    for (const glm::vec3& vertex : vertices) {
        bounds.min = glm::min(bounds.min, vertex);
        bounds.max = glm::max(bounds.max, vertex);
    }
    return bounds;
}

Bounds Renderer::WorldBounds() const {
    const Bounds local = mesh ? mesh->LocalBounds() : local_bounds;
    const glm::mat4 to_world = Object().LocalToWorldMatrix();
    Bounds world;
    // Bits 0, 1 and 2 of corner choose max or min on x, y and z, so corner 5 is (max, min, max). A
    // rotation can make any corner the extreme one.
    for (int corner = 0; corner < 8; ++corner) {
        const glm::vec3 point((corner & 1) ? local.max.x : local.min.x, (corner & 2) ? local.max.y : local.min.y,
                              (corner & 4) ? local.max.z : local.min.z);
        const glm::vec3 moved = glm::vec3(to_world * glm::vec4(point, 1.0f));
        if (corner == 0) {
            world = {moved, moved};
        } else {
            world.min = glm::min(world.min, moved);
            world.max = glm::max(world.max, moved);
        }
    }
    return world;
}

} // namespace orvel::engine
