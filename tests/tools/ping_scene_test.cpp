// [Tools][PingLogger] the "PingGPS" scene with the fake ping service, the fake location service
// and a scripted session.
#include "content/client_scenes.h"
#include "engine/ui_query.h"
#include "platform/ping.h"
#include "session/client_fixture.h"
#include "tools/ping_gps.h"

#include <gtest/gtest.h>

namespace orvel::test {
namespace {

using tools::PingGPS;
using tools::PingGPSManager;

// Runs the ping scene with a scripted server peer, queued ping answers and a set location, and
// follows each measurement to the request that reports it. Pinging goes through stages that the
// tests step through in order: an operator is chosen, the server is asked, and its answer lets the
// pinger start. Records made while they cannot be sent collect in Lost_Ping and go out later. The
// final tests cover the record's time value and a location service that never starts.
constexpr std::uint8_t Op(Request request) { return static_cast<std::uint8_t>(request); }

class PingSceneTest : public ClientFixture {
protected:
    // Fakes and location are set before the scene loads, so its components find them from their
    // first frame.
    PingSceneTest() {
        services.ping = &ping;
        location.SetStartStatus(LocationStatus::Running);
        location.SetFix(55.7312f, 37.6035f);
        content::RegisterClientScenes(engine);
        engine.Scenes().LoadScene(tools::kPingScene);
        Seconds(1.1f);
    }
    void SetUp() override {
        ASSERT_NE(peer, nullptr);
        peer->QueueStatus(net::StatusCode::Connect);
        Frames(1);
    }
    PingGPSManager& Manager() { return *PingGPSManager::Inst.Get(); }
    PingGPS& Pinger() { return *Manager().Pinger.Get(); }
    bool Press(const std::string& name) {
        engine::SceneObject* object = engine::FindUiObject(engine, name);
        return object && engine::Click(*object);
    }
    std::string TextOf(const std::string& name) {
        engine::SceneObject* object = engine::FindUiObject(engine, name);
        return object ? engine::VisibleText(*object).value_or("") : "<missing>";
    }
    // Each record is a table nested inside a Ping request; requests without one are skipped. The
    // list covers everything sent since the peer was made, so counts are totals.
    std::vector<ParamTable> Records() {
        std::vector<ParamTable> records;
        for (const auto& sent : peer->SentOf(Op(Request::Ping)))
            if (const ParamTable* record = sent.parameters.GetPtr<ParamTable>(Params::Ping_Result))
                records.push_back(*record);
        return records;
    }
    // With answer false the server's reply is held back, leaving the scene between choice and
    // pinging. A failed ASSERT here leaves only this helper, not the calling test.
    void ChooseOperator(std::int32_t id, bool answer = true) {
        ASSERT_TRUE(Press("BU_Show_User_Menu"));
        ASSERT_TRUE(Press("BU_User_" + std::to_string(id)));
        if (answer) {
            peer->QueueResponse(Op(Request::Test_User), 0);
            Frames(1);
        }
    }

    FakePingService ping;
};

TEST_F(PingSceneTest, ChoosingAnOperatorShowsItAsksTheServerAndTheAnswerStartsPinging) {
    EXPECT_EQ(engine::FindUiObject(engine, "IM_GPS")->GetComponent<engine::Image>()->color, Manager().Green);
    for (int i = 0; i < 3; ++i) ping.QueueAnswer({42, "", 1});
    ChooseOperator(2, false);
    EXPECT_EQ(TextOf("TE_Selected_User"), "BEELINE");
    EXPECT_FALSE(engine::IsShown(*engine::FindUiObject(engine, "User_Menu")));
    auto asked = peer->SentOf(Op(Request::Test_User));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].parameters.Get<std::int32_t>(Params::User_ID), 2);
    // The choice alone must not start pinging; only the reply does.
    EXPECT_FALSE(Pinger().Can_Ping);
    peer->QueueResponse(Op(Request::Test_User), static_cast<std::int16_t>(Return_Code::Fail)); // any answer
    Frames(1);
    EXPECT_TRUE(Logged("Start Ping"));
    EXPECT_TRUE(Pinger().Can_Ping);
    Seconds(2.5f);
    EXPECT_EQ(ping.started_hosts().front(), "127.0.0.1");
    const auto records = Records();
    ASSERT_GE(records.size(), 2u);
    std::vector<std::uint8_t> keys;
    for (const auto& entry : records[0]) keys.push_back(entry.key);
    // Compared as a list, so an extra, missing or reordered key fails, not just a wrong one.
    EXPECT_EQ(keys, (std::vector<std::uint8_t>{55, 54, 91, 93}));
    // The fix is a float, and the nearest one to 55.7312 reads 55.731201 as in the label below,
    // hence the tolerance.
    EXPECT_NEAR(*records[0].Get<double>(Params::GPS_Latitude), 55.7312, 1e-5);
    EXPECT_EQ(records[0].Get<std::int32_t>(Params::Ping), 42);
    EXPECT_EQ(TextOf("TE_Ping_Value"), "42");
    EXPECT_EQ(TextOf("TE_Lat"), "55.731201");
    EXPECT_TRUE(Logged("ping finished with time 42"));
}

TEST_F(PingSceneTest, PlaceholdersAreStoredOnlyAfterAChoiceAndSentFirstWhenPingingResumes) {
    Seconds(3.0f);
    // Three seconds without an operator store nothing, as there is nobody to attribute a
    // placeholder to.
    EXPECT_TRUE(Pinger().Lost_Ping.empty()) << "no operator chosen yet";
    ChooseOperator(1, false);
    Seconds(5.0f);
    // About one placeholder a second; the range from 4 to 6 allows for where the timer stood when
    // the operator was chosen.
    EXPECT_GE(Pinger().Lost_Ping.size(), 4u);
    EXPECT_LE(Pinger().Lost_Ping.size(), 6u);
    const std::size_t stored = Pinger().Lost_Ping.size();
    // 999 is the value that marks a placeholder instead of a measured time.
    for (const auto& record : Pinger().Lost_Ping) EXPECT_EQ(record.Get<std::int32_t>(Params::Ping), 999);
    EXPECT_TRUE(Logged("bad ping count = " + std::to_string(stored)));
    EXPECT_TRUE(Records().empty());
    peer->QueueResponse(Op(Request::Test_User), 0);
    Frames(1);
    EXPECT_TRUE(Pinger().Lost_Ping.empty());
    // Exactly the stored records, in the very frame of the reply, so they leave before any new
    // measurement.
    EXPECT_EQ(Records().size(), stored);
    EXPECT_TRUE(Logged("have lost packet " + std::to_string(stored)));
}

TEST_F(PingSceneTest, PingsFinishedWhileTheSessionIsDownAreKeptAndSentAfterTheReconnect) {
    // The slow answer keeps this ping unfinished until after the disconnect below.
    ping.QueueAnswer({17, "", 20});
    ChooseOperator(0);
    Frames(2);
    peer->QueueStatus(net::StatusCode::Disconnect);
    Frames(30); // the pending ping completes meanwhile
    EXPECT_TRUE(Records().empty());
    // The result is stored once with its measured 17, not replaced by a placeholder.
    ASSERT_EQ(Pinger().Lost_Ping.size(), 1u);
    EXPECT_EQ(Pinger().Lost_Ping[0].Get<std::int32_t>(Params::Ping), 17);
    // Gives the session time to try connecting again before the peer reports success.
    Seconds(1.0f);
    peer->QueueStatus(net::StatusCode::Connect);
    Frames(2);
    // One record in total: the kept ping is sent, and sent only once.
    ASSERT_EQ(Records().size(), 1u);
    EXPECT_EQ(Records()[0].Get<std::int32_t>(Params::Ping), 17);
}

TEST_F(PingSceneTest, AFailedPingIsLoggedAndNotReported) {
    ping.QueueAnswer({0, "host unreachable", 0});
    ChooseOperator(3);
    Frames(3);
    // A failure must not reach the server as a ping of 0 ms.
    EXPECT_TRUE(Records().empty());
    EXPECT_TRUE(Logged("ping 127.0.0.1 failed: host unreachable"));
}

TEST(PingRecordTime, MillisecondsSinceYearOneOfTheLocalClockGrowByAThousandASecond) {
    const auto t = std::chrono::system_clock::time_point(std::chrono::seconds(0));
    std::tm local{};
    const std::time_t zero = 0;
    localtime_r(&zero, &local);
    // 62'135'596'800 seconds lie between the start of year 1 and 1970, which is 719'162 days. The
    // zone's offset at that moment is added: three hours east of UTC would add 10'800'000 ms.
    EXPECT_EQ(tools::LocalTicksMs(t), 62'135'596'800'000 + static_cast<std::int64_t>(local.tm_gmtoff) * 1000);
    const auto later = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
    EXPECT_EQ(tools::LocalTicksMs(later + std::chrono::seconds(1)) - tools::LocalTicksMs(later), 1000);
}

// A fixture of its own, because PingSceneTest loads the scene with a running location service, and
// here the status has to be set before loading.
class PingLocationTest : public ClientFixture {};

TEST_F(PingLocationTest, ALocationServiceThatNeverStartsGivesUpAfterTwentySeconds) {
    services.ping = nullptr;
    location.SetStartStatus(LocationStatus::Initialising);
    content::RegisterClientScenes(engine);
    engine.Scenes().LoadScene(tools::kPingScene);
    // 19.5 s and then 1.5 s more bracket the 20 s limit: silent just before it, reported by 21 s.
    Seconds(19.5f);
    EXPECT_FALSE(Logged("GPS Ini Fail => Timed out"));
    Seconds(1.5f);
    EXPECT_TRUE(Logged("GPS Ini Fail => Timed out"));
    EXPECT_EQ(PingGPSManager::Inst->IM_GPS->color, PingGPSManager::Inst->Red);
}

} // namespace
} // namespace orvel::test
