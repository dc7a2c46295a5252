// Sound output for the engine's audio sources. OpenAudioDevice opens the default SDL2 audio output
// (float stereo); where there is none (no sound server, SDL_AUDIODRIVER=dummy, any failure) it gives
// a silent device that accepts every call. The caller installs it with engine::AudioDevice::Set and
// keeps it alive while sources may play; destroying it uninstalls it if it is still installed.
//
// Clips carry a name and a length but no samples, so each non-looping play sounds a short soft cue
// whose pitch follows the clip's name; looping clips stay silent. Sounds registered by name with
// SetClipSamples replace the cue. Play and Stop run on the main thread; mixing runs on SDL's audio
// thread behind the mixer's lock.
#pragma once

#include "engine/audio.h"

#include <memory>
#include <string>
#include <vector>

namespace orvel::render {

// Registered clip sounds longer than this are cut.
inline constexpr float kMaxClipSeconds = 30.0f;
inline constexpr int kMaxClipSampleRate = 192000;

class SoundOutput : public engine::AudioDevice {
public:
    // True when sound really reaches a device (false for the silent one).
    virtual bool IsAudible() const = 0;
    // Mono samples in [-1, 1] at sample_rate (1..kMaxClipSampleRate) to play for clips of that
    // name; longer than kMaxClipSeconds is cut, a bad rate is refused with a log line.
    virtual void SetClipSamples(const std::string& clip_name, std::vector<float> samples, int sample_rate) = 0;
};

std::unique_ptr<SoundOutput> OpenAudioDevice();

} // namespace orvel::render
