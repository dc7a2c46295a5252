/*
 * Simulates a fleet of walking clients and gathers their counts and round-trip times in one shared
 * BotFigures. EmulatorManager::Tick creates at most one bot per call, launches bots once all of
 * them exist, then ticks every bot. A bot's Tick connects when an attempt is due, services its
 * client and walks. The client's callbacks drive the chain from login through JoinRace to
 * Join_World. They get no time argument and read now_, so Tick has to set it before servicing.
 */
#include "tools/bots.h"

#include "platform/log.h"
#include "protocol/codes.h"

#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>

namespace orvel::tools {

// Nearest rank: of 10 values, p = 50 gives ceil(5) - 1 = 4, the fifth smallest, and p = 95 gives
// ceil(9.5) - 1 = 9, the largest. For p = 0 nothing is subtracted, as the unsigned rank would
// wrap. The values come by copy because nth_element reorders them.
double Percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    const std::size_t rank =
        std::min(values.size() - 1, static_cast<std::size_t>(std::ceil(p / 100.0 * static_cast<double>(values.size()))) - (p > 0 ? 1 : 0));
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(rank), values.end());
    return values[rank];
}

namespace {

// The next time of a periodic report: the first whole number of periods after the last due time
// that is still ahead, so the rate and the phase hold whatever the loop's round takes or however
// long the bot could not send.
double NextReport(double due, double period, double now) {
    // With due 10, period 0.5 and now 11.2, floor(2.4) + 1 = 3 periods give 11.5.
    return due + period * (std::floor(std::max(0.0, now - due) / period) + 1.0);
}

} // namespace

// [SECTION] one bot

PhotonEmulator::PhotonEmulator(const Settings& settings, const PeerFactory& factory, BotFigures& figures)
    : settings_(settings), factory_(factory), figures_(figures) {}

// The setters take this bot out of the shared counts, and only where it is still counted, so an
// earlier Disconnect is not subtracted twice.
PhotonEmulator::~PhotonEmulator() {
    SetJoined(false);
    SetLoggedIn(false);
    SetConnected(false);
    peer_.reset(); // no callback after this
}

void PhotonEmulator::Initialize(std::int32_t counter, double now) {
    BotCounter = counter;
    next_connect_ = now + settings_.Connect_Time;
    LogDebug("bot # " + std::to_string(BotCounter) + " start connect");
}

// Both first reports count from the last Tick: phase 0.5 with a period of 0.5 s makes the first
// position due 0.25 s later.
void PhotonEmulator::LaunchBot(float speed, float phase) {
    BotSpeed = speed;
    CanRun = true;
    next_position_ = now_ + phase * settings_.BotUpdatePositionPeriod;
    next_probe_ = now_ + phase * settings_.ProbePeriod;
}


// The client is made on the first attempt and reused for later ones. An accepted call reports its
// outcome through OnStatusChanged.
void PhotonEmulator::Connect() {
    if (!peer_) peer_ = factory_(*this);
    if (!peer_) return Error("no messaging client can be made");
    if (!peer_->Connect(settings_.address, settings_.application)) {
        Error("cannot connect to " + settings_.address);
        // Tick has already cleared the schedule and no status is relied on after a refused call,
        // so the retry is set here.
        next_connect_ = now_ + settings_.Connect_Time;
    }
}

void PhotonEmulator::Tick(double now, float dt) {
    now_ = now;
    if (next_connect_ >= 0 && now >= next_connect_) {
        // Cleared before Connect(), which may schedule a retry; clearing afterwards would lose it.
        next_connect_ = -1;
        Connect();
    }
    if (peer_) peer_->Service();
    if (CanRun && Walk(now, dt) && peer_) peer_->Service(); // what the walk queued goes out now
}

// Moves the bot whether or not it is connected; only the requests need a connection.
bool PhotonEmulator::Walk(double now, float dt) {
    bool sent = false;
    const glm::vec3 to_target = TargetPoint - Position;
    const float distance = glm::length(to_target);
    const float step = BotSpeed * dt;
    // At speed 5 and dt 0.1 the step is 0.5, so a target 10 away brings the bot 1/20 of the way.
    // Snapping within one step prevents overshoot and a division by zero at the target.
    Position = distance <= step ? TargetPoint : Position + to_target * (step / distance);
    if (settings_.BotUpdatePositionPeriod > 0 && now > next_position_) {
        // The due time moves on even without a connection, so no backlog is sent after a
        // reconnect.
        next_position_ = NextReport(next_position_, settings_.BotUpdatePositionPeriod, now);
        if (peer_ && peer_->State() == net::PeerState::Connected) {
            ParamTable p;
            p.Set(Params::Position_X, Position.x).Set(Params::Position_Y, Position.y).Set(Params::Position_Z, Position.z);
            if (peer_->OpCustom(static_cast<std::uint8_t>(Request::Update_Position), p, false)) {
                ++figures_.positions_sent;
                sent = true;
            }
        }
    }
    // One probe at a time, since probe_sent_ holds a single start time. While an answer is
    // outstanding the due time stays put, and the next probe goes out on the first walk after it.
    if (settings_.ProbePeriod > 0 && now > next_probe_ && !probe_in_flight_ && joined && peer_ &&
        peer_->State() == net::PeerState::Connected) {
        next_probe_ = NextReport(next_probe_, settings_.ProbePeriod, now);
        if (peer_->OpCustom(static_cast<std::uint8_t>(Request::UserProfile), ParamTable{}, false)) {
            probe_in_flight_ = true;
            // Taken from the real clock because now_ only changes once per Tick.
            probe_sent_ = std::chrono::steady_clock::now();
            ++figures_.probes_sent;
            sent = true;
        }
    }
    // Equal within the usual tolerance: squared distance below 1e-10.
    const glm::vec3 left = TargetPoint - Position;
    if (glm::dot(left, left) < 1e-10f) {
        // From key -1, three checkpoints are visited as 0, 1, 2, 1, 0; the next key would be -1,
        // so the bot stays there. Until Join_World fills the list it waits at its first target.
        const int next = CurrentZoneKey + Direction;
        if (next < 0 || CheckPoints.empty() || next >= static_cast<int>(CheckPoints.size())) return sent;
        CurrentZoneKey = next;
        if (CurrentZoneKey == static_cast<int>(CheckPoints.size()) - 1) Direction = -1;
        TargetPoint = CheckPoints[static_cast<std::size_t>(CurrentZoneKey)];
    }
    return sent;
}

void PhotonEmulator::Quit() {
    // Set before Disconnect() so that the resulting status neither counts as an error nor
    // schedules a new connect.
    quitting_ = true;
    next_connect_ = -1;
    CanRun = false;
    if (peer_) peer_->Disconnect();
}

void PhotonEmulator::Error(const std::string& what) {
    ++figures_.errors;
    LogError("bot # " + std::to_string(BotCounter) + ": " + what);
}

// This setter and the two below change the shared count only when the flag changes, so repeated
// calls are harmless to the totals.
void PhotonEmulator::SetConnected(bool on) {
    if (on != connected_) figures_.connected += on ? 1 : -1;
    connected_ = on;
}

void PhotonEmulator::SetLoggedIn(bool on) {
    if (on != logged_in) figures_.logged_in += on ? 1 : -1;
    logged_in = on;
}

void PhotonEmulator::SetJoined(bool on) {
    if (on != joined) figures_.joined += on ? 1 : -1;
    joined = on;
}

void PhotonEmulator::DebugReturn(net::DebugLevel level, const std::string& message) {
    if (level == net::DebugLevel::Error) Error(message);
}

void PhotonEmulator::OnStatusChanged(net::StatusCode statusCode) {
    switch (statusCode) {
    case net::StatusCode::Connect: {
        SetConnected(true);
        was_connected_ = true;
        ParamTable p;
        p.Set(Params::User_Login, settings_.login).Set(Params::User_Password, settings_.digest);
        p.Set(Params::User_Type, User_Type::User);
        sent_at_ = now_;
        peer_->OpCustom(static_cast<std::uint8_t>(Request::Login), p, false);
        break;
    }
    case net::StatusCode::Disconnect:
        // The answer is lost with the connection; a flag left set would block later probes.
        probe_in_flight_ = false;
        SetJoined(false);
        SetLoggedIn(false);
        SetConnected(false);
        if (quitting_) break; // logged out
        // A bot that had a connection and lost it counts as an error (it tries again).
        if (was_connected_) Error("Connect to photon Lost");
        else LogDebug("Connect to photon Lost");
        was_connected_ = false;
        next_connect_ = now_ + settings_.Connect_Time;
        break;
    default:
        if (!quitting_) Error(std::string("connection: ") + net::ToString(statusCode));
        break;
    }
}

void PhotonEmulator::OnOperationResponse(const net::OperationResponse& r) {
    ++figures_.answers_received;
    switch (static_cast<Request>(r.OperationCode)) {
    case Request::Login:
        // Measured in tick time, so its resolution is one Tick. Refused logins are timed too.
        figures_.answer_ms.push_back((now_ - sent_at_) * 1000.0);
        if (r.ReturnCode == static_cast<std::int16_t>(Return_Code::Ok)) {
            LogDebug("bot # " + std::to_string(BotCounter) + " login SUCCES");
            SetLoggedIn(true);
            ParamTable p;
            p.Set(Params::RaceId, settings_.race_id);
            // Restarts the timing for the join, which ends at Join_World; the JoinRace answer
            // itself is not timed.
            sent_at_ = now_;
            peer_->OpCustom(static_cast<std::uint8_t>(Request::JoinRace), p, false);
        } else {
            Error("login FAIL (return code " + std::to_string(r.ReturnCode) + ")");
        }
        break;
    case Request::JoinRace:
        if (r.ReturnCode != static_cast<std::int16_t>(Return_Code::Ok))
            Error("race " + std::to_string(settings_.race_id) + " refused (return code " + std::to_string(r.ReturnCode) + ")");
        break;
    case Request::Join_World: {
        figures_.answer_ms.push_back((now_ - sent_at_) * 1000.0);
        LogDebug("bot # " + std::to_string(BotCounter) + " join world");
        if (const ParamTable* zones = r.Parameters.GetPtr<ParamTable>(Params::Event_Zones)) {
            for (const auto& entry : *zones) {
                const ParamTable* zone = entry.value.table();
                if (!zone) continue;
                const auto x = zone->Get<float>(Params::Position_X), y = zone->Get<float>(Params::Position_Y),
                           z = zone->Get<float>(Params::Position_Z);
                // A zone lacking any coordinate is left out of the route.
                if (x && y && z) CheckPoints.emplace_back(*x, *y, *z);
            }
        }
        SetJoined(true);
        break;
    }
    case Request::UserProfile:
        if (probe_in_flight_) {
            probe_in_flight_ = false;
            figures_.probe_ms.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - probe_sent_).count());
        }
        if (r.ReturnCode != static_cast<std::int16_t>(Return_Code::Ok))
            Error("UserProfile refused (return code " + std::to_string(r.ReturnCode) + ")");
        break;
    default:
        break;
    }
}

// [SECTION] the fleet

EmulatorManager::EmulatorManager(PhotonEmulator::Settings settings, PeerFactory factory, std::uint32_t seed)
    : settings_(std::move(settings)), factory_(std::move(factory)), random_(seed) {}

void EmulatorManager::CreateBot(double now) {
    auto bot = std::make_unique<PhotonEmulator>(settings_, factory_, figures_);
    bot->Initialize(BotCounter, now);
    ++BotCounter;
    ++figures_.created;
    Bots_.push_back(std::move(bot));
}

void EmulatorManager::Tick(double now, float dt) {
    // With MaxJoining 5, 20 created and 15 joined bots hold back the next one. A bot that loses
    // its connection leaves the joined count and so takes up a place again.
    if (now >= NextBotLaunchTime && BotCounter < BotCount &&
        (MaxJoining <= 0 || figures_.created - figures_.joined < MaxJoining)) {
        NextBotLaunchTime = now + BotLaunchPeriod;
        CreateBot(now);
    }
    // With no launch period a whole group starts in one tick.
    while (!Hold && now >= NextBotGroupLaunchTime && BotCounter == BotCount && CurrentBot < static_cast<int>(Bots_.size()) &&
           now >= NextBotLaunchTime) {
        // With a positive launch period this ends the loop after one bot.
        NextBotLaunchTime = now + BotLaunchPeriod;
        PhotonEmulator& bot = *Bots_[static_cast<std::size_t>(CurrentBot++)];
        // The distribution excludes its upper bound, so the next float up lets the maximum itself
        // be drawn.
        std::uniform_real_distribution<float> speed(BotMinimumSpeed, std::nextafter(BotMaximumSpeed, 1e9f));
        const float phase = SpreadReports ? std::uniform_real_distribution<float>(0.0f, 1.0f)(random_) : 0.0f;
        bot.LaunchBot(speed(random_), phase);
        if (++CurrentGroupCount >= BotGroupSize) {
            CurrentGroupCount = 0;
            // The pause runs from the group's last launch: by default ten bots a second apart,
            // then 20 s.
            NextBotGroupLaunchTime = now + BotGroupLaunchPeriod;
        }
    }
    for (auto& bot : Bots_) bot->Tick(now, dt);
}

void EmulatorManager::Quit() {
    for (auto& bot : Bots_) bot->Quit();
}

} // namespace orvel::tools
