/*
 * Reads and replaces small files through POSIX calls, reporting failures as a bool or nullopt plus
 * one line of text. A write goes to a sibling temporary file that takes the target's name only
 * after its bytes are synced and it has closed without error. Reads are bounded by the caller's
 * limit, and MakeFolders prepares the folder a write needs.
 */
#include "platform/atomic_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvel {

namespace {

// Reads errno, so callers build the message before close or unlink can overwrite it.
std::string ErrnoText(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

// Examples: "a.txt" gives ".", "/a.txt" gives "/", and "/etc/a.txt" gives "/etc".
std::string FolderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// write may take only part of the bytes or be interrupted by a signal, so the loop continues from
// what has been accepted.
bool WriteAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

bool WriteFileAtomically(const std::string& path, const std::string& bytes, const AtomicWriteOptions& options,
                         std::string* error) {
    // Being in the same folder keeps the temporary file on the target's filesystem, which rename
    // requires. The name is fixed, so O_TRUNC clears what an interrupted write left there.
    const std::string temp = path + ".tmp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, options.mode);
    if (fd < 0) {
        *error = ErrnoText("cannot create", temp);
        return false;
    }
    // The mode given to open() is filtered by the umask; a user-only file must be exactly that.
    if (::fchmod(fd, options.mode) != 0 || !WriteAll(fd, bytes) || ::fsync(fd) != 0) {
        *error = ErrnoText("cannot write", temp);
        ::close(fd);
        ::unlink(temp.c_str());
        return false;
    }
    // Some filesystems report a write error only at close, so this is checked while the old target
    // is still in place.
    if (::close(fd) != 0) {
        *error = ErrnoText("cannot close", temp);
        ::unlink(temp.c_str());
        return false;
    }
    if (options.before_rename) options.before_rename();
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        *error = ErrnoText("cannot rename onto", path);
        ::unlink(temp.c_str());
        return false;
    }
    const std::string folder = FolderOf(path);
    const int dir_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd >= 0) { // the rename is durable only once the folder entry is on disk
        ::fsync(dir_fd);
        ::close(dir_fd);
    }
    return true;
}

std::optional<std::string> ReadSmallFile(const std::string& path, std::size_t max_bytes, std::string* error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        // A missing file leaves *error untouched. Callers that pass in an empty string can
        // therefore tell "missing" from "failed".
        if (errno != ENOENT) *error = ErrnoText("cannot open", path);
        return std::nullopt;
    }
    struct stat info {};
    // Checks the opened descriptor rather than the path, so the file examined is the file read.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        *error = "not a regular file: " + path;
        ::close(fd);
        return std::nullopt;
    }
    if (static_cast<std::size_t>(info.st_size) > max_bytes) {
        *error = path + " is larger than " + std::to_string(max_bytes) + " bytes";
        ::close(fd);
        return std::nullopt;
    }
    std::string bytes;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            *error = ErrnoText("cannot read", path);
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        if (bytes.size() + static_cast<std::size_t>(n) > max_bytes) { // grew while being read
            *error = path + " is larger than " + std::to_string(max_bytes) + " bytes";
            ::close(fd);
            return std::nullopt;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return bytes;
}

// Existing folders keep their mode; for new ones the umask still filters the mode given.
bool MakeFolders(const std::string& path, mode_t mode, std::string* error) {
    if (path.empty()) {
        *error = "empty folder name";
        return false;
    }
    std::size_t pos = 0;
    while (pos != std::string::npos) {
        // Searching from pos + 1 steps over a leading slash: "/a/b" creates "/a", then "/a/b" once
        // no further slash is found.
        pos = path.find('/', pos + 1);
        const std::string part = path.substr(0, pos);
        if (part.empty()) continue;
        if (::mkdir(part.c_str(), mode) != 0 && errno != EEXIST) {
            *error = ErrnoText("cannot create folder", part);
            return false;
        }
    }
    // mkdir also reports EEXIST when the name belongs to a plain file, so the full path is checked
    // to be a folder.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        *error = "not a folder: " + path;
        return false;
    }
    return true;
}

} // namespace orvel
