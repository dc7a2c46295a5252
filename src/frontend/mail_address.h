// A mail-address parser for what a user types: an addr-spec (local-part "@" domain) or a
// name-addr (display name, then the addr-spec in angle brackets), as RFC 5322 writes them, with
// UTF-8 letters allowed (RFC 6532). The local part is a dot-atom or a quoted string; the domain
// a dot-atom or a domain literal in square brackets. Comments and obsolete forms are refused.
// Pure functions; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

namespace orvel::frontend {

inline constexpr std::size_t kMaxMailInput = 512;
inline constexpr std::size_t kMaxLocalPart = 64;
inline constexpr std::size_t kMaxDomain = 255;

struct MailAddress {
    std::string display_name; // empty for a bare addr-spec
    std::string local_part;
    std::string domain;
    std::string Address() const { return local_part + "@" + domain; }
};

struct MailAddressError {
    std::string message;
};

std::variant<MailAddress, MailAddressError> ParseMailAddress(std::string_view text);

} // namespace orvel::frontend
