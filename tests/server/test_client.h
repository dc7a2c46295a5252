// A small blocking client for tests and benchmarks: POSIX sockets on loopback and the wire
// codec. It can also send raw bytes, to play a broken or hostile client. Not thread-safe: one
// client per thread. Every wait has a deadline, so a silent server fails the test, never hangs it.
#pragma once

#include "protocol/codes.h"
#include "protocol/wire.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvel::server::testing {

class TestClient {
public:
    TestClient() = default;
    ~TestClient();
    TestClient(const TestClient&) = delete;
    TestClient& operator=(const TestClient&) = delete;

    // Connects to 127.0.0.1:port; with hello, sends HELLO and waits for WELCOME.
    bool Connect(std::uint16_t port, bool hello = true);
    void Disconnect();

    bool SendFrame(const wire::Frame& frame);
    bool SendRaw(const std::vector<std::uint8_t>& bytes);
    bool SendRequest(Request op, const ParamTable& params = {});

    // The next frame; nothing on timeout or when the connection ends. PINGs are answered here.
    std::optional<wire::Frame> Next(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // The next response with this operation code; other frames are skipped.
    std::optional<wire::Response> WaitResponse(Request op, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Sends the request and waits for its answer.
    std::optional<wire::Response> Call(Request op, const ParamTable& params = {},
                                       std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // True when the server has closed the connection (reads EOF or BYE) within the timeout.
    bool WaitClosed(std::chrono::milliseconds timeout = std::chrono::seconds(10));

    bool connected() const { return fd_ >= 0; }

private:
    int fd_ = -1;
    wire::FrameDecoder decoder_;
};

} // namespace orvel::server::testing
