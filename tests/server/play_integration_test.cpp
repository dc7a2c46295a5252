// The real orvel-server with scripted players on the net library's client peer: a whole race on the
// demo route (zones in order, harvest, limits, radiation under the shield, a boss fight, a second
// player who sees the shots, the result and the rating), and a SIGKILL in the middle of a walk.
// Walking between zones is a jump: positions carry no speed check, only distance points do.
#include "net/tcp_client_peer.h"
#include "protocol/codes.h"
#include "server_process.h"
#include "server_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <functional>
#include <map>
#include <thread>

namespace orvel::server {
namespace {

using testing::ServerProcess;
using namespace std::chrono_literals;

// A player on the protocol: every response and event is kept in arrival order.
class ScriptedPlayer final : public net::PeerListener {
public:
    // Responses and events share one queue, so is_event is needed beside the code to tell them
    // apart. An event has no return code and carries 0.
    struct Message {
        bool is_event = false;
        std::uint8_t code = 0;
        std::int16_t return_code = 0;
        ParamTable params;
    };

    ScriptedPlayer() : peer_(net::CreateTcpClientPeer(*this)) {}

    bool Connect(std::uint16_t port) {
        // The flag is cleared first so that an earlier connection cannot satisfy the wait. A true
        // result from the peer's Connect is not enough: OnStatusChanged sets the flag while the
        // peer is serviced.
        connected_ = false;
        if (!peer_->Connect("127.0.0.1:" + std::to_string(port), wire::kGameApplication)) return false;
        return PumpUntil([this] { return connected_; }, 10s);
    }
    void Send(Request op, const ParamTable& p = {}) { peer_->OpCustom(static_cast<std::uint8_t>(op), p, false); }

    // Services the peer until pred holds or the time is up.
    bool PumpUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
        const auto give_up = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < give_up) {
            peer_->Service();
            if (pred()) return true;
            std::this_thread::sleep_for(5ms);
        }
        // One more round after the deadline catches what arrived during the last sleep, and tests
        // the predicate at least once even when the timeout is zero.
        peer_->Service();
        return pred();
    }
    // Waits for the next response with this code (earlier messages are dropped from the queue).
    std::optional<Message> Wait(Request op, std::chrono::milliseconds timeout = 10s) { return WaitFor(false, static_cast<std::uint8_t>(op), timeout); }
    std::optional<Message> WaitEvent(std::uint8_t code, std::chrono::milliseconds timeout = 10s) { return WaitFor(true, code, timeout); }
    // A response with the same code still queued from before would be taken for the answer. Where
    // that matters, Drop has to come first, as in Act.
    std::optional<Message> Call(Request op, const ParamTable& p = {}) {
        Send(op, p);
        return Wait(op);
    }
    // Responses seen so far (codes only, Stats excluded), in order; clears the record.
    std::vector<std::uint8_t> TakeResponseCodes() {
        std::vector<std::uint8_t> out;
        out.swap(response_codes_);
        return out;
    }
    // Only the queue is emptied; the last stats and the record of response codes stay.
    void Drop() { inbox_.clear(); }
    // Null until the first Stats response. The next one overwrites the message behind the pointer,
    // so values needed later must be copied out.
    const Message* LastStats() const { return last_stats_ ? &*last_stats_ : nullptr; }
    void MoveTo(float x, float z) {
        Send(Request::Update_Position,
             ParamTable().Set(Params::Position_X, x).Set(Params::Position_Y, 0.f).Set(Params::Position_Z, z));
    }

    void DebugReturn(net::DebugLevel, const std::string&) override {}
    void OnStatusChanged(net::StatusCode code) override {
        // Other status codes are ignored, so the flag means that a connection was made since the
        // last call to Connect, not that it is still up.
        if (code == net::StatusCode::Connect) connected_ = true;
    }
    void OnOperationResponse(const net::OperationResponse& r) override {
        Message m{false, r.OperationCode, r.ReturnCode, r.Parameters};
        if (r.OperationCode == static_cast<std::uint8_t>(Request::Stats))
            last_stats_ = m;
        else
            response_codes_.push_back(r.OperationCode);
        // Stats go into the queue as well as into last_stats_. The kept copy stays readable after
        // a wait has taken or dropped the queued one.
        inbox_.push_back(std::move(m));
    }
    void OnEvent(const net::EventData& e) override { inbox_.push_back({true, e.Code, 0, e.Parameters}); }

private:
    // Messages are taken from the front until one matches, and those passed over are lost. Waits
    // must therefore follow arrival order: waiting for Check_Point before World_Content would
    // throw the content away. Whatever comes after the match stays queued for the next wait.
    std::optional<Message> WaitFor(bool event, std::uint8_t code, std::chrono::milliseconds timeout) {
        std::optional<Message> found;
        PumpUntil(
            [&] {
                while (!inbox_.empty()) {
                    Message m = std::move(inbox_.front());
                    inbox_.pop_front();
                    if (m.is_event == event && m.code == code) {
                        found = std::move(m);
                        return true;
                    }
                }
                return false;
            },
            timeout);
        return found;
    }

    std::unique_ptr<net::ClientPeer> peer_;
    bool connected_ = false;
    std::deque<Message> inbox_;
    std::vector<std::uint8_t> response_codes_;
    std::optional<Message> last_stats_;
};

constexpr std::uint8_t kEvCrutchAtack = 7, kEvBossStun = 16;

class PlayIntegration : public ::testing::Test {
protected:
    void SetUp() override {
        server_ = std::make_unique<ServerProcess>(ORVEL_BIN_DIR, testing::SourceDir() + "/content");
        std::string error;
        ASSERT_TRUE(server_->Start(error)) << error;
    }
    void TearDown() override {
        if (HasFailure()) std::cerr << "server log:\n" << server_->Log();
        server_->Stop();
    }

    static ParamTable LoginTable(const std::string& email) {
        return ParamTable()
            .Set(Params::User_Login, email)
            .Set(Params::User_Password, testing::kDigest)
            .Set(Params::User_Type, User_Type::User);
    }
    void SignUp(ScriptedPlayer& p, const std::string& email) {
        ASSERT_TRUE(p.Connect(server_->port()));
        auto v = p.Call(Request::EmailVerification, ParamTable().Set(Params::UserEmail, email));
        ASSERT_TRUE(v);
        const auto code = server_->MailedCode(email);
        ASSERT_TRUE(code);
        auto r = p.Call(Request::Registartion, ParamTable()
                                                   .Set(Params::User_Name, "Бегунов Бег Бегович")
                                                   .Set(Params::UserEmail, email)
                                                   .Set(Params::VerificationCode, *code)
                                                   .Set(Params::UserCity, "Москва")
                                                   .Set(Params::User_Password, testing::kDigest));
        ASSERT_TRUE(r);
        auto l = p.Call(Request::Login, LoginTable(email));
        ASSERT_TRUE(l);
        // Only the login's return code is checked. A refused verification or registration leaves
        // no account to log in to, so it shows up here.
        ASSERT_EQ(l->return_code, 0);
    }
    // Joins race 1 and returns the zone centres by zone id from Join_World.
    std::map<int, std::pair<float, float>> Join(ScriptedPlayer& p) {
        p.Send(Request::JoinRace, ParamTable().Set(Params::RaceId, std::int64_t{1}));
        auto world = p.Wait(Request::Join_World);
        std::map<int, std::pair<float, float>> zones;
        // Without an answer the map is empty, which the tests catch by checking for eight zones.
        if (!world) return zones;
        my_id_ = *world->params.Get<std::int32_t>(Params::Item_ID);
        for (const auto& e : *world->params.GetPtr<ParamTable>(Params::Event_Zones)) {
            const ParamTable& z = *e.value.table();
            zones[e.key] = {*z.Get<float>(Params::Position_X), *z.Get<float>(Params::Position_Z)};
        }
        // Waiting for the first stats here gives StatI and StatF something to read, since they
        // dereference LastStats without a check.
        p.Wait(Request::Stats);
        return zones;
    }
    // Walks into a zone from 60 m west of it; the items of its World_Content by kind.
    std::multimap<std::int32_t, std::int32_t> EnterZone(ScriptedPlayer& p, std::pair<float, float> c) {
        p.MoveTo(c.first - 60, c.second);
        p.MoveTo(c.first, c.second);
        std::multimap<std::int32_t, std::int32_t> items;
        // This wait drops the messages that come before the content, such as Enter_Zone or
        // Leave_Radiation. Tests that care about those look in TakeResponseCodes instead.
        auto content = p.Wait(Request::World_Content);
        if (!content) return items;
        for (const auto& e : *content->params.GetPtr<ParamTable>(Params::Items)) {
            const ParamTable& it = *e.value.table();
            items.emplace(*it.Get<std::int32_t>(Params::Item_Type), *it.Get<std::int32_t>(Params::Item_ID));
        }
        return items;
    }
    // A missing value reads as -1, which none of the expected values equals.
    static std::int32_t StatI(const ScriptedPlayer& p, Params key) { return p.LastStats()->params.Get<std::int32_t>(key).value_or(-1); }
    static float StatF(const ScriptedPlayer& p, Params key) { return p.LastStats()->params.Get<float>(key).value_or(-1); }
    // Sends a request and waits for stats that show its effect (stats from earlier ticks may
    // still be on their way); false when none did within 5 s.
    static bool Act(ScriptedPlayer& p, Request op, const ParamTable& params,
                    const std::function<bool(const ScriptedPlayer&)>& shows) {
        p.Drop();
        p.Send(op, params);
        const auto give_up = std::chrono::steady_clock::now() + 5s;
        while (std::chrono::steady_clock::now() < give_up) {
            // The remaining time is worked out anew for each wait, so a stream of stats that do
            // not show the effect cannot stretch the five seconds.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(give_up - std::chrono::steady_clock::now());
            if (p.Wait(Request::Stats, left) && shows(p)) return true;
        }
        return false;
    }
    static std::function<bool(const ScriptedPlayer&)> Is(Params key, std::int32_t want) {
        // Key and value are captured by copy because the returned function is used after this call
        // has ended.
        return [key, want](const ScriptedPlayer& p) { return StatI(p, key) == want; };
    }
    static std::function<bool(const ScriptedPlayer&)> IsF(Params key, float want) {
        return [key, want](const ScriptedPlayer& p) { return std::fabs(StatF(p, key) - want) < 0.01f; };
    }

    std::unique_ptr<ServerProcess> server_;
    std::int32_t my_id_ = 0;
};

TEST_F(PlayIntegration, AWholeRaceOnTheDemoRouteFromTheJoinToTheRating) {
    ScriptedPlayer a, b;
    SignUp(a, "a@example.org");
    SignUp(b, "b@example.org");
    auto zones = Join(a);
    ASSERT_EQ(zones.size(), 8u);
    // Clears the codes of sign-up and joining from the record before the order of the zone
    // messages is checked.
    a.TakeResponseCodes();

    // Zone 0: enter, content, checkpoint; harvest a crystal; Martin heals.
    auto items = EnterZone(a, zones[0]);
    ASSERT_TRUE(a.Wait(Request::Check_Point));
    const auto codes = a.TakeResponseCodes();
    const std::vector<std::uint8_t> want = {static_cast<std::uint8_t>(Request::Enter_Zone),
                                            static_cast<std::uint8_t>(Request::World_Content),
                                            static_cast<std::uint8_t>(Request::Check_Point)};
    // The comparison below steps back three from the end, so there must be at least three codes.
    // Earlier ones may precede them and are not compared.
    ASSERT_GE(codes.size(), 3u);
    EXPECT_EQ(std::vector<std::uint8_t>(codes.end() - 3, codes.end()), want);
    EXPECT_TRUE(Act(a, Request::Crutch_Harvest, ParamTable().Set(Params::Item_ID, items.find(7)->second),
                    Is(Params::Crystalls, 50)));
    EXPECT_TRUE(Act(a, Request::MartinHeal, {}, IsF(Params::HP, 100)));

    // The crystal zone, then the wolf's clearing: feed the bird (25), take the limit pickup.
    a.MoveTo(zones[5].first, zones[5].second);
    EXPECT_TRUE(a.Wait(Request::Leave_Zone));
    // Leaving is reported before the crystal zone is entered, and the two waits have to keep that
    // order.
    EXPECT_TRUE(a.Wait(Request::Enter_Crystall_zone));
    items = EnterZone(a, zones[4]);
    EXPECT_TRUE(Act(a, Request::Bird_Feed, {}, [](const ScriptedPlayer& p) {
        // Both effects must show in the same stats: the harvest's 50 crystals are down to 25 and
        // the limit has risen to 200. The pickup then takes it to 400.
        return StatF(p, Params::Max_HP) == 200.f && StatI(p, Params::Crystalls) == 25;
    }));
    EXPECT_TRUE(Act(a, Request::Upgrade_Limits, ParamTable().Set(Params::Item_ID, items.find(21)->second),
                    IsF(Params::Max_HP, 400)));

    // Embankment (checkpoint), anthill, then the radiation area: it hurts until the shield is up.
    EnterZone(a, zones[1]);
    EXPECT_TRUE(a.Wait(Request::Check_Point));
    EnterZone(a, zones[7]);
    a.MoveTo(zones[3].first, zones[3].second);
    ASSERT_TRUE(a.Wait(Request::Enter_Radiation));
    // Two rounds of stats give the radiation time to act. HP stood at 100 after the healing, so a
    // lower value can be read as damage.
    a.Wait(Request::Stats);
    a.Wait(Request::Stats, 3s);
    const float hurt = StatF(a, Params::HP);
    EXPECT_LT(hurt, 100.f);
    // The shield costs 10 of the 25 crystals left.
    EXPECT_TRUE(Act(a, Request::Defence, {}, Is(Params::Crystalls, 15)));
    const float shielded = StatF(a, Params::HP);
    // A predicate that never holds turns PumpUntil into a pause that goes on servicing the peer,
    // so LastStats stays current meanwhile.
    a.PumpUntil([] { return false; }, 2500ms);
    EXPECT_EQ(StatF(a, Params::HP), shielded) << "no radiation damage under the shield";

    // The eagle's nest, with the second player there too: fight until stunned and beaten.
    a.TakeResponseCodes();
    items = EnterZone(a, zones[6]);
    const auto left = a.TakeResponseCodes();
    EXPECT_NE(std::find(left.begin(), left.end(), static_cast<std::uint8_t>(Request::Leave_Radiation)), left.end());
    Join(b);
    // The second player has to be in the zone before the first shot, or there would be nobody
    // there to see it.
    EnterZone(b, zones[6]);
    const std::int32_t eagle = items.find(19)->second;
    const ParamTable at = ParamTable()
                              .Set(Params::Position_X, zones[6].first)
                              .Set(Params::Position_Y, 0.f)
                              .Set(Params::Position_Z, zones[6].second);
    // Start and end are the same point, the zone centre where the player stands; the target is
    // named by its item id.
    const ParamTable shot = ParamTable().Set(Params::Start, at).Set(Params::End, at).Set(Params::Item_ID, eagle);
    bool stunned = false, beaten = false, b_saw = false;
    for (int i = 0; i < 8 && !beaten; ++i) {
        // Dropping the queue makes sure that the event awaited below belongs to this shot and not
        // to an earlier round.
        a.Drop();
        a.Send(Request::Crutch_Atack, shot);
        ASSERT_TRUE(a.WaitEvent(kEvCrutchAtack));
        // Once a shot has been seen, the short circuit skips this wait in later rounds.
        b_saw = b_saw || b.WaitEvent(kEvCrutchAtack, 2s).has_value();
        // A stun arrives with the shot's tick; then the attack cools down (the stun wears off).
        stunned = stunned || a.WaitEvent(kEvBossStun, 300ms).has_value();
        a.PumpUntil([] { return false; }, 4800ms);
        // The fight is over when X_Count reads 1. Eight rounds of about five seconds each are the
        // limit.
        beaten = StatI(a, Params::X_Count) == 1;
    }
    EXPECT_TRUE(b_saw) << "the second player in the zone sees the first one's shots";
    EXPECT_TRUE(stunned);
    EXPECT_TRUE(beaten);
    const std::int32_t points = StatI(a, Params::User_Action_Points);
    EXPECT_GT(points, 100);

    // The garden (checkpoint), then leave: the result, then finish: the rating.
    EnterZone(a, zones[2]);
    EXPECT_TRUE(a.Wait(Request::Check_Point));
    // The answer to LeaveRace comes as Result_Points, so it is sent and awaited separately.
    a.Send(Request::LeaveRace);
    auto result = a.Wait(Request::Result_Points);
    ASSERT_TRUE(result);
    const std::int32_t total = *result->params.Get<std::int32_t>(Params::Result_Points);
    EXPECT_GE(total, points);
    EXPECT_EQ(result->params.Get<std::int32_t>(Params::Total_Animal_Points), points);
    auto finish = a.Call(Request::FinishRace);
    ASSERT_TRUE(finish);
    EXPECT_EQ(finish->return_code, 0);
    auto rating = a.Call(Request::Rating);
    ASSERT_TRUE(rating);
    // Two accounts exist by now, so the first row also shows that the player with the result is
    // listed on top.
    EXPECT_EQ(rating->params[0].value.table()->Get<std::int32_t>(Params::Result_Points), total);
}

TEST_F(PlayIntegration, AServerKilledDuringTheWalkLosesNoAnsweredChange) {
    ScriptedPlayer a;
    SignUp(a, "k@example.org");
    auto zones = Join(a);
    ASSERT_EQ(zones.size(), 8u);
    auto items = EnterZone(a, zones[0]);
    auto point = [](float x) { return ParamTable().Set(Params::Position_X, x).Set(Params::Position_Y, 0.f).Set(Params::Position_Z, 0.f); };
    // The first point is where measuring starts; distance is counted from the second one on.
    a.Send(Request::Update_Distance, point(0));
    // The pause sets the speed: 4 m after about one second. Sent back to back, the same two points
    // would mean a far higher speed.
    a.PumpUntil([] { return false; }, 1000ms);
    ASSERT_TRUE(Act(a, Request::Update_Distance, point(4), IsF(Params::Total_Distance, 4))); // 4 m/s: counted
    ASSERT_TRUE(Act(a, Request::Crutch_Harvest, ParamTable().Set(Params::Item_ID, items.find(7)->second),
                    Is(Params::Crystalls, 50)));
    // Each Act returns once stats have shown the change, so distance, crystals and HP have all
    // been answered before the kill.
    ASSERT_TRUE(Act(a, Request::MartinHeal, {}, IsF(Params::HP, 100)));
    const auto finish = a.LastStats()->params.GetPtr<ParamTable>(Params::Finish_Time)->Get<std::int32_t>(Params::Minutes);

    server_->Kill();
    std::string error;
    // The same ServerProcess is started again on what the killed one left behind. The port is read
    // anew for the new client.
    ASSERT_TRUE(server_->Start(error)) << error;
    ScriptedPlayer again;
    ASSERT_TRUE(again.Connect(server_->port()));
    auto l = again.Call(Request::Login, LoginTable("k@example.org"));
    ASSERT_TRUE(l);
    EXPECT_EQ(l->params.Get<std::int64_t>(Params::RaceId), 1);
    Join(again);
    ASSERT_TRUE(again.LastStats());
    EXPECT_EQ(StatI(again, Params::Crystalls), 50);
    EXPECT_EQ(StatF(again, Params::HP), 100.f);
    EXPECT_NEAR(StatF(again, Params::Total_Distance), 4.f, 0.01f);
    EXPECT_EQ(again.LastStats()->params.GetPtr<ParamTable>(Params::Finish_Time)->Get<std::int32_t>(Params::Minutes), finish)
        << "the deadline is kept";
    // The checkpoint passed before the kill is not passed again.
    again.TakeResponseCodes();
    EnterZone(again, zones[0]);
    // In the first test the checkpoint comes after the content, and EnterZone has just waited for
    // the content. A repeated checkpoint would therefore still be ahead in the queue.
    EXPECT_FALSE(again.Wait(Request::Check_Point, 500ms));
    // The harvest's cooldown survived too.
    EXPECT_TRUE(Act(again, Request::Crutch_Harvest, ParamTable().Set(Params::Item_ID, items.find(7)->second + 1),
                    Is(Params::Crystalls, 50)));
    // Act is already satisfied by stats showing the old value of 50, so a harvest that did go
    // through gets another 300 ms to show up as a different count.
    again.PumpUntil([] { return false; }, 300ms);
    EXPECT_EQ(StatI(again, Params::Crystalls), 50) << "refused: the harvest still cools down";
}

} // namespace
} // namespace orvel::server
