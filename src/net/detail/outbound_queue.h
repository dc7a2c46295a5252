// Private to src/net: the frames waiting to go out on one connection, written in batches, with a
// count of the memory they hold (queued plus in flight) for the outbound limit and an optional
// end of our direction once everything is out. Small frames are copied into the tail of the
// last waiting buffer instead of each keeping its own allocation, so a flood of PONGs costs
// its bytes, not a heap block per frame. Owned by one connection object and used only on its
// executor.
#pragma once

#include "net/detail/stream.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace orvel::net::detail {

class OutboundQueue {
public:
    static constexpr std::size_t kMaxBuffersPerWrite = 64;
    static constexpr std::size_t kSmallFrame = 1024;      // frames up to this size are coalesced ...
    static constexpr std::size_t kCoalescedBuffer = 16 * 1024; // ... into buffers of at most this size
    static constexpr std::size_t kBufferOverhead = 64;    // the vector and the allocator's header

    // Whether n more bytes stay within the limit; written so the check cannot overflow.
    bool Fits(std::size_t n, std::size_t limit) const { return n <= limit - std::min(held_, limit); }
    // The memory the queue holds: every buffer's capacity and overhead.
    std::size_t queued_bytes() const { return held_; }

    void Push(std::vector<std::uint8_t> bytes) {
        if (bytes.size() <= kSmallFrame && !pending_.empty() && pending_.back().size() + bytes.size() <= kCoalescedBuffer) {
            auto& tail = pending_.back();
            held_ -= tail.capacity();
            if (tail.capacity() < tail.size() + bytes.size())
                tail.reserve(std::min(kCoalescedBuffer, std::max(tail.size() + bytes.size(), 2 * tail.capacity())));
            tail.insert(tail.end(), bytes.begin(), bytes.end());
            held_ += tail.capacity();
            return;
        }
        held_ += Cost(bytes);
        pending_.push_back(std::move(bytes));
    }
    // Forgets what has not started to go out.
    void DropPending() {
        for (const auto& b : pending_) held_ -= Cost(b);
        pending_.clear();
        pending_.shrink_to_fit();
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
        const std::size_t take = std::min(pending_.size(), kMaxBuffersPerWrite);
        for (std::size_t i = 0; i < take; ++i) writing_.push_back(std::move(pending_[i]));
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(take));
        for (const auto& w : writing_) buffers_.push_back(asio::buffer(w));
        in_flight_ = true;
        stream.AsyncWrite(buffers_, std::forward<Handler>(on_done));
    }
    void Written() {
        in_flight_ = false;
        for (const auto& w : writing_) held_ -= Cost(w);
        writing_.clear();
        if (pending_.empty()) { // at rest: no memory kept for the next burst
            writing_.shrink_to_fit();
            buffers_.shrink_to_fit();
            pending_.shrink_to_fit();
        }
    }

private:
    static std::size_t Cost(const std::vector<std::uint8_t>& b) { return b.capacity() + kBufferOverhead; }

    std::vector<std::vector<std::uint8_t>> pending_; // few: small frames are coalesced; empty at rest
    std::vector<std::vector<std::uint8_t>> writing_;
    std::vector<asio::const_buffer> buffers_;
    std::size_t held_ = 0;
    bool in_flight_ = false;
    bool shutdown_when_empty_ = false;
    bool shut_down_ = false;
};

} // namespace orvel::net::detail
