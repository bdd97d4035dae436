/*
 * Replaces a file's content whole or not at all: WriteFileAtomically writes the bytes to a freshly
 * created hidden file in the same folder, copies the old file's permission bits onto it, flushes
 * it, renames it over the target and then flushes the folder. The first failing step is recorded,
 * the part file is removed and Failed turns the step and errno into one line naming the path.
 */
#include "exchange/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace orvalis {
namespace {

FileWriteResult Failed(const std::string& path, const char* step, int error) {
    return {false, "Cannot write " + path + ": " + step + ": " + std::strerror(error) + "."};
}

}  // namespace

FileWriteResult WriteFileAtomically(const std::string& path, std::string_view bytes) {
    // Splitting at the last slash: "out/sites.csv" gives folder "out/" and name "sites.csv";
    // "sites.csv" gives folder "." and the same name; "out/" gives an empty name, which is refused
    // below.
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") {
        return Failed(path, "no file name", EINVAL);
    }
    struct stat old {};
    // Only an existing file's mode is kept; when stat fails the target is treated as new.
    const bool replacing = ::stat(path.c_str(), &old) == 0;
    if (replacing && S_ISDIR(old.st_mode)) {
        return Failed(path, "a folder has that name", EISDIR);
    }

    // A hidden name without the file's ending, so that no collector reading "*.prom" and no
    // program watching the folder takes the part file for the real one. O_EXCL never opens a
    // file or a link someone else placed there.
    static std::atomic<unsigned> counter{0};
    std::string partPath;
    int fd = -1;
    // Up to 100 names are tried; only EEXIST moves on to the next counter value, and any other
    // open error stops the loop with errno intact. The counter is shared by every call in the
    // process, so concurrent calls draw different numbers.
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        partPath = (slash == std::string::npos ? "" : folder) + "." + name + "." +
                   std::to_string(::getpid()) + "-" + std::to_string(counter++);
        fd = ::open(partPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) {
            break;
        }
    }
    if (fd < 0) {
        return Failed(path, "creating a new file beside it", errno);
    }
    const char* step = nullptr;
    int error = 0;
    // write may take only part of the bytes; the loop goes on from what is left and retries after
    // EINTR.
    for (std::string_view rest = bytes; !rest.empty() && step == nullptr;) {
        const ssize_t written = ::write(fd, rest.data(), rest.size());
        if (written < 0 && errno != EINTR) {
            step = "writing";
            error = errno;
        } else if (written > 0) {
            rest.remove_prefix(static_cast<std::size_t>(written));
        }
    }
    // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the
    // file-type bits.
    if (step == nullptr && replacing && ::fchmod(fd, old.st_mode & 07777) != 0) {
        step = "setting its permissions";
        error = errno;
    }
    if (step == nullptr && ::fsync(fd) != 0) {
        step = "flushing to the disk";
        error = errno;
    }
    // close runs even after an earlier failure so the descriptor is released; its own error counts
    // only when nothing failed before.
    if (::close(fd) != 0 && step == nullptr) {
        step = "closing";
        error = errno;
    }
    // rename replaces the target in one step only within one file system, which is why the part
    // file is made in the same folder.
    if (step == nullptr && std::rename(partPath.c_str(), path.c_str()) != 0) {
        step = "renaming the new file";
        error = errno;
    }
    if (step != nullptr) {
        ::unlink(partPath.c_str());
        return Failed(path, step, error);
    }
    // The rename itself reaches the disk with the folder's entry.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that cannot be opened or flushed does not make the result a failure, since the new
    // content already has the name.
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {true, {}};
}

}  // namespace orvalis
