#include "server/login_throttle.h"

#include <algorithm>

namespace orvel::server {

std::chrono::milliseconds LoginThrottle::Delay(const std::string& key, TimePoint now) {
    auto it = keys_.find(key);
    if (it == keys_.end()) return std::chrono::milliseconds{0};
    if (now - it->second.last >= config_.forget_after) {
        keys_.erase(it);
        return std::chrono::milliseconds{0};
    }
    const int over = it->second.failures - config_.free_failures;
    if (over < 0) return std::chrono::milliseconds{0};
    // first_delay * 2^over, without overflowing the shift.
    auto delay = config_.first_delay;
    for (int i = 0; i < over && delay < config_.max_delay; ++i) delay *= 2;
    return std::min(delay, config_.max_delay);
}

void LoginThrottle::Failed(const std::string& key, TimePoint now) {
    auto [it, added] = keys_.try_emplace(key);
    if (!added && now - it->second.last >= config_.forget_after) it->second.failures = 0;
    it->second.failures = std::min(it->second.failures + 1, 1000);
    it->second.last = now;
    if (keys_.size() > config_.max_keys) Evict();
}

void LoginThrottle::Succeeded(const std::string& key) { keys_.erase(key); }

void LoginThrottle::Evict() {
    // Rare (only past the limit): drop the quietest tenth in one pass.
    std::multimap<TimePoint, std::string> by_age;
    for (const auto& [k, e] : keys_) by_age.emplace(e.last, k);
    std::size_t drop = std::max<std::size_t>(1, keys_.size() / 10);
    for (auto it = by_age.begin(); it != by_age.end() && drop > 0; ++it, --drop) keys_.erase(it->second);
}

} // namespace orvel::server
