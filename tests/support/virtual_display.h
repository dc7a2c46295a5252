// Test environments: an environment variable set for a scope, and a private Xvfb used as the
// display while the object lives. Test-only; one thread.
#pragma once

#include <optional>
#include <string>
#include <sys/types.h>

namespace orvel::test {

// Sets or clears an environment variable for its lifetime.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value); // null clears it
    ScopedEnv(const char* name, const std::string& value) : ScopedEnv(name, value.c_str()) {}
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

// An Xvfb of its own on the first free display number (Xvfb picks it and reports it through
// -displayfd), used as DISPLAY while this object lives.
class VirtualDisplay {
public:
    VirtualDisplay();
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;
    bool Ready() const { return !display_.empty(); }
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
    std::optional<ScopedEnv> env_;
    std::optional<ScopedEnv> wayland_;
};

} // namespace orvel::test
