/*
 * Ties the client's scene names to the functions that build them, and supplies pieces those
 * builders share: a canvas, a session object, a coloured box and an error panel. Registration only
 * hands over the functions and builds nothing itself. The helpers create their objects in the
 * engine they are given and return plain pointers, which the builders then wire into their own
 * components.
 */
#include "content/client_scenes.h"

#include "content/scene_parts.h"
#include "engine/renderer.h"
#include "frontend/show_error_ui.h"
#include "session/client_services.h"
#include "session/photon_manager.h"
#include "session/scene_loader.h"
#include "tools/ping_gps.h"

namespace orvel::content {

void RegisterClientScenes(engine::Engine& engine) {
    engine.Scenes().Register(session::kSceneLoader, BuildLoaderScene);
    engine.Scenes().Register(session::kStartScene, BuildStartScene);
    engine.Scenes().Register(session::kGameScene, BuildGameScene);
    engine.Scenes().Register(tools::kPingScene, BuildPingScene);
    engine.Scenes().Register(session::kBuilderScene, BuildEditorScene);
    engine.Scenes().Register(session::kAdminConsoleScene, BuildAdminConsoleScene);
    engine.Scenes().Register(session::kTrainScene, BuildTrainScene);
    engine.Scenes().Register(kDroneScene, BuildDroneScene);
}

// Canvases made here share one reference resolution, so box coordinates mean the same in the
// scenes that use them.
engine::SceneObject* MakeCanvas(engine::Engine& engine, const std::string& name, int sort_order) {
    engine::SceneObject* object = engine.CreateObject(name);
    auto* canvas = object->AddComponent<engine::Canvas>();
    canvas->reference_resolution = kCanvasSize;
    canvas->sort_order = sort_order;
    return object;
}

session::Photon_Manager* MakeSessionObject(engine::Engine& engine) {
    auto* photon = engine.CreateObject("Photon_Manager")->AddComponent<session::Photon_Manager>();
    SetServerHosts(*photon);
    // The configuration is read only when services are installed; without them the name keeps its
    // default.
    if (HasServices()) photon->Photon_App_Name = Services().config.Photon_App_Name;
    return photon;
}

// The size becomes the local scale, so a child of the box would be stretched with it; attach
// further parts to the parent instead.
engine::SceneObject* SolidBox(engine::Engine& engine, engine::SceneObject* parent, const std::string& name,
                              glm::vec3 center, glm::vec3 size, glm::vec4 color) {
    engine::SceneObject* box = engine.CreateObject(name, parent);
    box->SetLocalPosition(center);
    box->SetLocalScale(size);
    auto* renderer = box->AddComponent<engine::Renderer>();
    // A new material per box lets one be recoloured without touching the others.
    auto material = std::make_shared<engine::Material>();
    material->SetColor("_Color", color);
    renderer->materials.push_back(material);
    return box;
}

frontend::ShowErrorUI* MakeErrorPanel(engine::Engine& engine, engine::SceneObject* canvas) {
    engine::SceneObject* holder = FullNode(engine, canvas, "ErrorPanel");
    engine::SceneObject* window = Window(engine, holder, "WiError", "", {{0.5f, 0.5f}, {0.0f, 0.0f}, {900.0f, 700.0f}});
    engine::Text* text = Label(engine, window, "ErrorText", "", {{0.5f, 0.5f}, {0.0f, -40.0f}, {800.0f, 440.0f}}, 44.0f);
    engine::Button* close = MakeButton(engine, window, "Button_Close_Error", "OK",
                                       {{0.5f, 1.0f}, {0.0f, -90.0f}, {360.0f, 110.0f}}, nullptr);
    close->Object().AddComponent<frontend::ButtonCloseUI>();
    // ShowErrorUI lives on the holder, which stays active while the window inside it is hidden.
    auto* panel = holder->AddComponent<frontend::ShowErrorUI>();
    panel->ErrorText = text;
    panel->WiError = window;
    window->SetActive(false);
    return panel;
}

} // namespace orvel::content
