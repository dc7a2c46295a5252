// Runs the real orvel-server binary for tests and benchmarks: a temporary folder with its
// database and outbox, a free loopback port (the server picks it and logs it), SIGTERM at the end.
#pragma once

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

    bool Start(std::string& error);
    // Sends SIGTERM and waits; the exit status, or nothing when it had to be killed.
    std::optional<int> Stop();
    bool RunAdminGrant(const std::string& email);

    std::uint16_t port() const { return port_; }
    const std::filesystem::path& dir() const { return dir_; }
    std::string Log() const;
    // The code of the newest mail to this address in the outbox, waiting for it to appear.
    std::optional<std::int32_t> MailedCode(const std::string& email);

private:
    std::string bin_dir_;
    std::string content_dir_;
    std::filesystem::path dir_;
    pid_t pid_ = -1;
    std::uint16_t port_ = 0;
};

} // namespace orvel::server::testing
