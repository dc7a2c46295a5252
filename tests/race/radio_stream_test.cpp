// [Race][Radio] the race scene's radio plays a real MP3 stream over loopback HTTP through the
// GStreamer player, and starts it again 5 s after the stream ends.
#include "race/race_fixture.h"
#include "support/http_file_server.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

// GLib and GStreamer keep their type registry and plugin caches until exit on purpose.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libglib-2.0\nleak:libgobject-2.0\nleak:libgio-2.0\nleak:libgstreamer-1.0\nleak:libgstbase-1.0\n"
           "leak:/gstreamer-1.0/\n";
}

namespace orvel::test {
namespace {

std::string ToneMp3() {
    const std::string path =
        (std::filesystem::temp_directory_path() / ("orvel-race-radio-" + std::to_string(::getpid()) + ".mp3")).string();
    const std::string command = "gst-launch-1.0 -q audiotestsrc num-buffers=20 ! audioconvert ! lamemp3enc ! filesink location=" +
                                path + " > /dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return {};
    std::ifstream in(path, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::filesystem::remove(path);
    return bytes;
}

class RaceRadioTest : public RaceTest {
protected:
    RaceRadioTest() : mp3(ToneMp3()), server(mp3), player(MakeGstRadioPlayer(AudioOutput::Null)) {
        services.radio = player.get();
        services.config.Radio_Stream_Url = server.Url("/stream.mp3");
    }
    ~RaceRadioTest() override { engine_storage.reset(); }
    // Frames with the player polled, as the program's loop does, until done or 20 s of wall time.
    bool RunUntil(const std::function<bool()>& done) {
        for (int i = 0; i < 2000; ++i) {
            player->Poll();
            Frames(1);
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    std::string mp3;
    TinyHttpServer server;
    std::unique_ptr<RadioPlayer> player;
};

TEST_F(RaceRadioTest, TheStreamPlaysAndIsStartedAgainAfterItEnds) {
    ASSERT_FALSE(mp3.empty()) << "gst-launch-1.0 could not make an MP3: run scripts/setup";
    ASSERT_TRUE(RunUntil([&] { return player->State() == RadioState::Playing; })) << ToString(player->State());
    EXPECT_EQ(server.stream_requests(), 1);
    ASSERT_TRUE(RunUntil([&] { return Logged("radio error end of stream"); }));
    ASSERT_TRUE(RunUntil([&] { return server.stream_requests() == 2; })) << "restarted 5 s of game time later";
}

} // namespace
} // namespace orvel::test
