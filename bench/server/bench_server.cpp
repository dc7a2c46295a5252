// Logins and requests per second against the real orvel-server on loopback. Each benchmark
// thread has its own connection; the server is started once with a fresh database.
#include "server_process.h"
#include "server_test_support.h"
#include "test_client.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>

using namespace orvel;
using namespace orvel::server;
using namespace orvel::server::testing;

namespace {

// Drives a separate server process through blocking test clients and counts completed calls. The
// benchmarks share one server and one account, both set up by the first call to Server(); each
// benchmark thread then connects for itself and, except where login is what is timed, logs in
// before its loop. A missing answer skips the benchmark with an error, while a failed setup ends
// the program.
constexpr const char* kEmail = "bench@example.org";

// Benchmark threads may arrive together: call_once holds the others back until the first has
// started the server and registered the account, so none can log in too early. The pointer stays
// owned by the static.
ServerProcess* Server() {
    static std::unique_ptr<ServerProcess> server;
    static std::once_flag once;
    std::call_once(once, [] {
        server = std::make_unique<ServerProcess>(ORVEL_BIN_DIR, testing::SourceDir() + "/content");
        std::string error;
        if (!server->Start(error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            std::exit(1);
        }
        TestClient c;
        ParamTable ask;
        ask.Set(Params::UserEmail, kEmail);
        if (!c.Connect(server->port()) || !c.Call(Request::EmailVerification, ask)) std::exit(1);
        // The code exists only after the EmailVerification call has been answered. If no mail is
        // found, 0 is sent and the registration result below decides.
        const auto code = server->MailedCode(kEmail);
        ParamTable reg;
        reg.Set(Params::User_Name, "Bench").Set(Params::UserEmail, kEmail).Set(Params::VerificationCode, code.value_or(0));
        reg.Set(Params::UserCity, "Loopback").Set(Params::User_Password, kDigest);
        auto r = c.Call(Request::Registartion, reg);
        // Registration reports its outcome in the Return_Code parameter of the table, whereas the
        // login check reads the return code of the response itself.
        if (!r || r->params.Get<std::int32_t>(Params::Return_Code) != 0) std::exit(1);
    });
    return server.get();
}

ParamTable LoginTable() {
    ParamTable t;
    t.Set(Params::User_Login, kEmail).Set(Params::User_Password, kDigest).Set(Params::User_Type, User_Type::User);
    return t;
}

void BM_Login(benchmark::State& state) {
    TestClient c;
    if (!c.Connect(Server()->port())) return state.SkipWithError("connect failed");
    const ParamTable login = LoginTable();
    for (auto _ : state) {
        auto r = c.Call(Request::Login, login, std::chrono::seconds(60));
        if (!r || r->return_code != 0) return state.SkipWithError("login failed");
    }
    state.SetItemsProcessed(state.iterations());
}
// Wall-clock time is used because the work happens in another process, which the CPU time of these
// threads would not show.
BENCHMARK(BM_Login)->Threads(1)->Threads(4)->UseRealTime()->Unit(benchmark::kMillisecond);

// One request at a time: the round trip through decoding, the strand, SQLite and back.
template <Request kOp> void BM_Request(benchmark::State& state) {
    TestClient c;
    if (!c.Connect(Server()->port()) || !c.Call(Request::Login, LoginTable(), std::chrono::seconds(60)))
        return state.SkipWithError("login failed");
    for (auto _ : state) {
        // Checks only that an answer arrived, not its return code.
        if (!c.Call(kOp)) return state.SkipWithError("no answer");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK_TEMPLATE(BM_Request, Request::UserProfile)->Threads(1)->Threads(4)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_Request, Request::GetRaces)->Threads(1)->Threads(4)->UseRealTime()->Unit(benchmark::kMicrosecond);

// 100 requests in flight per connection: throughput rather than latency.
void BM_PipelinedProfile(benchmark::State& state) {
    TestClient c;
    if (!c.Connect(Server()->port()) || !c.Call(Request::Login, LoginTable(), std::chrono::seconds(60)))
        return state.SkipWithError("login failed");
    constexpr int kBatch = 100;
    for (auto _ : state) {
        // The whole batch is sent before any answer is read. The reported time is per batch, while
        // the item rate counts 100 requests for each iteration.
        for (int i = 0; i < kBatch; ++i) c.SendRequest(Request::UserProfile);
        for (int i = 0; i < kBatch; ++i)
            if (!c.WaitResponse(Request::UserProfile)) return state.SkipWithError("no answer");
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_PipelinedProfile)->Threads(1)->Threads(4)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // The server is started by the first benchmark that asks for it, not here, so merely listing
    // the benchmarks launches nothing.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
