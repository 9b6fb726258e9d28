/*
 * Wraps each system call of the file layer so that it first calls file_faults::hit with its kind.
 * On an armed failure the wrapper returns -1 with errno already set by hit, and the system is not
 * called. Reads also ask the seam for a possibly capped size. Both chown forms count as Op::chown,
 * and mkdirat counts as Op::other.
 */
#include "file_ops.h"
#include "file_faults.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace file_ops
{

using file_faults::hit;
using file_faults::Op;

int openat(int dir, const char *path, int flags, mode_t mode)
{
    return hit(Op::open) ? -1 : ::openat(dir, path, flags, mode);
}

ssize_t read(int fd, void *data, std::size_t size)
{
    return hit(Op::read) ? -1 : ::read(fd, data, file_faults::read_size(size));
}

ssize_t write(int fd, const void *data, std::size_t size)
{
    return hit(Op::write) ? -1 : ::write(fd, data, size);
}

int fsync(int fd)
{
    return hit(Op::fsync) ? -1 : ::fsync(fd);
}

// An armed failure still closes the file, as close(2) does when it fails.
int close(int fd)
{
    if (hit(Op::close)) {
        // The armed error is saved because the real close may overwrite errno, so the caller sees
        // the armed error.
        const int err = errno;
        ::close(fd);
        errno = err;
        return -1;
    }
    return ::close(fd);
}

int fchmod(int fd, mode_t mode)
{
    return hit(Op::chmod) ? -1 : ::fchmod(fd, mode);
}

int fchown(int fd, uid_t owner, gid_t group)
{
    return hit(Op::chown) ? -1 : ::fchown(fd, owner, group);
}

int fchownat(int dir, const char *path, uid_t owner, gid_t group, int flags)
{
    return hit(Op::chown) ? -1 : ::fchownat(dir, path, owner, group, flags);
}

int mkdirat(int dir, const char *path, mode_t mode)
{
    return hit(Op::other) ? -1 : ::mkdirat(dir, path, mode);
}

int renameat(int from_dir, const char *from, int to_dir, const char *to)
{
    return hit(Op::rename) ? -1 : ::renameat(from_dir, from, to_dir, to);
}

int rename_new_at(int from_dir, const char *from, int to_dir, const char *to)
{
    if (hit(Op::rename))
        return -1;
    if (::renameat2(from_dir, from, to_dir, to, RENAME_NOREPLACE) == 0)
        return 0;
    // EINVAL is taken as the file system refusing RENAME_NOREPLACE, so a plain rename, which may
    // replace, is made instead. Any other error, such as EEXIST, is returned as is.
    return errno == EINVAL ? ::renameat(from_dir, from, to_dir, to) : -1;
}

int link(const char *from, const char *to)
{
    return hit(Op::link) ? -1 : ::link(from, to);
}

int linkat(int from_dir, const char *from, int to_dir, const char *to, int flags)
{
    return hit(Op::link) ? -1 : ::linkat(from_dir, from, to_dir, to, flags);
}

int unlinkat(int dir, const char *path, int flags)
{
    return hit(Op::unlink) ? -1 : ::unlinkat(dir, path, flags);
}

} // namespace file_ops
