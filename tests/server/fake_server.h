// A test double of the transport: records what the handler sends and closes, and queues posted
// functions until the test runs them on its own thread (which then plays the handler strand).
#pragma once

#include "net/server.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

namespace orvel::server::testing {

class FakeServer final : public net::Server {
public:
    struct Sent {
        net::ConnectionId id;
        wire::Frame frame;
    };

    std::uint16_t port() const override { return 0; }
    void Send(net::ConnectionId id, wire::Frame frame) override {
        std::lock_guard lock(mutex_);
        sent_.push_back({id, std::move(frame)});
    }
    void Close(net::ConnectionId id, wire::ByeReason reason) override {
        std::lock_guard lock(mutex_);
        closed_.push_back({id, reason});
    }
    void SetLoggedIn(net::ConnectionId id, bool logged_in) override {
        std::lock_guard lock(mutex_);
        logged_in_.push_back({id, logged_in});
    }
    void Post(std::function<void()> fn) override {
        {
            std::lock_guard lock(mutex_);
            posted_.push_back(std::move(fn));
        }
        cv_.notify_all();
    }
    std::size_t connection_count() const override { return 0; }

    // Runs posted functions until none is queued and none arrives within the grace period
    // (worker jobs post when they finish). Returns how many ran.
    std::size_t Drain(std::chrono::milliseconds grace = std::chrono::milliseconds(50),
                      std::size_t expect_at_least = 0, std::chrono::seconds limit = std::chrono::seconds(30)) {
        std::size_t ran = 0;
        const auto give_up = std::chrono::steady_clock::now() + limit;
        while (true) {
            std::function<void()> fn;
            {
                std::unique_lock lock(mutex_);
                const auto wait = ran < expect_at_least ? std::chrono::steady_clock::duration(give_up - std::chrono::steady_clock::now())
                                                        : std::chrono::steady_clock::duration(grace);
                if (!cv_.wait_for(lock, wait, [this] { return !posted_.empty(); })) return ran;
                fn = std::move(posted_.front());
                posted_.pop_front();
            }
            fn();
            ++ran;
        }
    }

    std::vector<Sent> TakeSent() {
        std::lock_guard lock(mutex_);
        std::vector<Sent> out;
        out.swap(sent_);
        return out;
    }
    std::vector<std::pair<net::ConnectionId, wire::ByeReason>> closed() {
        std::lock_guard lock(mutex_);
        return closed_;
    }

    std::vector<std::pair<net::ConnectionId, bool>> logged_in() {
        std::lock_guard lock(mutex_);
        return logged_in_;
    }

private:
    std::mutex mutex_;
    std::vector<std::pair<net::ConnectionId, bool>> logged_in_;
    std::condition_variable cv_;
    std::vector<Sent> sent_;
    std::vector<std::pair<net::ConnectionId, wire::ByeReason>> closed_;
    std::deque<std::function<void()>> posted_;
};

} // namespace orvel::server::testing
