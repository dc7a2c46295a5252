// The real orvel-server binary on a free loopback port with a temporary database and outbox,
// driven by blocking test clients: the whole account and race flow, and hostile clients.
#include "server_process.h"
#include "server/credentials.h"
#include "server_test_support.h"
#include "test_client.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace orvel::server {
namespace {

using testing::ServerProcess;
using testing::TestClient;

std::string BinDir() { return ORVEL_BIN_DIR; }

// gtest builds a new fixture object per test, so each test runs against its own server process.
// The rating check for exactly one row relies on that. Clients are locals of the test body and are
// gone before TearDown stops the server.
class ServerIntegration : public ::testing::Test {
protected:
    void SetUp() override {
        server_ = std::make_unique<ServerProcess>(BinDir(), testing::SourceDir() + "/content");
        std::string error;
        ASSERT_TRUE(server_->Start(error)) << error;
    }
    void TearDown() override {
        if (HasFailure()) std::cerr << "server log:\n" << server_->Log();
        // Checking the exit status here makes every test on this fixture cover shutdown as well,
        // whatever its clients sent before.
        const auto status = server_->Stop();
        EXPECT_EQ(status, 0) << "SIGTERM stops the server cleanly";
    }

    static ParamTable Login(const std::string& email, const std::string& digest = testing::kDigest) {
        ParamTable t;
        t.Set(Params::User_Login, email).Set(Params::User_Password, digest).Set(Params::User_Type, User_Type::User);
        return t;
    }

    // Registers through the outbox and logs in.
    void SignUp(TestClient& c, const std::string& email) {
        // An ASSERT in this helper leaves the helper, not the calling test: the failure is
        // recorded and the caller goes on to its next line.
        ASSERT_TRUE(c.Connect(server_->port()));
        ParamTable ask;
        ask.Set(Params::UserEmail, email);
        auto v = c.Call(Request::EmailVerification, ask);
        ASSERT_TRUE(v);
        ASSERT_EQ(v->params.Get<std::int32_t>(Params::Return_Code), 0);
        // The code reaches the test through the mail in the outbox, looked up by address, so the
        // verification request has to be answered first.
        const auto code = server_->MailedCode(email);
        ASSERT_TRUE(code);
        ParamTable reg;
        reg.Set(Params::User_Name, "Петров Пётр Петрович").Set(Params::UserEmail, email);
        reg.Set(Params::VerificationCode, *code).Set(Params::UserCity, "Казань");
        reg.Set(Params::User_Password, testing::kDigest);
        auto r = c.Call(Request::Registartion, reg);
        ASSERT_TRUE(r);
        ASSERT_EQ(r->params.Get<std::int32_t>(Params::Return_Code), 0);
        auto l = c.Call(Request::Login, Login(email));
        ASSERT_TRUE(l);
        // Login reports its outcome in the response's own return_code, while verification and
        // registration put theirs into the Return_Code parameter.
        ASSERT_EQ(l->return_code, 0);
    }

    std::unique_ptr<ServerProcess> server_;
};

TEST_F(ServerIntegration, APlayerRegistersLogsInBrowsesJoinsAndReadsRatingAndProfile) {
    TestClient c;
    ASSERT_TRUE(c.Connect(server_->port()));
    ParamTable ask;
    ask.Set(Params::UserEmail, "runner@example.org");
    auto v = c.Call(Request::EmailVerification, ask);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->params.Get<std::int32_t>(Params::Return_Code), 0);
    const auto code = server_->MailedCode("runner@example.org");
    ASSERT_TRUE(code);

    ParamTable reg;
    reg.Set(Params::User_Name, "Петров Пётр Петрович").Set(Params::UserEmail, "runner@example.org");
    // The wrong code is a neighbour of the right one: 123456 becomes 123457, and kCodeMax goes
    // down by one instead. It stays within the range either way, so the refusal is about the
    // mismatch.
    reg.Set(Params::VerificationCode, *code == kCodeMax ? *code - 1 : *code + 1).Set(Params::UserCity, "Казань");
    reg.Set(Params::User_Password, testing::kDigest);
    auto wrong = c.Call(Request::Registartion, reg);
    ASSERT_TRUE(wrong);
    EXPECT_EQ(wrong->params.Get<std::int32_t>(Params::Return_Code), 1) << "a wrong code";
    // The same table goes out again with only the code put right, so one wrong try must not use up
    // the mailed code.
    reg.Set(Params::VerificationCode, *code);
    auto ok = c.Call(Request::Registartion, reg);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->params.Get<std::int32_t>(Params::Return_Code), 0);

    // Before login the server is expected to stay silent, not to send a refusal, so 300 ms without
    // a response is the pass. The logins that follow on this connection show that it was not
    // closed.
    EXPECT_FALSE(c.Call(Request::GetRaces, {}, std::chrono::milliseconds(300))) << "nothing before login";
    auto bad = c.Call(Request::Login, Login("runner@example.org", testing::kOtherDigest));
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->return_code, 1) << "a wrong password";
    auto login = c.Call(Request::Login, Login("runner@example.org"));
    ASSERT_TRUE(login);
    EXPECT_EQ(login->return_code, 0);

    auto races = c.Call(Request::GetRaces);
    ASSERT_TRUE(races);
    ASSERT_GE(races->params.size(), 1u);
    // The race is copied out of the response. The checkpoints pointer below points into this copy
    // and is valid as long as it lives.
    const ParamTable race = *races->params[0].value.table();
    const auto world_id = race.Get<std::int32_t>(Params::World_ID);
    ASSERT_TRUE(world_id);
    const ParamTable* checkpoints = race.GetPtr<ParamTable>(Params::CheckPoints);
    ASSERT_TRUE(checkpoints && !checkpoints->empty());

    ParamTable card_ask;
    // The CheckPointNumber of a list entry is what the card request expects under CheckPointId.
    card_ask.Set(Params::CheckPointId, *(*checkpoints)[0].value.table()->Get<std::int32_t>(Params::CheckPointNumber));
    card_ask.Set(Params::World_ID, *world_id);
    auto card = c.Call(Request::GetCheckPoint, card_ask);
    ASSERT_TRUE(card);
    EXPECT_TRUE(card->params.Get<std::string>(Params::CheckPointName));
    EXPECT_TRUE(card->params.GetPtr<ParamTable>(Params::CheckPointSegments));

    ParamTable join;
    join.Set(Params::RaceId, *race.Get<std::int64_t>(Params::RaceId));
    // JoinRace is answered under another code, Join_World, so sending and waiting are separate
    // steps.
    ASSERT_TRUE(c.SendRequest(Request::JoinRace, join));
    auto world = c.WaitResponse(Request::Join_World);
    ASSERT_TRUE(world);
    EXPECT_EQ(world->params.Get<std::int32_t>(Params::World_ID), world_id);
    for (Params key : {Params::Item_ID, Params::World_Center_X, Params::World_Center_Y, Params::World_Center_Z,
                       Params::Map_Min_X, Params::Map_Min_Z, Params::Map_Max_X, Params::Map_Max_Z, Params::Event_Zones})
        EXPECT_TRUE(world->params.Has(key)) << ToString(key);

    auto rating = c.Call(Request::Rating);
    ASSERT_TRUE(rating);
    // One row is expected although the race has been joined and not finished.
    ASSERT_EQ(rating->params.size(), 1u);
    EXPECT_EQ(rating->params[0].value.table()->Get<std::string>(Params::User_Name), "Петров Пётр Петрович");
    auto profile = c.Call(Request::UserProfile);
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->params.Get<std::string>(Params::UserCity), "Казань");

    // A new connection that logs in is told the race it can return to.
    TestClient again;
    // The test has not closed the first connection, so this is a second login to the same account
    // beside it.
    ASSERT_TRUE(again.Connect(server_->port()));
    auto back = again.Call(Request::Login, Login("runner@example.org"));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->params.Get<std::int64_t>(Params::RaceId), race.Get<std::int64_t>(Params::RaceId));

    const std::string log = server_->Log();
    EXPECT_EQ(log.find(testing::kDigest), std::string::npos) << "no digest in the log";
    EXPECT_EQ(log.find(std::to_string(*code)), std::string::npos) << "no code in the log";
}

TEST_F(ServerIntegration, AnAdministratorGrantedFromTheCommandLineRunsCommands) {
    TestClient c;
    SignUp(c, "boss@example.org");
    ASSERT_TRUE(server_->RunAdminGrant("boss@example.org"));
    auto refused = c.Call(Request::Admin_Commands_List);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->return_code, 1) << "the grant takes effect at the next login";
    // The rights are those read at login, so a second login on the same connection is enough to
    // pick up the grant.
    ASSERT_EQ(c.Call(Request::Login, Login("boss@example.org"))->return_code, 0);
    auto list = c.Call(Request::Admin_Commands_List);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->return_code, 0);
    EXPECT_GE(list->params.size(), 4u);
}

TEST_F(ServerIntegration, BrokenOversizedAndFloodingClientsLoseOnlyTheirOwnConnection) {
    TestClient good;
    SignUp(good, "steady@example.org");

    TestClient zero_length;
    ASSERT_TRUE(zero_length.Connect(server_->port()));
    ASSERT_TRUE(zero_length.SendRaw({0, 0, 0, 0}));
    EXPECT_TRUE(zero_length.WaitClosed());

    TestClient oversized;
    ASSERT_TRUE(oversized.Connect(server_->port()));
    // The length comes first, low byte first: 01 00 20 00 is 0x00200001, or 2,097,153. One byte of
    // body follows, so the server has to close on the announced length without waiting for the
    // rest.
    ASSERT_TRUE(oversized.SendRaw({0x01, 0x00, 0x20, 0x00, 0x03})); // 2 MiB announced
    EXPECT_TRUE(oversized.WaitClosed());

    // The frame itself is complete: 05 00 00 00 announces five bytes and five follow. Only
    // decoding the table inside can fail.
    TestClient bad_table;
    ASSERT_TRUE(bad_table.Connect(server_->port()));
    // REQUEST GetRaces whose table claims 5 entries and holds none.
    ASSERT_TRUE(bad_table.SendRaw({0x05, 0, 0, 0, 0x03, 0x04, 0x00, 0x05, 0x00}));
    EXPECT_TRUE(bad_table.WaitClosed());

    TestClient no_hello;
    // With false the hello is left out, so these are the first bytes the server sees on the
    // connection.
    ASSERT_TRUE(no_hello.Connect(server_->port(), false));
    ASSERT_TRUE(no_hello.SendRaw({0xff, 0xff, 0xff, 0xff, 0xff, 0xff}));
    EXPECT_TRUE(no_hello.WaitClosed());

    // A flood of requests from one client that never reads its answers.
    TestClient flood;
    SignUp(flood, "flood@example.org");
    std::vector<std::uint8_t> burst;
    for (int i = 0; i < 2000; ++i) wire::EncodeFrame(wire::Request{static_cast<std::uint8_t>(Request::GetRaces), false, {}}, burst);
    // The work is in the condition: up to 20 bursts of 2,000 requests, 40,000 in all. The loop
    // ends early if a send fails, which is an allowed outcome, so nothing is asserted about this
    // client.
    for (int i = 0; i < 20 && flood.SendRaw(burst); ++i) {
    }

    auto races = good.Call(Request::GetRaces, {}, std::chrono::seconds(30));
    ASSERT_TRUE(races) << "the steady client is still served";
    EXPECT_GE(races->params.size(), 1u);
    TestClient late;
    ASSERT_TRUE(late.Connect(server_->port())) << "and new clients still get in";
}

// Bad command lines are refused with a clear line and exit status 2 before any file is made; an
// admin command needs a database that exists.
TEST(ServerCommandLine, IsRefusedBeforeAnyFileIsTouched) {
    // The process id keeps test processes running side by side out of each other's directory.
    const auto dir = std::filesystem::temp_directory_path() / ("orvel-cli-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string db = (dir / "new.db").string();
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* says;
    };
    // 70000 is above the highest port, 65535, while port 0 is valid and asks for a free one. The
    // last case is well formed and fails on the absent database, hence status 1 and not 2.
    const Case cases[] = {
        {{"--listen", "bad", "--db", db}, 2, "--listen must be HOST:PORT"},
        {{"--listen", "127.0.0.1:70000", "--db", db}, 2, "--listen must be HOST:PORT"},
        {{"--bogus", "--listen", "127.0.0.1:0", "--db", db}, 2, "unknown option --bogus"},
        {{"--listen", "127.0.0.1:0", "--db", db, "--workers", "0"}, 2, "--workers must be"},
        {{"admin", "grant", "--db", db, "a@example.org"}, 1, "no database"},
    };
    for (const auto& c : cases) {
        std::string line;
        for (const auto& a : c.args) line += a + " ";
        SCOPED_TRACE(line);
        std::vector<std::string> argv{BinDir() + "/orvel-server"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const std::string out = (dir / "out.txt").string();
        // The old output is removed so that a case cannot pass on text printed by the one before.
        std::filesystem::remove(out);
        test::ChildProcess p;
        std::string error;
        ASSERT_TRUE(p.Start(argv, out, error)) << error;
        EXPECT_EQ(p.Wait(std::chrono::seconds(30)), std::optional<int>(c.status));
        EXPECT_NE(test::ReadTextFile(out).find(c.says), std::string::npos) << test::ReadTextFile(out);
        // All cases name the same database path, so the last one also depends on the earlier ones
        // having made nothing.
        EXPECT_FALSE(std::filesystem::exists(db)) << "no database was made";
    }
    std::filesystem::remove_all(dir);
}

// Near its file descriptor limit, the server neither leaves sockets hanging in its backlog nor
// floods its log: each gets WELCOME or BYE 2, the refusals are logged once a second, and once
// descriptors are free again new clients get in.
TEST(ServerDescriptors, WhenNoneIsLeftEverySocketIsAnsweredAndTheLogStaysShort) {
    ServerProcess server(BinDir(), testing::SourceDir() + "/content");
    std::string error;
    // prlimit starts the server with at most 40 descriptors. The limit is the server's alone, so
    // this process can hold 50 clients and push it over.
    ASSERT_TRUE(server.Start(error, {"/usr/bin/prlimit", "--nofile=40"})) << error;
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::unique_ptr<TestClient>> clients;
    int welcomed = 0, refused = 0, unanswered = 0;
    for (int i = 0; i < 50; ++i) {
        clients.push_back(std::make_unique<TestClient>());
        ASSERT_TRUE(clients.back()->Connect(server.port(), false));
        // The hello is sent by hand so that its answer, WELCOME or BYE, is left for Next below.
        // All clients stay open until counted, which keeps the descriptors of the welcomed ones
        // taken.
        ASSERT_TRUE(clients.back()->SendFrame(wire::Hello{wire::kProtocolVersion, wire::kGameApplication}));
    }
    for (auto& c : clients) {
        const auto f = c->Next(std::chrono::seconds(5));
        if (f && std::holds_alternative<wire::Welcome>(*f))
            ++welcomed;
        else if (f && *f == wire::Frame{wire::Bye{wire::ByeReason::UserLimit}})
            ++refused;
        else
            ++unanswered;
    }
    EXPECT_EQ(unanswered, 0) << welcomed << " welcomed, " << refused << " refused";
    EXPECT_GT(refused, 0);
    EXPECT_GT(welcomed, 0);
    // Destroying the clients closes their sockets. The server needs a moment to notice, hence the
    // retries below with 50 ms between them.
    clients.clear();
    TestClient late;
    EXPECT_TRUE([&] {
        for (int i = 0; i < 100; ++i) {
            if (late.Connect(server.port())) return true;
            late.Disconnect();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }()) << "descriptors free again: a new client gets in";
    late.Disconnect();
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(server.Stop(), 0);
    std::size_t lines = 0;
    const std::string log = server.Log();
    for (const char* cause : {"accept failed", "descriptor limit"})
        for (std::size_t at = log.find(cause); at != std::string::npos; at = log.find(cause, at + 1)) ++lines;
    EXPECT_GE(lines, 1u);
    if (::testing::Test::HasFailure()) std::cerr << "server log:\n" << log;
    // One line a second plus eight to spare: a run of 3.7 s may log 3 + 8 = 11 lines, counted over
    // both causes.
    EXPECT_LE(lines, static_cast<std::size_t>(elapsed) + 8) << log;
}

// Memory taken by a burst of connections goes back to the system once they have left.
TEST(ServerMemory, WhatABurstOfConnectionsTookIsGivenBackAfterTheyLeave) {
#if defined(__SANITIZE_ADDRESS__)
    // What is measured here is the C library's allocator giving memory back after the server's trim;
    // under the sanitizer the server runs on the sanitizer's own allocator, which keeps what it likes.
    GTEST_SKIP() << "memory given back is measured in the build without the sanitizer";
#endif
    ServerProcess server(BinDir(), testing::SourceDir() + "/content");
    std::string error;
    // 2,500 clients come from one address and none logs in, so all three limits have to be raised
    // above that number.
    ASSERT_TRUE(server.Start(error, {}, {"--max-connections", "3000", "--max-connections-without-login", "3000", "--max-connections-per-address", "3000"})) << error;
    const long baseline = server.ResidentKiB();
    ASSERT_GT(baseline, 0);
    // Many connections at once, each with part of a frame in its read buffer, then all leave.
    std::vector<std::uint8_t> part;
    wire::EncodeFrame(wire::Request{4, false, ParamTable().Set(1, Bytes(30'000, 0x33))}, part);
    // The frame is cut short and never completed, so the server has to keep what it read. 2,500
    // times 20,000 bytes is about 48,800 KiB, well over the 30,000 of growth required below.
    part.resize(20'000);
    long peak = 0;
    {
        std::vector<std::unique_ptr<TestClient>> clients;
        for (int i = 0; i < 2500; ++i) {
            clients.push_back(std::make_unique<TestClient>());
            ASSERT_TRUE(clients.back()->Connect(server.port())) << i;
            ASSERT_TRUE(clients.back()->SendRaw(part));
        }
        // Until the server has read it all: the highest reading, once it has stopped growing.
        for (int i = 0, still = 0; i < 250 && still < 10; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            const long now = server.ResidentKiB();
            // Ten readings in a row without a new high, about 200 ms, count as settled.
            still = now > peak ? 0 : still + 1;
            peak = std::max(peak, now);
        }
    }
    long after = 0;
    for (int i = 0; i < 100; ++i) { // the trim runs every few seconds
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        after = server.ResidentKiB();
        // Half of the growth must be gone: with a baseline of 20,000 and a peak of 70,000 the
        // reading has to fall below 45,000.
        if (after < baseline + (peak - baseline) / 2) break;
    }
    EXPECT_GT(peak, baseline + 30'000) << "the burst took memory";
    EXPECT_LT(after, baseline + (peak - baseline) / 2)
        << "most of it goes back; baseline " << baseline << " kB, peak " << peak << " kB";
}

} // namespace
} // namespace orvel::server
