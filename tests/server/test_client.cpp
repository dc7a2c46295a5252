/*
 * Drives one TCP connection to the server from a single thread. Outgoing frames are encoded and
 * written by SendRaw; incoming bytes go through decoder_, and Next takes whole frames out of it.
 * WaitResponse and WaitClosed are loops over Next that hand it the time still left, so skipped
 * frames do not extend the wait. fd_ is -1 whenever there is no connection, and the loops rely on
 * that to stop.
 */
#include "test_client.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orvel::server::testing {

TestClient::~TestClient() { Disconnect(); }

void TestClient::Disconnect() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    // Half a frame left from the old connection would otherwise be read as the start of the next
    // one's stream.
    decoder_ = wire::FrameDecoder();
}

bool TestClient::Connect(std::uint16_t port, bool hello) {
    Disconnect();
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return false;
    const int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        Disconnect();
        return false;
    }
    if (!hello) return true;
    if (!SendFrame(wire::Hello{wire::kProtocolVersion, wire::kGameApplication})) return false;
    auto f = Next();
    return f && std::holds_alternative<wire::Welcome>(*f);
}

bool TestClient::SendRaw(const std::vector<std::uint8_t>& bytes) {
    std::size_t sent = 0;
    while (fd_ >= 0 && sent < bytes.size()) {
        // send may take only part of the bytes, so the loop continues from sent. Without
        // MSG_NOSIGNAL, writing to a connection the server has closed would raise SIGPIPE and end
        // the whole test process.
        const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    return fd_ >= 0;
}

bool TestClient::SendFrame(const wire::Frame& frame) {
    std::vector<std::uint8_t> bytes;
    if (!wire::EncodeFrame(frame, bytes)) return false;
    return SendRaw(bytes);
}

bool TestClient::SendRequest(Request op, const ParamTable& params) {
    return SendFrame(wire::Request{static_cast<std::uint8_t>(op), false, params});
}

std::optional<wire::Frame> TestClient::Next(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (fd_ >= 0) {
        wire::Frame f;
        // The decoder is asked before the clock and the socket: one recv can bring several frames,
        // and those already here are returned without waiting.
        const auto status = decoder_.Next(f);
        if (status == wire::FrameDecoder::Status::Error) return std::nullopt;
        if (status == wire::FrameDecoder::Status::Ready) {
            if (auto* ping = std::get_if<wire::Ping>(&f)) {
                // The answer goes out only while some test code is inside Next; a client that is
                // not reading answers no pings.
                SendFrame(wire::Pong{ping->value});
                continue;
            }
            return f;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd p{fd_, POLLIN, 0};
        const int r = ::poll(&p, 1, static_cast<int>(left.count()));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return std::nullopt;
        std::uint8_t buffer[65536];
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            // End of stream and a failed read both drop the connection, which is how WaitClosed
            // tells them from a timeout, where fd_ stays open.
            Disconnect();
            return std::nullopt;
        }
        decoder_.Feed(buffer, static_cast<std::size_t>(n));
    }
    return std::nullopt;
}

std::optional<wire::Response> TestClient::WaitResponse(Request op, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        auto f = Next(left);
        if (!f) return std::nullopt;
        // Frames that do not match are discarded, so an event that arrives before the response
        // cannot be read afterwards.
        if (auto* r = std::get_if<wire::Response>(&*f); r && r->operation == static_cast<std::uint8_t>(op))
            return std::move(*r);
    }
}

std::optional<wire::Response> TestClient::Call(Request op, const ParamTable& params, std::chrono::milliseconds timeout) {
    if (!SendRequest(op, params)) return std::nullopt;
    return WaitResponse(op, timeout);
}

bool TestClient::WaitClosed(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (fd_ >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        auto f = Next(left);
        // BYE counts as closed although fd_ is still open here; an end of stream instead leaves
        // the loop through fd_.
        if (f && std::holds_alternative<wire::Bye>(*f)) return true;
        if (!f && fd_ >= 0 && std::chrono::steady_clock::now() >= deadline) return false;
    }
    return true;
}

} // namespace orvel::server::testing
