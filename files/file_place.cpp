#include "file_place.h"
#include "file_ops.h"
#include "file_rules.h"

#include <cerrno>
#include <climits>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

constexpr int kMaxLinks = 40; // as the system's own limit on a path's links
constexpr uid_t kUnknown = static_cast<uid_t>(-1);

// The walk's own opens are no file operations of the house: they only look,
// as lstat does, and are not counted by the test seam.
constexpr int kLook = O_PATH | O_NOFOLLOW | O_CLOEXEC;

std::vector<std::string> components(const std::string &path)
{
    std::vector<std::string> out;
    std::string::size_type at = 0;
    while (at < path.size()) {
        const std::string::size_type slash = path.find('/', at);
        const std::string::size_type end = slash == std::string::npos ? path.size() : slash;
        if (end > at)
            out.push_back(path.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

// The folders of `path` up to its end, and in `name` the name at its end. A
// path that ends in a slash, or names no more than its start, names a folder,
// as the system takes it: its end is "." in that folder itself.
std::vector<std::string> folders_to_end(const std::string &path, std::string &name)
{
    std::vector<std::string> comps = components(path);
    if (comps.empty() || path.back() == '/') {
        name = ".";
        return comps;
    }
    name = comps.back();
    comps.pop_back();
    return comps;
}

std::string join(const std::string &text, const std::string &name)
{
    return text.empty() ? name : text.back() == '/' ? text + name : text + "/" + name;
}

// The folder a path starts from, and its text ("/" or none). A path that
// holds a NUL names nothing (EINVAL): the system's calls would end the path
// there, and the walk, name by name, would go on past it.
int start(const std::string &path, WalkFd &at, std::string &text)
{
    if (path.find('\0') != std::string::npos)
        return EINVAL;
    const bool absolute = !path.empty() && path[0] == '/';
    at = WalkFd(::open(absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    text = absolute ? "/" : "";
    return at.get() < 0 ? errno : 0;
}

uid_t owner_of(int fd)
{
    struct stat st;
    return fstat(fd, &st) == 0 ? st.st_uid : kUnknown;
}

// Whoever owns the end could have changed it himself, and root may change
// any; anyone else could use a link to make the house change what he may not.
bool followed(uid_t link_owner, uid_t end_owner)
{
    return link_owner == geteuid() || link_owner == 0 ||
           (link_owner == end_owner && end_owner != kUnknown);
}

// As the system's own guard of links: in a sticky folder that anyone may
// write (/tmp), a link is followed only when it is the runner's or the
// folder owner's, whoever owns what it leads to.
bool planted(int folder, uid_t link_owner)
{
    struct stat st;
    if (fstat(folder, &st) != 0)
        return true;
    const mode_t open_sticky = S_ISVTX | S_IWOTH;
    return (st.st_mode & open_sticky) == open_sticky && link_owner != geteuid() &&
           link_owner != st.st_uid;
}

// The target of the link open at `link`, of `owner`'s in the folder `folder`,
// read from the link itself.
int read_link(int folder, int link, uid_t owner, int &links, std::string &to)
{
    if (++links > kMaxLinks)
        return ELOOP;
    if (planted(folder, owner))
        return EACCES;
    char buf[PATH_MAX + 1];
    const ssize_t got = readlinkat(link, "", buf, sizeof buf);
    if (got < 0)
        return errno;
    if (static_cast<std::size_t>(got) == sizeof buf)
        return ENAMETOOLONG;
    to.assign(buf, static_cast<std::size_t>(got));
    return 0;
}

int walk(WalkFd &at, std::string &text, const std::vector<std::string> &comps, int &links);

// Moves `at` into its folder `comp`, following a link there by the rule.
int step(WalkFd &at, std::string &text, const std::string &comp, int &links)
{
    WalkFd next(::openat(at.get(), comp.c_str(), kLook));
    struct stat st;
    if (next.get() < 0 || fstat(next.get(), &st) != 0)
        return errno;
    if (S_ISDIR(st.st_mode)) {
        at = std::move(next);
        text = join(text, comp);
        return 0;
    }
    if (!S_ISLNK(st.st_mode))
        return ENOTDIR;
    std::string to;
    if (const int err = read_link(at.get(), next.get(), st.st_uid, links, to))
        return err;
    WalkFd there;
    std::string there_text = text;
    if (to.empty() || to[0] != '/') {
        there = WalkFd(fcntl(at.get(), F_DUPFD_CLOEXEC, 0));
        if (there.get() < 0)
            return errno;
    } else if (const int err = start(to, there, there_text)) {
        return err;
    }
    const int err = walk(there, there_text, components(to), links);
    text = there_text;
    if (err)
        return err;
    if (!followed(st.st_uid, owner_of(there.get())))
        return EACCES;
    at = std::move(there);
    return 0;
}

// Walks the folders `comps` from `at`; on a failure `text` ends in the rest
// of them as given.
int walk(WalkFd &at, std::string &text, const std::vector<std::string> &comps, int &links)
{
    for (std::size_t i = 0; i < comps.size(); ++i)
        if (const int err = step(at, text, comps[i], links)) {
            for (std::size_t rest = i; rest < comps.size(); ++rest)
                text = join(text, comps[rest]);
            return err;
        }
    return 0;
}

// Follows links at the end of the place, the owner of each in `owners`.
int follow_end(Place &place, std::string &text, int &links, std::vector<uid_t> &owners)
{
    for (;;) {
        WalkFd link(::openat(place.folder.get(), place.name.c_str(), kLook));
        struct stat st;
        if (link.get() < 0)
            return errno == ENOENT ? 0 : errno;
        if (fstat(link.get(), &st) != 0)
            return errno;
        if (!S_ISLNK(st.st_mode))
            return 0;
        std::string to;
        if (const int err = read_link(place.folder.get(), link.get(), st.st_uid, links, to))
            return err;
        owners.push_back(st.st_uid);
        const std::vector<std::string> comps = folders_to_end(to, place.name);
        if (!to.empty() && to[0] == '/')
            if (const int err = start(to, place.folder, text))
                return err;
        if (const int err = walk(place.folder, text, comps, links))
            return err;
    }
}

// The owner of the end of a place: of its file, or of the folder a new one
// would be made in.
uid_t end_owner(const Place &place)
{
    struct stat st;
    if (fstatat(place.folder.get(), place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        return st.st_uid;
    return errno == ENOENT ? owner_of(place.folder.get()) : kUnknown;
}

} // namespace

WalkFd::~WalkFd()
{
    if (fd_ >= 0)
        ::close(fd_);
}

WalkFd &WalkFd::operator=(WalkFd &&other) noexcept
{
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

int find_place(const std::string &path, bool follow_last, Place &place)
{
    if (path.empty()) // names nothing, as the system's calls take it
        return ENOENT;
    const std::vector<std::string> comps = folders_to_end(path, place.name);
    std::string text;
    if (const int err = start(path, place.folder, text))
        return err;
    int links = 0;
    int err = walk(place.folder, text, comps, links);
    std::vector<uid_t> owners;
    if (!err && follow_last)
        err = follow_end(place, text, links, owners);
    place.path = place.name == "." && !text.empty() ? text : join(text, place.name);
    if (err && err != ENOENT)
        return err;
    const uid_t end = err ? kUnknown : end_owner(place);
    for (const uid_t owner : owners)
        if (!followed(owner, end))
            return EACCES;
    return err;
}

WalkFd open_folder(const std::string &path)
{
    WalkFd at;
    std::string text;
    int links = 0;
    int err = path.empty() ? ENOENT : start(path, at, text);
    if (!err)
        err = walk(at, text, components(path), links);
    if (!err)
        return at;
    errno = err;
    return WalkFd();
}

void take_owner_at(int folder, const std::string &name)
{
    struct stat up;
    if (fstat(folder, &up) != 0 || (up.st_uid == geteuid() && up.st_gid == getegid()))
        return;
    // Not followed, so that nothing put in the new entry's place meanwhile
    // changes hands; the group alone where the owner cannot be given.
    if (file_ops::fchownat(folder, name.c_str(), up.st_uid, up.st_gid, AT_SYMLINK_NOFOLLOW) != 0)
        file_ops::fchownat(folder, name.c_str(), static_cast<uid_t>(-1), up.st_gid,
                           AT_SYMLINK_NOFOLLOW);
}

int make_folders(const std::string &path)
{
    const std::vector<std::string> comps = components(path);
    WalkFd at;
    std::string text;
    int links = 0;
    if (path.empty())
        return ENOENT;
    if (const int err = start(path, at, text))
        return err;
    for (std::size_t i = 0; i < comps.size(); ++i) {
        int err = step(at, text, comps[i], links);
        if (err == ENOENT) {
            if (file_ops::mkdirat(at.get(), comps[i].c_str(), 0777) == 0)
                take_owner_at(at.get(), comps[i]);
            else if (errno != EEXIST) // else made by another meanwhile, or a link to nothing
                return errno;
            err = step(at, text, comps[i], links);
        }
        if (err)
            return err == ENOTDIR && i + 1 == comps.size() ? EEXIST : err;
    }
    return 0;
}
