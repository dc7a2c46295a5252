// The race HUD of the "Game" scene: stats bars, points, X icons, the race clock, the five action
// buttons with their phase fills, overlays, the final score window, and the race-play objects that
// drive them (Game_Scene_Manager, the actions, the crystal range, the sound manager). Scene
// building only; main thread only.
#pragma once

#include "engine/engine.h"
#include "engine/scene_object.h"

namespace orvel::content {

// Adds the HUD to the scene's canvas and the race-play objects to the scene.
void BuildRaceHud(engine::Engine& engine, engine::SceneObject* canvas);

} // namespace orvel::content
