// The text form shared by the preferences file and the credential file: a header line, then one
// "key=value" line per entry with backslash escapes, so any bytes round-trip. Plain functions.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

namespace orvel {

inline constexpr std::size_t kMaxKeyValueFileBytes = 1024 * 1024;
inline constexpr std::size_t kMaxKeyBytes = 256;
inline constexpr std::size_t kMaxValueBytes = 64 * 1024;
inline constexpr std::size_t kMaxKeyValueEntries = 1024;

using KeyValueMap = std::map<std::string, std::string, std::less<>>;

std::string EncodeKeyValueFile(std::string_view header, const KeyValueMap& entries);

// Entries that do not parse or break a limit are dropped and counted in *rejected; a wrong header
// rejects the whole text (returns false). Lines may end in "\r\n" (a file edited elsewhere).
bool DecodeKeyValueFile(std::string_view header, std::string_view text, KeyValueMap* entries,
                        std::size_t* rejected);

// A file that could not be read as ours is renamed to "<path>.bad" (replacing an older one) before
// the first write over it, so nothing a newer version or a hand edit left is lost; one log line
// names it. False (logged) when it cannot be moved: the caller must not overwrite it then.
bool SetAsideRejectedFile(const std::string& path, const char* what);

// One line for the log when the key or value breaks a limit; empty when both are fine.
std::string CheckKeyValue(std::string_view key, std::string_view value);

} // namespace orvel
