// Loopback figures for the messaging library: one request/response round trip through the client
// peer and the server (Service() polled as a frame loop would, without the frame wait), and the
// rate at which a peer delivers a stream of server events. Beside the round trip, the same frame
// bytes bounced by a plain blocking loopback ping-pong (one thread each side, no framing work):
// what the kernel and two thread wake-ups cost on this machine, in the same run.
#include "net/server.h"
#include "net/tcp_client_peer.h"
#include "platform/log.h"

#include <benchmark/benchmark.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace orvel::net {
namespace {

class EchoHandler : public ServerHandler {
public:
    void OnConnected(ConnectionId id, const std::string&, const std::string&) override { last_id = id; }
    // The request arrives by value, so its table can be moved into the answer instead of copied.
    // The client gets back the same operation code and parameters, with return code 0.
    void OnRequest(ConnectionId id, wire::Request request) override {
        server->Send(id, wire::Response{request.operation, 0, "", std::move(request.params)});
    }
    void OnDisconnected(ConnectionId) override {}
    // Filled in by Loopback once Server::Start has returned, because the server needs the handler
    // before it exists. OnRequest uses it unchecked, so no client may send before that; Loopback
    // creates its peer afterwards.
    Server* server = nullptr;
    // Zero means that no client has connected yet, which is what Loopback waits on. Being atomic,
    // it can be written on one thread while the benchmark reads it on another.
    std::atomic<ConnectionId> last_id{0};
};

class CountingListener : public PeerListener {
public:
    void DebugReturn(DebugLevel, const std::string&) override {}
    // A status other than Connect clears the flag, and that is what lets the wait loops below give
    // up.
    void OnStatusChanged(StatusCode code) override { connected = code == StatusCode::Connect; }
    void OnOperationResponse(const OperationResponse&) override { ++responses; }
    void OnEvent(const EventData&) override { ++events; }
    bool connected = false;
    long responses = 0;
    long events = 0;
};

// The order of the fields matters: the server is given the handler and the peer is given the
// listener, so each callback object is declared before its user. Destruction runs in reverse,
// which ends the peer before the listener and the server before the handler.
struct Loopback {
    Loopback() {
        Log::SetStderr(false);
        ServerConfig config;
        // Port 0 lets the system pick a free port, which the peer then learns from server->port().
        config.listen = "127.0.0.1:0";
        std::string error;
        server = Server::Start(config, handler, error);
        handler.server = server.get();
        peer = CreateTcpClientPeer(listener);
        // The loop after this waits for both ends, since the client may see Connect before or
        // after the server reports the connection. SetLoggedIn needs the id that the server side
        // supplies.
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
        // The count is taken before sending, so the loop ends on the answer to this very request.
        // Checking the connection as well keeps a dropped link from spinning forever.
        const long before = loop.listener.responses;
        loop.peer->OpCustom(36, params, false);
        while (loop.listener.responses == before && loop.listener.connected) loop.peer->Service();
        if (!loop.listener.connected) {
            state.SkipWithError("the connection ended");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
// Wall time is used because the work and the waiting are spread over more than the calling thread,
// whose CPU time alone would not show the delay.
BENCHMARK(BM_RequestResponseRoundTrip)->UseRealTime();

// Reads exactly n bytes; false at the end of the stream or on an error.
bool ReadAll(int fd, std::uint8_t* p, std::size_t n) {
    // A stream socket may hand over fewer bytes than asked for, say 30 of 40, so the loop moves
    // the pointer on and asks for the remaining 10. With n = 0 it succeeds without reading.
    while (n > 0) {
        const ssize_t got = ::read(fd, p, n);
        if (got <= 0) return false;
        p += got;
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

void BM_PlainBlockingPingPong(benchmark::State& state) {
    std::vector<std::uint8_t> frame;
    // Operation, flag and parameters have to stay equal to those in BM_RequestResponseRoundTrip,
    // or the two figures no longer describe the same bytes.
    wire::EncodeRequest(36, false, ParamTable().Set(58, 1.5f).Set(59, 0.0f).Set(60, -2.0f), frame);
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // The address is bound with port 0, and getsockname then writes the chosen port back into
    // addr, which the connect below reuses.
    if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        state.SkipWithError("cannot listen on loopback");
        return;
    }
    std::thread echo([&] {
        const int fd = ::accept(listener, nullptr, nullptr);
        // Without TCP_NODELAY the kernel may hold a small write back to merge it with later ones,
        // and the delay would swamp the round trip. Both ends set it.
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::vector<std::uint8_t> buf(frame.size());
        while (ReadAll(fd, buf.data(), buf.size()))
            if (::write(fd, buf.data(), buf.size()) != static_cast<ssize_t>(buf.size())) break;
        ::close(fd);
    });
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) state.SkipWithError("cannot connect");
    std::vector<std::uint8_t> back(frame.size());
    for (auto _ : state) {
        if (::write(fd, frame.data(), frame.size()) != static_cast<ssize_t>(frame.size()) ||
            !ReadAll(fd, back.data(), back.size())) {
            state.SkipWithError("ping-pong broke");
            break;
        }
    }
    ::close(fd);
    // The client socket is closed first because the echo thread leaves its loop when ReadAll meets
    // the end of the stream. Joining before the close would leave both sides waiting.
    echo.join();
    ::close(listener);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainBlockingPingPong)->UseRealTime();

void BM_EventStreamToPeer(benchmark::State& state) {
    Loopback loop;
    const ParamTable params = ParamTable().Set(1, 42).Set(2, std::string("Zone_1")).Set(3, 3.5f);
    constexpr int kBatch = 1000;
    for (auto _ : state) {
        // The event counter runs on across batches, so the target is relative: the first batch
        // waits for 1,000, the second for 2,000.
        const long target = loop.listener.events + kBatch;
        for (int i = 0; i < kBatch; ++i) loop.server->Send(loop.handler.last_id, wire::Event{5, params});
        while (loop.listener.events < target && loop.listener.connected) loop.peer->Service();
        if (!loop.listener.connected) {
            state.SkipWithError("the connection ended");
            break;
        }
    }
    // One iteration is a whole batch, so 3 iterations count as 3,000 events and the rate reads as
    // events per second.
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_EventStreamToPeer)->UseRealTime();

} // namespace
} // namespace orvel::net

BENCHMARK_MAIN();
