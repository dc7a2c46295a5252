// The race scene's world templates. The look is simple meshes in flat colours: a box per body, a
// ground slab per map, a sphere-ish body per creature (the window draws colliders too).
#include "content/world_templates.h"

#include "content/race_hud.h"

#include "engine/audio.h"
#include "engine/camera.h"
#include "engine/collider.h"
#include "engine/engine.h"
#include "engine/material.h"
#include "engine/renderer.h"
#include "platform/ar.h"
#include "protocol/codes.h"
#include "protocol/geo.h"
#include "world/item.h"
#include "world/layers.h"
#include "world/map.h"

#include <glm/gtc/quaternion.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace orvel::content {

namespace {

using engine::SceneObject;

// Makes a new material on each call, so recolouring one object later leaves the others as they
// are.
engine::MaterialRef Colour(glm::vec4 colour) {
    auto material = std::make_shared<engine::Material>("Standard");
    material->SetColor("_Color", colour);
    return material;
}

// A child box of the given size and colour at a local position.
SceneObject* Box(SceneObject& parent, const std::string& name, glm::vec3 position, glm::vec3 size, glm::vec4 colour) {
    SceneObject* box = parent.GetEngine().CreateObject(name, &parent);
    box->SetLocalPosition(position);
    // The layer is copied once, here. A later change of the parent's layer does not reach the box,
    // so builders set the root's layer first or call LayerAll at the end.
    box->SetLayer(parent.Layer());
    auto* renderer = box->AddComponent<engine::Renderer>();
    // The size lives in the bounds and the scale is left alone. The bounds are symmetric, so the
    // position is the box's centre: a box 2 high stands on the ground when placed at y = 1.
    renderer->local_bounds = {-size * 0.5f, size * 0.5f};
    renderer->materials.push_back(Colour(colour));
    return box;
}

// Meant for a finished tree: objects added under the root afterwards are not touched.
void LayerAll(SceneObject& root, int layer) {
    root.ForEachDescendant([layer](SceneObject& object) { object.SetLayer(layer); });
}

// [SECTION] the demo world's map

// The demo world (content/content.json): its centre and bounds, degrees.
constexpr double kCentreLat = 55.7290, kCentreLon = 37.6010;
// The bounds lie evenly round the centre: 0.0055 degrees of latitude and 0.011 degrees of
// longitude to either side.
constexpr double kSouthLat = 55.7235, kWestLon = 37.5900, kNorthLat = 55.7345, kEastLon = 37.6120;
// Map units per world metre of the demo map: 100 m to a unit.
constexpr float kMapScale = 0.01f;
// In map units, not metres, like the heights passed to MapPoint and Strip.
constexpr float kGroundThickness = 0.04f;

// Gives the offset from the demo centre in world metres. Both points go through the same
// conversion before the subtraction, so the centre itself comes out as zero.
glm::vec3 DemoPoint(double lat, double lon) {
    const glm::vec3 centre = Client_Helper::Comon_To_World(Helper::GPS_To_Meters(kCentreLat, 0, kCentreLon));
    return Client_Helper::Comon_To_World(Helper::GPS_To_Meters(lat, 0, lon)) - centre;
}

// Only x and z come from the projection and are scaled; the height replaces y as given, already in
// map units. A point 250 m from the centre along x lands at x = 2.5.
glm::vec3 MapPoint(double lat, double lon, float height = 0.0f) {
    const glm::vec3 p = DemoPoint(lat, lon) * kMapScale;
    return {p.x, height, p.z};
}

// A strip (road, river) from one point to another, as a turned box.
SceneObject* Strip(SceneObject& parent, const std::string& name, glm::vec3 from, glm::vec3 to, float width,
                   float height, glm::vec4 colour) {
    // The box is built with its length along z and then turned about the vertical axis until z
    // points from one end to the other. For a strip running along +x, atan2(1, 0) gives a quarter
    // turn. There is no tilt, so both ends need the same height; the callers pass points at height
    // 0.
    const glm::vec3 along = to - from;
    SceneObject* strip = Box(parent, name, (from + to) * 0.5f, {width, height, glm::length(along)}, colour);
    strip->SetLocalRotation(glm::angleAxis(std::atan2(along.x, along.z), glm::vec3(0.0f, 1.0f, 0.0f)));
    return strip;
}

// Builds the map under the root and records its groups in the Map component, so they can be
// reached through its fields instead of by name.
void BuildDemoMap(SceneObject& root, const engine::Template&) {
    engine::Engine& engine = root.GetEngine();
    root.SetLayer(world::kMapLayer);
    auto* map = root.AddComponent<world::Map>();
    map->Id = kDemoWorldId;
    // Opposite corners go through the same projection as the roads and houses, which keeps the
    // slab in line with them. The size below is positive as long as x grows to the east and z to
    // the north.
    const glm::vec3 sw = MapPoint(kSouthLat, kWestLon);
    const glm::vec3 ne = MapPoint(kNorthLat, kEastLon);
    const glm::vec3 size{ne.x - sw.x, kGroundThickness, ne.z - sw.z};
    // The centre is lowered by half the thickness, so the slab fills -0.04 to 0 and its top is the
    // zero level for the rest of the map.
    map->Ground = Box(root, "Ground", {(sw.x + ne.x) * 0.5f, -kGroundThickness * 0.5f, (sw.z + ne.z) * 0.5f}, size,
                      {0.36f, 0.52f, 0.30f, 1.0f});

    // Strips are centred on height 0, so half of their height shows above the ground: 0.01 for
    // water, 0.0125 for paths and 0.015 for main roads. These differences decide which surface is
    // on top where strips cross; equal heights would make them coincide.
    SceneObject* water = engine.CreateObject("Water", &root);
    Strip(*water, "Moskva", MapPoint(55.7345, 37.5930), MapPoint(55.7235, 37.5905), 2.2f, 0.02f,
          {0.22f, 0.42f, 0.75f, 1.0f});
    Strip(*water, "Pond", MapPoint(55.7300, 37.6020), MapPoint(55.7296, 37.6030), 0.6f, 0.02f,
          {0.25f, 0.50f, 0.80f, 1.0f});
    map->Water = water;

    SceneObject* main_road = engine.CreateObject("MainRoad", &root);
    Strip(*main_road, "Krymsky_Val", MapPoint(55.7335, 37.5960), MapPoint(55.7330, 37.6115), 0.35f, 0.03f,
          {0.30f, 0.30f, 0.32f, 1.0f});
    Strip(*main_road, "Leninsky", MapPoint(55.7330, 37.6110), MapPoint(55.7240, 37.6060), 0.35f, 0.03f,
          {0.30f, 0.30f, 0.32f, 1.0f});
    map->MainRoad = main_road;

    SceneObject* sub_road = engine.CreateObject("SubRoad", &root);
    // The alley of the race: the entrance, the embankment, the garden.
    Strip(*sub_road, "Main_Alley", MapPoint(55.7312, 37.6035), MapPoint(55.7280, 37.5990), 0.2f, 0.025f,
          {0.82f, 0.78f, 0.66f, 1.0f});
    Strip(*sub_road, "Garden_Path", MapPoint(55.7280, 37.5990), MapPoint(55.7255, 37.5950), 0.2f, 0.025f,
          {0.82f, 0.78f, 0.66f, 1.0f});
    map->SubRoad = sub_road;

    SceneObject* buildings = engine.CreateObject("Buildings", &root);
    // The third argument is half the height of the house, carried in y until the loop reads it.
    const std::array<glm::vec3, 6> houses{MapPoint(55.7320, 37.6050, 0.15f), MapPoint(55.7318, 37.6075, 0.2f),
                                          MapPoint(55.7290, 37.6080, 0.25f), MapPoint(55.7262, 37.6030, 0.15f),
                                          MapPoint(55.7250, 37.6000, 0.2f), MapPoint(55.7338, 37.6010, 0.3f)};
    for (std::size_t i = 0; i < houses.size(); ++i) {
        // Doubling the stored value gives the full height: 0.15 becomes a house 0.3 high with its
        // centre at 0.15, so it stands on the ground.
        const float h = houses[i].y * 2.0f;
        Box(*buildings, "Building_" + std::to_string(i), {houses[i].x, h * 0.5f, houses[i].z}, {0.5f, h, 0.4f},
            {0.75f, 0.70f, 0.64f, 1.0f});
    }
    map->Buildings = buildings;

    for (const char* name : {"UserMarkerContainer", "RadiationContainer", "CrystallContainer", "CheckPointContainer"}) {
        SceneObject* container = engine.CreateObject(name, &root);
        // Lifted just above the highest strip, whose top is at 0.015, so that something placed at
        // a container's origin is not buried in a road.
        container->SetLocalPosition({0.0f, 0.02f, 0.0f});
        // The name picks the field. A name added to the list without a matching line here gives a
        // container that the map does not know.
        if (std::string(name) == "UserMarkerContainer") map->UserMarkerContainer = container;
        if (std::string(name) == "RadiationContainer") map->RadiationContainer = container;
        if (std::string(name) == "CrystallContainer") map->CrystallContainer = container;
        if (std::string(name) == "CheckPointContainer") map->CheckPointContainer = container;
    }
    // Has to stay last: the group objects were created without a layer of their own, and the boxes
    // in them copied whatever layer the groups had.
    LayerAll(root, world::kMapLayer);
}

// [SECTION] items

struct ItemLook {
    // Goes both into the built Item and into the template's value under kItemTypeKey.
    Item_Type kind;
    glm::vec3 size;
    glm::vec4 colour;
    bool sphere;   // a sphere collider (scaled with the body) instead of a box
    bool trigger;  // hazards and pick-ups are trigger volumes
};

// The array size is written out, so it must change with the rows. Too many rows do not compile,
// but a missing one would be filled with zeros and still become a template, with a body of no
// size.
constexpr std::array<ItemLook, 22> kItemLooks{{
    {Item_Type::Boss, {2.0f, 2.0f, 2.0f}, {0.70f, 0.20f, 0.20f, 1.0f}, true, false},
    {Item_Type::Artifact, {0.5f, 0.5f, 0.5f}, {0.90f, 0.80f, 0.20f, 1.0f}, false, true},
    {Item_Type::Trap, {1.0f, 0.2f, 1.0f}, {0.50f, 0.50f, 0.10f, 1.0f}, false, true},
    {Item_Type::Event_Zone, {1.0f, 0.1f, 1.0f}, {0.30f, 0.70f, 0.90f, 1.0f}, false, true},
    {Item_Type::Vagon, {2.0f, 1.5f, 4.0f}, {0.45f, 0.35f, 0.25f, 1.0f}, false, false},
    {Item_Type::Crystall, {1.0f, 1.0f, 1.0f}, {0.35f, 0.85f, 0.95f, 1.0f}, true, true},
    {Item_Type::Lizard, {1.5f, 0.6f, 2.5f}, {0.40f, 0.60f, 0.25f, 1.0f}, true, false},
    {Item_Type::Camel, {1.0f, 1.8f, 2.0f}, {0.80f, 0.65f, 0.40f, 1.0f}, false, false},
    {Item_Type::Spider, {1.6f, 0.8f, 1.6f}, {0.20f, 0.20f, 0.22f, 1.0f}, true, false},
    {Item_Type::Shell, {0.6f, 0.6f, 0.6f}, {0.85f, 0.85f, 0.80f, 1.0f}, true, true},
    {Item_Type::Zone_Corner, {0.2f, 1.0f, 0.2f}, {0.90f, 0.90f, 0.90f, 1.0f}, false, false},
    {Item_Type::Beacon, {0.3f, 1.2f, 0.3f}, {0.95f, 0.35f, 0.10f, 1.0f}, false, false},
    {Item_Type::Wolf, {0.7f, 0.9f, 1.4f}, {0.45f, 0.45f, 0.50f, 1.0f}, true, false},
    {Item_Type::Vagon_Full, {2.0f, 1.8f, 4.0f}, {0.50f, 0.30f, 0.20f, 1.0f}, false, false},
    {Item_Type::Vagon_Hole_Top, {0.8f, 0.4f, 0.8f}, {0.10f, 0.10f, 0.10f, 1.0f}, false, true},
    {Item_Type::Vagon_Hole_Center, {0.8f, 0.4f, 0.8f}, {0.10f, 0.10f, 0.10f, 1.0f}, false, true},
    {Item_Type::Vagon_Hole_Bottom, {0.8f, 0.4f, 0.8f}, {0.10f, 0.10f, 0.10f, 1.0f}, false, true},
    {Item_Type::Eagle, {1.6f, 0.4f, 0.8f}, {0.55f, 0.40f, 0.25f, 1.0f}, true, false},
    {Item_Type::Ant, {0.4f, 0.3f, 0.6f}, {0.60f, 0.15f, 0.10f, 1.0f}, true, true},
    {Item_Type::Stats_Multiplayer, {0.5f, 0.5f, 0.5f}, {0.80f, 0.30f, 0.80f, 1.0f}, false, true},
    {Item_Type::Train, {2.4f, 2.2f, 8.0f}, {0.25f, 0.30f, 0.55f, 1.0f}, false, true},
    {Item_Type::Tushkan, {0.4f, 0.5f, 0.5f}, {0.85f, 0.70f, 0.50f, 1.0f}, true, false},
}};

engine::Template ItemTemplate(const ItemLook& look) {
    // The builder keeps its own copy of the look and does not depend on the reference passed in.
    engine::Template made(std::string("Item_") + std::string(ToString(look.kind)),
                          [look](SceneObject& root, const engine::Template&) {
        root.SetLayer(world::kArLayer);
        auto* item = root.AddComponent<world::Item>();
        item->EN_Type = look.kind;
        // The body stands on the item's origin; a sphere item's body is scaled to its diameter.
        SceneObject* body = root.GetEngine().CreateObject("Body", &root);
        body->SetLayer(root.Layer());
        // The size must be applied once only. A sphere item gets a unit shape and takes its size
        // from the body's scale; a box item keeps the body's scale and puts the size into the
        // shape and the collider.
        const glm::vec3 shape = look.sphere ? glm::vec3(1.0f) : look.size;
        Box(*body, "Shape", {0.0f, shape.y * 0.5f, 0.0f}, shape, look.colour);
        if (look.sphere) {
            body->SetLocalScale(look.size);
            // Radius and centre are given before scaling. For the Boss, scaled by 2, they become a
            // radius of 1 and a centre at height 1, so the sphere rests on the origin.
            body->AddComponent<engine::SphereCollider>(0.5f, look.trigger)->center = {0.0f, 0.5f, 0.0f};
        } else {
            body->AddComponent<engine::BoxCollider>(look.size, look.trigger)->center = {0.0f, shape.y * 0.5f, 0.0f};
        }
        item->Body = body;
        // Called once the body has its shape and collider and is linked to the item.
        AddRacePlayToItem(root, *body, look.kind);
    });
    // Stored on the template as well, so the kind can be read without building an instance.
    made.Set(world::kItemTypeKey, look.kind);
    return made;
}

// [SECTION] environments

struct EnvironmentLook {
    // Identifies the environment, both in the built controller and in the template's value under
    // kEnvironmentModelKey. The numbers are not positions in the table: there is no row for 1, so
    // look rows up by this field and not by index.
    int model;
    const char* name;
    glm::vec4 ground;
};

constexpr std::array<EnvironmentLook, 8> kEnvironments{{
    {0, "Environment_Plain", {0.45f, 0.45f, 0.40f, 1.0f}},
    {2, "Environment_Entrance", {0.55f, 0.50f, 0.35f, 1.0f}},
    {3, "Environment_Forest", {0.25f, 0.40f, 0.22f, 1.0f}},
    {4, "Environment_Garden", {0.30f, 0.45f, 0.25f, 1.0f}},
    {5, "Environment_Anthill", {0.55f, 0.40f, 0.25f, 1.0f}},
    {6, "Environment_Rocks", {0.50f, 0.50f, 0.52f, 1.0f}},
    {7, "Environment_Desert", {0.85f, 0.75f, 0.50f, 1.0f}},
    {8, "Environment_Embankment", {0.38f, 0.44f, 0.52f, 1.0f}},
}};

engine::Template EnvironmentTemplate(const EnvironmentLook& look) {
    engine::Template made(look.name, [look](SceneObject& root, const engine::Template&) {
        root.SetLayer(world::kArLayer);
        root.AddComponent<world::EnvironmentController>()->Model = look.model;
        // The slab is 0.02 thick and centred at 0.01, so it lies on the root's zero level instead
        // of being sunk into it.
        Box(root, "Floor", {0.0f, 0.01f, 0.0f}, {24.0f, 0.02f, 24.0f}, look.ground);
        for (int i = 0; i < 4; ++i) {
            // The parity of i picks the side in x and its half of the range the side in z: 0 gives
            // (-11, -11), 1 gives (11, -11), 2 gives (-11, 11) and 3 gives (11, 11). The floor
            // reaches 12 from its centre, so the pillars stand 1 inside its corners.
            const float x = (i % 2 == 0 ? -1.0f : 1.0f) * 11.0f;
            const float z = (i < 2 ? -1.0f : 1.0f) * 11.0f;
            Box(root, "Pillar_" + std::to_string(i), {x, 1.0f, z}, {0.5f, 2.0f, 0.5f}, {0.6f, 0.6f, 0.6f, 1.0f});
        }
        // The arrow sits under a separate object, which lets the Env_Controller handle the markers
        // as one group.
        SceneObject* markers = root.GetEngine().CreateObject("Scene_Markers", &root);
        Box(*markers, "Arrow", {0.0f, 2.5f, 0.0f}, {0.3f, 0.3f, 1.2f}, {1.0f, 0.9f, 0.2f, 1.0f});
        auto* timer = root.AddComponent<world::Env_Controller>();
        timer->Scene_Markers = markers;
        // Needed for the markers object, which was created without a layer, and for the arrow that
        // copied its layer.
        LayerAll(root, world::kArLayer);
    });
    made.Set(world::kEnvironmentModelKey, look.model);
    return made;
}

} // namespace

std::vector<engine::Template> MapTemplates() {
    engine::Template demo("Map_Park", BuildDemoMap);
    // Must agree with the Id that BuildDemoMap writes into the Map. That builder uses the constant
    // directly, so a second world needs a builder of its own, not just another key.
    demo.Set(world::kMapIdKey, kDemoWorldId);
    return {demo};
}

engine::Template UserMarkerTemplate() {
    return engine::Template("User_Marker", [](SceneObject& root, const engine::Template&) {
        root.SetLayer(world::kMapLayer);
        auto* renderer = root.AddComponent<engine::Renderer>();
        // The bounds begin at y = 0, so the object's position is the foot of the marker.
        renderer->local_bounds = {{-0.3f, 0.0f, -0.3f}, {0.3f, 1.1f, 0.3f}};
        renderer->materials.push_back(Colour({0.95f, 0.25f, 0.20f, 1.0f}));
    });
}

engine::Template EventZoneMarkerTemplate() {
    return engine::Template("Event_Zone_Marker", [](SceneObject& root, const engine::Template&) {
        root.SetLayer(world::kMapLayer);
        auto* renderer = root.AddComponent<engine::Renderer>();
        // Wider and lower than the user marker, 0.4 against 1.1 high, so a user standing at the
        // same point still shows above it.
        renderer->local_bounds = {{-0.55f, 0.0f, -0.55f}, {0.55f, 0.4f, 0.55f}};
        renderer->materials.push_back(Colour({0.96f, 0.55f, 0.12f, 1.0f}));
    });
}

engine::Template RadiationMarkerTemplate() {
    // Unlike the user and event zone markers, this one sets no layer; code that needs it on a
    // given layer has to set it on the instance.
    return engine::Template("Radiation_Marker", [](SceneObject& root, const engine::Template&) {
        auto* renderer = root.AddComponent<engine::Renderer>();
        renderer->local_bounds = {{-0.1f, 0.0f, -0.1f}, {0.1f, 0.6f, 0.1f}};
        renderer->materials.push_back(Colour({0.95f, 0.90f, 0.10f, 1.0f}));
    });
}

engine::Template RadiationAreaTemplate() {
    return engine::Template("Radiation_Zone", [](SceneObject& root, const engine::Template&) {
        auto* renderer = root.AddComponent<engine::Renderer>();
        // A unit cube round the origin, so the local scale equals the size of the area: a scale of
        // 3 reaches 1.5 to either side.
        renderer->local_bounds = {glm::vec3(-0.5f), glm::vec3(0.5f)};
        renderer->materials.push_back(Colour({0.90f, 0.85f, 0.10f, 0.45f}));
    });
}

std::vector<engine::Template> ItemTemplates() {
    std::vector<engine::Template> templates;
    // The result follows the order of the table, one template per row.
    for (const ItemLook& look : kItemLooks) templates.push_back(ItemTemplate(look));
    return templates;
}

engine::Template ZoneTemplate() {
    // The root has a layer and nothing else; it is an empty parent to be filled after it is
    // created.
    return engine::Template("Zone", [](SceneObject& root, const engine::Template&) { root.SetLayer(world::kArLayer); });
}

std::vector<engine::Template> EnvironmentTemplates() {
    std::vector<engine::Template> templates;
    for (const EnvironmentLook& look : kEnvironments) templates.push_back(EnvironmentTemplate(look));
    return templates;
}

engine::Template ArSessionTemplate() {
    return engine::Template("AR_Session", [](SceneObject& root, const engine::Template&) {
        root.AddComponent<world::ArSessionHolder>();
    });
}

engine::Template ArRigTemplate() {
    return engine::Template("AR_Rig", [](SceneObject& root, const engine::Template&) {
        engine::Engine& engine = root.GetEngine();
        root.SetLayer(world::kArLayer);
        auto* controller = root.AddComponent<world::UserController>();
        auto* item = root.AddComponent<world::Item>();
        // The rig itself is an Item, so code that looks for items can meet the player too. The
        // User kind has no row in kItemLooks; its item is made here.
        item->EN_Type = Item_Type::User;
        auto* raycaster = root.AddComponent<world::ArRaycaster>();
        raycaster->Session_Origin = &root;

        SceneObject* camera_object = engine.CreateObject("AR_Camera", &root);
        camera_object->SetTag("MainCamera");
        // Only this pose has the camera flag set; the one on User_Body keeps the default.
        camera_object->AddComponent<world::TrackedPose>()->camera = true;
        auto* camera = camera_object->AddComponent<engine::Camera>();
        camera->near_clip = 0.05f;
        camera->far_clip = 300.0f;
        camera->background = {0.55f, 0.62f, 0.70f, 1.0f};
        // Inverting the single layer bit leaves every layer visible except the map's, so map
        // objects stay out of the AR view.
        camera->culling_mask = ~engine::LayerBit(world::kMapLayer);
        camera_object->AddComponent<engine::AudioListener>();
        AddRacePlayToPlayer(*camera_object);

        SceneObject* body = engine.CreateObject("User_Body", &root);
        body->AddComponent<world::TrackedPose>();
        // A child of the camera, 10 units along its local z, so the target follows where the
        // player looks without being updated.
        SceneObject* fire_target = engine.CreateObject("Fire_Target", camera_object);
        fire_target->SetLocalPosition({0.0f, 0.0f, 10.0f});

        // The camera's picture: the synthetic street the simulated tracker looks at, in session
        // space under the rig (its ground at the simulated ground height).
        SceneObject* street = engine.CreateObject("Camera_Background", &root);
        // The slab is 0.01 thick and centred 0.01 below the simulated ground, so its top stays
        // 0.005 under that height and does not coincide with things placed exactly on it. Only
        // this box follows the setting; the heights of the curbs, tree and bench are fixed numbers
        // and have to be moved by hand if it changes.
        const float ground = SimulatedArConfig{}.ground_height - 0.01f;
        Box(*street, "Street_Ground", {0.0f, ground, 0.0f}, {60.0f, 0.01f, 60.0f}, {0.52f, 0.47f, 0.40f, 1.0f});
        Box(*street, "Curb_Left", {-6.0f, -1.3f, 10.0f}, {0.3f, 0.2f, 40.0f}, {0.7f, 0.7f, 0.7f, 1.0f});
        Box(*street, "Curb_Right", {6.0f, -1.3f, 10.0f}, {0.3f, 0.2f, 40.0f}, {0.7f, 0.7f, 0.7f, 1.0f});
        Box(*street, "Tree_Trunk", {-8.0f, 0.0f, 14.0f}, {0.4f, 3.0f, 0.4f}, {0.40f, 0.28f, 0.16f, 1.0f});
        Box(*street, "Tree_Crown", {-8.0f, 2.2f, 14.0f}, {2.4f, 2.0f, 2.4f}, {0.22f, 0.50f, 0.22f, 1.0f});
        Box(*street, "Bench", {7.0f, -1.0f, 6.0f}, {0.6f, 0.8f, 2.0f}, {0.50f, 0.35f, 0.20f, 1.0f});
        // Applied to the street alone, which keeps it on a different layer from the rig root.
        LayerAll(*street, world::kArGroundLayer);

        // The links are set once all their targets exist. The container is the rig's root, so
        // moving it carries the camera, body and street along.
        controller->User_Container = &root;
        controller->User_Body = body;
        controller->User_Camera = camera;
        controller->Fire_Target = fire_target;
    });
}

engine::Template AntenaTemplate() {
    return engine::Template("Antena", [](SceneObject& root, const engine::Template&) {
        root.SetLayer(world::kArLayer);
        // The plate floats from 0.03 to 0.05 above the origin, clear of a surface at height 0,
        // while the mast starts at 0 and rises to 1.
        Box(root, "Plane_Marker", {0.0f, 0.04f, 0.0f}, {1.0f, 0.02f, 1.0f}, {0.20f, 0.90f, 0.40f, 0.8f});
        Box(root, "Antena_Mast", {0.0f, 0.5f, 0.0f}, {0.05f, 1.0f, 0.05f}, {0.20f, 0.90f, 0.40f, 1.0f});
    });
}

} // namespace orvel::content
