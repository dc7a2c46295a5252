// Private to src/net: the frames waiting to go out on one connection, written in batches, with a
// byte count (queued plus in flight) for the outbound limit and an optional end of our direction
// once everything is out. Owned by one connection object and used only on its executor.
#pragma once

#include "net/detail/stream.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

namespace orvel::net::detail {

class OutboundQueue {
public:
    static constexpr std::size_t kMaxBuffersPerWrite = 64;

    // Whether n more bytes stay within the limit; written so the check cannot overflow.
    bool Fits(std::size_t n, std::size_t limit) const { return n <= limit - std::min(queued_, limit); }
    std::size_t queued_bytes() const { return queued_; }

    void Push(std::vector<std::uint8_t> bytes) {
        queued_ += bytes.size();
        pending_.push_back(std::move(bytes));
    }
    // Forgets what has not started to go out.
    void DropPending() {
        for (const auto& b : pending_) queued_ -= b.size();
        pending_.clear();
    }
    // Once the queue is empty, end our direction of the stream.
    void ShutdownWhenEmpty() { shutdown_when_empty_ = true; }

    // Starts the next batched write unless one is in flight; on_done(ec, bytes) runs when it ends,
    // and must call Written() first.
    template <typename Handler> void Write(Stream& stream, Handler&& on_done) {
        if (in_flight_) return;
        if (pending_.empty()) {
            if (shutdown_when_empty_ && !shut_down_) {
                shut_down_ = true;
                stream.ShutdownSend();
            }
            return;
        }
        writing_.clear();
        buffers_.clear();
        while (!pending_.empty() && writing_.size() < kMaxBuffersPerWrite) {
            writing_.push_back(std::move(pending_.front()));
            pending_.pop_front();
        }
        for (const auto& w : writing_) buffers_.push_back(asio::buffer(w));
        in_flight_ = true;
        stream.AsyncWrite(buffers_, std::forward<Handler>(on_done));
    }
    void Written() {
        in_flight_ = false;
        for (const auto& w : writing_) queued_ -= w.size();
        writing_.clear();
    }

private:
    std::deque<std::vector<std::uint8_t>> pending_;
    std::vector<std::vector<std::uint8_t>> writing_;
    std::vector<asio::const_buffer> buffers_;
    std::size_t queued_ = 0;
    bool in_flight_ = false;
    bool shutdown_when_empty_ = false;
    bool shut_down_ = false;
};

} // namespace orvel::net::detail
