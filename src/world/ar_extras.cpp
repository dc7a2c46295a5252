/*
 * Reports its object's world pose to the session on every update, and swaps a button's sprites and
 * map background between two views. The two parts share no state.
 */
#include "world/ar_extras.h"

#include "session/photon_manager.h"

namespace orvel::world {

void AR_Camera_Logger::Update() {
    session::Photon_Manager::REQ_Save_ARCamera(Object().Position(), Object().EulerAngles());
}

void Map_AR_Switch::BU_Switch_Map_AR() {
    // Read before the flip: a true Using_AR means this press leaves AR, so the map set is shown.
    const bool going_to_map = Using_AR;
    Using_AR = !Using_AR;
    if (engine::SceneObject* background = Map_BG.Get()) background->SetActive(going_to_map);
    const engine::PictureRef& bottom = going_to_map ? Map_Bottom : AR_Bottom;
    const engine::PictureRef& top = going_to_map ? Map_Top : AR_Top;
    const engine::PictureRef& center = going_to_map ? Map_Center : AR_Center;
    if (engine::Image* image = Bottom.Get()) image->sprite = bottom;
    if (engine::Image* image = Top.Get()) image->sprite = top;
    if (engine::Image* image = Center.Get()) image->sprite = center;
}

} // namespace orvel::world
