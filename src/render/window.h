// Window: the client's window build. One SDL2 window with an OpenGL 3.3 core context and a Dear ImGui
// context, opened once by the program and kept for its run; destroying it closes the window. It
// draws the active scene's bodies through the main camera and the engine's UI model on top, and turns
// SDL input into an InputState and into the same UI calls the headless driver makes (Button clicks,
// TextField typing, Toggle presses, Slider values, Dropdown choices, scroll views) and OnPointerDown
// on colliders through UiSystem::PressAt. Buttons and toggles click when the pointer comes up over
// the one it went down on, unless a scroll drag moved it on the way. Nothing here owns engine objects: every frame reads the
// engine afresh and keeps only Refs between frames. Main thread only (the thread that opened it).
#pragma once

#include "platform/input.h"
#include "render/audio_device.h" // OpenAudioDevice, opened beside the window

#include <memory>
#include <string>

namespace orvel::engine {
class Engine;
}

namespace orvel::render {

struct WindowOptions {
    int width = 540;   // window size in screen points (a portrait phone by default)
    int height = 960;
    std::string title = "Orvel";
    bool hidden = false; // not mapped on the screen (drawing and screenshots still work)
};

class Window {
public:
    // Opens the window, or returns null and sets error when that is impossible (no display, no
    // OpenGL 3.3). At most one window exists at a time.
    static std::unique_ptr<Window> Open(const WindowOptions& options, std::string& error);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Handles the events queued since the last call: fills input (held keys and buttons kept from
    // frame to frame, this frame's presses, releases, motion and wheel, the pointer and whether it
    // is over the UI), routes clicks, drags, wheel, typed text and editing keys to the engine, tells
    // the engine the drawable size and the focus. Returns false once the user has closed the window
    // (it does not call Engine::Quit; the caller decides).
    bool PumpEvents(engine::Engine& engine, InputState& input);
    // Draws the scene and the UI model as the last layout pass left them, then shows the frame.
    void Draw(engine::Engine& engine);
    // Writes the last drawn frame as a PNG (atomically). False and error when there is no frame yet
    // or the file cannot be written.
    bool SaveScreenshot(const std::string& path, std::string& error);
    // Lays out and draws the engine's state as it is now (changes made since the last frame
    // included), then writes that frame as above. What a script's shot uses.
    bool SaveScreenshot(engine::Engine& engine, const std::string& path, std::string& error);

    // The drawable size in pixels (what Engine::Screen() is set to).
    int PixelWidth() const;
    int PixelHeight() const;
    // Milliseconds the last Draw took on the CPU side (to the swap).
    double LastDrawMilliseconds() const;

    struct State;

private:
    explicit Window(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

} // namespace orvel::render
