#include "HostFile.h"

#include <Standin/AppleDouble.h>

#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

bool writeAll(int fd, std::string_view data)
{
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// dir/.name.XXXXXX, created exclusively; the leading dot keeps it out of mailbox scans.
std::string makeTemporary(const std::string &path, int *fd)
{
    const std::size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string temp = dir + "/.~" + name + ".XXXXXX";
    *fd = mkstemp(&temp[0]);
    return temp;
}

// Closes the descriptor it holds on every way out.
class ReadDescriptor
{
public:
    // Open for reading without blocking, so that a FIFO with no writer
    // cannot hold the open.
    explicit ReadDescriptor(const std::string &path)
        : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK))
    {
    }
    ~ReadDescriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    ReadDescriptor(const ReadDescriptor &) = delete;
    ReadDescriptor &operator=(const ReadDescriptor &) = delete;

    int fd() const { return fd_; }

private:
    int fd_;
};

// Reads the open file to its end into a buffer grown as needed (the file may
// grow while it is read); false with errno set.
bool readAll(int fd, std::size_t sizeHint, std::unique_ptr<char[]> *bytes, std::size_t *size)
{
    // One byte more than the file: a read that leaves it unfilled has met the end.
    std::size_t capacity = sizeHint + 1;
    std::unique_ptr<char[]> buffer;
    std::size_t used = 0;
    for (;;) {
        if (!buffer || used == capacity) {
            capacity = buffer ? 2 * capacity : capacity;
            std::unique_ptr<char[]> bigger(new (std::nothrow) char[capacity]);
            if (!bigger) {
                errno = ENOMEM;
                return false;
            }
            if (used)
                std::memcpy(bigger.get(), buffer.get(), used);
            buffer = std::move(bigger);
        }
        const ssize_t n = ::read(fd, buffer.get() + used, capacity - used);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        used += std::size_t(n);
        if (n == 0 || used < capacity) // a short read of a regular file is its end
            break;
    }
    *bytes = std::move(buffer);
    *size = used;
    return true;
}

} // namespace

bool HostFile::read(const std::string &path, std::unique_ptr<char[]> *bytes, std::size_t *size,
                    std::string *error)
{
    const ReadDescriptor file(path);
    struct stat st;
    if (file.fd() < 0 || ::fstat(file.fd(), &st) != 0) {
        *error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        *error = "cannot read " + path + ": not a regular file";
        return false;
    }
    const int flags = ::fcntl(file.fd(), F_GETFL);
    if (flags < 0 || ::fcntl(file.fd(), F_SETFL, flags & ~O_NONBLOCK) != 0 ||
        !readAll(file.fd(), std::size_t(st.st_size), bytes, size)) {
        *error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool HostFile::read(const std::string &path, std::string *bytes, std::string *error)
{
    std::unique_ptr<char[]> buffer;
    std::size_t size = 0;
    if (!read(path, &buffer, &size, error))
        return false;
    bytes->assign(buffer.get(), size);
    return true;
}

bool HostFile::write(const std::string &path, const std::string &data, std::uint32_t type,
                     std::uint32_t creator, const std::string &resourceFork, std::string *error)
{
    int fd = -1;
    const std::string temp = makeTemporary(path, &fd);
    if (fd < 0) {
        *error = "cannot create a file beside " + path + ": " + std::strerror(errno);
        return false;
    }
    const bool written = writeAll(fd, data) && fsync(fd) == 0;
    const int savedErrno = errno;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        *error = "cannot write " + path + ": " + std::strerror(written ? errno : savedErrno);
        standin::removeWithSidecar(temp);
        return false;
    }
    standin::Status status = standin::setFinderInfo(temp, type, creator);
    if (status && !resourceFork.empty())
        status = standin::writeResourceFork(temp, resourceFork);
    if (status)
        status = standin::renameWithSidecar(temp, path);
    if (!status) {
        *error = "cannot write " + path + ": " + status.message();
        standin::removeWithSidecar(temp);
        return false;
    }
    return true;
}

bool HostFile::create(const std::string &folder, const std::string &stem,
                      std::initializer_list<std::string_view> pieces, std::string *path,
                      std::string *reason)
{
    std::string name = folder + "/" + stem + ".XXXXXX";
    const int fd = mkstemp(&name[0]);
    if (fd < 0) {
        *reason = std::strerror(errno);
        return false;
    }
    bool written = true;
    for (std::string_view piece : pieces)
        written = written && writeAll(fd, piece);
    const int savedErrno = errno;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        *reason = std::strerror(written ? errno : savedErrno);
        standin::removeWithSidecar(name); // made just now, exclusively
        return false;
    }
    *path = name;
    return true;
}

bool HostFile::makeFolder(const std::string &path, std::string *error)
{
    std::error_code why;
    std::filesystem::create_directories(path, why);
    if (!why)
        return true;
    struct stat st;
    const bool inTheWay = ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
    *error = "cannot create the folder " + path + ": " +
             (inTheWay ? std::string("a file of that name is in the way") : why.message());
    return false;
}

bool HostFile::exists(const std::string &path)
{
    return QFileInfo::exists(QString::fromLocal8Bit(path.c_str()));
}

bool HostFile::regularFileSize(const std::string &path, std::size_t *size)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    *size = static_cast<std::size_t>(st.st_size);
    return true;
}
