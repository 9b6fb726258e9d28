#pragma once
// The system calls of the file layer, each counted by the test seam first
// (file_faults::hit): an armed failure answers as the system would, -1 with
// errno set, and does nothing. Only the layer calls them; everything the house
// does to a file goes through the layer's own functions instead.

#include <cstddef>

#include <sys/types.h>

namespace file_ops
{

int openat(int dir, const char *path, int flags, mode_t mode = 0);
ssize_t read(int fd, void *data, std::size_t size);
ssize_t write(int fd, const void *data, std::size_t size);
int fsync(int fd);
int close(int fd);
int fchmod(int fd, mode_t mode);
int fchown(int fd, uid_t owner, gid_t group);
int fchownat(int dir, const char *path, uid_t owner, gid_t group, int flags);
int mkdirat(int dir, const char *path, mode_t mode);
int renameat(int from_dir, const char *from, int to_dir, const char *to);
// A rename that never replaces a file at `to` (EEXIST), where the file system
// can refuse one; elsewhere it is a rename.
int rename_new_at(int from_dir, const char *from, int to_dir, const char *to);
int link(const char *from, const char *to);
int linkat(int from_dir, const char *from, int to_dir, const char *to, int flags);
int unlinkat(int dir, const char *path, int flags);

} // namespace file_ops
