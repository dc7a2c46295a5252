// [SECTION] meshes  [SECTION] shader  [SECTION] collecting bodies  [SECTION] drawing
#include "render/scene_painter.h"

#include "engine/camera.h"
#include "engine/collider.h"
#include "engine/engine.h"
#include "engine/light.h"
#include "engine/ui_rect.h"
#include "platform/log.h"
#include "render/gl.h"

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <glm/mat3x3.hpp>

#include <cmath>
#include <vector>

namespace orvel::render {
namespace {

using engine::SceneObject;

constexpr glm::vec4 kDefaultBackground{0.09f, 0.10f, 0.12f, 1.0f};
constexpr glm::vec4 kDefaultBodyColor{0.80f, 0.80f, 0.80f, 1.0f};
constexpr glm::vec4 kBoxColor{0.85f, 0.55f, 0.25f, 1.0f};
constexpr glm::vec4 kSphereColor{0.30f, 0.55f, 0.90f, 1.0f};
constexpr glm::vec4 kCapsuleColor{0.60f, 0.40f, 0.85f, 1.0f};
// The alpha below 1 sends trigger volumes to the blended pass, so what stands inside them stays
// visible.
constexpr glm::vec4 kTriggerColor{0.30f, 0.90f, 0.40f, 0.30f};
constexpr glm::vec4 kGridColor{0.55f, 0.58f, 0.62f, 0.35f};
constexpr int kGridHalfLines = 50; // metres each way from the camera
constexpr float kPi = 3.14159265358979f;

// [SECTION] meshes
struct Vertex {
    glm::vec3 position;
    glm::vec3 normal;
};

// Plain GL handles without ownership: copies share the same buffers, so Release must be called for
// one copy only. A count of 0 means nothing to draw.
struct GpuMesh {
    GLuint vao = 0;
    GLuint vbo = 0;
    GLsizei count = 0;
    GLenum mode = GL_TRIANGLES;
};

// Copies the vertices to the GPU and records their layout in a vertex array. Attributes 0 and 1
// must match the locations in the vertex shader.
GpuMesh Upload(const std::vector<Vertex>& vertices, GLenum mode) {
    GpuMesh mesh;
    mesh.mode = mode;
    mesh.count = static_cast<GLsizei>(vertices.size());
    glGenVertexArrays(1, &mesh.vao);
    glGenBuffers(1, &mesh.vbo);
    glBindVertexArray(mesh.vao);
    glBindBuffer(GL_ARRAY_BUFFER, mesh.vbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(Vertex)), vertices.data(),
                 GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                          reinterpret_cast<const void*>(offsetof(Vertex, normal)));
    // The vertex array already remembers the buffer from the attribute calls, so both bindings can
    // be cleared.
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return mesh;
}

// Resetting the handles makes a second call on the same mesh do nothing. Needs the GL context to
// be current.
void Release(GpuMesh& mesh) {
    if (mesh.vbo) glDeleteBuffers(1, &mesh.vbo);
    if (mesh.vao) glDeleteVertexArrays(1, &mesh.vao);
    mesh = {};
}

// The corner order decides which way the normal points: (0,0,0), (1,0,0), (0,1,0) gives +z. The
// three corners share that normal, which makes the face look flat.
void AddTriangle(std::vector<Vertex>& out, glm::vec3 a, glm::vec3 b, glm::vec3 c) {
    glm::vec3 normal = glm::cross(b - a, c - a);
    const float length = glm::length(normal);
    // A triangle without area has no direction; it gets the up vector instead of a division by
    // zero.
    normal = length > 1e-12f ? normal / length : glm::vec3(0.0f, 1.0f, 0.0f);
    out.push_back({a, normal});
    out.push_back({b, normal});
    out.push_back({c, normal});
}

// A unit cube centred on the origin.
std::vector<Vertex> MakeCube() {
    std::vector<Vertex> out;
    const glm::vec3 c[8] = {{-0.5f, -0.5f, -0.5f}, {0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, -0.5f}, {-0.5f, 0.5f, -0.5f},
                            {-0.5f, -0.5f, 0.5f},  {0.5f, -0.5f, 0.5f},  {0.5f, 0.5f, 0.5f},  {-0.5f, 0.5f, 0.5f}};
    // Corners are ordered so that AddTriangle's normal points out of the cube. Six faces of two
    // triangles give 36 vertices.
    const int faces[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 4, 7, 3}, {1, 2, 6, 5}, {0, 1, 5, 4}, {3, 7, 6, 2}};
    for (const auto& f : faces) {
        AddTriangle(out, c[f[0]], c[f[1]], c[f[2]]);
        AddTriangle(out, c[f[0]], c[f[2]], c[f[3]]);
    }
    return out;
}

// A sphere of radius 0.5 with smooth normals.
std::vector<Vertex> MakeSphere(int rings, int segments) {
    std::vector<Vertex> out;
    auto point = [&](int ring, int segment) {
        // theta runs from 0 at the top pole to pi at the bottom one, and phi goes once round the y
        // axis.
        const float theta = kPi * static_cast<float>(ring) / static_cast<float>(rings);
        const float phi = 2.0f * kPi * static_cast<float>(segment) / static_cast<float>(segments);
        const glm::vec3 n(std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi));
        return Vertex{n * 0.5f, n};
    };
    for (int r = 0; r < rings; ++r)
        for (int s = 0; s < segments; ++s) {
            // Each patch is two triangles. At the poles two of the corners meet, so one of the
            // pair shrinks to almost nothing and does not show.
            const Vertex a = point(r, s), b = point(r + 1, s), c = point(r + 1, s + 1), d = point(r, s + 1);
            out.insert(out.end(), {a, b, c, a, c, d});
        }
    return out;
}

// The side of a cylinder of radius 0.5 and height 1 along y (capsule ends are spheres).
std::vector<Vertex> MakeCylinder(int segments) {
    std::vector<Vertex> out;
    for (int s = 0; s < segments; ++s) {
        const float p0 = 2.0f * kPi * static_cast<float>(s) / static_cast<float>(segments);
        const float p1 = 2.0f * kPi * static_cast<float>(s + 1) / static_cast<float>(segments);
        const glm::vec3 n0(std::cos(p0), 0.0f, std::sin(p0)), n1(std::cos(p1), 0.0f, std::sin(p1));
        // The normals stay horizontal and differ between the two edges, so shading runs smoothly
        // round the side.
        const Vertex a{n0 * 0.5f + glm::vec3(0, -0.5f, 0), n0}, b{n0 * 0.5f + glm::vec3(0, 0.5f, 0), n0};
        const Vertex c{n1 * 0.5f + glm::vec3(0, 0.5f, 0), n1}, d{n1 * 0.5f + glm::vec3(0, -0.5f, 0), n1};
        out.insert(out.end(), {a, b, c, a, c, d});
    }
    return out;
}

// Lines one metre apart on the plane y = 0, two vertices per line. A half of 50 gives 101 lines
// each way, 404 vertices in all.
std::vector<Vertex> MakeGrid(int half) {
    std::vector<Vertex> out;
    const float extent = static_cast<float>(half);
    const glm::vec3 up(0.0f, 1.0f, 0.0f);
    for (int i = -half; i <= half; ++i) {
        const float at = static_cast<float>(i);
        out.push_back({{at, 0.0f, -extent}, up});
        out.push_back({{at, 0.0f, extent}, up});
        out.push_back({{-extent, 0.0f, at}, up});
        out.push_back({{extent, 0.0f, at}, up});
    }
    return out;
}

// A renderer mesh as flat-shaded triangles; none (count 0) when its indices do not fit its vertices.
std::vector<Vertex> FlattenMesh(const engine::Mesh& mesh) {
    std::vector<Vertex> out;
    if (mesh.triangles.size() % 3 != 0 || mesh.triangles.size() > kMaxMeshIndices ||
        mesh.vertices.size() > kMaxMeshIndices) {
        LogError("render: a mesh with " + std::to_string(mesh.triangles.size()) + " indices and " +
                 std::to_string(mesh.vertices.size()) + " vertices is not drawn (not whole triangles or too large)");
        return out;
    }
    // Flat shading needs a normal per triangle corner, so shared vertices are repeated: 8 vertices
    // with 36 indices become 36 vertices.
    out.reserve(mesh.triangles.size());
    for (std::size_t i = 0; i < mesh.triangles.size(); i += 3) {
        const std::uint32_t a = mesh.triangles[i], b = mesh.triangles[i + 1], c = mesh.triangles[i + 2];
        // Checked before the vertices are read, because the indices go straight into the vector.
        // One bad index drops the whole mesh, including triangles already added.
        if (a >= mesh.vertices.size() || b >= mesh.vertices.size() || c >= mesh.vertices.size()) {
            LogError("render: a mesh refers to vertex " + std::to_string(std::max({a, b, c})) + " of " +
                     std::to_string(mesh.vertices.size()) + "; it is not drawn");
            return {};
        }
        AddTriangle(out, mesh.vertices[a], mesh.vertices[b], mesh.vertices[c]);
    }
    return out;
}

// [SECTION] shader
constexpr const char* kVertexShader = R"(#version 330 core
layout(location = 0) in vec3 a_position;
layout(location = 1) in vec3 a_normal;
uniform mat4 u_mvp;
uniform mat3 u_normal;
out vec3 v_normal;
void main() {
    v_normal = u_normal * a_normal;
    gl_Position = u_mvp * vec4(a_position, 1.0);
}
)";

// Lit colour is 35 percent ambient plus 65 percent diffuse: a face turned to a white light of
// intensity 1 keeps its full colour, one turned away keeps 0.35 of it. With u_lit at 0 the plain
// colour comes through, as the grid needs.
constexpr const char* kFragmentShader = R"(#version 330 core
in vec3 v_normal;
uniform vec4 u_color;
uniform vec3 u_light_dir;
uniform vec3 u_light_color;
uniform float u_lit;
out vec4 o_color;
void main() {
    vec3 n = normalize(v_normal);
    float diffuse = max(dot(n, u_light_dir), 0.0);
    vec3 shaded = u_color.rgb * (vec3(0.35) + 0.65 * diffuse * u_light_color);
    o_color = vec4(mix(u_color.rgb, shaded, u_lit), u_color.a);
}
)";

// Returns the shader even when it fails to compile; the log holds the reason, and the link step in
// the constructor then fails as well.
GLuint Compile(GLenum kind, const char* source) {
    const GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[1024] = {};
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        LogError(std::string("render: scene shader does not compile: ") + log);
    }
    return shader;
}

// One body to draw. mesh points into the painter's Gpu data, so an item must not outlive the Draw
// call that collected it.
struct Item {
    const GpuMesh* mesh;
    glm::mat4 model;
    glm::vec4 color;
};

// Tries the usual colour property names in this order, then the first colour the material lists,
// then the default grey.
glm::vec4 MaterialColor(const engine::Renderer& renderer) {
    const engine::Material* material = renderer.material();
    if (!material) return kDefaultBodyColor;
    for (const char* name : {"_Color", "_BaseColor", "_TintColor", "_MainColor"})
        if (material->HasColor(name)) return material->GetColor(name);
    if (!material->Colors().empty()) return material->Colors().begin()->second;
    return kDefaultBodyColor;
}

// The rotation that turns a y-axis capsule onto the collider's axis.
glm::mat4 CapsuleAxis(int direction) {
    // A quarter turn about z takes the y axis to -x, and one about x takes it to +z. The sign does
    // not matter because a capsule is the same at both ends.
    if (direction == 0) return glm::rotate(glm::mat4(1.0f), kPi * 0.5f, glm::vec3(0, 0, 1));
    if (direction == 2) return glm::rotate(glm::mat4(1.0f), kPi * 0.5f, glm::vec3(1, 0, 0));
    return glm::mat4(1.0f);
}

// Prefers the main camera, then takes the first active one in root order; null when there is none.
// Background and Draw both ask here, so they agree on the camera.
engine::Camera* DrawingCamera(engine::Engine& engine) {
    if (engine::Camera* main = engine::Camera::Main(engine)) return main;
    for (SceneObject* root : engine.Roots())
        for (engine::Camera* camera : root->GetComponentsInChildren<engine::Camera>())
            if (camera->IsActiveAndEnabled()) return camera;
    return nullptr;
}

} // namespace

// The GL objects of the painter: the shader program, the built-in shapes, and a cache of uploaded
// renderer meshes keyed by the address of the mesh object.
struct ScenePainter::Gpu {
    struct CachedMesh {
        // Weak, so the cache does not keep a mesh alive after the scene lets go of it.
        std::weak_ptr<const engine::Mesh> source;
        GpuMesh mesh;
    };
    GLuint program = 0;
    GLint u_mvp = -1, u_normal = -1, u_color = -1, u_light_dir = -1, u_light_color = -1, u_lit = -1;
    GpuMesh cube, sphere, cylinder, grid;
    std::unordered_map<const engine::Mesh*, CachedMesh> meshes;

    // Returns the uploaded form of a mesh, uploading it at first use. The cache goes by the
    // identity of the object, not its contents, so changed geometry needs a new Mesh object to
    // show.
    const GpuMesh* MeshFor(const std::shared_ptr<const engine::Mesh>& source) {
        auto found = meshes.find(source.get());
        // A new mesh can be allocated at the address of a freed one. Comparing the locked pointer
        // tells them apart, and the outdated upload is then released.
        if (found != meshes.end() && found->second.source.lock() == source) return &found->second.mesh;
        if (found != meshes.end()) {
            Release(found->second.mesh);
            meshes.erase(found);
        }
        const std::vector<Vertex> flat = FlattenMesh(*source);
        // A mesh that cannot be flattened is cached with count 0, so its error is logged once and
        // not again on every frame.
        CachedMesh cached{source, flat.empty() ? GpuMesh{} : Upload(flat, GL_TRIANGLES)};
        // Elements of an unordered_map stay in place when others are added, so pointers handed out
        // earlier in the frame remain valid.
        return &meshes.emplace(source.get(), cached).first->second.mesh;
    }

    void DropFreedMeshes() {
        for (auto it = meshes.begin(); it != meshes.end();) {
            if (it->second.source.expired()) {
                Release(it->second.mesh);
                it = meshes.erase(it);
            } else {
                ++it;
            }
        }
    }
};

// Needs a current OpenGL context, as it builds the shader program and uploads the built-in shapes.
ScenePainter::ScenePainter() : gpu_(std::make_unique<Gpu>()) {
    Gpu& gpu = *gpu_;
    const GLuint vs = Compile(GL_VERTEX_SHADER, kVertexShader);
    const GLuint fs = Compile(GL_FRAGMENT_SHADER, kFragmentShader);
    gpu.program = glCreateProgram();
    glAttachShader(gpu.program, vs);
    glAttachShader(gpu.program, fs);
    glLinkProgram(gpu.program);
    // GL only marks the attached shaders for deletion here; they go away together with the
    // program.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint linked = 0;
    glGetProgramiv(gpu.program, GL_LINK_STATUS, &linked);
    if (!linked) LogError("render: scene shader does not link; bodies are not drawn");
    gpu.u_mvp = glGetUniformLocation(gpu.program, "u_mvp");
    gpu.u_normal = glGetUniformLocation(gpu.program, "u_normal");
    gpu.u_color = glGetUniformLocation(gpu.program, "u_color");
    gpu.u_light_dir = glGetUniformLocation(gpu.program, "u_light_dir");
    gpu.u_light_color = glGetUniformLocation(gpu.program, "u_light_color");
    gpu.u_lit = glGetUniformLocation(gpu.program, "u_lit");
    gpu.cube = Upload(MakeCube(), GL_TRIANGLES);
    gpu.sphere = Upload(MakeSphere(16, 24), GL_TRIANGLES);
    gpu.cylinder = Upload(MakeCylinder(24), GL_TRIANGLES);
    gpu.grid = Upload(MakeGrid(kGridHalfLines), GL_LINES);
}

// The context the objects were made in must still be current here.
ScenePainter::~ScenePainter() {
    Gpu& gpu = *gpu_;
    for (auto& [key, cached] : gpu.meshes) Release(cached.mesh);
    Release(gpu.cube);
    Release(gpu.sphere);
    Release(gpu.cylinder);
    Release(gpu.grid);
    if (gpu.program) glDeleteProgram(gpu.program);
}

glm::vec4 ScenePainter::Background(engine::Engine& engine) const {
    const engine::Camera* camera = DrawingCamera(engine);
    return camera ? camera->background : kDefaultBackground;
}

// Collects the visible bodies from the scene tree, then draws the opaque ones, the grid and the
// translucent ones. It clears nothing, so colour and depth must be cleared beforehand.
void ScenePainter::Draw(engine::Engine& engine, int width, int height) {
    Gpu& gpu = *gpu_;
    // Done before collecting, so that no item can point to an upload released here.
    gpu.DropFreedMeshes();
    engine::Camera* camera = DrawingCamera(engine);
    // Without a camera nothing is drawn, not even the grid. The size test also keeps the aspect
    // ratio from dividing by zero.
    if (!camera || width <= 0 || height <= 0) return;

    // [SECTION] collecting bodies
    std::vector<Item> opaque;
    std::vector<Item> translucent;
    // Points towards the light, as the shader expects; used when the scene has no active
    // directional light.
    glm::vec3 light_dir = glm::normalize(glm::vec3(0.35f, 1.0f, -0.45f));
    glm::vec3 light_color(1.0f);
    bool have_light = false;
    const engine::LayerMask mask = camera->culling_mask;
    // Sorts a body into the opaque or the blended list by its alpha, and skips meshes with nothing
    // to draw.
    auto add = [&](const GpuMesh& mesh, const glm::mat4& model, glm::vec4 color) {
        if (mesh.count == 0) return;
        (color.a < 0.999f ? translucent : opaque).push_back({&mesh, model, color});
    };
    // Walks the tree depth first. A lambda cannot name itself, so it receives itself as the first
    // argument.
    auto visit = [&](auto&& self, SceneObject& object) -> void {
        // Returning here leaves out the whole subtree, since children are reached only through
        // their parent.
        if (!object.IsAlive() || !object.ActiveSelf()) return;
        if (object.GetComponent<engine::UiRect>()) return; // the UI is drawn on top, not in the scene
        // The first active directional light in tree order wins. It is looked for before the layer
        // test, so a light on a layer the camera does not draw still shines.
        if (!have_light)
            if (const auto* light = object.GetComponent<engine::Light>();
                light && light->IsActiveAndEnabled() && light->type == engine::LightType::Directional) {
                // Forward is the way the light travels; the shader wants the opposite direction.
                light_dir = -glm::normalize(object.Forward());
                light_color = glm::vec3(light->color) * light->intensity;
                have_light = true;
            }
        // The mask hides just this object's own body; its children are tested by their own layers.
        const bool drawn_layer = (mask & engine::LayerBit(object.Layer())) != 0;
        if (drawn_layer && !object.GetComponent<engine::Camera>()) {
            const glm::mat4 world = object.LocalToWorldMatrix();
            const auto* renderer = object.GetComponent<engine::Renderer>();
            // An enabled renderer draws its mesh, or its bounds as a box. Collider shapes stand in
            // only when there is no renderer at all, so disabling a renderer really hides the
            // object.
            if (renderer && renderer->IsActiveAndEnabled()) {
                if (renderer->mesh) {
                    add(*gpu.MeshFor(renderer->mesh), world, MaterialColor(*renderer));
                } else {
                    const engine::Bounds& b = renderer->local_bounds;
                    // Fits the unit cube to the bounds: centre (0,1,0) with size (1,2,1) covers y
                    // from 0 to 2 in local space.
                    add(gpu.cube, glm::scale(glm::translate(world, b.Center()), b.Size()), MaterialColor(*renderer));
                }
            } else if (!renderer) {
                for (const engine::Collider* collider : object.GetComponents<engine::Collider>()) {
                    if (!collider->IsActiveAndEnabled()) continue;
                    const glm::mat4 at = glm::translate(world, collider->center);
                    // The casts below rely on Shape() naming the real collider type.
                    switch (collider->Shape()) {
                    case engine::ColliderShape::Box: {
                        const auto* box = static_cast<const engine::BoxCollider*>(collider);
                        add(gpu.cube, glm::scale(at, box->size), box->is_trigger ? kTriggerColor : kBoxColor);
                        break;
                    }
                    case engine::ColliderShape::Sphere: {
                        const auto* sphere = static_cast<const engine::SphereCollider*>(collider);
                        // The sphere mesh has radius 0.5, so it is scaled by the diameter.
                        add(gpu.sphere, glm::scale(at, glm::vec3(sphere->radius * 2.0f)),
                            sphere->is_trigger ? kTriggerColor : kSphereColor);
                        break;
                    }
                    case engine::ColliderShape::Capsule: {
                        const auto* capsule = static_cast<const engine::CapsuleCollider*>(collider);
                        const glm::vec4 color = capsule->is_trigger ? kTriggerColor : kCapsuleColor;
                        const glm::mat4 axis = at * CapsuleAxis(capsule->direction);
                        const float r = capsule->radius;
                        // The straight part between the two round ends: height 2 and radius 0.5
                        // leave 1, with sphere centres at -0.5 and 0.5. A height below the
                        // diameter gives 0; the flat cylinder is then skipped when drawing and the
                        // spheres coincide.
                        const float side = std::max(capsule->height - 2.0f * r, 0.0f);
                        add(gpu.cylinder, glm::scale(axis, glm::vec3(2.0f * r, side, 2.0f * r)), color);
                        for (float end : {-0.5f * side, 0.5f * side})
                            add(gpu.sphere, glm::scale(glm::translate(axis, glm::vec3(0, end, 0)), glm::vec3(2.0f * r)),
                                color);
                        break;
                    }
                    }
                }
            }
        }
        for (SceneObject* child : object.Children()) self(self, *child);
    };
    for (SceneObject* root : engine.Roots()) visit(visit, *root);

    // [SECTION] drawing
    const SceneObject& eye = camera->Object();
    // Built from position and rotation without scale, so a scaled camera object does not distort
    // the view.
    const glm::mat4 eye_world = glm::translate(glm::mat4(1.0f), eye.Position()) * glm::mat4_cast(eye.Rotation());
    // The scene looks along +z; OpenGL's eye space along -z: mirror z after the inverse pose.
    const glm::mat4 view = glm::scale(glm::mat4(1.0f), glm::vec3(1.0f, 1.0f, -1.0f)) * glm::inverse(eye_world);
    const float aspect = static_cast<float>(width) / static_cast<float>(height);
    // The limits keep near above zero and far beyond near, whatever the camera holds; otherwise
    // the projection could divide by zero.
    const float near_clip = std::max(camera->near_clip, 1e-3f);
    const float far_clip = std::max(camera->far_clip, near_clip * 2.0f);
    // orthographic_size is half the visible height: 5 at aspect 2 shows 10 units by 20. The field
    // of view is the vertical angle in degrees, kept inside the range where its tangent is usable.
    const glm::mat4 projection =
        camera->orthographic
            ? glm::ortho(-camera->orthographic_size * aspect, camera->orthographic_size * aspect,
                         -camera->orthographic_size, camera->orthographic_size, near_clip, far_clip)
            : glm::perspective(glm::radians(std::clamp(camera->field_of_view, 1.0f, 179.0f)), aspect, near_clip, far_clip);
    const glm::mat4 view_projection = projection * view;

    glViewport(0, 0, width, height);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glDisable(GL_CULL_FACE); // the mirrored view turns windings around; bodies are closed anyway
    // Uniform calls act on the program in use, so this must come before them.
    glUseProgram(gpu.program);
    glUniform3fv(gpu.u_light_dir, 1, glm::value_ptr(light_dir));
    glUniform3fv(gpu.u_light_color, 1, glm::value_ptr(light_color));
    auto draw = [&](const GpuMesh& mesh, const glm::mat4& model, glm::vec4 color, float lit) {
        const glm::mat3 linear(model);
        // A matrix with a zero determinant has no inverse for the normals below, and the body
        // would have no volume to show.
        if (std::abs(glm::determinant(linear)) < 1e-12f) return; // flattened to nothing
        // The inverse transpose keeps normals at right angles to stretched surfaces. With scale
        // (2,1,1) the normal (1,1,0) becomes (0.5,1,0), still square to the stretched edge
        // (2,-1,0).
        const glm::mat3 normal = glm::transpose(glm::inverse(linear));
        const glm::mat4 mvp = view_projection * model;
        glUniformMatrix4fv(gpu.u_mvp, 1, GL_FALSE, glm::value_ptr(mvp));
        glUniformMatrix3fv(gpu.u_normal, 1, GL_FALSE, glm::value_ptr(normal));
        glUniform4fv(gpu.u_color, 1, glm::value_ptr(color));
        glUniform1f(gpu.u_lit, lit);
        glBindVertexArray(mesh.vao);
        glDrawArrays(mesh.mode, 0, mesh.count);
    };
    // Opaque bodies go first and write depth, so the blended pass can be hidden behind them.
    glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
    for (const Item& item : opaque) draw(*item.mesh, item.model, item.color, 1.0f);

    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // Blended surfaces are tested against depth but do not write it, so one does not cut out
    // another behind it.
    glDepthMask(GL_FALSE);
    const glm::vec3 eye_position = eye.Position();
    // The grid follows the camera in whole metres, so its lines seem fixed to the ground: a camera
    // at x = 3.7 puts the centre at 3.
    draw(gpu.grid, glm::translate(glm::mat4(1.0f), glm::vec3(std::floor(eye_position.x), 0.0f, std::floor(eye_position.z))),
         kGridColor, 0.0f);
    for (const Item& item : translucent) draw(*item.mesh, item.model, item.color, 1.0f);
    // Depth writing has to be on again, because glClear leaves the depth buffer untouched while it
    // is masked.
    glDepthMask(GL_TRUE);
    glDisable(GL_DEPTH_TEST);
    glBindVertexArray(0);
    glUseProgram(0);
}

} // namespace orvel::render
