// The TCP (and TLS) client peer: CreateTcpClientPeer builds the ClientPeer that the session and
// the tools use. The peer owns one network thread (an asio loop), or shares a NetworkLoop's, that
// connects, reads, decodes and writes; it never calls the listener. What it produces waits in a queue until the owner's
// Service() delivers it, on the owner's thread, at most max_dispatch_per_service callbacks per
// call. The listener must outlive the peer; destroying the peer says BYE to the server and joins
// the network thread without any further callback. The peer itself is not thread-safe: Connect,
// Service, Disconnect, OpCustom and State belong to one thread.
#pragma once

#include "net/client_peer.h"
#include "protocol/wire.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace orvel::net {

struct ClientOptions {
    double ping_interval_seconds = 1;            // PING once nothing was sent for this long
    double silence_timeout_seconds = 10;         // nothing received for this long: 1040, then 1025
    double connect_timeout_seconds = 10;         // name lookup plus TCP connect: 1023, then 1025
    double close_timeout_seconds = 1;            // after our BYE, how long the server has to close
    std::uint32_t max_frame_length = wire::kMaxFrameLength;
    std::size_t max_outbound_bytes = 8u << 20;   // a server that does not read: 1026, then 1025
    std::size_t max_dispatch_per_service = 256;  // callbacks delivered by one Service() call
    bool tls_verify_peer = true;                 // check the server's certificate and host name
    std::string tls_ca_file;                     // PEM trust anchors; empty: the system's store
};

std::unique_ptr<ClientPeer> CreateTcpClientPeer(PeerListener& listener, ClientOptions options = {});

// One network thread shared by many peers (the load-test bots run thousands on one). Peers made
// on it keep their own inbox and Service() as above; the loop's thread only reads and writes
// sockets. The loop lives until its last peer and its last holder are gone; its destruction waits
// for the connections being closed, as a peer's own does.
class NetworkLoop {
public:
    static std::shared_ptr<NetworkLoop> Start();
    virtual ~NetworkLoop() = default;
};

std::unique_ptr<ClientPeer> CreateTcpClientPeer(PeerListener& listener, ClientOptions options,
                                                std::shared_ptr<NetworkLoop> loop);

} // namespace orvel::net
