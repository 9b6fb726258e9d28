#include "ProfileLock.h"

#include "Profile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// A holder that ends between the failed lock and the question who holds it
// leaves no one to name: the lock is tried again, a few times.
constexpr int kAttempts = 3;

struct flock wholeFile(short type)
{
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET; // l_start 0 and l_len 0: the whole file
    return lock;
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
        struct flock lock = wholeFile(F_WRLCK);
        if (::fcntl(fd_, F_SETLK, &lock) == 0)
            return true;
        if (errno != EACCES && errno != EAGAIN) {
            *error = cannot + ": " + std::strerror(errno);
            release();
            return false;
        }
        struct flock holder = wholeFile(F_WRLCK);
        if (::fcntl(fd_, F_GETLK, &holder) == 0 && holder.l_type != F_UNLCK) {
            *error = "the profile " + profile.root() + " is in use by process " +
                     std::to_string(holder.l_pid) + "; try again when it has ended";
            release();
            return false;
        }
    }
    *error = "the profile " + profile.root() + " is in use by another process";
    release();
    return false;
}
