/*
 * Stores settings as text under string keys, kept in a map and saved on Flush. The typed getters
 * and setters of the base class convert to and from text and go through the virtual GetString and
 * SetString, so the file-backed and in-memory classes share them. FilePreferences loads in its
 * constructor, marks changes with dirty_, and clears that mark once a write has succeeded. A file
 * it could not read is remembered and set aside before the first write replaces it.
 */
#include "platform/preferences.h"

#include "platform/atomic_file.h"
#include "platform/log.h"

#include <charconv>
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace orvel {

namespace {

constexpr std::string_view kPreferencesHeader = "orvel-preferences 1";

} // namespace

std::string Preferences::GetString(std::string_view key, std::string_view fallback) const {
    auto value = GetString(key);
    return value ? *value : std::string(fallback);
}

int Preferences::GetInt(std::string_view key, int fallback) const {
    const auto text = GetString(key);
    if (!text) return fallback;
    int value = 0;
    const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
    // The whole text must be a number in range: "12px" stops at the p, "3000000000" does not fit
    // an int, and an empty text has no digits, so all three give the fallback.
    return ec == std::errc() && end == text->data() + text->size() ? value : fallback;
}

float Preferences::GetFloat(std::string_view key, float fallback) const {
    const auto text = GetString(key);
    if (!text) return fallback;
    float value = 0;
    const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
    return ec == std::errc() && end == text->data() + text->size() ? value : fallback;
}

bool Preferences::SetInt(std::string_view key, int value) {
    return SetString(key, std::to_string(value));
}

bool Preferences::SetFloat(std::string_view key, float value) {
    char buffer[64];
    // Writes the shortest text that reads back as the same float, independent of the locale: 0.1f
    // is stored as "0.1".
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return ec == std::errc() &&
           SetString(key, std::string_view(buffer, static_cast<std::size_t>(end - buffer)));
}

std::string DefaultConfigFolder() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // A relative or empty value is ignored, since it would make the folder depend on the current
    // directory. The same test applies to HOME below, before the user database is asked.
    if (xdg != nullptr && xdg[0] == '/') return std::string(xdg) + "/orvel";
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return std::string(home) + "/.config/orvel";
    if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr)
        return std::string(entry->pw_dir) + "/.config/orvel";
    return "/tmp/orvel-config-" + std::to_string(getuid());
}

std::unique_ptr<Preferences> OpenPreferences(const std::string& explicit_folder) {
    return std::make_unique<FilePreferences>(explicit_folder.empty() ? DefaultConfigFolder()
                                                                     : explicit_folder);
}

// [SECTION] FilePreferences

FilePreferences::FilePreferences(std::string folder)
    : folder_(std::move(folder)), path_(folder_ + "/preferences") {
    std::string error;
    const auto text = ReadSmallFile(path_, kMaxKeyValueFileBytes, &error);
    if (!text) {
        // Missing text with an empty error is no failure: the preferences start empty, nothing is
        // logged and there is no file to set aside.
        if (!error.empty()) {
            LogError("preferences: " + error + "; starting empty");
            set_aside_pending_ = true;
        }
        return;
    }
    std::size_t rejected = 0;
    if (!DecodeKeyValueFile(kPreferencesHeader, *text, &entries_, &rejected)) {
        LogError("preferences: " + path_ + " is not a preferences file; starting empty");
        // The file is left untouched for now; Flush moves it out of the way before writing.
        set_aside_pending_ = true;
        return;
    }
    // The entries that could be read are kept. dirty_ stays false, so the destructor alone does
    // not rewrite the damaged file; a change or an explicit Flush does.
    if (rejected > 0)
        LogError("preferences: dropped " + std::to_string(rejected) + " damaged lines of " + path_);
}

FilePreferences::~FilePreferences() {
    // Without changes nothing is written, so opening and closing creates no file.
    if (dirty_) Flush();
}

bool FilePreferences::HasKey(std::string_view key) const {
    return entries_.find(key) != entries_.end();
}

std::optional<std::string> FilePreferences::GetString(std::string_view key) const {
    const auto it = entries_.find(key);
    if (it == entries_.end()) return std::nullopt;
    return it->second;
}

bool FilePreferences::SetString(std::string_view key, std::string_view value) {
    if (const std::string problem = CheckKeyValue(key, value); !problem.empty()) {
        LogError("preferences: not stored: " + problem);
        return false;
    }
    const auto it = entries_.find(key);
    // The limit concerns new keys only; an existing key can still be changed when the map is full.
    if (it == entries_.end() && entries_.size() >= kMaxKeyValueEntries) {
        LogError("preferences: not stored: more than " + std::to_string(kMaxKeyValueEntries) + " keys");
        return false;
    }
    if (it != entries_.end()) {
        // Storing an equal value leaves dirty_ as it was, which spares a write at destruction.
        if (it->second == value) return true;
        it->second = std::string(value);
    } else {
        entries_.emplace(std::string(key), std::string(value));
    }
    dirty_ = true;
    return true;
}

void FilePreferences::DeleteKey(std::string_view key) {
    const auto it = entries_.find(key);
    if (it == entries_.end()) return;
    entries_.erase(it);
    dirty_ = true;
}

// Runs its steps in order and stops at the first failure: size check, setting aside a rejected
// file, creating the folder, writing. Any failure leaves dirty_ as it was, so unsaved changes are
// tried again by the next Flush or the destructor.
bool FilePreferences::Flush() {
    const std::string text = EncodeKeyValueFile(kPreferencesHeader, entries_);
    std::string error;
    if (text.size() > kMaxKeyValueFileBytes) {
        error = "more than " + std::to_string(kMaxKeyValueFileBytes) + " bytes";
    } else if (set_aside_pending_ && !SetAsideRejectedFile(path_, "preferences")) {
        // Stopping here keeps the rejected file from being overwritten when it could not be moved.
        return false;
    } else if (MakeFolders(folder_, 0700, &error)) {
        set_aside_pending_ = false;
        AtomicWriteOptions options;
        // Read and write for the owner alone, matching the 0700 folder.
        options.mode = 0600;
        options.before_rename = before_rename_;
        if (WriteFileAtomically(path_, text, options, &error)) {
            dirty_ = false;
            return true;
        }
    }
    LogError("preferences: not saved: " + error);
    return false;
}

// [SECTION] MemoryPreferences

bool MemoryPreferences::HasKey(std::string_view key) const {
    return entries_.find(key) != entries_.end();
}

std::optional<std::string> MemoryPreferences::GetString(std::string_view key) const {
    const auto it = entries_.find(key);
    if (it == entries_.end()) return std::nullopt;
    return it->second;
}

bool MemoryPreferences::SetString(std::string_view key, std::string_view value) {
    if (const std::string problem = CheckKeyValue(key, value); !problem.empty()) {
        LogError("preferences: not stored: " + problem);
        return false;
    }
    entries_[std::string(key)] = std::string(value);
    return true;
}

void MemoryPreferences::DeleteKey(std::string_view key) {
    if (const auto it = entries_.find(key); it != entries_.end()) entries_.erase(it);
}

bool MemoryPreferences::Flush() {
    ++flush_count_;
    // A full copy, so later changes to entries_ do not show in flushed() until the next Flush.
    flushed_ = entries_;
    return true;
}

} // namespace orvel
