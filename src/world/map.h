// The map view's parts: the `Map` component at the root of each world's map template (its model
// parts and the containers whose local origin stands for the world centre), the map camera that
// follows the player's marker, and the flat textured ground quad built from a latitude and
// longitude rectangle. Owned by their scene objects; main thread only.
#pragma once

#include "engine/component.h"
#include "engine/material.h"
#include "engine/ref.h"
#include "engine/renderer.h"
#include "engine/scene_object.h"

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include <cstdint>
#include <vector>

namespace orvel::world {

class Map final : public engine::Component {
public:
    std::int32_t Id = 0;
    engine::Ref<engine::SceneObject> Buildings;
    engine::Ref<engine::SceneObject> MainRoad;
    engine::Ref<engine::SceneObject> SubRoad;
    engine::Ref<engine::SceneObject> Ground;
    engine::Ref<engine::SceneObject> Water;
    engine::Ref<engine::SceneObject> UserMarkerContainer;
    engine::Ref<engine::SceneObject> RadiationContainer;
    engine::Ref<engine::SceneObject> CrystallContainer;
    engine::Ref<engine::SceneObject> CheckPointContainer;
};

// Follows the player's marker with the map camera rig. The window lets the player pan (a drag)
// and zoom (the wheel); the view eases back to following the marker `Return_Delay` seconds after
// the last touch.
class MapCameraController final : public engine::Component {
public:
    engine::Ref<engine::SceneObject> Map_Camera;
    engine::Ref<engine::SceneObject> User_Marker;
    engine::Ref<engine::Renderer> UserMarkerRenderer;
    bool Folow_User = true;

    // Pan and zoom (set by the view's input; the zoom multiplies the rig's distance).
    glm::vec3 Pan_Offset{0.0f};
    float Zoom = 1.0f;
    float Min_Zoom = 0.25f;
    float Max_Zoom = 4.0f;
    float Return_Delay = 3.0f;
    float Return_Speed = 2.0f; // fraction of the offset removed per second, roughly

    void Awake() override;
    void AssignMap(engine::SceneObject* UserContainer);
    void Set_User_Marker_Position(glm::vec3 New_Position);
    void Update() override;

    // A drag of the view by a world offset on the ground, and a wheel step (positive zooms in).
    void Pan(glm::vec3 offset);
    void Zoom_By(float steps);
    bool Is_Following() const;

private:
    float last_touch_ = -1e9f;
    glm::vec3 camera_offset_{0.0f}; // the rig's child camera's local position when configured
    bool have_offset_ = false;
};

class ProceduralMap final : public engine::Component {
public:
    double Start_Lat = 55.929493;
    double Start_Lon = 37.845363;
    double End_Lat = 55.92647;
    double End_Lon = 37.852015;
    float Size_Factor = 3.0f;
    float Map_Scale = 0.001f;
    engine::MaterialRef Map_Material;
    glm::vec3 Initial_Position{0.0f};
    std::vector<glm::vec3> Vertices;
    std::vector<std::uint32_t> Tris;
    std::vector<glm::vec2> UV;
    engine::Ref<engine::SceneObject> Map_Body;

    void Start() override;
    void Build_Map(float Start_X, float Start_Y, float End_X, float End_Y);
};

} // namespace orvel::world
