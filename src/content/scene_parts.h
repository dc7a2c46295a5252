// Pieces the scene builders share (internal to src/content/).
#pragma once

#include "content/ui_kit.h"
#include "engine/template.h"
#include "session/client_services.h"
#include "session/server_hosts.h"

namespace orvel::frontend {
class ShowErrorUI;
}
namespace orvel::tools {
class Mini_Chat;
}
namespace orvel::session {
class Photon_Manager;
}

namespace orvel::content {

// A top-level canvas object of the reference size.
engine::SceneObject* MakeCanvas(engine::Engine& engine, const std::string& name, int sort_order);
// The error panel (WiError, ErrorText, Button_Close_Error) on a canvas, hidden.
frontend::ShowErrorUI* MakeErrorPanel(engine::Engine& engine, engine::SceneObject* canvas);

// A session object's hosts from Services().config (left as they are without services).
inline void SetServerHosts(session::Server_Hosts& hosts) {
    if (!HasServices()) return;
    const ClientConfig& config = Services().config;
    hosts.Main_Host = config.Main_Host;
    hosts.Test_Host = config.Test_Host;
    hosts.Test_Mode = config.Test_Mode;
}

// The scene's session object, configured from Services().config (the first copy initialised
// becomes the persistent one).
session::Photon_Manager* MakeSessionObject(engine::Engine& engine);

// A box body (a renderer without a mesh, in a colour of its own) at a local position and size.
engine::SceneObject* SolidBox(engine::Engine& engine, engine::SceneObject* parent, const std::string& name,
                              glm::vec3 center, glm::vec3 size, glm::vec4 color);

void BuildLoaderScene(engine::Engine& engine);
void BuildStartScene(engine::Engine& engine);
void BuildGameScene(engine::Engine& engine);
void BuildPingScene(engine::Engine& engine);
void BuildEditorScene(engine::Engine& engine);
void BuildAdminConsoleScene(engine::Engine& engine);
void BuildTrainScene(engine::Engine& engine);
void BuildDroneScene(engine::Engine& engine);

// The log console's canvas (hidden window, its show button in the top-right corner); the scene's
// manager initialises it.
tools::Mini_Chat* MakeLogConsole(engine::Engine& engine);

// The front end's templates.
engine::Template RaceCardTemplate();
engine::Template CheckPointButtonTemplate();
engine::Template ZoneCardTemplate();
engine::Template RatingRowTemplate();
engine::Template EmptyDotTemplate();

} // namespace orvel::content
