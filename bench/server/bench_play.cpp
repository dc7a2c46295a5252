// The play tick and the position stream.
// - BM_PlayTick: one tick of 100 worlds of the demo race with 10 players each (1,000 players), each
//   player moving at 4 Hz (so 4 in 10 send a position per 100 ms tick) and walking the route through
//   the zones; with and without the group commit of the changed race states to a SQLite file.
// - BM_PositionInServer: one Update_Position as the server handles it, from the frame's bytes:
//   decode, the world's request, and the tick that evaluates the new position against the zones
//   (a player alone in a world of the demo race, walking through its zones).
// - BM_PositionEndToEnd: batches of Update_Position frames through the real orvel-server on
//   loopback, each followed by a Stats request, timed on the wall clock until its answer: the
//   answer waits for the next tick (100 ms period), so a batch costs about half a tick plus its work.
#include "server_process.h"
#include "server_test_support.h"
#include "test_client.h"

#include "server/content_loader.h"
#include "server/play/world.h"
#include "server/storage.h"
#include "protocol/wire.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <memory>

using namespace orvel;
using namespace orvel::server;

namespace {

struct Fleet {
    std::vector<std::unique_ptr<play::World>> worlds;
    std::vector<Vec3> route; // zone centres in route order
    std::unique_ptr<Storage> storage;
    double now = 1'800'000'000;
    std::size_t step = 0;
    std::size_t committed = 0;
};

std::unique_ptr<Fleet> MakeFleet(bool with_storage) {
    auto f = std::make_unique<Fleet>();
    Content c;
    std::string error;
    if (!LoadContent(testing::SourceDir() + "/content", c, error)) return nullptr;
    for (int zone : {0, 5, 4, 1, 7, 3, 6, 2})
        for (const auto& z : c.zones)
            if (z.zone_id == zone) f->route.push_back(z.center);
    for (int w = 0; w < 100; ++w) {
        f->worlds.push_back(std::make_unique<play::World>(c.worlds[0], w + 1, c.zones, c.items, play::WorldConfig{}));
        for (int p = 0; p < 10; ++p) f->worlds.back()->Join(w * 10 + p + 1, static_cast<play::ConnectionId>(w * 10 + p + 1), std::nullopt, f->now);
    }
    if (with_storage) {
        const auto path = std::filesystem::temp_directory_path() / "orvel_play_bench.db";
        std::filesystem::remove(path);
        std::filesystem::remove(path.string() + "-wal");
        f->storage = OpenSqliteStorage(path.string(), error);
        // Race states refer to accounts and races: seed both.
        c.races.resize(1);
        c.races[0].id = 1;
        for (int r = 2; r <= 100; ++r) {
            c.races.push_back(c.races[0]);
            c.races.back().id = r;
        }
        if (!f->storage || !f->storage->Seed(c)) return nullptr;
        for (int a = 1; a <= 1000; ++a) {
            Account acc;
            acc.email = "p" + std::to_string(a) + "@bench.invalid";
            acc.password_hash = "x";
            bool exists = false;
            if (!f->storage->CreateAccount(acc, exists)) return nullptr;
        }
    }
    return f;
}

// commit: 0 none, 1 one transaction per tick (what the server does), 2 one per changed state
// (the baseline a commit per answered request would cost).
void RunTick(Fleet& f, std::size_t& sent, int commit) {
    f.now += 0.1;
    ++f.step;
    for (std::size_t w = 0; w < f.worlds.size(); ++w) {
        for (int p = 0; p < 10; ++p) {
            // 4 Hz: each player sends at 4 of every 10 ticks.
            if ((f.step + static_cast<std::size_t>(p)) % 5 > 1) continue;
            const double t = static_cast<double>(f.step) * 0.4 + p * 3.0 + static_cast<double>(w);
            const std::size_t leg = static_cast<std::size_t>(t / 40) % (f.route.size() - 1);
            const double k = std::fmod(t, 40) / 40;
            const Vec3& a = f.route[leg];
            const Vec3& b = f.route[leg + 1];
            ParamTable pos;
            pos.Set(Params::Position_X, static_cast<float>(a.x + (b.x - a.x) * k))
                .Set(Params::Position_Y, 0.f)
                .Set(Params::Position_Z, static_cast<float>(a.z + (b.z - a.z) * k));
            f.worlds[w]->OnRequest(static_cast<play::AccountId>(w * 10 + p + 1), Request::Update_Position, pos, f.now);
        }
    }
    std::vector<RaceState> dirty;
    for (auto& w : f.worlds) {
        w->Tick(f.now);
        auto d = w->TakeDirty();
        dirty.insert(dirty.end(), std::make_move_iterator(d.begin()), std::make_move_iterator(d.end()));
        sent += w->TakeOutput().size();
    }
    if (commit == 1 && !f.storage->SaveRaceStates(dirty)) std::abort();
    if (commit == 2)
        for (const auto& d : dirty)
            if (!f.storage->SaveRaceStates({d})) std::abort();
    f.committed += dirty.size();
}

void BM_PlayTick(benchmark::State& state) {
    const int commit = static_cast<int>(state.range(0));
    auto f = MakeFleet(commit != 0);
    if (!f) return state.SkipWithError("cannot set up the worlds");
    std::size_t sent = 0;
    for (int i = 0; i < 20; ++i) RunTick(*f, sent, commit); // joins and first zone entries
    sent = 0;
    f->committed = 0;
    for (auto _ : state) RunTick(*f, sent, commit);
    const auto n = static_cast<double>(state.iterations());
    state.counters["frames_per_tick"] = benchmark::Counter(static_cast<double>(sent) / n);
    state.counters["states_per_tick"] = benchmark::Counter(static_cast<double>(f->committed) / n);
    const char* labels[] = {"1000 players, 100 worlds, no storage", "1000 players, 100 worlds, one commit per tick",
                            "1000 players, 100 worlds, one commit per changed state"};
    state.SetLabel(labels[commit]);
}
BENCHMARK(BM_PlayTick)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_PositionInServer(benchmark::State& state) {
    Content c;
    std::string error;
    if (!LoadContent(testing::SourceDir() + "/content", c, error)) return state.SkipWithError(error.c_str());
    play::World world(c.worlds[0], 1, c.zones, c.items, play::WorldConfig{});
    double now = 1'800'000'000;
    world.Join(1, 1, std::nullopt, now);
    std::vector<std::vector<std::uint8_t>> frames;
    for (int i = 0; i < 1000; ++i) {
        // Back and forth along the route from zone 0 to zone 2 (about 600 m).
        const float k = static_cast<float>(i < 500 ? i : 1000 - i) / 500.f;
        wire::Request r;
        r.operation = static_cast<std::uint8_t>(Request::Update_Position);
        r.params.Set(Params::Position_X, c.zones[0].center.x + (c.zones[2].center.x - c.zones[0].center.x) * k)
            .Set(Params::Position_Y, 0.f)
            .Set(Params::Position_Z, c.zones[0].center.z + (c.zones[2].center.z - c.zones[0].center.z) * k);
        frames.emplace_back();
        wire::EncodeFrame(wire::Frame{r}, frames.back());
    }
    std::size_t i = 0, out = 0;
    for (auto _ : state) {
        wire::Frame f;
        if (!wire::DecodeFrame(frames[i++ % frames.size()], f, error)) return state.SkipWithError(error.c_str());
        const auto& r = std::get<wire::Request>(f);
        now += 0.25;
        world.OnRequest(1, static_cast<Request>(r.operation), r.params, now);
        world.Tick(now);
        world.TakeDirty();
        out += world.TakeOutput().size();
    }
    benchmark::DoNotOptimize(out);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PositionInServer);

void BM_PositionEndToEnd(benchmark::State& state) {
    static std::unique_ptr<testing::ServerProcess> server;
    if (!server) {
        server = std::make_unique<testing::ServerProcess>(ORVEL_BIN_DIR, testing::SourceDir() + "/content");
        std::string error;
        if (!server->Start(error)) return state.SkipWithError(error.c_str());
    }
    testing::TestClient c;
    if (!c.Connect(server->port())) return state.SkipWithError("connect failed");
    const std::string email = "pos@bench.invalid";
    if (!c.Call(Request::EmailVerification, ParamTable().Set(Params::UserEmail, email))) return state.SkipWithError("mail");
    const auto code = server->MailedCode(email);
    auto reg = c.Call(Request::Registartion, ParamTable()
                                                 .Set(Params::User_Name, "Bench")
                                                 .Set(Params::UserEmail, email)
                                                 .Set(Params::VerificationCode, code.value_or(0))
                                                 .Set(Params::UserCity, "Loopback")
                                                 .Set(Params::User_Password, testing::kDigest));
    auto login = c.Call(Request::Login, ParamTable()
                                            .Set(Params::User_Login, email)
                                            .Set(Params::User_Password, testing::kDigest)
                                            .Set(Params::User_Type, User_Type::User));
    if (!reg || !login || login->return_code != 0) return state.SkipWithError("login failed");
    c.SendRequest(Request::JoinRace, ParamTable().Set(Params::RaceId, std::int64_t{1}));
    if (!c.WaitResponse(Request::Join_World)) return state.SkipWithError("join failed");
    constexpr int kBatch = 500; // below the transport's bound on requests waiting for the handler
    float x = 0;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            x += 0.5f;
            if (x > 400) x = -400;
            c.SendRequest(Request::Update_Position,
                          ParamTable().Set(Params::Position_X, x).Set(Params::Position_Y, 0.f).Set(Params::Position_Z, 0.f));
        }
        if (!c.Call(Request::Stats)) return state.SkipWithError("no stats");
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    state.SetLabel("per batch of 500 positions and one Stats");
}
BENCHMARK(BM_PositionEndToEnd)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
