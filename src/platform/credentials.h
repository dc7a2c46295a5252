// The protected credential store. The saved login keeps its password credential here, never as a
// plain preference; what is stored is the login digest (upper-case hex SHA-256), never the typed
// password. Main thread only; the store is owned by whoever opened it.
//
// OpenCredentialStore picks the store: with an explicit folder (the --prefs option) a user-only
// file in that folder; otherwise the Secret Service when the session bus offers one, else a
// user-only file in the user's config folder. A Secret Service that refuses a write (a locked
// keyring, no default collection) hands over to that file for the rest of the run; a later run
// moves what the file holds back into the Secret Service. MemoryCredentialStore is the fake for tests.
#pragma once

#include "platform/key_value_file.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orvel {

class Preferences;

class CredentialStore {
  public:
    virtual ~CredentialStore() = default;
    // Each returns false (and logs one line) when the store could not be written.
    virtual bool Store(std::string_view key, std::string_view secret) = 0;
    virtual std::optional<std::string> Load(std::string_view key) = 0;
    virtual bool Erase(std::string_view key) = 0;
    virtual const char* Kind() const = 0; // "secret-service", "file" or "memory"
};

// "<folder>/credentials", mode 0600 in a 0700 folder; written atomically on every change.
std::unique_ptr<CredentialStore> OpenFileCredentialStore(const std::string& folder);
// The Secret Service through libsecret; nullptr (logged) at once when no service answers.
std::unique_ptr<CredentialStore> OpenSecretServiceStore();
// Writes go to primary until it refuses one, then to fallback for good (logged once); a write
// primary takes removes the key from fallback. Load asks fallback first: a value there is newer
// than primary's and moves into primary while it takes writes. Erase clears both. Kind() is
// primary's until it refuses a write.
std::unique_ptr<CredentialStore> WithFallbackStore(std::unique_ptr<CredentialStore> primary,
                                                   std::unique_ptr<CredentialStore> fallback);
// The policy above. explicit_folder empty = no --prefs option.
std::unique_ptr<CredentialStore> OpenCredentialStore(const std::string& explicit_folder);

// An earlier installation kept the credential as a plain preference. If the store has no entry
// for key but the preferences do, convert(value) moves into the store and the plain preference is
// deleted (and flushed); the plain value itself never reaches the store. Returns the credential
// (converted), if any.
using CredentialConversion = std::function<std::string(const std::string&)>;
std::optional<std::string> LoadCredentialMovingLegacy(CredentialStore& store, Preferences& preferences,
                                                      std::string_view key, const CredentialConversion& convert = {});

class MemoryCredentialStore final : public CredentialStore {
  public:
    bool Store(std::string_view key, std::string_view secret) override;
    std::optional<std::string> Load(std::string_view key) override;
    bool Erase(std::string_view key) override;
    const char* Kind() const override { return "memory"; }

    void SetFailing(bool failing) { failing_ = failing; } // every write fails while set
    int store_count() const { return store_count_; }

  private:
    KeyValueMap entries_;
    bool failing_ = false;
    int store_count_ = 0;
};

} // namespace orvel
