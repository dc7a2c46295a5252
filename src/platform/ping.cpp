/*
 * Plays back scripted ping results without a network. Start records the host and hands the next
 * queued answer to a request, which reveals it after enough IsDone calls.
 */
#include "platform/ping.h"

namespace orvel {

namespace {

class FakePingRequest final : public PingRequest {
  public:
    FakePingRequest(FakePingService::Answer answer, bool answered)
        : answer_(std::move(answer)), answered_(answered) {}

    bool IsDone() override {
        if (!answered_) return false;
        // With polls_before_done = 2, two calls return false and the third returns true.
        if (polls_ < answer_.polls_before_done) {
            ++polls_;
            return false;
        }
        done_ = true;
        return true;
    }
    int TimeMs() const override { return done_ && answer_.error.empty() ? answer_.time_ms : -1; }
    const std::string& Error() const override { return done_ ? answer_.error : empty_; }

  private:
    FakePingService::Answer answer_;
    bool answered_;
    bool done_ = false;
    int polls_ = 0;
    std::string empty_;
};

} // namespace

std::unique_ptr<PingRequest> FakePingService::Start(const std::string& host) {
    started_hosts_.push_back(host);
    // Used answers stay in the vector; next_answer_ marks the first unused one.
    if (next_answer_ >= answers_.size()) return std::make_unique<FakePingRequest>(Answer{}, false);
    return std::make_unique<FakePingRequest>(answers_[next_answer_++], true);
}

} // namespace orvel
