// The server side of the messaging library: an acceptor with per-connection decoding, a bounded
// outbound queue per connection, application names, a connection limit and optional TLS.
//
// Threads: network threads read and write sockets and decode frames. The handler is called on
// one handler strand, one call at a time, never on a network thread, so a handler may block
// briefly (storage) without stalling sockets. Send, Close and Post may be called from any thread.
// A ConnectionId is never reused within one Server; sending to a closed id is ignored.
#pragma once

#include "protocol/wire.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orvel::net {

using ConnectionId = std::uint64_t;

struct ServerConfig {
    std::string listen = "127.0.0.1:5055";          // HOST:PORT; port 0 picks a free one
    std::vector<std::string> applications{"OrvelGame"}; // HELLO names accepted; others get BYE 4
    std::size_t max_connections = 1000;             // beyond it a new client gets BYE 2; also the bound on
                                                    // sockets that have not said HELLO yet (more are closed at once)
    std::size_t max_connections_per_address = 64;  // sockets open at once from one client address; more are closed
    std::size_t max_connections_without_login = 500; // past HELLO and not logged in; the next HELLO gets BYE 2
    std::uint32_t max_frame_length = wire::kMaxFrameLength;
    std::size_t max_outbound_bytes = 8u << 20;      // a client that does not read is dropped with BYE 3
    std::size_t max_outbound_bytes_without_login = 64u << 10; // the same for a client not logged in
    std::size_t max_frames_per_read = 256;          // bounded work per socket read
    std::size_t max_pending_requests = 1024;        // waiting for the handler; beyond it BYE 3
    double silence_timeout_seconds = 10;            // nothing received for this long: dropped
    double ping_interval_seconds = 4;               // PING once nothing was sent for this long (after WELCOME); well
                                                    // within the client's 10 s silence limit
    double hello_timeout_seconds = 5;               // no complete HELLO this long after accept: closed
    double login_timeout_seconds = 300;             // not logged in this long after HELLO: BYE 3
    double frame_timeout_seconds = 20;              // a frame begun must be complete within this: BYE 3
    std::size_t descriptor_headroom = 16;           // descriptors kept free under the process limit; sockets beyond get BYE 2
    double trim_interval_seconds = 5;               // memory freed by closed connections goes back this often
    double log_interval_seconds = 1;                // a repeated refusal (same cause) is logged once per interval
    std::string tls_cert_file;                      // both set: TLS on every connection
    std::string tls_key_file;
    // Two keep up with the most a client fleet asks on two cores; one alone costs less CPU at a
    // steady rate (no wake-ups between network threads) but saturates sooner.
    int network_threads = 2;
    double close_timeout_seconds = 2;               // after our BYE, how long the peer has to close its side
};

class ServerHandler {
public:
    virtual ~ServerHandler() = default;
    // After a valid HELLO with an accepted application name (WELCOME already sent).
    virtual void OnConnected(ConnectionId id, const std::string& application, const std::string& remote_address) = 0;
    virtual void OnRequest(ConnectionId id, wire::Request request) = 0;
    // Once per connection that was reported connected, whatever ended it.
    virtual void OnDisconnected(ConnectionId id) = 0;
};

class Server {
public:
    // Binds and starts the network threads; null with error set when it cannot listen.
    static std::unique_ptr<Server> Start(const ServerConfig& config, ServerHandler& handler, std::string& error);
    virtual ~Server() = default; // stops: closes every connection with BYE 1, joins its threads

    virtual std::uint16_t port() const = 0;
    virtual void Send(ConnectionId id, wire::Frame frame) = 0;
    virtual void Close(ConnectionId id, wire::ByeReason reason) = 0;
    // The handler says whether a connection is logged in. One that is not has a deadline to log
    // in, a smaller outbound limit and a bounded share of the connection slots.
    virtual void SetLoggedIn(ConnectionId id, bool logged_in) = 0;
    // Runs a function on the handler strand (for work finished elsewhere, such as password hashing).
    virtual void Post(std::function<void()> fn) = 0;
    virtual std::size_t connection_count() const = 0;
};

} // namespace orvel::net
