/*
 * Answers HTTP requests one connection at a time on a single thread. The constructor binds and
 * listens before it starts the thread, so a client can connect as soon as the object exists. Run()
 * then polls, reads the request head, sends the whole reply and closes; the atomics stop_ and
 * stream_requests_ are what it shares with the owner's thread while it runs.
 */
#include "support/http_file_server.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orvel::test {

TinyHttpServer::TinyHttpServer(std::string body) : body_(std::move(body)) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listen_fd_, 8);
    // Port 0 in the zeroed address lets the kernel choose; getsockname reads back which port it
    // took.
    socklen_t size = sizeof addr;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &size);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Run(); });
}
TinyHttpServer::~TinyHttpServer() {
    stop_ = true;
    // The thread still uses listen_fd_ until it is joined, so the close comes after.
    thread_.join();
    ::close(listen_fd_);
}

void TinyHttpServer::Run() {
    while (!stop_) {
        pollfd p{listen_fd_, POLLIN, 0};
        // The 20 ms limit is how soon an idle server notices stop_.
        if (::poll(&p, 1, 20) <= 0) continue;
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::string request;
        char buffer[1024];
        while (request.find("\r\n\r\n") == std::string::npos && request.size() < 16384) {
            pollfd c{fd, POLLIN, 0};
            if (::poll(&c, 1, 2000) <= 0) break;
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            request.append(buffer, static_cast<std::size_t>(n));
        }
        std::string reply;
        // The trailing space makes the match exact: /stream.mp3?x=1 gets the 404.
        if (request.starts_with("GET /stream.mp3 ")) {
            ++stream_requests_;
            reply = "HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\nContent-Length: " +
                    std::to_string(body_.size()) + "\r\n\r\n" + body_;
        } else {
            reply = "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n";
        }
        std::size_t sent = 0;
        while (sent < reply.size() && !stop_) {
            const ssize_t n = ::send(fd, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<std::size_t>(n);
        }
        ::close(fd);
    }
}

} // namespace orvel::test
