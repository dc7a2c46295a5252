// AudioMixer: the sounds playing now (voices), mixed into interleaved float stereo at the output
// rate. Play and Stop come from the main thread, Mix from the audio thread; a mutex inside guards
// the voices. Sounds are shared and immutable. At most kMaxVoices play at once (the oldest gives way)
// and at most kMaxVoicesPerSource per source.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

namespace orvel::render {

inline constexpr std::size_t kMaxVoices = 32;
inline constexpr std::size_t kMaxVoicesPerSource = 4;

struct Sound {
    std::vector<float> samples; // mono, -1..1
    int sample_rate = 48000;
};
using SoundRef = std::shared_ptr<const Sound>;

class AudioMixer {
public:
    explicit AudioMixer(int output_rate) : output_rate_(output_rate > 0 ? output_rate : 48000) {}

    // Starts sound for source. replace stops the source's earlier main voice first (a source's Play,
    // as opposed to a one-shot that overlaps). volume is clamped to 0..1; pitch scales the speed.
    void Play(std::uint64_t source, SoundRef sound, float volume, float pitch, bool loop, bool replace);
    // Stops every voice of source.
    void Stop(std::uint64_t source);
    // Writes frames stereo frames (2 floats each) of the mix into out, silence where nothing plays;
    // voices that reach their end are dropped.
    void Mix(float* out, std::size_t frames);
    std::size_t VoiceCount() const;
    int OutputRate() const { return output_rate_; }

private:
    struct Voice {
        std::uint64_t source;
        SoundRef sound;
        double position; // in the sound's samples
        double step;     // sound samples per output frame
        float volume;
        bool loop;
        bool main;
    };
    const int output_rate_;
    mutable std::mutex mutex_;
    std::vector<Voice> voices_;
};

// A short soft tone for a clip that has no samples: its pitch follows the name, its length the
// clip's (at most a quarter second).
SoundRef MakeCue(std::string_view clip_name, float clip_seconds, int sample_rate);

} // namespace orvel::render
