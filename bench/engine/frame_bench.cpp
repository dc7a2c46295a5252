// One frame of a scene of 1,000 objects with an Update each and 256 colliders (a quarter of them
// trigger volumes), one ray cast per frame; and the ray cast and UI layout alone.
#include "engine/engine.h"
#include "engine/physics.h"
#include "engine/ui_layout.h"
#include "engine/ui_system.h"
#include "engine/ui_text.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace orvel::engine {
namespace {

// BuildScene fills an Engine with turning objects, colliders and one Shooter, and the benchmarks
// below time different parts of it. The frame benchmark times whole calls of Tick, the ray
// benchmark ticks once and then casts straight at the physics, and the layout benchmark builds its
// own canvas and times the layout pass without a tick. Each benchmark makes its own Engine, so no
// scene state passes from one to the next.
class Spinner : public Component {
public:
    float angle = 0.0f;
    void Update() override {
        angle += 90.0f * GetEngine().GetClock().DeltaTime();
        Object().SetLocalEulerAngles({0.0f, angle, 0.0f});
    }
};

class Shooter : public Component {
public:
    int hits = 0;
    void Update() override {
        const float t = Now();
        // The ray starts at height 1, the height at which BuildScene places its objects, and stays
        // level, so it sweeps around through the colliders. At t = 0 it points along +X.
        const Ray ray{{0.0f, 1.0f, 0.0f}, glm::normalize(glm::vec3(std::cos(t), 0.0f, std::sin(t)))};
        if (GetEngine().GetPhysics().Raycast(ray, 100.0f, kDefaultRaycastLayers)) ++hits;
    }
};

void BuildScene(Engine& engine) {
    for (int i = 0; i < 1000; ++i) {
        SceneObject* object = engine.CreateObject("object");
        // The angle grows by 0.37 radians per object while the distance from the origin cycles
        // from 5 to 44, so object 45 stands at 5 + 45 % 40 = 10 units. Objects thus stay within
        // the Shooter's range of 100.
        const float a = static_cast<float>(i) * 0.37f;
        object->SetPosition({std::cos(a) * (5.0f + static_cast<float>(i % 40)), 1.0f,
                             std::sin(a) * (5.0f + static_cast<float>(i % 40))});
        object->AddComponent<Spinner>();
        if (i < 256) {
            // Multiples of 16 are multiples of 8 too, so the sphere test has to come first. The
            // 256 colliders come out as 16 spheres, 16 capsules and 224 boxes.
            if (i % 16 == 0)
                object->AddComponent<SphereCollider>(0.5f, true);
            else if (i % 8 == 0)
                object->AddComponent<CapsuleCollider>(0.3f, 1.5f);
            else
                object->AddComponent<BoxCollider>(glm::vec3(1.0f));
        }
    }
    engine.CreateObject("shooter")->AddComponent<Shooter>();
}

void BM_Frame1000ObjectsWith256CollidersAndOneRay(benchmark::State& state) {
    Engine engine;
    BuildScene(engine);
    // The first tick runs outside the timed loop, so what the engine does just once for new
    // objects stays out of the figure.
    engine.Tick(0.016f);
    for (auto _ : state) engine.Tick(0.016f);
    state.counters["colliders"] = static_cast<double>(engine.GetPhysics().ColliderCount());
}
BENCHMARK(BM_Frame1000ObjectsWith256CollidersAndOneRay)->Unit(benchmark::kMicrosecond);

void BM_RayCastAgainst256Colliders(benchmark::State& state) {
    Engine engine;
    BuildScene(engine);
    engine.Tick(0.016f);
    float t = 0.0f;
    for (auto _ : state) {
        // A step of 0.01 radians makes a full turn in about 628 casts, so the figure averages over
        // many directions instead of one lucky or unlucky ray.
        t += 0.01f;
        const Ray ray{{0.0f, 1.0f, 0.0f}, glm::normalize(glm::vec3(std::cos(t), 0.0f, std::sin(t)))};
        benchmark::DoNotOptimize(engine.GetPhysics().Raycast(ray));
    }
}
BENCHMARK(BM_RayCastAgainst256Colliders)->Unit(benchmark::kMicrosecond);

void BM_UiLayoutOf200Rows(benchmark::State& state) {
    Engine engine;
    SceneObject* canvas = engine.CreateObject("Canvas");
    canvas->AddComponent<Canvas>();
    SceneObject* list = engine.CreateObject("List", canvas);
    // The list starts with no height, while its rows alone add up to 200 × 80 = 16,000 units.
    list->AddComponent<UiRect>(glm::vec2(1000, 0));
    auto* layout = list->AddComponent<VerticalLayout>();
    layout->fit_to_content = true;
    layout->spacing = 4;
    for (int i = 0; i < 200; ++i) {
        SceneObject* row = engine.CreateObject("Row", list);
        row->AddComponent<UiRect>(glm::vec2(1000, 80));
        engine.CreateObject("Label", row)->AddComponent<Text>("<b>row</b>");
    }
    for (auto _ : state) engine.Ui().Layout();
}
BENCHMARK(BM_UiLayoutOf200Rows)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace orvel::engine
BENCHMARK_MAIN();
