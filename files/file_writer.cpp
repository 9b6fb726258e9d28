#include "file_writer.h"
#include "file_ops.h"
#include "file_rules.h"
#include "write_all.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// The name a finished replacement takes beside the file before its rename
// over it: the file's name, a point and six letters or digits.
const char kTempSuffix[] = ".XXXXXX";
const char kNameLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
const int kNameTries = 100;
constexpr int kMaxLinks = 40; // as the system's own limit on a path's links
constexpr std::size_t kCopyPiece = 65536;

std::string folder_of(const std::string &path)
{
    const std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
}

// Keeps the first failure's errno across the clean-up that follows it.
class SavedErrno
{
public:
    SavedErrno() : err_(errno) {}
    ~SavedErrno() { errno = err_; }

private:
    int err_;
};

// What stands at the end of the links, and whether it may be replaced: only a
// regular file, and not one its owner made read-only (no write permission for
// anyone) even for a user whom the system would let write it, as the rename
// that replaces it asks only the folder. 0 when the file may be written; `st`
// then describes the file when `exists`.
int judge(const std::string &path, std::string &target, bool &exists, struct stat &st)
{
    target = link_target(path);
    if (target.empty())
        return errno ? errno : ELOOP;
    if (lstat(target.c_str(), &st) != 0) {
        exists = false;
        return errno == ENOENT ? 0 : errno;
    }
    exists = true;
    if (S_ISDIR(st.st_mode))
        return EISDIR;
    if (S_ISLNK(st.st_mode)) // a link put there since its links were followed
        return ELOOP;
    if (!S_ISREG(st.st_mode))
        return EINVAL;
    if ((st.st_mode & 0222) == 0)
        return EACCES;
    return access(target.c_str(), W_OK) == 0 ? 0 : errno;
}

// A user's or group's name for a log line, its number where it has none.
std::string user_name(uid_t uid)
{
    struct passwd pw, *found = nullptr;
    char buf[1024];
    return getpwuid_r(uid, &pw, buf, sizeof buf, &found) == 0 && found ? found->pw_name
                                                                       : std::to_string(uid);
}

std::string group_name(gid_t gid)
{
    struct group gr, *found = nullptr;
    char buf[1024];
    return getgrgid_r(gid, &gr, buf, sizeof buf, &found) == 0 && found ? found->gr_name
                                                                       : std::to_string(gid);
}

// Gives the open replacement `fd` the owner, group and mode of the file it
// replaces, as far as the system lets the writer: the owner as root, the group
// when the writer is a member of it. False, with errno set, only when a change
// failed for another reason; `lost` then says in words what the system did not
// let it keep, and is empty when owner and group were kept.
bool take_place_of(int fd, const struct stat &old, std::string &lost)
{
    lost.clear();
    if (old.st_uid != geteuid() || old.st_gid != getegid()) {
        if (file_ops::fchown(fd, old.st_uid, old.st_gid) != 0) {
            if (errno != EPERM)
                return false;
            const int why = errno;
            const bool group_kept = file_ops::fchown(fd, static_cast<uid_t>(-1), old.st_gid) == 0;
            if (!group_kept && errno != EPERM)
                return false;
            struct stat now;
            if (fstat(fd, &now) != 0)
                return false;
            std::string what;
            if (now.st_uid != old.st_uid)
                what = "its owner " + user_name(old.st_uid);
            if (now.st_gid != old.st_gid)
                what += (what.empty() ? "its group " : " and group ") + group_name(old.st_gid);
            if (!what.empty())
                lost = what + " could not be kept (" + std::strerror(why) +
                       "): it now belongs to " + user_name(now.st_uid) + ":" +
                       group_name(now.st_gid);
        }
    }
    // After the owner, as a change of owner clears the set-id bits.
    return file_ops::fchmod(fd, old.st_mode & 07777) == 0;
}

} // namespace

bool take_folder_owner(int fd, const std::string &path)
{
    struct stat folder;
    if (stat(folder_of(path).c_str(), &folder) != 0)
        return file_ops::fchmod(fd, kPrivateMode) == 0;
    folder.st_mode = kPrivateMode;
    std::string lost; // a new file has no owner of its own to lose
    return take_place_of(fd, folder, lost);
}

std::string link_target(const std::string &path)
{
    namespace fs = std::filesystem;
    fs::path p = path;
    std::vector<uid_t> link_owners;
    for (int links = 0;; ++links) {
        struct stat st;
        if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            break;
        if (links == kMaxLinks) {
            errno = ELOOP;
            return std::string();
        }
        std::error_code ec;
        const fs::path to = fs::read_symlink(p, ec);
        if (ec) {
            errno = ec.value();
            return std::string();
        }
        link_owners.push_back(st.st_uid);
        p = to.is_absolute() ? to : p.parent_path() / to;
    }
    if (link_owners.empty())
        return p.string();
    // Whoever owns the end (or the folder a new file is made in) could have
    // changed it himself, and root may change any; anyone else could use a
    // link to make the house change a file he may not.
    struct stat end;
    const uid_t unknown = static_cast<uid_t>(-1);
    const uid_t end_owner = lstat(p.c_str(), &end) == 0 ? end.st_uid
                            : errno == ENOENT && stat(folder_of(p.string()).c_str(), &end) == 0
                                ? end.st_uid
                                : unknown;
    for (const uid_t owner : link_owners)
        if (owner != geteuid() && owner != 0 && (owner != end_owner || end_owner == unknown)) {
            errno = EACCES;
            return std::string();
        }
    return p.string();
}

FileWriter::FileWriter(const std::string &path, int options) : path_(path), options_(options)
{
    struct stat old;
    if (const int err = judge(path, target_, exists_, old)) {
        fail(err, Step::create);
        return;
    }
    // Unnamed until commit, so that a write cut short, even by a kill, leaves
    // nothing behind.
    fd_ =
        file_ops::open(folder_of(target_).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, kPrivateMode);
    if (fd_ < 0) {
        fail(errno, Step::create);
        return;
    }
    if (exists_ ? !take_place_of(fd_, old, owner_lost_) : !take_folder_owner(fd_, target_))
        fail(errno, Step::create);
}

FileWriter::FileWriter(const std::string &path, int options, const std::string &model)
    : FileWriter(path, options)
{
    struct stat like;
    if (fd_ < 0 || error_ || exists_ || stat(model.c_str(), &like) != 0 || !S_ISREG(like.st_mode))
        return;
    like.st_mode &= ~static_cast<mode_t>(07111); // no run or set-id bits for a data file
    if (!take_place_of(fd_, like, owner_lost_))
        fail(errno, Step::create);
}

FileWriter::~FileWriter()
{
    SavedErrno keep;
    if (fd_ >= 0)
        file_ops::close(fd_);
}

bool FileWriter::fail(int err, Step step)
{
    if (!error_) {
        error_ = err ? err : EIO;
        failed_step_ = step;
    }
    errno = error_;
    return false;
}

bool FileWriter::write(const char *data, std::size_t size)
{
    if (error_)
        return false;
    if (!write_all(fd_, data, size))
        return fail(errno, Step::write);
    return true;
}

int FileWriter::commit()
{
    if (error_ || committed_)
        return error_;
    if ((options_ & kSync) && file_ops::fsync(fd_) != 0) {
        fail(errno, Step::write);
        return error_;
    }
    if (const int err = name_it()) {
        fail(err, Step::name);
        return error_;
    }
    committed_ = true;
    return 0;
}

// A new file takes its name at once (linkat never replaces a file already
// there, not even one that came meanwhile); a replacing one takes a free name
// beside the file and is renamed over it.
int FileWriter::name_it()
{
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    if (!exists_)
        return file_ops::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target_.c_str(),
                                AT_SYMLINK_FOLLOW) == 0
                   ? 0
                   : errno;
    std::random_device seed;
    std::minstd_rand pick(seed());
    std::uniform_int_distribution<std::size_t> letter(0, sizeof kNameLetters - 2);
    std::string named;
    for (int i = 0;; ++i) {
        if (i == kNameTries)
            return EEXIST;
        named = target_ + kTempSuffix;
        for (std::size_t at = target_.size() + 1; at < named.size(); ++at)
            named[at] = kNameLetters[letter(pick)];
        if (file_ops::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, named.c_str(), AT_SYMLINK_FOLLOW) ==
            0)
            break;
        if (errno != EEXIST)
            return errno;
    }
    if (file_ops::rename(named.c_str(), target_.c_str()) == 0)
        return 0;
    const int err = errno;
    // Named by linkat above, which never names a file already there.
    file_ops::unlink(named.c_str());
    return err;
}

int write_file(const std::string &path, const std::string &bytes, int options,
               std::string *owner_lost)
{
    FileWriter out(path, options);
    out.write(bytes);
    const int err = out.commit();
    if (owner_lost)
        *owner_lost = err ? std::string() : out.owner_lost();
    return err;
}

int write_file_like(const std::string &path, const std::string &bytes, const std::string &model)
{
    FileWriter out(path, FileWriter::kNoOption, model);
    out.write(bytes);
    return out.commit();
}

int move_file(const std::string &from, const std::string &path, std::string *owner_lost)
{
    std::string lost;
    if (!owner_lost)
        owner_lost = &lost;
    owner_lost->clear();
    const int in = file_ops::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (in < 0)
        return errno == ELOOP ? EINVAL : errno;
    const FdCloser closer(in);
    struct stat st;
    if (fstat(in, &st) != 0)
        return errno;
    if (!S_ISREG(st.st_mode))
        return EINVAL;
    std::string target;
    bool exists = false;
    struct stat old;
    if (const int err = judge(path, target, exists, old))
        return err;
    if (exists ? !take_place_of(in, old, lost) : !take_folder_owner(in, target))
        return errno;
    if (file_ops::rename(from.c_str(), target.c_str()) == 0) {
        *owner_lost = lost;
        return 0;
    }
    if (errno != EXDEV)
        return errno;
    FileWriter out(target);
    char piece[kCopyPiece];
    ssize_t got;
    while ((got = file_ops::read(in, piece, sizeof piece)) > 0 || (got < 0 && errno == EINTR))
        if (got > 0 && !out.write(piece, static_cast<std::size_t>(got)))
            break;
    if (got < 0)
        return errno;
    if (const int err = out.commit())
        return err;
    *owner_lost = out.owner_lost();
    file_ops::unlink(from.c_str());
    return 0;
}

int write_refusal(const std::string &path)
{
    std::string target;
    bool exists = false;
    struct stat st;
    return judge(path, target, exists, st);
}

int create_file(std::string &name, std::initializer_list<std::string_view> pieces)
{
    std::string made = name;
    const int fd = file_ops::mkstemp(&made[0]);
    if (fd < 0)
        return errno;
    bool written = take_folder_owner(fd, made);
    for (std::string_view piece : pieces)
        written = written && write_all(fd, piece.data(), piece.size());
    const int err = written ? 0 : errno;
    if (file_ops::close(fd) != 0 || err) {
        const int why = err ? err : errno;
        // Made just now by mkstemp, which never opens a file already there.
        file_ops::unlink(made.c_str());
        return why;
    }
    name = made;
    return 0;
}
