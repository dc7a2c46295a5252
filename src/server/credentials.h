// Password storage and verification codes. The client sends the SHA-256 digest of the password
// as 64 upper-case hex characters; the server stores argon2id of that digest (libsodium) and
// never the digest itself. Verification codes are drawn from libsodium's cryptographic RNG and
// stored only as a salted keyed hash. All functions are thread-safe; hashing is slow on purpose
// (about 80 ms at the interactive limits) and belongs on a worker thread.
#pragma once

#include "server/records.h"

#include <cstdint>
#include <optional>
#include <string>

namespace orvel::server {

inline constexpr std::size_t kDigestLength = 64;
inline constexpr std::int32_t kCodeMin = 100000; // six decimal digits
inline constexpr std::int32_t kCodeMax = 999999;

struct HashLimits {
    unsigned long long ops = 0; // 0: libsodium's interactive limits
    std::size_t memory = 0;
    static HashLimits Interactive() { return {}; }
    static HashLimits Minimum(); // for tests: the smallest the library accepts
};

// Must be called once before any other function here; false when libsodium cannot start.
bool InitCredentials();

// True when the text is exactly 64 characters 0-9 or A-F.
bool IsDigestShape(const std::string& digest);

std::optional<std::string> HashDigest(const std::string& digest, const HashLimits& limits);
bool VerifyDigest(const std::string& stored_hash, const std::string& digest);

// A new random code in [kCodeMin, kCodeMax].
std::int32_t NewVerificationCode();
Bytes NewSalt();
Bytes HashCode(std::int32_t code, const Bytes& salt);
bool CodeMatches(std::int32_t code, const Verification& v);

// Lower-case, trimmed e-mail address when it has the plain form local@domain with printable
// ASCII and no characters that could break a mail header or a file name; nothing otherwise.
// Text of the form `display-name <local@domain>` (or `<local@domain>`) yields the address inside.
std::optional<std::string> NormaliseEmail(const std::string& text);

} // namespace orvel::server
