/*
 * Turns the engine's play and stop calls into mixer voices and feeds the mix to SDL, or swallows
 * the calls when there is nowhere to play. OpenAudioDevice starts SDL's audio subsystem, looks at
 * the driver it got and returns one of the two output classes. Play picks a registered sound or a
 * generated cue on the calling thread and hands it to the mixer, and SDL's thread pulls finished
 * frames from that mixer through Callback. The two sound maps are not locked, so the callback must
 * keep to the mixer.
 */
#include "render/audio_device.h"

#include "platform/log.h"
#include "render/audio_mixer.h"

#include <SDL.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <unordered_map>

namespace orvel::render {
namespace {

constexpr int kOutputRate = 48000;
// At 48000 frames a second, 1024 frames are about 21 ms of sound per callback.
constexpr Uint16 kBufferFrames = 1024;

// The comparison keeps a device that is destroyed late from removing another one installed in the
// meantime.
void Uninstall(const engine::AudioDevice* device) {
    if (engine::AudioDevice::Get() == device) engine::AudioDevice::Set(nullptr);
}

class SilentOutput final : public SoundOutput {
public:
    ~SilentOutput() override { Uninstall(this); }
    void Play(const engine::AudioSource&, const engine::AudioClip&) override {}
    void Stop(const engine::AudioSource&) override {}
    bool IsAudible() const override { return false; }
    void SetClipSamples(const std::string&, std::vector<float>, int) override {}
};

class SdlOutput final : public SoundOutput {
public:
    SdlOutput() : mixer_(kOutputRate) {}
    ~SdlOutput() override {
        Uninstall(this);
        // Closing must come before the members are destroyed, because the callback mixes from
        // mixer_.
        if (device_ != 0) SDL_CloseAudioDevice(device_); // waits for the callback to finish
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        // SDL as a whole shuts down only when no other subsystem, such as video, is still running.
        if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
    }

    bool Start(std::string& error) {
        SDL_AudioSpec want{};
        want.freq = kOutputRate;
        want.format = AUDIO_F32SYS;
        want.channels = 2;
        want.samples = kBufferFrames;
        want.callback = &SdlOutput::Callback;
        // The callback keeps this raw pointer, so the object must stay at one address until the
        // device is closed.
        want.userdata = this;
        SDL_AudioSpec have{};
        device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0); // SDL converts to the device's format
        if (device_ == 0) {
            error = SDL_GetError();
            return false;
        }
        // SDL opens devices paused; the callback starts to run after this call.
        SDL_PauseAudioDevice(device_, 0);
        return true;
    }

    void Play(const engine::AudioSource& source, const engine::AudioClip& clip) override {
        // Written as a negated comparison so that a NaN volume is refused too.
        if (source.mute || !(source.volume > 0.0f)) return;
        const bool main = source.clip.get() == &clip; // Play(), not a one-shot
        const bool loop = main && source.loop;
        SoundRef sound;
        if (auto found = registered_.find(clip.name); found != registered_.end()) {
            sound = found->second;
        } else if (!loop) { // a cue for one play; a looping cue would only drone
            auto& cue = cues_[clip.name];
            // The cue is built at the first play of a name and shared by later plays of it.
            if (!cue) cue = MakeCue(clip.name, clip.length, kOutputRate);
            sound = cue;
        }
        // For a looping clip without registered samples, sound is still null here, and the mixer
        // ignores a null sound.
        mixer_.Play(source.Id(), std::move(sound), source.volume, source.pitch, loop, main);
    }

    void Stop(const engine::AudioSource& source) override { mixer_.Stop(source.Id()); }
    bool IsAudible() const override { return true; }

    void SetClipSamples(const std::string& clip_name, std::vector<float> samples, int sample_rate) override {
        if (sample_rate <= 0 || sample_rate > kMaxClipSampleRate) {
            LogError("render: sound for clip '" + clip_name + "' has sample rate " + std::to_string(sample_rate) +
                     ", outside 1.." + std::to_string(kMaxClipSampleRate) + "; ignored");
            return;
        }
        // At 44100 Hz the limit is 30 * 44100 = 1323000 samples.
        const auto limit = static_cast<std::size_t>(kMaxClipSeconds * static_cast<float>(sample_rate));
        if (samples.size() > limit) samples.resize(limit);
        // NaN and infinite samples become silence, since one of them would spoil the sum of all
        // voices.
        for (float& sample : samples) sample = std::isfinite(sample) ? std::clamp(sample, -1.0f, 1.0f) : 0.0f;
        auto sound = std::make_shared<Sound>();
        sound->samples = std::move(samples);
        sound->sample_rate = sample_rate;
        // Voices already playing hold their own reference to the earlier sound, so replacing the
        // entry does not disturb them.
        registered_[clip_name] = std::move(sound);
    }

private:
    static void Callback(void* user, Uint8* stream, int length) {
        auto* self = static_cast<SdlOutput*>(user);
        // A frame is two floats, 8 bytes, so a buffer of 8192 bytes holds 1024 frames.
        const auto frames = static_cast<std::size_t>(length) / (2 * sizeof(float));
        self->mixer_.Mix(reinterpret_cast<float*>(stream), frames);
    }

    AudioMixer mixer_;
    SDL_AudioDeviceID device_ = 0;
    std::unordered_map<std::string, SoundRef> registered_; // main thread only
    std::unordered_map<std::string, SoundRef> cues_;
};

} // namespace

namespace {

// A PCM device node, or an ALSA configuration that may route elsewhere (a sound server, a plug-in).
bool AlsaHasSomewhereToPlay() {
    namespace fs = std::filesystem;
    std::error_code ec;
    // With the error code overloads a missing directory ends the loop instead of throwing.
    for (fs::directory_iterator it("/dev/snd", ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename().string().rfind("pcm", 0) == 0) return true;
    if (fs::exists("/etc/asound.conf", ec)) return true;
    const char* home = std::getenv("HOME");
    return home && fs::exists(std::string(home) + "/.asoundrc", ec);
}

} // namespace

std::unique_ptr<SoundOutput> OpenAudioDevice() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        LogWarning(std::string("render: no sound output (") + SDL_GetError() + "); sounds stay silent");
        return std::make_unique<SilentOutput>();
    }
    const char* driver = SDL_GetCurrentAudioDriver();
    const std::string_view name = driver ? driver : "";
    // SDL's dummy driver discards the sound and its disk driver writes it to a file, so neither
    // counts as audible.
    if (name.empty() || name == "dummy" || name == "disk") {
        // SilentOutput does not quit the subsystem, so each path that returns one after a
        // successful start must do so here.
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        LogDebug("render: the '" + std::string(name) + "' audio driver plays nowhere; sounds stay silent");
        return std::make_unique<SilentOutput>();
    }
    if (name == "alsa" && !AlsaHasSomewhereToPlay()) {
        // Opening would only make ALSA print its own lines about the missing card.
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        LogWarning("render: sound is off (no sound card and no sound server)");
        return std::make_unique<SilentOutput>();
    }
    auto output = std::make_unique<SdlOutput>();
    std::string error;
    if (!output->Start(error)) {
        LogWarning("render: cannot open the sound output (" + error + "); sounds stay silent");
        return std::make_unique<SilentOutput>(); // the SDL one quits its subsystem as it goes
    }
    return output;
}

} // namespace orvel::render
