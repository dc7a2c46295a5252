// Drawing cost of the window build: a phone-sized front-end screen (panels, Cyrillic texts with
// bold runs, buttons, a field, a filled bar) over a scene of bodies, per frame. Needs a display
// (run under xvfb-run); without one every case is skipped with the reason.
#include "engine/camera.h"
#include "engine/collider.h"
#include "engine/engine.h"
#include "engine/renderer.h"
#include "engine/ui_button.h"
#include "engine/ui_image.h"
#include "engine/ui_layout.h"
#include "engine/ui_text.h"
#include "render/window.h"

#include <benchmark/benchmark.h>

namespace {

using namespace orvel;

// Builds one fixed screen and scene, then times whole frames over it. The scene is made once
// before the timed loop, and every iteration pumps window events, ticks the engine by 16 ms and
// draws. The row count comes from the benchmark argument, so the runs differ only in the amount of
// UI; the 20 bodies stay the same.
void BuildScreen(engine::Engine& engine, int rows) {
    engine::SceneObject* canvas = engine.CreateObject("Canvas");
    canvas->AddComponent<engine::Canvas>()->reference_resolution = {1080, 1920};
    auto* layout = canvas->AddComponent<engine::VerticalLayout>();
    layout->spacing = 10;
    layout->padding = {40, 40, 40, 40};
    for (int i = 0; i < rows; ++i) {
        engine::SceneObject* row = engine.CreateObject("Row", canvas);
        row->AddComponent<engine::UiRect>(glm::vec2(1000, 80));
        row->AddComponent<engine::Image>(glm::vec4(0.2f, 0.3f + 0.02f * static_cast<float>(i), 0.6f, 0.9f));
        row->AddComponent<engine::Button>();
        engine::SceneObject* label = engine.CreateObject("Text", row);
        label->AddComponent<engine::UiRect>()->FillParent();
        auto* text = label->AddComponent<engine::Text>("<b>Гонка " + std::to_string(i + 1) + "</b> — зона «Северная», 12 игроков");
        text->font_size = 36;
        text->alignment = engine::TextAlign::MiddleLeft;
    }
    engine::SceneObject* eye = engine.CreateObject("Camera");
    eye->SetTag("MainCamera");
    eye->SetPosition({0, 2, -8});
    eye->AddComponent<engine::Camera>();
    for (int i = 0; i < 20; ++i) {
        engine::SceneObject* body = engine.CreateObject("Body");
        // Bodies stand in a grid of five columns and four rows: i = 7 gives x = 7 % 5 - 2 = 0 and,
        // by integer division, z = 1 * 2 = 2.
        body->SetPosition({static_cast<float>(i % 5) - 2.0f, 0.5f, static_cast<float>(i / 5) * 2.0f});
        if (i % 2 == 0)
            body->AddComponent<engine::SphereCollider>();
        else
            body->AddComponent<engine::BoxCollider>();
    }
}

void BM_Frame(benchmark::State& state) {
    std::string error;
    orvel::render::WindowOptions options;
    auto window = orvel::render::Window::Open(options, error);
    if (!window) {
        state.SkipWithError(("no window: " + error).c_str());
        return;
    }
    engine::Engine engine;
    BuildScreen(engine, static_cast<int>(state.range(0)));
    InputState input;
    window->PumpEvents(engine, input);
    // One pump and tick run untimed, so first-tick setup stays out of the measurement.
    engine.Tick(0.016f);
    double draw_ms = 0.0;
    for (auto _ : state) {
        window->PumpEvents(engine, input);
        engine.Tick(0.016f);
        window->Draw(engine);
        draw_ms += window->LastDrawMilliseconds();
    }
    // Mean time of Draw alone; the benchmark's own time also covers event pumping and the tick.
    state.counters["draw_ms"] = benchmark::Counter(draw_ms / static_cast<double>(state.iterations()));
}
// Twenty rows still fit the reference height: 20 * 80 + 19 * 10 + 2 * 40 = 1870 of 1920.
BENCHMARK(BM_Frame)->Arg(4)->Arg(20)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
