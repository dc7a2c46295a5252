// [Tools][Bots] the bot fleet against scripted messaging clients: launch schedule, the walk from
// zone centre to zone centre, logins and their failures.
#include "platform/log.h"
#include "protocol/codes.h"
#include "session/scripted_peer.h"
#include "tools/bots.h"

#include <gtest/gtest.h>

#include <map>

namespace orvel::test {
namespace {

using tools::EmulatorManager;
using tools::PhotonEmulator;

constexpr std::uint8_t Op(Request request) { return static_cast<std::uint8_t>(request); }

// Drives a fleet on a simulated clock. A test queues an answer on peers[i], then calls RunTo(),
// whose ticks let the fleet service that peer and react; what the bot sent is then read from the
// peer.
class BotsTest : public ::testing::Test {
protected:
    BotsTest() { Log::SetStderr(false); }
    ~BotsTest() override { Log::SetStderr(true); }
    std::unique_ptr<EmulatorManager> Fleet(int count, float position_period = 0.5f, float probe_period = 0.0f) {
        PhotonEmulator::Settings s;
        s.BotUpdatePositionPeriod = position_period;
        s.ProbePeriod = probe_period;
        s.address = "127.0.0.1:5055";
        s.login = "bot@example.org";
        s.digest = "D1GEST";
        s.race_id = 7;
        // The raw pointer is noted before ownership passes to the fleet, so peers follows the
        // order in which the fleet asks for clients.
        auto fleet = std::make_unique<EmulatorManager>(s, [this](net::PeerListener& listener) {
            auto peer = std::make_unique<ScriptedPeer>(listener);
            peers.push_back(peer.get());
            return peer;
        });
        fleet->BotCount = count;
        return fleet;
    }
    // Ticks of 0.1 s up to the time t.
    void RunTo(EmulatorManager& fleet, double t) {
        // The tolerance absorbs rounding: ten additions of 0.1 give slightly less than 1.0, which
        // would otherwise run an extra tick. Tests mostly aim between ticks: from 0, RunTo 1.15
        // ticks at 0.0 to 1.1 and leaves now at 1.2, so RunTo 1.25 then runs exactly one more.
        for (; now + 1e-9 < t; now += 0.1) fleet.Tick(now, 0.1f);
    }
    static ParamTable Zones(const std::vector<glm::vec3>& centres) {
        ParamTable zones;
        for (std::size_t i = 0; i < centres.size(); ++i) {
            // The keys are bytes counted from 0, so more than 256 centres would wrap round and
            // overwrite the first ones.
            ParamTable z;
            z.Set(Params::Position_X, centres[i].x).Set(Params::Position_Y, centres[i].y).Set(Params::Position_Z, centres[i].z);
            z.Set(Params::CheckPointName, "zone " + std::to_string(i));
            zones.Set(static_cast<std::uint8_t>(i), z);
        }
        return ParamTable().Set(Params::Event_Zones, zones);
    }

    // Not owned: these pointers are valid only while the fleet that received the clients lives.
    std::vector<ScriptedPeer*> peers;
    // Time of the next tick, carried on from one RunTo() to the next.
    double now = 0;
};

TEST_F(BotsTest, TwentyFiveBotsInGroupsOfTenAreCreatedOneASecondAndLaunchedWithPauses) {
    auto fleet = Fleet(25);
    fleet->BotGroupSize = 10;
    std::vector<double> created_at, launched_at;
    // The shortest schedule takes about 87 s: 24 s of creations, 22 launch gaps of 1.05 s and two
    // pauses of 20 s. A tick adds at most one entry to each list, so two bots created or launched
    // in the same tick would leave a list short of 25.
    for (; now < 120.0; now += 0.1) {
        const int created = fleet->Figures().created, launched = fleet->Launched();
        fleet->Tick(now, 0.1f);
        if (fleet->Figures().created > created) created_at.push_back(now);
        if (fleet->Launched() > launched) launched_at.push_back(now);
    }
    ASSERT_EQ(created_at.size(), 25u);
    ASSERT_EQ(launched_at.size(), 25u);
    // 25 creations have 24 gaps of a second between them.
    EXPECT_GT(created_at.back(), 23.9);
    EXPECT_LT(created_at.back(), 27.0);
    EXPECT_GT(launched_at.front(), created_at.back()); // launches wait for every creation
    for (std::size_t i = 1; i < launched_at.size(); ++i) {
        const double gap = launched_at[i] - launched_at[i - 1];
        // Indices count from 0, so launches 10 and 20 open the second and third groups and come
        // after the long pause. The tolerance on the other gaps allows for 1.05 s falling between
        // ticks, which makes a gap 1.0 or 1.1 s.
        if (i % 10 == 0)
            EXPECT_GE(gap, 19.9) << "the pause after a full group, before launch " << i;
        else
            EXPECT_NEAR(gap, 1.05, 0.11) << "launch " << i;
    }
    for (const auto& bot : fleet->Bots()) {
        EXPECT_GE(bot->BotSpeed, 5.0f);
        EXPECT_LE(bot->BotSpeed, 10.0f);
    }
}

TEST_F(BotsTest, ABotLogsInJoinsAndWalksOriginThenEveryZoneOutAndBack) {
    auto fleet = Fleet(1);
    fleet->BotLaunchPeriod = 0.0f;
    RunTo(*fleet, 1.15);
    ASSERT_EQ(peers.size(), 1u);
    EXPECT_EQ(peers[0]->connects[0].address, "127.0.0.1:5055");
    EXPECT_EQ(peers[0]->connects[0].application, "OrvelGame");
    // Each stage is queued and then given a single tick, because the bot sends its next request
    // only in reaction to the previous answer.
    peers[0]->QueueStatus(net::StatusCode::Connect);
    RunTo(*fleet, 1.25);
    auto logins = peers[0]->SentOf(Op(Request::Login));
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].parameters.Get<std::string>(Params::User_Password), "D1GEST");
    peers[0]->QueueResponse(Op(Request::Login), 0);
    RunTo(*fleet, 1.35);
    auto joins = peers[0]->SentOf(Op(Request::JoinRace));
    ASSERT_EQ(joins.size(), 1u);
    EXPECT_EQ(joins[0].parameters.Get<std::int64_t>(Params::RaceId), 7);
    // The bot asked with JoinRace, but the answer that carries the zones comes under Join_World.
    peers[0]->QueueResponse(Op(Request::Join_World), 0, Zones({{0, 0, 20}, {20, 0, 20}, {20, 0, 40}}));
    RunTo(*fleet, 1.45);
    PhotonEmulator& bot = *fleet->Bots()[0];
    EXPECT_EQ(bot.CheckPoints.size(), 3u);
    EXPECT_EQ(fleet->Figures().joined, 1);
    ASSERT_TRUE(bot.CanRun);
    // A fixed speed makes the walk predictable: five legs of 20 units are 100 units, or 10 s of
    // walking, well inside the 200 s simulated below.
    bot.BotSpeed = 10.0f;
    // Record the targets as they change.
    std::vector<glm::vec3> targets{bot.TargetPoint};
    for (int i = 0; i < 2000; ++i) {
        now += 0.1;
        fleet->Tick(now, 0.1f);
        if (bot.TargetPoint != targets.back()) targets.push_back(bot.TargetPoint);
    }
    // The walk turns at the last zone and ends at the first one, not at the origin. Only changes
    // are recorded, so a second round would show up as extra entries.
    EXPECT_EQ(targets, (std::vector<glm::vec3>{{0, 0, 0}, {0, 0, 20}, {20, 0, 20}, {20, 0, 40}, {20, 0, 20}, {0, 0, 20}}));
    EXPECT_EQ(bot.Position, glm::vec3(0, 0, 20));
    // It went on reporting every half second.
    const auto positions = peers[0]->SentOf(Op(Request::Update_Position));
    // 200 s at two reports a second is about 400; the bound leaves room for pauses.
    EXPECT_GT(positions.size(), 300u);
    EXPECT_EQ(fleet->Figures().errors, 0);
}

TEST_F(BotsTest, AHeldFleetJoinsWithoutWalkingThenProbesOneAnswerAtATimeAndSendsNoPositionsAtRateZero) {
    // Position period 0 turns position reports off, and probes are due once a second.
    auto fleet = Fleet(1, 0.0f, 1.0f);
    fleet->BotLaunchPeriod = 0.0f;
    fleet->Hold = true;
    RunTo(*fleet, 1.15);
    ASSERT_EQ(peers.size(), 1u);
    peers[0]->QueueStatus(net::StatusCode::Connect);
    RunTo(*fleet, 1.25);
    peers[0]->QueueResponse(Op(Request::Login), 0);
    RunTo(*fleet, 1.35);
    peers[0]->QueueResponse(Op(Request::Join_World), 0, Zones({{0, 0, 20}}));
    RunTo(*fleet, 5.0);
    EXPECT_EQ(fleet->Figures().joined, 1);
    EXPECT_FALSE(fleet->Bots()[0]->CanRun);
    // Probes wait for the release too, although the bot joined seconds ago.
    EXPECT_TRUE(peers[0]->SentOf(Op(Request::UserProfile)).empty());
    fleet->Hold = false;
    RunTo(*fleet, 8.0);
    ASSERT_TRUE(fleet->Bots()[0]->CanRun);
    // Three periods have passed, but the first probe is still unanswered.
    EXPECT_EQ(peers[0]->SentOf(Op(Request::UserProfile)).size(), 1u);
    // The scripted client answers nothing by itself, so the probe stays open until this is
    // delivered.
    peers[0]->QueueResponse(Op(Request::UserProfile), 0);
    RunTo(*fleet, 8.15);
    ASSERT_EQ(fleet->Figures().probe_ms.size(), 1u);
    EXPECT_GE(fleet->Figures().probe_ms[0], 0.0);
    RunTo(*fleet, 9.3);
    // The second probe is now the open one, so the count stays at 2 until it is answered.
    EXPECT_EQ(peers[0]->SentOf(Op(Request::UserProfile)).size(), 2u);
    EXPECT_EQ(fleet->Figures().probes_sent, 2);
    EXPECT_TRUE(peers[0]->SentOf(Op(Request::Update_Position)).empty());
    EXPECT_EQ(fleet->Figures().errors, 0);
}

TEST_F(BotsTest, AFleetReleasedAtOnceSpreadsItsReportsOverThePeriodAndKeepsTheRate) {
    for (const bool spread : {false, true}) {
        SCOPED_TRACE(spread ? "spread" : "in step");
        // The previous pass destroyed its fleet and the clients with it, so the old pointers must
        // go, and the clock restarts for the new schedule.
        peers.clear();
        now = 0;
        auto fleet = Fleet(40, 0.5f);
        fleet->BotLaunchPeriod = 0.0f;
        fleet->BotGroupSize = 40;
        fleet->SpreadReports = spread;
        RunTo(*fleet, 6.0); // one created a tick, each connecting a second later; all launched at 4 s
        ASSERT_EQ(peers.size(), 40u);
        for (ScriptedPeer* peer : peers) peer->QueueStatus(net::StatusCode::Connect);
        RunTo(*fleet, now + 0.1); // connected: each sends the position it owes
        std::vector<std::size_t> before(peers.size());
        for (std::size_t i = 0; i < peers.size(); ++i) before[i] = peers[i]->SentOf(Op(Request::Update_Position)).size();
        // Over the next period, the ticks in which each bot sent its next position.
        std::map<int, int> per_tick;
        std::vector<std::size_t> first_period(peers.size());
        // Five ticks of 0.1 s make one report period of 0.5 s.
        for (int tick = 0; tick < 5; ++tick) {
            RunTo(*fleet, now + 0.1);
            for (std::size_t i = 0; i < peers.size(); ++i) {
                const std::size_t n = peers[i]->SentOf(Op(Request::Update_Position)).size();
                // first_period still holds the growth up to the previous tick, so this is true
                // only in a tick with a new report. With before at 1, a count of 2 seen first in
                // tick 3 adds one to per_tick[3]; in tick 4, 2 is no longer above 1 + 1.
                if (n > before[i] + first_period[i]) ++per_tick[tick];
                first_period[i] = n - before[i];
            }
        }
        int busiest = 0;
        for (const auto& [tick, n] : per_tick) busiest = std::max(busiest, n);
        // An even spread would be 40 bots over 5 ticks, 8 in each; the bounds accept an uneven one
        // but not a burst.
        if (spread) {
            EXPECT_GE(per_tick.size(), 4u);
            EXPECT_LE(busiest, 20);
        } else {
            EXPECT_GE(busiest, 36); // (nearly) all in one tick
        }
        // The rate holds: two a second each over 10 s, whatever the phase.
        std::vector<std::size_t> at(peers.size());
        // A fresh baseline, so that reports sent before this window do not count towards the rate.
        // The tolerance of one covers a report falling just inside or outside either end.
        for (std::size_t i = 0; i < peers.size(); ++i) at[i] = peers[i]->SentOf(Op(Request::Update_Position)).size();
        RunTo(*fleet, now + 10.0);
        for (std::size_t i = 0; i < peers.size(); ++i)
            EXPECT_NEAR(static_cast<double>(peers[i]->SentOf(Op(Request::Update_Position)).size() - at[i]), 20.0, 1.0);
    }
}

TEST_F(BotsTest, WithALimitOnBotsJoiningTheNextIsCreatedOnlyOnceOneHasJoined) {
    auto fleet = Fleet(5);
    fleet->BotLaunchPeriod = 0.0f;
    fleet->MaxJoining = 2;
    // Without the limit, one bot a tick would have made all five within the first second.
    RunTo(*fleet, 3.0);
    EXPECT_EQ(fleet->Figures().created, 2);
    ASSERT_EQ(peers.size(), 2u);
    // Takes one bot through connect, login and join, a tick for each; the client refuses requests
    // until the Connect status has been delivered.
    const auto join = [&](ScriptedPeer& peer) {
        peer.QueueStatus(net::StatusCode::Connect);
        RunTo(*fleet, now + 0.1);
        peer.QueueResponse(Op(Request::Login), 0);
        RunTo(*fleet, now + 0.1);
        peer.QueueResponse(Op(Request::Join_World), 0, Zones({{0, 0, 20}}));
        RunTo(*fleet, now + 0.1);
    };
    // The second bot joins first, so a place is freed by whichever bot gets in, not just the
    // oldest.
    join(*peers[1]);
    RunTo(*fleet, now + 2.0);
    EXPECT_EQ(fleet->Figures().joined, 1);
    // The first bot and the new third one are both still joining, which fills the limit of 2
    // again.
    EXPECT_EQ(fleet->Figures().created, 3); // one more in place of the one that joined
    // A bot that lost its connection is on its way in again and holds its place.
    peers[1]->QueueStatus(net::StatusCode::Disconnect);
    RunTo(*fleet, now + 2.0);
    EXPECT_EQ(fleet->Figures().created, 3);
    EXPECT_EQ(fleet->Figures().errors, 1);
}

TEST_F(BotsTest, AFailedLoginIsAnErrorOfThatBotOnlyAndALostConnectionIsTriedAgain) {
    auto fleet = Fleet(2);
    fleet->BotLaunchPeriod = 0.0f;
    // A tick longer than for a single bot, as the second bot is created one tick after the first.
    RunTo(*fleet, 1.25);
    ASSERT_EQ(peers.size(), 2u);
    for (ScriptedPeer* peer : peers) peer->QueueStatus(net::StatusCode::Connect);
    RunTo(*fleet, 1.35);
    peers[0]->QueueResponse(Op(Request::Login), static_cast<std::int16_t>(Return_Code::Fail));
    peers[1]->QueueResponse(Op(Request::Login), 0);
    RunTo(*fleet, 1.45);
    EXPECT_EQ(fleet->Figures().errors, 1);
    EXPECT_EQ(fleet->Figures().logged_in, 1);
    EXPECT_TRUE(peers[0]->SentOf(Op(Request::JoinRace)).empty());
    EXPECT_EQ(peers[1]->SentOf(Op(Request::JoinRace)).size(), 1u);
    // The failed bot waits at the origin.
    RunTo(*fleet, 40.0);
    EXPECT_EQ(fleet->Bots()[0]->Position, glm::vec3(0.0f));
    peers[1]->QueueStatus(net::StatusCode::Disconnect);
    RunTo(*fleet, 40.15);
    // The bot whose login failed still has its connection, so one of the two remains.
    EXPECT_EQ(fleet->Figures().connected, 1);
    // Leaves over a second for the retry, which must go to the same address on the same client.
    RunTo(*fleet, 41.3);
    ASSERT_EQ(peers[1]->connects.size(), 2u);
    EXPECT_EQ(peers[1]->connects[1].address, peers[1]->connects[0].address);
}

TEST(BotFigures, PercentilesOfTheAnswerTimes) {
    // No answers at all give 0 rather than an error.
    EXPECT_EQ(tools::Percentile({}, 50), 0.0);
    std::vector<double> v;
    for (int i = 1; i <= 100; ++i) v.push_back(i);
    // The result is one of the measured values: interpolating the median of 1 to 100 would give
    // 50.5.
    EXPECT_EQ(tools::Percentile(v, 50), 50.0);
    EXPECT_EQ(tools::Percentile(v, 99), 99.0);
    EXPECT_EQ(tools::Percentile(v, 100), 100.0);
    EXPECT_EQ(tools::Percentile({7.0}, 99), 7.0);
}

} // namespace
} // namespace orvel::test
