// The credential store over the freedesktop Secret Service (gnome-keyring, KWallet, KeePassXC).
#include "platform/credentials.h"
#include "platform/log.h"

#include <libsecret/secret.h>

#include <cstring>

namespace orvel {

namespace {

// Describes how items are labelled in the keyring. The schema name and the "key" attribute are
// part of each lookup, so changing either would leave secrets that are already stored out of
// reach. It is built once and lives until the program ends, so the pointer stays valid.
const SecretSchema* Schema() {
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = "org.orvel.Credential";
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0] = SecretSchemaAttribute{"key", SECRET_SCHEMA_ATTRIBUTE_STRING};
        // The entry with a null name ends the attribute list.
        s.attributes[1] = SecretSchemaAttribute{nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return &schema;
}

// Frees the error after copying its text, so the caller must not touch it again; null is accepted
// and gives a general text.
std::string TakeError(GError* error) {
    std::string text = error != nullptr && error->message != nullptr ? error->message : "unknown error";
    if (error != nullptr) g_error_free(error);
    return text;
}

// Owns one reference to the service, taken over in the constructor and released in the destructor,
// which is why it cannot be copied. The password calls below are not passed service_; they find
// the service through libsecret.
class SecretServiceStore final : public CredentialStore {
  public:
    explicit SecretServiceStore(SecretService* service) : service_(service) {}
    ~SecretServiceStore() override { g_object_unref(service_); }
    SecretServiceStore(const SecretServiceStore&) = delete;
    SecretServiceStore& operator=(const SecretServiceStore&) = delete;

    bool Store(std::string_view key, std::string_view secret) override {
        // Checked before anything is sent, so a refused pair leaves an existing item as it was.
        // The messages name the key but not the secret.
        if (const std::string problem = CheckKeyValue(key, secret); !problem.empty()) {
            LogError("credentials: not stored: " + problem);
            return false;
        }
        // A string_view need not end in a zero byte, which the C calls require, so both are
        // copied.
        const std::string key_text(key);
        const std::string secret_text(secret);
        const std::string label = "Orvel " + key_text;
        GError* error = nullptr;
        // The attributes are name and value pairs closed by a null. Storing under a key that
        // exists replaces its item.
        if (!secret_password_store_sync(Schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                        secret_text.c_str(), nullptr, &error, "key", key_text.c_str(),
                                        nullptr)) {
            LogError("credentials: Secret Service refused " + key_text + ": " + TakeError(error));
            return false;
        }
        return true;
    }

    std::optional<std::string> Load(std::string_view key) override {
        const std::string key_text(key);
        GError* error = nullptr;
        gchar* value =
            secret_password_lookup_sync(Schema(), nullptr, &error, "key", key_text.c_str(), nullptr);
        // Null alone does not tell a failure from an absent key, so the error is looked at first;
        // only a failure is logged.
        if (error != nullptr) {
            LogError("credentials: Secret Service lookup of " + key_text + " failed: " + TakeError(error));
            return std::nullopt;
        }
        if (value == nullptr) return std::nullopt;
        // Whatever else writes to the keyring may leave a value no store of ours would hold.
        if (::strnlen(value, kMaxValueBytes + 1) > kMaxValueBytes) {
            // libsecret allocated the value, so it has to go back through its own free function on
            // this path too.
            secret_password_free(value);
            LogError("credentials: Secret Service value of " + key_text + " is longer than " +
                     std::to_string(kMaxValueBytes) + " bytes; ignored");
            return std::nullopt;
        }
        // Copied before the free, which also wipes libsecret's buffer.
        std::string result(value);
        secret_password_free(value);
        return result;
    }

    bool Erase(std::string_view key) override {
        const std::string key_text(key);
        GError* error = nullptr;
        // The return value is ignored because it is also false when nothing matched. Only the
        // error decides, so erasing an absent key succeeds.
        secret_password_clear_sync(Schema(), nullptr, &error, "key", key_text.c_str(), nullptr);
        if (error != nullptr) {
            LogError("credentials: Secret Service could not erase " + key_text + ": " + TakeError(error));
            return false;
        }
        return true;
    }

    const char* Kind() const override { return "secret-service"; }

  private:
    SecretService* service_;
};

} // namespace

std::unique_ptr<CredentialStore> OpenSecretServiceStore() {
    GError* error = nullptr;
    // Opening a session makes a round trip to the service, so a bus without one fails here at once.
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    // Without a usable service the result is null, which the caller must check; a reference that
    // came with an error is dropped first.
    if (service == nullptr || error != nullptr) {
        LogWarning("credentials: no Secret Service: " + TakeError(error));
        if (service != nullptr) g_object_unref(service);
        return nullptr;
    }
    // The reference passes to the store, so it is not released here.
    return std::make_unique<SecretServiceStore>(service);
}

} // namespace orvel
