#include "HostFile.h"

#include <Standin/AppleDouble.h>

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace
{

bool writeAll(int fd, const std::string &data)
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

} // namespace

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

bool HostFile::makeFolder(const std::string &path, std::string *error)
{
    if (QDir().mkpath(QString::fromLocal8Bit(path.c_str())))
        return true;
    *error = "cannot create the folder " + path;
    return false;
}

bool HostFile::exists(const std::string &path)
{
    return QFileInfo::exists(QString::fromLocal8Bit(path.c_str()));
}
