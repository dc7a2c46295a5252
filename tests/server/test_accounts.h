// Accounts for tests that run the real server: the client's login digest of a password, and a
// registration through the mailed code, as a player's client does it. Test-only.
#pragma once

#include "server_process.h"

#include <string>

namespace orvel::server::testing {

// SHA-256 of the text in upper-case hex: what the client sends in place of the password.
std::string PasswordDigest(const std::string& password);

// Asks for the code, reads it from the outbox and registers; empty on success, else what failed.
std::string RegisterAccount(ServerProcess& server, const std::string& email, const std::string& name,
                            const std::string& password);

} // namespace orvel::server::testing
