// The editor's end-to-end fixture: the real server with an administrator and a player
// registered, the real client run headless (or in a window) with a script, and blocking
// connections that read back what the client stored. Test-only.
#pragma once

#include "server_process.h"
#include "support/child_process.h"
#include "test_accounts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

namespace orvel {
namespace test_editor {

using server::testing::PasswordDigest;
using server::testing::ServerProcess;
using server::testing::TestClient;
using namespace std::chrono_literals;

// Runs the real server and the real client as separate processes and gives tests a way to look at
// the server's state from outside. SetUp starts a server for each test, registers both accounts
// and grants the first one administrator rights. A test then writes a script as text, passes it to
// RunClient, which blocks, or to StartClient, which does not, and reads results through
// Connection. Scripts, preferences and logs lie in the server's directory, and outputs_ maps the
// name of a run to its log for Output.
inline constexpr const char* kAdmin = "admin@example.org";
inline constexpr const char* kPlayer = "player@example.org";
inline constexpr const char* kPassword = "Админ-пароль-1";

inline const std::string kConnected = "log Connect to photon Succes\n";

// One step per line. There is no closing quit, so a caller can append further steps after the
// login.
inline std::string LoginScript(const std::string& email) {
    return kConnected + "click Button_Enter\ntype InputLoginAutorization " + email +
           "\ntype InputPasswordAutorization " + kPassword + "\nclick Button_Login_Ok\nexpect Button_Start shown\n";
}

class EditorEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        server_ = std::make_unique<ServerProcess>(ORVEL_BIN_DIR, std::string(ORVEL_SOURCE_DIR) + "/content");
        std::string error;
        ASSERT_TRUE(server_->Start(error)) << error;
        // Registration comes before the grant, which names one of these accounts. A fatal failure
        // here makes GoogleTest skip the test body.
        for (const char* email : {kAdmin, kPlayer})
            ASSERT_TRUE(server::testing::RegisterAccount(*server_, email, kPassword, "Тестов Тест", error)) << error;
        ASSERT_TRUE(server_->RunAdminGrant(kAdmin));
    }

    // Runs given the same name share one preferences file, which is how a login made in one run
    // serves a later run whose script has no login steps.
    std::string Prefs(const std::string& who) const { return (server_->dir() / ("prefs-" + who)).string(); }

    // Starts `orvel --headless` with the script, the given preferences and extra arguments.
    void StartClient(test::ChildProcess& client, const std::string& name, const std::string& prefs,
                     const std::string& script, std::vector<std::string> extra = {}, bool headless = true) {
        const std::string path = (server_->dir() / (name + ".script")).string();
        // The temporary stream is closed at the end of this statement, so the script is complete
        // on disk before the client starts.
        std::ofstream(path) << script;
        outputs_[name] = (server_->dir() / (name + ".log")).string();
        std::vector<std::string> args{std::string(ORVEL_BIN_DIR) + "/orvel", "--host",
                                      "127.0.0.1:" + std::to_string(server_->port()), "--prefs", prefs,
                                      "--location", "fixed:55.729,37.601", "--script", path};
        // Inserted at index 1 because the program's path must stay the first argument.
        if (headless) args.insert(args.begin() + 1, "--headless");
        args.insert(args.end(), extra.begin(), extra.end());
        std::string error;
        ASSERT_TRUE(client.Start(args, outputs_[name], error)) << error;
    }
    // A client that outlasts 120 seconds is killed and gives nullopt, which is unequal to 0, so a
    // caller's single comparison with 0 catches both a failing exit and a hang.
    std::optional<int> RunClient(const std::string& name, const std::string& prefs, const std::string& script,
                                 std::vector<std::string> extra = {}, bool headless = true) {
        test::ChildProcess client;
        StartClient(client, name, prefs, script, std::move(extra), headless);
        auto code = client.Wait(120s);
        if (!code) client.Stop(SIGKILL);
        return code;
    }
    std::string Output(const std::string& name) { return test::ReadTextFile(outputs_[name]); }

    // A blocking connection logged in with the account.
    std::unique_ptr<TestClient> Connection(const std::string& email) {
        // The checks below are EXPECT because ASSERT cannot be used in a function that returns a
        // value. After a failure the caller still gets a connection, though not a logged-in one.
        auto c = std::make_unique<TestClient>();
        EXPECT_TRUE(c->Connect(server_->port()));
        ParamTable login;
        login.Set(Params::User_Login, email).Set(Params::User_Password, PasswordDigest(kPassword));
        login.Set(Params::User_Type, User_Type::User);
        const auto r = c->Call(Request::Login, login);
        EXPECT_TRUE(r && r->return_code == 0) << email;
        return c;
    }

    std::unique_ptr<ServerProcess> server_;
    std::map<std::string, std::string> outputs_;
};

} // namespace test_editor
} // namespace orvel
