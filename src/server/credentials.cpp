/*
 * Hashes and checks password digests and verification codes, and brings e-mail addresses to one
 * form. HashDigest makes the string that VerifyDigest later checks; NewSalt and HashCode make the
 * values that CodeMatches compares with a typed code. Apart from libsodium's own set-up, no state
 * is shared between calls.
 */
#include "server/credentials.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>

namespace orvel::server {

HashLimits HashLimits::Minimum() { return {crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN}; }

// sodium_init returns 1 when it has already run, so calling this again still gives true.
bool InitCredentials() { return sodium_init() >= 0; }

bool IsDigestShape(const std::string& digest) {
    if (digest.size() != kDigestLength) return false;
    return std::all_of(digest.begin(), digest.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); });
}

std::optional<std::string> HashDigest(const std::string& digest, const HashLimits& limits) {
    char out[crypto_pwhash_STRBYTES];
    // Each limit falls back on its own, so a caller may set one and leave the other at 0.
    const unsigned long long ops = limits.ops ? limits.ops : crypto_pwhash_OPSLIMIT_INTERACTIVE;
    const std::size_t memory = limits.memory ? limits.memory : crypto_pwhash_MEMLIMIT_INTERACTIVE;
    if (crypto_pwhash_str_alg(out, digest.data(), digest.size(), ops, memory, crypto_pwhash_ALG_ARGON2ID13) != 0)
        return std::nullopt;
    // The text is NUL-terminated and holds the salt and the limits, so VerifyDigest needs nothing
    // else.
    return std::string(out);
}

bool VerifyDigest(const std::string& stored_hash, const std::string& digest) {
    if (stored_hash.empty() || stored_hash.size() >= crypto_pwhash_STRBYTES) return false;
    return crypto_pwhash_str_verify(stored_hash.c_str(), digest.data(), digest.size()) == 0;
}

std::int32_t NewVerificationCode() {
    // The bound itself is never drawn: 900000 gives 0 to 899999, and so codes from 100000 to
    // 999999.
    return kCodeMin + static_cast<std::int32_t>(randombytes_uniform(static_cast<std::uint32_t>(kCodeMax - kCodeMin + 1)));
}

Bytes NewSalt() {
    Bytes salt(crypto_generichash_KEYBYTES);
    randombytes_buf(salt.data(), salt.size());
    return salt;
}

Bytes HashCode(std::int32_t code, const Bytes& salt) {
    Bytes out(crypto_generichash_BYTES);
    // The decimal text is hashed, not the integer's bytes, so the result does not depend on byte
    // order.
    const std::string text = std::to_string(code);
    crypto_generichash(out.data(), out.size(), reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                       salt.data(), salt.size());
    return out;
}

bool CodeMatches(std::int32_t code, const Verification& v) {
    // The comparison below reads a full hash from both sides, so the lengths must be right first.
    if (v.salt.size() != crypto_generichash_KEYBYTES || v.code_hash.size() != crypto_generichash_BYTES) return false;
    const Bytes h = HashCode(code, v.salt);
    // Takes the same time wherever the first difference lies.
    return sodium_memcmp(h.data(), v.code_hash.data(), h.size()) == 0;
}

std::optional<std::string> NormaliseEmail(const std::string& text) {
    constexpr std::size_t kMaxEmailLength = 254;
    std::size_t b = 0, e = text.size();
    while (b < e && (text[b] == ' ' || text[b] == '\t')) ++b;
    while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t')) --e;
    // "Иван <ivan@mail.ru>": the display name is dropped and the address inside is checked.
    if (e > b && text[e - 1] == '>') {
        const auto open = text.rfind('<', e - 1);
        if (open == std::string::npos || open < b) return std::nullopt;
        // Narrows the range to what stands between the brackets, then trims again.
        b = open + 1;
        --e;
        while (b < e && (text[b] == ' ' || text[b] == '\t')) ++b;
        while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t')) --e;
    }
    std::string s = text.substr(b, e - b);
    if (s.empty() || s.size() > kMaxEmailLength) return std::nullopt;
    const auto at = s.find('@');
    // Exactly one @ with text on both sides: "a@" fails because nothing follows it.
    if (at == 0 || at == std::string::npos || at + 1 >= s.size() || s.find('@', at + 1) != std::string::npos)
        return std::nullopt;
    for (char& c : s) {
        const unsigned char u = static_cast<unsigned char>(c);
        // Also refuses a NUL, which strchr below would match as the end of its list.
        if (u <= 0x20 || u >= 0x7f) return std::nullopt;
        // Characters that mean something in a header, an address list or a path.
        if (std::strchr("<>()[]\\,;:\"/|`", c)) return std::nullopt;
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    const std::string domain = s.substr(at + 1);
    // The domain needs a dot inside it, so "localhost" and "mail..ru" both fail.
    if (domain.find('.') == std::string::npos || domain.front() == '.' || domain.back() == '.' ||
        domain.find("..") != std::string::npos)
        return std::nullopt;
    return s;
}

} // namespace orvel::server
