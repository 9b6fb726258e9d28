#include "file_writer.h"
#include "write_all.h"

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// The name a finished replacement takes beside the file before its rename
// over it: the file's name, a point and six letters or digits.
const char kTempSuffix[] = ".XXXXXX";
const char kNameLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
const int kNameTries = 100;
// The plug-in's files hold mail addresses, rules and counts: the owner's alone.
const mode_t kPrivateMode = 0600;
constexpr int kMaxLinks = 40; // as the system's own limit on a path's links
constexpr std::size_t kCopyPiece = 65536;

// Keeps the first failure's errno across the clean-up that follows it.
class SavedErrno
{
public:
    SavedErrno() : err_(errno) {}
    ~SavedErrno() { errno = err_; }

private:
    int err_;
};

std::string folder_of(const std::string &path)
{
    const std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
}

std::string fd_path(int fd)
{
    return "/proc/self/fd/" + std::to_string(fd);
}

// What stands at the end of the links, and whether it may be replaced: only a
// regular file, and not one its owner made read-only (no write permission for
// anyone) even for a user whom the system would let write it, as the rename
// that replaces it asks only the folder. 0 when the file may be written.
int judge(const std::string &path, std::string &target, bool &exists, mode_t &mode)
{
    target = link_target(path);
    if (target.empty())
        return errno ? errno : ELOOP;
    struct stat st;
    if (lstat(target.c_str(), &st) != 0) {
        exists = false;
        return errno == ENOENT ? 0 : errno;
    }
    exists = true;
    mode = st.st_mode & 07777;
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

} // namespace

std::string link_target(const std::string &path)
{
    namespace fs = std::filesystem;
    fs::path p = path;
    for (int links = 0;; ++links) {
        std::error_code ec;
        if (!fs::is_symlink(p, ec))
            return p.string();
        if (links == kMaxLinks) {
            errno = ELOOP;
            return std::string();
        }
        const fs::path to = fs::read_symlink(p, ec);
        if (ec) {
            errno = ec.value();
            return std::string();
        }
        p = to.is_absolute() ? to : p.parent_path() / to;
    }
}

FileWriter::FileWriter(const std::string &path, int options) : path_(path), options_(options)
{
    mode_t mode = kPrivateMode;
    if (const int err = judge(path, target_, exists_, mode)) {
        fail(err, Step::create);
        return;
    }
    mode_ = exists_ ? mode : kPrivateMode;
    if (!open_unnamed() && !open_beside())
        return;
    if (fchmod(fd_, mode_) != 0)
        fail(errno, Step::create);
}

FileWriter::~FileWriter()
{
    SavedErrno keep;
    if (fd_ >= 0)
        close(fd_);
    // Made by mkstemp in open_beside, which never opens a file already there.
    if (!temp_.empty())
        unlink(temp_.c_str());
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

// An unnamed file in the target's folder, named later through /proc: a write
// cut short, even by a kill, leaves nothing behind.
bool FileWriter::open_unnamed()
{
    fd_ = open(folder_of(target_).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, kPrivateMode);
    if (fd_ < 0)
        return false;
    // Without /proc it could never be named.
    if (access(fd_path(fd_).c_str(), F_OK) != 0) {
        close(fd_);
        fd_ = -1;
        return false;
    }
    unnamed_ = true;
    return true;
}

// Where the file system has no unnamed files: a fresh name beside the file.
bool FileWriter::open_beside()
{
    std::string temp = target_ + kTempSuffix;
    fd_ = mkstemp(&temp[0]);
    if (fd_ < 0)
        return fail(errno, Step::create);
    temp_ = temp;
    return true;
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
    int err = (options_ & kSync) && fsync(fd_) != 0 ? errno : 0;
    if (!err && !unnamed_)
        err = close_beside();
    if (err) {
        fail(err, Step::write);
        return error_;
    }
    if ((err = unnamed_ ? name_unnamed() : name_beside())) {
        fail(err, Step::name);
        return error_;
    }
    committed_ = true;
    return 0;
}

// A new file takes its name at once (linkat never replaces a file already
// there); a replacing one takes a free name beside the file and is renamed
// over it.
int FileWriter::name_unnamed()
{
    const std::string self = fd_path(fd_);
    if (!exists_)
        return linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target_.c_str(), AT_SYMLINK_FOLLOW) == 0
                   ? 0
                   : errno;
    // The name needs no secrecy, as linkat never takes one in use: the clock and
    // the process pick it.
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    std::minstd_rand pick(static_cast<std::minstd_rand::result_type>(now ^ getpid()));
    std::uniform_int_distribution<size_t> letter(0, sizeof kNameLetters - 2);
    std::string named;
    for (int i = 0;; ++i) {
        if (i == kNameTries)
            return EEXIST;
        named = target_ + kTempSuffix;
        for (size_t at = target_.size() + 1; at < named.size(); ++at)
            named[at] = kNameLetters[letter(pick)];
        if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, named.c_str(), AT_SYMLINK_FOLLOW) == 0)
            break;
        if (errno != EEXIST)
            return errno;
    }
    if (rename(named.c_str(), target_.c_str()) == 0)
        return 0;
    const int err = errno;
    // Named by linkat above, which never names a file already there.
    unlink(named.c_str());
    return err;
}

// A close can be the first to report that the text did not reach the disk.
int FileWriter::close_beside()
{
    const int fd = fd_;
    fd_ = -1;
    return close(fd) == 0 ? 0 : errno;
}

int FileWriter::name_beside()
{
    if (exists_)
        return rename(temp_.c_str(), target_.c_str()) == 0 ? (temp_.clear(), 0) : errno;
    // A new file never takes the place of one that came meanwhile.
    if (link(temp_.c_str(), target_.c_str()) != 0)
        return errno;
    unlink(temp_.c_str());
    temp_.clear();
    return 0;
}

int write_file(const std::string &path, const std::string &bytes, int options)
{
    FileWriter out(path, options);
    out.write(bytes);
    return out.commit();
}

int move_file(const std::string &from, const std::string &path)
{
    struct stat st;
    if (lstat(from.c_str(), &st) != 0)
        return errno;
    if (!S_ISREG(st.st_mode))
        return EINVAL;
    std::string target;
    bool exists = false;
    mode_t mode = kPrivateMode;
    if (const int err = judge(path, target, exists, mode))
        return err;
    if (chmod(from.c_str(), exists ? mode : kPrivateMode) != 0)
        return errno;
    if (rename(from.c_str(), target.c_str()) == 0)
        return 0;
    if (errno != EXDEV)
        return errno;
    const int in = open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0)
        return errno;
    FileWriter out(target);
    char piece[kCopyPiece];
    ssize_t got;
    while ((got = read(in, piece, sizeof piece)) > 0 || (got < 0 && errno == EINTR))
        if (got > 0 && !out.write(piece, static_cast<std::size_t>(got)))
            break;
    const int read_error = got < 0 ? errno : 0;
    close(in);
    if (read_error)
        return read_error;
    if (const int err = out.commit())
        return err;
    unlink(from.c_str());
    return 0;
}

int write_refusal(const std::string &path)
{
    std::string target;
    bool exists = false;
    mode_t mode = 0;
    return judge(path, target, exists, mode);
}
