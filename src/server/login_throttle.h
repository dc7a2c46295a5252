// Slows down repeated failed logins. Failures are counted per key (an account's e-mail and the
// client's address are separate keys). After a few free failures each further attempt on a key
// waits twice as long as the one before; a key forgets its failures after a quiet period since
// the last one. Once a key has a failure on record, the attempts on it still being checked can
// count too (the caller does so for accounts), so guesses made in parallel on many connections
// wait longer each instead of sharing one wait. A key with no failure is never held back, so many good logins at once (players behind one
// address, the load-test bots on their shared account) cost nothing; good logins never add to a
// key's wait. Memory is bounded: past the key limit the keys quiet longest are dropped. Times are
// passed in, so tests need no clock.
// Not thread-safe: used on the handler strand only.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <unordered_map>

namespace orvel::server {

struct ThrottleConfig {
    int free_failures = 3;
    std::chrono::milliseconds first_delay{500};
    std::chrono::milliseconds max_delay{30'000}; // the longest wait
    std::chrono::milliseconds forget_after{15 * 60'000};
    std::size_t max_keys = 100'000;
};

class LoginThrottle {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    explicit LoginThrottle(ThrottleConfig config = {}) : config_(config) {}

    // How long an attempt on the key submitted now should wait, from the failures on record and,
    // with_in_flight, the attempts on it still being checked. Not capped: a wait beyond max_delay
    // says the key is being hammered (the caller caps it or refuses the attempt).
    std::chrono::milliseconds Wait(const std::string& key, TimePoint now, bool with_in_flight);
    // An attempt on the key is being checked; the result says whether it was counted as in
    // flight (pass it back to Failed or Ended).
    bool Began(const std::string& key);
    // The attempt failed (counted as a failure at now) ...
    void Failed(const std::string& key, TimePoint now, bool began);
    // ... or ended otherwise (a good login from an address, a job that never ran).
    void Ended(const std::string& key, bool began);
    // A good login on an account: its failures are cleared and its own place in flight (began)
    // is given back; other attempts still out keep their count.
    void Cleared(const std::string& key, bool began);
    std::size_t size() const { return keys_.size(); }

private:
    struct Entry {
        int failures = 0;
        int in_flight = 0;
        TimePoint last_failure;
    };
    std::chrono::milliseconds WaitAfter(int count) const;
    void Evict();

    ThrottleConfig config_;
    std::unordered_map<std::string, Entry> keys_;
};

} // namespace orvel::server
