/*
 * Judges and changes files by the house's rules of ownership. Each path is first resolved by
 * find_place to an open folder descriptor and a last name, and every check and change (fstatat,
 * unlink, rename, open, mkdir) works relative to that descriptor. own_at is the shared test: a
 * regular file, looked at without following a link, owned by the effective user or by its folder's
 * owner. remove_file, rename_file and set_aside build on it. open_append and make_folder give what
 * they make its folder's owner.
 */
#include "file_rules.h"

#include "file_ops.h"
#include "file_place.h"
#include "file_writer.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

FdCloser::~FdCloser()
{
    // A negative descriptor means there is nothing to close.
    if (fd_ >= 0)
        file_ops::close(fd_);
}

namespace
{

int kind_refusal(mode_t mode)
{
    // For example, a regular file gives 0, a folder EISDIR, and a symbolic link ELOOP, since
    // own_at stats without following links. A device, FIFO or socket gives EINVAL.
    return S_ISREG(mode) ? 0 : S_ISDIR(mode) ? EISDIR : S_ISLNK(mode) ? ELOOP : EINVAL;
}

int own_at(const Place &place)
{
    struct stat st, folder;
    if (fstatat(place.folder.get(), place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    if (const int err = kind_refusal(st.st_mode))
        return err;
    // If the folder cannot be stat'ed, this is false, so only the effective user's own file
    // passes.
    const bool folders = fstat(place.folder.get(), &folder) == 0 && folder.st_uid == st.st_uid;
    return st.st_uid == geteuid() || folders ? 0 : EPERM;
}

// The place of the house's own file at `path` (0), or why it is none.
int own_place(const std::string &path, Place &place)
{
    if (const int err = find_place(path, false, place))
        return err;
    return own_at(place);
}

} // namespace

int own_file(const std::string &path)
{
    Place place;
    return own_place(path, place);
}

int remove_file(const std::string &path)
{
    Place place;
    if (const int err = own_place(path, place))
        return err == ENOENT ? 0 : err;
    // A file gone between the check and the unlink also counts as removed.
    return file_ops::unlinkat(place.folder.get(), place.name.c_str(), 0) == 0 || errno == ENOENT
               ? 0
               : errno;
}

int rename_file(const std::string &from, const std::string &to)
{
    Place here, there;
    if (const int err = own_place(from, here))
        return err;
    if (const int err = find_place(to, false, there))
        return err;
    const int err = own_at(there);
    if (err && err != ENOENT)
        return err;
    const int from_dir = here.folder.get(), to_dir = there.folder.get();
    // A missing target takes rename_new_at. A target that passed own_at takes the plain renameat.
    const int done =
        err == ENOENT
            ? file_ops::rename_new_at(from_dir, here.name.c_str(), to_dir, there.name.c_str())
            : file_ops::renameat(from_dir, here.name.c_str(), to_dir, there.name.c_str());
    return done == 0 ? 0 : errno;
}

int set_aside(const std::string &path, const std::string &tag, std::string &aside,
              WhenAllTaken when_all_taken)
{
    if (const int err = own_file(path))
        return err;
    std::string name;
    for (int i = 1; i <= kMaxSetAside; ++i) {
        // With path "a.txt" and tag ".bad", the names are "a.txt.bad", then "a.txt.bad-2" up to
        // "a.txt.bad-100".
        name = path + tag + (i > 1 ? "-" + std::to_string(i) : "");
        struct stat st;
        // lstat does not follow links, so a link to nothing counts as taken.
        if (lstat(name.c_str(), &st) == 0)
            continue;
        // A file that came at the name meanwhile is never replaced: the next name.
        const int err = rename_file(path, name);
        if (err == 0)
            aside = name;
        // Only EEXIST moves on to the next name. Success and any other error return here.
        if (err != EEXIST)
            return err;
    }
    if (when_all_taken == WhenAllTaken::keep)
        return EEXIST;
    // `name` still holds the last of the series (the "-100" name), and rename_file replaces it
    // only if it is the house's own file.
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
    Place place;
    if (const int err = find_place(path, true, place)) {
        errno = err;
        return nullptr;
    }
    const int folder = place.folder.get();
    const char *name = place.name.c_str();
    // Not blocking, so that a FIFO is refused rather than waited on. A file
    // made here is known by O_EXCL, so that only it changes hands.
    const int open_flags = flags | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    bool made = false;
    int fd = file_ops::openat(folder, name, open_flags);
    // Only when nothing is there is an exclusive create tried, so `made` is true just for a file
    // this call created.
    if (fd < 0 && errno == ENOENT) {
        fd = file_ops::openat(folder, name, open_flags | O_CREAT | O_EXCL, kPrivateMode);
        made = fd >= 0;
        if (fd < 0 && errno == EEXIST) // made by another meanwhile
            fd = file_ops::openat(folder, name, open_flags);
    }
    if (fd < 0)
        return nullptr;
    struct stat st;
    // The kind is checked on the opened descriptor, so it describes what was actually opened.
    int err = fstat(fd, &st) != 0 ? errno : kind_refusal(st.st_mode);
    if (!err && made && !take_folder_owner(fd, folder))
        err = errno;
    // Setting only these flags clears O_NONBLOCK again for the writes that follow.
    if (!err && fcntl(fd, F_SETFL, flags | O_APPEND) != 0)
        err = errno;
    std::FILE *f = err ? nullptr : fdopen(fd, mode);
    if (!f) {
        err = err ? err : errno;
        file_ops::close(fd);
        if (made) // made just now with O_EXCL: no one else's
            file_ops::unlinkat(folder, name, 0);
        errno = err;
    }
    return f;
}

int make_folder(const std::string &path, mode_t mode)
{
    // "a/b/" is the folder "a/b" to make, as mkdir takes it.
    const std::string::size_type end = path.find_last_not_of('/');
    Place place;
    if (const int err =
            find_place(end == std::string::npos ? path : path.substr(0, end + 1), false, place)) {
        errno = err;
        return -1;
    }
    if (file_ops::mkdirat(place.folder.get(), place.name.c_str(), mode) != 0)
        return -1;
    // The ownership result is not checked. The folder exists, so 0 is answered either way.
    take_owner_at(place.folder.get(), place.name);
    return 0;
}
