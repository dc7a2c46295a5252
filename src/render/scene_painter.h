// ScenePainter: draws the active scene's bodies with OpenGL 3.3 through the main camera (or, with
// none tagged "MainCamera", the first enabled camera): each renderer's mesh, or the box of its
// bounds, in its material's colour; each collider on an object without a renderer as its shape (box,
// sphere, capsule) in a colour for its kind, trigger volumes translucent; and a ground grid at y = 0
// around the camera. Flat Lambert shading from the first directional light (or a default one).
// Owns its GL objects (shaders, primitive meshes, uploaded renderer meshes, dropped once the mesh is
// freed); needs the window's GL context current. Main thread only.
#pragma once

#include "engine/renderer.h"

#include <glm/vec4.hpp>

#include <memory>
#include <unordered_map>

namespace orvel::engine {
class Engine;
}

namespace orvel::render {

// Meshes with more vertices or indices than this are not drawn (one log line).
inline constexpr std::size_t kMaxMeshIndices = 3u * 1000u * 1000u;

class ScenePainter {
public:
    ScenePainter();
    ~ScenePainter();
    ScenePainter(const ScenePainter&) = delete;
    ScenePainter& operator=(const ScenePainter&) = delete;

    // The colour the frame is cleared with: the drawing camera's background, else a dark grey.
    glm::vec4 Background(engine::Engine& engine) const;
    // Draws into the bound framebuffer of the given pixel size (already cleared).
    void Draw(engine::Engine& engine, int width, int height);

    struct Gpu;

private:
    std::unique_ptr<Gpu> gpu_;
};

} // namespace orvel::render
