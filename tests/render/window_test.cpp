// [Render][Window] the window build under a private Xvfb: a screenshot of a test scene (Cyrillic
// and bold texts, buttons, a text field, a half-filled bar, an error panel, bodies), real SDL clicks,
// drags, wheel turns and typed text reaching the engine's controls, a resized window scaling the
// UI, and a clear failure without a display.
#include "engine/camera.h"
#include "engine/collider.h"
#include "engine/engine.h"
#include "engine/picture.h"
#include "engine/renderer.h"
#include "engine/ui_button.h"
#include "engine/ui_dropdown.h"
#include "engine/ui_image.h"
#include "engine/ui_layout.h"
#include "engine/ui_scroll_view.h"
#include "engine/ui_slider.h"
#include "engine/ui_system.h"
#include "engine/ui_text.h"
#include "engine/ui_text_field.h"
#include "render/window.h"
#include "support/virtual_display.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>

namespace orvel::render {
namespace {

using engine::SceneObject;

using test::ScopedEnv;
using test::VirtualDisplay;

// Channel values from 0 to 255. Alpha is left out because the checks compare what is seen on the
// screen.
struct Rgb {
    int r, g, b;
};

// Fractions are cut off and points outside are moved to the nearest edge pixel, so a rectangle
// that touches the border can be sampled. The picture must have at least one pixel.
Rgb PixelAt(const engine::Picture& shot, glm::vec2 at) {
    const auto x = static_cast<std::size_t>(std::clamp(at.x, 0.0f, static_cast<float>(shot.width - 1)));
    const auto y = static_cast<std::size_t>(std::clamp(at.y, 0.0f, static_cast<float>(shot.height - 1)));
    // Rows run from the top, with four bytes per pixel.
    const std::uint8_t* p = &shot.rgba[(y * shot.width + x) * 4];
    return {p[0], p[1], p[2]};
}

// Sum of the channel differences, from 0 to 765. The tests take up to 12 as the same colour with
// rounding, and more than 60 as clearly another one.
int Distance(Rgb a, Rgb b) { return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b); }

// Adding 0.5 rounds to the nearest value: 0.25 gives 63.75 and so 64, where plain truncation would
// give 63.
Rgb Scaled(glm::vec4 color) {
    return {static_cast<int>(color.r * 255.0f + 0.5f), static_cast<int>(color.g * 255.0f + 0.5f),
            static_cast<int>(color.b * 255.0f + 0.5f)};
}

// These colours both build the scene and serve as the expected values, so changing one here keeps
// the two in step. They must stay well over the tests' distance limits from their neighbours.
constexpr glm::vec4 kHeaderColor{0.10f, 0.10f, 0.25f, 1.0f};
constexpr glm::vec4 kButtonColor{0.20f, 0.80f, 0.30f, 1.0f};
constexpr glm::vec4 kTrackColor{0.25f, 0.25f, 0.25f, 1.0f};
constexpr glm::vec4 kFillColor{0.90f, 0.10f, 0.10f, 1.0f};
constexpr glm::vec4 kFieldColor{1.0f, 1.0f, 1.0f, 1.0f};
constexpr glm::vec4 kPanelColor{0.95f, 0.95f, 0.95f, 1.0f};
constexpr glm::vec4 kBodyColor{0.9f, 0.1f, 0.1f, 1.0f};

// Sits beside a collider on the same object and counts the presses that arrive there, which shows
// whether a press got past the UI.
class PointerProbe final : public engine::Component {
public:
    void OnPointerDown(const engine::PointerEvent&) override { ++presses; }
    int presses = 0;
};

class WindowTest : public ::testing::Test {
protected:
    // The order matters: the window needs a running display, and the scene needs one full frame
    // before its rectangles can be read and its picture saved. A failed ASSERT ends SetUp, and the
    // test body is then not run.
    void SetUp() override {
        ASSERT_TRUE(display_.Ready()) << "Xvfb did not start (package xvfb)";
        std::string error;
        window_ = Window::Open({}, error);
        ASSERT_TRUE(window_) << error;
        BuildScene();
        Frame();
    }

    // With the pivot in the top left corner, the position is that corner, in canvas units from the
    // parent's own corner with y running down. Error_Text at 40, 120 in a panel at 100, 1180 thus
    // starts at 140, 1300.
    SceneObject* Element(const char* name, SceneObject* parent, glm::vec2 top_left, glm::vec2 size) {
        SceneObject* object = engine_.CreateObject(name, parent);
        auto* rect = object->AddComponent<engine::UiRect>();
        rect->pivot = {0.0f, 0.0f};
        rect->SetAnchoredBox({0.0f, 0.0f}, top_left, size);
        return object;
    }
    engine::Text* Label(SceneObject* object, const char* text, float size, glm::vec4 color, engine::TextAlign align) {
        auto* label = object->AddComponent<engine::Text>(text);
        label->font_size = size;
        label->color = color;
        label->alignment = align;
        return label;
    }
    // Needs canvas_ to be set. The caption is a child that covers the whole button, so a click at
    // the centre lands on the text and still has to reach the button.
    engine::Button* MakeButton(const char* name, glm::vec2 top_left, const char* caption) {
        SceneObject* object = Element(name, canvas_, top_left, {400, 120});
        object->AddComponent<engine::Image>(kButtonColor);
        auto* button = object->AddComponent<engine::Button>();
        SceneObject* text = Element("Text", object, {0, 0}, {400, 120});
        Label(text, caption, 48, {0, 0, 0, 1}, engine::TextAlign::MiddleCenter);
        return button;
    }

    void BuildScene() {
        canvas_ = engine_.CreateObject("Canvas");
        // All sizes below are in these units. The window opens at 540x960, so two units make one
        // pixel until it is resized.
        canvas_->AddComponent<engine::Canvas>()->reference_resolution = {1080, 1920};
        Element("Header", canvas_, {40, 60}, {1000, 300})->AddComponent<engine::Image>(kHeaderColor);
        plain_ = Element("Plain", canvas_, {100, 100}, {880, 100});
        Label(plain_, "Регистрация гонщика", 64, {1, 1, 1, 1}, engine::TextAlign::MiddleLeft);
        bold_ = Element("Bold", canvas_, {100, 220}, {880, 100});
        // Same words, size and box as the plain label, so a difference in ink can only come from
        // the bold face.
        Label(bold_, "<b>Регистрация гонщика</b>", 64, {1, 1, 1, 1}, engine::TextAlign::MiddleLeft);

        enter_ = MakeButton("Button_Enter", {100, 400}, "Войти");
        enter_->on_click.AddListener([this] { ++clicks_; });
        greyed_ = MakeButton("Button_Off", {580, 400}, "Выйти");
        greyed_->interactable = false;
        // Both buttons add to one counter, so a click that wrongly got through here would spoil
        // the counts expected for the other button.
        greyed_->on_click.AddListener([this] { ++clicks_; });

        SceneObject* field_object = Element("Field_Login", canvas_, {100, 560}, {880, 120});
        field_object->AddComponent<engine::Image>(kFieldColor);
        field_ = field_object->AddComponent<engine::TextField>();
        field_->text_component = Label(Element("Text", field_object, {20, 0}, {840, 120}), "", 48, {0, 0, 0, 1},
                                       engine::TextAlign::MiddleLeft);
        field_->placeholder = Label(Element("Placeholder", field_object, {20, 0}, {840, 120}), "Логин", 48,
                                    {0.5f, 0.5f, 0.5f, 1}, engine::TextAlign::MiddleLeft);
        field_->SetTextWithoutNotify("");
        field_->on_end_edit.AddListener([this](const std::string& text) { ended_ = text; });

        SceneObject* track = Element("Loading_Bar", canvas_, {100, 740}, {880, 60});
        track->AddComponent<engine::Image>(kTrackColor);
        auto* fill = Element("Fill", track, {0, 0}, {880, 60})->AddComponent<engine::Image>(kFillColor);
        fill->type = engine::ImageType::Filled;
        // Half of 880 units puts the edge of the fill at 440 from the bar's left side.
        fill->SetFillAmount(0.5f);

        SceneObject* panel = Element("Error_Panel", canvas_, {100, 1180}, {880, 520});
        panel->AddComponent<engine::Panel>()->color = kPanelColor;
        caption_ = Element("Error_Text", panel, {40, 120}, {800, 360});
        Label(caption_, "<b>Ошибка соединения</b>\n\nСервер недоступен — повторите позже", 44, {0, 0, 0, 1},
              engine::TextAlign::UpperLeft);
        SceneObject* close = Element("Button_Close", panel, {760, 20}, {100, 80});
        close->AddComponent<engine::Image>(glm::vec4(0.8f, 0.2f, 0.2f, 1.0f));
        // Holds a Ref and tests it before use, so the handler does nothing once the panel is gone.
        close->AddComponent<engine::Button>()->on_click.AddListener([panel = engine::Ref<SceneObject>(panel)] {
            if (panel) panel->SetActive(false);
        });

        SceneObject* eye = engine_.CreateObject("Camera");
        eye->SetTag("MainCamera");
        // The camera stands 5 units in front of the bodies at their own height, so they appear
        // halfway up the screen, in the gap between the loading bar and the error panel.
        eye->SetPosition({0.0f, 1.0f, -5.0f});
        camera_ = eye->AddComponent<engine::Camera>();
        camera_->background = {0.2f, 0.2f, 0.2f, 1.0f};
        body_ = engine_.CreateObject("Body");
        body_->SetPosition({-0.3f, 1.0f, 0.0f});
        body_->SetEulerAngles({0.0f, 30.0f, 0.0f});
        auto* renderer = body_->AddComponent<engine::Renderer>();
        renderer->materials.push_back(std::make_shared<engine::Material>("Standard"));
        renderer->materials.front()->SetColor("_Color", kBodyColor);
        // The collider gives a click something to hit, and the probe on the same object counts the
        // hits.
        body_->AddComponent<engine::BoxCollider>();
        probe_ = body_->AddComponent<PointerProbe>();
        SceneObject* capsule = engine_.CreateObject("Capsule");
        capsule->SetPosition({1.1f, 1.0f, 0.0f});
        // Has a collider but no renderer or material, so its colour on the screen cannot come from
        // the scene.
        capsule->AddComponent<engine::CapsuleCollider>(0.3f, 1.6f);
    }

    // One turn of the program's loop: queued SDL events reach the controls, then the engine
    // advances 16 ms, then the result is drawn. Events pushed by the helpers below have no effect
    // until this runs, and several pushed before one call are handled together, in order.
    void Frame() {
        InputState input;
        ASSERT_TRUE(window_->PumpEvents(engine_, input));
        last_input_ = input;
        engine_.Tick(0.016f);
        window_->Draw(engine_);
    }

    // The last drawn frame, or with fresh a frame drawn now of the engine's current state.
    engine::Picture Shot(const std::string& name, bool fresh = false) {
        // Set ORVEL_SHOT_DIR to keep the pictures for viewing; otherwise they go to the test's
        // temporary directory.
        const char* keep = std::getenv("ORVEL_SHOT_DIR");
        const std::string path = (keep ? std::string(keep) : ::testing::TempDir()) + "/" + name + ".png";
        std::string error;
        // The overload that takes the engine draws first; the other saves what the last Draw left.
        // Reading the file back sends each check through the encoder and the decoder as well.
        EXPECT_TRUE(fresh ? window_->SaveScreenshot(engine_, path, error) : window_->SaveScreenshot(path, error)) << error;
        std::ifstream file(path, std::ios::binary);
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        auto picture = engine::DecodePicture(bytes);
        EXPECT_TRUE(picture) << path;
        // A picture that cannot be decoded has already failed the test above; the empty one lets
        // the caller's size checks report too.
        return picture ? *picture : engine::Picture{};
    }

    // Screenshot pixels of a canvas point and of an element's rectangle.
    glm::vec2 ToShot(const engine::Picture& shot, glm::vec2 canvas_point) const {
        // Each axis is scaled by itself. In a 540x960 shot the canvas point 250, 960 becomes pixel
        // 125, 480.
        return canvas_point * glm::vec2(static_cast<float>(shot.width) / 1080.0f, static_cast<float>(shot.height) / 1920.0f);
    }
    // The object must have a UiRect. The result is in canvas units and is current as of the last
    // layout, so new elements need a Frame first.
    engine::Rect RectOf(const SceneObject& object) const { return object.GetComponent<engine::UiRect>()->CanvasRect(); }
    // Pixels inside an element's rectangle that differ clearly from a background colour.
    int Ink(const engine::Picture& shot, const SceneObject& object, Rgb background) const {
        // Corners are cut to whole pixels, with the right and bottom edges left out. The limit of
        // 120 skips the faint rims of smoothed glyphs, so the count follows the solid strokes.
        const engine::Rect rect = RectOf(object);
        const glm::vec2 a = ToShot(shot, rect.position), b = ToShot(shot, rect.position + rect.size);
        int count = 0;
        for (int y = static_cast<int>(a.y); y < static_cast<int>(b.y); ++y)
            for (int x = static_cast<int>(a.x); x < static_cast<int>(b.x); ++x)
                if (Distance(PixelAt(shot, {x, y}), background) > 120) ++count;
        return count;
    }

    // Window points (top-left origin) of a canvas point, for a 1080x1920 canvas.
    glm::vec2 Points(glm::vec2 canvas_point) const {
        // Mouse events use window points while ToShot uses picture pixels, so the size is asked
        // from SDL on each call. That keeps clicks on target after a resize. The window must be
        // open with its GL context current.
        int w = 0, h = 0;
        SDL_GetWindowSize(SDL_GL_GetCurrentWindow(), &w, &h);
        return canvas_point * glm::vec2(static_cast<float>(w) / 1080.0f, static_cast<float>(h) / 1920.0f);
    }
    // Only queues the event; the next Frame delivers it. The position is cut to whole points,
    // which can move it by just under two canvas units at the opening size.
    void PushButton(Uint32 type, glm::vec2 canvas_point) {
        const glm::vec2 p = Points(canvas_point);
        SDL_Event event{};
        event.type = type;
        event.button.button = SDL_BUTTON_LEFT;
        event.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        event.button.clicks = 1;
        event.button.x = static_cast<Sint32>(p.x);
        event.button.y = static_cast<Sint32>(p.y);
        ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
    }
    // Press and release wait in the queue together, so one Frame sees a whole click.
    void Click(glm::vec2 canvas_point) {
        PushButton(SDL_MOUSEBUTTONDOWN, canvas_point);
        PushButton(SDL_MOUSEBUTTONUP, canvas_point);
    }
    void Motion(glm::vec2 canvas_point) {
        const glm::vec2 p = Points(canvas_point);
        SDL_Event event{};
        event.type = SDL_MOUSEMOTION;
        // The left button is reported as held in each motion, even after a release. Controls must
        // therefore go by the press and release events to tell a drag from a plain move.
        event.motion.state = SDL_BUTTON_LMASK;
        event.motion.x = static_cast<Sint32>(p.x);
        event.motion.y = static_cast<Sint32>(p.y);
        ASSERT_EQ(SDL_PushEvent(&event), 1);
    }
    void TypeText(const char* utf8) {
        SDL_Event event{};
        event.type = SDL_TEXTINPUT;
        // The event starts zeroed and one byte is left over, so the text stays terminated. SDL's
        // buffer has 32 bytes and Cyrillic letters take two each, so longer text has to be sent in
        // several calls, as the typing test does.
        std::strncpy(event.text.text, utf8, sizeof event.text.text - 1);
        ASSERT_EQ(SDL_PushEvent(&event), 1);
    }
    void PressKey(SDL_Scancode code) {
        SDL_Event event{};
        event.type = SDL_KEYDOWN;
        event.key.state = SDL_PRESSED;
        event.key.keysym.scancode = code;
        // Fills in the key symbol that matches the scancode, so the event is consistent whichever
        // of the two the window reads.
        event.key.keysym.sym = SDL_GetKeyFromScancode(code);
        ASSERT_EQ(SDL_PushEvent(&event), 1);
        event.type = SDL_KEYUP;
        event.key.state = SDL_RELEASED;
        ASSERT_EQ(SDL_PushEvent(&event), 1);
    }
    glm::vec2 Centre(const SceneObject& object) const { return RectOf(object).Center(); }

    // Members are destroyed from the last to the first: the engine, then the window, then the
    // display. The window thus closes while its X server is still running.
    VirtualDisplay display_;
    std::unique_ptr<Window> window_;
    engine::Engine engine_;
    // This and the pointers below are borrowed from engine_, which owns the objects and
    // components.
    SceneObject* canvas_ = nullptr;
    SceneObject* plain_ = nullptr;
    SceneObject* bold_ = nullptr;
    SceneObject* caption_ = nullptr;
    SceneObject* body_ = nullptr;
    engine::Button* enter_ = nullptr;
    engine::Button* greyed_ = nullptr;
    engine::TextField* field_ = nullptr;
    engine::Camera* camera_ = nullptr;
    PointerProbe* probe_ = nullptr;
    int clicks_ = 0;
    // A value that no edit produces, so an edit that ended with empty text can be told from one
    // that never ended.
    std::string ended_ = "(none)";
    InputState last_input_;
};

TEST_F(WindowTest, AScreenshotShowsTheUiModelOverTheScene) {
    EXPECT_EQ(engine_.Screen().width, 540);
    EXPECT_EQ(engine_.Screen().height, 960);
    const engine::Picture shot = Shot("window_scene");
    ASSERT_EQ(shot.width, 540u);
    ASSERT_EQ(shot.height, 960u);

    // The button's colour away from its label; the greyed one is tinted and see-through.
    const engine::Rect enter = RectOf(enter_->Object());
    // 20 units in from the corner is inside the button and clear of its centred caption.
    const Rgb green = PixelAt(shot, ToShot(shot, enter.position + glm::vec2(20, 20)));
    EXPECT_LE(Distance(green, Scaled(kButtonColor)), 12) << green.r << "," << green.g << "," << green.b;
    const Rgb grey = PixelAt(shot, ToShot(shot, RectOf(greyed_->Object()).position + glm::vec2(20, 20)));
    EXPECT_GT(Distance(grey, Scaled(kButtonColor)), 60);
    EXPECT_LT(grey.g, green.g);

    // The bar: filled to half from the left.
    const engine::Rect bar = RectOf(*engine_.FindObject("Loading_Bar"));
    EXPECT_LE(Distance(PixelAt(shot, ToShot(shot, bar.position + bar.size * glm::vec2(0.25f, 0.5f))), Scaled(kFillColor)), 12);
    EXPECT_LE(Distance(PixelAt(shot, ToShot(shot, bar.position + bar.size * glm::vec2(0.75f, 0.5f))), Scaled(kTrackColor)), 12);
    // These two points close in on the edge of the fill. The bar is 440 pixels wide with its edge
    // at 220, and they lie about 13 pixels to either side.
    EXPECT_LE(Distance(PixelAt(shot, ToShot(shot, bar.position + bar.size * glm::vec2(0.47f, 0.5f))), Scaled(kFillColor)), 12);
    EXPECT_LE(Distance(PixelAt(shot, ToShot(shot, bar.position + bar.size * glm::vec2(0.53f, 0.5f))), Scaled(kTrackColor)), 12);

    // Cyrillic text is drawn, and the bold face has more ink than the regular one.
    const int plain_ink = Ink(shot, *plain_, Scaled(kHeaderColor));
    const int bold_ink = Ink(shot, *bold_, Scaled(kHeaderColor));
    EXPECT_GT(plain_ink, 400);
    // Asks for a fifth more ink. If the tags were ignored, both labels would give about the same
    // count and this would fail.
    EXPECT_GT(bold_ink, plain_ink * 6 / 5);
    EXPECT_GT(Ink(shot, *caption_, Scaled(kPanelColor)), 400) << "the error panel's caption and message";
    EXPECT_GT(Ink(shot, *engine_.FindObject("Placeholder"), Scaled(kFieldColor)), 100) << "the placeholder";
    EXPECT_GT(Ink(shot, enter_->Object(), Scaled(kButtonColor)), 100) << "the button's label";

    // The body in the middle of the screen, lit, in its material's colour; the capsule in its kind's.
    const glm::vec3 body = camera_->WorldToScreenPoint(body_->Position());
    // WorldToScreenPoint counts y from the bottom and the picture from the top, hence the flip.
    const Rgb red = PixelAt(shot, {body.x, static_cast<float>(shot.height) - body.y});
    EXPECT_GT(red.r, 100);
    // Light changes the brightness of the body, so the test compares channels with each other and
    // not with the exact material colour.
    EXPECT_LT(red.g, red.r / 3);
    EXPECT_LT(red.b, red.r / 3);
    const glm::vec3 capsule = camera_->WorldToScreenPoint(engine_.FindObject("Capsule")->Position());
    const Rgb purple = PixelAt(shot, {capsule.x, static_cast<float>(shot.height) - capsule.y});
    EXPECT_GT(purple.b, purple.g + 30) << purple.r << "," << purple.g << "," << purple.b;
    EXPECT_GT(purple.r, purple.g + 10);
}

TEST_F(WindowTest, AScreenshotTakenRightAfterAChangeShowsTheChange) {
    // No frame runs between the change and the shot: the new element has not even been laid out.
    engine_.FindObject("Error_Panel")->SetActive(false);
    constexpr glm::vec4 kFreshColor{0.1f, 0.3f, 0.9f, 1.0f};
    Element("Fresh", canvas_, {100, 860}, {300, 200})->AddComponent<engine::Image>(kFreshColor);
    // The second argument makes the shot draw the engine's present state. Without it the picture
    // would be the frame from SetUp, with the panel and without the new element.
    const engine::Picture shot = Shot("window_fresh", true);
    EXPECT_LE(Distance(PixelAt(shot, ToShot(shot, {250, 960})), Scaled(kFreshColor)), 12) << "the new element";
    // The panel reached from 1180 to 1700, so this point was inside it.
    EXPECT_GT(Distance(PixelAt(shot, ToShot(shot, {540, 1650})), Scaled(kPanelColor)), 60) << "the hidden panel";
}

TEST_F(WindowTest, PicturesAreTintedFillsFollowTheirMethodAndABrokenPictureShowsItsColour) {
    engine_.FindObject("Error_Panel")->SetActive(false);
    // The bytes are red, green, blue, alpha from the highest down: opaque blue.
    const engine::PictureRef blue = engine::MakeSolidPicture(2, 2, 0x0000FFFFu, "blue");
    // Claims a size but holds no pixel data, so the painter has to fall back to the image's plain
    // colour.
    auto broken = std::make_shared<engine::Picture>();
    broken->width = 4;
    broken->height = 4; // and no pixels
    broken->name = "broken";
    struct Case {
        const char* name;
        engine::PictureRef sprite;
        glm::vec4 color;
        std::optional<engine::FillMethod> fill; // half filled by this method
        // A negative outside means there is no unfilled part to check.
        glm::vec2 inside, outside;             // fractions of the rectangle
        Rgb expected;
    };
    // The tint multiplies the picture: 255 times 0.5, rounded, is 128. The vertical fill rises
    // from the bottom, so 0.8 down is filled and 0.2 is not. The radial fill at one half covers
    // the left side.
    const Case cases[] = {
        {"Cover", blue, {1, 1, 1, 1}, std::nullopt, {0.5f, 0.5f}, {-1, -1}, {0, 0, 255}},
        {"Cover_Tinted", blue, {0.5f, 0.5f, 0.5f, 1}, std::nullopt, {0.5f, 0.5f}, {-1, -1}, {0, 0, 128}},
        {"Broken", broken, {1, 1, 0, 1}, std::nullopt, {0.5f, 0.5f}, {-1, -1}, {255, 255, 0}},
        {"Vertical", nullptr, kFillColor, engine::FillMethod::Vertical, {0.5f, 0.8f}, {0.5f, 0.2f}, Scaled(kFillColor)},
        {"Radial", nullptr, kFillColor, engine::FillMethod::Radial360, {0.2f, 0.5f}, {0.8f, 0.5f}, Scaled(kFillColor)},
    };
    std::vector<SceneObject*> objects;
    float x = 40;
    for (const Case& c : cases) {
        // Boxes of 180 at steps of 200 run from 40 to 1020 and fit the canvas without touching.
        // They stand where the error panel was, which is why it is hidden first.
        SceneObject* object = Element(c.name, canvas_, {x, 1200}, {180, 180});
        auto* image = object->AddComponent<engine::Image>(c.color);
        image->sprite = c.sprite;
        if (c.fill) {
            image->type = engine::ImageType::Filled;
            image->fill_method = *c.fill;
            image->SetFillAmount(0.5f);
        }
        objects.push_back(object);
        x += 200;
    }
    // Lays out the new elements, so that RectOf below has their real places.
    Frame();
    const engine::Picture shot = Shot("window_pictures");
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const engine::Rect rect = RectOf(*objects[i]);
        const Rgb inside = PixelAt(shot, ToShot(shot, rect.position + rect.size * cases[i].inside));
        EXPECT_LE(Distance(inside, cases[i].expected), 12)
            << cases[i].name << ": " << inside.r << "," << inside.g << "," << inside.b;
        if (cases[i].outside.x >= 0.0f) {
            EXPECT_GT(Distance(PixelAt(shot, ToShot(shot, rect.position + rect.size * cases[i].outside)), cases[i].expected), 60)
                << cases[i].name;
        }
    }
}

TEST_F(WindowTest, AnElementTurnedAboutZIsDrawnTurnedAboutItsPivotWithItsChildren) {
    constexpr glm::vec4 kBarColor{0.1f, 0.3f, 0.9f, 1.0f};
    constexpr glm::vec4 kTipColor{0.95f, 0.85f, 0.1f, 1.0f};
    SceneObject* bar = Element("Spinner", canvas_, {340, 970}, {400, 60}); // centred at 540, 1000
    // Pivot and position change together: the centre of the box becomes the turning point, and the
    // box stays at 340 to 740 across. With the pivot alone changed, it would shift by half its
    // size.
    bar->GetComponent<engine::UiRect>()->pivot = {0.5f, 0.5f};
    bar->GetComponent<engine::UiRect>()->anchored_position = {540, 1000};
    bar->AddComponent<engine::Image>(kBarColor);
    Element("Tip", bar, {340, 0}, {60, 60})->AddComponent<engine::Image>(kTipColor); // the right end
    // A positive turn about Z is anticlockwise on the screen, so the right end goes up. The bar
    // then covers 510 to 570 across and 800 to 1200 down, with the tip in its top 60 units.
    bar->SetLocalEulerAngles({0.0f, 0.0f, 90.0f});
    Frame();
    const engine::Picture shot = Shot("window_turned");
    EXPECT_LE(Distance(PixelAt(shot, ToShot(shot, {540, 900})), Scaled(kBarColor)), 12) << "the bar stands upright";
    EXPECT_LE(Distance(PixelAt(shot, ToShot(shot, {540, 830})), Scaled(kTipColor)), 12) << "its right end turned up";
    // Before the turn this point was on the bar, and 710, 1000 below was the centre of the tip.
    EXPECT_GT(Distance(PixelAt(shot, ToShot(shot, {650, 1000})), Scaled(kBarColor)), 60) << "nothing left lying";
    EXPECT_GT(Distance(PixelAt(shot, ToShot(shot, {710, 1000})), Scaled(kTipColor)), 60);
}

TEST_F(WindowTest, ClicksReachButtonsThatTakeThemAndCollidersOutsideTheUi) {
    Click(Centre(enter_->Object()));
    Frame();
    EXPECT_EQ(clicks_, 1);
    // The release came in the same frame, yet the press must still be reported for that frame.
    EXPECT_TRUE(last_input_.mouse_pressed[static_cast<std::size_t>(MouseButton::Left)]);
    EXPECT_TRUE(last_input_.pointer_over_ui);

    Click(Centre(greyed_->Object()));
    Frame();
    EXPECT_EQ(clicks_, 1) << "a button that is not interactable ignores the click";

    const glm::vec3 body = camera_->WorldToScreenPoint(body_->Position());
    // From screen pixels counted from the bottom to canvas units counted from the top: flip within
    // the height of 960, then double. At half the screen height this gives y = 960, between the
    // loading bar that ends at 800 and the panel that starts at 1180.
    const glm::vec2 canvas_point(body.x * 2.0f, (960.0f - body.y) * 2.0f);
    Click(canvas_point);
    Frame();
    EXPECT_EQ(probe_->presses, 1) << "the press went through the UI to the collider";
    EXPECT_FALSE(last_input_.pointer_over_ui);

    SceneObject* panel = engine_.FindObject("Error_Panel");
    Click(Centre(*engine_.FindObject("Button_Close")) + RectOf(*panel).position * 0.0f);
    Frame();
    EXPECT_FALSE(panel->ActiveSelf()) << "the close button's handler hid the error panel";
}

TEST_F(WindowTest, TypedTextGoesToTheFocusedFieldAndEditingKeysEditAndEndIt) {
    TypeText("мимо");
    Frame();
    EXPECT_EQ(field_->GetText(), "") << "nothing is focused yet";

    // The click, both texts and the backspace wait in one queue and are handled in one frame, so
    // focus must take effect before the next event is read.
    Click(Centre(field_->Object()));
    TypeText("Привет");
    TypeText(" мир");
    // Has to remove one whole letter, which is two bytes in UTF-8; removing one byte would leave
    // broken text.
    PressKey(SDL_SCANCODE_BACKSPACE);
    Frame();
    EXPECT_EQ(field_->GetText(), "Привет ми");
    EXPECT_FALSE(field_->placeholder->Enabled());
    const engine::Picture shot = Shot("window_typed");
    // Goes from the text label up to its parent, the field, and counts ink over the field's whole
    // box.
    EXPECT_GT(Ink(shot, *field_->text_component->Object().GetComponent<engine::UiRect>()->Object().Parent(),
                  Scaled(kFieldColor)),
              300)
        << "the typed text is drawn";

    PressKey(SDL_SCANCODE_RETURN);
    Frame();
    EXPECT_EQ(ended_, "Привет ми");
    EXPECT_FALSE(engine_.Ui().focused);
    EXPECT_TRUE(last_input_.keys_pressed[static_cast<std::size_t>(Key::Return)]);
    TypeText("!");
    Frame();
    EXPECT_EQ(field_->GetText(), "Привет ми") << "typing after the edit ended goes nowhere";

    // Focusing again keeps the text already there, and the new character is added at its end.
    Click(Centre(field_->Object()));
    TypeText("!");
    // One click does two things here: it ends the edit with the current text, and it still counts
    // as a click on the button.
    Click(Centre(enter_->Object()));
    Frame();
    EXPECT_EQ(ended_, "Привет ми!") << "a click elsewhere ends the edit";
    EXPECT_EQ(clicks_, 1);
}

TEST_F(WindowTest, DragsWheelsAndListClicksDriveSlidersScrollViewsAndDropDowns) {
    SceneObject* slider_object = Element("Volume", canvas_, {100, 900}, {880, 60});
    slider_object->AddComponent<engine::Image>(kTrackColor);
    auto* slider = slider_object->AddComponent<engine::Slider>();

    SceneObject* list = Element("List", canvas_, {100, 1000}, {400, 300});
    list->AddComponent<engine::Image>(kPanelColor);
    auto* scroll = list->AddComponent<engine::ScrollView>();
    // Ten rows of 120 make 1200 units of content in a view of 300, which leaves 900 to scroll.
    SceneObject* content = Element("Content", list, {0, 0}, {400, 1200});
    content->AddComponent<engine::VerticalLayout>();
    // The rows all start at 0, 0; the vertical layout stacks them during the next frame.
    for (int i = 0; i < 10; ++i) Element("Row", content, {0, 0}, {400, 120})->AddComponent<engine::Image>(kButtonColor);
    scroll->content = content->GetComponent<engine::UiRect>();

    SceneObject* choice = Element("Choice", canvas_, {600, 1000}, {380, 100});
    choice->AddComponent<engine::Image>(kFieldColor);
    auto* dropdown = choice->AddComponent<engine::Dropdown>();
    dropdown->caption_text = Label(Element("Caption", choice, {10, 0}, {300, 100}), "", 40, {0, 0, 0, 1},
                                   engine::TextAlign::MiddleLeft);
    dropdown->AddOptions({"Лёгкий", "Средний", "Трудный"});
    // The panel starts at 1180 and would overlap the list and the opened drop-down.
    engine_.FindObject("Error_Panel")->SetActive(false);
    Frame();

    // A press alone already moves the slider to that point: 220 of 880 units is 0.25. Cutting to
    // whole window points costs at most 2 / 880, well within the tolerance.
    PushButton(SDL_MOUSEBUTTONDOWN, {100 + 880 * 0.25f, 930});
    Frame();
    EXPECT_NEAR(slider->Value(), 0.25f, 0.01f);
    Motion({100 + 880 * 0.75f, 930});
    PushButton(SDL_MOUSEBUTTONUP, {100 + 880 * 0.75f, 930});
    // All three events arrive in one frame. A slider that looked only at the pointer's last
    // position would end at 0.10.
    Motion({100 + 880 * 0.10f, 930}); // after the release: no drag
    Frame();
    EXPECT_NEAR(slider->Value(), 0.75f, 0.01f);

    // The wheel event below has no position filled in, so the pointer's last place chooses the
    // view that scrolls.
    Motion({300, 1150});
    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.y = -3;
    wheel.wheel.preciseY = -3.0f;
    ASSERT_EQ(SDL_PushEvent(&wheel), 1);
    Frame();
    // One notch is 100 units and 1 means the top, so three notches down leave 1 - 300 / 900, about
    // 0.667.
    EXPECT_NEAR(scroll->NormalizedPosition().y, 1.0f - 300.0f / 900.0f, 1e-3f) << "three notches down of 900 units of room";
    EXPECT_FLOAT_EQ(last_input_.axes[static_cast<std::size_t>(InputAxis::MouseScrollWheel)], -3.0f);
    const engine::Picture shot = Shot("window_controls");
    // Ten units above the list. After scrolling by 300 the third row lies from 940 to 1060, so
    // without clipping it would show here.
    const glm::vec2 above_list = ToShot(shot, {300, 990});
    EXPECT_GT(Distance(PixelAt(shot, above_list), Scaled(kButtonColor)), 60) << "rows scrolled out are clipped";

    Click(Centre(*choice));
    Frame();
    EXPECT_TRUE(dropdown->expanded);
    const engine::Picture open = Shot("window_dropdown");
    EXPECT_GT(Ink(open, *choice, Scaled(kFieldColor)), 50);
    // The choice is 100 high and its list opens below it with rows of the same height. From the
    // centre at 1050, 200 further down is 1250, inside the second row, which has index 1.
    Click(Centre(*choice) + glm::vec2(0, 100 * 2)); // the second row below the caption
    Frame();
    EXPECT_FALSE(dropdown->expanded);
    EXPECT_EQ(dropdown->Value(), 1);
    EXPECT_EQ(dropdown->caption_text->text, "Средний");
}

TEST_F(WindowTest, AWheelOrADragOverTextInAScrollViewScrollsThatView) {
    // As on a zone card: the panel has the picture; the view, its content and the text have none.
    engine_.FindObject("Error_Panel")->SetActive(false);
    SceneObject* card = Element("Card", canvas_, {100, 860}, {880, 600});
    card->AddComponent<engine::Image>(kPanelColor);
    SceneObject* view = Element("Card_View", card, {40, 40}, {800, 400});
    auto* scroll = view->AddComponent<engine::ScrollView>();
    SceneObject* content = Element("Card_Content", view, {0, 0}, {800, 1200});
    // The text's box fills the whole content, so the pointer is over it at any scroll position.
    Label(Element("Card_Text", content, {0, 0}, {800, 1200}), "Описание зоны", 44, {0, 0, 0, 1},
          engine::TextAlign::UpperLeft);
    scroll->content = content->GetComponent<engine::UiRect>();
    Frame();
    const glm::vec2 over_text = Centre(*view);

    Motion(over_text);
    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.y = -2;
    wheel.wheel.preciseY = -2.0f;
    ASSERT_EQ(SDL_PushEvent(&wheel), 1);
    Frame();
    // The content of 1200 in a view of 400 leaves 800 to scroll: 1 - 200 / 800 = 0.75.
    EXPECT_NEAR(scroll->NormalizedPosition().y, 1.0f - 200.0f / 800.0f, 1e-3f) << "two notches of 800 units of room";

    PushButton(SDL_MOUSEBUTTONDOWN, over_text);
    Motion(over_text - glm::vec2(0, 100));
    PushButton(SDL_MOUSEBUTTONUP, over_text - glm::vec2(0, 100));
    Frame();
    // The content follows the pointer, so dragging up moves further down the text: 0.75 - 0.125 =
    // 0.625.
    EXPECT_NEAR(scroll->NormalizedPosition().y, 0.75f - 100.0f / 800.0f, 1e-3f) << "dragged up by 100 units";
}

TEST_F(WindowTest, AButtonClicksOnTheReleaseOverItAndNotWhenTheListUnderItIsDragged) {
    engine_.FindObject("Error_Panel")->SetActive(false);
    SceneObject* list = Element("Races", canvas_, {100, 900}, {880, 600});
    list->AddComponent<engine::Image>(kPanelColor);
    auto* scroll = list->AddComponent<engine::ScrollView>();
    SceneObject* content = Element("Races_Content", list, {0, 0}, {880, 1200});
    content->AddComponent<engine::VerticalLayout>();
    // The row handlers refer to this local while the engine outlives it, so no frame may run after
    // the test body returns.
    int row_clicks = 0;
    for (int i = 0; i < 10; ++i) {
        SceneObject* row = Element("Race", content, {0, 0}, {880, 120});
        row->AddComponent<engine::Image>(kButtonColor);
        row->AddComponent<engine::Button>()->on_click.AddListener([&] { ++row_clicks; });
    }
    scroll->content = content->GetComponent<engine::UiRect>();
    Frame();
    // The centre of the list is at y = 1200, which is 300 into the content and so inside the third
    // row before any scrolling.
    const glm::vec2 on_row = Centre(*list);

    PushButton(SDL_MOUSEBUTTONDOWN, Centre(enter_->Object()));
    Frame();
    EXPECT_EQ(clicks_, 0) << "nothing clicks while the button is held";
    PushButton(SDL_MOUSEBUTTONUP, Centre(enter_->Object()));
    Frame();
    EXPECT_EQ(clicks_, 1) << "the release over it clicks";

    PushButton(SDL_MOUSEBUTTONDOWN, Centre(enter_->Object()));
    PushButton(SDL_MOUSEBUTTONUP, Centre(greyed_->Object()));
    Frame();
    EXPECT_EQ(clicks_, 1) << "a release over another control clicks neither";

    PushButton(SDL_MOUSEBUTTONDOWN, on_row);
    // Two rows' height, far more than a click may move, so the list takes over the press and the
    // row under it must not click.
    Motion(on_row - glm::vec2(0, 240));
    PushButton(SDL_MOUSEBUTTONUP, on_row - glm::vec2(0, 240));
    Frame();
    EXPECT_LT(scroll->NormalizedPosition().y, 1.0f) << "the drag scrolled the list";
    // The list has scrolled, so another row is under the pointer now; the shared counter makes it
    // unimportant which one.
    PushButton(SDL_MOUSEBUTTONDOWN, on_row);
    Motion(on_row - glm::vec2(0, 4)); // two window points: still a click
    PushButton(SDL_MOUSEBUTTONUP, on_row - glm::vec2(0, 4));
    Frame();
    EXPECT_EQ(row_clicks, 1) << "only the press that hardly moved clicked a row";
}

TEST_F(WindowTest, AResizedWindowScalesTheUiAndTellsTheEngine) {
    // The same 9:16 shape as the canvas, so both axes scale alike: a canvas unit goes from 1/2 to
    // 2/3 of a pixel.
    SDL_SetWindowSize(SDL_GL_GetCurrentWindow(), 720, 1280);
    // The second frame gives a full round of events, tick and drawing after the first has met the
    // resize.
    Frame();
    Frame();
    EXPECT_EQ(engine_.Screen().width, 720);
    EXPECT_EQ(engine_.Screen().height, 1280);
    const engine::Picture shot = Shot("window_resized");
    ASSERT_EQ(shot.width, 720u);
    const engine::Rect enter = RectOf(enter_->Object());
    EXPECT_LE(Distance(PixelAt(shot, ToShot(shot, enter.position + glm::vec2(20, 20))), Scaled(kButtonColor)), 12);
    // Opposite corners of the button. At the old scale it would end at pixel 250, 260, and both
    // sampled points lie beyond that, so a UI that kept its size would fail.
    EXPECT_LE(Distance(PixelAt(shot, ToShot(shot, enter.position + enter.size - glm::vec2(20, 20))), Scaled(kButtonColor)), 12);
    Click(Centre(enter_->Object()));
    Frame();
    EXPECT_EQ(clicks_, 1) << "clicks land where the button is drawn";
}

TEST(WindowWithoutDisplayTest, OpeningFailsWithAReason) {
    // Both variables are cleared because SDL can reach a screen through either X11 or Wayland.
    ScopedEnv display("DISPLAY", nullptr);
    ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
    std::string error;
    EXPECT_EQ(Window::Open({}, error), nullptr);
    EXPECT_FALSE(error.empty());
}

TEST(WindowWithoutDisplayTest, AWindowCannotBeSavedBeforeItDrewAndASecondCannotOpen) {
    VirtualDisplay display;
    ASSERT_TRUE(display.Ready());
    std::string error;
    WindowOptions options;
    options.hidden = true;
    auto window = Window::Open(options, error);
    ASSERT_TRUE(window) << error;
    // Nothing has been drawn yet, and this overload saves only an existing frame, so it must
    // refuse.
    EXPECT_FALSE(window->SaveScreenshot(::testing::TempDir() + "/never.png", error));
    // The first window is still alive here. The error string is reused on purpose of the check
    // below, which shows that the new reason replaces the old one.
    EXPECT_FALSE(Window::Open(options, error));
    EXPECT_EQ(error, "a window is already open");
}

} // namespace
} // namespace orvel::render
