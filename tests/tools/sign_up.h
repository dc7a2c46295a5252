// Registers an account on a running test server through its mail outbox. Test-only.
#pragma once

#include "protocol/codes.h"
#include "server_process.h"
#include "session/options.h"
#include "test_client.h"

#include <gtest/gtest.h>

#include <string>

namespace orvel::test {

// Asks for a verification code, takes it from the server's outbox and sends it back with the
// account fields. Return code 0 means the account was accepted. A failed ASSERT leaves only this
// function, so a caller that must stop has to check HasFatalFailure().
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
    // The password goes out as GetStringHash's result, not as typed.
    reg.Set(Params::User_Password, session::Options::GetStringHash(password));
    auto registered = c.Call(Request::Registartion, reg);
    ASSERT_TRUE(registered);
    ASSERT_EQ(registered->params.Get<std::int32_t>(Params::Return_Code), 0);
}

} // namespace orvel::test
