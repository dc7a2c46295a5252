/*
 * Keeps the map camera on the player's marker and builds the flat ground mesh. Input changes a pan
 * offset and a zoom factor and stamps the time; Update applies both to the rig and, once the stamp
 * is Return_Delay old, lets them decay. Awake has to save the child camera's offset first, because
 * the zoom scales that saved value.
 */
#include "world/map.h"

#include "engine/engine.h"
#include "protocol/geo.h"
#include "world/layers.h"

#include <glm/common.hpp>

#include <algorithm>
#include <cmath>
#include <memory>

namespace orvel::world {

void MapCameraController::Awake() {
    if (engine::SceneObject* rig = Map_Camera.Get(); rig && rig->ChildCount() > 0) {
        camera_offset_ = rig->Child(0)->LocalPosition();
        have_offset_ = true;
    }
    // The marker stays hidden until Set_User_Marker_Position brings a first position.
    if (engine::Renderer* renderer = UserMarkerRenderer.Get()) renderer->SetEnabled(false);
}

void MapCameraController::AssignMap(engine::SceneObject* UserContainer) {
    engine::SceneObject* marker = User_Marker.Get();
    if (!marker || !UserContainer) return;
    marker->SetParent(UserContainer, false);
    marker->SetLocalPosition(glm::vec3(0.0f));
}

void MapCameraController::Set_User_Marker_Position(glm::vec3 New_Position) {
    if (engine::Renderer* renderer = UserMarkerRenderer.Get()) renderer->SetEnabled(true);
    if (engine::SceneObject* marker = User_Marker.Get()) marker->SetLocalPosition(New_Position);
}

void MapCameraController::Pan(glm::vec3 offset) {
    Pan_Offset += offset;
    last_touch_ = Now();
}

void MapCameraController::Zoom_By(float steps) {
    // One step inward multiplies the distance by 0.85, two by 0.7225, and one outward divides by
    // 0.85, so equal steps in and out cancel unless the clamp cuts in.
    Zoom = std::clamp(Zoom * std::pow(0.85f, steps), Min_Zoom, Max_Zoom);
    last_touch_ = Now();
}

// The initial stamp of -1e9 makes the camera follow from the first frame, before any touch.
bool MapCameraController::Is_Following() const { return Now() - last_touch_ >= Return_Delay; }

void MapCameraController::Update() {
    engine::SceneObject* rig = Map_Camera.Get();
    engine::SceneObject* marker = User_Marker.Get();
    if (!rig || !marker || !Folow_User) return;
    if (Is_Following()) {
        // Ease back: the pan and the zoom decay toward the plain follow.
        const float dt = GetEngine().GetClock().DeltaTime();
        // The exponential makes the decay independent of the frame rate: two frames of 0.1 s keep
        // as much as one of 0.2 s. At speed 2, half a second leaves about 37 percent.
        const float keep = std::exp(-Return_Speed * dt);
        Pan_Offset *= keep;
        Zoom = 1.0f + (Zoom - 1.0f) * keep;
        // The decay never quite reaches its target, so a pan shorter than 1e-4 is snapped to zero.
        if (glm::dot(Pan_Offset, Pan_Offset) < 1e-8f) Pan_Offset = glm::vec3(0.0f);
        if (std::abs(Zoom - 1.0f) < 1e-4f) Zoom = 1.0f;
    }
    rig->SetPosition(marker->Position() + Pan_Offset);
    // Scaling the current position instead would compound the zoom every frame.
    if (have_offset_ && rig->ChildCount() > 0) rig->Child(0)->SetLocalPosition(camera_offset_ * Zoom);
}

void ProceduralMap::Start() {
    Initial_Position = Client_Helper::Comon_To_World(Helper::GPS_To_Meters(Start_Lat, 0, Start_Lon));
    const glm::vec3 e =
        Client_Helper::Comon_To_World(Helper::GPS_To_Meters(End_Lat, 0, End_Lon)) - Initial_Position;
    // The start corner becomes the local origin; Initial_Position keeps where it lies in the
    // world.
    Build_Map(0.0f, 0.0f, e.x, e.z);
}

void ProceduralMap::Build_Map(float Start_X, float Start_Y, float End_X, float End_Y) {
    // Two triangles share the diagonal from start to end, with its corners repeated.
    const glm::vec2 corners[6] = {{Start_X, Start_Y}, {End_X, Start_Y}, {End_X, End_Y},
                                  {Start_X, Start_Y}, {End_X, End_Y},   {Start_X, End_Y}};
    const glm::vec2 uvs[6] = {{0, 1}, {1, 1}, {1, 0}, {0, 1}, {1, 0}, {0, 0}};
    // Indices continue after the vertices already held: with 6 present, the new ones are 6 to 11.
    const auto first = static_cast<std::uint32_t>(Vertices.size());
    for (int i = 0; i < 6; ++i) {
        Vertices.emplace_back(Size_Factor * corners[i].x, 0.0f, Size_Factor * corners[i].y);
        Tris.push_back(first + static_cast<std::uint32_t>(i));
        UV.push_back(uvs[i]);
    }
    engine::SceneObject* body = GetEngine().CreateObject("Map_Body");
    // With the default factors a distance of 1000 becomes 3000 in the mesh and 3 units in the
    // scene.
    body->SetLocalScale(glm::vec3(Map_Scale));
    body->SetLayer(kMapLayer);
    auto mesh = std::make_shared<engine::Mesh>();
    mesh->vertices = Vertices;
    mesh->uvs = UV;
    mesh->triangles = Tris;
    auto* renderer = body->AddComponent<engine::Renderer>();
    renderer->mesh = std::move(mesh);
    if (Map_Material) renderer->materials.push_back(Map_Material);
    Map_Body = engine::Ref<engine::SceneObject>(body);
}

} // namespace orvel::world
