// orvel: the game client. Builds the platform services, registers the scenes, loads the first one
// and runs the frame loop in real time, in a window or headless, optionally driven by a script.
// Exit status (listed in kClientUsage too): 0 done, 1 the script failed, 2 bad options or setup,
// 3 the window build could not open its window (scripts/demo then runs the client headless).
#include "app/client_options.h"
#include "app/script_driver.h"
#include "content/client_scenes.h"
#include "race/sound_files.h"
#include "engine/engine.h"
#include "net/tcp_client_peer.h"
#include "platform/android_bridge.h"
#include "platform/ar.h"
#include "platform/credentials.h"
#include "platform/input.h"
#include "platform/location.h"
#include "platform/log.h"
#include "platform/permissions.h"
#include "platform/ping.h"
#include "platform/preferences.h"
#include "platform/radio.h"
#include "platform/vibration.h"
#include "session/client_services.h"
#ifdef ORVEL_WITH_WINDOW
#include "render/window.h"
#endif

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

using namespace orvel;

namespace {

// Sets up everything the game needs and runs it frame by frame until a signal, the script or the
// window asks for the end. Options and script are checked before any service is built. The
// services are then installed globally and outlive the engine, which lives in an inner block. Each
// pass polls the services, ticks the engine, steps the script, and collects the input that the
// next tick will read. Ending takes two passes: one calls Quit, and the next ticks once more
// before leaving.
constexpr int kExitOk = 0;
constexpr int kExitScriptFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitNoWindow = 3;

// Written by the signal handler and read once per frame; the handler does nothing else, so all
// shutdown work happens in the loop.
std::atomic<bool> stop_requested{false};

void OnSignal(int) { stop_requested = true; }

// An empty gpsd host selects the service's own default address, and the port is then ignored. A
// new kind needs its own case here, because main polls the result without testing for null.
std::unique_ptr<LocationService> MakeLocation(const LocationChoice& choice) {
    switch (choice.kind) {
    case LocationChoice::Kind::Gpsd:
        return choice.host.empty() ? MakeGpsdLocationService() : MakeGpsdLocationService(choice.host, choice.port);
    case LocationChoice::Kind::Fixed:
        return MakeFixedLocationService(static_cast<float>(choice.latitude), static_cast<float>(choice.longitude));
    case LocationChoice::Kind::Replay: return MakeReplayLocationService(choice.path, choice.speed);
    }
    return nullptr;
}

// Binary mode keeps the bytes as they are on disk. An empty file counts as success and gives an
// empty string; out is left alone if the file can't be opened.
bool ReadFile(const std::string& path, std::string& out, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    std::ostringstream ss;
    ss << in.rdbuf();
    out = ss.str();
    return true;
}

} // namespace

int main(int argc, char** argv) {
    Log::SetMainThread();
    std::string error;
    bool help = false;
    const auto options = ParseClientOptions(std::vector<std::string>(argv + 1, argv + argc), error, help);
    // Tested before the options, so asking for help prints the usage with status 0 even if no
    // options came back.
    if (help) {
        std::fputs(kClientUsage, stdout);
        return kExitOk;
    }
    if (!options) {
        std::fprintf(stderr, "orvel: %s\n%s", error.c_str(), kClientUsage);
        return kExitUsage;
    }

    // Stays null when no script is given, and the loop tests for that. Reading and parsing happen
    // this early so that a bad script ends the run before a window or service is opened.
    std::unique_ptr<ScriptDriver> driver;
    if (!options->script.empty()) {
        std::string text;
        if (!ReadFile(options->script, text, error)) {
            std::fprintf(stderr, "orvel: %s\n", error.c_str());
            return kExitUsage;
        }
        ScriptParse parsed = ParseScript(text);
        if (!parsed.error.empty()) {
            std::fprintf(stderr, "orvel: %s: %s\n", options->script.c_str(), parsed.error.c_str());
            return kExitUsage;
        }
        driver = std::make_unique<ScriptDriver>(std::move(parsed.commands));
    }

    // Platform services, owned here for the whole run.
    auto preferences = OpenPreferences(options->prefs_dir);
    auto credentials = OpenCredentialStore(options->prefs_dir);
    auto location = MakeLocation(options->location_choice);
    DesktopVibrator vibrator;
    DesktopPermissions permissions;
    DesktopAndroidBridge android;
    // Headless runs send the radio to a null output, so they don't need a sound device.
    auto radio = MakeGstRadioPlayer(options->headless ? AudioOutput::Null : AudioOutput::Auto);
    auto ping = MakeIcmpPingService();
    // The desktop's phone is held as one walks: looking ahead and a little down at the ground.
    SimulatedArConfig ar_config;
    ar_config.start_pitch_degrees = 15.0f;
    SimulatedArService ar(ar_config);
    StateInput input;

    // Holds borrowed pointers. Their owners are locals of main declared above, so they stay valid
    // until after the services are uninstalled at the end.
    ClientServices services;
    services.config.Main_Host = options->host;
    services.config.Test_Host = options->test_host;
    services.config.Test_Mode = options->test_mode;
    services.config.Photon_App_Name = options->app;
    services.config.Radio_Stream_Url = options->radio;
    services.config.Sounds_Dir = options->sounds_dir;
    services.config.Emulator_Mode = options->emulator;
    services.preferences = preferences.get();
    services.credentials = credentials.get();
    services.location = location.get();
    services.vibrator = &vibrator;
    services.permissions = &permissions;
    services.android = &android;
    services.radio = radio.get();
    services.ping = ping.get();
    services.ar = &ar;
    services.input = &input;
    services.create_peer = [](net::PeerListener& listener) { return net::CreateTcpClientPeer(listener); };
    // Must come before the engine and its scenes, which would otherwise start with no services to
    // find.
    InstallServices(&services);

#ifdef ORVEL_WITH_WINDOW
    std::unique_ptr<render::Window> window;
    if (!options->headless) {
        render::WindowOptions wo;
        wo.width = options->width;
        wo.height = options->height;
        window = render::Window::Open(wo, error);
        if (!window) {
            std::fprintf(stderr, "orvel: no window (%s); use --headless to run without one\n", error.c_str());
            return kExitNoWindow;
        }
    }
#else
    if (!options->headless) {
        std::fprintf(stderr, "orvel: this build has no window; running headless\n");
    }
#endif

    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    int exit_code = kExitOk;
    {
        // The block makes the engine go away before the services are uninstalled below, so scenes
        // being torn down can still reach them.
        engine::Engine engine;
#ifdef ORVEL_WITH_WINDOW
        auto audio = window ? render::OpenAudioDevice() : nullptr;
        // The device may be missing, with or without a window; the game then runs on without it.
        if (audio) {
            engine::AudioDevice::Set(audio.get());
            // The named sounds' recordings replace the device's default cues.
            const std::string sounds = options->sounds_dir.empty() ? race::DefaultSoundsDir() : options->sounds_dir;
            for (const auto& [name, recording] : race::SoundFilesIn(sounds)) {
                audio->SetClipSamples(name, recording.samples, recording.sample_rate);
            }
        }
        if (driver && window) {
            // The function refers to the window and the engine by reference, while the driver is
            // declared outside this block; that is why the driver is reset before the block ends.
            driver->SetShotFunction([&window, &engine](const std::string& path, std::string& err) {
                return window->SaveScreenshot(engine, path, err);
            });
        }
#endif
        // Registration comes first because loading looks the scene up by name; an unknown name
        // ends the run with the usage status.
        content::RegisterClientScenes(engine);
        if (!engine.Scenes().LoadScene(options->scene)) {
            std::fprintf(stderr, "orvel: no scene \"%s\"\n", options->scene.c_str());
            return kExitUsage;
        }

        using Clock = std::chrono::steady_clock;
        auto last = Clock::now();
        bool quitting = false;
        while (true) {
            // Read anew each frame, so a change of the setting takes effect at once. Zero or less
            // falls back to 60; a setting of 30 gives a period of about 33.3 ms.
            const int fps = engine.Settings().target_frame_rate > 0 ? engine.Settings().target_frame_rate : 60;
            const auto period = std::chrono::duration<double>(1.0 / fps);
            const auto now = Clock::now();
            // Real time since the previous pass began, its sleep included. The first pass gets a
            // value close to zero.
            const float dt = std::chrono::duration<float>(now - last).count();
            last = now;

            // Polled before the tick, so that scenes see this frame's position and camera pose,
            // not the last one's.
            location->Poll();
            radio->Poll();
            ar.Update(dt);
            engine.Tick(dt);
            if (quitting) break; // one last frame after the quit hooks, so goodbyes go out

            bool end = stop_requested.load();
            if (driver) {
                // Stepped after the tick, so the script judges the state this frame has just
                // produced. Failing and finishing both end the run; only failing changes the exit
                // status.
                const auto state = driver->Step(engine);
                if (state == ScriptDriver::State::Failed) {
                    std::fprintf(stderr, "orvel: script %s failed: %s\n", options->script.c_str(),
                                 driver->failure().c_str());
                    exit_code = kExitScriptFailed;
                    end = true;
                } else if (state == ScriptDriver::State::Passed) {
                    end = true;
                }
            }
            // Starts empty each frame, so nothing carries over from the last one unless it is
            // reported again.
            InputState frame_input;
#ifdef ORVEL_WITH_WINDOW
            if (window && !window->PumpEvents(engine, frame_input)) end = true;
#endif
            // Applied after the window's events, so the script has the last word on the frame's
            // input.
            if (driver) driver->ApplyInput(frame_input);
            input.SetFrame(frame_input);
#ifdef ORVEL_WITH_WINDOW
            if (window) window->Draw(engine);
#endif
            if (end) {
                engine.Quit();
                quitting = true;
                // Skips the sleep and goes straight to the final pass, where the polls and the
                // tick run once more before the loop is left.
                continue;
            }
            // The wait is counted from the start of the frame, so work time is taken off: at 60
            // fps, 5 ms of work leaves about 11.7 ms of sleep. A frame that overran doesn't sleep,
            // and the next is timed from its own start, so no debt builds up.
            std::this_thread::sleep_until(now + std::chrono::duration_cast<Clock::duration>(period));
        }
        driver.reset();
    }
    InstallServices(nullptr);
    return exit_code;
}
