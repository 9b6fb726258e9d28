#pragma once
// Counts how often files in one folder get new contents (renamed into place, or
// written and closed), through inotify: what a test sees of the disk without a
// hook in the code under test.

#include <sys/inotify.h>
#include <unistd.h>

#include <string>

class WriteCounter
{
public:
    explicit WriteCounter(const std::string &folder) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (fd_ >= 0)
            inotify_add_watch(fd_, folder.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE);
    }
    ~WriteCounter()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    WriteCounter(const WriteCounter &) = delete;
    WriteCounter &operator=(const WriteCounter &) = delete;

    bool ok() const { return fd_ >= 0; }

    // Writes of the named file since the last call.
    int writes(const std::string &name)
    {
        alignas(inotify_event) char buf[65536];
        int n = 0;
        ssize_t len;
        while ((len = read(fd_, buf, sizeof buf)) > 0) {
            for (char *p = buf; p < buf + len;) {
                const auto *e = reinterpret_cast<const inotify_event *>(p);
                if (e->len && name == e->name)
                    ++n;
                p += sizeof(inotify_event) + e->len;
            }
        }
        return n;
    }

private:
    int fd_;
};
