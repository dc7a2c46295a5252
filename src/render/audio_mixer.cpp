/*
 * Keeps the list of sounding voices, adds them up into stereo frames, and makes the short tones
 * used as cues. Play checks its input before it takes the lock, trims the list to its limits and
 * appends a voice; Mix walks the same list under the same lock, moves each voice forward and drops
 * the finished ones. New voices go to the back, so the first match in the list is the oldest.
 */
#include "render/audio_mixer.h"

#include <algorithm>
#include <cmath>

namespace orvel::render {
namespace {
constexpr float kCueMaxSeconds = 0.25f;
constexpr float kCueMinSeconds = 0.08f;
constexpr float kCueAmplitude = 0.18f;
} // namespace

void AudioMixer::Play(std::uint64_t source, SoundRef sound, float volume, float pitch, bool loop, bool replace) {
    // Mix relies on this check: it reads samples by index and wraps by their count, which must not
    // be zero.
    if (!sound || sound->samples.empty() || sound->sample_rate <= 0) return;
    // A negative pitch plays forwards at the same speed.
    const double speed = std::abs(pitch);
    // The negated test also refuses NaN; a speed near zero would leave a voice that hardly ever
    // ends.
    if (!(speed > 1e-3) || !std::isfinite(speed)) return;
    const float level = std::isnan(volume) ? 0.0f : std::clamp(volume, 0.0f, 1.0f);
    std::lock_guard lock(mutex_);
    // One-shots of the same source have main unset and play on.
    if (replace)
        std::erase_if(voices_, [source](const Voice& voice) { return voice.source == source && voice.main; });
    const auto of_source = std::count_if(voices_.begin(), voices_.end(),
                                         [source](const Voice& voice) { return voice.source == source; });
    if (static_cast<std::size_t>(of_source) >= kMaxVoicesPerSource) {
        auto oldest = std::find_if(voices_.begin(), voices_.end(), [source](const Voice& v) { return v.source == source; });
        voices_.erase(oldest);
    }
    if (voices_.size() >= kMaxVoices) voices_.erase(voices_.begin());
    // A 24000 Hz sound at pitch 1 on a 48000 Hz output advances 0.5 samples per frame. This has to
    // be worked out before sound is moved into the voice.
    const double step = speed * static_cast<double>(sound->sample_rate) / static_cast<double>(output_rate_);
    voices_.push_back({source, std::move(sound), 0.0, step, level, loop, replace});
}

void AudioMixer::Stop(std::uint64_t source) {
    std::lock_guard lock(mutex_);
    std::erase_if(voices_, [source](const Voice& voice) { return voice.source == source; });
}

std::size_t AudioMixer::VoiceCount() const {
    std::lock_guard lock(mutex_);
    return voices_.size();
}

void AudioMixer::Mix(float* out, std::size_t frames) {
    std::fill(out, out + frames * 2, 0.0f);
    std::lock_guard lock(mutex_);
    for (Voice& voice : voices_) {
        const std::vector<float>& samples = voice.sound->samples;
        const double length = static_cast<double>(samples.size());
        for (std::size_t f = 0; f < frames; ++f) {
            // A finished one-shot stops adding, while a loop wraps and keeps its fraction: with
            // 100 samples, position 100.5 becomes 0.5. fmod also copes with a step longer than the
            // whole sound.
            if (voice.position >= length) {
                if (!voice.loop) break;
                voice.position = std::fmod(voice.position, length);
            }
            const auto index = static_cast<std::size_t>(voice.position);
            const double fraction = voice.position - static_cast<double>(index);
            // At the last sample a loop blends towards its first one; other voices hold the last
            // value.
            const std::size_t next = index + 1 < samples.size() ? index + 1 : (voice.loop ? 0 : index);
            // Linear interpolation: position 2.25 takes 0.75 of sample 2 and 0.25 of sample 3.
            const float value =
                static_cast<float>(samples[index] * (1.0 - fraction) + samples[next] * fraction) * voice.volume;
            out[2 * f] += value;
            out[2 * f + 1] += value;
            voice.position += voice.step;
        }
    }
    std::erase_if(voices_, [](const Voice& voice) {
        return !voice.loop && voice.position >= static_cast<double>(voice.sound->samples.size());
    });
    // Several voices together can exceed full scale, so the sum is clamped after the last one is
    // added.
    for (std::size_t i = 0; i < frames * 2; ++i) out[i] = std::clamp(out[i], -1.0f, 1.0f);
}

SoundRef MakeCue(std::string_view clip_name, float clip_seconds, int sample_rate) {
    const int rate = sample_rate > 0 ? sample_rate : 48000;
    // An FNV-1a hash, so a name gives the same tone in every run.
    std::uint32_t hash = 2166136261u;
    for (char c : clip_name) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    // Semitone steps over two octaves: remainder 0 gives about 311 Hz, 6 gives 440 Hz and 23 gives
    // about 1175 Hz.
    const double frequency = 440.0 * std::pow(2.0, static_cast<double>(hash % 24u) / 12.0 - 0.5);
    const float seconds = std::isfinite(clip_seconds) ? std::clamp(clip_seconds, kCueMinSeconds, kCueMaxSeconds)
                                                      : kCueMinSeconds;
    auto sound = std::make_shared<Sound>();
    sound->sample_rate = rate;
    const auto count = static_cast<std::size_t>(seconds * static_cast<float>(rate));
    sound->samples.resize(count);
    const double attack = 0.005 * rate;
    for (std::size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i);
        // Rises over 5 ms (240 samples at 48000 Hz) and decays to about 2 percent at the end,
        // which avoids clicks at both ends.
        const double envelope = std::min(1.0, t / attack) * std::exp(-4.0 * t / static_cast<double>(count));
        sound->samples[i] = static_cast<float>(kCueAmplitude * envelope * std::sin(2.0 * 3.14159265358979 * frequency * t / rate));
    }
    return sound;
}

} // namespace orvel::render
