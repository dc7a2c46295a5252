// The GStreamer radio against a real MP3 stream served over HTTP on loopback.
#include "platform/radio.h"
#include "support/http_file_server.h"
#include "test_support.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <poll.h>

// GLib and GStreamer keep their type registry and plugin caches until exit on purpose.
extern "C" const char* __lsan_default_suppressions() {
    // Each \n-ended entry is a pattern that LeakSanitizer looks for in the module, source file and
    // function names of a leak's stack. Adjacent literals join, so the split entry reads
    // libgstbase-1.0, and dropping a \n would merge two patterns into one that matches neither.
    return "leak:libglib-2.0\nleak:libgobject-2.0\nleak:libgio-2.0\nleak:libgstreamer-1.0\nleak:libgstbase-1."
           "0\n"
           "leak:/gstreamer-1.0/\nleak:libsecret-1\n";
}

namespace orvel {
namespace {

using test::TinyHttpServer;


// Encodes one MP3 for the whole suite and lets each test serve it from its own server, so request
// counts start afresh while the slow encoding runs once.
class RadioTest : public ::testing::Test {
  protected:
    // The process id in the file name keeps test processes running at the same time from
    // overwriting or deleting each other's file.
    static void SetUpTestSuite() {
        // About a second of tone, encoded by GStreamer's own tools.
        mp3_path_ = new std::string(
            (std::filesystem::temp_directory_path() / ("orvel-radio-" + std::to_string(::getpid()) + ".mp3"))
                .string());
        // At the source's default of 1024 samples a buffer, 40 buffers are 40960 samples, or about
        // 0.93 s at 44.1 kHz. That is long enough to observe Playing and short enough to wait for
        // the end.
        const std::string command =
            "gst-launch-1.0 -q audiotestsrc num-buffers=40 ! audioconvert ! lamemp3enc ! "
            "filesink location=" +
            *mp3_path_ + " > /dev/null 2>&1";
        // The status is non-zero both when the tool is missing and when the pipeline fails, for
        // example for want of the lamemp3enc plugin.
        ASSERT_EQ(std::system(command.c_str()), 0)
            << "gst-launch-1.0 could not make an MP3: run scripts/setup";
    }
    static void TearDownTestSuite() {
        std::filesystem::remove(*mp3_path_);
        delete mp3_path_;
    }
    // Reads the bytes unchanged in binary mode. A file that cannot be opened gives an empty
    // string, not an error.
    static std::string Mp3() {
        std::ifstream in(*mp3_path_, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Static because the suite's setup and teardown run without a fixture object.
    static inline std::string* mp3_path_ = nullptr;
};

TEST_F(RadioTest, an_mp3_stream_over_http_plays_to_the_end_and_the_end_is_reported) {
    // Auto uses the machine's audio device when it has one and plays silently when it has none.
    for (const AudioOutput output : {AudioOutput::Null, AudioOutput::Auto}) {
        TinyHttpServer server(Mp3());
        auto radio = MakeGstRadioPlayer(output);
        std::vector<std::string> errors;
        radio->AddErrorHandler([&](const std::string& info) { errors.push_back(info); });
        radio->Play(server.Url("/stream.mp3"));
        // The wait must call Poll itself, since handlers run only there. It also stops on an
        // error, so a failed start shows its text instead of using up the deadline.
        ASSERT_TRUE(test::WaitFor([&] {
            radio->Poll();
            return radio->State() == RadioState::Playing || !errors.empty();
        }));
        ASSERT_TRUE(errors.empty()) << errors.front();
        EXPECT_EQ(radio->State(), RadioState::Playing);
        EXPECT_EQ(server.stream_requests(), 1);
        // Keeps polling until the short stream runs out, well within WaitFor's default 20 seconds.
        ASSERT_TRUE(test::WaitFor([&] {
            radio->Poll();
            return !errors.empty();
        }));
        EXPECT_EQ(errors.front(), "end of stream");
        // Running out of data counts as a failure: the state becomes Failed, not Stopped, which is
        // kept for an explicit Stop.
        EXPECT_EQ(radio->State(), RadioState::Failed);
    }
}

TEST_F(RadioTest, a_handler_may_restart_the_stream_and_stop_ends_it) {
    TinyHttpServer server(Mp3());
    auto radio = MakeGstRadioPlayer(AudioOutput::Null);
    int errors = 0;
    // Restart is called from inside the handler, so the player must accept it while Poll is still
    // delivering the error. Only the first error restarts, otherwise the short stream would loop.
    radio->AddErrorHandler([&](const std::string&) {
        if (++errors == 1) radio->Restart();
    });
    radio->SetVolume(0.25f);
    radio->Play(server.Url("/stream.mp3"));
    // The first Playing comes with errors still 0, so this holds only after the stream has ended
    // once and the restarted one plays. A second error would make it impossible to meet.
    ASSERT_TRUE(test::WaitFor([&] {
        radio->Poll();
        return errors == 1 && radio->State() == RadioState::Playing;
    }));
    // One request from Play and one from Restart, which shows that restarting opens the URL again.
    EXPECT_EQ(server.stream_requests(), 2);
    radio->Stop();
    EXPECT_EQ(radio->State(), RadioState::Stopped);
    // The volume was set before Play and must outlast the start, the restart and the stop.
    EXPECT_FLOAT_EQ(radio->Volume(), 0.25f);
}

TEST_F(RadioTest, unreachable_or_missing_streams_report_an_error_text_on_poll) {
    TinyHttpServer server(Mp3());
    const std::string closed = "http://127.0.0.1:" + std::to_string(test::FreeLoopbackPort()) + "/stream.mp3";
    // Three ways to fail: a port with no listener, a path the server does not have, and a scheme
    // other than HTTP.
    for (const std::string& url :
         {closed, server.Url("/nothing-here.mp3"), std::string("ftp://127.0.0.1/x.mp3")}) {
        auto radio = MakeGstRadioPlayer(AudioOutput::Null);
        std::vector<std::string> errors;
        radio->AddErrorHandler([&](const std::string& info) { errors.push_back(info); });
        radio->Play(url);
        // Even a failure that Play could detect at once has to wait for Poll, so callers never see
        // a handler run inside their own call to Play.
        EXPECT_TRUE(errors.empty()) << "handlers run inside Poll only";
        ASSERT_TRUE(test::WaitFor([&] {
            radio->Poll();
            return !errors.empty();
        })) << url;
        EXPECT_FALSE(errors.front().empty()) << url;
        EXPECT_EQ(radio->State(), RadioState::Failed) << url;
    }
}

TEST(PlatformRadio, each_added_handler_hears_each_error_and_the_fake_records_calls) {
    FakeRadioPlayer radio;
    int heard = 0;
    radio.AddErrorHandler([&](const std::string&) { ++heard; });
    const auto second = radio.AddErrorHandler([&](const std::string&) { ++heard; });
    radio.Play("http://radio.invalid/live");
    // FailWith only stores the error. The next Poll hands it to both handlers, taking heard from 0
    // to 2; with the second removed, the next error adds one, giving 3.
    radio.FailWith("connection lost");
    EXPECT_EQ(heard, 0);
    radio.Poll();
    EXPECT_EQ(heard, 2);
    EXPECT_EQ(radio.State(), RadioState::Failed);
    radio.RemoveErrorHandler(second);
    radio.FailWith("again");
    radio.Poll();
    EXPECT_EQ(heard, 3);
    radio.Restart();
    radio.Stop();
    // Restart is counted separately and does not add the URL to the list again.
    EXPECT_EQ(radio.played_urls(), std::vector<std::string>{"http://radio.invalid/live"});
    EXPECT_EQ(radio.restart_count(), 1);
    EXPECT_EQ(radio.stop_count(), 1);
}

TEST(PlatformRadio, a_restart_before_any_stream_is_logged_and_ignored) {
    // Must exist before Restart, because it collects only lines logged during its lifetime.
    test::LogCapture log;
    auto radio = MakeGstRadioPlayer(AudioOutput::Null);
    radio->Restart();
    EXPECT_EQ(radio->State(), RadioState::Stopped);
    EXPECT_TRUE(log.Contains("restart before any stream"));
}

} // namespace
} // namespace orvel
