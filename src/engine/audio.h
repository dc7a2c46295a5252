// Audio: clips (a name and a length), sources that play them and listeners. Without a sound device
// a source is playing for the clip's length on the game clock (divided by the pitch), or until
// stopped when it loops; every play is counted. A device (the window build) may attach through
// AudioDevice to make the sound heard; it never changes what IsPlaying() reports. Main thread only.
#pragma once

#include "engine/component.h"

#include <memory>
#include <string>

namespace orvel::engine {

struct AudioClip {
    std::string name;
    float length = 0.0f; // seconds
};
using AudioClipRef = std::shared_ptr<const AudioClip>;

class AudioSource;

// The sound output; the Engine holds at most one (none headless).
class AudioDevice {
public:
    virtual ~AudioDevice() = default;
    virtual void Play(const AudioSource& source, const AudioClip& clip) = 0;
    virtual void Stop(const AudioSource& source) = 0;
    static void Set(AudioDevice* device);
    static AudioDevice* Get();
};

class AudioSource final : public Component {
public:
    AudioClipRef clip;
    float volume = 1.0f;
    float pitch = 1.0f;
    bool loop = false;
    bool mute = false;
    bool play_on_awake = false;

    void Play();
    void PlayOneShot(AudioClipRef one_shot, float volume_scale = 1.0f);
    void Stop();
    bool IsPlaying() const;
    // Seconds into the clip since the last Play.
    float PlaybackTime() const;
    int PlayCount() const { return play_count_; }

    void Awake() override {
        if (play_on_awake) Play();
    }
    void OnDisable() override { Stop(); }

private:
    bool playing_ = false;
    double started_ = 0.0;
    float playing_length_ = 0.0f;
    int play_count_ = 0;
};

class AudioListener final : public Component {};

} // namespace orvel::engine
