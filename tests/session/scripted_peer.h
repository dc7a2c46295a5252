// A scripted messaging client for scene tests: records every connect and every request, and
// delivers the statuses, responses and events a test queues on the next Service() call, in the
// order they were queued (as the real client does, on the caller's thread).
#pragma once

#include "net/client_peer.h"

#include <deque>
#include <string>
#include <variant>
#include <vector>

namespace orvel::test {

struct SentRequest {
    std::uint8_t operation;
    ParamTable parameters;
    bool reliable;
};

class ScriptedPeer final : public net::ClientPeer {
public:
    explicit ScriptedPeer(net::PeerListener& listener) : listener_(listener) {}

    bool Connect(std::string_view address, std::string_view application) override {
        connects.push_back({std::string(address), std::string(application)});
        if (refuse_connects) return false; // refused outright, as for an address that does not parse
        state_ = net::PeerState::Connecting;
        return true;
    }
    void Service() override {
        ++service_calls;
        std::deque<Item> items;
        items.swap(queue_);
        for (auto& item : items) {
            if (auto* status = std::get_if<net::StatusCode>(&item)) {
                if (*status == net::StatusCode::Connect) state_ = net::PeerState::Connected;
                if (*status == net::StatusCode::Disconnect) state_ = net::PeerState::Disconnected;
                listener_.OnStatusChanged(*status);
            } else if (auto* response = std::get_if<net::OperationResponse>(&item)) {
                listener_.OnOperationResponse(*response);
            } else {
                listener_.OnEvent(std::get<net::EventData>(item));
            }
        }
    }
    void Disconnect() override {
        ++disconnect_calls;
        state_ = net::PeerState::Disconnected;
    }
    bool OpCustom(std::uint8_t operation, const ParamTable& parameters, bool reliable) override {
        if (state_ != net::PeerState::Connected) {
            ++refused_requests;
            return false;
        }
        sent.push_back({operation, parameters, reliable});
        return true;
    }
    net::PeerState State() const override { return state_; }

    // [SECTION] scripting
    void QueueStatus(net::StatusCode status) { queue_.emplace_back(status); }
    void QueueResponse(std::uint8_t operation, std::int16_t return_code, ParamTable parameters = {}) {
        queue_.emplace_back(net::OperationResponse{operation, return_code, "", std::move(parameters)});
    }
    void QueueEvent(std::uint8_t code, ParamTable parameters = {}) {
        queue_.emplace_back(net::EventData{code, std::move(parameters)});
    }
    // Requests of one operation, in the order sent.
    std::vector<SentRequest> SentOf(std::uint8_t operation) const {
        std::vector<SentRequest> found;
        for (const auto& request : sent)
            if (request.operation == operation) found.push_back(request);
        return found;
    }

    struct ConnectCall {
        std::string address;
        std::string application;
    };
    std::vector<ConnectCall> connects;
    bool refuse_connects = false;
    std::vector<SentRequest> sent;
    int service_calls = 0;
    int disconnect_calls = 0;
    int refused_requests = 0;

private:
    using Item = std::variant<net::StatusCode, net::OperationResponse, net::EventData>;
    net::PeerListener& listener_;
    std::deque<Item> queue_;
    net::PeerState state_ = net::PeerState::Disconnected;
};

} // namespace orvel::test
