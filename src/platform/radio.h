// The background internet radio: play a stream URL, restart it, stop it, and hear about errors.
// Errors reach the handlers inside Poll(), which the frame loop calls once per frame on the main
// thread; a handler may call Play/Restart/Stop. Each AddErrorHandler call adds one more handler
// (adding the same function twice means two calls per error). The player is owned by its scene.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace orvel {

enum class RadioState { Stopped, Connecting, Playing, Failed };
const char* ToString(RadioState state);

class RadioPlayer {
  public:
    using ErrorHandler = std::function<void(const std::string& info)>;
    using HandlerId = std::uint64_t;

    virtual ~RadioPlayer() = default;
    virtual void Play(const std::string& url) = 0;
    virtual void Restart() = 0; // the last URL from the start; logged and ignored before any Play
    virtual void Stop() = 0;
    virtual void Poll() = 0;
    virtual RadioState State() const = 0;
    virtual void SetVolume(float volume) = 0; // 0..1, clamped
    virtual float Volume() const = 0;

    HandlerId AddErrorHandler(ErrorHandler handler);
    void RemoveErrorHandler(HandlerId id);

  protected:
    void NotifyError(const std::string& info);

  private:
    std::vector<std::pair<HandlerId, ErrorHandler>> handlers_;
    HandlerId next_id_ = 1;
};

enum class AudioOutput {
    Auto, // the default audio device, or silence (a null sink) when there is none
    Null, // never touch an audio device (headless runs and tests)
};

// GStreamer playbin; http and https URLs. An error or the end of the stream is reported as an error.
std::unique_ptr<RadioPlayer> MakeGstRadioPlayer(AudioOutput output = AudioOutput::Auto);

// The fake records each call; FailWith() makes the next Poll() report an error.
class FakeRadioPlayer final : public RadioPlayer {
  public:
    void Play(const std::string& url) override;
    void Restart() override;
    void Stop() override;
    void Poll() override;
    RadioState State() const override { return state_; }
    void SetVolume(float volume) override;
    float Volume() const override { return volume_; }

    void FailWith(std::string info) { pending_errors_.push_back(std::move(info)); }
    void SetState(RadioState state) { state_ = state; }
    const std::vector<std::string>& played_urls() const { return played_urls_; }
    int restart_count() const { return restart_count_; }
    int stop_count() const { return stop_count_; }

  private:
    RadioState state_ = RadioState::Stopped;
    float volume_ = 1;
    std::string url_;
    std::vector<std::string> played_urls_;
    std::vector<std::string> pending_errors_;
    int restart_count_ = 0;
    int stop_count_ = 0;
};

} // namespace orvel
