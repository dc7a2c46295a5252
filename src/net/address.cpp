/*
 * Splits an address by hand into views of the caller's text, checks host and port, and copies the
 * host into the result only once both have passed; formatting reverses the split but has no TLS
 * flag to write back.
 */
#include "net/address.h"

#include <charconv>

namespace orvel::net {

std::optional<Address> ParseAddress(std::string_view text, bool allow_tls) {
    Address out;
    constexpr std::string_view kTlsPrefix = "tls://";
    if (text.starts_with(kTlsPrefix)) {
        if (!allow_tls) return std::nullopt;
        out.tls = true;
        text.remove_prefix(kTlsPrefix.size());
    }
    std::string_view host;
    std::string_view port;
    if (text.starts_with('[')) {
        const std::size_t close = text.find(']');
        // The size test comes before the index, so "[::1]" with nothing after the bracket is
        // refused instead of read past its end.
        if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') return std::nullopt;
        host = text.substr(1, close - 1);
        port = text.substr(close + 2);
        if (host.find(':') == std::string_view::npos) return std::nullopt; // brackets are for IPv6 only
    } else {
        // Splitting at the last colon leaves any earlier one in the host: "::1:80" gives "::1" and
        // is refused below.
        const std::size_t colon = text.rfind(':');
        if (colon == std::string_view::npos) return std::nullopt;
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
        if (host.find(':') != std::string_view::npos) return std::nullopt; // a bare IPv6 needs brackets
    }
    // Five digits at most keep the port within 99999, so the parse below cannot overflow; "00080"
    // still passes as 80.
    if (host.empty() || host.size() > kMaxHostLength || port.empty() || port.size() > 5) return std::nullopt;
    for (const char c : host) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '-' || c == '_' || c == ':' || c == '%';
        if (!ok) return std::nullopt;
    }
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    // from_chars stops at the first non-digit, so "80a" is caught by the end check.
    if (ec != std::errc() || end != port.data() + port.size() || value > 65535) return std::nullopt;
    out.host = std::string(host);
    out.port = static_cast<std::uint16_t>(value);
    return out;
}

std::string FormatAddress(const std::string& host, std::uint16_t port) {
    if (host.find(':') != std::string::npos) return "[" + host + "]:" + std::to_string(port);
    return host + ":" + std::to_string(port);
}

} // namespace orvel::net
