#include "ProfileLock.h"

#include "Profile.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// A holder that ends between the failed lock and the reading of its process
// id leaves no one to name: the lock is tried again, a few times.
constexpr int kAttempts = 3;
constexpr std::size_t kPidText = 24; // room for a process id and its line end

struct flock wholeFile(short type)
{
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET; // l_start 0 and l_len 0: the whole file
    return lock;
}

// The process id that the holder wrote in the file; 0 when there is none yet.
pid_t writtenHolder(int fd)
{
    char text[kPidText];
    const ssize_t n = ::pread(fd, text, sizeof text, 0);
    pid_t pid = 0;
    if (n <= 0)
        return 0;
    const std::from_chars_result r = std::from_chars(text, text + n, pid);
    return r.ec == std::errc() && r.ptr < text + n && *r.ptr == '\n' && pid > 0 ? pid : 0;
}

// Names this process as the holder, for a second run to tell the user; a
// failure loses only the name, the lock holds all the same.
bool writeHolder(int fd)
{
    const std::string text = std::to_string(::getpid()) + "\n";
    return ::ftruncate(fd, 0) == 0 &&
           ::pwrite(fd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size());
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
    // Only a regular file of its own name is opened: never a link, a FIFO or a device.
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        *error = cannot + " is not a regular file";
        return false;
    }
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK,
                 0600);
    if (fd_ < 0) {
        *error = cannot + ": " + std::strerror(errno);
        return false;
    }
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        // A lock of this open file description: no close() of another
        // descriptor for the file, anywhere in the process, drops it.
        struct flock lock = wholeFile(F_WRLCK);
        if (::fcntl(fd_, F_OFD_SETLK, &lock) == 0) {
            writeHolder(fd_);
            return true;
        }
        if (errno != EACCES && errno != EAGAIN) {
            *error = cannot + ": " + std::strerror(errno);
            release();
            return false;
        }
        // The holder's lock hides its process: the holder wrote it in the file.
        if (const pid_t holder = writtenHolder(fd_)) {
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
