/*
 * Turns the configured Sounds rows into audio sources and plays or stops them by enum value or by
 * text. Text is parsed and handed to the enum overloads, and the free functions reach the same
 * methods through Inst. Awake must have run first, because it creates the sources that Play and
 * Stop look up.
 */
#include "race/audio_manager.h"

#include "engine/scene_object.h"
#include "platform/log.h"

#include <string>

namespace orvel::race {

void AudioManager::Awake() {
    // A manager that fails to claim the slot leaves here, before it fills the session slot or adds
    // sources.
    if (!ClaimInst(engine::Survive::SceneChanges)) return;
    session::Owners::sound.Fill(*this, *this);
    for (Sound& row : Sounds) {
        auto* source = Object().AddComponent<engine::AudioSource>();
        source->clip = row.Audio_Clip;
        source->volume = row.Audio_Volume;
        source->pitch = row.Audio_Pitch;
        source->loop = row.Audio_Loop;
        row.Audio_Source = engine::Ref<engine::AudioSource>(source);
        if (row.Audio_Play_On_Awake) source->Play();
    }
}

void AudioManager::OnDestroy() { session::Owners::sound.Release(*this); }

Sound* AudioManager::Find(AudioNames name) {
    for (Sound& row : Sounds) {
        if (row.Audio_Name == name) return &row;
    }
    return nullptr;
}

engine::AudioSource* AudioManager::Play(AudioNames Audio_Name) {
    Sound* row = Find(Audio_Name);
    engine::AudioSource* source = row ? row->Audio_Source.Get() : nullptr;
    // Covers both a missing row and a row whose source reads empty; neither reaches the history.
    if (!source) {
        LogWarning("no sound " + std::string(ToString(Audio_Name)));
        return nullptr;
    }
    source->Play();
    // Dropping the oldest entry before adding keeps the history at 512 at most.
    if (history_.size() >= kMaxSoundHistory) history_.pop_front();
    history_.push_back({Audio_Name, Now()});
    LogDebug("sound " + std::string(ToString(Audio_Name)));
    return source;
}

void AudioManager::Stop(AudioNames Audio_Name) {
    Sound* row = Find(Audio_Name);
    if (engine::AudioSource* source = row ? row->Audio_Source.Get() : nullptr) source->Stop();
}

void AudioManager::Play(std::string_view name) {
    if (auto parsed = ParseAudioName(name)) {
        Play(*parsed);
    } else {
        LogWarning("no sound " + std::string(name));
    }
}

void AudioManager::Stop(std::string_view name) {
    // Text that matches no name is ignored without a warning, unlike in Play.
    if (auto parsed = ParseAudioName(name)) Stop(*parsed);
}

engine::AudioSource* PlaySound(AudioNames name) {
    AudioManager* manager = AudioManager::Inst.Get();
    return manager ? manager->Play(name) : nullptr;
}

void StopSound(AudioNames name) {
    if (AudioManager* manager = AudioManager::Inst.Get()) manager->Stop(name);
}

} // namespace orvel::race
