// AudioManager: the table of named sounds for the whole run. The first manager to wake takes Inst,
// survives scene changes and fills the session's sound slot; a later copy destroys its own object.
// Each row gets its own audio source on the manager's object when it wakes, so a row's sound is
// stopped by name and a replay starts it from the beginning. Without a sound device (headless) the
// sources play on the game clock, and every play is kept in History() and logged as one debug line
// ("sound <name>"), which is how tests and runs without a device see what was heard. Main thread only.
#pragma once

#include "engine/audio.h"
#include "engine/component.h"
#include "engine/instance_slot.h"
#include "engine/ref.h"
#include "race/audio_names.h"
#include "session/owners.h"

#include <cstddef>
#include <deque>
#include <string_view>
#include <vector>

namespace orvel::race {

inline constexpr std::size_t kMaxSoundHistory = 512;

struct Sound {
    AudioNames Audio_Name = AudioNames::ant_static;
    engine::AudioClipRef Audio_Clip;
    float Audio_Volume = 1.0f;
    float Audio_Pitch = 1.0f;
    bool Audio_Loop = false;
    bool Audio_Play_On_Awake = false;
    float Audio_Max_Distance = 30.0f; // kept with the row, not applied to the source
    engine::Ref<engine::AudioSource> Audio_Source;
};

struct PlayedSound {
    AudioNames name;
    float time; // game seconds
};

class AudioManager final : public engine::Component,
                           public engine::InstanceSlot<AudioManager>,
                           public session::SoundOwner {
public:
    std::vector<Sound> Sounds; // configured

    void Awake() override;
    void OnDestroy() override;

    // The first row of that name plays from its start; its source, or nullptr without a row.
    engine::AudioSource* Play(AudioNames Audio_Name);
    void Stop(AudioNames Audio_Name);

    // The session's slot speaks names as text.
    void Play(std::string_view name) override;
    void Stop(std::string_view name) override;

    const std::deque<PlayedSound>& History() const { return history_; }

private:
    Sound* Find(AudioNames name);
    std::deque<PlayedSound> history_;
};

// Plays or stops a sound through the manager of the run, if there is one.
engine::AudioSource* PlaySound(AudioNames name);
void StopSound(AudioNames name);

} // namespace orvel::race
