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

// What the world part shares with the HUD: its AR button takes the race-play manager's
// active/passive look and glow.
struct RaceHudLinks {
    engine::SceneObject* ar_button = nullptr;
};

// The HUD's objects the world part drives: the cross-hair it places and the attack button it
// shows in the AR view.
struct RaceHudParts {
    engine::SceneObject* cross = nullptr;
    engine::SceneObject* atack_button = nullptr;
};

// Adds the HUD to the scene's canvas and the race-play objects to the scene.
RaceHudParts BuildRaceHud(engine::Engine& engine, engine::SceneObject* canvas, const RaceHudLinks& links = {});

// Race play's parts of an item model of that kind (boss controllers, creatures' contact
// reactions); body is the model's shape object, where the contact volume is.
void AddRacePlayToItem(engine::SceneObject& root, engine::SceneObject& body, Item_Type kind);

// Race play's parts that follow an item's model rather than its kind (the bird's feed menu); the
// world part calls it once the item's record is read.
void AddRacePlayByModel(engine::SceneObject& root, Model_Type model);

// Race play's volumes that move with the player in the AR view (the crystal range, the limiter),
// on the tracked camera object.
void AddRacePlayToPlayer(engine::SceneObject& camera);

} // namespace orvel::content
