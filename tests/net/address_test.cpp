#include "net/address.h"

#include <gtest/gtest.h>

namespace orvel::net {
namespace {

TEST(AddressTest, ParsesEveryAcceptedForm) {
    struct Case {
        const char* text;
        Address expected;
    };
    const Case cases[] = {
        {"127.0.0.1:5055", {"127.0.0.1", 5055, false}},
        {"game.example.org:1", {"game.example.org", 1, false}},
        {"[::1]:5055", {"::1", 5055, false}},
        {"[fe80::1%lo]:80", {"fe80::1%lo", 80, false}},
        {"tls://localhost:443", {"localhost", 443, true}},
        {"tls://[::1]:0", {"::1", 0, true}},
        {"host:65535", {"host", 65535, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = ParseAddress(c.text);
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(*parsed, c.expected);
    }
}

TEST(AddressTest, RefusesWhatDoesNotParse) {
    // A port must fit 16 bits, so 65536 fails while 65535 passes. IPv6 needs brackets, other hosts
    // must not have them, and "000001" is refused despite its value.
    for (const char* text : {"", "host", "host:", ":5055", "host:65536", "host:-1", "host:12x", "::1:5055", "[::1]5055",
                             "[::1:5055", "[host]:1", "http://host:1", "tls://", "ho st:1", "host:000001"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(ParseAddress(text).has_value());
    }
    // With false as the second argument the TLS form is refused.
    EXPECT_FALSE(ParseAddress("tls://host:1", false).has_value());
    EXPECT_FALSE(ParseAddress(std::string(254, 'a') + ":1").has_value());
}

TEST(AddressTest, FormatsIpv6InBrackets) {
    EXPECT_EQ(FormatAddress("::1", 5), "[::1]:5");
    EXPECT_EQ(FormatAddress("10.0.0.1", 5055), "10.0.0.1:5055");
}

} // namespace
} // namespace orvel::net
