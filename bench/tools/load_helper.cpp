// Helpers of the load run (bench/tools/run_load.sh); not a benchmark of its own.
//   load_helper echo PORT [THREADS]
//     The baseline: a bare epoll server speaking the session framing with no game behind it. HELLO
//     is answered WELCOME, PING is answered PONG, every REQUEST is answered by a RESPONSE with the
//     same operation code, return code 0 and the request's table copied byte for byte (a JoinRace
//     also gets a Join_World answer without zones, so the bots walk). Tables are not decoded.
//   load_helper sign-up PORT OUTBOX EMAIL PASSWORD
//     Registers an account on a server that writes its mails to OUTBOX.
#include "protocol/codes.h"
#include "protocol/wire.h"
#include "session/options.h"
#include "test_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

using namespace orvel;

namespace {

// Two separate tools share this program: an echo server and a one-shot account registration. In
// the echo server each thread runs its own epoll loop and owns its connections, so nothing is
// locked. Received bytes collect in a connection's input buffer, Serve turns whole frames into
// replies in the output buffer, and Flush sends what the socket takes. Leftovers in either buffer
// wait for the next event. The registration path uses a blocking client and reads the mailed code
// from disk.
struct Connection {
    std::vector<std::uint8_t> in, out;
    bool want_out = false;
};

// Little-endian, lowest byte first: 258 becomes 2, 1, 0, 0.
void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void Answer(std::uint8_t operation, const std::uint8_t* table, std::size_t table_size, std::vector<std::uint8_t>& out) {
    // The length leaves out its own four bytes: type, operation, return code (2), debug message
    // length (4) and the table. A two-byte table gives 10, so 14 bytes go out.
    PutU32(out, static_cast<std::uint32_t>(1 + 1 + 2 + 4 + table_size));
    out.push_back(static_cast<std::uint8_t>(wire::FrameType::Response));
    out.push_back(operation);
    out.insert(out.end(), 6, 0); // return code 0, empty debug message
    out.insert(out.end(), table, table + table_size);
}

// Answers every whole frame at the front of c.in; false on a frame the framing does not allow.
bool Serve(Connection& c) {
    // Counts the bytes already served; they are erased once after the loop instead of shifting the
    // buffer for each frame.
    std::size_t at = 0;
    while (c.in.size() - at >= wire::kLengthPrefixSize) {
        const std::uint8_t* p = c.in.data() + at;
        const std::uint32_t length = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
        // A frame needs at least its type byte. Checking the upper bound before waiting for the
        // rest keeps a peer from making the buffer grow without limit.
        if (length == 0 || length > wire::kMaxFrameLength) return false;
        // The frame is incomplete: with length 10 and 9 bytes after the prefix it stays buffered
        // until more arrives.
        if (c.in.size() - at - wire::kLengthPrefixSize < length) break;
        const std::uint8_t* body = p + wire::kLengthPrefixSize + 1;
        const std::size_t body_size = length - 1;
        switch (static_cast<wire::FrameType>(p[4])) {
        case wire::FrameType::Hello:
            PutU32(c.out, 2);
            c.out.push_back(static_cast<std::uint8_t>(wire::FrameType::Welcome));
            c.out.push_back(wire::kProtocolVersion);
            break;
        case wire::FrameType::Ping:
            if (body_size != 4) return false;
            PutU32(c.out, 5);
            c.out.push_back(static_cast<std::uint8_t>(wire::FrameType::Pong));
            c.out.insert(c.out.end(), body, body + 4);
            break;
        case wire::FrameType::Request: {
            // The operation, one byte that is skipped, and at least the two bytes that an empty
            // table takes.
            if (body_size < 4) return false;
            Answer(body[0], body + 2, body_size - 2, c.out);
            if (body[0] == static_cast<std::uint8_t>(Request::JoinRace)) {
                const std::uint8_t empty[2] = {0, 0};
                // Queued after the JoinRace answer, so the client receives the two in that order.
                Answer(static_cast<std::uint8_t>(Request::Join_World), empty, sizeof empty, c.out);
            }
            break;
        }
        case wire::FrameType::Pong: break;
        default: return false; // BYE or a server's frame: close
        }
        at += wire::kLengthPrefixSize + length;
    }
    c.in.erase(c.in.begin(), c.in.begin() + static_cast<std::ptrdiff_t>(at));
    return true;
}

// Writes what it can; false when the connection is gone.
bool Flush(int fd, Connection& c) {
    std::size_t sent = 0;
    while (sent < c.out.size()) {
        const ssize_t n = ::send(fd, c.out.data() + sent, c.out.size() - sent, MSG_NOSIGNAL);
        // A short write just moves the offset. On EAGAIN or EINTR the rest stays in c.out, which
        // makes the caller ask for EPOLLOUT and try again later.
        if (n > 0) sent += static_cast<std::size_t>(n);
        else if (n < 0 && (errno == EAGAIN || errno == EINTR)) break;
        else return false;
    }
    c.out.erase(c.out.begin(), c.out.begin() + static_cast<std::ptrdiff_t>(sent));
    return true;
}

// Runs one independent server loop and does not return. SO_REUSEPORT, set before bind, lets every
// thread listen on the same port, and the kernel spreads new connections among them.
void EchoThread(std::uint16_t port) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    const int one = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener, 4096) != 0) {
        std::fprintf(stderr, "load_helper: cannot listen on 127.0.0.1:%u: %s\n", port, std::strerror(errno));
        std::exit(1);
    }
    const int ep = ::epoll_create1(0);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = listener;
    ::epoll_ctl(ep, EPOLL_CTL_ADD, listener, &ev);
    std::unordered_map<int, Connection> connections;
    std::vector<epoll_event> events(256);
    std::uint8_t buffer[65536];
    // Erasing destroys the Connection, so references and iterators to it are dead afterwards; the
    // caller must go straight on to the next event.
    const auto close_fd = [&](int fd) {
        ::epoll_ctl(ep, EPOLL_CTL_DEL, fd, nullptr);
        ::close(fd);
        connections.erase(fd);
    };
    for (;;) {
        const int n = ::epoll_wait(ep, events.data(), static_cast<int>(events.size()), -1);
        for (int i = 0; i < n; ++i) {
            const int fd = events[static_cast<std::size_t>(i)].data.fd;
            if (fd == listener) {
                // The listener is non-blocking, so this takes every waiting connection and stops
                // at the first error, normally EAGAIN.
                for (;;) {
                    const int c = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK);
                    if (c < 0) break;
                    ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                    epoll_event cev{};
                    cev.events = EPOLLIN;
                    cev.data.fd = c;
                    ::epoll_ctl(ep, EPOLL_CTL_ADD, c, &cev);
                    connections.emplace(c, Connection{});
                }
                continue;
            }
            auto it = connections.find(fd);
            if (it == connections.end()) continue;
            Connection& c = it->second;
            bool ok = true;
            // Hang-ups and errors also go through recv, which then reports the end or the error
            // and leads to the close below.
            if (events[static_cast<std::size_t>(i)].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) {
                // One read per event is enough: epoll is level-triggered here and reports the
                // socket again while data remains.
                const ssize_t r = ::recv(fd, buffer, sizeof buffer, 0);
                if (r > 0) {
                    c.in.insert(c.in.end(), buffer, buffer + r);
                    ok = Serve(c);
                } else if (r == 0 || (errno != EAGAIN && errno != EINTR)) {
                    ok = false;
                }
            }
            // Replies are tried at once, without waiting for EPOLLOUT. A pure EPOLLOUT event also
            // lands here to resume an unfinished write.
            if (ok) ok = Flush(fd, c);
            if (!ok) {
                close_fd(fd);
                continue;
            }
            const bool want_out = !c.out.empty();
            // EPOLLOUT is watched only while output is pending; an idle socket is nearly always
            // writable and would wake the loop endlessly.
            if (want_out != c.want_out) {
                c.want_out = want_out;
                epoll_event cev{};
                cev.events = EPOLLIN | (want_out ? EPOLLOUT : 0u);
                cev.data.fd = fd;
                ::epoll_ctl(ep, EPOLL_CTL_MOD, fd, &cev);
            }
            // Erasing keeps a vector's capacity, so swapping with an empty one gives the memory
            // back. Buffers up to 4096 bytes are kept for reuse.
            if (c.in.empty() && c.in.capacity() > 4096) std::vector<std::uint8_t>().swap(c.in);
            if (c.out.empty() && c.out.capacity() > 4096) std::vector<std::uint8_t>().swap(c.out);
        }
    }
}

std::optional<std::int32_t> MailedCode(const std::filesystem::path& outbox, const std::string& email) {
    // Six digits with no digit on either side: "code 123456." matches, "1234567" does not. Group 2
    // is the code.
    static const std::regex kCode("(^|[^0-9])([0-9]{6})([^0-9]|$)");
    // 500 attempts with 20 ms pauses wait about 10 seconds for the mail, plus the scanning time.
    for (int attempt = 0; attempt < 500; ++attempt) {
        // With an error code the iterator does not throw: an outbox that does not exist yet is an
        // empty listing, tried again.
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(outbox, ec)) {
            if (e.path().extension() != ".eml") continue;
            std::ifstream in(e.path(), std::ios::binary);
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            const auto body = text.find("\r\n\r\n");
            std::smatch m;
            // Only the part from the blank line on is searched, so digits in the headers cannot
            // pass for the code. The match refers into this string, which must outlive it.
            const std::string b = body == std::string::npos ? text : text.substr(body);
            if (text.find("To: " + email + "\r\n") != std::string::npos && std::regex_search(b, m, kCode))
                return std::stoi(m[2].str());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
}

int SignUp(std::uint16_t port, const std::string& outbox, const std::string& email, const std::string& password) {
    server::testing::TestClient c;
    if (!c.Connect(port)) {
        std::fprintf(stderr, "load_helper: no server on port %u\n", port);
        return 1;
    }
    if (!c.Call(Request::EmailVerification, ParamTable().Set(Params::UserEmail, email))) return 1;
    const auto code = MailedCode(outbox, email);
    if (!code) {
        std::fprintf(stderr, "load_helper: no verification mail for %s in %s\n", email.c_str(), outbox.c_str());
        return 1;
    }
    ParamTable reg;
    reg.Set(Params::User_Name, "Нагрузочный Бот").Set(Params::UserEmail, email);
    reg.Set(Params::VerificationCode, *code).Set(Params::UserCity, "Тула");
    // The hash of the password is sent, not its text.
    reg.Set(Params::User_Password, session::Options::GetStringHash(password));
    const auto registered = c.Call(Request::Registartion, reg);
    if (!registered || registered->params.Get<std::int32_t>(Params::Return_Code) != 0) {
        std::fprintf(stderr, "load_helper: registration of %s refused\n", email.c_str());
        return 1;
    }
    return 0;
}

// Text that is not a number parses as 0 and is refused. The output is written only on success.
bool Port(const char* text, std::uint16_t& out) {
    const long v = std::strtol(text, nullptr, 10);
    if (v < 1 || v > 65535) return false;
    out = static_cast<std::uint16_t>(v);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    const std::string what = argc > 1 ? argv[1] : "";
    std::uint16_t port = 0;
    if (what == "echo" && argc >= 3 && Port(argv[2], port)) {
        // Two threads by default; zero, a negative or a non-numeric argument gives one.
        const int threads = argc > 3 ? std::max(1, std::atoi(argv[3])) : 2;
        std::vector<std::thread> pool;
        for (int i = 0; i < threads; ++i) pool.emplace_back(EchoThread, port);
        // The echo threads loop forever, so this join keeps the process running until it is
        // killed.
        for (auto& t : pool) t.join();
        return 0;
    }
    if (what == "sign-up" && argc == 6 && Port(argv[2], port)) return SignUp(port, argv[3], argv[4], argv[5]);
    std::fprintf(stderr, "usage: load_helper echo PORT [THREADS]\n"
                         "       load_helper sign-up PORT OUTBOX EMAIL PASSWORD\n");
    // Wrong usage exits with 2, a failed run with 1, so a calling script can tell them apart.
    return 2;
}
