#include "platform/credentials.h"
#include "platform/preferences.h"
#include "test_support.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <sys/stat.h>

namespace orvel {
namespace {

constexpr const char* kDigest = "9F86D081884C7D659A2FEAA0C55AD015A3BF4F1B2B0B822CD15D6C15B0F00A08";

mode_t ModeOf(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 0777 : 0;
}

TEST(PlatformCredentials, an_explicit_folder_uses_a_user_only_file_that_survives_a_restart) {
    test::TempDir dir;
    const std::string folder = dir.path() + "/client2";
    {
        auto store = OpenCredentialStore(folder);
        ASSERT_NE(store, nullptr);
        EXPECT_STREQ(store->Kind(), "file");
        ASSERT_TRUE(store->Store("User_Password", kDigest));
    }
    EXPECT_EQ(ModeOf(folder + "/credentials"), 0600u);
    EXPECT_EQ(ModeOf(folder), 0700u);
    OpenPreferences(folder)->SetString("User_Login", "racer@example.com"); // flushed when it goes
    EXPECT_EQ(FilePreferences(folder).GetString("User_Login", ""), "racer@example.com");
    auto reopened = OpenCredentialStore(folder);
    EXPECT_EQ(reopened->Load("User_Password"), kDigest);
    EXPECT_TRUE(reopened->Erase("User_Password"));
    EXPECT_FALSE(OpenCredentialStore(folder)->Load("User_Password").has_value());
}

TEST(PlatformCredentials, a_credential_file_readable_by_others_is_made_user_only_before_use) {
    test::TempDir dir;
    OpenFileCredentialStore(dir.path())->Store("User_Password", kDigest);
    ::chmod(dir.File("credentials").c_str(), 0644);
    test::LogCapture log;
    auto store = OpenFileCredentialStore(dir.path());
    EXPECT_EQ(ModeOf(dir.File("credentials")), 0600u);
    EXPECT_EQ(store->Load("User_Password"), kDigest);
    EXPECT_TRUE(log.Contains("readable by others"));
}

TEST(PlatformCredentials, without_a_secret_service_the_default_store_is_a_file_in_the_config_folder) {
    test::TempDir dir;
    test::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + dir.path() + "/no-bus-here");
    test::ScopedEnv config("XDG_CONFIG_HOME", dir.path());
    EXPECT_EQ(OpenSecretServiceStore(), nullptr);
    auto store = OpenCredentialStore("");
    ASSERT_NE(store, nullptr);
    EXPECT_STREQ(store->Kind(), "file");
    ASSERT_TRUE(store->Store("User_Password", kDigest));
    EXPECT_TRUE(std::filesystem::exists(dir.path() + "/orvel/credentials"));
}

TEST(PlatformCredentials, a_plain_preference_left_by_an_earlier_install_moves_into_the_store) {
    MemoryPreferences prefs;
    MemoryCredentialStore store;
    prefs.SetString("User_Password", kDigest);
    EXPECT_EQ(LoadCredentialMovingLegacy(store, prefs, "User_Password"), kDigest);
    EXPECT_EQ(store.Load("User_Password"), kDigest);
    EXPECT_FALSE(prefs.HasKey("User_Password"));
    EXPECT_FALSE(prefs.flushed().contains("User_Password"));
}

TEST(PlatformCredentials, the_protected_entry_wins_over_a_legacy_preference) {
    MemoryPreferences prefs;
    MemoryCredentialStore store;
    store.Store("User_Password", kDigest);
    prefs.SetString("User_Password", "OLD");
    EXPECT_EQ(LoadCredentialMovingLegacy(store, prefs, "User_Password"), kDigest);
}

TEST(PlatformCredentials, a_failing_store_keeps_the_legacy_value_where_it_was) {
    MemoryPreferences prefs;
    MemoryCredentialStore store;
    store.SetFailing(true);
    prefs.SetString("User_Password", kDigest);
    EXPECT_EQ(LoadCredentialMovingLegacy(store, prefs, "User_Password"), kDigest);
    EXPECT_TRUE(prefs.HasKey("User_Password"));
}

TEST(PlatformCredentials, a_refused_write_moves_the_store_to_the_user_only_file_where_later_runs_find_it) {
    test::TempDir dir;
    Log::SetStderr(false);
    test::LogCapture log;
    {
        auto owned_primary = std::make_unique<MemoryCredentialStore>();
        MemoryCredentialStore* primary = owned_primary.get();
        primary->SetFailing(true); // a locked keyring
        auto store = WithFallbackStore(std::move(owned_primary), OpenFileCredentialStore(dir.path()));
        EXPECT_TRUE(store->Store("User_Password", kDigest));
        EXPECT_STREQ(store->Kind(), "file");
        primary->SetFailing(false);
        EXPECT_TRUE(store->Store("User_Login", "racer"));
        EXPECT_EQ(primary->store_count(), 0) << "once refused, the service is not asked again this run";
        EXPECT_EQ(store->Load("User_Password"), kDigest);
    }
    Log::SetStderr(true);
    int fallbacks = 0;
    for (const auto& line : log.lines) fallbacks += line.text.find("from now on") != std::string::npos;
    EXPECT_EQ(fallbacks, 1);
    EXPECT_EQ(ModeOf(dir.File("credentials")), 0600u);

    // A later run: the service answers again; the file still holds the digest.
    auto owned_primary = std::make_unique<MemoryCredentialStore>();
    owned_primary->Store("User_Email", "from-service");
    auto store = WithFallbackStore(std::move(owned_primary), OpenFileCredentialStore(dir.path()));
    EXPECT_EQ(store->Load("User_Password"), kDigest);
    EXPECT_EQ(store->Load("User_Email"), "from-service");
    EXPECT_TRUE(store->Erase("User_Password"));
    EXPECT_FALSE(store->Load("User_Password").has_value());
}

// Hands every call to a store the test keeps, so each "run" can wrap the same stores afresh.
class SharedStore final : public CredentialStore {
  public:
    explicit SharedStore(MemoryCredentialStore& store) : store_(store) {}
    bool Store(std::string_view key, std::string_view secret) override { return store_.Store(key, secret); }
    std::optional<std::string> Load(std::string_view key) override { return store_.Load(key); }
    bool Erase(std::string_view key) override { return store_.Erase(key); }
    const char* Kind() const override { return "memory"; }

  private:
    MemoryCredentialStore& store_;
};

TEST(PlatformCredentials, a_value_left_in_the_fallback_by_a_locked_keyring_wins_and_moves_back_once_it_opens) {
    MemoryCredentialStore keyring;
    MemoryCredentialStore file;
    const auto run = [&] {
        return WithFallbackStore(std::make_unique<SharedStore>(keyring), std::make_unique<SharedStore>(file));
    };
    Log::SetStderr(false);
    ASSERT_TRUE(run()->Store("User_Password", "OLD"));
    keyring.SetFailing(true); // a later run finds the keyring locked
    ASSERT_TRUE(run()->Store("User_Password", "NEW"));
    keyring.SetFailing(false);

    // The run after that: the newer value is found and handed to the keyring; the file lets go of it.
    EXPECT_EQ(run()->Load("User_Password"), "NEW");
    EXPECT_EQ(keyring.Load("User_Password"), "NEW");
    EXPECT_FALSE(file.Load("User_Password").has_value());
    EXPECT_EQ(run()->Load("User_Password"), "NEW");

    // A write the keyring takes leaves no copy in the file, even one left by an earlier run.
    ASSERT_TRUE(file.Store("User_Password", "STALE"));
    auto store = run();
    keyring.SetFailing(true);
    EXPECT_EQ(store->Load("User_Password"), "STALE") << "the keyring refused it: the file keeps it";
    EXPECT_EQ(file.Load("User_Password"), "STALE");
    keyring.SetFailing(false);
    store = run();
    ASSERT_TRUE(store->Store("User_Password", "LATEST"));
    EXPECT_FALSE(file.Load("User_Password").has_value());
    EXPECT_EQ(run()->Load("User_Password"), "LATEST");
    Log::SetStderr(true);
}

} // namespace
} // namespace orvel

namespace orvel {
namespace {

// The Secret Service for real: gnome-keyring on a private session bus in a temporary home.
TEST(PlatformCredentials, the_secret_service_keeps_the_digest_when_a_session_bus_offers_one) {
    ASSERT_TRUE(std::filesystem::exists("/usr/bin/gnome-keyring-daemon"))
        << "run scripts/setup (gnome-keyring)";
    test::TempDir dir;
    const std::string bus = dir.File("bus");
    std::filesystem::create_directories(dir.File("run"));
    ::chmod(dir.File("run").c_str(), 0700);
    test::ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + bus);
    test::ScopedEnv home("HOME", dir.path());
    test::ScopedEnv data("XDG_DATA_HOME", dir.File("data"));
    test::ScopedEnv runtime("XDG_RUNTIME_DIR", dir.File("run"));
    test::ScopedEnv display("DISPLAY", "");
    // A session bus of our own configuration, without service folders: the stock session
    // configuration always adds /usr/share/dbus-1/services, where an early probe makes the bus
    // activate a keyring of its own (locked, with no login collection), after which the one
    // started below exits with "another secret service is running".
    {
        std::ofstream config(dir.File("bus.conf"));
        config << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                  " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                  "<busconfig><type>session</type><listen>unix:path="
               << bus
               << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                  "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                  "<allow own=\"*\"/></policy></busconfig>\n";
    }
    test::ChildProcess dbus({"/usr/bin/dbus-daemon", "--config-file=" + dir.File("bus.conf"), "--nofork",
                             "--nopidfile"},
                            dir.File("dbus.log"));
    ASSERT_TRUE(test::WaitFor([&] { return std::filesystem::exists(bus); })) << "dbus-daemon did not start";
    test::ChildProcess keyring(
        {"/usr/bin/gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"},
        dir.File("keyring.log"), "test-keyring-password");
    Log::SetStderr(false); // each probe before the keyring is up logs a warning
    test::LogCapture log;
    std::unique_ptr<CredentialStore> store;
    // The daemon answers on the bus a moment before its login collection is unlocked: wait for a
    // store that takes the item.
    const bool up = test::WaitFor([&] {
        store = OpenSecretServiceStore();
        return store != nullptr && store->Store("User_Password", kDigest);
    });
    Log::SetStderr(true);
    ASSERT_TRUE(up) << "gnome-keyring did not answer on the private bus; last line: "
                    << (log.lines.empty() ? std::string("none") : log.lines.back().text) << "\nkeyring log:\n"
                    << test::ReadTextFile(dir.File("keyring.log"));
    EXPECT_STREQ(store->Kind(), "secret-service");
    EXPECT_EQ(store->Load("User_Password"), kDigest);
    {
        // An item another program left under our schema, too long for any of our stores.
        SecretSchema schema{};
        schema.name = "org.orvel.Credential";
        schema.attributes[0] = SecretSchemaAttribute{"key", SECRET_SCHEMA_ATTRIBUTE_STRING};
        const std::string huge(kMaxValueBytes + 1, 'x');
        ASSERT_TRUE(secret_password_store_sync(&schema, SECRET_COLLECTION_DEFAULT, "Orvel huge", huge.c_str(),
                                               nullptr, nullptr, "key", "User_Huge", nullptr));
        const std::size_t lines_before = log.lines.size();
        Log::SetStderr(false);
        EXPECT_FALSE(store->Load("User_Huge").has_value());
        Log::SetStderr(true);
        EXPECT_EQ(log.lines.size(), lines_before + 1);
        EXPECT_TRUE(log.Contains("longer than"));
    }
    EXPECT_TRUE(store->Erase("User_Password"));
    EXPECT_FALSE(store->Load("User_Password").has_value());
    EXPECT_STREQ(OpenCredentialStore("")->Kind(), "secret-service");
    EXPECT_STREQ(OpenCredentialStore(dir.File("prefs"))->Kind(), "file"); // --prefs wins over the service
}

} // namespace
} // namespace orvel
