/*
 * Checks how log lines travel to subscribers. A line from the main thread is delivered during the
 * call that writes it, while lines from other threads wait in a bounded queue until DeliverPending
 * runs on the main thread. LogCapture is the subscriber that most of these tests read back, so it
 * has to exist before the lines it should see are delivered.
 */
#include "test_support.h"

#include <gtest/gtest.h>
#include <thread>

namespace orvel {
namespace {

TEST(PlatformLog, a_main_thread_line_reaches_every_subscriber_at_once_with_its_kind) {
    test::LogCapture first;
    test::LogCapture second;
    LogWarning("battery low");
    Log::Write(LogType::Exception, "boom");
    ASSERT_EQ(first.lines.size(), 2u);
    EXPECT_EQ(first.lines[0].type, LogType::Warning);
    EXPECT_EQ(first.lines[0].text, "battery low");
    EXPECT_EQ(first.lines[1].type, LogType::Exception);
    EXPECT_EQ(second.lines.size(), 2u);
}

TEST(PlatformLog, a_line_from_another_thread_waits_for_the_next_frame_on_the_main_thread) {
    test::LogCapture capture;
    std::thread worker([] { LogError("from worker"); });
    // Joining first means the line has surely been written, so its absence below shows it is being
    // held and not merely late.
    worker.join();
    EXPECT_FALSE(capture.Contains("from worker")); // not delivered on the worker
    Log::DeliverPending();
    ASSERT_TRUE(capture.Contains("from worker"));
    EXPECT_EQ(capture.lines.back().type, LogType::Error);
}

TEST(PlatformLog, a_flood_from_another_thread_is_capped_and_the_loss_is_reported) {
    test::LogCapture capture;
    Log::SetStderr(false);
    std::thread worker([] {
        for (std::size_t i = 0; i < kMaxPendingLogLines + 10; ++i) LogDebug("line " + std::to_string(i));
    });
    worker.join();
    // Restored before the ASSERT, which leaves the test at once on failure and would keep stderr
    // off for later tests.
    Log::SetStderr(true);
    Log::DeliverPending();
    // Of the limit + 10 lines written, the first ones up to the limit are kept and the last 10 are
    // dropped; the extra line is the warning that counts them.
    ASSERT_EQ(capture.lines.size(), kMaxPendingLogLines + 1);
    EXPECT_EQ(capture.lines.front().text, "line 0");
    EXPECT_EQ(capture.lines.back().type, LogType::Warning);
    EXPECT_EQ(capture.lines.back().text, "log: 10 lines from other threads dropped");
}

TEST(PlatformLog, an_unsubscribed_listener_hears_nothing_more) {
    // This second listener shows that "two" really was delivered, so its absence from heard is due
    // to Unsubscribe.
    test::LogCapture kept;
    std::vector<std::string> heard;
    const auto id = Log::Subscribe([&](const LogLine& line) { heard.push_back(line.text); });
    LogDebug("one");
    Log::Unsubscribe(id);
    LogDebug("two");
    EXPECT_EQ(heard, std::vector<std::string>{"one"});
    EXPECT_TRUE(kept.Contains("two"));
}

TEST(PlatformLog, a_line_written_by_a_subscriber_follows_the_current_one_and_an_endless_echo_is_cut) {
    // Makes this thread the main one, so the lines below are delivered in place and not queued.
    Log::SetMainThread();
    // Echoes every line it hears: without a bound this never ends.
    const auto echo = Log::Subscribe([](const LogLine& line) { LogDebug("echo: " + line.text.substr(0, 40)); });
    // Subscribed after the echo, so it would see the echo before "hello" if nested lines were
    // delivered immediately.
    test::LogCapture capture;
    Log::SetStderr(false);
    LogWarning("hello");
    Log::SetStderr(true);
    // Removed before the ASSERT, since an early exit would leave the echo subscribed for later
    // tests.
    Log::Unsubscribe(echo);
    ASSERT_EQ(capture.lines.size(), 1 + kMaxNestedLogLines);
    EXPECT_EQ(capture.lines[0].text, "hello") << "the line reaches every subscriber before any echo of it";
    EXPECT_EQ(capture.lines[1].text, "echo: hello");
    EXPECT_EQ(capture.lines[2].text, "echo: echo: hello");
    // With the echo gone this adds exactly one line, which also shows that the cut does not
    // silence later logging.
    LogDebug("later");
    EXPECT_EQ(capture.lines.back().text, "later");
    EXPECT_EQ(capture.lines.size(), 2 + kMaxNestedLogLines);
}

TEST(PlatformLog, every_kind_has_a_name) {
    // The list is written by hand, so a new LogType has to be added here to be checked.
    for (const LogType type :
         {LogType::Debug, LogType::Warning, LogType::Error, LogType::Assert, LogType::Exception})
        EXPECT_STRNE(ToString(type), "?");
}

} // namespace
} // namespace orvel
