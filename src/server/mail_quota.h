// How many verification mails the server sends: per client address and in all, each per minute
// and per day (fixed windows on the wall clock), so an unauthenticated client cannot turn the
// server into a source of spam. The per-connection count lives with the connection; the caller
// checks it first. Memory is bounded: past the address limit the quietest addresses are dropped.
// Not thread-safe: used on the handler strand only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

namespace orvel::server {

struct MailLimits {
    int per_connection = 3;
    int per_address_per_minute = 5;
    int per_address_per_day = 30;
    int per_minute = 60;
    int per_day = 2000;
    std::size_t max_addresses = 100'000;
};

class MailQuota {
public:
    enum class Verdict { Ok, AddressMinute, AddressDay, AllMinute, AllDay };

    explicit MailQuota(MailLimits limits = {}) : limits_(limits) {}

    // Counts one mail for the address at now_ms when every limit allows it; otherwise counts
    // nothing and says which limit was reached.
    Verdict Take(const std::string& address, std::int64_t now_ms);
    std::size_t size() const { return addresses_.size(); }

private:
    struct Windows {
        std::int64_t minute = -1; // which minute and day the counts are for
        std::int64_t day = -1;
        int in_minute = 0;
        int in_day = 0;
        void Roll(std::int64_t now_ms);
    };
    void Evict(std::int64_t now_ms);

    MailLimits limits_;
    Windows all_;
    std::unordered_map<std::string, Windows> addresses_;
};

const char* ToString(MailQuota::Verdict verdict);

} // namespace orvel::server
