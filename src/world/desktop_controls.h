// Desktop_Controls: the race scene's stand-ins for walking with the phone, read from the window's
// keyboard and mouse (none in a headless run). In the map view the move keys (WASD, arrows) walk
// the emulated walker on the ground (Shift runs), the wheel zooms the map and a drag with the left
// button pans it; in the AR view the keys walk the simulated camera and the pointer aims the
// cross-hair. Esc leaves the race. Owned by its object; main thread only.
#pragma once

#include "engine/component.h"
#include "engine/ref.h"
#include "engine/scene_object.h"

namespace orvel::world {

class Builder;

class Desktop_Controls final : public engine::Component {
public:
    engine::Ref<Builder> builder;
    engine::Ref<engine::SceneObject> Walker;
    float Walk_Speed = 6.0f;      // metres per second
    float Run_Factor = 5.0f;      // with Shift held
    float Pan_Per_Pixel = 0.02f;  // map units per pixel of drag, at zoom 1

    void Update() override;
};

} // namespace orvel::world
