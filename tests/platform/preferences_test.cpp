/*
 * Checks the stored preferences: the file version, its in-memory fake and, in one test, the file
 * credential store that treats unreadable files the same way. Setters change memory only, and
 * Flush writes a temporary file and renames it over the real one. Tests therefore reopen the
 * folder with a new object to see what reached the disk. Damaged content is dropped with a log
 * line, and a file whose header is not recognised is set aside before it is overwritten.
 */
#include "platform/atomic_file.h"
#include "platform/credentials.h"
#include "platform/preferences.h"
#include "test_support.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace orvel {
namespace {

// Reads at most 1 MiB and turns a failed read into "<missing>", so a lost file shows up as a
// failed comparison; the error text is dropped.
std::string ReadText(const std::string& path) {
    std::string error;
    return ReadSmallFile(path, 1 << 20, &error).value_or("<missing>");
}

TEST(PlatformPreferences, values_with_any_bytes_survive_a_flush_and_a_new_process) {
    test::TempDir dir;
    // Holds the characters the file format uses itself, namely the line break, the equals sign and
    // the backslash, along with bytes outside ASCII, so it survives only if escaping works both
    // ways.
    const std::string tricky = "line one\nline=two\\three \xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";
    {
        // Neither folder exists yet, so Flush has to create both levels.
        FilePreferences prefs(dir.path() + "/nested/folder");
        EXPECT_TRUE(prefs.SetString("User_Login", "racer@example.com"));
        EXPECT_TRUE(prefs.SetString("odd=key\n", tricky));
        EXPECT_TRUE(prefs.SetInt("Volume", -7));
        EXPECT_TRUE(prefs.SetFloat("Scale", 0.75f));
        ASSERT_TRUE(prefs.Flush());
        struct stat info {};
        ASSERT_EQ(::stat(prefs.Path().c_str(), &info), 0);
        // The mask leaves only the permission bits: the owner may read and write, and no one else
        // has access.
        EXPECT_EQ(info.st_mode & 0777, 0600u);
    }
    // The first object is gone by now, so these values can only come from the file.
    FilePreferences reopened(dir.path() + "/nested/folder");
    EXPECT_EQ(reopened.GetString("User_Login", ""), "racer@example.com");
    EXPECT_EQ(reopened.GetString("odd=key\n", ""), tricky);
    EXPECT_EQ(reopened.GetInt("Volume", 0), -7);
    EXPECT_EQ(reopened.GetFloat("Scale", 0), 0.75f);
    EXPECT_EQ(reopened.GetInt("User_Login", 42), 42); // not a number: the fallback
    EXPECT_FALSE(reopened.HasKey("missing"));
}

TEST(PlatformPreferences, nothing_reaches_the_disk_before_a_flush_and_a_deleted_key_stays_deleted) {
    test::TempDir dir;
    FilePreferences prefs(dir.path());
    prefs.SetString("User_Login", "a@b.c");
    EXPECT_FALSE(std::filesystem::exists(prefs.Path()));
    // Puts the key on disk first; otherwise the deletion would have nothing to remove from the
    // file.
    prefs.Flush();
    prefs.DeleteKey("User_Login");
    prefs.Flush();
    // A new object reads the folder again, so the answer does not come from the memory of prefs.
    EXPECT_FALSE(FilePreferences(dir.path()).HasKey("User_Login"));
}

TEST(PlatformPreferences, a_crash_between_writing_and_renaming_keeps_the_old_file_whole) {
    test::TempDir dir;
    {
        FilePreferences prefs(dir.path());
        prefs.SetString("User_Login", "old@example.com");
        ASSERT_TRUE(prefs.Flush());
    }
    const std::string before = ReadText(dir.File("preferences"));
    const pid_t child = ::fork();
    if (child == 0) { // the crashing process: it dies after the temporary file is written
        FilePreferences prefs(dir.path());
        prefs.SetString("User_Login", "new@example.com");
        // The hook runs inside Flush, between writing the temporary file and renaming it. _exit
        // ends the child without running destructors, so it does not clean up the folder that the
        // parent still needs. Code 0 means the hook was reached, and code 1 below means Flush
        // returned without it.
        prefs.SetBeforeRenameHook([] { ::_exit(0); });
        prefs.Flush();
        ::_exit(1);
    }
    int status = 0;
    // Waiting for the child comes before the file checks, which would otherwise race with its
    // writing.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << "the child did not reach the rename";
    EXPECT_TRUE(std::filesystem::exists(dir.File("preferences.tmp"))); // the new text was written...
    EXPECT_EQ(ReadText(dir.File("preferences")), before);              // ...but the real file is the old one
    FilePreferences after(dir.path());
    EXPECT_EQ(after.GetString("User_Login", ""), "old@example.com");
    after.SetString("User_Login",
                    "next@example.com"); // a leftover temporary file does not block the next save
    ASSERT_TRUE(after.Flush());
    EXPECT_EQ(FilePreferences(dir.path()).GetString("User_Login", ""), "next@example.com");
}

TEST(PlatformPreferences, a_damaged_file_loses_only_its_bad_lines_and_says_so) {
    test::TempDir dir;
    // After the header and one good line come three bad ones: a line without an equals sign, a key
    // with an unknown escape, and an empty key. That gives the 3 in the message.
    std::ofstream(dir.File("preferences"))
        << "orvel-preferences 1\nUser_Login=a@b.c\nbroken line\nbad\\escape=1\n=empty\n";
    // Created before the preferences so that it also hears what is logged while the file is
    // loaded.
    test::LogCapture log;
    FilePreferences prefs(dir.path());
    EXPECT_EQ(prefs.GetString("User_Login", ""), "a@b.c");
    EXPECT_FALSE(prefs.HasKey("broken line"));
    EXPECT_TRUE(log.Contains("dropped 3 damaged lines"));
}

TEST(PlatformPreferences, a_file_of_another_kind_is_not_read) {
    test::TempDir dir;
    // The text contains User_Login=, but the first line is not the expected header, so nothing
    // after it may be used.
    std::ofstream(dir.File("preferences")) << "<xml>User_Login=a@b.c</xml>\n";
    test::LogCapture log;
    FilePreferences prefs(dir.path());
    EXPECT_FALSE(prefs.HasKey("User_Login"));
    EXPECT_TRUE(log.Contains("is not a preferences file"));
}

TEST(PlatformPreferences, a_file_edited_with_crlf_line_ends_reads_whole) {
    test::TempDir dir;
    // The carriage return must come off the header as well as the values; left in place, it would
    // make the first line unknown and the login differ by one byte.
    std::ofstream(dir.File("preferences")) << "orvel-preferences 1\r\nUser_Login=a@b.c\r\nVolume=7\r\n";
    FilePreferences prefs(dir.path());
    EXPECT_EQ(prefs.GetString("User_Login", ""), "a@b.c");
    EXPECT_EQ(prefs.GetInt("Volume", 0), 7);
}

TEST(PlatformPreferences, an_unreadable_file_is_kept_aside_before_the_first_write_over_it) {
    struct Case {
        const char* kind;
        const char* file;
    };
    for (const Case c : {Case{"preferences", "preferences"}, Case{"credentials", "credentials"}}) {
        SCOPED_TRACE(c.kind);
        test::TempDir dir;
        const std::string path = dir.File(c.file);
        // The entry is well formed and only the version 2 in the header is unknown, so the file is
        // refused for its version and not for damage.
        const std::string future = std::string("orvel-") + c.kind + " 2\nUser_Login=a@b.c\n";
        std::ofstream(path) << future;
        ::chmod(path.c_str(), 0600);
        Log::SetStderr(false);
        test::LogCapture log;
        if (std::string(c.kind) == "preferences") {
            FilePreferences prefs(dir.path());
            EXPECT_FALSE(prefs.HasKey("User_Login"));
            EXPECT_TRUE(prefs.SetString("Volume", "3"));
            EXPECT_TRUE(prefs.Flush());
            // By now the main file is a readable version 1 file, so this flush has nothing to set
            // aside.
            EXPECT_TRUE(prefs.SetString("Volume", "4"));
            EXPECT_TRUE(prefs.Flush());
        } else {
            auto store = OpenFileCredentialStore(dir.path());
            EXPECT_FALSE(store->Load("User_Login").has_value());
            // Unlike the preferences, the credential store has no separate flush here: each Store
            // call must reach the disk itself.
            EXPECT_TRUE(store->Store("User_Password", "D1"));
            EXPECT_TRUE(store->Store("User_Password", "D2"));
        }
        Log::SetStderr(true);
        EXPECT_EQ(ReadText(path + ".bad"), future) << "the second write must not replace the kept file";
        EXPECT_NE(ReadText(path).find(std::string("orvel-") + c.kind + " 1"), std::string::npos);
        int naming = 0;
        // Each comparison adds 0 or 1, so naming counts the lines that mention the kept file; one
        // is expected for both writes together.
        for (const auto& line : log.lines) naming += line.text.find(path + ".bad") != std::string::npos;
        EXPECT_EQ(naming, 1);
    }
}

TEST(PlatformPreferences, keys_and_values_past_their_limits_are_refused) {
    test::TempDir dir;
    FilePreferences prefs(dir.path());
    MemoryPreferences memory;
    // The fake goes through the same checks so that code tested with it meets the same limits as
    // with the file. A key or value of exactly the limit is accepted, one byte more is refused,
    // and so is an empty key.
    for (Preferences* p : {static_cast<Preferences*>(&prefs), static_cast<Preferences*>(&memory)}) {
        EXPECT_TRUE(p->SetString(std::string(kMaxKeyBytes, 'k'), std::string(kMaxValueBytes, 'v')));
        EXPECT_FALSE(p->SetString(std::string(kMaxKeyBytes + 1, 'k'), "v"));
        EXPECT_FALSE(p->SetString("key", std::string(kMaxValueBytes + 1, 'v')));
        EXPECT_FALSE(p->SetString("", "v"));
    }
}

TEST(PlatformPreferences, the_default_folder_follows_xdg_config_home) {
    {
        test::ScopedEnv xdg("XDG_CONFIG_HOME", "/tmp/xdg-test");
        EXPECT_EQ(DefaultConfigFolder(), "/tmp/xdg-test/orvel");
    }
    // The XDG rules allow only absolute paths, so a relative one counts as unset and the folder
    // falls back to .config under HOME.
    test::ScopedEnv xdg("XDG_CONFIG_HOME", "relative/ignored");
    test::ScopedEnv home("HOME", "/home/racer");
    EXPECT_EQ(DefaultConfigFolder(), "/home/racer/.config/orvel");
}

TEST(PlatformPreferences, the_fake_remembers_what_the_last_flush_saved) {
    MemoryPreferences prefs;
    prefs.SetString("User_Login", "a@b.c");
    EXPECT_TRUE(prefs.flushed().empty());
    prefs.Flush();
    prefs.SetString("User_Login", "changed");
    EXPECT_EQ(prefs.flush_count(), 1);
    // flushed() is a copy taken at Flush, so the later change to "changed" must not appear in it.
    EXPECT_EQ(prefs.flushed().at("User_Login"), "a@b.c");
}

} // namespace
} // namespace orvel
