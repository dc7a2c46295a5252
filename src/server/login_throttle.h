// Slows down repeated failed logins. Attempts are counted per key (an account's e-mail and the
// client's address are separate keys). After a few free failures each further attempt on a key
// waits twice as long as the one before, up to a cap. Once a key has a failure on record, each
// attempt on it is booked as a failure when it is submitted (and pushes the key's next allowed
// time forward), so guesses made in parallel run one after another instead of sharing one wait;
// a key with no failure on record is never held back, so many good logins at once (players
// behind one address, the load-test bots on their shared account) cost nothing. A success clears
// the account's key and takes a booked attempt back from the address's key; a key forgets
// everything after a quiet period. Memory is bounded: past the key limit the keys that were quiet
// longest are dropped. Times are passed in, so tests need no clock.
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
    std::chrono::milliseconds max_delay{30'000}; // also the longest an attempt may be held back
    std::chrono::milliseconds forget_after{15 * 60'000};
    std::size_t max_keys = 100'000;
};

class LoginThrottle {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    explicit LoginThrottle(ThrottleConfig config = {}) : config_(config) {}

    // The earliest time an attempt on this key submitted now may be checked (now or later).
    TimePoint Earliest(const std::string& key, TimePoint now);
    // An attempt on the key will be checked at `at` (from Earliest, or later). With a failure on
    // record it is booked as a failure now and pushes the key's next allowed time forward; the
    // result says whether it was booked (pass it back to Failed or Refund).
    bool Attempted(const std::string& key, TimePoint at);
    // The attempt failed: counted now unless it was booked.
    void Failed(const std::string& key, TimePoint now, bool booked);
    // The attempt succeeded: the key is cleared (an account) ...
    void Succeeded(const std::string& key);
    // ... or its booked attempt no longer counts as a failure (an address).
    void Refund(const std::string& key, bool booked);
    std::size_t size() const { return keys_.size(); }

private:
    struct Entry {
        int failures = 0;
        TimePoint next_allowed; // the earliest the next attempt may be checked; quiet since then
    };
    std::chrono::milliseconds DelayAfter(int failures) const;
    void Count(Entry& e, TimePoint at) const;
    void Evict();

    ThrottleConfig config_;
    std::unordered_map<std::string, Entry> keys_;
};

} // namespace orvel::server
