// The messaging client: one connection to a server application, polled by its owner.
// Service() sends what is queued and calls the listener (debug lines, status changes,
// responses, events) on the caller's thread, inside that call and nowhere else. A peer may use
// threads of its own for the socket, but never calls the listener from them.
// Every end of a connection, a failed connect included, is reported as StatusCode::Disconnect
// exactly once, after any more specific status.
#pragma once

#include "protocol/param_table.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace orvel::net {

enum class StatusCode : int {
    ExceptionOnConnect = 1023,
    Connect = 1024,
    Disconnect = 1025,
    Exception = 1026,
    TimeoutDisconnect = 1040,
    DisconnectByServer = 1041,
    DisconnectByServerUserLimit = 1042,
    DisconnectByServerLogic = 1043,
    EncryptionEstablished = 1048,
    EncryptionFailedToEstablish = 1049,
};
// The library's own name for a status ("Exception", "TimeoutDisconnect", ...).
const char* ToString(StatusCode code);

enum class DebugLevel { Error, Warning, Info, All };

enum class PeerState { Disconnected, Connecting, Connected, Disconnecting };

struct OperationResponse {
    std::uint8_t OperationCode = 0;
    std::int16_t ReturnCode = 0;
    std::string DebugMessage;
    ParamTable Parameters;
};

struct EventData {
    std::uint8_t Code = 0;
    ParamTable Parameters;
};

class PeerListener {
public:
    virtual ~PeerListener() = default;
    virtual void DebugReturn(DebugLevel level, const std::string& message) = 0;
    virtual void OnStatusChanged(StatusCode statusCode) = 0;
    virtual void OnOperationResponse(const OperationResponse& response) = 0;
    virtual void OnEvent(const EventData& event) = 0;
};

class ClientPeer {
public:
    virtual ~ClientPeer() = default;
    // "host:port", "[v6]:port" or "tls://host:port". False when the request is refused at once
    // (already connecting or connected, address that does not parse); the outcome of an accepted
    // request arrives later as status changes.
    virtual bool Connect(std::string_view address, std::string_view application) = 0;
    virtual void Service() = 0;
    virtual void Disconnect() = 0;
    // Queues an operation; false (and nothing queued) unless connected.
    virtual bool OpCustom(std::uint8_t operation, const ParamTable& parameters, bool reliable) = 0;
    virtual PeerState State() const = 0;
    // The last round trip of a PING and its PONG on this connection, in milliseconds; negative
    // before the first one (and for peers that do not measure it).
    virtual double RoundTripMs() const { return -1.0; }
};

} // namespace orvel::net
