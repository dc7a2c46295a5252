// Persistent key-value preferences and the folder they live in.
// A Preferences object is owned by whoever opened it (the session layer) and used on the main
// thread only. FilePreferences keeps the entries in memory; Flush() writes them atomically to
// "<folder>/preferences" (also done by the destructor when something changed). MemoryPreferences
// is the fake: the same behaviour without a file, with a count of flushes for tests.
#pragma once

#include "platform/key_value_file.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orvel {

class Preferences {
  public:
    virtual ~Preferences() = default;

    virtual bool HasKey(std::string_view key) const = 0;
    virtual std::optional<std::string> GetString(std::string_view key) const = 0;
    // False (and one log line) when the key or value breaks a limit of key_value_file.h.
    virtual bool SetString(std::string_view key, std::string_view value) = 0;
    virtual void DeleteKey(std::string_view key) = 0;
    // Writes every entry to permanent storage now. False (logged) when the write failed.
    virtual bool Flush() = 0;

    std::string GetString(std::string_view key, std::string_view fallback) const;
    int GetInt(std::string_view key, int fallback) const;       // fallback when missing or not a number
    float GetFloat(std::string_view key, float fallback) const; // likewise
    bool SetInt(std::string_view key, int value);
    bool SetFloat(std::string_view key, float value);
};

// The user's configuration folder for this program: $XDG_CONFIG_HOME/orvel, else ~/.config/orvel.
std::string DefaultConfigFolder();

// FilePreferences in explicit_folder (the --prefs option), or in DefaultConfigFolder() when empty.
std::unique_ptr<Preferences> OpenPreferences(const std::string& explicit_folder);

class FilePreferences final : public Preferences {
  public:
    // Reads "<folder>/preferences" if present (the folder is created on the first flush).
    // A damaged file is logged and its unreadable lines dropped.
    explicit FilePreferences(std::string folder);
    ~FilePreferences() override;
    FilePreferences(const FilePreferences&) = delete;
    FilePreferences& operator=(const FilePreferences&) = delete;

    bool HasKey(std::string_view key) const override;
    std::optional<std::string> GetString(std::string_view key) const override;
    using Preferences::GetString;
    bool SetString(std::string_view key, std::string_view value) override;
    void DeleteKey(std::string_view key) override;
    bool Flush() override;

    const std::string& Path() const { return path_; }
    // Test hook: runs between writing the temporary file and renaming it over the real one.
    void SetBeforeRenameHook(std::function<void()> hook) { before_rename_ = std::move(hook); }

  private:
    std::string folder_;
    std::string path_;
    KeyValueMap entries_;
    bool dirty_ = false;
    bool set_aside_pending_ = false; // the file on disk was not readable as ours
    std::function<void()> before_rename_;
};

class MemoryPreferences final : public Preferences {
  public:
    bool HasKey(std::string_view key) const override;
    std::optional<std::string> GetString(std::string_view key) const override;
    using Preferences::GetString;
    bool SetString(std::string_view key, std::string_view value) override;
    void DeleteKey(std::string_view key) override;
    bool Flush() override;

    int flush_count() const { return flush_count_; }
    // The entries as the last Flush() left them (what a restart would see).
    const KeyValueMap& flushed() const { return flushed_; }

  private:
    KeyValueMap entries_;
    KeyValueMap flushed_;
    int flush_count_ = 0;
};

} // namespace orvel
