// The GetRaces answer in the request handler alone (no sockets): ten races with 20 KB covers and
// 4 KB maps on one world with three checkpoints, asked for by a logged-in player again and again.
// Each iteration runs the handler, then encodes the frame it sent as the network thread would.
#include "fake_server.h"
#include "server_test_support.h"

#include "platform/log.h"
#include "protocol/wire.h"
#include "server/credentials.h"
#include "server/game_handler.h"
#include "server/storage.h"
#include "server/worker_pool.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

using namespace orvel;
using namespace orvel::server;

namespace {

// Measures one request against a handler wired to in-memory SQLite and a fake server that records
// what is sent. The content built here is seeded first, then an account is created and logged in
// through the handler, because the timed requests are made as that player. The timed loop takes
// each recorded answer back out and encodes it, so no frames pile up between iterations.
Content TenRaces() {
    Content c;
    c.worlds.push_back(WorldRecord{1, "world", "", {0, 0, 0}, -500, -500, 500, 500});
    for (std::int32_t number = 1; number <= 3; ++number) {
        c.zones.push_back(ZoneRecord{});
        c.zones.back().world_id = 1;
        c.zones.back().zone_id = number;
        c.zones.back().number = number;
        c.zones.back().name = "zone " + std::to_string(number);
    }
    for (std::int64_t id = 1; id <= 10; ++id) {
        RaceRecord r;
        r.id = id;
        r.title = "race " + std::to_string(id);
        r.start_time = "2026-06-14T10:00:00";
        r.world_id = 1;
        r.location = "Moscow";
        r.trace_id = 1;
        r.materials = "materials";
        // Each race gets its own fill byte, and its map another (id + 100). Together the ten races
        // carry 10 * (20480 + 4096) = 245760 image bytes.
        r.cover.assign(20 * 1024, static_cast<std::uint8_t>(id));
        r.map.assign(4 * 1024, static_cast<std::uint8_t>(id + 100));
        c.races.push_back(std::move(r));
    }
    return c;
}

void BM_GetRacesAnswer(benchmark::State& state) {
    Log::SetStderr(false);
    std::string error;
    auto storage = OpenSqliteStorage(":memory:", error);
    // The order matters: credentials are initialised before HashDigest is used below, and storage
    // is checked for null before Seed is called on it.
    if (!InitCredentials() || !storage || !storage->Seed(TenRaces())) return state.SkipWithError("no storage");
    bool exists = false;
    const auto hash = HashDigest(testing::kDigest, HashLimits::Minimum());
    if (!hash || !storage->CreateAccount(Account{0, "bench@example.org", "Bench", "Loopback", *hash, false}, exists))
        return state.SkipWithError("no account");
    HandlerConfig config;
    config.hash_limits = HashLimits::Minimum();
    testing::RecordingMailer mailer;
    testing::FakeServer fake;
    WorkerPool pool(1, 8);
    // Declared after the storage, mailer, fake server and pool it works with, so it is destroyed
    // before them.
    GameHandler handler(*storage, mailer, pool, config);
    handler.Attach(fake);
    handler.OnConnected(1, "OrvelGame", "127.0.0.1:40000");
    ParamTable login;
    login.Set(Params::User_Login, std::string("bench@example.org"))
        .Set(Params::User_Password, testing::kDigest)
        .Set(Params::User_Type, User_Type::User);
    handler.OnRequest(1, wire::Request{static_cast<std::uint8_t>(Request::Login), false, login});
    fake.Drain(std::chrono::milliseconds(5), 1);
    // Other frames may have been sent too, so the scan accepts only a Login response with return
    // code 0.
    bool logged_in = false;
    for (const auto& sent : fake.TakeSent())
        if (const auto* r = std::get_if<wire::Response>(&sent.frame))
            logged_in |= r->operation == static_cast<std::uint8_t>(Request::Login) && r->return_code == 0;
    if (!logged_in) return state.SkipWithError("login failed");

    std::vector<std::uint8_t> bytes;
    for (auto _ : state) {
        handler.OnRequest(1, wire::Request{static_cast<std::uint8_t>(Request::GetRaces), false, {}});
        auto sent = fake.TakeSent();
        bytes.clear();
        // There is no drain here: the answer must already be recorded when OnRequest returns. Zero
        // frames, or more than one, end the run with an error.
        if (sent.size() != 1 || !wire::EncodeFrame(sent[0].frame, bytes)) return state.SkipWithError("no answer");
        benchmark::DoNotOptimize(bytes.data());
    }
    // The buffer still holds the last encoded frame, so this is the size of one answer, not a sum.
    state.counters["answer_bytes"] = static_cast<double>(bytes.size());
    state.SetItemsProcessed(state.iterations());
    Log::SetStderr(true);
}
BENCHMARK(BM_GetRacesAnswer)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
