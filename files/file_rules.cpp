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

// The folder that holds `path` (trailing slashes aside).
std::string parent_of(const std::string &path)
{
    const std::string::size_type end = path.find_last_not_of('/');
    const std::string::size_type slash = end == std::string::npos ? end : path.rfind('/', end);
    return slash == std::string::npos ? std::string(".")
           : slash == 0               ? std::string("/")
                                      : path.substr(0, slash);
}

uid_t folder_owner(const std::string &file)
{
    struct stat st;
    return stat(parent_of(file).c_str(), &st) == 0 ? st.st_uid : static_cast<uid_t>(-1);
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

int set_aside(const std::string &path, const std::string &tag, std::string &aside,
              WhenAllTaken when_all_taken)
{
    if (const int err = own_file(path))
        return err;
    std::string name;
    for (int i = 1; i <= kMaxSetAside; ++i) {
        name = path + tag + (i > 1 ? "-" + std::to_string(i) : "");
        struct stat st;
        if (lstat(name.c_str(), &st) == 0)
            continue;
        // A file that came at the name meanwhile is never replaced: the next name.
        const int err = rename_file(path, name);
        if (err == 0)
            aside = name;
        if (err != EEXIST)
            return err;
    }
    if (when_all_taken == WhenAllTaken::keep)
        return EEXIST;
    const int err = rename_file(path, name);
    if (err == 0)
        aside = name;
    return err;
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
    // Not blocking, so that a FIFO is refused rather than waited on. A file
    // made here is known by O_EXCL, so that only it changes hands.
    const int open_flags = flags | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    bool made = false;
    int fd = file_ops::open(file.c_str(), open_flags);
    if (fd < 0 && errno == ENOENT) {
        fd = file_ops::open(file.c_str(), open_flags | O_CREAT | O_EXCL, kPrivateMode);
        made = fd >= 0;
        if (fd < 0 && errno == EEXIST) // made by another meanwhile
            fd = file_ops::open(file.c_str(), open_flags);
    }
    if (fd < 0)
        return nullptr;
    struct stat st;
    int err = fstat(fd, &st) != 0 ? errno : kind_refusal(st.st_mode);
    if (!err && made && !take_folder_owner(fd, file))
        err = errno;
    if (!err && fcntl(fd, F_SETFL, flags | O_APPEND) != 0)
        err = errno;
    std::FILE *f = err ? nullptr : fdopen(fd, mode);
    if (!f) {
        err = err ? err : errno;
        file_ops::close(fd);
        if (made) // made just now with O_EXCL: no one else's
            file_ops::unlink(file.c_str());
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
    const std::string parent = parent_of(path);
    if (parent != "." && parent != "/")
        if (const int err = make_folders(parent))
            return err;
    if (make_folder(path, 0777) != 0)
        return errno == EEXIST && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? 0 : errno;
    return 0;
}

int make_folder(const std::string &path, mode_t mode)
{
    if (file_ops::mkdir(path.c_str(), mode) != 0)
        return -1;
    struct stat up;
    if (stat(parent_of(path).c_str(), &up) == 0 &&
        (up.st_uid != geteuid() || up.st_gid != getegid())) {
        // Not followed, so that nothing put in the new folder's place meanwhile
        // changes hands; the group alone where the owner cannot be given.
        if (file_ops::lchown(path.c_str(), up.st_uid, up.st_gid) != 0)
            file_ops::lchown(path.c_str(), static_cast<uid_t>(-1), up.st_gid);
    }
    return 0;
}
