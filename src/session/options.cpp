/*
 * Writes and reads the saved login as a pair: the login name goes to the preferences and its
 * digest to the credential store. Saving checks the digest's shape and stores it before the name,
 * so a refused store leaves no pair behind. Loading also turns a stored value that is not shaped
 * like a digest into one, and returns nothing when either half is absent.
 */
#include "session/options.h"

#include "platform/credentials.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "session/client_services.h"

#include <openssl/evp.h>

#include <array>

namespace orvel::session {

void Options::Setup() {
    ClaimInst(engine::Survive::SceneChanges);
}

void Options::Save_LoginPassword() {
    ClientServices& services = Services();
    if (!services.preferences || !services.credentials) {
        LogError("Options: no preferences or credential store; the login is not saved");
        return;
    }
    if (!LooksLikeDigest(User_Password)) {
        LogError("Options: the credential is not a login digest; the login is not saved");
        return;
    }
    // The digest first: a login saved beside another account's digest would fail at every start.
    if (!services.credentials->Store(kSavedPasswordKey, User_Password)) {
        LogError("Options: the credential store refused the digest; the login is not saved");
        // Both halves of any earlier pair are removed, so the next start asks for a login instead
        // of using the previous account.
        services.credentials->Erase(kSavedPasswordKey);
        services.preferences->DeleteKey(kSavedLoginKey);
        services.preferences->Flush();
        return;
    }
    services.preferences->SetString(kSavedLoginKey, User_Login);
    services.preferences->Flush();
}

std::string Options::GetStringHash(std::string_view Text) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_Digest(Text.data(), Text.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 || length != 32) {
        LogError("Options: SHA-256 failed");
        return {};
    }
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string hex;
    hex.reserve(64);
    for (unsigned int i = 0; i < length; ++i) {
        // The high half of a byte comes first, so 0xAF becomes "AF"; LooksLikeDigest accepts upper
        // case only.
        hex.push_back(kHex[digest[i] >> 4]);
        hex.push_back(kHex[digest[i] & 0x0F]);
    }
    return hex;
}

bool Options::LooksLikeDigest(std::string_view text) {
    if (text.size() != 64) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    return true;
}

// Looks at the login alone, so this can be true while LoadSavedLogin returns nothing for want of a
// credential.
bool Options::HasSavedLogin() {
    const ClientServices& services = Services();
    return services.preferences && services.preferences->HasKey(kSavedLoginKey);
}

std::optional<SavedLogin> Options::LoadSavedLogin() {
    ClientServices& services = Services();
    if (!services.preferences || !services.credentials) return std::nullopt;
    auto login = services.preferences->GetString(kSavedLoginKey);
    if (!login) return std::nullopt;
    // An earlier installation kept the typed password, as a plain preference or in the store: it
    // moves in as its digest.
    auto digest = LoadCredentialMovingLegacy(*services.credentials, *services.preferences, kSavedPasswordKey,
                                             [](const std::string& password) { return GetStringHash(password); });
    if (!digest) return std::nullopt;
    if (!LooksLikeDigest(*digest)) {
        digest = GetStringHash(*digest);
        // When the store refuses the replacement, the unhashed value is erased rather than kept;
        // the digest still serves this run.
        if (!services.credentials->Store(kSavedPasswordKey, *digest)) services.credentials->Erase(kSavedPasswordKey);
    }
    return SavedLogin{*login, std::move(*digest)};
}

} // namespace orvel::session
