// The load-test bots: EmulatorManager creates BotCount bots and launches them in groups; each
// PhotonEmulator has its own messaging client, logs in with the bot account, joins the race,
// learns the event zones from Join_World and walks from zone centre to zone centre and back,
// reporting its position every BotUpdatePositionPeriod. No engine and no sockets here: the
// program drives Tick() from its loop and hands in a factory for the messaging clients (the TCP
// peer on a shared NetworkLoop in orvel-bots, a scripted one in tests). One thread.
#pragma once

#include "net/client_peer.h"
#include "protocol/param_table.h"

#include <glm/vec3.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace orvel::tools {

// What the bots have done so far, for the live line and the summary.
struct BotFigures {
    int created = 0;
    int connected = 0; // now
    int logged_in = 0; // now
    int joined = 0;    // now: logged in and the zones known
    std::int64_t positions_sent = 0;
    std::int64_t errors = 0;
    std::vector<double> answer_ms; // login and join answers, since the last TakeAnswerTimes
    std::int64_t probes_sent = 0;
    std::int64_t answers_received = 0; // every answer, probes included
    std::vector<double> probe_ms;      // UserProfile round trips on the wall clock, as answer_ms
};

// The p-th percentile (0..100) of the values, 0 for none.
double Percentile(std::vector<double> values, double p);

using PeerFactory = std::function<std::unique_ptr<net::ClientPeer>(net::PeerListener&)>;

class PhotonEmulator final : public net::PeerListener {
public:
    struct Settings {
        std::string address; // host:port
        std::string application = "OrvelGame";
        std::string login;
        std::string digest; // of the bot password
        std::int64_t race_id = 7;
        float Connect_Time = 1.0f;
        float BotUpdatePositionPeriod = 0.5f; // <= 0: no positions
        float ProbePeriod = 0.0f; // > 0: a UserProfile request this often while walking, its round trip timed
    };

    PhotonEmulator(const Settings& settings, const PeerFactory& factory, BotFigures& figures);
    ~PhotonEmulator() override;

    void Initialize(std::int32_t BotCounter, double now);
    // phase (0..1): the first position and probe wait this share of their period, so a fleet
    // launched at once does not send in step.
    void LaunchBot(float speed, float phase = 0.0f);
    void Tick(double now, float dt);
    void Quit();

    std::int32_t BotCounter = 0;
    glm::vec3 Position{-100.0f, 0.0f, 0.0f};
    glm::vec3 TargetPoint{0.0f};
    std::vector<glm::vec3> CheckPoints;
    float BotSpeed = 1.0f;
    bool CanRun = false;
    int CurrentZoneKey = -1;
    int Direction = 1;
    bool logged_in = false;
    bool joined = false;
    net::PeerState State() const { return peer_ ? peer_->State() : net::PeerState::Disconnected; }

    // [SECTION] messaging client callbacks
    void DebugReturn(net::DebugLevel level, const std::string& message) override;
    void OnStatusChanged(net::StatusCode statusCode) override;
    void OnOperationResponse(const net::OperationResponse& operationResponse) override;
    void OnEvent(const net::EventData&) override {}

private:
    void Connect();
    bool Walk(double now, float dt); // true when it queued a request
    void Error(const std::string& what);
    void SetConnected(bool on);
    void SetLoggedIn(bool on);
    void SetJoined(bool on);

    Settings settings_;
    const PeerFactory& factory_;
    BotFigures& figures_;
    std::unique_ptr<net::ClientPeer> peer_;
    double next_connect_ = -1; // < 0: none scheduled
    double next_position_ = 0;
    double sent_at_ = 0;       // when the login or join went out
    double next_probe_ = 0;
    std::chrono::steady_clock::time_point probe_sent_{}; // of the probe in flight
    bool probe_in_flight_ = false;
    double now_ = 0;
    bool connected_ = false;
    bool was_connected_ = false; // since the last connect attempt
    bool quitting_ = false;
};

class EmulatorManager {
public:
    int BotCount = 10;
    float BotMinimumSpeed = 5.0f;
    float BotMaximumSpeed = 10.0f;
    int BotGroupSize = 10;
    float BotLaunchPeriod = 1.0f;
    float BotGroupLaunchPeriod = 20.0f;
    bool Hold = false; // while set, bots connect and join but none is launched
    // Each launched bot starts its reports at a random point of their period: thousands of
    // bots launched in one tick then send evenly over the period instead of all in one burst.
    bool SpreadReports = false;
    // > 0: a bot is created only while fewer than this many are still on their way in (created
    // and not yet joined), so logins arrive as fast as the server checks them and none waits
    // past its time-out.
    int MaxJoining = 0;

    EmulatorManager(PhotonEmulator::Settings settings, PeerFactory factory, std::uint32_t seed = 7);

    void Tick(double now, float dt);
    void Quit();

    const std::vector<std::unique_ptr<PhotonEmulator>>& Bots() const { return Bots_; }
    BotFigures& Figures() { return figures_; }
    int Launched() const { return CurrentBot; }

private:
    void CreateBot(double now);

    PhotonEmulator::Settings settings_;
    PeerFactory factory_;
    BotFigures figures_;
    std::mt19937 random_;
    std::vector<std::unique_ptr<PhotonEmulator>> Bots_;
    double NextBotLaunchTime = 0;
    double NextBotGroupLaunchTime = 0;
    int BotCounter = 0;
    int CurrentBot = 0;
    int CurrentGroupCount = 0;
};

} // namespace orvel::tools
