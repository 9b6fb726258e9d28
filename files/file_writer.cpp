#include "file_writer.h"
#include "file_ops.h"
#include "file_place.h"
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
constexpr std::size_t kCopyPiece = 65536;

// Puts random letters and digits in place of the last `count` characters of
// each of `names`, the same in each.
void pick_letters(std::size_t count, std::initializer_list<std::string *> names)
{
    static thread_local std::minstd_rand pick{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> letter(0, sizeof kNameLetters - 2);
    std::string letters(count, ' ');
    for (char &c : letters)
        c = kNameLetters[letter(pick)];
    for (std::string *name : names)
        name->replace(name->size() - count, count, letters);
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
int judge(const std::string &path, Place &place, bool &exists, struct stat &st)
{
    if (const int err = find_place(path, true, place))
        return err;
    const int folder = place.folder.get();
    if (fstatat(folder, place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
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
    return faccessat(folder, place.name.c_str(), W_OK, 0) == 0 ? 0 : errno;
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

bool take_folder_owner(int fd, int folder)
{
    struct stat up;
    if (fstat(folder, &up) != 0)
        return file_ops::fchmod(fd, kPrivateMode) == 0;
    up.st_mode = kPrivateMode;
    std::string lost; // a new file has no owner of its own to lose
    return take_place_of(fd, up, lost);
}

std::string link_target(const std::string &path)
{
    Place place;
    const int err = find_place(path, true, place);
    if (err)
        errno = err;
    if (err == 0 || err == ENOENT) // a folder not there yet holds no links
        return place.path;
    return std::string();
}

FileWriter::FileWriter(const std::string &path, int options) : path_(path), options_(options)
{
    struct stat old;
    if (const int err = judge(path, place_, exists_, old)) {
        fail(err, Step::create);
        return;
    }
    // Unnamed until commit, so that a write cut short, even by a kill, leaves
    // nothing behind.
    const int folder = place_.folder.get();
    fd_ = file_ops::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, kPrivateMode);
    if (fd_ < 0) {
        fail(errno, Step::create);
        return;
    }
    if (exists_ ? !take_place_of(fd_, old, owner_lost_) : !take_folder_owner(fd_, folder))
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
    const int folder = place_.folder.get();
    const std::string &name = place_.name;
    if (!exists_)
        return file_ops::linkat(AT_FDCWD, self.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) ==
                       0
                   ? 0
                   : errno;
    std::string named = name + kTempSuffix;
    for (int i = 0;; ++i) {
        if (i == kNameTries)
            return EEXIST;
        pick_letters(sizeof kTempSuffix - 2, {&named});
        if (file_ops::linkat(AT_FDCWD, self.c_str(), folder, named.c_str(), AT_SYMLINK_FOLLOW) == 0)
            break;
        if (errno != EEXIST)
            return errno;
    }
    if (file_ops::renameat(folder, named.c_str(), folder, name.c_str()) == 0)
        return 0;
    const int err = errno;
    // Named by linkat above, which never names a file already there.
    file_ops::unlinkat(folder, named.c_str(), 0);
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
    Place source;
    if (const int err = find_place(from, false, source))
        return err;
    const int in = file_ops::openat(source.folder.get(), source.name.c_str(),
                                    O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (in < 0)
        return errno == ELOOP ? EINVAL : errno;
    const FdCloser closer(in);
    struct stat st;
    if (fstat(in, &st) != 0)
        return errno;
    if (!S_ISREG(st.st_mode))
        return EINVAL;
    Place place;
    bool exists = false;
    struct stat old;
    if (const int err = judge(path, place, exists, old))
        return err;
    if (exists ? !take_place_of(in, old, lost) : !take_folder_owner(in, place.folder.get()))
        return errno;
    if (file_ops::renameat(source.folder.get(), source.name.c_str(), place.folder.get(),
                           place.name.c_str()) == 0) {
        *owner_lost = lost;
        return 0;
    }
    if (errno != EXDEV)
        return errno;
    FileWriter out(place.path);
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
    file_ops::unlinkat(source.folder.get(), source.name.c_str(), 0);
    return 0;
}

int write_refusal(const std::string &path)
{
    Place place;
    bool exists = false;
    struct stat st;
    return judge(path, place, exists, st);
}

int create_file(std::string &name, std::initializer_list<std::string_view> pieces)
{
    static const char kPattern[] = "XXXXXX";
    const std::size_t letters = sizeof kPattern - 1;
    if (name.size() < letters || name.compare(name.size() - letters, letters, kPattern) != 0)
        return EINVAL;
    Place place;
    if (const int err = find_place(name, false, place))
        return err;
    if (place.name.size() < letters)
        return EINVAL;
    const int folder = place.folder.get();
    int fd = -1;
    for (int i = 0; fd < 0; ++i) {
        if (i == kNameTries)
            return EEXIST;
        pick_letters(letters, {&place.name, &place.path});
        fd = file_ops::openat(folder, place.name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC,
                              kPrivateMode);
        if (fd < 0 && errno != EEXIST)
            return errno;
    }
    bool written = take_folder_owner(fd, folder);
    for (std::string_view piece : pieces)
        written = written && write_all(fd, piece.data(), piece.size());
    const int err = written ? 0 : errno;
    if (file_ops::close(fd) != 0 || err) {
        const int why = err ? err : errno;
        // Made just now with O_EXCL, which never opens a file already there.
        file_ops::unlinkat(folder, place.name.c_str(), 0);
        return why;
    }
    name = place.path;
    return 0;
}
