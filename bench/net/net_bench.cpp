// Loopback figures for the messaging library: one request/response round trip through the client
// peer and the server (Service() polled as a frame loop would, without the frame wait), and the
// rate at which a peer delivers a stream of server events.
#include "net/server.h"
#include "net/tcp_client_peer.h"
#include "platform/log.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <string>

namespace orvel::net {
namespace {

class EchoHandler : public ServerHandler {
public:
    void OnConnected(ConnectionId id, const std::string&, const std::string&) override { last_id = id; }
    void OnRequest(ConnectionId id, wire::Request request) override {
        server->Send(id, wire::Response{request.operation, 0, "", std::move(request.params)});
    }
    void OnDisconnected(ConnectionId) override {}
    Server* server = nullptr;
    std::atomic<ConnectionId> last_id{0};
};

class CountingListener : public PeerListener {
public:
    void DebugReturn(DebugLevel, const std::string&) override {}
    void OnStatusChanged(StatusCode code) override { connected = code == StatusCode::Connect; }
    void OnOperationResponse(const OperationResponse&) override { ++responses; }
    void OnEvent(const EventData&) override { ++events; }
    bool connected = false;
    long responses = 0;
    long events = 0;
};

struct Loopback {
    Loopback() {
        Log::SetStderr(false);
        ServerConfig config;
        config.listen = "127.0.0.1:0";
        std::string error;
        server = Server::Start(config, handler, error);
        handler.server = server.get();
        peer = CreateTcpClientPeer(listener);
        peer->Connect("127.0.0.1:" + std::to_string(server->port()), wire::kGameApplication);
        while (!listener.connected || handler.last_id == 0) peer->Service();
        server->SetLoggedIn(handler.last_id, true); // a player's connection, with a player's limits
    }
    EchoHandler handler;
    std::unique_ptr<Server> server;
    CountingListener listener;
    std::unique_ptr<ClientPeer> peer;
};

void BM_RequestResponseRoundTrip(benchmark::State& state) {
    Loopback loop;
    const ParamTable params = ParamTable().Set(58, 1.5f).Set(59, 0.0f).Set(60, -2.0f);
    for (auto _ : state) {
        const long before = loop.listener.responses;
        loop.peer->OpCustom(36, params, false);
        while (loop.listener.responses == before) loop.peer->Service();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RequestResponseRoundTrip)->UseRealTime();

void BM_EventStreamToPeer(benchmark::State& state) {
    Loopback loop;
    const ParamTable params = ParamTable().Set(1, 42).Set(2, std::string("Zone_1")).Set(3, 3.5f);
    constexpr int kBatch = 1000;
    for (auto _ : state) {
        const long target = loop.listener.events + kBatch;
        for (int i = 0; i < kBatch; ++i) loop.server->Send(loop.handler.last_id, wire::Event{5, params});
        while (loop.listener.events < target) loop.peer->Service();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_EventStreamToPeer)->UseRealTime();

} // namespace
} // namespace orvel::net

BENCHMARK_MAIN();
