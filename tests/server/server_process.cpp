/*
 * Runs the real server as a child process for tests, inside a temporary directory that holds its
 * database, log and mail outbox. Start launches it and polls the log until the server reports its
 * port, which is kept for the next start. Stop and Kill end the process but leave the directory,
 * so a restart finds the same data; only the destructor deletes it. Mailed codes are read straight
 * from the files in the outbox.
 */
#include "server_process.h"

#include "support/child_process.h"

#include <chrono>
#include <cstdlib>
#include <csignal>
#include <fstream>
#include <random>
#include <unistd.h>
#include <regex>
#include <sstream>
#include <thread>

namespace orvel::server::testing {

ServerProcess::ServerProcess(std::string bin_dir, std::string content_dir)
    : bin_dir_(std::move(bin_dir)), content_dir_(std::move(content_dir)) {
    std::random_device rd;
    // The process id and a random number keep test runs on the same machine out of each other's
    // directories.
    dir_ = std::filesystem::temp_directory_path() / ("orvel-server-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
    std::filesystem::create_directories(dir_ / "outbox");
}

ServerProcess::~ServerProcess() {
    // The server is stopped before its files are deleted. The removal takes an error code, so a
    // failure there doesn't throw out of the destructor.
    Stop();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

bool ServerProcess::Start(std::string& error, const std::vector<std::string>& launcher,
                          const std::vector<std::string>& extra_args) {
    const std::string log = (dir_ / "server.log").string();
    // A restart listens where the last run did; only what this run writes is searched.
    const std::size_t log_from = Log().size();
    const std::string listen = "127.0.0.1:" + std::to_string(port_);
    // The launcher's words come first, so the server can be run under another program. Arguments
    // for this one start come last, after the stored ones.
    std::vector<std::string> argv = launcher;
    for (const std::string& a : {bin_dir_ + "/orvel-server", std::string("--listen"), listen, std::string("--db"),
                                 (dir_ / "server.db").string(), std::string("--content"), content_dir_,
                                 std::string("--mail-outbox"), (dir_ / "outbox").string()})
        argv.push_back(a);
    argv.insert(argv.end(), extra_args_.begin(), extra_args_.end());
    argv.insert(argv.end(), extra_args.begin(), extra_args.end());
    if (!process_.Start(argv, log, error)) return false;
    static const std::regex kPort("listening on .*\\(port ([0-9]+)\\)");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        std::smatch m;
        const std::string all = Log();
        // The size check matters because substr throws when the offset lies past the end.
        const std::string text = all.size() > log_from ? all.substr(log_from) : std::string();
        if (std::regex_search(text, m, kPort)) {
            port_ = static_cast<std::uint16_t>(std::stoi(m[1].str()));
            return true;
        }
        // Ends the wait as soon as the process is gone, instead of using up the 30 seconds.
        if (!process_.Running()) {
            error = "orvel-server exited early:\n" + text;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    error = "orvel-server did not say where it listens:\n" + Log();
    return false;
}

// Reads the resident memory from Linux's /proc. For "VmRSS: 5120 kB" the 6 skips the label, and
// atol passes over the spaces and stops before the unit, giving 5120. Returns -1 when the file or
// the line is absent.
long ServerProcess::ResidentKiB() const {
    std::ifstream status("/proc/" + std::to_string(process_.pid()) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

std::optional<int> ServerProcess::Stop() { return process_.Stop(SIGTERM); }

// SIGKILL can't be caught, so the server gets no chance to shut down in order, as in a crash.
void ServerProcess::Kill() { process_.Stop(SIGKILL); }

// Runs a second process on the same database file. Its separate log keeps its text out of what
// Start and Log read.
bool ServerProcess::RunAdminGrant(const std::string& email) {
    test::ChildProcess admin;
    std::string error;
    if (!admin.Start({bin_dir_ + "/orvel-server", "admin", "grant", email, "--db", (dir_ / "server.db").string()},
                     (dir_ / "admin.log").string(), error))
        return false;
    return admin.Wait(std::chrono::seconds(30)) == 0;
}

std::string ServerProcess::Log() const { return test::ReadTextFile((dir_ / "server.log").string()); }

std::optional<std::int32_t> ServerProcess::MailedCode(const std::string& email) {
    // Six digits with no digit on either side, so 1234567 doesn't match. A code of 012345 comes
    // back as the number 12345.
    static const std::regex kCode("(^|[^0-9])([0-9]{6})([^0-9]|$)");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        std::optional<std::int32_t> code;
        auto newest = std::filesystem::file_time_type::min();
        for (const auto& e : std::filesystem::directory_iterator(dir_ / "outbox")) {
            if (e.path().extension() != ".eml") continue;
            std::ifstream in(e.path(), std::ios::binary);
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            // The line end is part of the match, so an address that merely begins with this one is
            // not taken.
            if (text.find("To: " + email + "\r\n") == std::string::npos) continue;
            const auto body = text.find("\r\n\r\n");
            std::smatch m;
            // The search starts at the blank line after the headers, so digits in a header are not
            // mistaken for the code.
            const std::string b = body == std::string::npos ? text : text.substr(body);
            // Keeps the code from the latest mail. On equal file times, the one listed later wins.
            if (e.last_write_time() >= newest && std::regex_search(b, m, kCode)) {
                newest = e.last_write_time();
                code = std::stoi(m[2].str());
            }
        }
        if (code) return code;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
}

} // namespace orvel::server::testing
