// The pictures of the help pages, drawn here from a few shapes (no picture files ship with the
// client): one per step of the visor and interface manuals and three for the comics viewer.
#pragma once

#include "engine/picture.h"

#include <vector>

namespace orvel::content {

std::vector<engine::PictureRef> VisorManualPictures();     // camera button, aiming at the ground, boss and shield
std::vector<engine::PictureRef> InterfaceManualPictures(); // top bars, action buttons, the clock
std::vector<engine::PictureRef> ComicsPictures();          // the route on the map, the zone in the camera, the podium

} // namespace orvel::content
