// Shared steps of the tools' end-to-end tests: an account registered through the test server's
// mail outbox, and frames paced by the wall clock until a condition holds. Test-only.
#pragma once

#include "protocol/codes.h"
#include "server_process.h"
#include "test_accounts.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace orvel::test {

inline void SignUp(server::testing::ServerProcess& server, const std::string& email, const std::string& password) {
    std::string error;
    ASSERT_TRUE(server::testing::RegisterAccount(server, email, password, "Сидоров Сидор Сидорович", error, "Тула"))
        << error;
}

// Calls frame() (one engine frame) every 10 ms until done() or the timeout; whether done() held.
template <class Frame, class Done>
bool RunUntil(Frame frame, Done done, std::chrono::seconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        frame();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

} // namespace orvel::test
