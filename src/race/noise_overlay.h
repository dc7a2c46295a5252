// Fade_In_Out: the white-noise overlay shown for two seconds when the world switches to the AR
// view, cycling its sprites, with the visor-info image over it. The scene's single instance in
// Inst. Configured Refs may read empty. Main thread only.
#pragma once

#include "engine/component.h"
#include "engine/instance_slot.h"
#include "engine/picture.h"
#include "engine/ref.h"
#include "engine/routine.h"
#include "engine/ui_image.h"

#include <vector>

namespace orvel::race {

class Fade_In_Out final : public engine::Component, public engine::InstanceSlot<Fade_In_Out> {
public:
    engine::Ref<engine::Image> Image_WhitE_Noise;
    std::vector<engine::PictureRef> White_Noise_Sprite_List;
    engine::Ref<engine::Image> Vizor_Info;
    float Switch_Noise_Period = 0.05f;

    void Awake() override { ClaimInst(); }
    void Start() override;
    // A call during a running overlay starts its two seconds again.
    void Show_Noise();

private:
    void Show_Images(bool shown);
    engine::Routine Noise();
    engine::RoutineId running_ = 0;
};

} // namespace orvel::race
