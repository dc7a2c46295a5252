// Slows down repeated failed logins. Failures are counted per key (an account's e-mail and the
// client's address are separate keys); after a few free failures each further attempt on that
// key waits twice as long as the one before, up to a cap. A success clears the account's key;
// a key forgets its failures after a quiet period. Memory is bounded: past the key limit the
// key that was quiet longest is dropped. Times are passed in, so tests need no clock.
// Not thread-safe: used on the handler strand only.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <string>
#include <unordered_map>

namespace orvel::server {

struct ThrottleConfig {
    int free_failures = 3;
    std::chrono::milliseconds first_delay{500};
    std::chrono::milliseconds max_delay{30'000};
    std::chrono::milliseconds forget_after{15 * 60'000};
    std::size_t max_keys = 100'000;
};

class LoginThrottle {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    explicit LoginThrottle(ThrottleConfig config = {}) : config_(config) {}

    // How long an attempt on this key must wait before it is checked.
    std::chrono::milliseconds Delay(const std::string& key, TimePoint now);
    void Failed(const std::string& key, TimePoint now);
    void Succeeded(const std::string& key);
    std::size_t size() const { return keys_.size(); }

private:
    struct Entry {
        int failures = 0;
        TimePoint last;
    };
    void Evict();

    ThrottleConfig config_;
    std::unordered_map<std::string, Entry> keys_;
};

} // namespace orvel::server
