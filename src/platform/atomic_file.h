// Whole-file reads and crash-safe writes for small settings files.
// WriteFileAtomically writes a temporary file beside the target, fsyncs it, renames it over the
// target and fsyncs the folder, so a crash at any point leaves either the old or the new file.
// Stateless; safe from any thread as long as two callers do not write the same path at once.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>

namespace orvel {

struct AtomicWriteOptions {
    mode_t mode = 0644;
    // Called after the temporary file is synced and before the rename (tests simulate a crash here).
    std::function<void()> before_rename;
};

// Returns false and sets *error (one line) when any step fails; the target is then unchanged.
bool WriteFileAtomically(const std::string& path, const std::string& bytes, const AtomicWriteOptions& options,
                         std::string* error);

// Reads a regular file of at most max_bytes. nullopt when missing; sets *error on other failures
// (too large, unreadable) and returns nullopt.
std::optional<std::string> ReadSmallFile(const std::string& path, std::size_t max_bytes, std::string* error);

// Creates the folder and its parents (mode for the created ones). False with *error on failure.
bool MakeFolders(const std::string& path, mode_t mode, std::string* error);

} // namespace orvel
