// Runs the real orvel-server binary for tests and benchmarks: a temporary folder with its
// database and outbox, a free loopback port (the server picks it and logs it), SIGTERM at the end.
// Test-only.
#pragma once

#include "support/child_process.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace orvel::server::testing {

class ServerProcess {
public:
    // bin_dir holds orvel-server; content_dir is the demo content.
    ServerProcess(std::string bin_dir, std::string content_dir);
    ~ServerProcess();

    // The first start picks a free port; a later one listens on the same port again. launcher:
    // a command the server runs under (such as prlimit and its arguments); extra_args follow
    // the usual ones and those given to SetExtraArgs.
    bool Start(std::string& error, const std::vector<std::string>& launcher = {},
               const std::vector<std::string>& extra_args = {});
    // Flags added to every later Start (limits a load test raises, for one).
    void SetExtraArgs(std::vector<std::string> args) { extra_args_ = std::move(args); }
    // Sends SIGTERM and waits; the exit status, or nothing when it had to be killed.
    std::optional<int> Stop();
    // Ends it at once (SIGKILL), as a crash would.
    void Kill();
    bool RunAdminGrant(const std::string& email);

    std::uint16_t port() const { return port_; }
    pid_t pid() const { return process_.pid(); }
    // The server's resident memory (VmRSS), -1 when it cannot be read.
    long ResidentKiB() const;
    const std::filesystem::path& dir() const { return dir_; }
    std::string Log() const;
    // The code of the newest mail to this address in the outbox, waiting for it to appear.
    std::optional<std::int32_t> MailedCode(const std::string& email);

private:
    std::vector<std::string> extra_args_;
    std::string bin_dir_;
    std::string content_dir_;
    std::filesystem::path dir_;
    test::ChildProcess process_;
    std::uint16_t port_ = 0;
};

} // namespace orvel::server::testing
