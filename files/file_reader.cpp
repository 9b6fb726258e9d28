#include "file_reader.h"
#include "file_faults.h"
#include "file_ops.h"
#include "file_place.h"
#include "settings_caps.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace read_bounds
{
namespace
{
constexpr std::size_t kMiB = std::size_t(1) << 20;
using settings_caps::kRuleLists;
using settings_caps::kRulesPerList;
} // namespace

// The bounds, each with its reason. A file within its bound is read whole; a
// larger one is no file of that kind that the plug-in or the host wrote.
const ReadBound settings{
    "settings file", settings_caps::kMaxFileBytes, false,
    "eight rule lists of 10,000 lines, each its number, \"=\", a rule of 1,023 bytes written "
    "as up to three bytes each, and a line feed, and a megabyte for the other settings"};
const ReadBound statistics{"statistics file", 4 * kMiB, false,
                           "one line per day for a century, each at most 105 characters "
                           "(a signed and four unsigned 64-bit numbers)"};
const ReadBound filter_template{"filter template", 10239, true,
                                "only its first 10,239 bytes replace the built-in rules"};
const ReadBound host_filters{"host filter file", 16 * kMiB, false,
                             "some 40,000 of the host's filter rules at 400 bytes each"};
const ReadBound address_book{"address book", 64 * kMiB, false,
                             "some 300,000 nicknames at 200 bytes each"};
const ReadBound resource_file{"resource file", 64 * kMiB, false,
                              "a resource fork addresses its data in 24 bits (16 MB); its "
                              "map and the sidecar's other entries add less than as much again"};
const ReadBound older_prefs{"older preferences file", kRuleLists *kRulesPerList * 1024 + kMiB,
                            false,
                            "eight lists of 10,000 lines of at most 1,023 characters, and a "
                            "megabyte for the other preferences"};
const ReadBound page{"wizard page", kMiB, false,
                     "the shipped pages are a few kilobytes of text each"};
const ReadBound message{"message file", 512 * kMiB, false,
                        "the host holds a message in its arena of 512 MB"};
const ReadBound mailbox{"mailbox", 0x7fffffff, false,
                        "the host's table of contents places a message in it with a signed 32-bit "
                        "offset"};
const ReadBound mailbox_by_toc{"mailbox", 0xfffffffe, true,
                               "the host's table of contents places a message in it with a signed "
                               "32-bit offset and length: nothing past both is read"};
const ReadBound database{"token database", std::size_t(0x7fffffff) * 12, false,
                         "its bucket count is kept and rebuilt as a signed 32-bit number, and "
                         "a bucket is 12 bytes"};
const ReadBound bundle_info{"bundle information file", kMiB, true,
                            "the identifier is looked for in its first megabyte; a bundle's "
                            "own is a few kilobytes"};
const ReadBound icon_file{"icon file", 16 * kMiB, false,
                          "an icon family of every size up to 1024 by 1024 pixels, packed, "
                          "is a few megabytes"};
} // namespace read_bounds

namespace
{

constexpr std::size_t kReadPiece = 65536;

std::string size_reason(std::size_t size, const ReadBound &bound)
{
    return (size == 0 ? std::string("it is larger") : "it is " + std::to_string(size) + " bytes") +
           ", more than the " + std::to_string(bound.max_bytes) + " a " + bound.kind +
           " can hold (" + bound.why + ")";
}

// Whether the open file is one the kernel makes as it is read (its reported
// size says nothing of what a read gives), which no one wrote.
bool kernel_made(int fd)
{
    struct statfs fs;
    return fstatfs(fd, &fs) == 0 && (fs.f_type == PROC_SUPER_MAGIC || fs.f_type == SYSFS_MAGIC);
}

} // namespace

const char *file_kind(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    return "no regular file";
}

FileReader::FileReader(const std::string &path, const ReadBound &bound) : path_(path), bound_(bound)
{
    // Without blocking, so that a FIFO cannot hold the open; the kind is then
    // judged on what was opened, never on a name that may change meanwhile.
    if (file_faults::hit(file_faults::Op::open_to_read)) {
        fail(errno, std::strerror(errno));
        return;
    }
    // Links are followed as the house follows them, so that another user's
    // link cannot have a run of root's read what that user may not; the end
    // is opened where it was found, never through a link put there meanwhile.
    Place place;
    if (const int err = find_place(path, true, place)) {
        fail(err, std::strerror(err));
        return;
    }
    const int folder = place.folder.get();
    const char *name = place.name.c_str();
    fd_ = openat(folder, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW);
    if (fd_ < 0) {
        const int err = errno;
        struct stat st;
        // A socket cannot be opened at all; the open's own answer would not say so.
        if (err == ENXIO && fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISSOCK(st.st_mode))
            fail(EINVAL, std::string("it is ") + file_kind(st.st_mode));
        else
            fail(err, std::strerror(err));
        return;
    }
    struct stat st;
    if (fstat(fd_, &st) != 0) {
        fail(errno, std::strerror(errno));
        return;
    }
    if (!S_ISREG(st.st_mode)) {
        fail(S_ISDIR(st.st_mode) ? EISDIR : EINVAL, std::string("it is ") + file_kind(st.st_mode));
        return;
    }
    if (kernel_made(fd_)) {
        fail(EINVAL, "it is a file the kernel makes, not one written");
        return;
    }
    const std::size_t size = static_cast<std::size_t>(st.st_size);
    if (size > bound.max_bytes && !bound.first_bytes_only) {
        fail_over_bound(size);
        return;
    }
    // A regular file never blocks; reads of it go on as any other.
    const int flags = fcntl(fd_, F_GETFL);
    if (flags < 0 || fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != 0)
        fail(errno, std::strerror(errno));
    else
        size_ = size;
}

FileReader::~FileReader()
{
    if (fd_ >= 0)
        close(fd_);
}

int FileReader::fail(int err, const std::string &why)
{
    error_ = err;
    why_ = why;
    errno = err;
    return err;
}

int FileReader::fail_over_bound(std::size_t size)
{
    over_bound_ = true;
    return fail(EFBIG, size_reason(size, bound_));
}

int FileReader::read_all(std::string &bytes)
{
    bytes.clear();
    if (error_)
        return errno = error_;
    const std::size_t limit = bound_.max_bytes;
    // One byte past the bound tells a file that grew since it was judged.
    const std::size_t most = bound_.first_bytes_only ? limit : limit + 1;
    // Read straight into the bytes, first as many as the file held at open
    // and one more (room for the byte that tells its end), then in growing
    // pieces while it grows; a read may give fewer bytes than asked.
    bytes.resize(std::min(size_ + 1, most));
    std::size_t used = 0;
    while (used < most) {
        if (used == bytes.size())
            bytes.resize(std::min(most, used + std::max(used, kReadPiece)));
        const ssize_t n = file_ops::read(fd_, &bytes[used], bytes.size() - used);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int err = errno;
            std::string().swap(bytes);
            return fail(err, std::strerror(err));
        }
        if (n == 0)
            break;
        used += static_cast<std::size_t>(n);
    }
    if (used > limit) {
        std::string().swap(bytes);
        return fail_over_bound(0);
    }
    bytes.resize(used);
    return 0;
}

namespace
{

// The open file behind a stream that stops at the bound: a file that grows
// while it is read is read no further than one that was that large at open.
// Its reads are the layer's, as read_all's are.
struct BoundedFile {
    int fd;
    std::size_t bound;
    std::size_t left; // bytes that may still be read
    bool first_bytes_only;
    std::vector<char> buffer = std::vector<char>(kReadPiece); // the stream's, freed with it
};

ssize_t read_piece(int fd, char *data, std::size_t size)
{
    for (;;) {
        const ssize_t n = file_ops::read(fd, data, size);
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

ssize_t read_bounded(void *cookie, char *buf, std::size_t size)
{
    BoundedFile &file = *static_cast<BoundedFile *>(cookie);
    if (file.left == 0) {
        if (file.first_bytes_only)
            return 0;
        // One byte past the bound tells a file that grew from one that ends there.
        char past;
        const ssize_t n = read_piece(file.fd, &past, 1);
        if (n == 0)
            return 0;
        errno = n < 0 ? errno : EFBIG;
        return -1;
    }
    const ssize_t n = read_piece(file.fd, buf, std::min(size, file.left));
    if (n > 0)
        file.left -= static_cast<std::size_t>(n);
    return n;
}

// A seek within the file; what may be read after it is what the bound leaves
// from there.
int seek_bounded(void *cookie, off64_t *offset, int whence)
{
    BoundedFile &file = *static_cast<BoundedFile *>(cookie);
    const off64_t at = lseek64(file.fd, *offset, whence);
    if (at < 0)
        return -1;
    *offset = at;
    const std::size_t from = static_cast<std::size_t>(at);
    file.left = from >= file.bound ? 0 : file.bound - from;
    return 0;
}

int close_bounded(void *cookie)
{
    BoundedFile *file = static_cast<BoundedFile *>(cookie);
    const int answer = close(file->fd);
    delete file;
    return answer;
}

} // namespace

FilePtr FileReader::stdio()
{
    if (error_ || fd_ < 0)
        return FilePtr();
    auto *file = new BoundedFile{fd_, bound_.max_bytes, bound_.max_bytes, bound_.first_bytes_only};
    cookie_io_functions_t io{};
    io.read = read_bounded;
    io.seek = seek_bounded;
    io.close = close_bounded;
    FILE *f = fopencookie(file, "rb", io);
    if (!f) {
        delete file;
        fail(errno, std::strerror(errno));
        return FilePtr();
    }
    // Read in the pieces read_all reads in, not stdio's few kilobytes: each
    // read is a system call, and a database is megabytes. (Given no buffer,
    // glibc would take its own size.)
    setvbuf(f, file->buffer.data(), _IOFBF, file->buffer.size());
    fd_ = -1;
    return FilePtr(f);
}

int read_file(const std::string &path, const ReadBound &bound, std::string &bytes, std::string *why,
              bool *too_large)
{
    FileReader reader(path, bound);
    const int err = reader.read_all(bytes);
    if (why)
        *why = reader.why();
    if (too_large)
        *too_large = reader.too_large();
    return errno = err;
}
