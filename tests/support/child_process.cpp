/*
 * Forks and execs a program in a process group of its own and reaps it with waitpid. Start() makes
 * the child, Running() polls it without blocking and keeps the raw wait status in status_, and
 * Wait() and Stop() are built on Running(). A positive pid_ with an empty status_ means the child
 * has not been reaped yet, so a waitpid is still owed.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace orvel::test {

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::string& output_file,
                           const std::string& stdin_text) {
    std::string error;
    Start(argv, output_file, error, stdin_text);
}

ChildProcess::~ChildProcess() {
    if (pid_ <= 0) return;
    // The whole group: a program may have started helpers of its own (gpsfake starts gpsd).
    ::kill(-pid_, SIGTERM);
    Wait(std::chrono::seconds(2));
    ::kill(-pid_, SIGKILL);
    if (!status_) {
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

bool ChildProcess::Start(const std::vector<std::string>& args, const std::string& output_file, std::string& error,
                         const std::string& stdin_text) {
    // Everything the child needs is made before fork: after it, only system calls.
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // dup2 copies lack the close-on-exec flag, so the program gets these as descriptors 0, 1 and 2
    // while the originals close at execv.
    const int fd = ::open(output_file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = "cannot open " + output_file;
        return false;
    }
    int in[2] = {-1, -1};
    if (::pipe2(in, O_CLOEXEC) != 0) {
        ::close(fd);
        error = "pipe failed";
        return false;
    }
    status_.reset();
    pid_ = ::fork();
    // A failed execv shows up only as exit code 127, since Start() has already returned true by
    // then. Parent and child both call setpgid, so the group exists whichever runs first.
    if (pid_ == 0) {
        ::setpgid(0, 0);
        ::dup2(in[0], 0);
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(fd);
    ::close(in[0]);
    if (pid_ < 0) {
        ::close(in[1]);
        error = "fork failed";
        return false;
    }
    ::setpgid(pid_, pid_);
    if (!stdin_text.empty()) {
        const ssize_t ignored = ::write(in[1], stdin_text.data(), stdin_text.size());
        (void)ignored;
    }
    ::close(in[1]);
    return true;
}

bool ChildProcess::Running() {
    // Once reaped, the pid may belong to another process, so it is not waited for again.
    if (pid_ <= 0 || status_) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = status;
        return false;
    }
    return true;
}

std::optional<int> ChildProcess::Wait(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (Running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!status_ || !WIFEXITED(*status_)) return std::nullopt;
    return WEXITSTATUS(*status_);
}

std::optional<int> ChildProcess::Stop(int signal, std::chrono::milliseconds timeout) {
    if (!Running()) return status_ && WIFEXITED(*status_) ? std::optional<int>(WEXITSTATUS(*status_)) : std::nullopt;
    ::kill(pid_, signal);
    // Wait() gives nothing both on a timeout and after a death by signal; Running() tells the two
    // apart before SIGKILL.
    if (auto code = Wait(timeout)) return code;
    if (Running()) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        status_ = status;
    }
    return std::nullopt;
}

std::string ReadTextFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace orvel::test
