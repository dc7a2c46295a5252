/*
 * Times each play on the game clock: Play stamps the start, and IsPlaying compares against it
 * unless loop is set.
 */
#include "engine/particle_effect.h"

#include "engine/engine.h"

namespace orvel::engine {

void ParticleEffect::Play() {
    playing_ = true;
    started_ = GetEngine().GetClock().TimeAsDouble();
    ++play_count_;
}

bool ParticleEffect::IsPlaying() const {
    if (!playing_) return false;
    if (loop) return true;
    return GetEngine().GetClock().TimeAsDouble() < started_ + duration;
}

} // namespace orvel::engine
