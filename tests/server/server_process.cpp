#include "server_process.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace orvel::server::testing {

ServerProcess::ServerProcess(std::string bin_dir, std::string content_dir)
    : bin_dir_(std::move(bin_dir)), content_dir_(std::move(content_dir)) {
    std::random_device rd;
    dir_ = std::filesystem::temp_directory_path() / ("orvel-server-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
    std::filesystem::create_directories(dir_ / "outbox");
}

ServerProcess::~ServerProcess() {
    Stop();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

namespace {

int Spawn(const std::vector<std::string>& args, const std::string& log) {
    // Everything the child needs is made before fork: after it, only system calls.
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fd, 2);
        ::dup2(fd, 1);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    if (fd >= 0) ::close(fd);
    return pid;
}

} // namespace

bool ServerProcess::Start(std::string& error) {
    const std::string log = (dir_ / "server.log").string();
    pid_ = Spawn({bin_dir_ + "/orvel-server", "--listen", "127.0.0.1:0", "--db", (dir_ / "server.db").string(),
                       "--content", content_dir_, "--mail-outbox", (dir_ / "outbox").string()},
                      log);
    if (pid_ < 0) {
        error = "fork failed";
        return false;
    }
    static const std::regex kPort("listening on .*\\(port ([0-9]+)\\)");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        std::smatch m;
        const std::string text = Log();
        if (std::regex_search(text, m, kPort)) {
            port_ = static_cast<std::uint16_t>(std::stoi(m[1].str()));
            return true;
        }
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            error = "orvel-server exited early:\n" + text;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    error = "orvel-server did not say where it listens:\n" + Log();
    return false;
}

std::optional<int> ServerProcess::Stop() {
    if (pid_ < 0) return std::nullopt;
    ::kill(pid_, SIGTERM);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            pid_ = -1;
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    pid_ = -1;
    return WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status)) : std::nullopt;
}

bool ServerProcess::RunAdminGrant(const std::string& email) {
    const pid_t pid = Spawn({bin_dir_ + "/orvel-server", "admin", "grant", email, "--db", (dir_ / "server.db").string()},
                                 (dir_ / "admin.log").string());
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string ServerProcess::Log() const {
    std::ifstream in(dir_ / "server.log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::optional<std::int32_t> ServerProcess::MailedCode(const std::string& email) {
    static const std::regex kCode("(^|[^0-9])([0-9]{6})([^0-9]|$)");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        std::optional<std::int32_t> code;
        auto newest = std::filesystem::file_time_type::min();
        for (const auto& e : std::filesystem::directory_iterator(dir_ / "outbox")) {
            if (e.path().extension() != ".eml") continue;
            std::ifstream in(e.path(), std::ios::binary);
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (text.find("To: " + email + "\r\n") == std::string::npos) continue;
            const auto body = text.find("\r\n\r\n");
            std::smatch m;
            const std::string b = body == std::string::npos ? text : text.substr(body);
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
