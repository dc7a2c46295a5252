// Network addresses in the forms the messaging library accepts: "host:port", "[v6]:port" and,
// for a client, the same with a "tls://" prefix. Pure parsing: no lookup, no sockets, so any
// layer may use it. Values are plain copies.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvel::net {

struct Address {
    std::string host; // a name, an IPv4 address or an IPv6 address without its brackets
    std::uint16_t port = 0;
    bool tls = false;
    bool operator==(const Address&) const = default;
};

// Longest host accepted (the DNS limit).
inline constexpr std::size_t kMaxHostLength = 253;

// Nullopt when the text is not one of the forms above, the port is not 0..65535 or the host is
// empty or too long. allow_tls: whether the "tls://" prefix may appear.
std::optional<Address> ParseAddress(std::string_view text, bool allow_tls = true);

// "host:port" back, with brackets around an IPv6 host.
std::string FormatAddress(const std::string& host, std::uint16_t port);

} // namespace orvel::net
