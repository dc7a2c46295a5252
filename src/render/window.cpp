// [SECTION] state  [SECTION] opening  [SECTION] input  [SECTION] drawing  [SECTION] screenshots
#include "render/window.h"

#include "engine/engine.h"
#include "engine/ui_scroll_view.h"
#include "engine/ui_slider.h"
#include "engine/ui_system.h"
#include "engine/ui_text_field.h"
#include "platform/atomic_file.h"
#include "platform/log.h"
#include "render/gl.h"
#include "render/png_writer.h"
#include "render/scene_painter.h"
#include "render/text_layout.h"
#include "render/texture_cache.h"
#include "render/ui_painter.h"

#include <SDL.h>
#include <backends/imgui_impl_opengl3.h>
#include <glm/geometric.hpp>
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>

namespace orvel::render {
namespace {

// These bounds apply to the side lengths asked for at opening; a later resize is not held to them.
constexpr int kMinWindowSide = 64;
constexpr int kMaxWindowSide = 8192;
constexpr float kWheelStep = 100.0f;           // canvas units a scroll view moves per wheel notch
constexpr std::size_t kMaxPasteBytes = 4096;   // clipboard text typed into a field at most
constexpr float kClickSlop = 6.0f;             // window points a scroll drag may move and still click

// Allows one window at a time. Open sets it once SDL video is up, and the State destructor clears
// it, so a failed opening frees the slot as well.
bool g_window_open = false;

// Every glyph the interface shows: Latin, Cyrillic, general punctuation (dashes, quotes, ellipsis),
// currency, letterlike symbols (the numero sign), arrows, and the replacement character U+FFFD,
// which ImGui draws for every character the fonts lack (emoji among them) instead of a "?".
constexpr ImWchar kGlyphRanges[] = {0x0020, 0x00FF, 0x0400, 0x052F, 0x2000, 0x206F, 0x20A0, 0x20CF,
                                    0x2100, 0x214F, 0x2190, 0x21FF, 0x25A0, 0x25FF, 0xFFFD, 0xFFFD, 0};

// Goes by scancode, the key's physical place, so W, A, S and D keep their positions on any
// keyboard layout. The left and right variants of Shift and Control share one Key, and a key not
// listed gives nullopt.
std::optional<Key> KeyOf(SDL_Scancode code) {
    switch (code) {
    case SDL_SCANCODE_W: return Key::W;
    case SDL_SCANCODE_A: return Key::A;
    case SDL_SCANCODE_S: return Key::S;
    case SDL_SCANCODE_D: return Key::D;
    case SDL_SCANCODE_Q: return Key::Q;
    case SDL_SCANCODE_E: return Key::E;
    case SDL_SCANCODE_UP: return Key::Up;
    case SDL_SCANCODE_DOWN: return Key::Down;
    case SDL_SCANCODE_LEFT: return Key::Left;
    case SDL_SCANCODE_RIGHT: return Key::Right;
    case SDL_SCANCODE_SPACE: return Key::Space;
    case SDL_SCANCODE_ESCAPE: return Key::Escape;
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER: return Key::Return;
    case SDL_SCANCODE_LSHIFT:
    case SDL_SCANCODE_RSHIFT: return Key::Shift;
    case SDL_SCANCODE_LCTRL:
    case SDL_SCANCODE_RCTRL: return Key::Control;
    case SDL_SCANCODE_TAB: return Key::Tab;
    case SDL_SCANCODE_BACKSPACE: return Key::Backspace;
    case SDL_SCANCODE_F1: return Key::F1;
    default: return std::nullopt;
    }
}

// Extra buttons, such as the side ones, give nullopt: their events still move the pointer but set
// no button bits and start no click.
std::optional<MouseButton> ButtonOf(Uint8 button) {
    switch (button) {
    case SDL_BUTTON_LEFT: return MouseButton::Left;
    case SDL_BUTTON_RIGHT: return MouseButton::Right;
    case SDL_BUTTON_MIDDLE: return MouseButton::Middle;
    default: return std::nullopt;
    }
}

// Turns an enumerator into its bit position in the held, pressed and released sets, so each value
// must stay below kKeyCount or kMouseButtonCount.
std::size_t Index(Key key) { return static_cast<std::size_t>(key); }
std::size_t Index(MouseButton button) { return static_cast<std::size_t>(button); }

// Climbs to the root without stopping at the first canvas, so the outermost one wins: with canvas
// A holding canvas B holding a button, the result is A. Null when no ancestor, nor the object
// itself, has a canvas.
const engine::Canvas* TopCanvas(const engine::SceneObject& object) {
    const engine::Canvas* found = nullptr;
    for (const engine::SceneObject* at = &object; at; at = at->Parent())
        if (const auto* canvas = at->GetComponent<engine::Canvas>()) found = canvas;
    return found;
}

// The topmost UI element under a screen point, over all canvases.
engine::SceneObject* UiHit(engine::Engine& engine, glm::vec2 screen_point) {
    // Canvases are walked from last to first, so one later in the list hides those before it. The
    // point is converted anew for each, since every canvas has its own mapping from the screen.
    std::vector<engine::Canvas*> canvases = engine.Ui().Canvases();
    for (auto it = canvases.rbegin(); it != canvases.rend(); ++it)
        if (engine::SceneObject* hit = engine.Ui().HitTest(**it, engine.Ui().ScreenToCanvas(**it, screen_point)))
            return hit;
    return nullptr;
}

// The scroll view a wheel turn or a drag at a screen point moves: the innermost active one whose
// viewport holds the point, inside or around the topmost element hit there. Texts and blocks inside
// a view often carry no pointer target, so the hit can be the panel the view sits on.
engine::ScrollView* ScrollViewAt(engine::Engine& engine, glm::vec2 screen_point) {
    std::vector<engine::Canvas*> canvases = engine.Ui().Canvases();
    for (auto it = canvases.rbegin(); it != canvases.rend(); ++it) {
        const glm::vec2 point = engine.Ui().ScreenToCanvas(**it, screen_point);
        engine::SceneObject* hit = engine.Ui().HitTest(**it, point);
        // The first canvas with a hit decides the result. If nothing there scrolls, the answer is
        // null and canvases further down are not tried, so a wheel turn over a covering panel does
        // not move a list beneath it.
        if (!hit) continue;
        auto holds = [&](const engine::ScrollView& scroll) {
            // A scroll view without a viewport of its own falls back to the rectangle on its own
            // object; with neither, it can't hold the point.
            const engine::UiRect* view =
                scroll.viewport ? scroll.viewport.Get() : scroll.Object().GetComponent<engine::UiRect>();
            return scroll.IsActiveAndEnabled() && view && engine::ShownRect(*view).Contains(point);
        };
        engine::ScrollView* found = nullptr;
        for (engine::ScrollView* scroll : hit->GetComponentsInChildren<engine::ScrollView>())
            if (holds(*scroll)) found = scroll; // pre-order: the last is the innermost
        // Climbs only if the search below the hit found nothing. It starts at the hit itself and
        // stops at the nearest scroll view that holds the point.
        for (engine::SceneObject* at = hit; at && !found; at = at->Parent())
            if (engine::ScrollView* scroll = at->GetComponent<engine::ScrollView>(); scroll && holds(*scroll))
                found = scroll;
        return found;
    }
    return nullptr;
}

// Moves a scroll view's content by delta canvas units (positive y: the content goes down).
void ScrollBy(engine::ScrollView& scroll, glm::vec2 delta) {
    const engine::UiRect* view = scroll.viewport ? scroll.viewport.Get() : scroll.Object().GetComponent<engine::UiRect>();
    const engine::UiRect* content = scroll.content.Get();
    if (!view || !content) return;
    // The room is how far the content can travel, and a normalized position is a fraction of it.
    // Content 1000 units high in a view of 600 leaves 400, so a delta of 100 changes position.y by
    // 0.25.
    const glm::vec2 room = content->CanvasRect().size - view->CanvasRect().size;
    glm::vec2 position = scroll.NormalizedPosition();
    // An axis without room is skipped, which also avoids dividing by zero when content and view
    // are the same size. The signs differ: moving content down raises position.y, while moving it
    // right lowers position.x.
    if (scroll.vertical && room.y > 0.0f) position.y += delta.y / room.y;
    if (scroll.horizontal && room.x > 0.0f) position.x -= delta.x / room.x;
    scroll.SetNormalizedPosition(position);
}

// A prefix of text at most max bytes long that ends on a whole UTF-8 character.
std::string_view Utf8Cut(std::string_view text, std::size_t max) {
    if (text.size() <= max) return text;
    // text[cut] is the first byte left out. While it is a continuation byte (10xxxxxx), the cut
    // would split a character, so it moves back to that character's lead byte. For the bytes 61 C3
    // A9 and a max of 2, the cut goes from 2 to 1 and only "a" remains. The result views the
    // caller's bytes.
    std::size_t cut = max;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0u) == 0x80u) --cut;
    return text.substr(0, cut);
}

} // namespace

// [SECTION] state
struct Window::State {
    // The handles, pointers and flags down to ui stay null or false until their step in Open
    // succeeds. The destructor tests them, so it can undo an opening that stopped halfway.
    SDL_Window* window = nullptr;
    SDL_GLContext gl = nullptr;
    bool video = false;
    ImGuiContext* imgui = nullptr;
    bool imgui_gl = false;
    FontSet fonts;
    std::unique_ptr<TextureCache> textures;
    std::unique_ptr<ScenePainter> scene;
    std::unique_ptr<UiPainter> ui;

    GLuint framebuffer = 0;
    GLuint color_buffer = 0;
    GLuint depth_buffer = 0;
    int frame_width = 0;
    int frame_height = 0;
    // True once a frame has been drawn into buffers of the current size; SaveScreenshot refuses to
    // read before that.
    bool have_frame = false;
    double last_draw_ms = 0.0;
    // SDL ticks at the previous Draw, in milliseconds; 0 means there has been none.
    Uint64 last_draw_ticks = 0;

    // Held keys and buttons last from one PumpEvents call to the next, unlike the pressed and
    // released sets, which start empty in each call.
    std::bitset<kKeyCount> keys_held;
    std::bitset<kMouseButtonCount> mouse_held;
    glm::vec2 pointer{0.0f}; // window points, top-left origin
    bool has_pointer = false;
    bool closed = false;
    // A press sets at most one of these two, the slider having priority. They are looked up again
    // at each use and may turn out empty.
    engine::Ref<engine::Slider> drag_slider;
    engine::Ref<engine::ScrollView> drag_scroll;
    // Where the pointer was at the last scroll step, in units of the scroll view's top canvas. It
    // has meaning only while drag_scroll is set.
    glm::vec2 drag_last{0.0f}; // canvas units
    engine::Ref<engine::Component> pending_click; // the button or toggle the pointer went down on
    // Where the left button went down, in window points, so that the click tolerance does not
    // depend on a canvas's scale.
    glm::vec2 press_points{0.0f};
    // Window size in points and drawable size in pixels, both refreshed by Measure. They differ on
    // high-density displays.
    glm::vec2 window_points{0.0f};
    glm::vec2 pixels{0.0f};

    ~State() {
        // Deleting GL objects needs their context current, so this comes first and the context is
        // deleted only after the painters, textures and buffers are gone.
        if (gl) SDL_GL_MakeCurrent(window, gl);
        // The UI painter holds references to the texture cache and the fonts, so it goes before
        // them.
        ui.reset();
        scene.reset();
        textures.reset();
        if (framebuffer) glDeleteFramebuffers(1, &framebuffer);
        if (color_buffer) glDeleteRenderbuffers(1, &color_buffer);
        if (depth_buffer) glDeleteRenderbuffers(1, &depth_buffer);
        // The renderer backend keeps its data in the ImGui context, so it is shut down before that
        // context is destroyed.
        if (imgui_gl) ImGui_ImplOpenGL3_Shutdown();
        if (imgui) ImGui::DestroyContext(imgui);
        if (gl) SDL_GL_DeleteContext(gl);
        if (window) SDL_DestroyWindow(window);
        if (video) SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        if (video && SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit(); // the last user: SDL's own state goes too
        g_window_open = false;
    }

    void Measure() {
        int w = 0, h = 0, pw = 0, ph = 0;
        SDL_GetWindowSize(window, &w, &h);
        SDL_GL_GetDrawableSize(window, &pw, &ph);
        // Sizes are kept at 1 or more, so the divisions by window_points in ToScreen and Draw
        // can't divide by zero.
        window_points = {static_cast<float>(std::max(w, 1)), static_cast<float>(std::max(h, 1))};
        pixels = {static_cast<float>(std::max(pw, 1)), static_cast<float>(std::max(ph, 1))};
    }
    // Window points (top-left origin) to screen pixels (lower-left origin), as the engine wants them.
    glm::vec2 ToScreen(glm::vec2 points) const {
        // For a window of 540x960 points with 1080x1920 pixels the scale is 2, so the point (100,
        // 200) becomes (200, 1920 - 400) = (200, 1520).
        const glm::vec2 scale = pixels / window_points;
        return {points.x * scale.x, pixels.y - points.y * scale.y};
    }

    // Makes the off-screen buffers match the given pixel size. The GL names are created once; a
    // change of size only gives the same renderbuffers new storage. Needs the window's GL context
    // current, and returns false when the driver rejects the combination.
    bool EnsureFramebuffer(int width, int height) {
        if (framebuffer && width == frame_width && height == frame_height) return true;
        if (!framebuffer) {
            glGenFramebuffers(1, &framebuffer);
            glGenRenderbuffers(1, &color_buffer);
            glGenRenderbuffers(1, &depth_buffer);
        }
        glBindRenderbuffer(GL_RENDERBUFFER, color_buffer);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
        glBindRenderbuffer(GL_RENDERBUFFER, depth_buffer);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color_buffer);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth_buffer);
        const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        if (!complete) {
            LogError("render: the frame buffer of " + std::to_string(width) + "x" + std::to_string(height) +
                     " is not usable; nothing is drawn");
            return false;
        }
        frame_width = width;
        frame_height = height;
        // New storage has no defined content, so a screenshot has to wait for the next completed
        // Draw.
        have_frame = false;
        return true;
    }

    // Needs a current ImGui context and runs before the first ImGui frame. Each slot holds the
    // same size in regular and bold, so one index serves both styles.
    void LoadFonts() {
        ImGuiIO& io = ImGui::GetIO();
        // Both files must exist; if just one is missing, regular and bold both use the fallback,
        // so the two styles never come from different families.
        const bool have_files = std::filesystem::exists(ORVEL_FONT_REGULAR) && std::filesystem::exists(ORVEL_FONT_BOLD);
        if (!have_files) {
            LogError("render: the DejaVu fonts (" ORVEL_FONT_REGULAR ") are missing; texts use the built-in "
                     "font, without Cyrillic (install fonts-dejavu-core)");
            ImFont* fallback = io.Fonts->AddFontDefault();
            // The one built-in font fills every size slot, so code that picks a slot by size still
            // finds a font.
            fonts.regular.fill(fallback);
            fonts.bold.fill(fallback);
            return;
        }
        for (std::size_t i = 0; i < kBakedFontSizes.size(); ++i) {
            ImFontConfig config;
            // Sizes under 24 are rasterised at double horizontal resolution for smoother placement
            // between pixels. Larger ones gain little from it and would take twice the atlas
            // width.
            config.OversampleH = kBakedFontSizes[i] < 24.0f ? 2 : 1;
            config.OversampleV = 1;
            // ImGui keeps the pointer to the glyph ranges rather than a copy, so the array must
            // outlive the font atlas; that is why it has static storage.
            fonts.regular[i] = io.Fonts->AddFontFromFileTTF(ORVEL_FONT_REGULAR, kBakedFontSizes[i], &config, kGlyphRanges);
            fonts.bold[i] = io.Fonts->AddFontFromFileTTF(ORVEL_FONT_BOLD, kBakedFontSizes[i], &config, kGlyphRanges);
        }
    }
};

Window::Window(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defined here, where State is a complete type, because the unique_ptr needs its full definition
// to delete it.
Window::~Window() = default;

// The size comes from the latest Measure, made in Open, PumpEvents and Draw, and is at least 1.
int Window::PixelWidth() const { return static_cast<int>(state_->pixels.x); }
int Window::PixelHeight() const { return static_cast<int>(state_->pixels.y); }
double Window::LastDrawMilliseconds() const { return state_->last_draw_ms; }

// [SECTION] opening
std::unique_ptr<Window> Window::Open(const WindowOptions& options, std::string& error) {
    if (g_window_open) {
        error = "a window is already open";
        return nullptr;
    }
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1"); // the program handles SIGINT and SIGTERM itself
    // Hints are set before video starts so that they apply to it. "0" keeps SDL from asking an X11
    // compositor to step aside for this window.
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        error = std::string("no display for a window: ") + SDL_GetError();
        return nullptr;
    }
    // Set only once SDL video is held. From here on each early return destroys state, which
    // releases what was acquired and clears this flag.
    g_window_open = true;
    auto state = std::make_unique<State>();
    state->video = true;
    // SDL falls back to drivers that show nothing; they count only when asked for by SDL_VIDEODRIVER.
    const char* driver = SDL_GetCurrentVideoDriver();
    // The view points into SDL's own string, so the error message copies it before the return
    // shuts video down.
    const std::string_view driver_name = driver ? driver : "";
    if ((driver_name == "offscreen" || driver_name == "dummy" || driver_name == "evdev") && !std::getenv("SDL_VIDEODRIVER")) {
        error = "no display for a window (no X11 or Wayland display; SDL offers only '" + std::string(driver_name) + "')";
        return nullptr;
    }

    // GL attributes have to be set before the window is created, since they decide its pixel
    // format and the kind of context it gets.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    // Zero or a negative number means the default size; other values are clamped, so 20 becomes 64
    // and 10000 becomes 8192.
    const int width = options.width > 0 ? std::clamp(options.width, kMinWindowSide, kMaxWindowSide) : 540;
    const int height = options.height > 0 ? std::clamp(options.height, kMinWindowSide, kMaxWindowSide) : 960;
    // ALLOW_HIGHDPI lets the drawable have more pixels than the window has points, so the two
    // sizes are measured separately.
    const Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI |
                         (options.hidden ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN);
    state->window = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                                     height, flags);
    if (!state->window) {
        // The SDL error text is copied before returning, because destroying state makes further
        // SDL calls.
        error = std::string("cannot create the window: ") + SDL_GetError();
        return nullptr;
    }
    state->gl = SDL_GL_CreateContext(state->window);
    if (!state->gl) {
        error = std::string("no OpenGL 3.3 core context: ") + SDL_GetError();
        return nullptr;
    }
    SDL_GL_MakeCurrent(state->window, state->gl);
    SDL_GL_SetSwapInterval(0); // the caller paces frames
    GLint major = 0, minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    // The version is compared as one number: 3.2 gives 32 and is refused, 4.1 gives 41 and passes.
    if (major * 10 + minor < 33) {
        error = "OpenGL " + std::to_string(major) + "." + std::to_string(minor) + " is older than 3.3";
        return nullptr;
    }

    IMGUI_CHECKVERSION();
    state->imgui = ImGui::CreateContext();
    ImGui::SetCurrentContext(state->imgui);
    ImGuiIO& io = ImGui::GetIO();
    // Null names stop ImGui from writing its settings and log files into the working directory.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    state->LoadFonts();
    if (!ImGui_ImplOpenGL3_Init("#version 330 core")) {
        error = "cannot set up the interface renderer";
        return nullptr;
    }
    // Set only after the backend started, so the destructor never shuts down one that failed to.
    state->imgui_gl = true;
    // These are created with the GL context already current. UiPainter keeps references into
    // State, and they stay valid when state is moved below, since only the pointer moves and not
    // the object.
    state->textures = std::make_unique<TextureCache>();
    state->scene = std::make_unique<ScenePainter>();
    state->ui = std::make_unique<UiPainter>(*state->textures, state->fonts);
    // Fills in the sizes now, so PixelWidth and PixelHeight work before the first PumpEvents.
    state->Measure();
    // Turns on the SDL_TEXTINPUT events through which typed characters reach the focused field.
    SDL_StartTextInput();
    LogDebug(std::string("render: window ") + std::to_string(width) + "x" + std::to_string(height) + ", OpenGL " +
             reinterpret_cast<const char*>(glGetString(GL_VERSION)));
    return std::unique_ptr<Window>(new Window(std::move(state)));
}

// [SECTION] input
namespace {

// Turns left-button, wheel and editing-key events into UI actions for one PumpEvents call. What
// must last between calls, such as a drag or a pending click, is kept in State. A gesture runs
// Press, any number of Drags, then Release.
struct Router {
    Window::State& s;
    engine::Engine& engine;

    glm::vec2 CanvasPoint(const engine::Canvas& canvas, glm::vec2 points) const {
        return engine.Ui().ScreenToCanvas(canvas, s.ToScreen(points));
    }

    void Press(glm::vec2 points) {
        const glm::vec2 screen = s.ToScreen(points);
        // An open drop-down list takes the click: a row chooses, anywhere else closes it.
        std::vector<OpenDropdown> open = OpenDropdowns(engine);
        // While a list is open the press ends here: focus stays as it is and nothing under the
        // list is pressed.
        if (!open.empty()) {
            std::vector<engine::Ref<engine::Dropdown>> refs;
            int chosen = -1;
            engine::Ref<engine::Dropdown> chosen_in;
            for (const OpenDropdown& item : open) {
                refs.emplace_back(item.dropdown);
                const glm::vec2 p = engine.Ui().ScreenToCanvas(*item.canvas, screen);
                const std::vector<engine::Rect> rows = DropdownRows(*item.dropdown);
                // The search does not stop at the first match, so where open lists overlap the
                // later one wins.
                for (std::size_t i = 0; i < rows.size(); ++i)
                    if (rows[i].Contains(p)) {
                        chosen = static_cast<int>(i);
                        chosen_in = item.dropdown;
                    }
            }
            // Every list is closed before the value is set, so anything that reacts to the new
            // value finds them closed. The refs are tested again because these calls may affect
            // other objects.
            for (auto& ref : refs)
                if (ref) ref->expanded = false;
            if (chosen_in) chosen_in->SetValue(chosen);
            return;
        }
        // The old field is remembered and focus cleared before PressAt. Editing ends only if focus
        // is not back on the same field afterwards, so pressing inside the field being edited does
        // not interrupt it.
        engine::Ref<engine::TextField> before = engine.Ui().focused;
        engine.Ui().focused.Reset();
        // Buttons and toggles click on the release over the same control, so a drag can scroll a list of them.
        engine::SceneObject* ui_hit = UiHit(engine, screen);
        s.pending_click = ui_hit ? engine::UiSystem::ClickTarget(*ui_hit) : nullptr;
        s.press_points = points;
        engine::SceneObject* hit = engine.Ui().PressAt(screen, engine::UiSystem::ClickOn::Release);
        if (before && before != engine.Ui().focused) before->EndEdit();
        s.drag_slider.Reset();
        s.drag_scroll.Reset();
        if (!hit) return;
        // A usable slider wins over a scroll view around it, so dragging its knob does not scroll
        // the list. A slider that is not interactable lets the drag go to the scroll view.
        if (auto* slider = hit->GetComponentInParent<engine::Slider>(); slider && slider->interactable) {
            s.drag_slider = slider;
        } else if (engine::ScrollView* scroll = ScrollViewAt(engine, screen)) {
            if (const engine::Canvas* canvas = TopCanvas(scroll->Object())) {
                s.drag_scroll = scroll;
                // Starting from the press point makes the first drag step move the content by just
                // the distance the pointer has moved since.
                s.drag_last = CanvasPoint(*canvas, points);
            }
        }
    }

    // Called only while the left button is held. A slider takes the pointer's absolute place,
    // whereas a scroll view moves by the difference from the last step, so drag_last must be
    // updated each time.
    void Drag(glm::vec2 points) {
        if (engine::Slider* slider = s.drag_slider.Get()) {
            if (const engine::Canvas* canvas = TopCanvas(slider->Object()))
                slider->SetValueAtPoint(CanvasPoint(*canvas, points));
        } else if (engine::ScrollView* scroll = s.drag_scroll.Get()) {
            const engine::Canvas* canvas = TopCanvas(scroll->Object());
            if (!canvas) return;
            const glm::vec2 p = CanvasPoint(*canvas, points);
            ScrollBy(*scroll, p - s.drag_last);
            s.drag_last = p;
            // Measures the straight distance from the press, not the path. A move of 4 right and 4
            // down is about 5.7 points and still clicks; 5 and 5 is about 7.1 and cancels. Moving
            // back does not restore the click.
            if (glm::length(points - s.press_points) > kClickSlop) s.pending_click.Reset();
        }
    }

    void Release(glm::vec2 points) {
        // The pending control is taken out and all gesture state cleared first, so every way out,
        // and any code the click runs, starts without a leftover drag or click.
        engine::Ref<engine::Component> pending = s.pending_click;
        s.pending_click.Reset();
        s.drag_slider.Reset();
        s.drag_scroll.Reset();
        if (!pending) return;
        // The hit test is repeated at the release point, and the click happens only if it leads to
        // the control that was pressed. Sliding off a button before letting go therefore cancels
        // it.
        engine::SceneObject* hit = UiHit(engine, s.ToScreen(points));
        if (hit && engine::UiSystem::ClickTarget(*hit) == pending.Get()) engine::UiSystem::ClickControl(*pending);
    }

    // One notch up gives a delta of +100 in y, which moves the content down. The x sign is flipped
    // because ScrollBy subtracts x: a notch to the right gives -100 and raises position.x.
    void Wheel(glm::vec2 points, float notches_x, float notches_y) {
        if (engine::ScrollView* scroll = ScrollViewAt(engine, s.ToScreen(points)))
            ScrollBy(*scroll, glm::vec2(-notches_x, notches_y) * kWheelStep); // wheel up shows what is above
    }

    // Handles only keys that edit or end editing; characters arrive as SDL_TEXTINPUT. Key repeats
    // come here too, so holding Backspace keeps deleting.
    void EditingKey(const SDL_KeyboardEvent& key) {
        engine::TextField* field = engine.Ui().focused.Get();
        if (!field) return;
        switch (key.keysym.scancode) {
        case SDL_SCANCODE_BACKSPACE: field->Backspace(); break;
        case SDL_SCANCODE_RETURN:
        case SDL_SCANCODE_KP_ENTER:
        case SDL_SCANCODE_TAB:
        case SDL_SCANCODE_ESCAPE: {
            engine::Ref<engine::TextField> ref(field);
            // Focus is dropped before EndEdit, so code it runs sees no focused field and may set a
            // new one without it being cleared afterwards.
            engine.Ui().focused.Reset();
            if (ref) ref->EndEdit();
            break;
        }
        case SDL_SCANCODE_V:
            if ((key.keysym.mod & KMOD_CTRL) && SDL_HasClipboardText()) {
                char* clip = SDL_GetClipboardText();
                // Utf8Cut returns a view into SDL's buffer, so the text is copied before SDL_free.
                // The limit counts bytes before line breaks are removed.
                std::string text = clip ? std::string(Utf8Cut(clip, kMaxPasteBytes)) : std::string();
                SDL_free(clip);
                // Line breaks are dropped, not replaced by spaces: "ab", a break and "cd" are
                // typed as "abcd".
                std::erase_if(text, [](char c) { return c == '\n' || c == '\r'; });
                field->Type(text);
            }
            break;
        default: break;
        }
    }
};

} // namespace

// Drains the SDL queue, passes events to the UI and fills input for one frame. A key pressed and
// released within one call appears in both keys_pressed and keys_released but not in keys_held.
// Returns false once closing was requested, and in every call after that.
bool Window::PumpEvents(engine::Engine& engine, InputState& input) {
    State& s = *state_;
    // The size is refreshed and given to the engine before any event is handled, so pointer
    // positions are mapped with the current window.
    s.Measure();
    engine.Screen().width = static_cast<int>(s.pixels.x);
    engine.Screen().height = static_cast<int>(s.pixels.y);
    input = InputState{};
    Router router{s, engine};
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        switch (event.type) {
        case SDL_QUIT: s.closed = true; break;
        case SDL_WINDOWEVENT:
            switch (event.window.event) {
            case SDL_WINDOWEVENT_CLOSE: s.closed = true; break;
            case SDL_WINDOWEVENT_FOCUS_GAINED: engine.SetFocus(true); break;
            case SDL_WINDOWEVENT_FOCUS_LOST:
                s.keys_held.reset(); // the releases go to another window
                // With the left button no longer marked as held, later motion can't continue a
                // drag until a new press.
                s.mouse_held.reset();
                s.pending_click.Reset();
                engine.SetFocus(false);
                break;
            case SDL_WINDOWEVENT_ENTER: s.has_pointer = true; break;
            case SDL_WINDOWEVENT_LEAVE: s.has_pointer = false; break;
            case SDL_WINDOWEVENT_SIZE_CHANGED: s.Measure(); break;
            default: break;
            }
            break;
        case SDL_KEYDOWN:
            // Repeats are left out so keys_pressed marks only the moment a key goes down;
            // EditingKey below still receives them.
            if (auto key = KeyOf(event.key.keysym.scancode); key && !event.key.repeat) {
                s.keys_held.set(Index(*key));
                input.keys_pressed.set(Index(*key));
            }
            router.EditingKey(event.key);
            break;
        case SDL_KEYUP:
            if (auto key = KeyOf(event.key.keysym.scancode)) {
                s.keys_held.reset(Index(*key));
                input.keys_released.set(Index(*key));
            }
            break;
        case SDL_TEXTINPUT:
            // Without a focused field the typed text is dropped. The length is bounded by the size
            // of SDL's fixed event buffer.
            if (engine::TextField* field = engine.Ui().focused.Get())
                field->Type(std::string_view(event.text.text, strnlen(event.text.text, sizeof event.text.text)));
            break;
        case SDL_MOUSEMOTION:
            s.pointer = {static_cast<float>(event.motion.x), static_cast<float>(event.motion.y)};
            s.has_pointer = true;
            // Motion is summed because one call can handle several motion events: xrel of 3 and
            // then 4 gives 7 for the frame.
            input.Axis(InputAxis::MouseX) += static_cast<float>(event.motion.xrel);
            input.Axis(InputAxis::MouseY) -= static_cast<float>(event.motion.yrel); // up is positive
            if (s.mouse_held[Index(MouseButton::Left)]) router.Drag(s.pointer);
            break;
        case SDL_MOUSEBUTTONDOWN:
            s.pointer = {static_cast<float>(event.button.x), static_cast<float>(event.button.y)};
            s.has_pointer = true;
            if (auto button = ButtonOf(event.button.button)) {
                s.mouse_held.set(Index(*button));
                input.mouse_pressed.set(Index(*button));
                if (*button == MouseButton::Left) router.Press(s.pointer);
            }
            break;
        case SDL_MOUSEBUTTONUP:
            s.pointer = {static_cast<float>(event.button.x), static_cast<float>(event.button.y)};
            if (auto button = ButtonOf(event.button.button)) {
                s.mouse_held.reset(Index(*button));
                input.mouse_released.set(Index(*button));
                if (*button == MouseButton::Left) router.Release(s.pointer);
            }
            break;
        case SDL_MOUSEWHEEL: {
            // A flipped wheel reports its values with the opposite sign; multiplying by -1 gives
            // both modes the same direction.
            const float sign = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
            input.Axis(InputAxis::MouseScrollWheel) += sign * event.wheel.preciseY;
            router.Wheel(s.pointer, sign * event.wheel.preciseX, sign * event.wheel.preciseY);
            break;
        }
        default: break;
        }
    }
    // Copied after the loop, so the held sets show the state after the last event of the queue.
    input.keys_held = s.keys_held;
    input.DeriveMoveAxes();
    input.mouse_held = s.mouse_held;
    input.has_pointer = s.has_pointer;
    input.pointer_position = s.ToScreen(s.pointer);
    // The last position remains after the pointer leaves the window, so has_pointer is checked
    // first and a pointer outside never counts as over the UI.
    input.pointer_over_ui = s.has_pointer && UiHit(engine, input.pointer_position) != nullptr;
    return !s.closed;
}

// [SECTION] drawing
void Window::Draw(engine::Engine& engine) {
    State& s = *state_;
    const auto started = std::chrono::steady_clock::now();
    // Both contexts are process-wide or per-thread current state, so they are selected again here
    // in case other code switched them.
    SDL_GL_MakeCurrent(s.window, s.gl);
    ImGui::SetCurrentContext(s.imgui);
    s.Measure();
    const int width = static_cast<int>(s.pixels.x);
    const int height = static_cast<int>(s.pixels.y);
    if (!s.EnsureFramebuffer(width, height)) return;

    // Scene and UI are drawn off-screen and then copied to the window. The back buffer's content
    // is undefined after a swap, whereas this buffer still holds the frame when SaveScreenshot
    // reads it.
    glBindFramebuffer(GL_FRAMEBUFFER, s.framebuffer);
    glViewport(0, 0, width, height);
    const glm::vec4 background = s.scene->Background(engine);
    glClearColor(background.r, background.g, background.b, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    s.scene->Draw(engine, width, height);

    const Uint64 now = SDL_GetTicks64();
    ImGuiIO& io = ImGui::GetIO();
    // ImGui works in window points, the unit of the pointer and of the painter, and the
    // framebuffer scale turns its output into pixels. 540 points and 1080 pixels give a scale of
    // 2.
    io.DisplaySize = ImVec2(s.window_points.x, s.window_points.y);
    io.DisplayFramebufferScale = ImVec2(s.pixels.x / s.window_points.x, s.pixels.y / s.window_points.y);
    // ImGui needs a positive time step, so the first frame, or two draws within the same
    // millisecond, count as 1/60 s. A gap of 16 ms gives 0.016.
    io.DeltaTime = s.last_draw_ticks != 0 && now > s.last_draw_ticks
                       ? static_cast<float>(now - s.last_draw_ticks) / 1000.0f
                       : 1.0f / 60.0f;
    s.last_draw_ticks = now;
    // The order is fixed: backend frame, ImGui frame, painting into its draw lists, Render, and
    // only then GetDrawData.
    ImGui_ImplOpenGL3_NewFrame();
    ImGui::NewFrame();
    const PointerView pointer{s.has_pointer, s.pointer, s.mouse_held[Index(MouseButton::Left)]};
    s.ui->Paint(engine, *ImGui::GetBackgroundDrawList(), *ImGui::GetForegroundDrawList(), s.window_points, pointer,
                static_cast<double>(now) / 1000.0);
    ImGui::Render();
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());

    // Source and target have the same size, so this is a plain pixel copy; depth is not needed on
    // the window.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, s.framebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    SDL_GL_SwapWindow(s.window);
    // Comes after the draw data was rendered, since its commands still name this frame's textures.
    s.textures->EndFrame();
    s.have_frame = true;
    // Covers the time spent on the CPU, including the swap call; the GPU may still be working when
    // it is taken.
    s.last_draw_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
}

// [SECTION] screenshots
bool Window::SaveScreenshot(const std::string& path, std::string& error) {
    State& s = *state_;
    if (!s.have_frame) {
        error = "no frame has been drawn yet";
        return false;
    }
    SDL_GL_MakeCurrent(s.window, s.gl);
    const auto width = static_cast<std::size_t>(s.frame_width);
    const auto height = static_cast<std::size_t>(s.frame_height);
    // Four bytes per pixel: a 540x960 frame takes 2,073,600 bytes.
    std::vector<std::uint8_t> bottom_up(width * height * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, s.framebuffer);
    // Rows are read without padding, which is the layout the row arithmetic below relies on.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, s.frame_width, s.frame_height, GL_RGBA, GL_UNSIGNED_BYTE, bottom_up.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    std::vector<std::uint8_t> rgba(bottom_up.size());
    const std::size_t row = width * 4;
    // OpenGL returns the bottom row first and PNG wants the top row first, so rows are copied in
    // reverse: at height 960, output row 0 comes from row 959.
    for (std::size_t y = 0; y < height; ++y)
        std::memcpy(rgba.data() + y * row, bottom_up.data() + (height - 1 - y) * row, row);
    for (std::size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255; // what the window shows is opaque
    std::string bytes;
    if (!EncodePng(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), rgba, bytes, error))
        return false;
    // The image is encoded completely in memory before the file is written, so a failed encoding
    // does not touch an existing file at path.
    return WriteFileAtomically(path, bytes, {}, &error);
}

bool Window::SaveScreenshot(engine::Engine& engine, const std::string& path, std::string& error) {
    // Layout runs before Draw because the painter reads the rectangles it computes; changes made
    // to the UI since the last layout then show in the picture.
    engine.Ui().Layout();
    Draw(engine);
    return SaveScreenshot(path, error);
}

} // namespace orvel::render
