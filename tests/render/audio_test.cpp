// [Render][Audio] the mixer plays, stops, scales and ends voices; without a sound device the
// output is silent and harmless and the engine's sources behave as headless.
#include "engine/audio.h"
#include "engine/engine.h"
#include "render/audio_device.h"
#include "render/audio_mixer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace orvel::render {
namespace {

// Takes absolute values, so a negative half-wave counts as loudly as a positive one. An empty
// buffer gives 0.
float Peak(const std::vector<float>& out) {
    float peak = 0.0f;
    for (float v : out) peak = std::max(peak, std::abs(v));
    return peak;
}

std::vector<float> Mix(AudioMixer& mixer, std::size_t frames) {
    // Interleaved stereo: two floats per frame, left at 2 * n and right at 2 * n + 1. The fill
    // value 99 is far outside the output range, so a sample that the mixer left unwritten fails
    // the checks.
    std::vector<float> out(frames * 2, 99.0f);
    mixer.Mix(out.data(), frames);
    return out;
}

// A flat signal makes the expected output plain arithmetic: value times volume, whichever sample
// is read.
SoundRef Constant(float value, std::size_t samples, int rate) {
    auto sound = std::make_shared<Sound>();
    sound->samples.assign(samples, value);
    sound->sample_rate = rate;
    return sound;
}

TEST(AudioMixerTest, AVoicePlaysAtItsVolumeUntilItsEndOrUntilStopped) {
    // With the sound and the mixer both at 1000 Hz and pitch 1, one sample is used per frame, so
    // 100 samples last 100 frames.
    AudioMixer mixer(1000);
    mixer.Play(1, Constant(0.8f, 100, 1000), 0.5f, 1.0f, false, true);
    std::vector<float> out = Mix(mixer, 50);
    EXPECT_NEAR(out[0], 0.4f, 1e-6f);
    EXPECT_NEAR(out[99], 0.4f, 1e-6f) << "both channels";
    EXPECT_EQ(mixer.VoiceCount(), 1u);
    out = Mix(mixer, 80); // 50 samples left, then silence
    EXPECT_NEAR(out[2 * 49], 0.4f, 1e-6f);
    EXPECT_EQ(out[2 * 50], 0.0f);
    EXPECT_EQ(mixer.VoiceCount(), 0u) << "a finished voice is dropped";

    mixer.Play(2, Constant(0.3f, 10, 1000), 1.0f, 1.0f, true, true);
    EXPECT_NEAR(Peak(Mix(mixer, 1000)), 0.3f, 1e-6f) << "a loop outlasts its sound";
    EXPECT_EQ(mixer.VoiceCount(), 1u);
    // A looping voice does not end by itself, so Stop has to remove it.
    mixer.Stop(2);
    EXPECT_EQ(Peak(Mix(mixer, 10)), 0.0f);
}

TEST(AudioMixerTest, PlayReplacesTheSourcesMainVoiceWhileOneShotsOverlapUpToTheLimits) {
    AudioMixer mixer(1000);
    mixer.Play(7, Constant(0.1f, 500, 1000), 1.0f, 1.0f, false, true);
    // The last argument marks the main voice. The second call takes the first one's place, so the
    // next mix gives 0.2 and not the sum 0.3.
    mixer.Play(7, Constant(0.2f, 500, 1000), 1.0f, 1.0f, false, true);
    EXPECT_EQ(mixer.VoiceCount(), 1u);
    EXPECT_NEAR(Mix(mixer, 1)[0], 0.2f, 1e-6f);
    for (int i = 0; i < 10; ++i) mixer.Play(7, Constant(0.01f, 500, 1000), 1.0f, 1.0f, false, false);
    EXPECT_EQ(mixer.VoiceCount(), kMaxVoicesPerSource);
    // A new source id for each call keeps the per-source limit out of play, and twice kMaxVoices
    // calls are sure to reach the overall limit.
    for (std::uint64_t source = 100; source < 100 + 2 * kMaxVoices; ++source)
        mixer.Play(source, Constant(0.9f, 500, 1000), 1.0f, 1.0f, false, true);
    EXPECT_EQ(mixer.VoiceCount(), kMaxVoices);
    EXPECT_EQ(Mix(mixer, 1)[0], 1.0f) << "the sum is clamped";
}

TEST(AudioMixerTest, SoundsThatCannotPlayAreIgnored) {
    AudioMixer mixer(1000);
    // Four ways to be unplayable: no sound, no samples, a pitch of zero and a pitch that is not a
    // number. None may leave a voice behind.
    mixer.Play(1, nullptr, 1.0f, 1.0f, false, true);
    mixer.Play(1, Constant(0.5f, 0, 1000), 1.0f, 1.0f, false, true);
    mixer.Play(1, Constant(0.5f, 10, 1000), 1.0f, 0.0f, false, true);
    mixer.Play(1, Constant(0.5f, 10, 1000), 1.0f, NAN, false, true);
    EXPECT_EQ(mixer.VoiceCount(), 0u);
    mixer.Play(1, Constant(0.5f, 10, 1000), NAN, 1.0f, false, true);
    EXPECT_EQ(Peak(Mix(mixer, 10)), 0.0f) << "a volume that is not a number is silence";
}

TEST(AudioMixerTest, CuesAreShortSoftAndDifferByClipName) {
    const SoundRef click = MakeCue("Click", 5.0f, 48000);
    const SoundRef hit = MakeCue("Hit", 5.0f, 48000);
    ASSERT_TRUE(click && hit);
    // 12000 samples, a quarter of a second at 48 kHz.
    EXPECT_LE(click->samples.size(), 48000u / 4u);
    EXPECT_GT(Peak(click->samples), 0.05f);
    EXPECT_LE(Peak(click->samples), 0.2f);
    EXPECT_NE(click->samples, hit->samples);
}

TEST(AudioDeviceTest, WithoutASoundDeviceTheOutputIsSilentAndSourcesBehaveAsHeadless) {
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    std::unique_ptr<SoundOutput> output = OpenAudioDevice();
    ::unsetenv("SDL_AUDIODRIVER");
    ASSERT_TRUE(output);
    EXPECT_FALSE(output->IsAudible());
    // The output is installed for the whole process, so it must outlive the engine that plays
    // through it. The inner block destroys the engine before the reset below.
    engine::AudioDevice::Set(output.get());
    {
        engine::Engine engine;
        auto* source = engine.CreateObject("Speaker")->AddComponent<engine::AudioSource>();
        source->clip = std::make_shared<engine::AudioClip>(engine::AudioClip{"Click", 1.0f});
        source->Play();
        EXPECT_TRUE(source->IsPlaying());
        // One step of 1.5 s passes the end of the 1.0 s clip, so the source must stop with no
        // device reporting it.
        engine.Tick(1.5f);
        EXPECT_FALSE(source->IsPlaying());
        source->Play();
        source->Stop();
        EXPECT_FALSE(source->IsPlaying());
    }
    output.reset();
    EXPECT_EQ(engine::AudioDevice::Get(), nullptr) << "a destroyed output uninstalls itself";
}

} // namespace
} // namespace orvel::render
