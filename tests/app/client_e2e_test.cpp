// [App][EndToEnd] the real client program, headless and scripted, against the real server.
#include "server_process.h"
#include "support/child_process.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace orvel {
namespace {

using server::testing::ServerProcess;
using namespace std::chrono_literals;

constexpr const char* kEmail = "runner@example.org";
// Mixes Cyrillic letters with ASCII, so multi-byte text passes through the script, the input
// fields and the login.
constexpr const char* kPassword = "Секрет-123";

// Goes first in a script, so that nothing is clicked before the connection is up. Being a
// std::string, it also lets the literals after it be joined with +.
const std::string kConnected = "log Connect to photon Succes\n";

// Gives each test its own server and keeps the scripts, client logs and preferences under that
// server's directory. Successive runs share prefs_ and so act as one installation, where a login
// saved by one run is found by the next. A test that needs a new installation changes prefs_
// before it starts the client.
class ClientEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        server_ = std::make_unique<ServerProcess>(ORVEL_BIN_DIR, std::string(ORVEL_SOURCE_DIR) + "/content");
        std::string error;
        // A fatal failure here keeps the test body from running, so the tests can use server_
        // without checking it.
        ASSERT_TRUE(server_->Start(error)) << error;
        prefs_ = (server_->dir() / "prefs").string();
    }

    // Starts `orvel --headless --script` with the script's lines; the child runs until it ends.
    void StartClient(test::ChildProcess& client, const std::string& name, const std::string& script,
                     const std::string& location = "fixed:55.729,37.601") {
        const std::string path = (server_->dir() / (name + ".script")).string();
        // The stream is a temporary, closed at the end of this statement, so the whole script is
        // on disk before the child opens it.
        std::ofstream(path) << script;
        // Each start moves output_ to the new run's log, so ClientOutput shows the latest client
        // and no earlier one.
        output_ = (server_->dir() / (name + ".log")).string();
        std::string error;
        // ASSERT macros return from the enclosing function without a value, which is why this
        // helper is void while RunClient leaves the checks to its callers.
        ASSERT_TRUE(client.Start({std::string(ORVEL_BIN_DIR) + "/orvel", "--headless", "--host",
                                  "127.0.0.1:" + std::to_string(server_->port()), "--prefs", prefs_, "--location",
                                  location, "--script", path},
                                 output_, error))
            << error;
    }

    // Runs a script to its end; the client's exit status (nothing when it hung and was killed).
    std::optional<int> RunClient(const std::string& name, const std::string& script,
                                 const std::string& location = "fixed:55.729,37.601") {
        test::ChildProcess client;
        StartClient(client, name, script, location);
        // The limit turns a hang into a failure: the empty optional it yields is unequal to 0, so
        // the callers' comparison with 0 fails.
        auto code = client.Wait(120s);
        if (!code) client.Stop(SIGKILL);
        return code;
    }

    std::string ClientOutput() const { return test::ReadTextFile(output_); }

    // Registers an account through the client: asks for the code, then registers with the mailed
    // one; the registration run ends logged in.
    void RegisterPlayer(const std::string& email, const std::string& password) {
        // The script ends only when the client shows that the code was sent, so the outbox is read
        // after the request has been served. The tilde marks a part of the text; the longer
        // registration test spells out a whole message instead.
        ASSERT_EQ(RunClient("verify", kConnected + "click Button_Open_Registration\ntype InputEmail " + email +
                                          "\nclick ButtonVerificateEmail\nexpect ErrorText ~Код выслан\n"),
                  0)
            << ClientOutput();
        // The code is taken from the server's side, since the client never shows it. The check
        // must be fatal because the value is dereferenced below.
        const auto code = server_->MailedCode(email);
        ASSERT_TRUE(code) << "no mail in the outbox";
        // The message box is closed before the login form is opened. The last expectation holds
        // the run open until the login has succeeded, which later runs with the same preferences
        // rely on.
        ASSERT_EQ(RunClient("register", kConnected + "click Button_Open_Registration\n"
                                                     "type InputSurname А\ntype InputName Б\ntype InputFatherName В\n"
                                                     "type InputEmail " + email + "\n"
                                                     "type InputEmailConfirm " + std::to_string(*code) + "\n"
                                                     "type InputCity Г\ntype InputPassword " + password +
                                                     "\ntype InputConfirmPassword " + password +
                                                     "\nclick ButtonRegistration\n"
                                                     "expect ErrorText ~Вы успешно зарегистрировались\n"
                                                     "click Button_Close_Error\nclick Button_Enter\n"
                                                     "type InputLoginAutorization " + email + "\n"
                                                     "type InputPasswordAutorization " + password + "\n"
                                                     "click Button_Login_Ok\nexpect Button_Start shown\n"),
                  0)
            << ClientOutput();
    }

    std::unique_ptr<ServerProcess> server_;
    std::string prefs_;
    std::string output_;
};


// The demo race starts on the day its database was seeded: today, as the race page writes dates.
std::string Today() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // The date takes 10 characters and a terminating zero, 11 of the 16.
    char text[16];
    std::strftime(text, sizeof text, "%d.%m.%Y", &local);
    return text;
}

// Three runs build on one another through one server and one preferences directory: the first has
// the code mailed, the second needs that code to register and logs in by hand, and the third types
// no credentials and passes only if the second left a usable login behind.
TEST_F(ClientEndToEnd, ANewPlayerRegistersLogsInBrowsesJoinsAndIsLoggedInAutomaticallyNextTime) {
    // 1. Ask for the code.
    ASSERT_EQ(RunClient("verify", kConnected +
                                      "expect Button_Enter shown\n"
                                      "click Button_Open_Registration\n"
                                      "type InputEmail " + std::string(kEmail) + "\n"
                                      "click ButtonVerificateEmail\n"
                                      "expect ErrorText ~Код выслан\n"),
              0)
        << ClientOutput();
    const auto code = server_->MailedCode(kEmail);
    ASSERT_TRUE(code) << "no mail in the outbox";

    // 2. Register with it, log in by hand, browse, open a zone card and join the race.
    const std::string p(kPassword);
    // The doubled backslashes leave a literal \n in the script, because a real line break would
    // end the command. There are two races, so the same neighbour stands on the left and on the
    // right, and a second click on Button_Next_Race wraps from card 1 back to card 0. The zone
    // card is opened through its check point before ButtonPlay joins the race.
    ASSERT_EQ(RunClient("play", kConnected +
                                    "click Button_Open_Registration\n"
                                    "type InputSurname Петрова\ntype InputName Анна\ntype InputFatherName Сергеевна\n"
                                    "type InputEmail " + std::string(kEmail) + "\n"
                                    "type InputEmailConfirm " + std::to_string(*code) + "\n"
                                    "type InputCity Казань\n"
                                    "type InputPassword " + p + "\ntype InputConfirmPassword " + p + "\n"
                                    "click ButtonRegistration\n"
                                    "expect ErrorText Поздравляем\\n\\nВы успешно зарегистрировались\n"
                                    "click Button_Close_Error\n"
                                    "click Button_Enter\n"
                                    "type InputLoginAutorization " + std::string(kEmail) + "\n"
                                    "type InputPasswordAutorization " + p + "\n"
                                    "click Button_Login_Ok\n"
                                    "expect Button_Start shown\nexpect Button_Enter hidden\n"
                                    "click Button_Start\n"
                                    "expect WiAllRaces shown\n"
                                    "expect RaceCard_0/RaceTitle Кибер-забег в Парке Горького\n"
                                    "expect LeftSelectButtonText < Ночной забег\n"
                                    "expect RightSelectButtonText Ночной забег >\n"
                                    "click Button_Next_Race\n"
                                    "expect RaceCard_1 shown\nexpect RaceCard_0 hidden\n"
                                    "click Button_Next_Race\n"
                                    "expect RaceCard_0 shown\n"
                                    "click RaceCard_0/RaceDeatils\n"
                                    "expect WiRaceDetail shown\n"
                                    "expect WiRaceDetail/RaceDate " + Today() + "\n"
                                    "expect WiRaceDetail/RaceStartTime 10:00\n"
                                    "expect WiRaceDetail/RacePrizeFond 5000 $\n"
                                    "expect CheckPoint_1 01\n"
                                    "click CheckPoint_1\n"
                                    "expect ZoneCard_0 shown\n"
                                    "click ButtonPlay\n"
                                    "expect Game_Label shown\n"
                                    "quit\n"),
              0)
        << ClientOutput();
    // The join is confirmed from the server's log, so a client that merely switched its screen
    // would not pass.
    EXPECT_NE(server_->Log().find(std::string(kEmail) + " joined race 1"), std::string::npos) << server_->Log();
    // This is the log of the run that typed the password three times: twice to register and once
    // to log in.
    EXPECT_EQ(ClientOutput().find(kPassword), std::string::npos) << "the typed password is never written out";
    // Both files are joined so that one search covers everything checked here, and the text is
    // read before the third run can change it.
    const std::string stored = test::ReadTextFile(prefs_ + "/credentials") + test::ReadTextFile(prefs_ + "/preferences");
    EXPECT_EQ(stored.find(kPassword), std::string::npos) << "only the digest is saved";

    // 3. The next start with the same preferences logs in by itself.
    ASSERT_EQ(RunClient("again", kConnected +
                                     "expect Button_Start shown\n"
                                     "expect Button_Enter hidden\nexpect WiLogin hidden\n"
                                     "log you can return race id 1\n"),
              0)
        << ClientOutput();
}

// The client runs in the background while the test kills and restarts the server under it. The two
// sides meet only through their logs: the script waits for the client's connection lines, and the
// test counts login lines on the server.
TEST_F(ClientEndToEnd, AServerKilledAndRestartedShowsTheNoticeAndTheClientLogsInAgainByItself) {
    // Leaves a saved login in prefs_. The script below types no credentials, so without it no
    // automatic login could happen.
    RegisterPlayer(kEmail, kPassword);

    // Held here and not inside RunClient, because the client must stay alive while the server goes
    // down and comes back.
    test::ChildProcess client;
    // The steps must come in this order: logged in, connection lost, notice shown, connected
    // again. The closing wait gives the second login a moment to reach the server before the
    // client exits.
    StartClient(client, "reconnect", kConnected +
                                         "expect Button_Start shown\n"
                                         "log Connect to photon Lost\n"
                                         "expect WI_Error_Auto_Connection shown\n"
                                         "log Connect to photon Succes\n"
                                         "wait 1\n");
    const std::string login_line = "login " + std::string(kEmail);
    // Counts over the whole log and not just its new lines, so a result means something only when
    // compared with an earlier count.
    auto logins = [&] {
        const std::string log = server_->Log();
        std::size_t n = 0;
        for (std::size_t at = log.find(login_line); at != std::string::npos; at = log.find(login_line, at + 1)) ++n;
        return n;
    };
    // Registration has already logged this account in once, so the starting count cannot be taken
    // as zero.
    const std::size_t before = logins();
    // Polls for at most 500 * 20 ms = 10 s and stops at the first new login. A kill before that
    // login would test a first connection and not a reconnection.
    for (int i = 0; i < 500 && logins() == before; ++i) std::this_thread::sleep_for(20ms);
    ASSERT_GT(logins(), before) << "the automatic login did not reach the server";

    server_->Kill();
    std::this_thread::sleep_for(1500ms); // a few failed attempts while it is down
    std::string error;
    // The client keeps the address it was launched with, so the restarted server has to answer on
    // the same port and still know the account.
    ASSERT_TRUE(server_->Start(error)) << error;

    EXPECT_EQ(client.Wait(60s), 0) << ClientOutput();
    // At least two logins beyond the starting count are needed, one before the kill and one after
    // it: from 1, the count must reach 3. This relies on the log carrying on across the restart.
    EXPECT_GT(logins(), before + 1) << "logged in again after the restart";
}

// The tour `make demo` runs without a display, part by part as scripts/demo runs it.
TEST_F(ClientEndToEnd, TheDemoTourRunsToItsEnd) {
    const std::string email = "tour@example.org";
    // Loads one part of the tour and fills in its marks; the code is passed as text because it is
    // not known until the first part has run.
    auto part = [&](const std::string& file, const std::string& code) {
        std::string text = test::ReadTextFile(std::string(ORVEL_SOURCE_DIR) + "/scripts/demo-tour/" + file);
        // The search resumes behind the inserted value, so replaced text is never scanned again: a
        // mark at 10 replaced by the 16 characters of the email continues at 26.
        for (const auto& [mark, value] : {std::pair<std::string, std::string>{"@EMAIL@", email}, {"@CODE@", code}})
            for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + value.size()))
                text.replace(at, mark.size(), value);
        return text;
    };
    ASSERT_EQ(RunClient("tour-1", part("1-ask-for-code.script", "")), 0) << ClientOutput();
    // Has to stand between the two parts: the first one causes the mail, and the second types the
    // code from it.
    const auto code = server_->MailedCode(email);
    ASSERT_TRUE(code);
    ASSERT_EQ(RunClient("tour-2", part("2-register-and-play.script", std::to_string(*code))), 0) << ClientOutput();
    EXPECT_NE(ClientOutput().find("7. Участие в гонке"), std::string::npos) << "the steps are printed";
    // Walking needs a position that changes, so this part replays a route at speed 20 in place of
    // the default fixed point. It types no new code and goes on with the preferences of the part
    // before it.
    ASSERT_EQ(RunClient("tour-3", part("3-walk-the-race.script", ""),
                        "replay:" + std::string(ORVEL_SOURCE_DIR) + "/content/routes/demo_race.gpx@20"),
              0)
        << ClientOutput();
}

// Every ```script block of the docs, run against the demo content with the account they name.
TEST_F(ClientEndToEnd, EveryExampleScriptInTheDocsRuns) {
    // One account on one server serves all the examples, so what an example changes on the server
    // is still there for the next one.
    RegisterPlayer("player@example.org", "Пароль-123");
    std::vector<std::string> examples;
    for (const char* doc : {"docs/client-scenes.md"}) {
        std::istringstream in(test::ReadTextFile(std::string(ORVEL_SOURCE_DIR) + "/" + doc));
        std::string line, block;
        bool inside = false;
        while (std::getline(in, line)) {
            // A fence counts only when the whole line matches, so blocks in other languages are
            // passed over, and so is a fence with anything after the word.
            if (!inside && line == "```script") {
                inside = true;
                block.clear();
            } else if (inside && line == "```") {
                inside = false;
                examples.push_back(block);
            } else if (inside) {
                // getline drops the line break, and the script needs it back to keep its commands
                // apart.
                block += line + "\n";
            }
        }
        // A block is stored only at its closing fence, so an unclosed one would otherwise drop out
        // of the run unnoticed.
        EXPECT_FALSE(inside) << doc << " has an unclosed script block";
    }
    // Without a lower bound the loop below would pass with nothing to run, for instance after a
    // change in how the document writes its fences.
    ASSERT_GE(examples.size(), 3u);
    for (std::size_t i = 0; i < examples.size(); ++i) {
        // Registration left a saved login in the fixture's preferences, and an example may leave
        // one too, so each gets a directory of its own.
        prefs_ = (server_->dir() / ("prefs-example-" + std::to_string(i))).string(); // not logged in yet
        // A failed example does not stop the rest. The message counts from 1 and the files from 0,
        // so example 1 writes example-0.log.
        EXPECT_EQ(RunClient("example-" + std::to_string(i), examples[i]), 0)
            << "example " << i + 1 << ":\n" << examples[i] << "\n" << ClientOutput();
    }
}

} // namespace
} // namespace orvel
