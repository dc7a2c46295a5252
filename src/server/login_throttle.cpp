/*
 * Turns the failures recorded per key into a delay that doubles. An attempt asks Wait, is entered
 * by Began and is closed by Failed, Ended or Cleared, which take back the bool that Began
 * returned. They share keys_, where an entry with neither failures nor attempts in flight is
 * erased.
 */
#include "server/login_throttle.h"

#include <algorithm>
#include <map>

namespace orvel::server {

std::chrono::milliseconds LoginThrottle::WaitAfter(int count) const {
    // With the defaults, count 2 gives 0 ms, 3 gives 500, 4 gives 1000 and 9 gives 32000; the loop
    // stops there, so 10 or 1000 also give 32000.
    const int over = count - config_.free_failures;
    if (over < 0) return std::chrono::milliseconds{0};
    // first_delay * 2^over, saturating just past the cap (enough to tell "beyond the cap").
    auto wait = config_.first_delay;
    for (int i = 0; i < over && wait <= config_.max_delay; ++i) wait *= 2;
    return wait;
}

std::chrono::milliseconds LoginThrottle::Wait(const std::string& key, TimePoint now, bool with_in_flight) {
    auto it = keys_.find(key);
    if (it == keys_.end()) return std::chrono::milliseconds{0};
    Entry& e = it->second;
    if (e.failures > 0 && now - e.last_failure >= config_.forget_after) e.failures = 0;
    if (e.failures == 0) {
        // Attempts still out keep the entry, so their closing call finds the count they added.
        if (e.in_flight == 0) keys_.erase(it);
        return std::chrono::milliseconds{0};
    }
    return WaitAfter(e.failures + (with_in_flight ? e.in_flight : 0));
}

bool LoginThrottle::Began(const std::string& key) {
    auto it = keys_.find(key);
    if (it == keys_.end()) return false; // nothing on record: nothing to count against
    ++it->second.in_flight;
    return true;
}

void LoginThrottle::Failed(const std::string& key, TimePoint now, bool began) {
    auto [it, added] = keys_.try_emplace(key);
    Entry& e = it->second;
    // Evict may have dropped the entry while the attempt ran; a fresh one starts at 0 and must not
    // go negative.
    if (began && e.in_flight > 0) --e.in_flight;
    if (e.failures > 0 && now - e.last_failure >= config_.forget_after) e.failures = 0;
    e.failures = std::min(e.failures + 1, 1000);
    e.last_failure = now;
    // Only a new key grows the map. Its last_failure is already set, so Evict sorts it among the
    // newest.
    if (added && keys_.size() > config_.max_keys) Evict();
}

void LoginThrottle::Ended(const std::string& key, bool began) {
    if (!began) return;
    auto it = keys_.find(key);
    if (it == keys_.end()) return;
    if (it->second.in_flight > 0) --it->second.in_flight;
    if (it->second.failures == 0 && it->second.in_flight == 0) keys_.erase(it);
}

void LoginThrottle::Cleared(const std::string& key, bool began) {
    auto it = keys_.find(key);
    if (it == keys_.end()) return;
    if (began && it->second.in_flight > 0) --it->second.in_flight;
    it->second.failures = 0;
    if (it->second.in_flight == 0) keys_.erase(it);
}

void LoginThrottle::Evict() {
    // Rare (only past the limit): drop the quietest tenth in one pass.
    std::multimap<TimePoint, std::string> by_age;
    for (const auto& [k, e] : keys_) by_age.emplace(e.last_failure, k);
    std::size_t drop = std::max<std::size_t>(1, keys_.size() / 10);
    for (auto it = by_age.begin(); it != by_age.end() && drop > 0; ++it, --drop) keys_.erase(it->second);
}

} // namespace orvel::server
