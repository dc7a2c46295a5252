// Helpers for the messaging library's tests: a blocking loopback client that speaks raw frames
// (optionally over TLS), a server handler that records its calls, a self-signed certificate made
// in a temporary folder, and a bounded wait. Everything is local to one test.
#pragma once

#include "net/server.h"
#include "protocol/wire.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace orvel::net::test {

// Upper bound for waiting on something that should happen soon; never a timing assertion.
inline constexpr auto kWait = std::chrono::seconds(10);

// Polls pred until it holds or kWait passes.
bool WaitUntil(const std::function<bool()>& pred, std::chrono::milliseconds step = std::chrono::milliseconds(2));

std::vector<std::uint8_t> Encode(const wire::Frame& frame);

class RawClient {
public:
    RawClient() = default;
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;
    ~RawClient();

    // receive_buffer > 0 shrinks SO_RCVBUF (for a client that stops reading); local_host: the
    // loopback address to connect from (127.0.0.2 is another client address).
    bool Connect(std::uint16_t port, int receive_buffer = 0, const char* local_host = nullptr);
    // Takes over an accepted socket (the server side of a scripted fake server).
    void Adopt(int fd) { fd_ = fd; }
    // TLS over the connection; ca_file empty: no verification.
    bool StartTls(const std::string& ca_file = "");
    bool Send(const std::vector<std::uint8_t>& bytes);
    bool SendFrame(const wire::Frame& frame) { return Send(Encode(frame)); }
    bool SendHello(const std::string& application = wire::kGameApplication, std::uint8_t version = wire::kProtocolVersion) {
        return SendFrame(wire::Hello{version, application});
    }
    // The next frame, or nullopt on close, error, a malformed frame or kWait passing. With
    // SkipPings, keep-alive PINGs from the peer are passed over (not answered).
    std::optional<wire::Frame> ReadFrame();
    void SkipPings() { skip_pings_ = true; }
    // True when the peer closes (EOF or reset) within kWait, and then closes too; frames before the
    // close are skipped.
    bool WaitClosed();
    void Close();

private:
    // Bytes read, 0 on close, -1 on timeout or error.
    long ReadSome(std::uint8_t* buf, std::size_t size);

    int fd_ = -1;
    void* ssl_ctx_ = nullptr; // SSL_CTX*
    void* ssl_ = nullptr;     // SSL*
    wire::FrameDecoder decoder_;
    bool skip_pings_ = false;
};

// A loopback listener for scripted fake servers.
class RawListener {
public:
    RawListener();
    ~RawListener();
    RawListener(const RawListener&) = delete;
    RawListener& operator=(const RawListener&) = delete;
    std::uint16_t port() const { return port_; }
    // Waits up to kWait for a connection.
    bool Accept(RawClient& into);

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

// Bytes the process has allocated and not freed (malloc's count, or the sanitizer's).
std::size_t HeapInUse();

// A loopback port with nothing listening on it.
std::uint16_t ClosedPort();

// A ServerHandler that records every call with the thread it ran on.
class RecordingHandler : public ServerHandler {
public:
    struct Connected {
        ConnectionId id;
        std::string application;
        std::string remote;
    };

    void OnConnected(ConnectionId id, const std::string& application, const std::string& remote_address) override;
    void OnRequest(ConnectionId id, wire::Request request) override;
    void OnDisconnected(ConnectionId id) override;

    // Copies under the lock.
    std::vector<Connected> connected() const;
    std::vector<std::pair<ConnectionId, wire::Request>> requests() const;
    std::vector<ConnectionId> disconnected() const;
    std::vector<std::thread::id> threads() const;
    // Waits until n connections were reported; the ids in order.
    std::vector<ConnectionId> WaitConnected(std::size_t n) const;
    bool WaitDisconnected(ConnectionId id) const;
    void NoteThread();

    std::function<void(ConnectionId)> on_connected; // called on the handler thread, after recording

private:
    mutable std::mutex mutex_;
    std::vector<Connected> connected_;
    std::vector<std::pair<ConnectionId, wire::Request>> requests_;
    std::vector<ConnectionId> disconnected_;
    std::vector<std::thread::id> threads_;
};

// A temporary folder removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

struct Certificate {
    std::string cert_file;
    std::string key_file;
};
// A self-signed certificate for localhost and 127.0.0.1, made with the openssl command line.
std::optional<Certificate> MakeSelfSignedCertificate(const std::filesystem::path& dir, const std::string& name = "server");

} // namespace orvel::net::test
