// "Dron": the drone viewer. The drone model (a body with four arms and rotors) seen by a camera
// that follows it, the newest assembled picture, a telemetry line, the reset button and the log
// console; the drone session connects to the relay application on the configured host.
#include "content/client_scenes.h"
#include "content/scene_parts.h"
#include "engine/camera.h"
#include "engine/light.h"
#include "protocol/wire.h"
#include "session/client_services.h"
#include "tools/dron_manager.h"

namespace orvel::content {

namespace {

// The root keeps its unit scale and the parts are its children, so moving or turning the root
// carries the whole model without distorting it.
engine::SceneObject* DroneModel(engine::Engine& engine) {
    engine::SceneObject* model = engine.CreateObject("Dron");
    const glm::vec4 body{0.85f, 0.45f, 0.12f, 1.0f};
    const glm::vec4 arm{0.25f, 0.27f, 0.30f, 1.0f};
    const glm::vec4 rotor{0.75f, 0.80f, 0.85f, 1.0f};
    SolidBox(engine, model, "Dron_Body", {0.0f, 0.0f, 0.0f}, {1.2f, 0.4f, 1.6f}, body);
    // The two arms cross as an X. An arm reaches 2.0 from the centre, so at 45 degrees its tip
    // lies about 2.0 * 0.707 = 1.41 along x and z, which is where the rotors are placed.
    SolidBox(engine, model, "Dron_Arm_1", {0.0f, 0.0f, 0.0f}, {4.0f, 0.15f, 0.25f}, arm)->SetLocalEulerAngles({0, 45, 0});
    SolidBox(engine, model, "Dron_Arm_2", {0.0f, 0.0f, 0.0f}, {4.0f, 0.15f, 0.25f}, arm)->SetLocalEulerAngles({0, -45, 0});
    int n = 0;
    // The second component of a corner is used as z. The first element names its type so that the
    // loop can deduce it for the rest. Rotor numbers follow the list order: Dron_Rotor_2 is at x
    // -1.4, z 1.4.
    for (const glm::vec2 corner : {glm::vec2{1.4f, 1.4f}, {-1.4f, 1.4f}, {1.4f, -1.4f}, {-1.4f, -1.4f}})
        SolidBox(engine, model, "Dron_Rotor_" + std::to_string(++n), {corner.x, 0.15f, corner.y}, {1.3f, 0.05f, 1.3f}, rotor);
    return model;
}

} // namespace

void BuildDroneScene(engine::Engine& engine) {
    engine::SceneObject* camera = engine.CreateObject("Dron_Camera");
    camera->SetTag("MainCamera");
    camera->AddComponent<engine::Camera>()->background = {0.45f, 0.62f, 0.80f, 1.0f};
    camera->SetPosition({0.0f, 6.0f, -14.0f});
    // LookAt works from the current position, so it has to come after SetPosition.
    camera->LookAt({0.0f, 0.0f, 0.0f});
    engine::SceneObject* sun = engine.CreateObject("Dron_Light");
    sun->AddComponent<engine::Light>();
    sun->SetEulerAngles({50.0f, -30.0f, 0.0f});

    engine::SceneObject* holder = engine.CreateObject("Dron_Manager");
    auto* manager = holder->AddComponent<tools::Dron_Manager>();
    auto* photon = engine.CreateObject("Dron_Photon")->AddComponent<tools::Dron_Photon>();
    SetServerHosts(*photon);
    // The application name is a fixed protocol constant here, unlike MakeSessionObject, which
    // takes it from the configuration; that is why this scene does not use that helper's result.
    photon->Photon_App_Name = wire::kDroneApplication;
    manager->_Photon = photon;
    manager->Dron = DroneModel(engine);
    manager->Follow_Camera = camera;

    engine::SceneObject* canvas = MakeCanvas(engine, "Dron_Canvas", 0);
    Label(engine, canvas, "Dron_Title", "Дрон", {{0.5f, 0.0f}, {0.0f, 70.0f}, {900.0f, 100.0f}}, 60.0f, kAccent);
    manager->Telemetry_Text =
        Label(engine, canvas, "Telemetry_Text", "", {{0.5f, 0.0f}, {0.0f, 150.0f}, {1000.0f, 60.0f}}, 32.0f);
    // The frame ends 290 units above the canvas's lower edge (560 - 270), clear of the reset
    // button, whose top is at 235.
    engine::SceneObject* frame = Node(engine, canvas, "Picture_Frame", {{0.5f, 1.0f}, {0.0f, -560.0f}, {700.0f, 540.0f}});
    AddImage(*frame, {0.0f, 0.0f, 0.0f, 0.6f});
    engine::SceneObject* view = Node(engine, frame, "Picture_View", {{0.5f, 0.5f}, {0.0f, -20.0f}, {660.0f, 440.0f}});
    // Zero alpha keeps the empty image invisible, so at first only the dark frame and its caption
    // show.
    engine::Image* picture = AddImage(*view, {1.0f, 1.0f, 1.0f, 0.0f});
    // Keeps a picture of another shape from being stretched to the 660 by 440 slot.
    picture->preserve_aspect = true;
    manager->Picture_View = picture;
    manager->Picture_Text = Label(engine, frame, "Picture_Text", "Снимков пока нет",
                                  {{0.5f, 1.0f}, {0.0f, -24.0f}, {660.0f, 40.0f}}, 28.0f, kMuted);
    MakeButton(engine, canvas, "BU_Reset", "Сброс", {{0.5f, 1.0f}, {0.0f, -180.0f}, {400.0f, 110.0f}},
               Call(manager, &tools::Dron_Manager::BU_Reset), kButton);
    manager->_Chat = MakeLogConsole(engine);
}

} // namespace orvel::content
