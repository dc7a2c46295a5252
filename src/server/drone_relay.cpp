/*
 * Passes telemetry and pictures from joined senders to all joined viewers, and shares out a
 * server's connections among handlers by application name. A connection must first send Join to
 * get a role. A sender's later requests go from OnRequest through EventFor, which checks them and
 * shapes the event that each viewer receives; whatever is turned down is logged and answered by
 * Refuse. DroneRelay keeps its per-connection state in peers_, while ApplicationRouter remembers
 * which handler each connection belongs to.
 */
#include "server/drone_relay.h"

#include "platform/log.h"
#include "protocol/drone_codes.h"

#include <sodium.h>

#include <thread>

namespace orvel::server {

namespace {

using drone::DroneKey;
using drone::DroneRequest;

bool IsLoopback(const std::string& remote) {
    // rfind with position 0 tests only the start of the text, so whatever follows the prefix does
    // not matter. The last form is an IPv4 loopback address written as IPv6.
    return remote.rfind("127.", 0) == 0 || remote.rfind("[::1]", 0) == 0 || remote.rfind("::1", 0) == 0 ||
           remote.rfind("[::ffff:127.", 0) == 0;
}

bool HasDouble(const ParamTable& p, DroneKey key) { return p.Get<double>(key).has_value(); }

// The event a viewer hears for a sender's request, or nothing when the request lacks what the
// viewer reads (why says what).
std::optional<wire::Event> EventFor(const wire::Request& request, std::string& why) {
    const ParamTable& p = request.params;
    wire::Event event;
    // Viewers get the event under the same number as the sender's operation.
    event.code = request.operation;
    // Most cases only set why when something is missing; a request that passes them is copied
    // whole at the end.
    switch (static_cast<DroneRequest>(request.operation)) {
    case DroneRequest::Altitude:
        if (!HasDouble(p, DroneKey::Altitude)) why = "altitude needs a float64 under key 1";
        break;
    case DroneRequest::Attitude:
        if (!HasDouble(p, DroneKey::Yaw) || !HasDouble(p, DroneKey::Pitch) || !HasDouble(p, DroneKey::Roll))
            why = "attitude needs float64 values under keys 2, 3 and 4";
        break;
    case DroneRequest::Location:
        if (!HasDouble(p, DroneKey::Latitude) || !HasDouble(p, DroneKey::Longitude))
            why = "location needs float64 values under keys 5 and 6";
        break;
    case DroneRequest::Video:
        if (!p.GetPtr<Bytes>(DroneKey::Video_Bytes)) why = "video needs bytes under key 8";
        break;
    case DroneRequest::Image: {
        // An image part is rebuilt key by key because its id changes type, and it returns early so
        // that the copy at the end does not put the GUID back.
        const Guid* id = p.GetPtr<Guid>(DroneKey::Image_ID);
        const auto index = p.Get<std::int32_t>(DroneKey::Part_Index);
        const auto count = p.Get<std::int32_t>(DroneKey::Parts_Count);
        const Bytes* bytes = p.GetPtr<Bytes>(DroneKey::Video_Bytes);
        if (!id || !index || !count || !bytes) {
            why = "an image part needs a GUID (9), its index (10), the part count (11) and bytes (8)";
            break;
        }
        // The index counts from 0: with 3 parts, 0, 1 and 2 pass and 3 is refused.
        if (*count < 1 || *count > drone::kMaxImageParts || *index < 0 || *index >= *count) {
            why = "image part index " + std::to_string(*index) + " of " + std::to_string(*count) + " is out of range";
            break;
        }
        // Viewers read the id as text.
        event.params.Set(DroneKey::Image_ID, id->ToString());
        event.params.Set(DroneKey::Part_Index, *index);
        event.params.Set(DroneKey::Parts_Count, *count);
        event.params.Set(DroneKey::Video_Bytes, *bytes);
        return event;
    }
    default:
        why = "unknown drone operation " + std::to_string(request.operation);
        break;
    }
    if (!why.empty()) return std::nullopt;
    // The sender's table goes on as it came, including keys that were not checked.
    event.params = p;
    return event;
}

} // namespace

void DroneRelay::OnConnected(net::ConnectionId id, const std::string&, const std::string& remote_address) {
    // Indexing creates the peer's entry. The address is judged now because Join is not given it.
    peers_[id].loopback = IsLoopback(remote_address);
}

void DroneRelay::OnDisconnected(net::ConnectionId id) { peers_.erase(id); }

std::size_t DroneRelay::viewer_count() const {
    std::size_t count = 0;
    // The comparison adds 1 for a viewer and 0 for anyone else.
    for (const auto& [id, peer] : peers_) count += peer.role == Role::Viewer;
    return count;
}

void DroneRelay::OnRequest(net::ConnectionId id, wire::Request request) {
    while (!server_.load()) std::this_thread::yield(); // only in the moment between Start and Attach
    auto found = peers_.find(id);
    if (found == peers_.end()) return;
    Peer& peer = found->second;
    // Handled before the role check, since a connection has no sender role until it has joined.
    if (request.operation == static_cast<std::uint8_t>(DroneRequest::Join)) {
        Join(id, peer, request.params);
        return;
    }
    if (peer.role != Role::Sender) {
        Refuse(id, peer, request.operation, "only a joined sender may send telemetry and pictures");
        return;
    }
    std::string why;
    auto event = EventFor(request, why);
    if (!event) {
        Refuse(id, peer, request.operation, why);
        return;
    }
    // Each viewer is sent its own copy of the event. With no viewers the request is dropped
    // without an answer.
    for (const auto& [viewer_id, viewer] : peers_)
        if (viewer.role == Role::Viewer) server_.load()->Send(viewer_id, wire::Frame{*event});
}

void DroneRelay::Join(net::ConnectionId id, Peer& peer, const ParamTable& p) {
    // An absent role is an empty optional, equal to neither constant, so it ends in the refusal
    // below. A refused join leaves the peer's earlier role as it was.
    const auto role = p.Get<std::int32_t>(DroneKey::Role);
    if (role == drone::kRoleViewer) {
        peer.role = Role::Viewer;
    } else if (role == drone::kRoleSender) {
        // Without a configured key the remote address decides; with one, the key decides and
        // loopback gives no exemption.
        if (config_.sender_key.empty()) {
            if (!peer.loopback) {
                Refuse(id, peer, 1, "senders are taken from loopback only while no sender key is set");
                return;
            }
        } else {
            // The lengths are compared first because sodium_memcmp reads the same number of bytes
            // from both sides. It takes the same time wherever the keys differ.
            const std::string* key = p.GetPtr<std::string>(DroneKey::Sender_Key);
            if (!key || key->size() != config_.sender_key.size() ||
                sodium_memcmp(key->data(), config_.sender_key.data(), key->size()) != 0) {
                Refuse(id, peer, 1, "a sender's join without the relay's sender key");
                return;
            }
        }
        peer.role = Role::Sender;
    } else {
        Refuse(id, peer, 1, "join needs role 1 (viewer) or 2 (sender) under key 7");
        return;
    }
    // A joined viewer or sender is this application's logged-in client: no login deadline, and
    // the outbound limit of a player (a viewer hears a stream of pictures).
    server_.load()->SetLoggedIn(id, true);
    // An accepted join is answered under its own operation number, after the role is set.
    wire::Response answer;
    answer.operation = static_cast<std::uint8_t>(DroneRequest::Join);
    server_.load()->Send(id, wire::Frame{std::move(answer)});
}

void DroneRelay::Refuse(net::ConnectionId id, Peer& peer, std::uint8_t operation, const std::string& why) {
    // Only the log is limited, to a set number of lines per connection; every refusal is still
    // answered.
    if (peer.refusals < config_.max_logged_refusals)
        LogWarning("drone relay: connection " + std::to_string(id) + " operation " + std::to_string(operation) +
                   " refused: " + why);
    // The count stops at INT32_MAX so that it cannot overflow.
    if (peer.refusals < INT32_MAX) ++peer.refusals;
    wire::Response answer;
    answer.operation = operation;
    answer.return_code = -1;
    answer.debug_message = why;
    server_.load()->Send(id, wire::Frame{std::move(answer)});
}

void ApplicationRouter::OnConnected(net::ConnectionId id, const std::string& application,
                                    const std::string& remote_address) {
    auto found = handlers_.find(application);
    if (found == handlers_.end()) return; // the listener accepts only the names it was given
    // Later calls carry only the connection id, so the handler chosen by name is remembered here.
    connections_[id] = found->second;
    found->second->OnConnected(id, application, remote_address);
}

void ApplicationRouter::OnRequest(net::ConnectionId id, wire::Request request) {
    // A connection that was never assigned a handler is ignored.
    if (auto found = connections_.find(id); found != connections_.end()) found->second->OnRequest(id, std::move(request));
}

void ApplicationRouter::OnDisconnected(net::ConnectionId id) {
    auto found = connections_.find(id);
    if (found == connections_.end()) return;
    // The pointer is copied out first because erase makes found invalid.
    net::ServerHandler* handler = found->second;
    connections_.erase(found);
    handler->OnDisconnected(id);
}

} // namespace orvel::server
