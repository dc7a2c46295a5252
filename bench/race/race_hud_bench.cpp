// Race play's costs in the headless build: one full Stats answer walked into the HUD (bars, texts,
// the limit marker, ten X icons rebuilt, the sounds), a HUD frame (the manager's clock and watchdog,
// the actions' phase fills, the layout pass), and reading one spoken recording from its WAV file.
#include "content/race_hud.h"
#include "engine/engine.h"
#include "engine/ui_rect.h"
#include "platform/log.h"
#include "race/game_scene_manager.h"
#include "race/sound_files.h"
#include "race/user_actions.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>

namespace orvel {
namespace {

// Hud builds the race canvas in an engine of its own, ticks it twice and keeps the scene manager
// for the benchmarks to drive. One benchmark feeds it alternating server answers made by
// FullStats, another gives it one answer and then times plain frames. The last needs no scene at
// all and parses a recording already held in memory.
struct Hud {
    Hud() {
        Log::SetStderr(false);
        {
            // The inner block closes this scope before the first Tick, so building the canvas and
            // running frames stay separate steps.
            engine::Engine::BuildScope scope(engine);
            engine::SceneObject* canvas = engine.CreateObject("Game_Canvas");
            canvas->AddComponent<engine::Canvas>();
            content::BuildRaceHud(engine, canvas);
        }
        engine.Tick(1.0f / 30.0f);
        engine.Tick(1.0f / 30.0f);
        // Inst is read after the ticks, once the scene has been built and has run. The raw pointer
        // refers into the scene, so it must not outlive engine.
        manager = race::Game_Scene_Manager::Inst.Get();
    }
    engine::Engine engine;
    race::Game_Scene_Manager* manager = nullptr;
};

net::OperationResponse FullStats(float hp) {
    ParamTable time;
    time.Set(Params::Hours, std::int32_t{12}).Set(Params::Minutes, std::int32_t{0}).Set(Params::Seconds, std::int32_t{0});
    // The finish time starts as a copy of the server time and gets a new hour, so 13:00:00 against
    // 12:00:00 leaves one hour to run.
    ParamTable finish = time;
    finish.Set(Params::Hours, std::int32_t{13});
    net::OperationResponse r;
    r.OperationCode = static_cast<std::uint8_t>(Request::Stats);
    r.Parameters.Set(Params::HP, hp).Set(Params::Max_HP, 100.0f).Set(Params::Crystalls, std::int32_t{40});
    r.Parameters.Set(Params::Max_Crystalls, std::int32_t{60}).Set(Params::Total_Distance, 1234.5f);
    r.Parameters.Set(Params::Upgrade_Cost, std::int32_t{25}).Set(Params::X_Count, std::int32_t{9});
    r.Parameters.Set(Params::User_Action_Points, std::int32_t{1500}).Set(Params::ServerTime, time);
    r.Parameters.Set(Params::Finish_Time, finish);
    return r;
}

void BM_StatsAnswerIntoTheHud(benchmark::State& state) {
    Hud hud;
    const net::OperationResponse a = FullStats(60.0f), b = FullStats(70.0f);
    bool flip = false;
    for (auto _ : state) {
        // The two answers differ in health alone, 70 on the first pass and 60 on the next, so each
        // one brings a changed value instead of repeating the last.
        hud.manager->Update_User_Stats(flip ? a : b);
        flip = !flip;
        hud.engine.Tick(1.0f / 30.0f); // frees the replaced icons
    }
}
BENCHMARK(BM_StatsAnswerIntoTheHud)->Unit(benchmark::kMicrosecond);

void BM_HudFrame(benchmark::State& state) {
    Hud hud;
    hud.manager->Update_User_Stats(FullStats(60.0f));
    // Set after the answer, which carries 40 crystals, so that 100 is the amount in place when the
    // heal is started below.
    hud.manager->Crystalls = 100;
    // The heal is pressed before the loop so that the timed frames include its phase fill. If
    // there is no heal action, the frames are timed without it.
    if (auto* heal = race::User_Heal::Inst.Get()) heal->Bu_Heal();
    for (auto _ : state) hud.engine.Tick(1.0f / 30.0f);
}
BENCHMARK(BM_HudFrame)->Unit(benchmark::kMicrosecond);

void BM_ReadSpokenLine(benchmark::State& state) {
    std::ifstream in(race::DefaultSoundsDir() + "/nelva_intro.wav", std::ios::binary);
    // The whole file is read before the loop, so disk access stays out of the time and each pass
    // parses the same bytes.
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::string error;
    for (auto _ : state) benchmark::DoNotOptimize(race::ParseWav(bytes, error));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ReadSpokenLine)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace orvel

BENCHMARK_MAIN();
