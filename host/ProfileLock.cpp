#include "ProfileLock.h"

#include "Profile.h"
#include "file_writer.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// A holder that ends between the failed lock and the reading of its process
// id leaves no one to name: the lock is tried again, a few times.
constexpr int kAttempts = 3;
constexpr std::size_t kPidText = 24; // room for a process id and its line end

// The process id that the holder wrote in the lock file; 0 when there is none
// (yet, or any more: a user may have removed the file).
pid_t writtenHolder(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return 0;
    char text[kPidText];
    const ssize_t n = ::pread(fd, text, sizeof text, 0);
    ::close(fd);
    pid_t pid = 0;
    if (n <= 0)
        return 0;
    const std::from_chars_result r = std::from_chars(text, text + n, pid);
    return r.ec == std::errc() && r.ptr < text + n && *r.ptr == '\n' && pid > 0 ? pid : 0;
}

} // namespace

ProfileLock::~ProfileLock()
{
    release();
}

void ProfileLock::release()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

bool ProfileLock::take(const Profile &profile, std::string *error)
{
    release();
    const std::string path = profile.lockFile();
    const std::string cannot = "cannot lock the profile " + profile.root() + ": " + path;
    // Only a regular file of its own name is written: never a link, a FIFO or a device.
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        *error = cannot + " is not a regular file";
        return false;
    }
    fd_ = ::open(profile.root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) {
        *error = "cannot lock the profile " + profile.root() + ": " + std::strerror(errno);
        return false;
    }
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        // A lock of this open file description: no close() of another
        // descriptor for the folder, anywhere in the process, drops it.
        if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
            // Names this process as the holder; a failure loses only the
            // name, the lock holds all the same.
            write_file(path, std::to_string(::getpid()) + "\n");
            return true;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            *error = "cannot lock the profile " + profile.root() + ": " + std::strerror(errno);
            release();
            return false;
        }
        // The holder's lock hides its process: the holder wrote it in the file.
        if (const pid_t holder = writtenHolder(path)) {
            *error = "the profile " + profile.root() + " is in use by process " +
                     std::to_string(holder) + "; try again when it has ended";
            release();
            return false;
        }
    }
    *error = "the profile " + profile.root() + " is in use by another process";
    release();
    return false;
}
