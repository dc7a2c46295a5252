// ParticleEffect: a particle system. Headless it emits nothing; it counts its plays and is playing
// for its duration on the game clock (or until stopped, when it loops). Owned by its object.
#pragma once

#include "engine/component.h"

namespace orvel::engine {

class ParticleEffect final : public Component {
public:
    float duration = 1.0f; // seconds
    bool loop = false;
    bool play_on_awake = false;

    void Play();
    void Stop() { playing_ = false; }
    bool IsPlaying() const;
    int PlayCount() const { return play_count_; }

    void Awake() override {
        if (play_on_awake) Play();
    }

private:
    bool playing_ = false;
    double started_ = 0.0;
    int play_count_ = 0;
};

} // namespace orvel::engine
