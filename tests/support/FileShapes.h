#pragma once
// What may stand where a reader expects a file of its kind: a FIFO (whose open
// would wait for a writer), a folder, a link to a device that never ends, and
// a file one byte past the reader's bound. Each is refused by the one reader
// with its own error and reason.

#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

struct FileShape {
    const char *name;
    // Puts the shape at `path`; `bound` is the bytes the reader takes.
    bool (*make)(const std::string &path, std::size_t bound);
    int error;       // what the reader answers
    const char *why; // the start of its reason
};

// A file of `size` bytes that holds `head` and then nothing on the disk.
inline bool sparse_file(const std::string &path, const std::string &head, std::size_t size)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool made = write(fd, head.data(), head.size()) == static_cast<ssize_t>(head.size()) &&
                      ftruncate(fd, static_cast<off_t>(size)) == 0;
    return close(fd) == 0 && made;
}

inline const FileShape kFileShapes[] = {
    {"Fifo", [](const std::string &p, std::size_t) { return mkfifo(p.c_str(), 0600) == 0; }, EINVAL,
     "it is a FIFO"},
    {"Folder",
     [](const std::string &p, std::size_t) { return std::filesystem::create_directory(p); }, EISDIR,
     "it is a folder"},
    {"LinkToADevice",
     [](const std::string &p, std::size_t) { return symlink("/dev/zero", p.c_str()) == 0; }, EINVAL,
     "it is a device"},
    // Its size is 0, and a read gives what the kernel holds.
    {"LinkToAKernelFile",
     [](const std::string &p, std::size_t) {
         return symlink("/proc/self/environ", p.c_str()) == 0;
     },
     EINVAL, "it is a file the kernel makes"},
    {"OneBytePastItsBound",
     [](const std::string &p, std::size_t bound) { return sparse_file(p, "", bound + 1); }, EFBIG,
     "it is "},
};
