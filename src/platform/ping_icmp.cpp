// ICMP echo over a datagram ICMP socket, or a raw one when datagram ICMP is not allowed.
#include "platform/log.h"
#include "platform/ping.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orvel {

namespace {

constexpr std::size_t kEchoPayloadBytes = 32;
constexpr std::size_t kIcmpHeaderBytes = 8;
constexpr std::size_t kMaxReplyBytes = 1500;
constexpr int kMaxPacketsPerPoll = 32; // a raw socket sees every ICMP packet of the host
constexpr std::uint8_t kEchoRequest = 8;
constexpr std::uint8_t kEchoReply = 0;

// Ones' complement sum over big-endian 16-bit words, with an odd last byte taken as the high half
// of a word. Carries above 16 bits are added back in: 0xf000 + 0x2003 = 0x11003 folds to 0x1004,
// and the result is its complement, 0xeffb.
std::uint16_t Checksum(const std::uint8_t* data, std::size_t size) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < size; i += 2)
        sum += static_cast<std::uint32_t>(data[i] << 8 | data[i + 1]);
    if (size % 2 != 0) sum += static_cast<std::uint32_t>(data[size - 1] << 8);
    while (sum >> 16 != 0)
        sum = (sum & 0xffff) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum);
}

// Shared by all requests so that pings pending at once to the same host carry different sequence
// numbers; it wraps to 0 after 65535.
std::atomic<std::uint16_t> g_next_sequence{1};

// One echo and its socket. The constructor sends, IsDone polls for the reply, and Finish or the
// destructor closes the descriptor. A failure during sending leaves the object already done, with
// the reason in Error().
class IcmpPingRequest final : public PingRequest {
  public:
    IcmpPingRequest(const std::string& host, int timeout_ms) : host_(host), timeout_(timeout_ms) { Send(); }
    ~IcmpPingRequest() override {
        if (fd_ >= 0) ::close(fd_);
    }
    // A copy would hold the same descriptor and close it a second time.
    IcmpPingRequest(const IcmpPingRequest&) = delete;
    IcmpPingRequest& operator=(const IcmpPingRequest&) = delete;

    bool IsDone() override {
        if (done_) return true;
        std::uint8_t buffer[kMaxReplyBytes];
        // The cap bounds the work of one frame. Unrelated packets are read and discarded, and what
        // remains in the socket is left for the next call. An interrupted receive also uses up one
        // round.
        for (int i = 0; i < kMaxPacketsPerPoll; ++i) {
            sockaddr_in from{};
            socklen_t from_size = sizeof from;
            const ssize_t n = ::recvfrom(fd_, buffer, sizeof buffer, MSG_DONTWAIT,
                                         reinterpret_cast<sockaddr*>(&from), &from_size);
            if (n < 0) {
                if (errno == EINTR) continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK) break;
                return Fail(std::string("receive failed: ") + std::strerror(errno));
            }
            if (IsOurReply(buffer, static_cast<std::size_t>(n), from)) {
                // Measured when the poll finds the reply, so waiting between frames counts too.
                // Fractions are cut: 0.9 ms gives 0, which is a valid time, unlike -1.
                const auto elapsed = std::chrono::steady_clock::now() - sent_at_;
                time_ms_ =
                    static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
                return Finish();
            }
        }
        // Checked after reading, so a reply found in this poll counts even when the limit has
        // already passed.
        if (std::chrono::steady_clock::now() - sent_at_ > timeout_)
            return Fail("no answer from " + host_ + " within " + std::to_string(timeout_.count()) + " ms");
        return false;
    }

    int TimeMs() const override { return time_ms_; }
    const std::string& Error() const override { return error_; }

  private:
    void Send() {
        // The address is checked before a socket is opened, so this failure has no descriptor to
        // close. The quoted text is cut to 64 characters to keep the log line short.
        if (::inet_pton(AF_INET, host_.c_str(), &target_.sin_addr) != 1) {
            Fail("not an IPv4 address: \"" + host_.substr(0, 64) + "\"");
            return;
        }
        target_.sin_family = AF_INET;
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMP);
        if (fd_ < 0) {
            // Saved because the second socket call may overwrite errno, and the message reports
            // both reasons.
            const int dgram_errno = errno;
            fd_ = ::socket(AF_INET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMP);
            if (fd_ < 0) {
                Fail(std::string("cannot open an ICMP socket: datagram ICMP is not allowed for this group "
                                 "(net.ipv4.ping_group_range; ") +
                     std::strerror(dgram_errno) + ") and a raw socket needs root or CAP_NET_RAW (" +
                     std::strerror(errno) + ")");
                return;
            }
            raw_ = true;
        }
        sequence_ = g_next_sequence.fetch_add(1);
        // Keeps the low 16 bits, all the header field can hold: process id 70000 becomes 4464.
        // IsOurReply compares against this same shortened value.
        identifier_ = static_cast<std::uint16_t>(::getpid());
        std::uint8_t packet[kIcmpHeaderBytes + kEchoPayloadBytes] = {};
        packet[0] = kEchoRequest;
        packet[4] = static_cast<std::uint8_t>(identifier_ >> 8); // a datagram socket puts its own id here
        packet[5] = static_cast<std::uint8_t>(identifier_);
        packet[6] = static_cast<std::uint8_t>(sequence_ >> 8);
        packet[7] = static_cast<std::uint8_t>(sequence_);
        for (std::size_t i = 0; i < kEchoPayloadBytes; ++i)
            packet[kIcmpHeaderBytes + i] = static_cast<std::uint8_t>('a' + i % 26);
        // Computed while bytes 2 and 3 are still zero, as the ICMP checksum requires, and after
        // all other bytes are in place. Changing the packet later would invalidate it.
        const std::uint16_t sum = Checksum(packet, sizeof packet);
        packet[2] = static_cast<std::uint8_t>(sum >> 8);
        packet[3] = static_cast<std::uint8_t>(sum);
        // Taken before sending so that the send itself is part of the round trip.
        sent_at_ = std::chrono::steady_clock::now();
        if (::sendto(fd_, packet, sizeof packet, 0, reinterpret_cast<const sockaddr*>(&target_),
                     sizeof target_) < 0)
            Fail("cannot send an echo to " + host_ + ": " + std::strerror(errno));
    }

    // Filters by sender, type, code and sequence, plus the identifier on a raw socket, and checks
    // lengths before reading the header fields.
    bool IsOurReply(const std::uint8_t* data, std::size_t size, const sockaddr_in& from) const {
        if (from.sin_addr.s_addr != target_.sin_addr.s_addr) return false;
        if (raw_) { // a raw socket hands over the IP header too
            if (size < 20) return false;
            // The low four bits give the IP header length in 32-bit words: a first byte of 0x45
            // means 5 * 4 = 20 bytes, so the ICMP header starts at offset 20 and at least 28 bytes
            // are needed.
            const std::size_t header = static_cast<std::size_t>(data[0] & 0x0f) * 4;
            if (header < 20 || size < header + kIcmpHeaderBytes) return false;
            data += header;
            size -= header;
        }
        if (size < kIcmpHeaderBytes || data[0] != kEchoReply || data[1] != 0) return false;
        const auto sequence = static_cast<std::uint16_t>(data[6] << 8 | data[7]);
        if (sequence != sequence_) return false;
        if (!raw_) return true; // the kernel matched the identifier for us
        return static_cast<std::uint16_t>(data[4] << 8 | data[5]) == identifier_;
    }

    bool Finish() {
        done_ = true;
        // Resetting fd_ after closing keeps the destructor from closing a number that may by then
        // belong to another open file.
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        return true;
    }

    // Returns true through Finish because a failed request counts as done, which lets IsDone
    // return this result directly.
    bool Fail(std::string why) {
        error_ = std::move(why);
        time_ms_ = -1;
        LogWarning("ping: " + error_);
        return Finish();
    }

    std::string host_;
    std::chrono::milliseconds timeout_;
    sockaddr_in target_{};
    int fd_ = -1;
    bool raw_ = false;
    std::uint16_t identifier_ = 0;
    std::uint16_t sequence_ = 0;
    std::chrono::steady_clock::time_point sent_at_{};
    bool done_ = false;
    int time_ms_ = -1;
    std::string error_;
};

class IcmpPingService final : public PingService {
  public:
    // Zero or a negative timeout becomes 5000 ms.
    explicit IcmpPingService(int timeout_ms) : timeout_ms_(timeout_ms > 0 ? timeout_ms : 5000) {}
    std::unique_ptr<PingRequest> Start(const std::string& host) override {
        return std::make_unique<IcmpPingRequest>(host, timeout_ms_);
    }

  private:
    int timeout_ms_;
};

} // namespace

std::unique_ptr<PingService> MakeIcmpPingService(int timeout_ms) {
    return std::make_unique<IcmpPingService>(timeout_ms);
}

} // namespace orvel
