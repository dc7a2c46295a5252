// The request handler against a fake transport, a real SQLite database seeded with the demo
// content, and the smallest argon2id limits.
#include "fake_server.h"
#include "server_test_support.h"

#include "platform/log.h"
#include "server/content_loader.h"
#include "server/game_handler.h"
#include "server/tables.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <thread>

#include <algorithm>
#include <ctime>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>

namespace orvel::server {
namespace {

using testing::FakeServer;
using testing::kDigest;
using testing::kOtherDigest;

// Fixture that drives GameHandler without a network or real time. A request goes straight into
// OnRequest, what the handler sends is collected from fake_, and the answers of worker jobs only
// come out when the test drains the fake's strand. The tests therefore decide when a finished job
// takes effect. Storage, mailer, both clocks and limits are members, so a test can prepare or
// inspect them directly around a call.
class HandlerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(InitCredentials());
        std::string error;
        storage_ = OpenSqliteStorage(":memory:", error);
        ASSERT_TRUE(storage_) << error;
        Content& content = content_;
        // The content loader gets a fixed day, so that start times in the demo content do not
        // depend on the day of the run. tm_year counts from 1900 and tm_mon from 0, so month 5 is
        // June, and the value is noon on 14 June 2026 local time. The race list test expects its
        // first race on that date. An isdst of -1 makes mktime work out daylight saving itself.
        std::tm seeding_day{};
        seeding_day.tm_year = 2026 - 1900;
        seeding_day.tm_mon = 5;
        seeding_day.tm_mday = 14;
        seeding_day.tm_hour = 12;
        seeding_day.tm_isdst = -1;
        ASSERT_TRUE(LoadContent(testing::SourceDir() + "/content", content, error, std::mktime(&seeding_day))) << error;
        ASSERT_TRUE(storage_->Seed(content));
        config_.hash_limits = HashLimits::Minimum();
        // Both clocks are read through lambdas that return the members, so a change to wall_ms_ is
        // seen at the handler's next reading without building a new handler. Time stands still
        // unless a test moves it, which makes expiry and interval checks exact.
        config_.wall_ms = [this] { return wall_ms_; };
        config_.steady_now = [this] { return steady_; };
        // One millisecond keeps the tests that fail logins on purpose quick, since a slowed login
        // still finishes well within the wait in Call. Tests that must see a login being held
        // raise this to an hour instead.
        config_.throttle.first_delay = std::chrono::milliseconds(1);
        MakeHandler();
    }
    // The pool goes first, while the handler, storage and mailer it was working for still exist.
    // It also ends jobs that some tests leave waiting for an hour.
    void TearDown() override { pool_.reset(); }
    // A fresh pool and handler with config_ (tests change it first).
    void MakeHandler() {
        // The old pool is destroyed before the old handler, and the new handler is built on the
        // new pool. Whatever the previous handler held in memory is gone afterwards, while
        // storage_, mailer_ and the clocks carry on. The play tests use exactly this to imitate a
        // server restart. Connections have to be opened again with Connect.
        pool_.reset();
        pool_ = std::make_unique<WorkerPool>(2, 64);
        handler_ = std::make_unique<GameHandler>(*storage_, mailer_, *pool_, config_);
        handler_->Attach(fake_);
    }

    // The default remote address is shared by the connections that do not name one. Tests of
    // limits that count per address pass their own, and vary the port where connections should
    // still count as one address.
    void Connect(net::ConnectionId id, const std::string& remote = "127.0.0.1:40000") {
        handler_->OnConnected(id, "OrvelGame", remote);
    }

    // Sends a request and returns every response that the handler sent to this connection,
    // waiting for worker jobs when the operation has one.
    // Sends a request and returns every response that the handler sent to this connection,
    // waiting for the worker job of the operations that have one. Frames for other connections
    // are kept in others_.
    std::vector<wire::Response> Call(net::ConnectionId id, Request op, ParamTable params = {}) {
        handler_->OnRequest(id, wire::Request{static_cast<std::uint8_t>(op), false, std::move(params)});
        std::vector<wire::Response> out;
        // TakeSent empties the fake, so each frame is seen once and has to be sorted here.
        // Responses to this connection are returned. Everything else goes to others_, including
        // frames to this connection that are not responses, so a test that looks for a broadcast
        // can still find it there.
        auto collect = [&] {
            for (auto& s : fake_.TakeSent()) {
                auto* r = std::get_if<wire::Response>(&s.frame);
                if (r && s.id == id)
                    out.push_back(std::move(*r));
                else
                    others_.push_back(std::move(s));
            }
        };
        // Answers given inside OnRequest are already in the fake at this point. For an operation
        // without a job this is the only collection, so an empty result means that the handler
        // stayed silent. It also picks up refusals of job operations that never reached the pool,
        // and then the loop below does not run.
        collect();
        // Only these operations are waited for. A new operation that hands work to the pool has to
        // be added here, or Call would return before its answer is sent.
        const bool has_job = op == Request::Login || op == Request::Registartion || op == Request::EmailVerification;
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // The strand is run in short slices until something arrives for this connection. The
        // deadline uses the real steady clock and not steady_, because the workers run in real
        // time while steady_ stands still. After thirty seconds the result is simply empty, and
        // the size checks in the tests then fail.
        while (has_job && out.empty() && std::chrono::steady_clock::now() < give_up) {
            fake_.Drain(std::chrono::milliseconds(5));
            collect();
        }
        return out;
    }

    // Reads the code inside the parameter table, which is where the tests look for the outcome of
    // verification and registration; for login they read the response's own return_code. A missing
    // code, or one of another type, gives -1, which cannot be mistaken for 0 (success) or 1
    // (Fail).
    static std::int32_t CodeOf(const wire::Response& r) {
        return r.params.Get<std::int32_t>(Params::Return_Code).value_or(-1);
    }

    // Searches from the newest mail back, so after a re-send it returns the latest code for that
    // address. The mailer also records mails that it was told to fail, so a code found here was
    // not necessarily delivered.
    std::optional<std::int32_t> MailedCode(const std::string& email) {
        const auto mails = mailer_.messages();
        for (auto it = mails.rbegin(); it != mails.rend(); ++it)
            if (it->to == email) return testing::CodeIn(it->body);
        return std::nullopt;
    }

    // A complete, valid registration. Tests for refusals start from it and replace one field, so
    // that only that field can be the cause. The name and city are also what the account and
    // profile tests expect to read back.
    ParamTable RegistrationTable(const std::string& email, std::int32_t code, const std::string& digest = kDigest) {
        ParamTable t;
        t.Set(Params::User_Name, "Иванов Иван Иванович").Set(Params::UserEmail, email).Set(Params::VerificationCode, code);
        t.Set(Params::UserCity, "Москва").Set(Params::User_Password, digest);
        return t;
    }

    ParamTable LoginTable(const std::string& login, const std::string& digest = kDigest) {
        ParamTable t;
        t.Set(Params::User_Login, login).Set(Params::User_Password, digest).Set(Params::User_Type, User_Type::User);
        return t;
    }

    // Returns a code only when exactly one response came back. A refusal that is accompanied by a
    // Message gives two responses and therefore -1, which is why the mail limit test has an asking
    // helper of its own.
    std::int32_t AskCode(net::ConnectionId id, const std::string& email) {
        ParamTable t;
        t.Set(Params::UserEmail, email);
        auto r = Call(id, Request::EmailVerification, t);
        return r.size() == 1 ? CodeOf(r[0]) : -1;
    }

    // Registers and logs in on connection id; the account's id is returned by storage lookup.
    void SignUp(net::ConnectionId id, const std::string& email, const std::string& remote = "127.0.0.1:40000") {
        // Runs the real path from code request through mail and registration to login, so it also
        // uses up one mail from the connection's allowance. It returns nothing because the ASSERT
        // macros need a void function; a caller that needs the account looks it up by e-mail.
        Connect(id, remote);
        ASSERT_EQ(AskCode(id, email), 0);
        const auto code = MailedCode(email);
        ASSERT_TRUE(code);
        auto reg = Call(id, Request::Registartion, RegistrationTable(email, *code));
        ASSERT_EQ(reg.size(), 1u);
        ASSERT_EQ(CodeOf(reg[0]), 0);
        auto login = Call(id, Request::Login, LoginTable(email));
        ASSERT_EQ(login.size(), 1u);
        ASSERT_EQ(login[0].return_code, 0);
    }

    HandlerConfig config_;
    Content content_; // the demo content the database was seeded with
    // Milliseconds. Tests only move it forwards: 31'000 steps past the thirty seconds between two
    // codes, 60'000 is the next minute for the mail limits, and sixteen minutes outlasts a
    // verification code.
    std::int64_t wall_ms_ = 1'800'000'000'000;
    std::chrono::steady_clock::time_point steady_{};
    // Grows over the whole test and is not cleared by Call. A test that searches it may find
    // frames from earlier calls, so it has to match on connection and operation.
    std::vector<FakeServer::Sent> others_;
    testing::RecordingMailer mailer_;
    FakeServer fake_;
    // Members are destroyed in reverse order, so handler_ goes before pool_ and storage_, and all
    // of them before the fake and the mailer. The handler is given references to these objects, so
    // keep it declared last.
    std::unique_ptr<Storage> storage_;
    std::unique_ptr<WorkerPool> pool_;
    std::unique_ptr<GameHandler> handler_;
};

// [SECTION] accounts

TEST_F(HandlerTest, APlayerRegistersWithTheMailedCodeAndLogsInWithTheDigestOnly) {
    Connect(1);
    // The blanks and capitals are deliberate. The mail must go to the trimmed, lower-case form,
    // the account is then found under that form, and further down a login typed in capitals
    // reaches the same account.
    ASSERT_EQ(AskCode(1, " Player@Example.org "), 0);
    const auto mails = mailer_.messages();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].to, "player@example.org");
    const auto code = testing::CodeIn(mails[0].body);
    ASSERT_TRUE(code);

    auto reg = Call(1, Request::Registartion, RegistrationTable("player@example.org", *code));
    ASSERT_EQ(reg.size(), 1u);
    EXPECT_EQ(reg[0].operation, static_cast<std::uint8_t>(Request::Registartion));
    EXPECT_EQ(CodeOf(reg[0]), 0);
    const auto account = storage_->FindAccountByEmail("player@example.org");
    ASSERT_TRUE(account);
    EXPECT_EQ(account->name, "Иванов Иван Иванович");
    // rfind with position 0 can match only at the start, so this is a prefix test. The next check
    // makes sure that the digest sent by the client does not appear anywhere inside the stored
    // value.
    EXPECT_EQ(account->password_hash.rfind("$argon2id$", 0), 0u) << "stored as argon2id";
    EXPECT_EQ(account->password_hash.find(kDigest), std::string::npos);

    auto bad = Call(1, Request::Login, LoginTable("player@example.org", kOtherDigest));
    ASSERT_EQ(bad.size(), 1u);
    EXPECT_EQ(bad[0].return_code, static_cast<std::int16_t>(Return_Code::Fail));
    // An address without an account gets the same Fail as a wrong password, so the code does not
    // reveal which addresses are registered.
    auto nobody = Call(1, Request::Login, LoginTable("nobody@example.org"));
    ASSERT_EQ(nobody.size(), 1u);
    EXPECT_EQ(nobody[0].return_code, static_cast<std::int16_t>(Return_Code::Fail));
    auto good = Call(1, Request::Login, LoginTable("PLAYER@example.org"));
    ASSERT_EQ(good.size(), 1u);
    EXPECT_EQ(good[0].return_code, 0);
    EXPECT_FALSE(good[0].params.Has(Params::RaceId)) << "no race joined yet";
}

TEST_F(HandlerTest, AWrongCodeFailsAndTheCodeDiesAfterItsTriesOrItsLifetime) {
    Connect(1);
    ASSERT_EQ(AskCode(1, "a@example.org"), 0);
    const auto code = *MailedCode("a@example.org");
    // A wrong code that still lies in the valid range. One above the right code would leave the
    // range when the code is kCodeMax, so in that case one below is taken. The refusal then comes
    // from the comparison and not from a range check.
    const std::int32_t wrong = code == kCodeMax ? code - 1 : code + 1;
    for (int i = 0; i < 5; ++i) {
        auto r = Call(1, Request::Registartion, RegistrationTable("a@example.org", wrong));
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(CodeOf(r[0]), 1);
    }
    // The sixth attempt carries the right code and must still fail. This shows that the five wrong
    // tries ended the code itself, and were not merely refused one by one.
    auto used_up = Call(1, Request::Registartion, RegistrationTable("a@example.org", code));
    ASSERT_EQ(used_up.size(), 1u);
    EXPECT_EQ(CodeOf(used_up[0]), 1) << "the right code after five wrong ones";

    wall_ms_ += 60'000;
    ASSERT_EQ(AskCode(1, "b@example.org"), 0);
    const auto code_b = *MailedCode("b@example.org");
    // Sixteen minutes without a single wrong try, so only the age of the code can be the reason
    // for the refusal. The test holds for a lifetime shorter than that.
    wall_ms_ += 16 * 60'000;
    auto expired = Call(1, Request::Registartion, RegistrationTable("b@example.org", code_b));
    ASSERT_EQ(expired.size(), 1u);
    EXPECT_EQ(CodeOf(expired[0]), 1);
    EXPECT_FALSE(storage_->FindAccountByEmail("a@example.org"));
    EXPECT_FALSE(storage_->FindAccountByEmail("b@example.org"));
}

// A refused code request or registration answers Fail with the player's reason under Text.
TEST_F(HandlerTest, RefusedRegistrationsNameTheRealCauseAndNamesAreCountedInCharacters) {
    Connect(1);
    const std::string email = "long@example.org";
    ASSERT_EQ(AskCode(1, email), 0);
    const auto code = *MailedCode(email);
    // Sends the request and returns the player's text. If the answer is not exactly one Fail, or
    // has no text, a fixed English phrase comes back instead. A wrong outcome then shows up as a
    // readable mismatch in the comparison and does not end the test.
    auto reason = [&](Request op, const ParamTable& t) {
        auto r = Call(1, op, t);
        if (r.size() != 1 || CodeOf(r[0]) != 1) return std::string("not a single Fail");
        return r[0].params.Get<std::string>(Params::Text).value_or("no reason");
    };
    // Starts from a table with the right code and overwrites one field, so the refusal can only
    // come from that field.
    auto with = [&](Params key, const std::string& value) {
        ParamTable t = RegistrationTable(email, code);
        t.Set(key, value);
        return t;
    };
    std::string letters128;
    for (int i = 0; i < 128; ++i) letters128 += "Щ";
    std::string city129 = letters128 + "Я";
    ParamTable ask;
    ask.Set(Params::UserEmail, email);
    ParamTable cyrillic;
    cyrillic.Set(Params::UserEmail, "пётр@пример.рф");
    // The requests are sent while this array is being initialised, in the order written, all on
    // one connection and with the clock standing still. That is why the repeated code request
    // reports the full 30 seconds. The wrong code uses up one of the five tries for the address,
    // which still leaves the valid registration at the end enough.
    const std::pair<std::string, std::string> cases[] = {
        {reason(Request::Registartion, with(Params::User_Name, letters128 + " " + letters128 + " " + letters128 + "Я")),
         "Фамилия, имя и отчество вместе длиннее 386 символов"},
        {reason(Request::Registartion, with(Params::UserCity, city129)), "Название города длиннее 128 символов"},
        {reason(Request::Registartion, RegistrationTable(email, code == kCodeMax ? code - 1 : code + 1)),
         "Код подтверждения почты не совпадает"},
        {reason(Request::Registartion, RegistrationTable("never@example.org", 123456)),
         "Для never@example.org код не запрашивался: сначала нажмите «Получить код»"},
        {reason(Request::EmailVerification, ask), "Код уже выслан на long@example.org. Новый код можно запросить через 30 с"},
        {reason(Request::EmailVerification, cyrillic),
         "Адрес e-mail указан неверно: нужен адрес вида name@example.ru латинскими буквами"},
    };
    for (const auto& [got, expected] : cases) EXPECT_EQ(got, expected);

    // Three fields of 128 Cyrillic letters (768 bytes of name) and a city of 128 are fine.
    auto ok = Call(1, Request::Registartion,
                   with(Params::User_Name, letters128 + " " + letters128 + " " + letters128));
    ASSERT_EQ(ok.size(), 1u);
    EXPECT_EQ(CodeOf(ok[0]), 0);
    // The size is in bytes. Each of these letters takes two bytes in UTF-8, so 128 letters are 256
    // bytes, and three such parts with two spaces make 770. In characters it is 3 * 128 + 2 = 386,
    // exactly the limit, while the refused name above had one letter more. Counting bytes would
    // have refused this name.
    EXPECT_EQ(storage_->FindAccountByEmail(email)->name.size(), 3 * 256u + 2);
}

TEST_F(HandlerTest, AReSentCodeKeepsTheTriesOfOneThatHasNotExpired) {
    config_.mail.per_connection = 10; // one connection asks again and again
    MakeHandler();
    Connect(1);
    const std::string email = "guess@example.org";
    // Takes the code from the newest mail on every call, so after a re-send the guesses are wrong
    // for the new code and not just for the old one.
    auto wrong_tries = [&](int n) {
        const auto code = *MailedCode(email);
        for (int i = 0; i < n; ++i) {
            auto r = Call(1, Request::Registartion, RegistrationTable(email, code == kCodeMax ? code - 1 : code + 1));
            ASSERT_EQ(r.size(), 1u);
            EXPECT_EQ(CodeOf(r[0]), 1);
        }
    };
    auto register_with_mailed_code = [&] {
        auto r = Call(1, Request::Registartion, RegistrationTable(email, *MailedCode(email)));
        return r.size() == 1 ? CodeOf(r[0]) : -1;
    };
    ASSERT_EQ(AskCode(1, email), 0);
    wrong_tries(3);
    // Past the thirty second interval, so the next request is turned down only because the mail
    // fails. The clock is not moved before the request that follows, and that one must succeed: a
    // mail that failed does not start the interval again.
    wall_ms_ += 31'000;
    mailer_.set_ok(false);
    EXPECT_EQ(AskCode(1, email), 1) << "the re-sent mail fails";
    mailer_.set_ok(true);
    ASSERT_TRUE(storage_->FindVerification(email)) << "the code before it stays, with its tries";
    EXPECT_EQ(storage_->FindVerification(email)->tries, 3);
    ASSERT_EQ(AskCode(1, email), 0);
    // Three tries on the first code and two on the second make five. If a re-send started a new
    // count, the right code on the next line would be accepted, and asking for codes again and
    // again would give unlimited guesses.
    wrong_tries(2);
    EXPECT_EQ(register_with_mailed_code(), 1) << "five tries in all, across the re-send";
    wall_ms_ += 31'000;
    // The interval has passed, so this refusal comes from the used-up code alone. Only expiry,
    // reached by the sixteen minutes below, gives the address a new code with a new count.
    EXPECT_EQ(AskCode(1, email), 1) << "no new code while the used-up one lives";

    wall_ms_ += 16 * 60'000;
    ASSERT_EQ(AskCode(1, email), 0) << "a fresh count once it expired";
    EXPECT_EQ(register_with_mailed_code(), 0);
}

TEST_F(HandlerTest, AStalledMailThatFailsLeavesACodeStoredSinceAlone) {
    Connect(1);
    Connect(2);
    const std::string email = "late@example.org";
    mailer_.set_ok(false);
    // Sent without Call, because Call would drain the strand and handle the failure at once. The
    // test needs the failure to sit in the strand until a newer code has been stored.
    handler_->OnRequest(1, wire::Request{static_cast<std::uint8_t>(Request::EmailVerification), false,
                                         ParamTable().Set(Params::UserEmail, email)});
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The worker mails on its own thread, so the test polls until the mailer has recorded the
    // attempt. Only then may set_ok switch back, or the first mail could succeed. Nothing is
    // drained here, so the job's result stays unhandled.
    while (mailer_.messages().empty() && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(mailer_.messages().size(), 1u) << "the first mail was tried (and failed), its answer not yet handled";
    mailer_.set_ok(true);
    wall_ms_ += 31'000;
    // Draining for this answer also runs the waiting failure of the first connection. Cleaning up
    // after that failure must remove only the code it was about. If it deleted whatever is stored
    // for the address, the registration below would fail with a code that was properly delivered.
    ASSERT_EQ(AskCode(2, email), 0) << "a second connection asks again; the first one's failure is handled meanwhile";
    auto r = Call(2, Request::Registartion, RegistrationTable(email, *MailedCode(email)));
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(CodeOf(r[0]), 0) << "the code that was delivered still works";
}

TEST_F(HandlerTest, ARegisteredAddressAnswersEmailAlreadyExistAndAFailedMailAnswersFail) {
    SignUp(1, "taken@example.org");
    Connect(2);
    EXPECT_EQ(AskCode(2, "taken@example.org"), static_cast<std::int32_t>(Return_Code::EmailAlreadyExist));
    // The code is arbitrary and was never mailed to this connection, yet the answer is
    // EmailAlreadyExist and not a wrong code. The existing account therefore decides the answer
    // ahead of the code.
    auto reg = Call(2, Request::Registartion, RegistrationTable("taken@example.org", 123456));
    ASSERT_EQ(reg.size(), 1u);
    EXPECT_EQ(CodeOf(reg[0]), static_cast<std::int32_t>(Return_Code::EmailAlreadyExist));

    mailer_.set_ok(false);
    EXPECT_EQ(AskCode(2, "unlucky@example.org"), 1);
    EXPECT_FALSE(storage_->FindVerification("unlucky@example.org")) << "no code lives that was never delivered";
}

TEST_F(HandlerTest, AVerificationOrRegistrationWhileAnotherJobIsPendingIsAnsweredFail) {
    // A pending operation that occupies the connection's job, and a second request sent before the
    // answer to the first has been handled.
    struct Case {
        Request pending;
        ParamTable pending_params;
        Request second;
        ParamTable second_params;
    };
    ParamTable ask;
    ask.Set(Params::UserEmail, "busy@example.org");
    const Case cases[] = {
        {Request::Login, LoginTable("busy@example.org"), Request::EmailVerification, ask},
        {Request::EmailVerification, ask, Request::Registartion, RegistrationTable("busy@example.org", 123456)},
    };
    net::ConnectionId id = 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(ToString(c.second));
        wall_ms_ += 60'000; // past the re-send interval of the previous case's code
        Connect(++id);
        // The first job's answer is posted to the strand, which only the test runs: still pending.
        handler_->OnRequest(id, wire::Request{static_cast<std::uint8_t>(c.pending), false, c.pending_params});
        // The refusal is sent inside OnRequest, so Call finds it in its first collection and
        // returns without draining. The first job is therefore still pending when the second
        // request is judged. The operation check makes sure that the answer belongs to the second
        // request.
        const auto r = Call(id, c.second, c.second_params);
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].operation, static_cast<std::uint8_t>(c.second));
        EXPECT_EQ(CodeOf(r[0]), static_cast<std::int32_t>(Return_Code::Fail));
        // Lets the first job finish before the next case begins. Its answer stays in the fake and
        // is sorted into others_ by the next Call, because each case uses a connection id of its
        // own.
        fake_.Drain(std::chrono::milliseconds(20), 1);
    }
}

TEST_F(HandlerTest, ALoginWhileAnotherJobRunsIsAnsweredAfterIt) {
    SignUp(1, "queued@example.org");
    ParamTable ask;
    ask.Set(Params::UserEmail, "someone-else@example.org");
    // Both requests are sent back to back with no draining between them, so the login arrives
    // while the verification is still pending. Verification and registration are refused in that
    // situation, but a login is kept and run afterwards.
    handler_->OnRequest(1, wire::Request{static_cast<std::uint8_t>(Request::EmailVerification), false, ask});
    handler_->OnRequest(1, wire::Request{static_cast<std::uint8_t>(Request::Login), false, LoginTable("queued@example.org")});
    std::vector<wire::Response> answers;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Call stops at the first answer, so this loop collects both itself. The order in the vector
    // is the order of sending, and the checks below need the verification first.
    while (answers.size() < 2 && std::chrono::steady_clock::now() < give_up) {
        fake_.Drain(std::chrono::milliseconds(5));
        for (auto& sent : fake_.TakeSent())
            if (auto* r = std::get_if<wire::Response>(&sent.frame); r && sent.id == 1) answers.push_back(*r);
    }
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0].operation, static_cast<std::uint8_t>(Request::EmailVerification));
    EXPECT_EQ(answers[1].operation, static_cast<std::uint8_t>(Request::Login));
    EXPECT_EQ(answers[1].return_code, 0);
}

TEST_F(HandlerTest, JoiningARaceWhoseWorldIsMissingSaysSoInAMessage) {
    SignUp(1, "lost@example.org");
    Content c;
    RaceRecord orphan;
    orphan.id = 77;
    orphan.title = "Без мира";
    c.races.push_back(orphan);
    // Seeding adds to what is already stored, so this puts a single race beside the demo content.
    // No world comes with it, and the join can only fail at the point where the world is needed.
    ASSERT_TRUE(storage_->Seed(c));
    auto r = Call(1, Request::JoinRace, ParamTable().Set(Params::RaceId, std::int64_t{77}));
    // The explanation comes first and the refusal second. The text must contain the race's title,
    // so the player can tell which race is meant.
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].operation, static_cast<std::uint8_t>(Request::Message));
    EXPECT_NE(r[0].params.Get<std::string>(Params::Text)->find("Без мира"), std::string::npos);
    EXPECT_EQ(r[1].operation, static_cast<std::uint8_t>(Request::JoinRace));
    EXPECT_EQ(r[1].return_code, 1);
}

TEST_F(HandlerTest, RepeatedFailedLoginsAreThrottledPerAccountAndAddress) {
    SignUp(1, "slow@example.org");
    // Six failures go past the free ones, so the later attempts are delayed. With a first delay of
    // one millisecond the doubled waits stay short, and each Call gets its answer in the end. The
    // slow-down postpones a login here and does not reject it.
    for (int i = 0; i < 6; ++i) {
        auto r = Call(1, Request::Login, LoginTable("slow@example.org", kOtherDigest));
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].return_code, 1);
    }
    // Still answered, and the right password still works once its turn comes.
    auto ok = Call(1, Request::Login, LoginTable("slow@example.org"));
    ASSERT_EQ(ok.size(), 1u);
    EXPECT_EQ(ok[0].return_code, 0);
}

// Register, fail once, log in well four times, fail again: no attempt waits, and the owner's
// next correct password neither. Each good login gives back its place among the attempts in
// flight; only failures count, three free, then first_delay doubling.
TEST_F(HandlerTest, GoodLoginsBetweenFailuresAddNothingToTheWait) {
    // With both delays at an hour, a login that has to wait cannot be answered during the test. A
    // missing answer is therefore clear proof of a wait, and no test has to measure time.
    config_.throttle.first_delay = config_.throttle.max_delay = std::chrono::hours(1);
    MakeHandler();
    SignUp(1, "owner@example.org");
    struct Step {
        std::string digest;
        std::int16_t code;
    };
    // The failures are the first, sixth and eighth steps. Up to the seventh only two are on
    // record, so every step, right or wrong, is answered at once. The eighth makes three and uses
    // up the free ones, which the login after the loop then feels.
    const Step steps[] = {{kOtherDigest, 1}, {kDigest, 0}, {kDigest, 0}, {kDigest, 0},
                          {kDigest, 0},      {kOtherDigest, 1}, {kDigest, 0}, {kOtherDigest, 1}};
    int n = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(n++);
        handler_->OnRequest(1, wire::Request{static_cast<std::uint8_t>(Request::Login), false,
                                             LoginTable("owner@example.org", step.digest)});
        fake_.Drain(std::chrono::milliseconds(20), 1);
        const auto sent = fake_.TakeSent();
        ASSERT_EQ(sent.size(), 1u) << "answered without a wait";
        EXPECT_EQ(std::get<wire::Response>(sent[0].frame).return_code, step.code);
        // An empty queue shows that the attempt was really finished, and that nothing was left
        // behind in the pool to come out later.
        EXPECT_EQ(pool_->queued(), 0u);
    }
    // That was the third failure: the next attempt, even the right password, waits its turn.
    handler_->OnRequest(1, wire::Request{static_cast<std::uint8_t>(Request::Login), false, LoginTable("owner@example.org")});
    fake_.Drain(std::chrono::milliseconds(20));
    EXPECT_TRUE(fake_.TakeSent().empty());
    EXPECT_EQ(pool_->queued(), 1u);
}

TEST_F(HandlerTest, ParallelLoginGuessesOnAFailingKeyAllWaitAndOnlyAnAddressIsRefusedUnchecked) {
    config_.throttle.first_delay = config_.throttle.max_delay = std::chrono::hours(1);
    MakeHandler();
    // One burst of five logins that share either the account or the address. The two functions
    // give the address and login for an index, and the part that must stay the same ignores its
    // argument. The two numbers together account for all five requests.
    struct Case {
        const char* what;
        std::function<std::string(int)> remote;
        std::function<std::string(int)> login;
        std::size_t failed_at_once; // checked at once, or refused unchecked
        std::size_t held;           // waiting their turn in the pool
    };
    // An account with one failure on record counts its guesses still out: two more are free, the
    // rest wait (capped at the hour), so its owner is delayed, never locked out. An address counts
    // its failures alone: a burst from it is checked at once, and then the address is past the cap
    // and refused unchecked.
    const Case cases[] = {
        {"one account from many addresses", [](int i) { return "10.0.0." + std::to_string(i) + ":4000"; },
         [](int) { return std::string("target@example.org"); }, 2, 3},
        {"many accounts from one address", [](int) { return std::string("10.0.1.1:4000"); },
         [](int i) { return "user" + std::to_string(i) + "@example.org"; }, 5, 0},
    };
    std::size_t held = 0;
    net::ConnectionId next_id = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<net::ConnectionId> ids;
        // One failure on record for the key, checked before the burst.
        Connect(next_id, c.remote(9));
        // Index 9 lies outside the burst's 0 to 4, so this failure shares only the key under test
        // with it: the account in the first case, the address in the second. It is answered before
        // the burst starts, so exactly one failure is on record.
        const auto first = Call(next_id++, Request::Login, LoginTable(c.login(9), kOtherDigest));
        ASSERT_EQ(first.size(), 1u);
        ASSERT_EQ(first[0].return_code, static_cast<std::int16_t>(Return_Code::Fail));
        for (int i = 0; i < 5; ++i) { // all at the same moment, none checked yet
            ids.push_back(next_id++);
            Connect(ids.back(), c.remote(i));
            handler_->OnRequest(ids.back(), wire::Request{static_cast<std::uint8_t>(Request::Login), false,
                                                          LoginTable(c.login(i), kOtherDigest)});
        }
        // For the account, one failure on record leaves two free places, so two of the five are
        // checked and three wait. For the address, all five are checked. The counts are 2 + 3 and
        // 5 + 0.
        fake_.Drain(std::chrono::milliseconds(20), c.failed_at_once);
        std::size_t failed = 0;
        for (auto& sent : fake_.TakeSent()) {
            const auto* r = std::get_if<wire::Response>(&sent.frame);
            if (r && std::find(ids.begin(), ids.end(), sent.id) != ids.end())
                failed += r->return_code == static_cast<std::int16_t>(Return_Code::Fail) ? 1 : 0;
        }
        EXPECT_EQ(failed, c.failed_at_once);
        // Held logins wait an hour, so those of the first case are still in the pool during the
        // second. The expected queue is therefore a running total: 3 after the first case and 3 +
        // 0 after the second.
        held += c.held;
        EXPECT_EQ(pool_->queued(), held);
    }
    // The address that sprayed many accounts is now past the cap: refused at once, unchecked.
    Connect(next_id, "10.0.1.1:4000");
    // The account user7 has not been tried before, so only the address can be the cause. It has
    // six failures by now, one before the burst and five in it. The unchanged queue shows that the
    // login was refused and not held.
    const auto refused = Call(next_id, Request::Login, LoginTable("user7@example.org", kOtherDigest));
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].return_code, static_cast<std::int16_t>(Return_Code::Fail));
    EXPECT_EQ(pool_->queued(), held);
}

TEST_F(HandlerTest, ManyGoodLoginsAtOnceOnOneAccountFromOneAddressAreNotHeldBack) {
    config_.throttle.first_delay = config_.throttle.max_delay = std::chrono::hours(1);
    MakeHandler();
    SignUp(1, "bots@example.org");
    net::ConnectionId next_id = 200;
    // The second round repeats the burst after one failed login on a different account from the
    // same address. That failure counts against the address, and it must not slow down good logins
    // that come from there.
    for (const bool typo_first : {false, true}) {
        SCOPED_TRACE(typo_first ? "after a typo on another account from that address" : "clean");
        if (typo_first) {
            Connect(next_id, "127.0.0.1:40999");
            ASSERT_EQ(Call(next_id++, Request::Login, LoginTable("other@example.org", kOtherDigest))[0].return_code,
                      static_cast<std::int16_t>(Return_Code::Fail));
        }
        std::vector<net::ConnectionId> ids;
        for (int i = 0; i < 8; ++i) { // the load-test bots: one account, one address
            ids.push_back(next_id++);
            // Each connection has its own port, as real clients would; the first id of 200 gives
            // port 50200. They still share the address 127.0.0.1. Only the throttle is configured
            // here, so the default bounds on jobs in flight have to leave room for eight logins at
            // once.
            Connect(ids.back(), "127.0.0.1:" + std::to_string(50000 + ids.back()));
            handler_->OnRequest(ids.back(), wire::Request{static_cast<std::uint8_t>(Request::Login), false,
                                                          LoginTable("bots@example.org")});
        }
        fake_.Drain(std::chrono::milliseconds(20), ids.size());
        std::size_t ok = 0;
        for (auto& sent : fake_.TakeSent()) {
            const auto* r = std::get_if<wire::Response>(&sent.frame);
            if (r && std::find(ids.begin(), ids.end(), sent.id) != ids.end() && r->return_code == 0) ++ok;
        }
        // Eight logins are under way before any of them has been checked. All must succeed without
        // waiting, so attempts still in flight on an account without failures must not be treated
        // as if they had failed.
        EXPECT_EQ(ok, ids.size());
        EXPECT_EQ(pool_->queued(), 0u) << "none waits its turn";
    }
}

TEST_F(HandlerTest, VerificationMailsAreLimitedPerConnectionPerAddressAndInAllAndTheRefusalSaysSo) {
    // Small and different values, so that each step of the table below runs into exactly one
    // limit. Changing one of them shifts which limit is reached first in the steps, so the table
    // has to be worked through again.
    config_.mail.per_connection = 2;
    config_.mail.per_address_per_minute = 3;
    config_.mail.per_address_per_day = 4;
    config_.mail.per_minute = 5;
    config_.mail.per_day = 7;
    MakeHandler();
    int next = 0;
    net::ConnectionId next_id = 300;
    // Asks for a code to a new address on connection id; true when it was mailed.
    auto ask = [&](net::ConnectionId id) {
        ParamTable t;
        // The counter gives every request a new address. Neither the thirty second interval nor a
        // used-up code for one address can then interfere with the limits being tested.
        t.Set(Params::UserEmail, "spam" + std::to_string(next++) + "@example.org");
        const auto r = Call(id, Request::EmailVerification, t);
        EXPECT_FALSE(r.empty());
        // The answer itself is the last response, because on a refusal the explaining Message is
        // sent before it.
        const bool ok = !r.empty() && CodeOf(r.back()) == 0;
        // A refusal comes with a Message that says why.
        EXPECT_EQ(r.size(), ok ? 1u : 2u);
        if (!ok && r.size() == 2) {
            EXPECT_EQ(r[0].operation, static_cast<std::uint8_t>(Request::Message));
            EXPECT_TRUE(r[0].params.Get<std::string>(Params::Text));
        }
        return ok;
    };
    auto connect = [&](const std::string& remote) {
        Connect(next_id, remote);
        return next_id++;
    };
    struct Step {
        const char* what;
        std::string remote;
        std::vector<bool> mailed; // one connection's asks in a row
        std::int64_t advance_ms = 0; // the wall clock moves before the step
    };
    // In order, the server mails 2, 1, 2, 0, 1 and 1. The first three steps fill the minute with
    // 5. After the clock moves on, the first address gets its fourth mail of the day and the
    // server then its seventh. A day later two more go out, which makes the nine counted at the
    // end. A refused request must not use up any allowance, or these numbers would not come out.
    const Step steps[] = {
        {"a connection has two mails", "10.1.0.1:1", {true, true, false}},
        {"the address has a third in its minute", "10.1.0.1:2", {true, false}},
        {"another address fills the server's minute", "10.1.0.2:1", {true, true}},
        {"a third address finds it full", "10.1.0.3:1", {false}},
        {"the next minute, the first address has a fourth in its day", "10.1.0.1:3", {true, false}, 60'000},
        {"the server's seventh that day is its last", "10.1.0.3:2", {true, false}},
        {"the next day all is free again", "10.1.0.1:4", {true, true}, 24 * 3'600'000},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        wall_ms_ += step.advance_ms;
        // Every step opens a new connection, so its count per connection starts at zero. The
        // counts for the address and the whole server carry over from one step to the next.
        const auto id = connect(step.remote);
        std::vector<bool> got;
        for (std::size_t i = 0; i < step.mailed.size(); ++i) got.push_back(ask(id));
        EXPECT_EQ(got, step.mailed);
    }
    EXPECT_EQ(mailer_.messages().size(), 9u) << "nothing mailed beyond the limits";
}

TEST_F(HandlerTest, HashingJobsInFlightAreBoundedPerAddressAndPerAccount) {
    config_.max_jobs_per_address = 3;
    config_.max_logins_per_account = 2;
    // The burst and the repeat after it produce many failures. With the usual few free failures
    // the slow-down would hold some logins back and blur the counts.
    config_.throttle.free_failures = 1000; // the bounds, not the slow-down, are under test
    MakeHandler();
    struct Case {
        const char* what;
        std::function<std::string(int)> remote;
        std::function<std::string(int)> login;
        std::size_t checked; // the rest is answered Fail at once, unchecked
    };
    const Case cases[] = {
        {"unknown accounts from one address", [](int i) { return "10.2.0.1:" + std::to_string(1000 + i); },
         [](int i) { return "nobody" + std::to_string(i) + "@example.org"; }, 3},
        {"one account from many addresses", [](int i) { return "10.2.1." + std::to_string(i) + ":1000"; },
         [](int) { return std::string("target@example.org"); }, 2},
    };
    net::ConnectionId next_id = 400;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<net::ConnectionId> ids;
        for (int i = 0; i < 10; ++i) { // all at once, before any is checked
            ids.push_back(next_id++);
            Connect(ids.back(), c.remote(i));
            handler_->OnRequest(ids.back(), wire::Request{static_cast<std::uint8_t>(Request::Login), false,
                                                          LoginTable(c.login(i), kOtherDigest)});
        }
        std::size_t at_once = 0;
        // Taken before anything is drained. Results of checked logins are still waiting in the
        // strand, so the responses found here are only the immediate refusals: 10 - 3 = 7 for the
        // address and 10 - 2 = 8 for the account.
        for (const auto& sent : fake_.TakeSent()) at_once += std::holds_alternative<wire::Response>(sent.frame) ? 1 : 0;
        EXPECT_EQ(at_once, ids.size() - c.checked);
        // An upper bound and not an exact number, since the two workers may already have taken
        // jobs from the queue by now.
        EXPECT_LE(pool_->queued(), c.checked);
        fake_.Drain(std::chrono::milliseconds(20), c.checked);
        EXPECT_EQ(fake_.TakeSent().size(), c.checked);
        // Once they are done the address and the account have their places back.
        Connect(next_id, c.remote(0));
        const auto again = Call(next_id++, Request::Login, LoginTable(c.login(0), kOtherDigest));
        ASSERT_EQ(again.size(), 1u);
        EXPECT_EQ(pool_->queued(), 0u);
    }
}

TEST_F(HandlerTest, AFailedLoginOnALoggedInConnectionEndsItsLoginAndAdminRight) {
    SignUp(1, "boss@example.org");
    ASSERT_TRUE(storage_->SetAdmin("boss@example.org", true));
    // The admin right was granted in storage after SignUp had logged in, so the test logs in again
    // before it uses an administrator command. The list request that follows proves that the right
    // was active before the failed login takes it away.
    ASSERT_EQ(Call(1, Request::Login, LoginTable("boss@example.org"))[0].return_code, 0);
    ASSERT_EQ(Call(1, Request::Admin_Commands_List).size(), 1u);
    auto bad = Call(1, Request::Login, LoginTable("boss@example.org", kOtherDigest));
    ASSERT_EQ(bad.size(), 1u);
    EXPECT_EQ(bad[0].return_code, 1);
    // A login attempt that fails also drops the login the connection had. Otherwise the connection
    // would keep the account and its administrator right after an attempt to change user had gone
    // wrong. Later requests are met with silence, just like those of a connection that never
    // logged in.
    EXPECT_EQ(handler_->logged_in_count(), 0u);
    EXPECT_TRUE(Call(1, Request::Admin_Commands_List).empty()) << "treated as not logged in";
    EXPECT_TRUE(Call(1, Request::UserProfile).empty());
}

// [SECTION] refusals

TEST_F(HandlerTest, RequestsBeforeLoginGetNothing) {
    Connect(1);
    ParamTable race;
    race.Set(Params::RaceId, std::int64_t{1});
    // All of them carry a valid race id, so a request such as JoinRace is not ignored for a
    // missing parameter. The expected reaction is no response at all, and not a Fail.
    for (Request op : {Request::GetRaces, Request::GetCheckPoint, Request::UserProfile, Request::JoinRace,
                       Request::LeaveRace, Request::Rating, Request::Admin_Commands_List, Request::Admin_Command_Run,
                       Request::Worlds_List, Request::Create_World, Request::Save_World, Request::Builder_Add_Item,
                       Request::Update_Position, Request::Stats})
        EXPECT_TRUE(Call(1, op, race).empty()) << ToString(op);
    EXPECT_FALSE(storage_->ActiveRace(1));
}

TEST_F(HandlerTest, MalformedRequestsAreRefusedAndChangeNothing) {
    SignUp(1, "victim@example.org");
    SignUp(2, "mallory@example.org");
    const auto victim = *storage_->FindAccountByEmail("victim@example.org");
    ASSERT_TRUE(storage_->JoinRace(victim.id, 1));

    // One bad request from the second player with the return code it must get. An empty answer
    // means that no response may be sent at all, which is different from a refusal.
    struct Case {
        const char* what;
        Request op;
        ParamTable params;
        std::optional<std::int16_t> answer; // nothing: no response at all
    };
    // Builds a table from any number of key and value pairs. The fold over the comma operator sets
    // them one after another in the order given.
    auto table = [](auto&&... kv) {
        ParamTable t;
        (t.SetValue(kv.first, kv.second), ...);
        return t;
    };
    using KV = std::pair<Params, Value>;
    // The values are typed on purpose: race 1 exists, but its id sent as an int32 is refused and
    // not converted. The order matters as well. The administrator requests come after the
    // malformed logins and still expect a Fail, where a connection that is not logged in would get
    // silence. A login with a malformed digest therefore leaves the existing login in place,
    // unlike one with a wrong password.
    const std::vector<Case> cases = {
        {"race id as int32", Request::JoinRace, table(KV{Params::RaceId, std::int32_t{1}}), 1},
        {"negative race id", Request::JoinRace, table(KV{Params::RaceId, std::int64_t{-5}}), 1},
        {"race that does not exist", Request::JoinRace, table(KV{Params::RaceId, std::int64_t{999}}), 1},
        {"no race id", Request::JoinRace, ParamTable{}, 1},
        {"zone card without world", Request::GetCheckPoint, table(KV{Params::CheckPointId, std::int32_t{1}}), 1},
        {"zone card as float", Request::GetCheckPoint,
         table(KV{Params::CheckPointId, 1.0f}, KV{Params::World_ID, std::int32_t{1}}), 1},
        {"login with a short digest", Request::Login,
         table(KV{Params::User_Login, "victim@example.org"}, KV{Params::User_Password, std::string(63, 'A')}), 1},
        {"login with a lower-case digest", Request::Login,
         table(KV{Params::User_Login, "victim@example.org"}, KV{Params::User_Password, std::string(64, 'a')}), 1},
        {"login with user type as string", Request::Login,
         table(KV{Params::User_Login, "victim@example.org"}, KV{Params::User_Password, kDigest},
               KV{Params::User_Type, "User"}), 1},
        {"verification with a header in the address", Request::EmailVerification,
         table(KV{Params::UserEmail, "x@example.org\r\nBcc: all@example.org"}), 1},
        {"verification with an address without domain", Request::EmailVerification,
         table(KV{Params::UserEmail, "x@"}), 1},
        {"registration with the code as text", Request::Registartion,
         table(KV{Params::User_Name, "A"}, KV{Params::UserEmail, "victim@example.org"},
               KV{Params::VerificationCode, "123456"}, KV{Params::UserCity, "B"}, KV{Params::User_Password, kDigest}), 1},
        {"admin list by a player", Request::Admin_Commands_List, ParamTable{}, 1},
        {"reset of another player by a player", Request::Admin_Command_Run,
         table(KV{Params::Command_ID, std::int32_t{3}}, KV{Params::Command_Param, "victim@example.org"}), 1},
        {"world creation by a player", Request::Create_World,
         table(KV{Params::World_Name, "w"}, KV{Params::World_Description, "d"}), 1},
        {"unknown operation", static_cast<Request>(0), ParamTable{}, std::nullopt},
    };
    for (const auto& c : cases) {
        auto r = Call(2, c.op, c.params);
        if (c.answer) {
            ASSERT_EQ(r.size(), 1u) << c.what;
            EXPECT_EQ(r[0].return_code, *c.answer) << c.what;
        } else {
            EXPECT_TRUE(r.empty()) << c.what;
        }
    }
    handler_->OnRequest(2, wire::Request{250, false, {}}); // past every operation code
    EXPECT_TRUE(fake_.TakeSent().empty());
    // Checks for side effects: the first player is still in the race, no world was added to the
    // seeded one, and the login that follows shows that the password still works.
    EXPECT_EQ(storage_->ActiveRace(victim.id), 1) << "the other player's race is untouched";
    EXPECT_EQ(storage_->ListWorlds().size(), 1u);
    auto victim_login = Call(1, Request::Login, LoginTable("victim@example.org"));
    ASSERT_EQ(victim_login.size(), 1u);
    EXPECT_EQ(victim_login[0].return_code, 0);
}

// [SECTION] front end

// The race list is built once and sent again while nothing it shows has changed; every answer,
// kept or not, is byte for byte what a handler that has kept nothing answers.
TEST_F(HandlerTest, TheRaceListIsKeptUntilARaceOrZoneChangesAndIsTheSameBytesAsAFreshlyBuiltOne) {
    // On a file, so that another connection can change it as an administrator's edit would.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("orvel-race-list-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    // An in-memory database belongs to the connection that opened it, so the edits below need a
    // file. The process id in the directory name keeps runs at the same time apart, and the
    // directory is emptied first in case an earlier run with that id left something.
    const std::string path = (dir / "server.db").string();
    // The handler refers to the storage, so it has to go before storage_ is replaced. MakeHandler
    // then builds a new one on the file database.
    handler_.reset();
    std::string error;
    storage_ = OpenSqliteStorage(path, error);
    ASSERT_TRUE(storage_) << error;
    ASSERT_TRUE(storage_->Seed(content_));
    MakeHandler();
    SignUp(1, "joined@example.org");
    SignUp(2, "other@example.org");
    ParamTable join;
    join.Set(Params::RaceId, std::int64_t{1});
    ASSERT_EQ(Call(1, Request::JoinRace, join).at(0).return_code, 0);

    // Encodes the complete frame, so comparisons cover the order of keys and the value types as
    // well as the values. Anything other than one answer gives an empty vector. The first result
    // is checked for being non-empty, so that two missing answers cannot pass as equal.
    auto bytes = [](const std::vector<wire::Response>& answers) {
        std::vector<std::uint8_t> out;
        if (answers.size() == 1) wire::EncodeFrame(wire::Frame{answers[0]}, out);
        return out;
    };
    // What a new handler (nothing kept) answers the player on connection id.
    auto fresh = [&](net::ConnectionId id, const std::string& email) {
        // The handler under test is set aside, not destroyed, so what it has kept survives the
        // comparison. Call works through handler_, which is why the new one takes its place for a
        // moment. Both share the storage, the pool and the fake. The ids 3 and 4 are used only for
        // the temporary handlers.
        std::unique_ptr<GameHandler> kept = std::move(handler_);
        handler_ = std::make_unique<GameHandler>(*storage_, mailer_, *pool_, config_);
        handler_->Attach(fake_);
        Connect(id);
        EXPECT_EQ(Call(id, Request::Login, LoginTable(email)).at(0).return_code, 0);
        auto answer = bytes(Call(id, Request::GetRaces));
        handler_ = std::move(kept);
        return answer;
    };
    // Opens a database connection of its own for each statement. The handler's storage does not
    // take part in the change, so the kept list can only be found out of date by looking at the
    // database.
    auto edit = [&](const char* sql) {
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(raw, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
        sqlite3_close(raw);
    };
    auto race = [](const std::vector<wire::Response>& answers, std::size_t row) {
        return *answers.at(0).params[row].value.table();
    };

    const auto first = bytes(Call(2, Request::GetRaces));
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(bytes(Call(2, Request::GetRaces)), first) << "kept";
    EXPECT_EQ(bytes(Call(1, Request::GetRaces)), first) << "an open race joined: the same row as for everyone";
    EXPECT_EQ(fresh(3, "other@example.org"), first);

    edit("UPDATE races SET title = 'renamed' WHERE id = 1");
    const auto renamed = Call(2, Request::GetRaces);
    EXPECT_EQ(race(renamed, 0).Get<std::string>(Params::RaceTitle), "renamed");
    EXPECT_EQ(bytes(renamed), fresh(3, "other@example.org"));

    // The count is remembered here and used twice. Taking the checkpoint flag from one zone must
    // lower it by one, and the zone added later must bring it back to the same number.
    const std::size_t checkpoints = race(renamed, 0).GetPtr<ParamTable>(Params::CheckPoints)->size();
    edit("UPDATE zones SET checkpoint = 0 WHERE world_id = 1 AND number = 2");
    const auto fewer = Call(2, Request::GetRaces);
    EXPECT_EQ(race(fewer, 0).GetPtr<ParamTable>(Params::CheckPoints)->size(), checkpoints - 1) << "a zone changed";
    EXPECT_EQ(bytes(fewer), fresh(3, "other@example.org"));

    // A write through this storage's own connection: one more checkpoint zone in the race's world.
    Content more;
    more.zones.push_back(ZoneRecord{});
    more.zones.back().world_id = 1;
    more.zones.back().zone_id = 200;
    more.zones.back().number = 9;
    // The other way a list can go out of date: the write goes through the very storage object that
    // the handler uses. Both ways are tested because noticing the changes of other connections
    // does not by itself cover one's own.
    ASSERT_TRUE(storage_->Seed(more));
    const auto more_zones = Call(2, Request::GetRaces);
    EXPECT_EQ(race(more_zones, 0).GetPtr<ParamTable>(Params::CheckPoints)->size(), checkpoints) << "a zone added";
    EXPECT_EQ(bytes(more_zones), fresh(3, "other@example.org"));

    // The joined race closes: its row now differs between the player in it and everyone else.
    edit("UPDATE races SET under_construction = 1 WHERE id = 1");
    // From here on two versions of the list are right at the same time. The second round asks
    // again after both have been built, so a list kept for one player and handed to the other
    // would show up there.
    for (int round = 0; round < 2; ++round) {
        const auto others = Call(2, Request::GetRaces);
        const auto joined = Call(1, Request::GetRaces);
        EXPECT_FALSE(race(others, 0).Has(Params::ParticipateRaceId)) << round;
        EXPECT_TRUE(race(joined, 0).Has(Params::ParticipateRaceId)) << round;
        EXPECT_EQ(bytes(others), fresh(3, "other@example.org")) << round;
        EXPECT_EQ(bytes(joined), fresh(4, "joined@example.org")) << round;
    }
    // The handler is released before the storage it refers to, and the database is closed before
    // its directory is deleted.
    handler_.reset();
    storage_.reset();
    std::filesystem::remove_all(dir);
}

TEST_F(HandlerTest, TheRaceListZoneCardAndJoinCarryEveryKeyTheClientReads) {
    SignUp(1, "runner@example.org");
    auto races = Call(1, Request::GetRaces);
    ASSERT_EQ(races.size(), 1u);
    const ParamTable& list = races[0].params;
    ASSERT_EQ(list.size(), 2u);
    // The table serves as an array here: the key of each entry is its index. The test that
    // compares lists relies on the same layout when it picks a row.
    for (std::size_t i = 0; i < list.size(); ++i) EXPECT_EQ(list[i].key, i) << "keys 0..n-1 in order";
    const ParamTable& race = *list[0].value.table();
    EXPECT_EQ(race.Get<std::int64_t>(Params::RaceId), 1);
    EXPECT_EQ(race.Get<std::string>(Params::Start_Time), "2026-06-14T10:00:00");
    EXPECT_EQ(race.Get<bool>(Params::UnderConstruction), false);
    EXPECT_TRUE(race.Has(Params::ParticipateRaceId)) << "an open race is offered to every player";
    EXPECT_FALSE(list[1].value.table()->Has(Params::ParticipateRaceId)) << "not a race under construction";
    ASSERT_TRUE(race.GetPtr<Bytes>(Params::CoverBytes));
    EXPECT_GT(race.GetPtr<Bytes>(Params::CoverBytes)->size(), 100u);
    EXPECT_TRUE(race.GetPtr<Bytes>(Params::MapBytes));
    EXPECT_EQ(race.Get<std::int32_t>(Params::World_ID), 1);
    EXPECT_TRUE(race.Has(Params::RaceLocation));
    EXPECT_TRUE(race.Has(Params::WinnerSlots) && race.Has(Params::PrizeFond) && race.Has(Params::TraceId));
    // The getters return an optional, so this asks whether the key is there with the right type. A
    // distance of 0 would pass too. The same reading applies to the other checks of this form,
    // such as the positions of the zones further down.
    EXPECT_TRUE(race.Get<float>(Params::RaceDistance));
    const ParamTable* checkpoints = race.GetPtr<ParamTable>(Params::CheckPoints);
    ASSERT_TRUE(checkpoints);
    ASSERT_EQ(checkpoints->size(), 3u) << "the hidden zone is no checkpoint";
    EXPECT_EQ((*checkpoints)[2].value.table()->Get<std::int32_t>(Params::CheckPointNumber), 3);
    const ParamTable& building = *list[1].value.table();
    EXPECT_EQ(building.Get<bool>(Params::UnderConstruction), true);
    EXPECT_FALSE(building.Has(Params::World_ID));

    ParamTable ask;
    ask.Set(Params::CheckPointId, std::int32_t{2}).Set(Params::World_ID, std::int32_t{1});
    auto card = Call(1, Request::GetCheckPoint, ask);
    ASSERT_EQ(card.size(), 1u);
    const ParamTable& zone = card[0].params;
    EXPECT_EQ(zone.Get<std::int32_t>(Params::CheckPointNumber), 2);
    EXPECT_EQ(zone.Get<std::int32_t>(Params::CheckPointType), 1);
    EXPECT_EQ(zone.Get<std::string>(Params::CheckPointName), "Пушкинская набережная");
    EXPECT_EQ(zone.Get<std::int32_t>(Params::CheckPointDanger), 70);
    const ParamTable* segments = zone.GetPtr<ParamTable>(Params::CheckPointSegments);
    ASSERT_TRUE(segments);
    ASSERT_EQ(segments->size(), 1u);
    const ParamTable& seg = *(*segments)[0].value.table();
    ASSERT_TRUE(seg.GetPtr<Bytes>(Params::PictureBytes));
    EXPECT_EQ((*seg.GetPtr<Bytes>(Params::PictureBytes))[1], 'P');
    EXPECT_EQ(seg.Get<std::string>(Params::Caption), "Ящер");
    EXPECT_TRUE(seg.Has(Params::Text));

    ParamTable join;
    join.Set(Params::RaceId, std::int64_t{1});
    // Joining gives two responses: the acceptance, and then the world that the player enters. The
    // order is part of the check.
    auto joined = Call(1, Request::JoinRace, join);
    ASSERT_EQ(joined.size(), 2u);
    EXPECT_EQ(joined[0].operation, static_cast<std::uint8_t>(Request::JoinRace));
    ASSERT_EQ(joined[1].operation, static_cast<std::uint8_t>(Request::Join_World));
    const ParamTable& world = joined[1].params;
    // The keys in the exact order in which they must be sent. The size is compared first and then
    // each position, so an additional, missing or moved key fails the test. A new key for the
    // world has to be added here in its place.
    const Params kWorldKeys[] = {Params::Item_ID, Params::World_ID, Params::World_Center_X, Params::World_Center_Y,
                                 Params::World_Center_Z, Params::Map_Min_X, Params::Map_Min_Z, Params::Map_Max_X,
                                 Params::Map_Max_Z, Params::Event_Zones};
    ASSERT_EQ(world.size(), std::size(kWorldKeys));
    for (std::size_t i = 0; i < world.size(); ++i) EXPECT_EQ(world[i].key, static_cast<std::uint8_t>(kWorldKeys[i]));
    EXPECT_GE(*world.Get<std::int32_t>(Params::Item_ID), kPlayerItemIdBase);
    EXPECT_GT(*world.Get<float>(Params::World_Center_Z), 7.0e6f) << "projected metres of Moscow";
    // The limits of the map are relative to the world's centre, so the minimum is negative and the
    // maximum positive. Only the centre carries the large projected coordinates. The zone
    // positions below are checked for the same reason to be less than 2000 from zero.
    EXPECT_LT(*world.Get<float>(Params::Map_Min_X), 0.f);
    EXPECT_GT(*world.Get<float>(Params::Map_Max_Z), 0.f);
    const ParamTable* zones = world.GetPtr<ParamTable>(Params::Event_Zones);
    ASSERT_TRUE(zones);
    // The world lists all eight zones, while the race list above showed three checkpoints. A zone
    // that is no checkpoint is therefore still sent to the player who joins.
    ASSERT_EQ(zones->size(), 8u);
    for (const auto& e : *zones) {
        const ParamTable& z = *e.value.table();
        EXPECT_TRUE(z.Get<float>(Params::Position_X) && z.Get<float>(Params::Position_Z));
        EXPECT_TRUE(z.GetPtr<ParamTable>(Params::Start) && z.GetPtr<ParamTable>(Params::End));
        EXPECT_TRUE(z.Get<std::string>(Params::CheckPointName));
        EXPECT_EQ(z.Get<std::int32_t>(Params::Visible), e.key == 3 || e.key == 5 ? 0 : 1) << "radiation and crystal areas are hidden";
        EXPECT_LT(std::abs(*z.Get<float>(Params::Position_X)), 2000.f) << "relative to the centre";
    }

    // Logging in again on the same connection must report the race that was joined, so a returning
    // client can go straight back to it. After LeaveRace the same login must no longer carry the
    // id.
    auto relogin = Call(1, Request::Login, LoginTable("runner@example.org"));
    ASSERT_EQ(relogin.size(), 1u);
    EXPECT_EQ(relogin[0].params.Get<std::int64_t>(Params::RaceId), 1);
    auto again = Call(1, Request::GetRaces);
    EXPECT_TRUE(again[0].params[0].value.table()->Has(Params::ParticipateRaceId));
    EXPECT_FALSE(again[0].params[1].value.table()->Has(Params::ParticipateRaceId));

    ParamTable closed;
    closed.Set(Params::RaceId, std::int64_t{2});
    auto refused = Call(1, Request::JoinRace, closed);
    // As with a race that lacks its world, the Message with caption and text comes before the
    // refused JoinRace.
    ASSERT_EQ(refused.size(), 2u);
    EXPECT_EQ(refused[0].operation, static_cast<std::uint8_t>(Request::Message));
    EXPECT_TRUE(refused[0].params.Has(Params::Caption) && refused[0].params.Has(Params::Text));
    EXPECT_EQ(refused[1].return_code, 1);

    auto left = Call(1, Request::LeaveRace);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].return_code, 0);
    auto after = Call(1, Request::Login, LoginTable("runner@example.org"));
    EXPECT_FALSE(after[0].params.Has(Params::RaceId));
}

TEST_F(HandlerTest, TheRatingIsInRankOrderAndTheProfileIsTheCallersOwn) {
    SignUp(1, "first@example.org");
    SignUp(2, "second@example.org");
    const auto a = *storage_->FindAccountByEmail("first@example.org");
    const auto b = *storage_->FindAccountByEmail("second@example.org");
    ASSERT_TRUE(storage_->JoinRace(a.id, 1) && storage_->JoinRace(b.id, 1));
    // Points are written directly to storage, so no play is needed. The account created first gets
    // fewer points and is also the one asking, so neither the order of registration nor the
    // caller's own place can produce the expected ranking by accident.
    ASSERT_TRUE(storage_->AddPoints(a.id, 1, 10) && storage_->AddPoints(b.id, 1, 50));
    auto rating = Call(1, Request::Rating);
    ASSERT_EQ(rating.size(), 1u);
    ASSERT_EQ(rating[0].params.size(), 2u);
    const ParamTable& top = *rating[0].params[0].value.table();
    EXPECT_EQ(rating[0].params[0].key, 0);
    EXPECT_EQ(top.Get<std::int32_t>(Params::Result_Points), 50);
    EXPECT_EQ(top.Get<std::string>(Params::RaceTitle), "Кибер-забег в Парке Горького");
    EXPECT_EQ(rating[0].params[1].value.table()->Get<std::int32_t>(Params::Result_Points), 10);

    auto profile = Call(2, Request::UserProfile);
    ASSERT_EQ(profile.size(), 1u);
    EXPECT_EQ(profile[0].params.Get<std::string>(Params::User_Name), "Иванов Иван Иванович");
    EXPECT_EQ(profile[0].params.Get<std::string>(Params::UserCity), "Москва");
}

// [SECTION] admin

TEST_F(HandlerTest, AnAdministratorListsAndRunsCommandsAndEditsWorlds) {
    SignUp(1, "admin@example.org");
    SignUp(2, "player@example.org");
    ASSERT_TRUE(storage_->SetAdmin("admin@example.org", true));
    ASSERT_EQ(Call(1, Request::Login, LoginTable("admin@example.org"))[0].return_code, 0);
    const auto player = *storage_->FindAccountByEmail("player@example.org");
    ASSERT_TRUE(storage_->JoinRace(player.id, 1));

    auto list = Call(1, Request::Admin_Commands_List);
    ASSERT_EQ(list.size(), 1u);
    ASSERT_GE(list[0].params.size(), 4u);
    for (const auto& e : list[0].params) {
        EXPECT_TRUE(e.value.table()->Get<std::int32_t>(Params::Command_ID));
        EXPECT_TRUE(e.value.table()->Get<std::string>(Params::Command_Name));
        EXPECT_TRUE(e.value.table()->Get<std::string>(Params::Command_Description));
    }
    // Runs one command and returns its result text. No response at all gives a marker text, and a
    // response without a result gives an empty string, so the two cases can be told apart when a
    // check fails.
    auto run = [&](std::int32_t command, const std::string& param) {
        ParamTable t;
        t.Set(Params::Command_ID, command).Set(Params::Command_Param, param);
        auto r = Call(1, Request::Admin_Command_Run, t);
        return r.empty() ? std::string("<none>") : r[0].params.Get<std::string>(Params::Command_Result).value_or("");
    };
    const std::string users = run(1, "");
    EXPECT_NE(users.find("player@example.org"), std::string::npos);
    EXPECT_EQ(users.find("argon2"), std::string::npos) << "no password hash leaves the server";
    EXPECT_NE(run(2, "").find("Кибер-забег"), std::string::npos);
    run(3, "player@example.org");
    EXPECT_FALSE(storage_->ActiveRace(player.id));
    run(4, "Сервер перезапустится в 03:00");
    bool player_told = false;
    // The announcement goes to the other connection while Call is collecting for the
    // administrator, so it ends up in others_. The operation is checked too, because answers to
    // that connection may lie there as well.
    for (auto& s : others_) {
        auto* r = std::get_if<wire::Response>(&s.frame);
        if (s.id == 2 && r && r->operation == static_cast<std::uint8_t>(Request::Message))
            player_told = r->params.Get<std::string>(Params::Text) == "Сервер перезапустится в 03:00";
    }
    EXPECT_TRUE(player_told);
    EXPECT_NE(run(99, "").find("unknown"), std::string::npos);

    ParamTable create;
    create.Set(Params::World_Name, "Тестовый мир").Set(Params::World_Description, "для редактора");
    auto created = Call(1, Request::Create_World, create);
    ASSERT_EQ(created.size(), 1u);
    const auto world_id = created[0].params.Get<std::int32_t>(Params::World_ID);
    ASSERT_TRUE(world_id);
    ParamTable add;
    add.Set(Params::Item_Type, Item_Type::Boss).Set(Params::Model_Type, Model_Type::Lizard);
    add.Set(Params::Model_Description, "ящер").Set(Params::Position_X, 12.5f).Set(Params::Position_Z, -3.f);
    add.Set(Params::Rotation_Y, 90.f);
    // The request does not name a world. The item goes into the world that this connection has
    // just created, as the listing below confirms.
    auto added = Call(1, Request::Builder_Add_Item, add);
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].return_code, 0);
    const auto items = storage_->ListItems(*world_id);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_FLOAT_EQ(items[0].position.x, 12.5f);
    EXPECT_FLOAT_EQ(items[0].position.z, -3.f);
    // The client sends degrees, and storage holds a quaternion. A turn of 90 degrees about y has
    // the y component sin(45°), the square root of 0.5 or about 0.7071.
    EXPECT_NEAR(items[0].rotation[1], std::sqrt(0.5f), 1e-5f);
    auto saved = Call(1, Request::Save_World);
    EXPECT_EQ(saved[0].return_code, 0);
    auto worlds = Call(1, Request::Worlds_List);
    ASSERT_EQ(worlds[0].params.size(), 2u);
    EXPECT_EQ(worlds[0].params[1].value.table()->Get<std::string>(Params::World_Name), "Тестовый мир");
}

TEST_F(HandlerTest, AnAdministratorMovesTurnsAndReadsBackItemsAPlayerIsRefusedEachAndChangesNothing) {
    SignUp(1, "admin@example.org");
    SignUp(2, "player@example.org");
    ASSERT_TRUE(storage_->SetAdmin("admin@example.org", true));
    ASSERT_EQ(Call(1, Request::Login, LoginTable("admin@example.org"))[0].return_code, 0);

    // The profile tells the client who may see the administrator tools.
    EXPECT_EQ(Call(1, Request::UserProfile)[0].params.Get<bool>(Params::Interactive), true);
    EXPECT_FALSE(Call(2, Request::UserProfile)[0].params.Has(Params::Interactive));

    ParamTable create;
    create.Set(Params::World_Name, "Мир").Set(Params::World_Description, "три ящера");
    const auto world_id = Call(1, Request::Create_World, create)[0].params.Get<std::int32_t>(Params::World_ID);
    ASSERT_TRUE(world_id);
    ParamTable add;
    add.Set(Params::Item_Type, Item_Type::Boss).Set(Params::Model_Type, Model_Type::Lizard);
    add.Set(Params::Model_Description, "ящер").Set(Params::Position_X, 1.f).Set(Params::Position_Z, 2.f);
    add.Set(Params::Rotation_Y, 0.f);
    const auto item_id = Call(1, Request::Builder_Add_Item, add)[0].params.Get<std::int32_t>(Params::Item_ID);
    ASSERT_TRUE(item_id);

    ParamTable move;
    // The move request carries the new position under the GPS keys. Read back at the end,
    // longitude 7.5 has become x, altitude 0.5 has become y and latitude -4 has become z. These
    // are metres in the world's frame, not degrees.
    move.Set(Params::Item_ID, *item_id).Set(Params::GPS_Longtitude, 7.5f).Set(Params::GPS_Altitude, 0.5f);
    move.Set(Params::GPS_Latitude, -4.f);
    ParamTable turn;
    turn.Set(Params::Item_ID, *item_id).Set(Params::Rotation_X, 0.f).Set(Params::Rotation_Y, 180.f);
    turn.Set(Params::Rotation_Z, 0.f);
    ParamTable named;
    named.Set(Params::World_ID, *world_id);

    // A player gets Fail for every editor operation and the world stays as it was.
    const auto before = storage_->ListItems(*world_id);
    const auto worlds_before = storage_->ListWorlds().size();
    for (const auto& [op, params] : std::vector<std::pair<Request, ParamTable>>{
             {Request::Worlds_List, {}}, {Request::Create_World, create}, {Request::Builder_Add_Item, add},
             {Request::Builder_Move_Item, move}, {Request::Builder_Rotate_Item, turn}, {Request::Save_World, {}},
             {Request::World_Content, named}, {Request::Admin_Commands_List, {}}}) {
        auto r = Call(2, op, params);
        ASSERT_EQ(r.size(), 1u) << ToString(op);
        EXPECT_EQ(r[0].return_code, static_cast<std::int16_t>(Return_Code::Fail)) << ToString(op);
    }
    // World_Content has two meanings. With a World_ID it reads a world for the editor and a player
    // gets Fail, as in the loop above. Without one it belongs to play, and this player is in no
    // race, so nothing comes back.
    EXPECT_TRUE(Call(2, Request::World_Content).empty()) << "a player's plain World_Content stays a play request";
    const auto after = storage_->ListItems(*world_id);
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(after[0].position, before[0].position);
    EXPECT_EQ(after[0].rotation, before[0].rotation);
    EXPECT_EQ(storage_->ListWorlds().size(), worlds_before);

    auto moved = Call(1, Request::Builder_Move_Item, move);
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(moved[0].return_code, 0);
    auto turned = Call(1, Request::Builder_Rotate_Item, turn);
    ASSERT_EQ(turned.size(), 1u);
    EXPECT_EQ(turned[0].return_code, 0);
    // A copy of the valid request with one value replaced. Only the item number, or only the
    // infinite coordinate in the next case, can be the cause of the refusal.
    ParamTable missing = move;
    missing.Set(Params::Item_ID, *item_id + 100);
    EXPECT_EQ(Call(1, Request::Builder_Move_Item, missing)[0].return_code, 1) << "no such item";
    ParamTable bad = move;
    bad.Set(Params::GPS_Latitude, std::numeric_limits<float>::infinity());
    EXPECT_EQ(Call(1, Request::Builder_Move_Item, bad)[0].return_code, 1) << "a position must be finite";

    // A second administrator connection reads the world back by its id.
    Connect(3, "127.0.0.1:40001");
    ASSERT_EQ(Call(3, Request::Login, LoginTable("admin@example.org"))[0].return_code, 0);
    auto read = Call(3, Request::World_Content, named);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].return_code, 0);
    EXPECT_EQ(read[0].params.Get<std::string>(Params::World_Name), "Мир");
    const ParamTable* items = read[0].params.GetPtr<ParamTable>(Params::Items);
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 1u);
    const ParamTable& item = *(*items)[0].value.table();
    EXPECT_EQ(item.Get<std::int32_t>(Params::Item_ID), *item_id);
    EXPECT_EQ(item.Get<std::int32_t>(Params::Item_Type), static_cast<std::int32_t>(Item_Type::Boss));
    EXPECT_EQ(item.Get<float>(Params::Position_X), 7.5f);
    EXPECT_EQ(item.Get<float>(Params::Position_Y), 0.5f);
    EXPECT_EQ(item.Get<float>(Params::Position_Z), -4.f);
    // The value read back is the quaternion component and not the 180 that was sent: half a turn
    // gives sin(90°) = 1. A quaternion and its negative describe the same rotation, so the sign is
    // left open.
    EXPECT_NEAR(std::abs(*item.Get<float>(Params::Rotation_Y)), 1.f, 1e-5f) << "half a turn about y";
    EXPECT_EQ(item.Get<std::string>(Params::Model_Description), "ящер");
    // Reading the world made it the one this connection edits.
    EXPECT_EQ(Call(3, Request::Save_World)[0].return_code, 0);
    ParamTable unknown;
    unknown.Set(Params::World_ID, 9999);
    EXPECT_EQ(Call(3, Request::World_Content, unknown)[0].return_code, 1);
}

TEST_F(HandlerTest, AClientThatLeavesWhileItsLoginIsCheckedGetsNothing) {
    SignUp(1, "gone@example.org");
    Connect(2);
    handler_->OnRequest(2, wire::Request{static_cast<std::uint8_t>(Request::Login), false, LoginTable("gone@example.org")});
    // The disconnect is handled before the result of the login is drained, so the result finds no
    // session. It must neither be sent nor bring the session back, which the session count of one
    // confirms.
    handler_->OnDisconnected(2);
    fake_.Drain(std::chrono::milliseconds(20), 1);
    for (auto& s : fake_.TakeSent()) EXPECT_NE(s.id, 2u);
    EXPECT_EQ(handler_->session_count(), 1u);
}

// [SECTION] diagnostics

ParamTable PingRequest(double latitude, double longitude, std::int32_t ping, std::int64_t time) {
    ParamTable record;
    record.Set(Params::GPS_Latitude, latitude).Set(Params::GPS_Longtitude, longitude).Set(Params::Ping, ping);
    record.Set(Params::Time, time);
    return ParamTable().Set(Params::Ping_Result, std::move(record));
}

TEST_F(HandlerTest, PingSamplesAreStoredUnderTheChosenOperatorOnlyWhenWellFormed) {
    // The switch is static and so applies to the whole process, not only to this test. It is
    // turned on again in the last line.
    Log::SetStderr(false);
    SignUp(1, "pinger@example.org");
    // Before an operator is chosen nothing is stored.
    EXPECT_TRUE(Call(1, Request::Ping, PingRequest(55.7, 37.6, 12, 639'000'000'000'000)).empty());
    EXPECT_EQ(storage_->CountPingRecords(), 0);
    auto chosen = Call(1, Request::Test_User, ParamTable().Set(Params::User_ID, 2));
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen[0].return_code, 0);
    // A refused choice must not replace the earlier one. The samples that follow are stored under
    // operator 2, which the check of test_user confirms.
    EXPECT_EQ(Call(1, Request::Test_User, ParamTable().Set(Params::User_ID, -4))[0].return_code,
              static_cast<std::int16_t>(Return_Code::Fail));
    Call(1, Request::Ping, PingRequest(55.7, 37.6, 12, 639'000'000'000'000));
    Call(1, Request::Ping, PingRequest(55.7001, 37.6001, 999, 639'000'000'001'000));
    // A latitude beyond 90, a negative ping, a coordinate that is not a number, and a plain number
    // where a table is expected. NaN needs its own case because every ordered comparison with it
    // is false, so a check that only asks whether the value is too small or too large would let it
    // through.
    for (auto bad : {PingRequest(95.0, 37.6, 12, 1), PingRequest(55.7, 37.6, -1, 1), PingRequest(NAN, 37.6, 1, 1),
                     ParamTable().Set(Params::Ping_Result, 5)}) {
        Call(1, Request::Ping, bad);
    }
    std::int64_t last = 0;
    const auto rows = storage_->ListPingRecords(0, 10, &last);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].email, "pinger@example.org");
    EXPECT_EQ(rows[0].test_user, 2);
    EXPECT_DOUBLE_EQ(rows[1].latitude, 55.7001);
    EXPECT_EQ(rows[1].ping_ms, 999);
    // The device's time is stored as sent, while the time of receipt comes from the server's wall
    // clock. The two are kept separately and need not agree.
    EXPECT_EQ(rows[1].device_time, 639'000'000'001'000);
    EXPECT_EQ(rows[1].received_at_ms, wall_ms_);
    // Another connection has not chosen an operator: its samples are not stored.
    SignUp(2, "other@example.org", "127.0.0.2:40000");
    Call(2, Request::Ping, PingRequest(55.7, 37.6, 12, 1));
    EXPECT_EQ(storage_->CountPingRecords(), 2);
    Log::SetStderr(true);
}

TEST_F(HandlerTest, CameraPosesAreStoredAndEachPlayerKeepsItsNewestOnly) {
    SignUp(1, "camera@example.org");
    ParamTable pose;
    pose.Set(Params::Position_X, 1.5f).Set(Params::Position_Y, 0.25f).Set(Params::Position_Z, -2.0f);
    pose.Set(Params::Rotation_X, 10.0f).Set(Params::Rotation_Y, 20.0f).Set(Params::Rotation_Z, 30.0f);
    Call(1, Request::Save_ARCamera, pose);
    std::int64_t last = 0;
    auto poses = storage_->ListCameraPoses(0, 10, &last);
    ASSERT_EQ(poses.size(), 1u);
    EXPECT_EQ(poses[0].pz, -2.0f);
    EXPECT_EQ(poses[0].ry, 20.0f);
    // The per-player bound, straight on the storage.
    CameraPose c;
    c.account_id = poses[0].account_id;
    for (int i = 0; i < 5; ++i) {
        c.px = static_cast<float>(i);
        // The second argument is how many poses the account may keep. With the one sent by the
        // client, six are written in all. The three newest remain, with px 2, 3 and 4, and they
        // are listed from oldest to newest.
        ASSERT_TRUE(storage_->AddCameraPose(c, 3));
    }
    poses = storage_->ListCameraPoses(0, 10, &last);
    ASSERT_EQ(poses.size(), 3u);
    EXPECT_EQ(poses[0].px, 2.0f);
    EXPECT_EQ(poses[2].px, 4.0f);
    // Paging goes on after the last row seen.
    const auto after = storage_->ListCameraPoses(0, 2, &last);
    EXPECT_EQ(storage_->ListCameraPoses(last, 10, &last).size(), 1u);
    EXPECT_EQ(after.size(), 2u);
}

// [SECTION] play

class PlayHandlerTest : public HandlerTest {
protected:
    // One play tick; the responses and events it sent to the connection.
    std::vector<wire::Frame> Tick(net::ConnectionId id, std::int64_t advance_ms = 100) {
        // Moving the clock first gives the play step some time to work with. The tick serves every
        // player, but only the frames for this connection are returned and the rest are dropped,
        // not kept in others_. A test that needs the frames of two players from the same tick has
        // to call the handler directly.
        wall_ms_ += advance_ms;
        handler_->Tick();
        std::vector<wire::Frame> out;
        for (auto& s : fake_.TakeSent())
            if (s.id == id) out.push_back(std::move(s.frame));
        return out;
    }
    // The last answer with this code (a copy: the frames are often a temporary).
    static std::optional<wire::Response> Answer(const std::vector<wire::Frame>& frames, Request op) {
        // Later matches overwrite earlier ones, so the result is the newest state when several
        // answers with the same code were sent. Nothing is returned when there was none.
        std::optional<wire::Response> last;
        for (const auto& f : frames)
            if (const auto* r = std::get_if<wire::Response>(&f); r && r->operation == static_cast<std::uint8_t>(op)) last = *r;
        return last;
    }
    void Join(net::ConnectionId id) {
        auto r = Call(id, Request::JoinRace, ParamTable().Set(Params::RaceId, std::int64_t{1}));
        ASSERT_EQ(r.size(), 2u);
        ASSERT_EQ(r[1].operation, static_cast<std::uint8_t>(Request::Join_World));
    }
    void WalkTo(net::ConnectionId id, float x, float z) {
        // Only hands over the position. Its effects, such as entering a zone, appear in the frames
        // of the next Tick.
        Call(id, Request::Update_Position,
             ParamTable().Set(Params::Position_X, x).Set(Params::Position_Y, 0.f).Set(Params::Position_Z, z));
    }
    ZoneRecord Zone(std::int32_t zone_id) {
        // Looks in world 1, the one that race 1 is run in. An unknown id gives a default record,
        // so callers have to pass an id that the demo content has.
        for (const auto& z : storage_->ListZones(1))
            if (z.zone_id == zone_id) return z;
        return {};
    }
};

TEST_F(PlayHandlerTest, AnsweredChangesSurviveARestartAndLeavingShowsTheResultThatFinishingRecords) {
    SignUp(1, "runner@example.org");
    Join(1);
    auto first = Tick(1);
    const auto stats = Answer(first, Request::Stats);
    ASSERT_TRUE(stats);
    EXPECT_EQ(stats->params.Get<std::int32_t>(Params::Crystalls), 30);

    const ZoneRecord z = Zone(0);
    WalkTo(1, z.center.x, z.center.z);
    // The request changes nothing yet and is answered by the following tick, together with
    // everything else that happened. Answers sent before the commit could tell a player about a
    // state that a restart then loses.
    EXPECT_TRUE(Call(1, Request::Stats).empty()) << "play answers wait for the tick's commit";
    auto entered = Tick(1);
    EXPECT_TRUE(Answer(entered, Request::Enter_Zone));
    EXPECT_TRUE(Answer(entered, Request::World_Content));
    EXPECT_TRUE(Answer(entered, Request::Check_Point));
    std::int32_t crystal = 0;
    // Finds a crystal that lies in the zone the player has just entered. If there are several, the
    // last one listed is used.
    for (const auto& i : storage_->ListItems(1))
        if (i.zone_id == 0 && i.type == static_cast<std::int32_t>(Item_Type::Crystall)) crystal = i.item_id;
    Call(1, Request::Crutch_Harvest, ParamTable().Set(Params::Item_ID, crystal));
    const auto harvested = Answer(Tick(1), Request::Stats);
    ASSERT_TRUE(harvested);
    // A run starts with 30 crystals and this harvest adds 20. The 50 is the value that has to come
    // back after the restart below, and it appears again among the points at the end.
    EXPECT_EQ(harvested->params.Get<std::int32_t>(Params::Crystalls), 50);

    // A new handler on the same database knows nothing in memory: the state comes from storage.
    MakeHandler();
    Connect(2);
    ASSERT_EQ(Call(2, Request::Login, LoginTable("runner@example.org"))[0].return_code, 0);
    Join(2);
    const auto restored = Answer(Tick(2), Request::Stats);
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->params.Get<std::int32_t>(Params::Crystalls), 50);

    auto result = Call(2, Request::LeaveRace);
    ASSERT_EQ(result.size(), 1u);
    ASSERT_EQ(result[0].operation, static_cast<std::uint8_t>(Request::Result_Points));
    // The order of the result's keys is fixed, as it is for the joined world. The size check and
    // the comparison by position catch an added or moved key.
    const std::vector<Params> keys = {Params::Result_Points,          Params::ResultDistance,
                                      Params::ResultTime,             Params::Finish_Crystall_Points,
                                      Params::Total_Crystall_Points,  Params::Total_Animal_Points,
                                      Params::Total_Distance_Points,  Params::Total_Time_Points};
    ASSERT_EQ(result[0].params.size(), keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(result[0].params[i].key, static_cast<std::uint8_t>(keys[i]));
    EXPECT_TRUE(result[0].params.Get<float>(Params::ResultDistance));
    const std::int32_t points = *result[0].params.Get<std::int32_t>(Params::Result_Points);
    EXPECT_GT(points, 0);
    EXPECT_EQ(result[0].params.Get<std::int32_t>(Params::Finish_Crystall_Points), 50);

    // Leaving takes the player out of the world at once: no answer to a play request, and no
    // frames from the next tick. The result is still unrecorded at this point, and FinishRace then
    // records it.
    EXPECT_TRUE(Call(2, Request::Stats).empty() && Tick(2).size() == 0) << "out of the world after leaving";
    auto finish = Call(2, Request::FinishRace);
    ASSERT_EQ(finish.size(), 1u);
    EXPECT_EQ(finish[0].return_code, 0);
    EXPECT_EQ(Call(2, Request::FinishRace)[0].return_code, 1) << "a result is recorded once";
    auto rating = Call(2, Request::Rating);
    ASSERT_EQ(rating.size(), 1u);
    const ParamTable* row = rating[0].params[0].value.table();
    ASSERT_TRUE(row);
    // Looks for the points under any key of the first row, and the failure message prints the
    // whole row.
    bool found = false;
    for (const auto& e : *row)
        if (const auto* v = e.value.get_if<std::int32_t>(); v && *v == points) found = true;
    EXPECT_TRUE(found) << row->Dump();
}

TEST_F(PlayHandlerTest, ARaceLeftButNotFinishedStillCountsWhenTheNextRunStarts) {
    SignUp(1, "again@example.org");
    Join(1);
    Tick(1);
    auto result = Call(1, Request::LeaveRace);
    ASSERT_EQ(result.size(), 1u);
    const std::int32_t points = *result[0].params.Get<std::int32_t>(Params::Result_Points);
    // The player did nothing but join and tick, yet the result is above zero. The test needs that,
    // as it later has to recognise these points in the rating.
    ASSERT_GT(points, 0);
    // Joining again is what records the earlier result, since FinishRace was never sent. The
    // rating must show the points of the run that was left, while the new run begins with the
    // usual 30 crystals again.
    Join(1); // a new run, without FinishRace
    const auto fresh = Answer(Tick(1), Request::Stats);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->params.Get<std::int32_t>(Params::Crystalls), 30) << "the new run starts afresh";
    auto rating = Call(1, Request::Rating);
    ASSERT_EQ(rating.size(), 1u);
    EXPECT_EQ(rating[0].params[0].value.table()->Get<std::int32_t>(Params::Result_Points), points);
}

TEST_F(PlayHandlerTest, TwoPlayersInAZoneSeeEachOthersShotsAndPlayOutsideARaceIsIgnored) {
    SignUp(1, "one@example.org");
    SignUp(2, "two@example.org", "127.0.0.2:40000");
    Call(1, Request::Update_Position, ParamTable().Set(Params::Position_X, 0.f).Set(Params::Position_Y, 0.f).Set(Params::Position_Z, 0.f));
    EXPECT_TRUE(Tick(1).empty()) << "not in a race";
    Join(1);
    Join(2);
    const ZoneRecord z = Zone(4);
    // Both players stand on the same spot in one zone, and the ticks below put them there before
    // the shot is fired. Without these ticks the positions would not have taken effect yet.
    WalkTo(1, z.center.x, z.center.z);
    WalkTo(2, z.center.x, z.center.z);
    Tick(1);
    Tick(2);
    const ParamTable at = VectorTable(z.center);
    Call(1, Request::Crutch_Atack, ParamTable().Set(Params::Start, at).Set(Params::End, at).Set(Params::Item_ID, -999));
    // Done by hand because the Tick helper would throw away the other player's frames. Both
    // connections have to be counted from the same tick: one event for the player who fired and
    // one for the player who saw it.
    wall_ms_ += 100;
    handler_->Tick();
    int shots = 0;
    for (const auto& s : fake_.TakeSent())
        if (const auto* e = std::get_if<wire::Event>(&s.frame); e && e->code == 7) ++shots;
    EXPECT_EQ(shots, 2) << "the shooter and the other player";
}

} // namespace
} // namespace orvel::server
