/*
 * Turns a connection status code into its enumerator's name. The switch has no default, so a value
 * that matches no case leaves it and yields "Unknown". The pointers refer to string literals, so
 * the caller never frees them.
 */
#include "net/client_peer.h"

namespace orvel::net {

const char* ToString(StatusCode code) {
    switch (code) {
    case StatusCode::ExceptionOnConnect: return "ExceptionOnConnect";
    case StatusCode::Connect: return "Connect";
    case StatusCode::Disconnect: return "Disconnect";
    case StatusCode::Exception: return "Exception";
    case StatusCode::TimeoutDisconnect: return "TimeoutDisconnect";
    case StatusCode::DisconnectByServer: return "DisconnectByServer";
    case StatusCode::DisconnectByServerUserLimit: return "DisconnectByServerUserLimit";
    case StatusCode::DisconnectByServerLogic: return "DisconnectByServerLogic";
    case StatusCode::EncryptionEstablished: return "EncryptionEstablished";
    case StatusCode::EncryptionFailedToEstablish: return "EncryptionFailedToEstablish";
    }
    return "Unknown";
}

} // namespace orvel::net
