/*
 * Checks the ICMP ping service against loopback and the scripted fake that replaces it in other
 * tests. Start returns a request that the caller asks IsDone until it is true and then reads for
 * TimeMs and Error; a time of -1 means there is no answer. The loopback tests skip themselves when
 * the system refuses an ICMP socket.
 */
#include "platform/ping.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace orvel {
namespace {

TEST(PlatformPing, an_echo_to_loopback_comes_back_with_a_round_trip_time) {
    auto service = MakeIcmpPingService();
    auto ping = service->Start("127.0.0.1");
    ASSERT_TRUE(test::WaitFor([&] { return ping->IsDone(); }));
    // Only the failure to open a socket leads to a skip; any other error falls through to the
    // checks below and fails the test.
    if (ping->Error().find("cannot open an ICMP socket") != std::string::npos)
        GTEST_SKIP() << "this machine allows neither datagram nor raw ICMP for this user (CI runs as root): "
                     << ping->Error();
    EXPECT_EQ(ping->Error(), "");
    EXPECT_GE(ping->TimeMs(), 0);
}

TEST(PlatformPing, several_pings_can_be_pending_at_once_and_each_gets_its_own_answer) {
    auto service = MakeIcmpPingService();
    std::vector<std::unique_ptr<PingRequest>> pings;
    for (int i = 0; i < 3; ++i)
        pings.push_back(service->Start("127.0.0.1"));
    ASSERT_TRUE(test::WaitFor([&] {
        bool all = true;
        // IsDone stands before && so that it is called on every ping in every round; with all
        // first, an unfinished ping would keep the later ones from being asked.
        for (auto& p : pings)
            all = p->IsDone() && all;
        return all;
    }));
    if (!pings[0]->Error().empty() && pings[0]->Error().find("cannot open") != std::string::npos)
        GTEST_SKIP() << "no ICMP socket for this user: " << pings[0]->Error();
    for (auto& p : pings)
        EXPECT_GE(p->TimeMs(), 0) << p->Error();
}

TEST(PlatformPing, a_host_that_is_not_an_address_fails_at_once_with_the_reason) {
    test::LogCapture log;
    auto service = MakeIcmpPingService();
    // An empty string, a host name, an address with text after it, and an octet above 255. IsDone
    // is checked without waiting, so the refusal must happen within Start.
    for (const char* host : {"", "ping.invalid", "127.0.0.1; rm -rf /", "300.1.1.1"}) {
        auto ping = service->Start(host);
        EXPECT_TRUE(ping->IsDone()) << host;
        EXPECT_EQ(ping->TimeMs(), -1) << host;
        EXPECT_NE(ping->Error().find("not an IPv4 address"), std::string::npos) << host;
    }
}

TEST(PlatformPing, the_fake_answers_in_order_after_its_polls_and_records_hosts) {
    FakePingService service;
    // The fields are the time, the error and how many times IsDone says false first: with 2, the
    // third question is the first to get true.
    service.QueueAnswer({42, "", 2});
    service.QueueAnswer({0, "timed out", 0});
    auto first = service.Start("10.0.0.1");
    auto second = service.Start("10.0.0.2");
    auto third = service.Start("10.0.0.3");
    EXPECT_FALSE(first->IsDone());
    // Asking for the time does not use up one of the two waiting polls; only IsDone does.
    EXPECT_EQ(first->TimeMs(), -1);
    EXPECT_FALSE(first->IsDone());
    EXPECT_TRUE(first->IsDone());
    EXPECT_EQ(first->TimeMs(), 42);
    EXPECT_TRUE(second->IsDone());
    // The scripted time was 0, but a request with an error reports -1.
    EXPECT_EQ(second->TimeMs(), -1);
    EXPECT_EQ(second->Error(), "timed out");
    for (int i = 0; i < 10; ++i)
        EXPECT_FALSE(third->IsDone()); // nothing scripted: never answers
    EXPECT_EQ(service.started_hosts(), (std::vector<std::string>{"10.0.0.1", "10.0.0.2", "10.0.0.3"}));
}

} // namespace
} // namespace orvel
