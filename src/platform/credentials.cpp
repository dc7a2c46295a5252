/*
 * Keeps secrets in a user-only file, in the Secret Service with that file as fallback, or in
 * memory. Opening picks the store, reading the file's entries into a map when the file is used;
 * afterwards loads come from the map and changes rewrite the whole file. The fallback wrapper
 * sends writes to its primary until one is refused, then to the other store.
 * LoadCredentialMovingLegacy sits above any store and moves values out of the preferences on first
 * use.
 */
#include "platform/credentials.h"

#include "platform/atomic_file.h"
#include "platform/log.h"
#include "platform/preferences.h"

#include <sys/stat.h>
#include <unistd.h>

namespace orvel {

namespace {

constexpr std::string_view kCredentialsHeader = "orvel-credentials 1";

// The map mirrors what was last read or saved. Changes are made on a copy that replaces it only
// after the write succeeds, so after a failed save Load still returns the old value.
class FileCredentialStore final : public CredentialStore {
  public:
    FileCredentialStore(std::string folder, KeyValueMap entries, bool set_aside_pending = false)
        : folder_(std::move(folder)), path_(folder_ + "/credentials"), entries_(std::move(entries)),
          set_aside_pending_(set_aside_pending) {}

    bool Store(std::string_view key, std::string_view secret) override {
        if (const std::string problem = CheckKeyValue(key, secret); !problem.empty()) {
            LogError("credentials: not stored: " + problem);
            return false;
        }
        KeyValueMap next = entries_;
        next[std::string(key)] = std::string(secret);
        return Save(std::move(next));
    }

    std::optional<std::string> Load(std::string_view key) override {
        const auto it = entries_.find(key);
        if (it == entries_.end()) return std::nullopt;
        return it->second;
    }

    bool Erase(std::string_view key) override {
        const auto it = entries_.find(key);
        // Erasing an absent key succeeds without touching the disk.
        if (it == entries_.end()) return true;
        KeyValueMap next = entries_;
        next.erase(std::string(key));
        return Save(std::move(next));
    }

    const char* Kind() const override { return "file"; }

  private:
    bool Save(KeyValueMap next) {
        // A file that was rejected on opening has to be set aside before the first save, which
        // would replace it. If that fails nothing is written, and the flag stays set so that the
        // next save tries again.
        if (set_aside_pending_) {
            if (!SetAsideRejectedFile(path_, "credentials")) return false;
            set_aside_pending_ = false;
        }
        std::string error;
        // Folders created here get mode 0700 and the file 0600, so only the user can reach the
        // secrets. Whichever of the two steps fails fills the error logged below.
        if (MakeFolders(folder_, 0700, &error)) {
            AtomicWriteOptions options;
            options.mode = 0600;
            if (WriteFileAtomically(path_, EncodeKeyValueFile(kCredentialsHeader, next), options, &error)) {
                entries_ = std::move(next);
                return true;
            }
        }
        LogError("credentials: not saved: " + error);
        return false;
    }

    std::string folder_;
    std::string path_;
    KeyValueMap entries_;
    bool set_aside_pending_; // the file on disk was not readable as ours
};

// Starts with the primary and switches for the life of the object at its first refused write.
// Reads still consult both stores after that, because older secrets may exist only in the primary.
class FallbackCredentialStore final : public CredentialStore {
  public:
    FallbackCredentialStore(std::unique_ptr<CredentialStore> primary, std::unique_ptr<CredentialStore> fallback)
        : primary_(std::move(primary)), fallback_(std::move(fallback)) {}

    bool Store(std::string_view key, std::string_view secret) override {
        if (const std::string problem = CheckKeyValue(key, secret); !problem.empty()) {
            LogError("credentials: not stored: " + problem); // no store takes it: not the primary's fault
            return false;
        }
        if (StoreInPrimary(key, secret)) return true;
        return fallback_->Store(key, secret);
    }

    // The fallback only ever takes a write the primary refused, so a value there is the newer one;
    // while the primary takes writes it moves there and leaves the plain file.
    std::optional<std::string> Load(std::string_view key) override {
        if (auto value = fallback_->Load(key)) {
            // The result is not needed: if the primary refuses, the value stays in the fallback
            // and is returned just the same.
            StoreInPrimary(key, *value);
            return value;
        }
        return primary_->Load(key);
    }

    bool Erase(std::string_view key) override {
        // Both erasures run before their results are combined. With a short-circuit, a failing
        // primary would leave a copy in the fallback, and Load would go on returning it.
        const bool primary_erased = primary_->Erase(key);
        const bool fallback_erased = fallback_->Erase(key);
        return fallback_erased && (primary_erased || fallen_back_);
    }

    // Names the store that takes writes now, so the answer can change after a Store or Load.
    const char* Kind() const override { return fallen_back_ ? fallback_->Kind() : primary_->Kind(); }

  private:
    // Writes to the primary unless it has refused one; on success no copy stays in the fallback.
    bool StoreInPrimary(std::string_view key, std::string_view secret) {
        if (fallen_back_) return false;
        // Callers check the key and value or pass on one already stored, so a refusal here is
        // taken as the primary's own failure.
        if (!primary_->Store(key, secret)) {
            fallen_back_ = true;
            LogWarning(std::string("credentials: ") + primary_->Kind() + " refused a write; using the " +
                       fallback_->Kind() + " store from now on");
            return false;
        }
        // Load prefers the fallback, so a stale copy there would hide the new value. If it held
        // "old" while the primary took "new", the next Load would return "old" and write it back
        // over "new".
        if (fallback_->Load(key)) fallback_->Erase(key);
        return true;
    }

    std::unique_ptr<CredentialStore> primary_;
    std::unique_ptr<CredentialStore> fallback_;
    bool fallen_back_ = false;
};

} // namespace

std::unique_ptr<CredentialStore> WithFallbackStore(std::unique_ptr<CredentialStore> primary,
                                                   std::unique_ptr<CredentialStore> fallback) {
    return std::make_unique<FallbackCredentialStore>(std::move(primary), std::move(fallback));
}

std::unique_ptr<CredentialStore> OpenFileCredentialStore(const std::string& folder) {
    const std::string path = folder + "/credentials";
    KeyValueMap entries;
    std::string error;
    struct stat info {};
    // lstat examines the name itself, not what a link points to. When nothing is there, the checks
    // are skipped and the store opens empty.
    if (::lstat(path.c_str(), &info) == 0) {
        if (info.st_uid != ::geteuid()) {
            LogError("credentials: " + path + " belongs to another user; not used");
            return std::make_unique<FileCredentialStore>(folder, KeyValueMap{});
        }
        // The mask 077 covers all group and other permission bits: 0640 leaves 040 and is
        // tightened, 0600 leaves 0.
        if ((info.st_mode & 077) != 0) { // readable by others: tighten before reading the secret
            LogWarning("credentials: " + path + " was readable by others; now user-only");
            ::chmod(path.c_str(), 0600);
        }
    }
    bool rejected_file = false;
    // Three outcomes: text to decode, a missing file with error still empty, which is a normal
    // first start, or a failed read with error set.
    if (const auto text = ReadSmallFile(path, kMaxKeyValueFileBytes, &error)) {
        std::size_t rejected = 0;
        // Only a file rejected as a whole is marked for setting aside. With some damaged lines the
        // remaining entries are used, and the next save writes the file without the damaged ones.
        rejected_file = !DecodeKeyValueFile(kCredentialsHeader, *text, &entries, &rejected);
        if (rejected_file)
            LogError("credentials: " + path + " is not a credential file; starting empty");
        else if (rejected > 0)
            LogError("credentials: dropped " + std::to_string(rejected) + " damaged lines of " + path);
    } else if (!error.empty()) {
        LogError("credentials: " + error + "; starting empty");
        // A file that could not be read may still hold secrets, so it is set aside too rather than
        // replaced by the first save.
        rejected_file = true;
    }
    return std::make_unique<FileCredentialStore>(folder, std::move(entries), rejected_file);
}

// An explicit folder wins and bypasses the Secret Service altogether. Otherwise the service is
// preferred with the file behind it, and a null result from opening it leaves the file alone.
std::unique_ptr<CredentialStore> OpenCredentialStore(const std::string& explicit_folder) {
    if (!explicit_folder.empty()) return OpenFileCredentialStore(explicit_folder);
    if (auto secret = OpenSecretServiceStore())
        return WithFallbackStore(std::move(secret), OpenFileCredentialStore(DefaultConfigFolder()));
    LogWarning("credentials: no Secret Service; using a user-only file in " + DefaultConfigFolder());
    return OpenFileCredentialStore(DefaultConfigFolder());
}

// The store's value wins, and the preferences are consulted only when it has none. An empty
// convert takes the old value as it is.
std::optional<std::string> LoadCredentialMovingLegacy(CredentialStore& store, Preferences& preferences,
                                                      std::string_view key, const CredentialConversion& convert) {
    if (auto value = store.Load(key)) return value;
    auto legacy = preferences.GetString(key);
    if (!legacy) return std::nullopt;
    if (convert) legacy = convert(*legacy);
    // The old entry is deleted only after the store has accepted the value, so a refused write
    // cannot lose it. The preferences then still hold the unconverted text, and a later call
    // converts it again.
    if (!store.Store(key, *legacy)) return legacy; // still usable this run; moved on a later one
    preferences.DeleteKey(key);
    preferences.Flush();
    LogDebug("credentials: moved " + std::string(key) + " out of the plain preferences");
    return legacy;
}

// [SECTION] MemoryCredentialStore

bool MemoryCredentialStore::Store(std::string_view key, std::string_view secret) {
    // The failing switch blocks Store and Erase but not Load, so entries stored earlier remain
    // readable.
    if (failing_) {
        LogError("credentials: not saved: store failing");
        return false;
    }
    if (const std::string problem = CheckKeyValue(key, secret); !problem.empty()) {
        LogError("credentials: not stored: " + problem);
        return false;
    }
    // Counts accepted writes only; refused ones return before this.
    ++store_count_;
    entries_[std::string(key)] = std::string(secret);
    return true;
}

std::optional<std::string> MemoryCredentialStore::Load(std::string_view key) {
    const auto it = entries_.find(key);
    if (it == entries_.end()) return std::nullopt;
    return it->second;
}

bool MemoryCredentialStore::Erase(std::string_view key) {
    // While failing, even erasing an absent key reports failure, whereas the file store reports
    // success for one without trying to save.
    if (failing_) return false;
    if (const auto it = entries_.find(key); it != entries_.end()) entries_.erase(it);
    return true;
}

} // namespace orvel
