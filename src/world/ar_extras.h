// Two small parts of the AR view: the camera pose logger (sends the AR camera's world pose to the
// server every frame it runs, with no rate limit: a diagnostic to be added to a rig only when the
// server wants it) and the skin of a single map/AR switch button (the map and AR sprites of its
// three images and the map background). Owned by their objects; main thread only.
#pragma once

#include "engine/component.h"
#include "engine/picture.h"
#include "engine/ref.h"
#include "engine/scene_object.h"
#include "engine/ui_image.h"

namespace orvel::world {

class AR_Camera_Logger final : public engine::Component {
public:
    void Update() override;
};

class Map_AR_Switch final : public engine::Component {
public:
    bool Using_AR = true;
    engine::Ref<engine::SceneObject> Map_BG;
    engine::Ref<engine::Image> Bottom, Top, Center;
    engine::PictureRef Map_Bottom, Map_Top, Map_Center;
    engine::PictureRef AR_Bottom, AR_Top, AR_Center;

    void BU_Switch_Map_AR();
};

} // namespace orvel::world
