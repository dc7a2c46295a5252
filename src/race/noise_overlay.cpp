/*
 * Runs the overlay as one restartable routine, whose id in running_ lets a new call stop the old
 * run before starting its own.
 */
#include "race/noise_overlay.h"

#include "engine/engine.h"

namespace orvel::race {

void Fade_In_Out::Start() { Show_Images(false); }

void Fade_In_Out::Show_Images(bool shown) {
    if (Image_WhitE_Noise) Image_WhitE_Noise->SetEnabled(shown);
    if (Vizor_Info) Vizor_Info->SetEnabled(shown);
}

void Fade_In_Out::Show_Noise() {
    if (running_ != 0) StopRoutine(running_);
    running_ = StartRoutine(Noise());
}

engine::Routine Fade_In_Out::Noise() {
    Show_Images(true);
    // At the default period of 0.05 s this gives about 40 sprite changes; with an empty sprite
    // list the images still show for the full time.
    const float end = Now() + 2.0f;
    std::size_t next = 0;
    while (Now() < end) {
        if (Image_WhitE_Noise && !White_Noise_Sprite_List.empty()) {
            Image_WhitE_Noise->sprite = White_Noise_Sprite_List[next];
            next = (next + 1) % White_Noise_Sprite_List.size();
        }
        co_await engine::WaitSeconds{Switch_Noise_Period};
    }
    Show_Images(false);
    running_ = 0;
}

} // namespace orvel::race
