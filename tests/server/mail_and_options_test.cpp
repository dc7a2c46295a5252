// The outbox mailer, e-mail addresses, the login throttle and the command line: small parts with
// sharp edges.
#include "server/credentials.h"
#include "server/login_throttle.h"
#include "server/mailer.h"
#include "server/options.h"
#include "server/worker_pool.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>

namespace orvel::server {
namespace {

TEST(ServerMail, TheOutboxHoldsOneCompleteMessagePerMailAndNoTemporaryFile) {
    const auto dir = std::filesystem::temp_directory_path() / ("orvel-outbox-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    auto mailer = MakeOutboxMailer(dir.string());
    ASSERT_TRUE(mailer->Send({"no-reply@orvel.example", "a@example.org", "Код подтверждения", "Код: 123456\nПока"}));
    ASSERT_TRUE(mailer->Send({"no-reply@orvel.example", "b@example.org", "Hello", "second"}));
    // A line break in the recipient would start a header of its own in the message. The mail is
    // refused, and the count of two files below shows that nothing was written for it.
    EXPECT_FALSE(mailer->Send({"no-reply@orvel.example", "c@example.org\r\nBcc: x@example.org", "s", "b"}));
    std::vector<std::string> texts;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        // A temporary file left behind would show up here by its extension.
        EXPECT_EQ(e.path().extension(), ".eml") << e.path();
        std::ifstream in(e.path(), std::ios::binary);
        texts.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::filesystem::remove_all(dir);
    ASSERT_EQ(texts.size(), 2u);
    // Directory order is unspecified, so the first mail is found by its recipient and not by
    // position.
    const std::string& m = texts[0].find("a@example.org") != std::string::npos ? texts[0] : texts[1];
    // Date, Message-ID and the encoded subject are checked by their beginnings alone; the first
    // two differ from run to run.
    for (const char* header : {"From: no-reply@orvel.example\r\n", "To: a@example.org\r\n", "Subject: =?UTF-8?B?",
                               "Date: ", "Message-ID: <", "MIME-Version: 1.0\r\n",
                               "Content-Type: text/plain; charset=UTF-8\r\n"})
        EXPECT_NE(m.find(header), std::string::npos) << header;
    const auto body = m.find("\r\n\r\n");
    ASSERT_NE(body, std::string::npos);
    // The first empty line ends the headers, and the four characters skipped are its CRLF CRLF.
    // The bare newline inside the text has become CRLF, and a final CRLF has been added.
    EXPECT_EQ(m.substr(body + 4), "Код: 123456\r\nПока\r\n");
    for (std::size_t i = 0; i < m.size(); ++i)
        if (m[i] == '\n') {
            EXPECT_EQ(m[i - 1], '\r') << "every line ends in CRLF";
        }
}

TEST(ServerEmail, APlainAddressOrOneInsideAngleBracketsIsNormalisedAndAnythingElseRefused) {
    struct Case {
        const char* text;
        const char* expect; // null: refused
    };
    // The accepted rows show what is normalised: outer and inner spaces, capitals, a quoted name
    // with a comma. The refused ones have an unmatched, empty or doubled bracket, a line break, a
    // domain without a dot, or no address at all.
    const Case cases[] = {
        {" Player@Example.org ", "player@example.org"},
        {"Иван <ivan@mail.ru>", "ivan@mail.ru"},
        {"\"Иванов, Иван\" <Ivan@Mail.ru> ", "ivan@mail.ru"},
        {"<ivan@mail.ru>", "ivan@mail.ru"},
        {"Иван < ivan@mail.ru >", "ivan@mail.ru"},
        {"Иван ivan@mail.ru>", nullptr},
        {"Иван <ivan@mail.ru", nullptr},
        {"Иван <>", nullptr},
        {"Иван <ivan@mail.ru>>", nullptr},
        {"Иван <ivan@mail.ru\r\nBcc: x@example.org>", nullptr},
        {"Иван <ivan@mailru>", nullptr},
        {"Иван", nullptr},
    };
    for (const auto& c : cases) {
        const auto got = NormaliseEmail(c.text);
        if (c.expect)
            EXPECT_EQ(got, std::optional<std::string>(c.expect)) << c.text;
        else
            EXPECT_FALSE(got) << c.text << " -> " << got.value_or("");
    }
}

TEST(ServerThrottle, FailuresAndAttemptsInFlightOnAFailingKeyDoubleTheWait) {
    ThrottleConfig config;
    config.free_failures = 2;
    config.first_delay = std::chrono::milliseconds(100);
    config.max_delay = std::chrono::milliseconds(1000);
    config.forget_after = std::chrono::minutes(10);
    config.max_keys = 10;
    LoginThrottle t(config);
    // Time is passed into each call, so the test moves the clock by adding to t0 and never sleeps.
    const auto t0 = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    // The final true asks for a wait that also counts attempts still in flight.
    auto ms = [&](const std::string& key, auto at) { return t.Wait(key, at, true).count(); };

    // Failures one after another: free, free, then twice as long each, beyond the cap too (the
    // caller decides what a wait past the cap means).
    const long waits[] = {0, 0, 100, 200, 400, 800, 1600};
    for (long wait : waits) {
        EXPECT_EQ(ms("a:x", t0), wait);
        // Began tells whether the attempt was counted as in flight, and that answer must be handed
        // back when the attempt ends. With two failures on record the wait is 100 ms, with three
        // 200, and with six 1600, past the maximum of 1000.
        t.Failed("a:x", t0, t.Began("a:x"));
    }
    EXPECT_EQ(ms("a:other", t0), 0) << "keys are separate";
    EXPECT_EQ(ms("a:x", t0 + std::chrono::minutes(11)), 0) << "forgotten after a quiet period";

    // Guesses in parallel on a key with a failure on record: each one still being checked counts.
    t.Failed("a:y", t0, false);
    std::vector<long> parallel;
    std::vector<bool> began;
    for (int i = 0; i < 4; ++i) {
        // The wait is asked before Began, so a guess counts those ahead of it and not itself. One
        // failure plus 0, 1, 2 and 3 in flight gives 1 to 4 on record: 0, 100, 200 and 400 ms.
        parallel.push_back(ms("a:y", t0));
        began.push_back(t.Began("a:y"));
    }
    EXPECT_EQ(parallel, (std::vector<long>{0, 100, 200, 400}));
    t.Cleared("a:y", false);
    EXPECT_EQ(ms("a:y", t0), 0) << "a good login clears the account";
    for (bool b : began) t.Failed("a:y", t0, b); // the guesses still out fail afterwards
    // Four late failures on the cleared key make 400 ms. Had they stayed counted as in flight too,
    // the wait would be longer.
    EXPECT_EQ(ms("a:y", t0), 400) << "they count once each";

    // Good logins at once on a clean key are never held back ...
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(ms("a:bots", t0), 0);
        // On a key without failures Began counts nothing and returns false, so there is nothing to
        // give back afterwards.
        EXPECT_FALSE(t.Began("a:bots"));
    }
    // ... an address's own wait, asked without the attempts in flight, does not grow with good
    // logins still being checked ...
    t.Failed("ip:nat", t0, false);
    for (int i = 0; i < 12; ++i) {
        // With true the second attempt would already wait 100 ms, for one failure and one attempt
        // in flight.
        EXPECT_EQ(t.Wait("ip:nat", t0, false).count(), 0) << i;
        EXPECT_TRUE(t.Began("ip:nat"));
    }
    for (int i = 0; i < 12; ++i) t.Ended("ip:nat", true);
    // ... and on an address with a typo on record they neither add to its wait nor keep its
    // failures from being forgotten.
    t.Failed("ip:busy", t0, false);
    t.Failed("ip:busy", t0, false);
    for (int minute = 1; minute <= 30; ++minute) {
        const auto at = t0 + std::chrono::minutes(minute);
        // Two failures at t0 mean 100 ms until they are ten minutes old. The good login in each
        // minute must not renew their age.
        EXPECT_EQ(ms("ip:busy", at), minute < 10 ? 100 : 0) << minute;
        t.Ended("ip:busy", t.Began("ip:busy"));
    }
    EXPECT_EQ(t.size(), 2u) << "only keys with failures on record are kept";

    // The keys are one second apart, 99 s in all, so none is old enough to be forgotten. The bound
    // has to come from max_keys, with one entry to spare.
    for (int i = 0; i < 100; ++i) t.Failed("ip:" + std::to_string(i), t0 + std::chrono::seconds(i), false);
    EXPECT_LE(t.size(), 11u) << "memory stays bounded under a spray of keys";
}

TEST(ServerWorkerPool, AddressesTakeTurnsSoABurstFromOneWaitsBehindItselfOnly) {
    // With a single worker the order of the jobs is the order in which the pool picks them.
    WorkerPool pool(1, 100);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::mutex mutex;
    std::vector<std::string> order;
    auto job = [&](std::string name) {
        return [&, name] {
            std::lock_guard lock(mutex);
            order.push_back(name);
        };
    };
    // This job occupies the worker until release is set, so all the others are queued before the
    // first choice between addresses is made.
    ASSERT_TRUE(pool.Submit([released] { released.wait(); }, {}, "busy"));
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(pool.Submit(job("flood" + std::to_string(i)), {}, "10.0.0.1"));
    ASSERT_TRUE(pool.Submit(job("player"), {}, "10.0.0.2"));
    // Held back until later: it does not keep the others from running meanwhile.
    ASSERT_TRUE(pool.Submit(job("late"), WorkerPool::Clock::now() + std::chrono::milliseconds(200), "10.0.0.3"));
    release.set_value();
    for (int i = 0; i < 500 && pool.queued() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // An empty queue means the last job has been taken, not that it has finished, so it gets a
    // little longer.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::lock_guard lock(mutex);
    // The first address gets one turn, then the second address gets its own, and with nobody else
    // waiting the rest of the flood runs in sequence. The delayed job comes last, once its 200 ms
    // are over.
    EXPECT_EQ(order, (std::vector<std::string>{"flood0", "player", "flood1", "flood2", "flood3", "flood4", "late"}));
}

TEST(ServerOptions, TheCommandLineIsReadAndCheckedAsDocumented) {
    struct Case {
        std::vector<std::string> args;
        const char* error; // null: accepted
    };
    // The expected errors are fragments of the message. An option's name is not taken as a value,
    // so --listen followed by --db reports --listen. Zero is refused for --max-connections but
    // accepted for --mails-per-day, and timeouts may be fractions.
    const Case cases[] = {
        {{"--listen", "127.0.0.1:5055", "--db", "x.db"}, nullptr},
        {{"--listen", "[::1]:0", "--db", "x.db", "--content", "c", "--mail-outbox", "out", "--max-connections", "5"},
         nullptr},
        {{"--listen", "h:1", "--db", "x.db", "--tls-cert", "c.pem", "--tls-key", "k.pem", "--smtp", "smtp://m:25"}, nullptr},
        {{"admin", "grant", "a@example.org", "--db", "x.db"}, nullptr},
        {{"--db", "x.db"}, "--listen is required"},
        {{"--listen", "h:1"}, "--db is required"},
        {{"--listen", "h:1", "--db", "x", "--mail-outbox", "o", "--smtp", "smtp://m"}, "exclude each other"},
        {{"--listen", "h:1", "--db", "x", "--tls-cert", "c.pem"}, "go together"},
        {{"--listen", "h:1", "--db", "x", "--max-connections", "0"}, "--max-connections"},
        {{"--listen", "h:1", "--db", "x", "--max-connections", "12x"}, "--max-connections"},
        {{"--listen", "h:1", "--db", "x", "--smtp", "file:///etc/passwd"}, "smtp://"},
        {{"--listen", "h:1", "--db", "x", "--bogus", "1"}, "unknown option"},
        {{"--listen"}, "needs a value"},
        {{"admin", "revoke", "a@example.org", "--db", "x"}, "unknown admin command"},
        {{"admin", "grant", "a@example.org"}, "--db is required"},
        // Flags and the words of a sub-command in any order, unknown flags named.
        {{"admin", "grant", "--db", "x.db", "a@example.org"}, nullptr},
        {{"--db", "x.db", "admin", "grant", "a@example.org"}, nullptr},
        {{"--db=x.db", "--listen=h:1"}, nullptr},
        {{"--bogus"}, "unknown option --bogus"},
        {{"--listen", "h:1", "--db", "x", "--bogus"}, "unknown option --bogus"},
        {{"--listen", "--db", "x"}, "--listen needs a value"},
        {{"--listen", "h:1", "--db", "x", "stray"}, "unexpected argument stray"},
        {{"admin", "grant", "a@example.org", "b@example.org", "--db", "x"}, "unexpected argument b@example.org"},
        {{"admin", "--db", "x"}, "admin needs a command"},
        {{"--listen", "h:1", "--db", "x", "--login-timeout", "0.5", "--mails-per-day", "0"}, nullptr},
        {{"--listen", "h:1", "--db", "x", "--login-timeout", "forever"}, "--login-timeout must be"},
        {{"--listen", "h:1", "--db", "x", "--frame-timeout", "nan"}, "--frame-timeout must be"},
        {{"--listen", "h:1", "--db", "x", "--max-connections", "10", "--max-connections-without-login", "20"},
         "must not exceed"},
        {{"export", "--db", "x.db", "--what", "pings"}, nullptr},
        {{"--what", "poses", "export", "--db", "x.db"}, nullptr},
        {{"export", "--db", "x.db"}, "export needs --what"},
        {{"export", "--db", "x.db", "--what", "zones"}, "export needs --what"},
        {{"export", "more", "--db", "x.db", "--what", "pings"}, "unexpected argument"},
        {{"--listen", "h:1", "--db", "x", "--what", "pings"}, "belongs to the export command"},
    };
    for (const auto& c : cases) {
        // Fresh options for each case keep a value from an earlier command line from hiding a
        // missing one.
        ServerOptions o;
        std::string error;
        const bool ok = ParseServerOptions(c.args, o, error);
        std::ostringstream line;
        for (const auto& a : c.args) line << a << ' ';
        if (!c.error) {
            EXPECT_TRUE(ok) << line.str() << ": " << error;
        } else {
            EXPECT_FALSE(ok) << line.str();
            EXPECT_NE(error.find(c.error), std::string::npos) << line.str() << ": " << error;
        }
    }
    // The table above checks acceptance; from here on the parsed values are checked in their
    // fields.
    ServerOptions o;
    std::string error;
    ASSERT_TRUE(ParseServerOptions({"admin", "grant", "--db", "x.db", "a@example.org"}, o, error));
    EXPECT_EQ(o.mode, ServerOptions::Mode::GrantAdmin);
    EXPECT_EQ(o.grant_email, "a@example.org");
    EXPECT_EQ(o.db, "x.db");
    ASSERT_TRUE(ParseServerOptions({"--listen", "h:1", "--db", "x", "--login-timeout", "2.5", "--mails-per-minute", "7"}, o,
                                   error));
    EXPECT_EQ(o.login_timeout_seconds, 2.5);
    EXPECT_EQ(o.mails_per_minute, 7u);
    ASSERT_TRUE(ParseServerOptions({"export", "--db", "x.db", "--what", "poses"}, o, error));
    EXPECT_EQ(o.mode, ServerOptions::Mode::Export);
    EXPECT_EQ(o.export_what, "poses");
}

} // namespace
} // namespace orvel::server
