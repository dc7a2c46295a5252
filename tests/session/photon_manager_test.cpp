// [Session] connection, reconnection, status lines, the saved login, request tables and the
// routing of responses and events to their owners.
#include "session/client_fixture.h"
#include "session/fake_owners.h"
#include "session/options.h"
#include "session/photon_manager.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace orvel::test {
namespace {

using session::Options;
using session::Photon_Manager;
using net::StatusCode;

// The fake client records operations and events as raw bytes, so these helpers turn the enum
// values into the form that the queues and the recorded requests use.
constexpr std::uint8_t Op(Request request) { return static_cast<std::uint8_t>(request); }
constexpr std::uint8_t Ev(EventCode code) { return static_cast<std::uint8_t>(code); }

// Builds the session and the options for each test but does not initialise them, so peer stays
// null until the first connect attempt. Tests that talk to the server call ConnectSession first,
// then add the fake owners whose recorded calls they compare.
class SessionTest : public ClientFixture {
protected:
    SessionTest() {
        // The scene builders are empty, so entering a scene creates no owners. Each test adds just
        // the ones it needs, and a missing owner is therefore a deliberate case.
        for (const char* name : {"Start_Scene", "Game", "Builder", "TrainScene"})
            engine.Scenes().Register(name, [](engine::Engine&) {});
        engine.Scenes().LoadScene("Start_Scene");
        session_object = engine.CreateObject("Photon_Manager");
        photon = session_object->AddComponent<Photon_Manager>();
        // The two hosts differ only in the port, which is enough to tell from a recorded address
        // which one an attempt used.
        photon->Main_Host = "127.0.0.1:5055";
        photon->Test_Host = "127.0.0.1:5056";
        photon->Photon_App_Name = "OrvelGame";
        options = engine.CreateObject("Options")->AddComponent<Options>();
        options->Setup();
    }

    // Waits 1.1 s because the first attempt starts one second after Initialize, then delivers the
    // Connect status on the next frame. The ASSERT needs a void function and, on failure, returns
    // from this helper only, not from the calling test.
    void ConnectSession() {
        photon->Initialize();
        Seconds(1.1f);
        ASSERT_NE(peer, nullptr);
        peer->QueueStatus(StatusCode::Connect);
        Frames(1);
    }
    // Queues a server answer and runs one frame, so its handler has finished when this returns.
    // Needs a peer, hence a ConnectSession before it.
    void Respond(Request operation, Return_Code code, ParamTable parameters = {}) {
        peer->QueueResponse(Op(operation), static_cast<std::int16_t>(code), std::move(parameters));
        Frames(1);
    }
    // Moves to another scene; the session and the options survive, scene owners die.
    void EnterScene(const char* name) {
        engine.Scenes().LoadScene(name);
        Frames(1);
    }
    // Puts the component on a new object in the current scene. It dies with that scene, so a
    // pointer returned here must not be used after EnterScene; add a new owner instead.
    template <class T>
    T* AddOwner() {
        return engine.CreateObject("Owner")->AddComponent<T>();
    }

    engine::SceneObject* session_object = nullptr;
    Photon_Manager* photon = nullptr;
    Options* options = nullptr;
};

// [SECTION] connection

TEST_F(SessionTest, TheFirstConnectAttemptStartsOneSecondAfterInitialize) {
    photon->Initialize();
    // The two waits straddle the delay: 0.95 s is still short of one second, and 0.95 + 0.1 = 1.05
    // s is just past it.
    Seconds(0.95f);
    EXPECT_EQ(peer, nullptr) << "no messaging client before the delay ends";
    Seconds(0.1f);
    ASSERT_NE(peer, nullptr);
    ASSERT_EQ(peer->connects.size(), 1u);
    EXPECT_EQ(peer->connects[0].address, "127.0.0.1:5055");
    EXPECT_EQ(peer->connects[0].application, "OrvelGame");
    EXPECT_EQ(photon->Photon_Host, "127.0.0.1:5055");
}

TEST_F(SessionTest, TestModeIsReadAtEveryAttempt) {
    photon->Test_Mode = true;
    photon->Initialize();
    Seconds(1.1f);
    ASSERT_NE(peer, nullptr);
    EXPECT_EQ(peer->connects.back().address, "127.0.0.1:5056");
    // Changing the flag between two attempts shows that the address is chosen anew each time: the
    // first attempt went to port 5056, the retry goes to 5055.
    photon->Test_Mode = false;
    peer->QueueStatus(StatusCode::Disconnect);
    Frames(1);
    Seconds(1.1f);
    ASSERT_EQ(peer->connects.size(), 2u);
    EXPECT_EQ(peer->connects.back().address, "127.0.0.1:5055");
    EXPECT_EQ(peers_made, 1) << "the messaging client is made once and kept";
}

TEST_F(SessionTest, ASecondSessionObjectRemovesItselfAndTheFirstKeepsTheConnection) {
    ConnectSession();
    // Held through a Ref because it turns false once the object is destroyed, which a raw pointer
    // could not show.
    engine::Ref<engine::SceneObject> second_object(engine.CreateObject("Photon_Manager"));
    second_object->AddComponent<Photon_Manager>()->Initialize();
    EXPECT_FALSE(second_object);
    EXPECT_EQ(Photon_Manager::Inst.Get(), photon);
    EnterScene("Game");
    EXPECT_EQ(Photon_Manager::Inst.Get(), photon) << "the session survives the scene change";
    // Two seconds is longer than the connect delay, so an attempt scheduled by the second object
    // would show up here as a second entry in connects.
    Seconds(2.0f);
    EXPECT_EQ(peer->connects.size(), 1u);
    EXPECT_EQ(peers_made, 1);
}

TEST_F(SessionTest, EveryLostConnectionSchedulesExactlyOneAttemptAfterTheDelay) {
    ConnectSession();
    // No Connect status arrives between the two rounds. Round 1 goes from one recorded attempt to
    // two, round 2 from two to three, so each Disconnect adds exactly one.
    for (std::size_t lost = 1; lost <= 2; ++lost) {
        peer->QueueStatus(StatusCode::Disconnect);
        Frames(1);
        EXPECT_EQ(peer->connects.size(), lost) << "not before the delay";
        Seconds(1.05f);
        EXPECT_EQ(peer->connects.size(), lost + 1);
    }
    EXPECT_EQ(LoggedCount("Connect to photon Lost"), 1) << "the second is a failed attempt, not a loss";
    // Another status alone schedules nothing.
    peer->QueueStatus(StatusCode::TimeoutDisconnect);
    Frames(1);
    // Waits about twice the delay, so a retry wrongly started by the timeout status would have
    // raised the count above three.
    Seconds(2.0f);
    EXPECT_EQ(peer->connects.size(), 3u);
}

TEST_F(SessionTest, AnAttemptRefusedOutrightIsLoggedOnceAndRetriedAfterTheDelay) {
    ConnectSession();
    // The fake still records a refused attempt, so connects keeps growing while none of them is
    // accepted. No status is queued for these attempts, so the retry cannot come from a
    // Disconnect.
    peer->refuse_connects = true;
    peer->QueueStatus(StatusCode::Disconnect);
    Frames(1);
    Seconds(1.05f);
    ASSERT_EQ(peer->connects.size(), 2u);
    Seconds(1.05f);
    ASSERT_EQ(peer->connects.size(), 3u) << "a refused attempt schedules the next one itself";
    // Two attempts have been refused by now, yet the line appears once: a repeated refusal must
    // not fill the log.
    EXPECT_EQ(LoggedCount("Photon_Manager: cannot connect to \"127.0.0.1:5055\" as \"OrvelGame\"; trying again"), 1);
    // The retry already scheduled by the last refusal is accepted and becomes the fourth attempt.
    // From then on only a status may schedule another.
    peer->refuse_connects = false;
    Seconds(1.05f);
    ASSERT_EQ(peer->connects.size(), 4u);
    peer->QueueStatus(StatusCode::Connect);
    Seconds(2.0f);
    EXPECT_EQ(peer->connects.size(), 4u) << "an accepted attempt waits for its status";
}

TEST_F(SessionTest, EachStatusWritesItsDebugLine) {
    ConnectSession();
    const std::vector<std::pair<StatusCode, std::string>> cases{
        {StatusCode::TimeoutDisconnect, "TimeoutDisconnect to server"},
        {StatusCode::EncryptionEstablished, "TimeoutDisconnect to server"},
        {StatusCode::EncryptionFailedToEstablish, "TimeoutDisconnect to server"},
        {StatusCode::DisconnectByServer, "DisconnectByServer to server"},
        {StatusCode::DisconnectByServerUserLimit, "DisconnectByServerUserLimit to server"},
        {StatusCode::DisconnectByServerLogic, "DisconnectByServerLogic to server"},
        {StatusCode::Exception, "UNK_ST: Exception"},
        {StatusCode::ExceptionOnConnect, ""}, // the Disconnect after it says what happened
    };
    EXPECT_TRUE(Logged("Connect to photon Succes"));
    for (const auto& [status, line] : cases) {
        // Cleared for each case so that the comparison below covers the whole log: it proves the
        // expected line and also that nothing else was written. An empty expected text stands for
        // no line at all.
        log.clear();
        peer->QueueStatus(status);
        Frames(1);
        EXPECT_EQ(log, line.empty() ? std::vector<std::string>{} : std::vector<std::string>{line})
            << static_cast<int>(status);
    }
}

TEST_F(SessionTest, ALostConnectionShowsTheFrontEndNoticeAndLeavesTheCameraView) {
    ConnectSession();
    auto* front_end = AddOwner<FakeFrontEnd>();
    auto* world = AddOwner<FakeWorld>();
    // The switch back to the map depends on this state, so it must be set before the Disconnect is
    // delivered.
    world->state = session::GameState::ARCore;
    peer->QueueStatus(StatusCode::Disconnect);
    Frames(1);
    EXPECT_TRUE(front_end->Called("Show_WI_Error_Auto_Connection lost"));
    EXPECT_TRUE(world->Called("Activate_Map"));
    // In the map view nothing is switched.
    world->calls.clear();
    peer->QueueStatus(StatusCode::Disconnect);
    Frames(1);
    EXPECT_FALSE(world->Called("Activate_Map"));
}

TEST_F(SessionTest, WithoutAServerTheNoticeSaysSoOnceAndTheLogGetsALineAMinuteUntilItAnswers) {
    auto* front_end = AddOwner<FakeFrontEnd>();
    photon->Initialize();
    Seconds(1.1f);
    ASSERT_NE(peer, nullptr);
    // Plays n failed attempts: the exception and the Disconnect arrive in the same frame, then
    // 1.05 s pass so that the next attempt has started before the next round. A round lasts a
    // little over a second, which the counts below rely on.
    auto fail_attempts = [&](int n) {
        for (int i = 0; i < n; ++i) {
            peer->QueueStatus(StatusCode::ExceptionOnConnect);
            peer->QueueStatus(StatusCode::Disconnect);
            Frames(1);
            Seconds(1.05f);
        }
    };
    // 130 rounds of 1.05 s make about 136 s, which passes the one-minute mark twice and the
    // three-minute mark never. That gives the two "still no answer" lines expected below.
    fail_attempts(130); // a little over two minutes
    // The count compares whole strings, so the " lost" variant of the notice is not included and
    // needs its own check.
    EXPECT_EQ(std::count(front_end->calls.begin(), front_end->calls.end(), "Show_WI_Error_Auto_Connection"), 1)
        << "shown once, with the wording for a connection never made";
    EXPECT_FALSE(front_end->Called("Show_WI_Error_Auto_Connection lost"));
    EXPECT_EQ(LoggedCount("Connect to photon: no answer from 127.0.0.1:5055; trying again every 1 s"), 1);
    std::size_t still = 0;
    // rfind with position 0 matches only at the start of the line, so this adds 1 for each line
    // with the prefix. The elapsed time after the prefix is left open because it depends on the
    // frame length.
    for (const auto& line : log) still += line.rfind("Connect to photon: still no answer from 127.0.0.1:5055 after ", 0) == 0;
    EXPECT_EQ(still, 2u) << "one line a minute";
    EXPECT_EQ(LoggedCount("Connect to photon Lost"), 0) << "nothing was lost";
    // Bounds the whole log after 130 failures, so a message written once per attempt would be
    // caught whatever its wording.
    EXPECT_LT(log.size(), 10u);

    peer->QueueStatus(StatusCode::Connect);
    Frames(1);
    EXPECT_GE(front_end->notice_hidden, 1) << "the reconnect hides the notice";
    // From here the connection has been made once, so the same Disconnect status now counts as a
    // loss and gets the other notice and log line.
    log.clear();
    front_end->calls.clear();
    peer->QueueStatus(StatusCode::Disconnect);
    Frames(1);
    EXPECT_TRUE(front_end->Called("Show_WI_Error_Auto_Connection lost"));
    EXPECT_EQ(log, std::vector<std::string>{"Connect to photon Lost"});
    // 30 rounds take about 32 s, under a minute, so neither the log nor the notice may gain an
    // entry beyond the one written by the loss itself.
    fail_attempts(30);
    EXPECT_EQ(log.size(), 1u) << "the attempts after a loss are quiet for a minute";
    EXPECT_EQ(front_end->calls.size(), 1u) << "and do not show the notice again";
}

TEST_F(SessionTest, QuittingDisconnectsTheMessagingClient) {
    ConnectSession();
    engine.Quit();
    EXPECT_EQ(peer->disconnect_calls, 1);
}

// [SECTION] saved login

TEST_F(SessionTest, WithoutASavedLoginTheConnectShowsTheEnterAndRegistrationButtons) {
    // Added before the connection because the buttons are shown while the Connect status is
    // handled. An owner added later would miss those calls, which other tests use to start with an
    // empty list.
    auto* front_end = AddOwner<FakeFrontEnd>();
    ConnectSession();
    EXPECT_EQ(front_end->calls, (std::vector<std::string>{"Show_Button_Enter", "ShowButtonRegistration"}));
    EXPECT_TRUE(peer->sent.empty());
}

TEST_F(SessionTest, ASavedLoginIsSentAsStoredOnEveryConnectAlsoOutsideTheFrontEnd) {
    // The login is kept in the preferences and the digest in the credential store. Both are filled
    // before connecting, since they are read when the Connect status arrives.
    const std::string digest = Options::GetStringHash("пароль");
    preferences.SetString("User_Login", "ivan@example.org");
    credentials.Store("User_Password", digest);
    ConnectSession();
    ASSERT_EQ(peer->sent.size(), 1u);
    ParamTable expected;
    // The stored digest goes out unchanged. Hashing it a second time would give a different value
    // from the one a typed login sends.
    expected.Set(Params::User_Login, std::string("ivan@example.org"))
        .Set(Params::User_Password, digest)
        .Set(Params::User_Type, User_Type::User);
    EXPECT_EQ(peer->sent[0].operation, Op(Request::Login));
    EXPECT_EQ(peer->sent[0].parameters, expected);
    EXPECT_FALSE(peer->sent[0].reliable);
    // The automatic login also fills the options, so they hold the same pair as the saved one.
    EXPECT_EQ(options->User_Login, "ivan@example.org");
    EXPECT_EQ(options->User_Password, digest);

    EnterScene("Game"); // no front end here
    peer->QueueStatus(StatusCode::Disconnect);
    Frames(1);
    Seconds(1.1f);
    peer->QueueStatus(StatusCode::Connect);
    Frames(1);
    // sent has not been cleared, so it holds the login of the first connect and that of the
    // reconnect. The second must equal the first in every parameter.
    ASSERT_EQ(peer->SentOf(Op(Request::Login)).size(), 2u);
    EXPECT_EQ(peer->SentOf(Op(Request::Login))[1].parameters, expected);
}

TEST_F(SessionTest, APlainPasswordLeftByAnEarlierInstallationIsSentAsItsDigestAndStoredOnlyAsTheDigest) {
    preferences.SetString("User_Login", "ivan@example.org");
    // Here the plain text lies in the preferences, not in the credential store. Connecting must
    // move it: the store receives the digest and the preferences lose the key.
    preferences.SetString("User_Password", "secret");
    ConnectSession();
    ASSERT_EQ(peer->sent.size(), 1u);
    // Written out as a literal instead of calling GetStringHash, so an error in the hash function
    // cannot hide by changing both sides of the comparison.
    const std::string digest = "2BB80D537B1DA3E38BD30361AA855686BDE0EACD7162FEF6A25FE97BF527A25B";
    EXPECT_EQ(peer->sent[0].parameters.Get<std::string>(Params::User_Password), digest);
    EXPECT_EQ(credentials.Load("User_Password"), digest);
    EXPECT_FALSE(preferences.HasKey("User_Password"));
    // Checks the flushed preferences as well as the current ones, because removing the key without
    // flushing would leave the plain password in the saved copy.
    EXPECT_FALSE(preferences.flushed().contains("User_Password"));
}

TEST_F(SessionTest, APlainPasswordFoundInTheStoreIsSentAsItsDigestAndReplacedByIt) {
    preferences.SetString("User_Login", "ivan@example.org");
    // The same key in the store may hold a digest or plain text. A digest is sent as it is, while
    // this value must be hashed once and then overwritten, so that the next connect finds a
    // digest.
    credentials.Store("User_Password", "secret");
    ConnectSession();
    ASSERT_EQ(peer->sent.size(), 1u);
    EXPECT_EQ(peer->sent[0].parameters.Get<std::string>(Params::User_Password), Options::GetStringHash("secret"));
    EXPECT_EQ(credentials.Load("User_Password"), Options::GetStringHash("secret"));
}

TEST_F(SessionTest, ALoginWhoseDigestTheStoreRefusesIsNotSavedAndTheOldPairGoes) {
    preferences.SetString("User_Login", "anna@example.org");
    credentials.Store("User_Password", Options::GetStringHash("anna"));
    ConnectSession();
    // Turned on only after Anna's pair is in place and the session is connected, so the failure
    // hits nothing but the save of Ivan's pair.
    credentials.SetFailing(true);
    options->User_Login = "ivan@example.org";
    options->User_Password = Options::GetStringHash("secret");
    options->Save_LoginPassword();
    EXPECT_FALSE(preferences.flushed().contains("User_Login")) << "no login beside another account's digest";
    // Anna's login has to go as well. If her pair were kept, the next connect would log in to her
    // account after Ivan had signed in.
    EXPECT_FALSE(Options::HasSavedLogin());
}

TEST_F(SessionTest, ASuccessfulLoginInTheFrontEndSavesTheLoginAndTheDigestNeverThePassword) {
    auto* front_end = AddOwner<FakeFrontEnd>();
    ConnectSession();
    // The options are filled by hand, as the login window is absent here. The success handler
    // saves what they hold; the answer itself carries no login.
    options->User_Login = "ivan@example.org";
    options->User_Password = Options::GetStringHash("secret");
    ParamTable answer;
    answer.Set(Params::RaceId, std::int64_t{42});
    Respond(Request::Login, Return_Code::Ok, answer);
    // The first two calls come from the Connect status, as no login was saved yet. The rest come
    // from the answer, and the last one appears with the race number 42 that the answer carried.
    EXPECT_EQ(front_end->calls,
              (std::vector<std::string>{"Show_Button_Enter", "ShowButtonRegistration", "Show_Button_Start",
                                        "HideWiLogin", "Hide_Button_Enter", "HideButtonRegistration",
                                        "ShowReturnRaceMessage 42"}));
    EXPECT_EQ(preferences.flushed().at("User_Login"), "ivan@example.org");
    EXPECT_EQ(credentials.Load("User_Password"), Options::GetStringHash("secret"));
    EXPECT_FALSE(preferences.HasKey("User_Password"));
    EXPECT_TRUE(Options::HasSavedLogin()) << "the next connect logs in by itself";
}

TEST_F(SessionTest, AFailedLoginReopensTheLoginWindowWithTheErrorAndTheButtons) {
    ConnectSession();
    // The owners are added after the connection, so their lists hold only what the failed answer
    // caused and not the buttons shown by the connect.
    auto* front_end = AddOwner<FakeFrontEnd>();
    auto* panel = AddOwner<FakeErrorPanel>();
    Respond(Request::Login, Return_Code::Fail);
    EXPECT_EQ(front_end->calls,
              (std::vector<std::string>{"ShowWiLogin", "Show_Button_Enter", "ShowButtonRegistration"}));
    EXPECT_EQ(panel->calls, std::vector<std::string>{"Ошибка|Неверный логин или пароль"});
    // The store must not even be asked to save, so the test counts store calls instead of looking
    // for a value.
    EXPECT_EQ(credentials.store_count(), 0);
}

TEST_F(SessionTest, ALoginAnswerWithAnotherCodeDoesNothing) {
    ConnectSession();
    auto* front_end = AddOwner<FakeFrontEnd>();
    // A code that is neither Ok nor Fail. The three checks cover the window, the network and the
    // store, so neither the success path nor the failure path may run even in part.
    Respond(Request::Login, Return_Code::User_Not_Found);
    EXPECT_TRUE(front_end->calls.empty());
    EXPECT_TRUE(peer->sent.empty());
    EXPECT_EQ(credentials.store_count(), 0);
}

TEST_F(SessionTest, ALoginAnswerInTheRaceSceneRejoinsTheStoredRaceAndAsksForTheStats) {
    ConnectSession();
    // The race number comes from the options and not from the answer, which has no parameters
    // here. This is how a player gets back into the race after a reconnect.
    options->RaceId = 7;
    EnterScene("Game");
    Respond(Request::Login, Return_Code::Ok);
    // Nothing was sent at the connect because no login is saved, so these two requests are the
    // whole list. The join must come before the request for the stats.
    ASSERT_EQ(peer->sent.size(), 2u);
    EXPECT_EQ(peer->sent[0].operation, Op(Request::JoinRace));
    EXPECT_EQ(peer->sent[0].parameters.Get<std::int64_t>(Params::RaceId), 7);
    EXPECT_EQ(peer->sent[1].operation, Op(Request::Stats));
    EXPECT_TRUE(peer->sent[1].parameters.empty());
    EXPECT_EQ(credentials.store_count(), 0) << "the login is not saved again";
}

// [SECTION] requests

TEST_F(SessionTest, RequestsCarryTheirKeysInOrderWithTheReliableFlagCleared) {
    ConnectSession();
    peer->sent.clear();
    // All six components differ, so a swapped axis or a rotation sent in place of a position
    // changes the expected table.
    const glm::vec3 a{1, 2, 3};
    const glm::vec3 b{10, 20, 30};
    auto position = [](glm::vec3 v) {
        ParamTable table;
        table.Set(Params::Position_X, v.x).Set(Params::Position_Y, v.y).Set(Params::Position_Z, v.z);
        return table;
    };
    // One row per request: the call to make, the operation it must send and the full parameter
    // table. The lambdas may capture a and b by reference because the rows are used only inside
    // this test.
    struct Case {
        std::function<void()> send;
        Request operation;
        ParamTable expected;
    };
    std::vector<Case> cases;
    cases.push_back({[] { Photon_Manager::REQJoinRace(5); }, Request::JoinRace,
                     ParamTable().Set(Params::RaceId, std::int64_t{5})});
    cases.push_back({[] { Photon_Manager::REQ_GetcheckPoint(4, 9); }, Request::GetCheckPoint,
                     ParamTable().Set(Params::CheckPointId, 4).Set(Params::World_ID, 9)});
    cases.push_back({[] { Photon_Manager::REQ_EmailVerification("a@b.c"); }, Request::EmailVerification,
                     ParamTable().Set(Params::UserEmail, std::string("a@b.c"))});
    // Only part of the two vectors is sent: X and Z of the position (1 and 3) and Y of the
    // rotation (20). The tables are compared whole, so sending the height 2 or the angles 10 and
    // 30 would fail.
    cases.push_back({[&] { Photon_Manager::REQ_Builder_Add_Item(Item_Type::Boss, Model_Type::Wolf, a, b, "w"); },
                     Request::Builder_Add_Item,
                     ParamTable()
                         .Set(Params::Item_Type, Item_Type::Boss)
                         .Set(Params::Model_Type, Model_Type::Wolf)
                         .Set(Params::Model_Description, std::string("w"))
                         .Set(Params::Position_X, 1.0f)
                         .Set(Params::Position_Z, 3.0f)
                         .Set(Params::Rotation_Y, 20.0f)});
    // The move request names the axes differently: x goes out as the longitude key, y as the
    // altitude and z as the latitude. Position (1, 2, 3) therefore gives 1, 2 and 3 under those
    // keys.
    cases.push_back({[&] { Photon_Manager::REQ_Builder_Move_Item(3, a); }, Request::Builder_Move_Item,
                     ParamTable()
                         .Set(Params::Item_ID, 3)
                         .Set(Params::GPS_Longtitude, 1.0f)
                         .Set(Params::GPS_Altitude, 2.0f)
                         .Set(Params::GPS_Latitude, 3.0f)});
    cases.push_back({[] { Photon_Manager::REQ_Create_World("N", "D"); }, Request::Create_World,
                     ParamTable().Set(Params::World_Name, std::string("N")).Set(Params::World_Description, std::string("D"))});
    // Both points travel as nested tables under Start and End, since they use the same three
    // position keys and would overwrite each other in one flat table.
    cases.push_back({[&] { Photon_Manager::REQ_CrutchAtack(a, b, -999); }, Request::Crutch_Atack,
                     ParamTable().Set(Params::Start, position(a)).Set(Params::End, position(b)).Set(Params::Item_ID, -999)});
    cases.push_back({[&] { Photon_Manager::REQ_Save_ARCamera(a, b); }, Request::Save_ARCamera,
                     position(a).Set(Params::Rotation_X, 10.0f).Set(Params::Rotation_Y, 20.0f).Set(Params::Rotation_Z, 30.0f)});
    cases.push_back({[&] { Photon_Manager::Update_Position(a); }, Request::Update_Position, position(a)});
    cases.push_back({[&] { Photon_Manager::Update_Distance(b); }, Request::Update_Distance, position(b)});
    cases.push_back({[] { Photon_Manager::REQ_Test(); }, Request::test,
                     ParamTable().Set(Params::User_Name, std::string("фамилия имя отчество"))});
    cases.push_back({[] { Photon_Manager::REQ_Test_User(8); }, Request::Test_User, ParamTable().Set(Params::User_ID, 8)});
    cases.push_back({[] { Photon_Manager::REQ_Admin_Command_Run(2, "x"); }, Request::Admin_Command_Run,
                     ParamTable().Set(Params::Command_ID, 2).Set(Params::Command_Param, std::string("x"))});
    // These requests take no arguments, so plain function pointers are enough. Each must send an
    // empty table.
    for (auto [send, operation] : std::vector<std::pair<void (*)(), Request>>{
             {Photon_Manager::REQ_GetRaces, Request::GetRaces},   {Photon_Manager::REQ_Profile, Request::UserProfile},
             {Photon_Manager::REQ_Rating, Request::Rating},       {Photon_Manager::REQLeaveRace, Request::LeaveRace},
             {Photon_Manager::REQ_Stats, Request::Stats},         {Photon_Manager::REQ_Heal, Request::Heal},
             {Photon_Manager::REQ_FinishRace, Request::FinishRace}, {Photon_Manager::REQ_MartinHeal, Request::MartinHeal}})
        cases.push_back({send, operation, ParamTable{}});
    for (const Case& c : cases) {
        // Emptied before every case so that exactly one request can be expected and entry 0
        // belongs to the current row.
        peer->sent.clear();
        c.send();
        ASSERT_EQ(peer->sent.size(), 1u) << ToString(c.operation);
        EXPECT_EQ(peer->sent[0].operation, Op(c.operation));
        EXPECT_EQ(peer->sent[0].parameters, c.expected) << ToString(c.operation) << " " << peer->sent[0].parameters.Dump();
        EXPECT_FALSE(peer->sent[0].reliable);
    }
    peer->sent.clear();
    // Both functions can be called but must leave the network alone, so they are checked apart
    // from the table, where each row expects one request.
    Photon_Manager::REQ_Builder_Edit_Item(Item_Type::Boss, Model_Type::Wolf, a, b, "w");
    Photon_Manager::REQ_Lobby();
    EXPECT_TRUE(peer->sent.empty()) << "an edit and the lobby send nothing";
}

TEST_F(SessionTest, ALoginSendsTheDigestOfThePasswordNeverTheTypedText) {
    ConnectSession();
    Photon_Manager::REQ_Login("ivan@example.org", "пароль", User_Type::User);
    // The repeated call shows that the digest depends on the text alone, with nothing random or
    // counted added, and that an equal request is not suppressed.
    Photon_Manager::REQ_Login("ivan@example.org", "пароль", User_Type::User);
    const auto logins = peer->SentOf(Op(Request::Login));
    ASSERT_EQ(logins.size(), 2u);
    const std::string sent = *logins[0].parameters.Get<std::string>(Params::User_Password);
    EXPECT_EQ(sent, "2DBC574DACA52689A24FB60E835F8C19A36400830DF7350859DD32D1ABAAEC5D");
    EXPECT_EQ(logins[1].parameters, logins[0].parameters);
}

TEST_F(SessionTest, ARequestBeforeTheFirstConnectAttemptIsDropped) {
    // Tried at both early stages: before Initialize, and after it while the first attempt is still
    // waiting. The empty list at the end shows that the requests were dropped and not kept for
    // later.
    Photon_Manager::REQ_GetRaces();
    photon->Initialize();
    Photon_Manager::REQ_GetRaces();
    Seconds(1.1f);
    ASSERT_NE(peer, nullptr);
    EXPECT_TRUE(peer->sent.empty());
}

// Needs no engine or session because the hash is a static function of its text, hence a plain TEST
// without the fixture. The fixed values pin both the algorithm and the upper-case form.
TEST(OptionsHash, IsTheUpperCaseHexSha256OfTheUtf8Bytes) {
    EXPECT_EQ(Options::GetStringHash(""), "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855");
    EXPECT_EQ(Options::GetStringHash("abc"), "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD");
    EXPECT_EQ(Options::GetStringHash("abc"), Options::GetStringHash("abc"));
    EXPECT_NE(Options::GetStringHash("abc"), Options::GetStringHash("Abc"));
}

// [SECTION] responses

TEST_F(SessionTest, JoinWorldFillsTheOptionsAndLoadsTheRaceSceneOnlyFromAnotherScene) {
    ConnectSession();
    // These are the values of options that no answer has filled yet.
    // AJoinWorldAnswerLackingAKeyIsIgnoredWhole relies on the same minimum to see that nothing was
    // written.
    EXPECT_EQ(options->My_ID, std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(options->CurrentWorldId, std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(options->RaceId, -1);
    // The zones are a table inside a table, and the options must keep it whole, which the
    // comparison further down checks.
    ParamTable zones;
    zones.Set(0, ParamTable().Set(Params::Zone_ID, 1));
    ParamTable answer;
    answer.Set(Params::Item_ID, 17).Set(Params::World_ID, 3).Set(Params::World_Center_X, 1.5f)
        .Set(Params::World_Center_Y, 0.0f).Set(Params::World_Center_Z, -2.0f).Set(Params::Map_Min_X, -100.0f)
        .Set(Params::Map_Min_Z, -50.0f).Set(Params::Map_Max_X, 100.0f).Set(Params::Map_Max_Z, 50.0f)
        .Set(Params::Event_Zones, zones);
    Respond(Request::Join_World, Return_Code::Ok, answer);
    EXPECT_EQ(options->My_ID, 17);
    EXPECT_EQ(options->CurrentWorldId, 3);
    EXPECT_EQ(options->World_Center, glm::vec3(1.5f, 0.0f, -2.0f));
    EXPECT_EQ(options->Max_Z, 50.0f);
    EXPECT_EQ(options->Event_zones, zones);
    EXPECT_EQ(engine.Scenes().ActiveSceneName(), "Game");

    bool rebuilt = false;
    // Registering the name again replaces the builder, so the flag would turn true if the second
    // answer loaded the scene once more. The first load used the empty builder and cannot set it.
    engine.Scenes().Register("Game", [&](engine::Engine&) { rebuilt = true; });
    answer.Set(Params::Item_ID, 18);
    Respond(Request::Join_World, Return_Code::Ok, answer);
    // Extra frames give an unwanted scene load time to happen; without them the flag could be
    // false merely because the load was still pending.
    Frames(5);
    EXPECT_EQ(options->My_ID, 18);
    EXPECT_FALSE(rebuilt) << "a rejoin keeps the race scene";
}

TEST_F(SessionTest, AJoinWorldAnswerLackingAKeyIsIgnoredWhole) {
    ConnectSession();
    ParamTable answer;
    // Three of the needed keys are present, Item_ID among them. My_ID must still keep its starting
    // value, so no field may be written before all keys have been found.
    answer.Set(Params::Item_ID, 17).Set(Params::World_ID, 3).Set(Params::World_Center_X, 1.5f);
    Respond(Request::Join_World, Return_Code::Ok, answer);
    Frames(5);
    EXPECT_EQ(options->My_ID, std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(engine.Scenes().ActiveSceneName(), "Start_Scene");
}

TEST_F(SessionTest, LeaveRaceMarksTheReturnAndLoadsTheFrontEnd) {
    ConnectSession();
    // Starts from the race scene, since otherwise the front end would already be active and the
    // check of the scene name would prove nothing.
    EnterScene("Game");
    Respond(Request::LeaveRace, Return_Code::Ok);
    Frames(2);
    EXPECT_TRUE(options->ReturnFromGame);
    EXPECT_EQ(engine.Scenes().ActiveSceneName(), "Start_Scene");
}

TEST_F(SessionTest, AnswersReachTheFrontEndOwnersAndAreDroppedWithoutThem) {
    ConnectSession();
    Respond(Request::GetRaces, Return_Code::Ok); // no front end: dropped without harm
    auto* front_end = AddOwner<FakeFrontEnd>();
    for (Request request : {Request::Registartion, Request::EmailVerification, Request::GetRaces,
                            Request::GetCheckPoint, Request::UserProfile, Request::Rating})
        peer->QueueResponse(Op(request), 0);
    // Neither this answer nor the unknown operation 60 may add a call to the front end. All eight
    // answers are handled in one frame, in the order in which they were queued.
    peer->QueueResponse(Op(Request::JoinRace), 0);
    peer->QueueResponse(60, 0);
    Frames(1);
    EXPECT_EQ(front_end->calls, (std::vector<std::string>{"RegistrationResult", "VerificationResult", "ShowAllRaces",
                                                          "ShowZoneCard", "ShowUserProfile", "ShowRating"}));
    EXPECT_TRUE(Logged("get check point"));
}

TEST_F(SessionTest, AServerMessageShowsTheErrorPanelWhenOneIsLoaded) {
    ConnectSession();
    ParamTable message;
    message.Set(Params::Caption, std::string("Внимание")).Set(Params::Text, std::string("Гонка началась"));
    // The same message is sent twice: first with no panel, which must do no harm, then with one.
    // The single recorded call shows that the first message was not kept until a panel appeared.
    Respond(Request::Message, Return_Code::Ok, message); // no panel: nothing
    auto* panel = AddOwner<FakeErrorPanel>();
    Respond(Request::Message, Return_Code::Ok, message);
    EXPECT_EQ(panel->calls, std::vector<std::string>{"Внимание|Гонка началась"});
}

TEST_F(SessionTest, RadiationAndCrystalZonesFollowTheRacePlayManagerAndTheMapView) {
    ConnectSession();
    EnterScene("Game");
    // The actions owner is present alone at first. Without the race-play manager even the sound
    // and the button must stay untouched.
    auto* actions = AddOwner<FakeActions>();
    Respond(Request::Enter_Radiation, Return_Code::Ok);
    EXPECT_TRUE(actions->calls.empty()) << "no race-play manager";
    auto* race = AddOwner<FakeRacePlay>();
    auto* world = AddOwner<FakeWorld>();
    Respond(Request::Enter_Radiation, Return_Code::Ok);
    Respond(Request::Dispose_Radiation, Return_Code::Ok);
    EXPECT_EQ(race->calls, (std::vector<std::string>{"Activate_Radiation_Effect", "De_Activate_Radiation_Effect"}));
    // Crystal zone answers are sent in both views. The harvest button and its sound are recorded
    // only once, so the answer received in the camera view adds nothing.
    world->state = session::GameState::ARCore;
    Respond(Request::Enter_Crystall_zone, Return_Code::Ok);
    world->state = session::GameState::Map;
    Respond(Request::Enter_Crystall_zone, Return_Code::Ok);
    Respond(Request::Leave_Crystall_Zone, Return_Code::Ok);
    EXPECT_EQ(actions->calls,
              (std::vector<std::string>{"Play radiation", "Show_Button_Defence", "Stop radiation", "Hide_Button_Defence",
                                        "Show_Harvest_Button", "Play btn", "Hide_Harvest_Button"}));
    Respond(Request::Check_Point, Return_Code::Ok);
    EXPECT_TRUE(options->Have_Check_Point);
}

// [SECTION] events

TEST_F(SessionTest, EventsReachTheWorldPartAndTheRacePlayManagerByTheirConditions) {
    ConnectSession();
    auto* world = AddOwner<FakeWorld>();
    // The world owner exists in the front end too, so the empty list shows that the active scene
    // decides here and not a missing owner.
    peer->QueueEvent(Ev(EventCode::EV_Create_Item)); // front end active: ignored
    peer->QueueEvent(Ev(EventCode::EV_Animation));   // no race-play manager: dropped
    Frames(1);
    EXPECT_TRUE(world->calls.empty());

    EnterScene("Game");
    // The first world owner died with the front end, so the pointer is replaced before it is read
    // again.
    world = AddOwner<FakeWorld>();
    auto* race = AddOwner<FakeRacePlay>();
    log.clear();
    // Eighteen events are queued in one frame. Five calls reach the world part and six the
    // race-play manager; the other codes, 0 among them, must pass without any call.
    for (int code : {2, 3, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 0})
        peer->QueueEvent(static_cast<std::uint8_t>(code));
    Frames(1);
    EXPECT_EQ(world->calls, (std::vector<std::string>{"Create_Item", "Item_Transform_Update", "Item_Transform_Update",
                                                      "Remove_Item", "Create_Radiation"}));
    EXPECT_EQ(race->calls, (std::vector<std::string>{"Set_Animation", "Crutch_Atack", "Teleport_Item",
                                                     "Show_Marafon_Timer", "Boss_Atack", "Update_Boss_Stun_Info"}));
    EXPECT_EQ(LoggedCount("transform update"), 2);
    EXPECT_EQ(LoggedCount("marafon started"), 1);
}

TEST_F(SessionTest, TheRaceClockNeedsTheWorldPartToo) {
    ConnectSession();
    EnterScene("Game");
    // Only the race-play manager is present. The full event test has both owners and does see
    // Show_Marafon_Timer, so the missing world part is what stops the call here.
    auto* race = AddOwner<FakeRacePlay>();
    peer->QueueEvent(Ev(EventCode::EV_Marafon_Timer));
    Frames(1);
    EXPECT_TRUE(race->calls.empty());
}

TEST_F(SessionTest, CreateItemReachesTheWorldPartInTheEditorSceneButNotInTraining) {
    ConnectSession();
    EnterScene("TrainScene");
    auto* world = AddOwner<FakeWorld>();
    peer->QueueEvent(Ev(EventCode::EV_Create_Item));
    Frames(1);
    EXPECT_TRUE(world->calls.empty());
    EnterScene("Builder");
    world = AddOwner<FakeWorld>();
    peer->QueueEvent(Ev(EventCode::EV_Create_Item));
    Frames(1);
    EXPECT_EQ(world->calls, std::vector<std::string>{"Create_Item"});
}

TEST_F(SessionTest, ReturningToAnotherOptionsCopyKeepsTheFirstOnesData) {
    // Values other than the defaults, so a copy taking over with fresh fields would be noticed.
    options->RaceId = 12;
    options->ReturnFromGame = true;
    EnterScene("Game");
    EnterScene("Start_Scene");
    // Stands for the options object that the front end scene would create when it is entered
    // again. Setup must destroy the newcomer and leave Inst on the first object.
    engine::Ref<engine::SceneObject> copy(engine.CreateObject("Options"));
    copy->AddComponent<Options>()->Setup();
    EXPECT_FALSE(copy);
    EXPECT_EQ(Options::Inst.Get(), options);
    EXPECT_EQ(Options::Inst->RaceId, 12);
    EXPECT_TRUE(Options::Inst->ReturnFromGame);
}

} // namespace
} // namespace orvel::test
