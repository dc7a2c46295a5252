/*
 * Admits or refuses one mail at a time against fixed minute and day windows. Take rolls the shared
 * window and the address's own window to the current time, tests all four limits, and only then
 * raises all four counters, so a refusal costs nothing.
 */
#include "server/mail_quota.h"

#include <iterator>

namespace orvel::server {
namespace {

constexpr std::int64_t kMinuteMs = 60'000;
constexpr std::int64_t kDayMs = 24 * 60 * kMinuteMs;

} // namespace

void MailQuota::Windows::Roll(std::int64_t now_ms) {
    // Windows are aligned to the clock: 59999 ms is minute 0, 60000 ms is minute 1 and starts
    // again at zero.
    if (now_ms / kMinuteMs != minute) {
        minute = now_ms / kMinuteMs;
        in_minute = 0;
    }
    if (now_ms / kDayMs != day) {
        day = now_ms / kDayMs;
        in_day = 0;
    }
}

MailQuota::Verdict MailQuota::Take(const std::string& address, std::int64_t now_ms) {
    all_.Roll(now_ms);
    if (all_.in_minute >= limits_.per_minute) return Verdict::AllMinute;
    if (all_.in_day >= limits_.per_day) return Verdict::AllDay;
    // Makes room before the reference below is taken, since erasing that entry later would leave
    // it dangling.
    if (addresses_.size() >= limits_.max_addresses && !addresses_.count(address)) Evict(now_ms);
    Windows& w = addresses_[address];
    w.Roll(now_ms);
    if (w.in_minute >= limits_.per_address_per_minute) return Verdict::AddressMinute;
    if (w.in_day >= limits_.per_address_per_day) return Verdict::AddressDay;
    ++w.in_minute;
    ++w.in_day;
    ++all_.in_minute;
    ++all_.in_day;
    return Verdict::Ok;
}

void MailQuota::Evict(std::int64_t now_ms) {
    // Rare (only past the limit): first the addresses whose day is over, then the quietest half.
    for (auto it = addresses_.begin(); it != addresses_.end();)
        it = it->second.day != now_ms / kDayMs ? addresses_.erase(it) : std::next(it);
    if (addresses_.size() < limits_.max_addresses) return;
    // Addresses with at most one mail today lose little by being forgotten.
    for (auto it = addresses_.begin(); it != addresses_.end();)
        it = it->second.in_day <= 1 ? addresses_.erase(it) : std::next(it);
    // Last resort: every address starts afresh, but all_ is untouched, so the server-wide limits
    // still hold.
    if (addresses_.size() >= limits_.max_addresses) addresses_.clear();
}

const char* ToString(MailQuota::Verdict verdict) {
    switch (verdict) {
    case MailQuota::Verdict::Ok: return "allowed";
    case MailQuota::Verdict::AddressMinute: return "this address's mails per minute";
    case MailQuota::Verdict::AddressDay: return "this address's mails per day";
    case MailQuota::Verdict::AllMinute: return "the server's mails per minute";
    case MailQuota::Verdict::AllDay: return "the server's mails per day";
    }
    return "?";
}

} // namespace orvel::server
