// A loopback HTTP/1.0 server for tests: serves one body at /stream.mp3 (with Content-Length) and
// 404 for anything else, on a free port of 127.0.0.1, from a thread of its own. Test-only.
#pragma once

#include <atomic>
#include <string>
#include <thread>

namespace orvel::test {

class TinyHttpServer {
  public:
    explicit TinyHttpServer(std::string body);
    ~TinyHttpServer();
    TinyHttpServer(const TinyHttpServer&) = delete;
    TinyHttpServer& operator=(const TinyHttpServer&) = delete;

    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    int stream_requests() const { return stream_requests_; }

  private:
    void Run();

    std::string body_;
    int listen_fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> stream_requests_{0};
    std::thread thread_;
};

} // namespace orvel::test
