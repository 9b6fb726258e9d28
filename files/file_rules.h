#pragma once
// The rules every file of the house is written by, each stated once.

#include <sys/types.h>

// A file the house makes holds mail, addresses, rules or counts: it is the
// owner's alone until an existing file's mode says otherwise.
constexpr mode_t kPrivateMode = 0600;

// A descriptor closed when its scope ends.
class FdCloser
{
public:
    explicit FdCloser(int fd) : fd_(fd) {}
    ~FdCloser();
    FdCloser(const FdCloser &) = delete;
    FdCloser &operator=(const FdCloser &) = delete;

private:
    int fd_;
};

#include <cstdio>
#include <string>

// Why the file at `path` is not the house's own to replace, rename or remove,
// as the system's error number. Its links are followed to their end (ELOOP
// when they cannot be); only a regular file there is its own (EISDIR for a
// folder, EINVAL for a device, FIFO or socket), and only one of the user the
// house runs as or of its folder's owner (EPERM). 0 when it is its own, ENOENT
// when nothing is there; `file` is then the end of the links.
int own_file(const std::string &path, std::string &file);

// Removes the file at `path` when it is the house's own: the end of its links,
// a link stays. 0 also when nothing was there; else the system's error number.
int remove_file(const std::string &path);

// Gives the house's own file at `from` the name `to`, replacing there only a
// file of its own (or nothing). Links at either name are followed and stay.
// 0, or the system's error number; both then stay as they were.
int rename_file(const std::string &from, const std::string &to);

// Opens a file of the house's own to append to, as fopen does with mode "ab" or
// "a+b" (anything else fails with EINVAL): links followed, only a regular file
// opened (a folder, device or FIFO is refused), a new one the owner's alone
// (0600), an existing one keeps its mode. Null with errno set when refused.
std::FILE *open_append(const std::string &path, const char *mode);
