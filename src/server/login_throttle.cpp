#include "server/login_throttle.h"

#include <algorithm>

namespace orvel::server {

std::chrono::milliseconds LoginThrottle::DelayAfter(int failures) const {
    const int over = failures - config_.free_failures;
    if (over < 0) return std::chrono::milliseconds{0};
    // first_delay * 2^over, without overflowing the shift.
    auto delay = config_.first_delay;
    for (int i = 0; i < over && delay < config_.max_delay; ++i) delay *= 2;
    return std::min(delay, config_.max_delay);
}

LoginThrottle::TimePoint LoginThrottle::Earliest(const std::string& key, TimePoint now) {
    auto it = keys_.find(key);
    if (it == keys_.end()) return now;
    if (now - it->second.next_allowed >= config_.forget_after) {
        keys_.erase(it);
        return now;
    }
    return std::max(now, it->second.next_allowed);
}

bool LoginThrottle::Attempted(const std::string& key, TimePoint at) {
    auto it = keys_.find(key);
    if (it == keys_.end() || it->second.failures == 0) return false;
    if (at - it->second.next_allowed >= config_.forget_after) {
        keys_.erase(it);
        return false;
    }
    Count(it->second, at);
    return true;
}

void LoginThrottle::Failed(const std::string& key, TimePoint now, bool booked) {
    if (booked) return;
    auto [it, added] = keys_.try_emplace(key);
    if (added || now - it->second.next_allowed >= config_.forget_after) it->second = Entry{0, now};
    Count(it->second, now);
    if (keys_.size() > config_.max_keys) Evict();
}

void LoginThrottle::Count(Entry& e, TimePoint at) const {
    e.failures = std::min(e.failures + 1, 1000);
    e.next_allowed = std::max(e.next_allowed, at + DelayAfter(e.failures));
}

void LoginThrottle::Succeeded(const std::string& key) { keys_.erase(key); }

void LoginThrottle::Refund(const std::string& key, bool booked) {
    if (!booked) return;
    auto it = keys_.find(key);
    if (it != keys_.end() && it->second.failures > 0) --it->second.failures;
}

void LoginThrottle::Evict() {
    // Rare (only past the limit): drop the quietest tenth in one pass.
    std::multimap<TimePoint, std::string> by_age;
    for (const auto& [k, e] : keys_) by_age.emplace(e.next_allowed, k);
    std::size_t drop = std::max<std::size_t>(1, keys_.size() / 10);
    for (auto it = by_age.begin(); it != by_age.end() && drop > 0; ++it, --drop) keys_.erase(it->second);
}

} // namespace orvel::server
