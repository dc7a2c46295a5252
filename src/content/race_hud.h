// The race HUD of the "Game" scene: stats bars, points, X icons, the race clock, the five action
// buttons with their phase fills, overlays, the final score window, and the race-play objects that
// drive them (Game_Scene_Manager, the actions, the crystal range, the sound manager). Scene
// building only; main thread only.
#pragma once

#include "engine/engine.h"
#include "engine/scene_object.h"
#include "engine/ui_button.h"
#include "protocol/codes.h"

namespace orvel::content {

struct RaceHud {
    engine::SceneObject* atack_button; // the world part shows it in the AR view only
};

// Adds the HUD to the scene's canvas and the race-play objects to the scene. The attack aims
// through the world part's cross-hair, and the AR button's colour states go to the world part's
// button (either may be null).
RaceHud BuildRaceHud(engine::Engine& engine, engine::SceneObject* canvas, engine::SceneObject* cross,
                     engine::Button* ar_button);

// Race play's parts of an item model of that kind (boss controllers, creatures' contact
// reactions); body is the model's shape object, where the contact volume is.
void AddRacePlayToItem(engine::SceneObject& root, engine::SceneObject& body, Item_Type kind);

// Race play's volumes that move with the player in the AR view (the crystal range, the limiter),
// on the tracked camera object.
void AddRacePlayToPlayer(engine::SceneObject& camera);

} // namespace orvel::content
