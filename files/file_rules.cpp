#include "file_rules.h"

#include "file_ops.h"
#include "file_writer.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

FdCloser::~FdCloser()
{
    if (fd_ >= 0)
        file_ops::close(fd_);
}

namespace
{

uid_t folder_owner(const std::string &file)
{
    const std::string::size_type slash = file.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".")
                               : slash == 0               ? std::string("/")
                                                          : file.substr(0, slash);
    struct stat st;
    return stat(folder.c_str(), &st) == 0 ? st.st_uid : static_cast<uid_t>(-1);
}

int kind_refusal(mode_t mode)
{
    return S_ISREG(mode) ? 0 : S_ISDIR(mode) ? EISDIR : S_ISLNK(mode) ? ELOOP : EINVAL;
}

} // namespace

int own_file(const std::string &path)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return errno;
    if (const int err = kind_refusal(st.st_mode))
        return err;
    return st.st_uid == geteuid() || st.st_uid == folder_owner(path) ? 0 : EPERM;
}

int remove_file(const std::string &path)
{
    if (const int err = own_file(path))
        return err == ENOENT ? 0 : err;
    return file_ops::unlink(path.c_str()) == 0 || errno == ENOENT ? 0 : errno;
}

int rename_file(const std::string &from, const std::string &to)
{
    if (const int err = own_file(from))
        return err;
    const int err = own_file(to);
    if (err == ENOENT)
        return file_ops::rename_new(from.c_str(), to.c_str()) == 0 ? 0 : errno;
    if (err)
        return err;
    return file_ops::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

std::FILE *open_append(const std::string &path, const char *mode)
{
    int flags;
    if (mode && std::strcmp(mode, "ab") == 0)
        flags = O_WRONLY;
    else if (mode && std::strcmp(mode, "a+b") == 0)
        flags = O_RDWR;
    else {
        errno = EINVAL;
        return nullptr;
    }
    const std::string file = link_target(path);
    if (file.empty())
        return nullptr;
    // Not blocking, so that a FIFO is refused rather than waited on.
    const int fd = file_ops::open(file.c_str(),
                                  flags | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                                  kPrivateMode);
    if (fd < 0)
        return nullptr;
    struct stat st;
    int err = fstat(fd, &st) != 0 ? errno : kind_refusal(st.st_mode);
    if (!err && fcntl(fd, F_SETFL, flags | O_APPEND) != 0)
        err = errno;
    std::FILE *f = err ? nullptr : fdopen(fd, mode);
    if (!f) {
        err = err ? err : errno;
        file_ops::close(fd);
        errno = err;
    }
    return f;
}

int make_folders(const std::string &path)
{
    struct stat st;
    if (stat(path.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode) ? 0 : EEXIST;
    if (errno != ENOENT)
        return errno;
    std::string::size_type end = path.find_last_not_of('/');
    const std::string::size_type slash = end == std::string::npos ? end : path.rfind('/', end);
    const std::string parent = slash == std::string::npos ? std::string(".")
                               : slash == 0               ? std::string("/")
                                                          : path.substr(0, slash);
    if (slash != std::string::npos && slash != 0)
        if (const int err = make_folders(parent))
            return err;
    if (file_ops::mkdir(path.c_str(), 0777) != 0)
        return errno == EEXIST && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? 0 : errno;
    struct stat up;
    if (stat(parent.c_str(), &up) == 0 && (up.st_uid != geteuid() || up.st_gid != getegid())) {
        // Not followed, so that nothing put in the new folder's place meanwhile
        // changes hands; the group alone where the owner cannot be given.
        if (file_ops::lchown(path.c_str(), up.st_uid, up.st_gid) != 0)
            file_ops::lchown(path.c_str(), static_cast<uid_t>(-1), up.st_gid);
    }
    return 0;
}
