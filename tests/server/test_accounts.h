// Accounts for tests that run the real server: the client's password digest and a registration
// through the mailed code, over the blocking test client. Test-only; link OpenSSL::Crypto.
#pragma once

#include "server_process.h"
#include "test_client.h"

#include <openssl/sha.h>

#include <string>

namespace orvel::server::testing {

// SHA-256 of the text as 64 upper-case hex digits: what the client sends for a password.
inline std::string PasswordDigest(const std::string& text) {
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

// Registers an account (code asked for, read from the outbox, sent back); false and a reason
// when a step fails.
inline bool RegisterAccount(ServerProcess& server, const std::string& email, const std::string& password,
                            const std::string& name, std::string& error, const std::string& city = "Самара") {
    TestClient c;
    if (!c.Connect(server.port())) return error = "cannot connect", false;
    ParamTable ask;
    ask.Set(Params::UserEmail, email);
    if (!c.Call(Request::EmailVerification, ask)) return error = "no answer to EmailVerification", false;
    const auto code = server.MailedCode(email);
    if (!code) return error = "no mail to " + email, false;
    ParamTable reg;
    reg.Set(Params::User_Name, name).Set(Params::UserEmail, email);
    reg.Set(Params::VerificationCode, *code).Set(Params::UserCity, city);
    reg.Set(Params::User_Password, PasswordDigest(password));
    const auto r = c.Call(Request::Registartion, reg);
    if (!r || r->params.Get<std::int32_t>(Params::Return_Code) != 0) return error = "registration refused", false;
    return true;
}

} // namespace orvel::server::testing
