/*
 * Opens an account on a running server as a player would: it asks for a code, reads it from the
 * outbox and sends it back with the form. The code must be requested first, since MailedCode waits
 * for that mail. The result is empty on success and otherwise names the step that failed.
 */
#include "test_accounts.h"

#include "test_client.h"

#include <openssl/sha.h>

namespace orvel::server::testing {

std::string PasswordDigest(const std::string& password) {
    unsigned char d[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(password.data()), password.size(), d);
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char b : d) {
        // High half first, then the low one: byte 0xA7 becomes "A7", and 32 bytes become 64
        // digits.
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

std::string RegisterAccount(ServerProcess& server, const std::string& email, const std::string& name,
                            const std::string& password) {
    TestClient c;
    if (!c.Connect(server.port())) return "cannot connect";
    ParamTable ask;
    ask.Set(Params::UserEmail, email);
    if (!c.Call(Request::EmailVerification, ask)) return "no answer to the code request";
    const auto code = server.MailedCode(email);
    if (!code) return "no code mailed to " + email;
    ParamTable reg;
    reg.Set(Params::User_Name, name).Set(Params::UserEmail, email);
    reg.Set(Params::VerificationCode, *code).Set(Params::UserCity, "Самара");
    reg.Set(Params::User_Password, PasswordDigest(password));
    const auto r = c.Call(Request::Registartion, reg);
    if (!r) return "no answer to the registration";
    if (r->params.Get<std::int32_t>(Params::Return_Code) != 0) return "registration refused";
    return {};
}

} // namespace orvel::server::testing
