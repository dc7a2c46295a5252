// Renderer: what the window build draws for an object: a mesh (or a box of local_bounds when there
// is none) with a list of materials. Headless it is data: its enabled flag, its materials and its
// world-space bounds are what game logic reads. Owned by its object.
#pragma once

#include "engine/component.h"
#include "engine/material.h"

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include <cstdint>
#include <memory>
#include <vector>

namespace orvel::engine {

struct Bounds {
    glm::vec3 min{0.0f};
    glm::vec3 max{0.0f};
    glm::vec3 Center() const { return (min + max) * 0.5f; }
    glm::vec3 Size() const { return max - min; }
};

struct Mesh {
    std::vector<glm::vec3> vertices;
    std::vector<glm::vec2> uvs;
    std::vector<std::uint32_t> triangles; // three vertex indices each
    Bounds LocalBounds() const;
};

class Renderer final : public Component {
public:
    std::shared_ptr<const Mesh> mesh;
    Bounds local_bounds{glm::vec3(-0.5f), glm::vec3(0.5f)}; // used without a mesh
    std::vector<MaterialRef> materials;

    // The first material, or nullptr.
    Material* material() const { return materials.empty() ? nullptr : materials.front().get(); }
    // Axis-aligned box around the mesh (or local_bounds) in world space.
    Bounds WorldBounds() const;
};

} // namespace orvel::engine
