// The client's scenes: "Scene_Loader" (the loading screen, the permission asker and the Android
// service starter; the loader survives and opens "Start_Scene"), "Start_Scene" (the front end,
// with the scene's session object and options), "Game" (the race scene: the world part
// with its map, views and templates, and the race HUD), "Builder" (the world editor) and
// "Admin_Console" (the admin command console). RegisterClientScenes registers them on an engine;
// the program installs the services (session/client_services.h) first and then loads "Scene_Loader".
// docs/client-scenes.md lists every object a user or a script clicks or types into.
#pragma once

#include <string_view>

namespace orvel::engine {
class Engine;
class SceneObject;
} // namespace orvel::engine

namespace orvel::content {

// The drone viewer (reached with --scene; no scene change loads it).
inline constexpr const char* kDroneScene = "Dron";

void RegisterClientScenes(engine::Engine& engine);

} // namespace orvel::content
