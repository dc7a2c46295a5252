// Registering a player on the real server for the client's end-to-end tests: the login digest the
// client sends for a typed password, and a sign-up with the mailed code through a test client.
#pragma once

#include "server_process.h"
#include "test_client.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <string>

namespace orvel::test {

// SHA-256 of the text's bytes as upper-case hexadecimal: what the client sends for a password.
inline std::string LoginDigest(const std::string& text) {
    unsigned char d[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), d);
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char b : d) {
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

inline void SignUp(server::testing::ServerProcess& server, const std::string& email, const std::string& password,
                   const std::string& name, const std::string& city) {
    server::testing::TestClient c;
    ASSERT_TRUE(c.Connect(server.port()));
    ParamTable ask;
    ask.Set(Params::UserEmail, email);
    ASSERT_TRUE(c.Call(Request::EmailVerification, ask));
    const auto code = server.MailedCode(email);
    ASSERT_TRUE(code);
    ParamTable reg;
    reg.Set(Params::User_Name, name).Set(Params::UserEmail, email);
    reg.Set(Params::VerificationCode, *code).Set(Params::UserCity, city);
    reg.Set(Params::User_Password, LoginDigest(password));
    const auto r = c.Call(Request::Registartion, reg);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->params.Get<std::int32_t>(Params::Return_Code), 0);
}

} // namespace orvel::test
