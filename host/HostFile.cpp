#include "HostFile.h"

#include <Standin/AppleDouble.h>
#include <Standin/HostMemory.h>

#include "file_rules.h"
#include "file_writer.h"

#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

constexpr std::size_t kFinderInfoSize = 32;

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
    // A file and its sidecar are one: the file's text is written whole but
    // not yet named, then the sidecar is replaced, and only then does the text
    // take the file's name; if that fails, the old sidecar is put back. So
    // the pair is old or new whatever the system refuses.
    const std::string side = standin::sidecarPath(path);
    std::string oldSide;
    const bool hadSide = exists(side);
    if (hadSide && !read(side, &oldSide, error))
        return false;
    // A new file is its folder's owner's (a host run as root on a user's
    // profile leaves the user's files the user's); its sidecar follows it.
    FileWriter text(path, FileWriter::kSync);
    if (!text.write(data)) {
        *error = "cannot write " + path + ": " + std::strerror(text.error());
        return false;
    }
    // The whole sidecar is the new file's: the replaced one's resources are not.
    standin::SidecarEntries entries;
    entries.hasFinderInfo = true;
    entries.finderInfo.assign(kFinderInfoSize, '\0');
    standin::putBE32(&entries.finderInfo[0], type);
    standin::putBE32(&entries.finderInfo[0], 4, creator);
    entries.hasResourceFork = !resourceFork.empty();
    entries.resourceFork = resourceFork;
    const standin::Status status = standin::writeSidecar(path, entries);
    if (!status) {
        *error = "cannot write " + path + ": " + status.message();
        return false;
    }
    if (const int err = text.commit()) {
        *error = "cannot write " + path + ": " + std::strerror(err);
        const int back = hadSide ? write_file(side, oldSide) : remove_file(side);
        if (back)
            *error +=
                "; its old sidecar " + side + " could not be put back: " + std::strerror(back);
        return false;
    }
    return true;
}

bool HostFile::create(const std::string &folder, const std::string &stem,
                      std::initializer_list<std::string_view> pieces, std::string *path,
                      std::string *reason)
{
    std::string name = folder + "/" + stem + ".XXXXXX";
    if (const int err = create_file(name, pieces)) {
        *reason = std::strerror(err);
        return false;
    }
    *path = name;
    return true;
}

bool HostFile::makeFolder(const std::string &path, std::string *error)
{
    const int err = make_folders(path);
    if (!err)
        return true;
    *error = "cannot create the folder " + path + ": " +
             (err == EEXIST ? std::string("a file of that name is in the way")
                            : std::string(std::strerror(err)));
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
