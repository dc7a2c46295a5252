// orvel-drone-sim: a simulated drone for the relay application "OrvelDrone". It joins as a sender
// and flies a circle over the demo world: altitude, attitude and location at a set rate, a video
// chunk per second, and a picture every period (given files in turn, or generated frames), each
// cut into parts. With --shuffle the parts go out of order and one of them twice, as a poor radio
// link would deliver them. See docs/tools.md.
#include "net/tcp_client_peer.h"
#include "platform/log.h"
#include "protocol/drone_codes.h"
#include "protocol/wire.h"
#include "tools/drone_pictures.h"

#include <openssl/rand.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <numbers>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace orvel;
using drone::DroneKey;
using drone::DroneRequest;

namespace {

// Set by the signal handlers and polled by the main loop. A handler may do very little, and
// writing a volatile sig_atomic_t is one of the things it may do.
volatile std::sig_atomic_t g_stop = 0;

const char* kUsage =
    "usage: orvel-drone-sim --host HOST:PORT [--seconds S] [--rate HZ] [--picture FILE]... [--picture-period S]\n"
    "                       [--part-bytes N] [--key-file FILE] [--shuffle]\n";

// An empty host means that none was given, which Parse refuses. With no pictures the frames are
// generated, and with no key file the join carries no key.
struct SimOptions {
    std::string host;
    double seconds = 0; // 0: until SIGINT or SIGTERM
    double rate = 10;
    std::vector<std::string> pictures;
    double picture_period = 2;
    std::size_t part_bytes = 16000;
    std::string key_file;
    bool shuffle = false;
};

// Writes out only on success. The negated range test also rejects "nan", which from_chars accepts.
bool ParseNumber(const std::string& text, double min, double max, double& out) {
    double v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || !(v >= min && v <= max)) return false;
    out = v;
    return true;
}

bool Parse(int argc, char** argv, SimOptions& o, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // The one option without a value, so it is handled before the next argument is fetched.
        if (a == "--shuffle") {
            o.shuffle = true;
            continue;
        }
        if (i + 1 >= argc) {
            error = a + " needs a value";
            return false;
        }
        const std::string v = argv[++i];
        double number = 0;
        // Each numeric option tests its name and its number in one condition. A number out of
        // range therefore ends in the last else, with the same message as an unknown option.
        // --part-bytes drops a fraction: 100.7 becomes 100.
        if (a == "--host") o.host = v;
        else if (a == "--picture") o.pictures.push_back(v);
        else if (a == "--key-file") o.key_file = v;
        else if (a == "--seconds" && ParseNumber(v, 0, 1e7, number)) o.seconds = number;
        else if (a == "--rate" && ParseNumber(v, 0.1, 100, number)) o.rate = number;
        else if (a == "--picture-period" && ParseNumber(v, 0.05, 3600, number)) o.picture_period = number;
        else if (a == "--part-bytes" && ParseNumber(v, 64, 512 * 1024, number)) o.part_bytes = static_cast<std::size_t>(number);
        else {
            error = "bad option " + a + " " + v;
            return false;
        }
    }
    if (o.host.empty()) {
        error = "--host is required";
        return false;
    }
    return true;
}

bool ReadFile(const std::string& path, Bytes& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return static_cast<bool>(in) || in.eof();
}

// Records what the relay reports as three flags and does nothing else about it. The loop in main
// reads them and decides when to connect, join and send.
class Sender final : public net::PeerListener {
public:
    bool connected = false;
    bool joined = false;
    bool lost = false;
    // The client leaves failed connects (warnings) to its listener.
    void DebugReturn(net::DebugLevel level, const std::string& message) override {
        if (level == net::DebugLevel::Warning) LogWarning("net: " + message);
    }
    void OnStatusChanged(net::StatusCode code) override {
        if (code == net::StatusCode::Connect) connected = true;
        // Clearing joined stops the sending until a new join is accepted. lost is kept apart from
        // connected because the loop uses it up once, to set the time of the next try.
        if (code == net::StatusCode::Disconnect) {
            connected = joined = false;
            lost = true;
        } else if (code != net::StatusCode::Connect) {
            LogWarning(std::string("relay: ") + net::ToString(code));
        }
    }
    void OnOperationResponse(const net::OperationResponse& r) override {
        // Only an accepted join sets joined. A refused one is logged and not repeated on this
        // connection, since join_sent stays set until the next connect.
        if (r.OperationCode == static_cast<std::uint8_t>(DroneRequest::Join) && r.ReturnCode == 0) {
            joined = true;
            LogDebug("joined the relay as a sender");
        } else if (r.ReturnCode != 0) {
            LogWarning("relay refused operation " + std::to_string(r.OperationCode) + ": " + r.DebugMessage);
        }
    }
    void OnEvent(const net::EventData&) override {}
};

// Sixteen random bytes with the fixed bits of a version 4 UUID, counted in network byte order. The
// masks keep the other bits: in byte 6, 0xab becomes 0x4b; in byte 8, 0xff becomes 0xbf.
Guid RandomGuid() {
    Guid id;
    RAND_bytes(id.bytes.data(), static_cast<int>(id.bytes.size()));
    id.bytes[6] = static_cast<std::uint8_t>((id.bytes[6] & 0x0f) | 0x40);
    id.bytes[8] = static_cast<std::uint8_t>((id.bytes[8] & 0x3f) | 0x80);
    return id;
}

} // namespace

int main(int argc, char** argv) {
    Log::SetMainThread();
    SimOptions o;
    std::string error;
    if (!Parse(argc, argv, o, error)) {
        std::fprintf(stderr, "orvel-drone-sim: %s\n%s", error.c_str(), kUsage);
        return 2;
    }
    std::vector<Bytes> files;
    for (const std::string& path : o.pictures) {
        Bytes bytes;
        // All pictures are read and checked before anything connects, so a bad file ends the
        // program at once and the cutting below never gets an empty file.
        if (!ReadFile(path, bytes) || bytes.empty() || bytes.size() > drone::kMaxImageBytes) {
            std::fprintf(stderr, "orvel-drone-sim: cannot use picture %s (missing, empty or over %zu bytes)\n",
                         path.c_str(), drone::kMaxImageBytes);
            return 2;
        }
        files.push_back(std::move(bytes));
    }
    std::string key;
    if (!o.key_file.empty()) {
        std::ifstream in(o.key_file);
        if (!in || !std::getline(in, key) || key.empty()) {
            std::fprintf(stderr, "orvel-drone-sim: no key in %s\n", o.key_file.c_str());
            return 2;
        }
        // getline leaves the carriage return of a file with Windows line ends, which would
        // otherwise become part of the key.
        if (key.back() == '\r') key.pop_back();
    }
    std::signal(SIGINT, [](int) { g_stop = 1; });
    std::signal(SIGTERM, [](int) { g_stop = 1; });
    // Without this, writing to a connection the other side has closed could end the process;
    // ignored, the write returns an error instead.
    std::signal(SIGPIPE, SIG_IGN);

    Sender sender;
    // Declared after sender and so destroyed before it, which keeps the listener alive for as long
    // as the peer.
    auto peer = net::CreateTcpClientPeer(sender);
    const auto send = [&](DroneRequest op, const ParamTable& p) {
        return peer->OpCustom(static_cast<std::uint8_t>(op), p, false);
    };
    using Clock = std::chrono::steady_clock;
    // The steady clock does not jump when the system time is changed, so the intervals below hold.
    const auto start = Clock::now();
    const auto elapsed = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
    // All due times start at 0, so the first connect is tried at once and the first telemetry,
    // video and picture go out as soon as the join is accepted.
    double next_connect = 0, next_telemetry = 0, next_video = 0, next_picture = 0;
    bool join_sent = false;
    int pictures_sent = 0;
    // The fixed seed makes the shuffled orders repeat from run to run; the picture IDs still
    // differ.
    std::mt19937 shuffle_random(7);
    constexpr double kCenterLat = 55.7290, kCenterLon = 37.6010;

    while (!g_stop && (o.seconds <= 0 || elapsed() < o.seconds)) {
        const double now = elapsed();
        // A new connection needs its own join, so join_sent is cleared here. Connect returning
        // false ends the program, while a connection lost later is tried again.
        if (peer->State() == net::PeerState::Disconnected && now >= next_connect) {
            sender.lost = false;
            join_sent = false;
            if (!peer->Connect(o.host, wire::kDroneApplication)) {
                std::fprintf(stderr, "orvel-drone-sim: cannot connect to %s\n", o.host.c_str());
                return 2;
            }
        }
        peer->Service();
        Log::DeliverPending(); // lines the network thread wrote
        // Handled before the next pass looks at State(), so the pause is already in force there: a
        // loss seen at 12.0 s allows the next connect from 13.0 s.
        if (sender.lost) {
            LogWarning("relay connection lost; trying again in 1 s");
            sender.lost = false;
            next_connect = now + 1;
        }
        if (sender.connected && !join_sent) {
            ParamTable join;
            join.Set(DroneKey::Role, drone::kRoleSender);
            if (!key.empty()) join.Set(DroneKey::Sender_Key, key);
            // Takes the result of the send, so a join that could not be sent is tried again on the
            // next pass.
            join_sent = send(DroneRequest::Join, join);
        }
        if (sender.joined) {
            if (now >= next_telemetry) {
                // Counted from now and not from the old due time, so a delay is not followed by a
                // burst of catching up.
                next_telemetry = now + 1.0 / o.rate;
                // One circle of about 90 m radius a minute, climbing and sinking between 25 and 35 m.
                const double a = now * 2 * std::numbers::pi / 60;
                send(DroneRequest::Altitude, ParamTable().Set(DroneKey::Altitude, 30 + 5 * std::sin(now / 5)));
                send(DroneRequest::Attitude, ParamTable()
                                                 .Set(DroneKey::Yaw, std::fmod(90 - a * 180 / std::numbers::pi + 360, 360.0))
                                                 .Set(DroneKey::Pitch, 5 * std::sin(now))
                                                 .Set(DroneKey::Roll, -12.0));
                // The longitude swing is larger because a degree of longitude is shorter at this
                // latitude: 0.0008 degrees north is about 89 m, and 0.0014 degrees east about 88
                // m, which keeps the path nearly round.
                send(DroneRequest::Location, ParamTable()
                                                 .Set(DroneKey::Latitude, kCenterLat + 0.0008 * std::sin(a))
                                                 .Set(DroneKey::Longitude, kCenterLon + 0.0014 * std::cos(a)));
            }
            if (now >= next_video) {
                next_video = now + 1;
                send(DroneRequest::Video, ParamTable().Set(DroneKey::Video_Bytes, Bytes(4096, 0x47)));
            }
            if (now >= next_picture) {
                next_picture = now + o.picture_period;
                // Files are used in turn: with three files, the fourth picture has pictures_sent 3
                // and takes file 0 again.
                const Bytes picture = files.empty() ? tools::MakeDroneFrame(480, 320, pictures_sent)
                                                    : files[static_cast<std::size_t>(pictures_sent) % files.size()];
                const std::vector<Bytes> parts = tools::CutIntoParts(picture, o.part_bytes);
                std::vector<std::int32_t> order(parts.size());
                for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::int32_t>(i);
                if (o.shuffle) {
                    std::shuffle(order.begin(), order.end(), shuffle_random);
                    // The repeated part goes last, after every part has been sent once. Four parts
                    // might go as 2, 0, 3, 1, 2, while Parts_Count still says 4.
                    order.push_back(order.front());
                }
                // One ID for each sending, shared by its parts. The same file sent again gets a
                // new ID and so counts as a new picture.
                const Guid id = RandomGuid();
                for (const std::int32_t index : order) {
                    ParamTable p;
                    p.Set(DroneKey::Image_ID, id)
                        .Set(DroneKey::Part_Index, index)
                        .Set(DroneKey::Parts_Count, static_cast<std::int32_t>(parts.size()))
                        .Set(DroneKey::Video_Bytes, parts[static_cast<std::size_t>(index)]);
                    send(DroneRequest::Image, p);
                }
                ++pictures_sent;
                LogDebug("picture " + id.ToString() + ": " + std::to_string(picture.size()) + " bytes in " +
                         std::to_string(parts.size()) + " parts");
            }
        }
        // Keeps the loop from using a whole processor core. It also sets how finely the due times
        // are met.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The last pass made its sends after its own Service call, so the peer is served once more
    // before it is told to disconnect.
    peer->Service();
    peer->Disconnect();
    // Gives the disconnect about 200 ms (20 times 10 ms) to finish, then leaves anyway.
    for (int i = 0; i < 20 && peer->State() != net::PeerState::Disconnected; ++i) {
        peer->Service();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    LogDebug("sent " + std::to_string(pictures_sent) + " pictures");
    return 0;
}
