// ICMP echo (ping) with the round-trip time, polled from the frame loop.
// PingService::Start() sends one echo and returns its request; the caller owns the request and
// calls IsDone() once per frame (each call checks for the answer without blocking). Several
// requests may be pending at once. Main thread only; nothing runs in the background.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace orvel {

class PingRequest {
  public:
    virtual ~PingRequest() = default;
    // True once answered, failed or timed out.
    virtual bool IsDone() = 0;
    // Round-trip time in milliseconds once answered; -1 while pending or after a failure.
    virtual int TimeMs() const = 0;
    // Why the ping failed (one line); empty while pending or after an answer.
    virtual const std::string& Error() const = 0;
};

class PingService {
  public:
    virtual ~PingService() = default;
    // host is an IPv4 address text ("127.0.0.1"). A bad address gives a request that is done
    // and failed at once, never a null pointer.
    virtual std::unique_ptr<PingRequest> Start(const std::string& host) = 0;
};

// The real echo: an unprivileged datagram ICMP socket where the system allows it
// (net.ipv4.ping_group_range), a raw socket otherwise (root or CAP_NET_RAW), and a clear error
// when neither can be opened. A request gives up after timeout_ms.
std::unique_ptr<PingService> MakeIcmpPingService(int timeout_ms = 5000);

// The fake: each Start() takes the next scripted answer (or stays pending forever when none is
// scripted) and completes after its number of IsDone() calls.
class FakePingService final : public PingService {
  public:
    struct Answer {
        int time_ms = 0;   // used when error is empty
        std::string error; // non-empty: the request fails with this text
        int polls_before_done = 0;
    };

    std::unique_ptr<PingRequest> Start(const std::string& host) override;

    void QueueAnswer(Answer answer) { answers_.push_back(std::move(answer)); }
    const std::vector<std::string>& started_hosts() const { return started_hosts_; }

  private:
    std::vector<Answer> answers_;
    std::size_t next_answer_ = 0;
    std::vector<std::string> started_hosts_;
};

} // namespace orvel
