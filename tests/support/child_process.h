// A program started by a test: its standard output and error go to a file, it gets its own
// process group, and the whole group is ended when the object goes. Test-only; one thread.
#pragma once

#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace orvel::test {

class ChildProcess {
public:
    ChildProcess() = default;
    // Starts at once (see Start); started() tells whether it did.
    explicit ChildProcess(const std::vector<std::string>& argv, const std::string& output_file = "/dev/null",
                          const std::string& stdin_text = "");
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // argv[0] is a path. Output is appended to output_file; stdin_text, when given, is written to
    // the child's standard input, which is then closed. False with error when it cannot start.
    bool Start(const std::vector<std::string>& argv, const std::string& output_file, std::string& error,
               const std::string& stdin_text = "");
    bool started() const { return pid_ > 0; }
    bool Running();
    // The exit status once it has ended within the timeout; nothing while it still runs or when a
    // signal ended it.
    std::optional<int> Wait(std::chrono::milliseconds timeout);
    // Sends the signal and waits; SIGKILL after the timeout.
    std::optional<int> Stop(int signal = SIGTERM, std::chrono::milliseconds timeout = std::chrono::seconds(20));
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

std::string ReadTextFile(const std::string& path);

} // namespace orvel::test
