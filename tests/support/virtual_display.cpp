/*
 * Changes the process environment for a scope and runs an X server behind it. VirtualDisplay forks
 * Xvfb, reads the display number it chose from a pipe, and only then sets DISPLAY through a
 * ScopedEnv. If no complete number arrives, display_ stays empty, Ready() is false and the
 * environment is untouched.
 */
#include "support/virtual_display.h"

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace orvel::test {

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
    // An empty old_ means the variable was unset, which differs from set to an empty string.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
        ::setenv(name, value, 1);
    else
        ::unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
    if (old_)
        ::setenv(name_, old_->c_str(), 1);
    else
        ::unsetenv(name_);
}

VirtualDisplay::VirtualDisplay() {
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM); // never outlive a test that crashed
        ::close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        if (!std::freopen("/dev/null", "w", stdout) || !std::freopen("/dev/null", "w", stderr)) ::_exit(126);
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                 "-noreset", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    std::string number;
    pollfd wait{fds[0], POLLIN, 0};
    while (number.find('\n') == std::string::npos && ::poll(&wait, 1, 30000) > 0) { // a guard, not a timing
        char buffer[16];
        const ssize_t got = ::read(fds[0], buffer, sizeof buffer);
        // The parent has closed its write end, so a server that exits early gives end of file here
        // instead of the full wait.
        if (got <= 0) break;
        number.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fds[0]);
    if (const auto end = number.find('\n'); end != std::string::npos) {
        // The bytes "99\n" become ":99".
        display_ = ":" + number.substr(0, end);
        env_.emplace("DISPLAY", display_.c_str());
        wayland_.emplace("WAYLAND_DISPLAY", nullptr);
    }
}

VirtualDisplay::~VirtualDisplay() {
    // The old environment is back before the server it pointed to ends.
    env_.reset();
    wayland_.reset();
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

} // namespace orvel::test
