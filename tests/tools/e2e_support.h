// Shared steps of the tools' end-to-end tests: an account registered through the test server's
// mail outbox, and frames paced by the wall clock until a condition holds. Test-only.
#pragma once

#include "protocol/codes.h"
#include "server_process.h"
#include "session/options.h"
#include "test_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace orvel::test {

inline void SignUp(server::testing::ServerProcess& server, const std::string& email, const std::string& password) {
    server::testing::TestClient c;
    ASSERT_TRUE(c.Connect(server.port()));
    auto asked = c.Call(Request::EmailVerification, ParamTable().Set(Params::UserEmail, email));
    ASSERT_TRUE(asked);
    const auto code = server.MailedCode(email);
    ASSERT_TRUE(code);
    ParamTable reg;
    reg.Set(Params::User_Name, "Сидоров Сидор Сидорович").Set(Params::UserEmail, email);
    reg.Set(Params::VerificationCode, *code).Set(Params::UserCity, "Тула");
    reg.Set(Params::User_Password, session::Options::GetStringHash(password));
    auto registered = c.Call(Request::Registartion, reg);
    ASSERT_TRUE(registered);
    ASSERT_EQ(registered->params.Get<std::int32_t>(Params::Return_Code), 0);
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
