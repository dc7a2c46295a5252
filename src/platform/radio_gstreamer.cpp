// The radio over GStreamer playbin. playbin streams on threads of its own; everything it reports
// comes back through its bus, which Poll() drains on the caller's thread.
#include "platform/log.h"
#include "platform/radio.h"

#include <algorithm>
#include <gst/gst.h>
#include <mutex>

namespace orvel {

namespace {

// Limits the work of one Poll, and so of one frame; messages beyond it stay on the bus for the
// next call.
constexpr int kMaxMessagesPerPoll = 64;
constexpr unsigned kPlayFlagAudio = 1u << 1; // GstPlayFlags of playbin
constexpr unsigned kPlayFlagSoftVolume = 1u << 4;

// Starts GStreamer on the first call and keeps the answer: a failed start is not tried again, and
// later calls return false without logging.
bool EnsureGstreamer() {
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] {
        GError* error = nullptr;
        ok = gst_init_check(nullptr, nullptr, &error) != FALSE;
        if (!ok) {
            LogError(std::string("radio: GStreamer did not start: ") +
                     (error != nullptr ? error->message : "?"));
            if (error != nullptr) g_error_free(error);
        }
    });
    return ok;
}

bool IsStreamUrl(const std::string& url) {
    return url.starts_with("http://") || url.starts_with("https://");
}

// A player with at most one pipeline. Each start builds a new one, and a stop or failure destroys
// it, so pipeline_ is null when nothing is streaming. State changes reported by the stream are
// only seen while Poll runs, or while a failed start drains the bus.
class GstRadioPlayer final : public RadioPlayer {
  public:
    explicit GstRadioPlayer(AudioOutput output) : output_(output) {}
    ~GstRadioPlayer() override { Teardown(); }
    GstRadioPlayer(const GstRadioPlayer&) = delete;
    GstRadioPlayer& operator=(const GstRadioPlayer&) = delete;

    void Play(const std::string& url) override {
        url_ = url;
        Start();
    }

    void Restart() override {
        if (url_.empty()) {
            LogWarning("radio: restart before any stream was played");
            return;
        }
        Start();
    }

    void Stop() override {
        Teardown();
        state_ = RadioState::Stopped;
    }

    void Poll() override {
        if (!pending_error_.empty()) { // a failure found outside Poll is still reported from here
            // Moved out before the handlers run, because a handler may call Play, and a failure
            // there writes pending_error_ again. That new error then waits for the next Poll.
            std::string info = std::move(pending_error_);
            pending_error_.clear();
            NotifyError(info);
        }
        Drain();
    }

    RadioState State() const override { return state_; }

    void SetVolume(float volume) override {
        // The value is kept even without a pipeline, and StartPipeline hands it to the next one.
        volume_ = std::clamp(volume, 0.0f, 1.0f);
        if (pipeline_ != nullptr) g_object_set(pipeline_, "volume", static_cast<gdouble>(volume_), nullptr);
    }

    float Volume() const override { return volume_; }

  private:
    void Drain() {
        // pipeline_ is tested on each turn because the message just handled may have torn it down.
        for (int i = 0; i < kMaxMessagesPerPoll && pipeline_ != nullptr; ++i) {
            // The bus is fetched anew each turn, since a handler may have started another pipeline
            // with a bus of its own.
            GstBus* bus = gst_element_get_bus(pipeline_);
            // Does not wait: null means nothing of interest is queued. Messages of other types
            // ahead of a match are discarded, so they do not pile up.
            GstMessage* message =
                gst_bus_pop_filtered(bus, static_cast<GstMessageType>(GST_MESSAGE_ERROR | GST_MESSAGE_EOS |
                                                                      GST_MESSAGE_STATE_CHANGED));
            gst_object_unref(bus);
            if (message == nullptr) break;
            Handle(message); // may replace or tear down the pipeline
        }
    }

    // Errors found while starting wait for the next Poll(), so handlers never run inside Play().
    void Start() {
        // While this is set, Failed() stores the error in pending_error_ instead of calling the
        // handlers.
        in_start_ = true;
        StartPipeline();
        in_start_ = false;
    }

    void StartPipeline() {
        // The old stream goes first, so even a rejected URL ends what was playing.
        Teardown();
        if (!IsStreamUrl(url_)) return Failed("not an http or https stream: " + url_.substr(0, 200));
        if (!EnsureGstreamer()) return Failed("GStreamer is not available");
        pipeline_ = gst_element_factory_make("playbin", nullptr);
        if (pipeline_ == nullptr) return Failed("GStreamer has no playbin (gstreamer1.0-plugins-base)");
        // A new element carries a floating reference; sinking it makes this object the owner,
        // which the unref in Teardown relies on.
        gst_object_ref_sink(pipeline_);
        // The arguments are variadic, so each value must already have the property's exact type,
        // hence the cast of the float volume to gdouble.
        g_object_set(pipeline_, "uri", url_.c_str(), "flags", kPlayFlagAudio | kPlayFlagSoftVolume, "volume",
                     static_cast<gdouble>(volume_), nullptr);
        g_object_set(pipeline_, "audio-sink", MakeSink(), nullptr);
        state_ = RadioState::Connecting;
        // Success here usually means only that the change has begun. The state stays Connecting
        // until the bus reports that the pipeline reached PLAYING.
        if (gst_element_set_state(pipeline_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
            // The bus normally holds the reason; fall back to a plain one if it does not.
            Drain();
            // Still Connecting means Drain found no error; otherwise Failed has already run with
            // the better reason.
            if (state_ == RadioState::Connecting) Failed("cannot start the stream " + url_);
        }
    }

    // Returns a sink with its floating reference, which playbin takes over when the property is
    // set.
    GstElement* MakeSink() {
        if (output_ == AudioOutput::Auto && !no_device_) {
            if (GstElement* sink = gst_element_factory_make("autoaudiosink", nullptr)) {
                // Going to READY opens the device, so a missing one shows up here and not in the
                // middle of a start. The sink is then put back to NULL for playbin to manage.
                if (gst_element_set_state(sink, GST_STATE_READY) != GST_STATE_CHANGE_FAILURE) {
                    gst_element_set_state(sink, GST_STATE_NULL);
                    return sink;
                }
                // The sink was never given to anyone, so its floating reference is sunk and
                // dropped to free it.
                gst_object_unref(gst_object_ref_sink(sink));
            }
            // Remembered for the life of this player: later starts go straight to the silent sink,
            // without another probe or warning.
            no_device_ = true;
            LogWarning("radio: no audio device; the stream plays silently");
        }
        GstElement* sink = gst_element_factory_make("fakesink", nullptr);
        g_object_set(sink, "sync", TRUE, nullptr); // consume at the stream's pace, as a device would
        return sink;
    }

    // Takes ownership of the message; each path releases it exactly once.
    void Handle(GstMessage* message) {
        switch (message->type) {
        case GST_MESSAGE_ERROR: {
            GError* error = nullptr;
            gchar* debug = nullptr;
            gst_message_parse_error(message, &error, &debug);
            std::string info =
                error != nullptr && error->message != nullptr ? error->message : "stream error";
            if (error != nullptr) g_error_free(error);
            g_free(debug);
            // Released before Failed(), which can run handlers that start a whole new pipeline.
            gst_message_unref(message);
            Failed(info);
            return;
        }
        case GST_MESSAGE_EOS:
            gst_message_unref(message);
            Failed("end of stream");
            return;
        case GST_MESSAGE_STATE_CHANGED:
            // Elements inside playbin post their own state changes on the same bus; only the one
            // from the pipeline itself says that the stream plays.
            if (message->src == GST_OBJECT_CAST(pipeline_)) {
                GstState old_state, new_state, pending;
                gst_message_parse_state_changed(message, &old_state, &new_state, &pending);
                if (new_state == GST_STATE_PLAYING) state_ = RadioState::Playing;
            }
            break;
        default:
            break;
        }
        gst_message_unref(message);
    }

    // Stops the pipeline and tells the handlers; a handler may start the stream again.
    void Failed(const std::string& info) {
        // Teardown and the new state come before the handlers, so a handler that calls Play leaves
        // its own state in place afterwards.
        Teardown();
        state_ = RadioState::Failed;
        LogDebug("radio: " + info);
        if (in_start_) {
            pending_error_ = info;
            return;
        }
        NotifyError(info);
    }

    void Teardown() {
        if (pipeline_ == nullptr) return;
        // An element must be in the NULL state before its last reference goes; this also stops its
        // streaming threads.
        gst_element_set_state(pipeline_, GST_STATE_NULL);
        gst_object_unref(pipeline_);
        pipeline_ = nullptr;
    }

    AudioOutput output_;
    bool no_device_ = false;
    std::string url_;
    GstElement* pipeline_ = nullptr;
    RadioState state_ = RadioState::Stopped;
    float volume_ = 1;
    // Error found during a start, held for the next Poll; empty when there is none.
    std::string pending_error_;
    bool in_start_ = false;
};

} // namespace

std::unique_ptr<RadioPlayer> MakeGstRadioPlayer(AudioOutput output) {
    return std::make_unique<GstRadioPlayer>(output);
}

} // namespace orvel
