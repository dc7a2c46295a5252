/*
 * Keeps playback as a start time and a length on the game clock, so questions about playing are
 * answered by arithmetic, not by the device. Play and PlayOneShot write those two values;
 * IsPlaying and PlaybackTime read them. An attached device is only told of plays and stops.
 */
#include "engine/audio.h"

#include "engine/engine.h"

#include <algorithm>
#include <cmath>

namespace orvel::engine {
namespace {
AudioDevice* g_device = nullptr;

float PlayLength(float length, float pitch) {
    // The sign of the pitch does not matter, and a pitch near zero gives length 0 instead of a
    // division by zero.
    const float speed = std::abs(pitch);
    return speed > 1e-6f ? length / speed : 0.0f;
}
} // namespace

void AudioDevice::Set(AudioDevice* device) { g_device = device; }
AudioDevice* AudioDevice::Get() { return g_device; }

void AudioSource::Play() {
    if (!clip) return;
    playing_ = true;
    started_ = GetEngine().GetClock().TimeAsDouble();
    playing_length_ = PlayLength(clip->length, pitch);
    ++play_count_;
    if (g_device) g_device->Play(*this, *clip);
}

void AudioSource::PlayOneShot(AudioClipRef one_shot, float volume_scale) {
    (void)volume_scale;
    if (!one_shot) return;
    const double now = GetEngine().GetClock().TimeAsDouble();
    const float length = PlayLength(one_shot->length, pitch);
    // A one-shot overlaps what plays; the source plays until the later of the two ends.
    const double end = std::max(playing_ ? started_ + playing_length_ : now, now + length);
    if (!playing_) started_ = now;
    playing_ = true;
    // A 5 s clip started at 10 with a 3 s shot at 14 ends at 17, so the length becomes 7.
    playing_length_ = static_cast<float>(end - started_);
    ++play_count_;
    if (g_device) g_device->Play(*this, *one_shot);
}

void AudioSource::Stop() {
    if (playing_ && g_device) g_device->Stop(*this);
    playing_ = false;
}

bool AudioSource::IsPlaying() const {
    // Stop alone clears playing_; a clip that runs out is found by the clock.
    if (!playing_) return false;
    if (loop) return true;
    return GetEngine().GetClock().TimeAsDouble() < started_ + playing_length_;
}

float AudioSource::PlaybackTime() const {
    if (!playing_ || !clip) return 0.0f;
    const double elapsed = (GetEngine().GetClock().TimeAsDouble() - started_) * std::abs(pitch);
    if (loop && clip->length > 0.0f) return static_cast<float>(std::fmod(elapsed, static_cast<double>(clip->length)));
    return static_cast<float>(std::min(elapsed, static_cast<double>(clip->length)));
}

} // namespace orvel::engine
