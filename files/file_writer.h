#pragma once
// The one way the house writes a whole file of its own. The new text goes into
// a fresh file beside the old one ("FILE.XXXXXX", made by mkstemp, the owner's
// alone) and takes the file's name by one rename only once it is complete, so
// a reader (or a crash, a full disk, a file-size limit) finds either the old
// file whole or the new one whole, never a mix.
//
// - A symbolic link is followed to the regular file it leads to, and that file
//   is written: the link stays. A link loop, or more links than the system
//   follows, is refused (ELOOP).
// - Only a regular file is replaced: a folder (EISDIR) or a device, FIFO or
//   socket (EINVAL) at the place is left as it is.
// - A replaced file keeps its mode, and its owner and group as far as the
//   system lets the writer (all of them as root; the group when the writer is
//   a member of it): owner_kept() tells. A new one is the owner's alone (0600).
//   A file nobody may write (no write permission bit) is not replaced
//   (EACCES), even for a user whom the system lets replace it.
// - Every failure answers the system's error number (errno is set to it too),
//   so the caller can tell the user why; the old file is then untouched and the
//   temporary, the writer's own, is removed. Only a kill in the midst of a
//   write leaves it behind.

#include <cstddef>
#include <string>

// The file `path` names once its symbolic links are followed (a relative target
// from the link's folder), also when the last one points at nothing yet. Empty,
// with errno set, when the links cannot be followed to an end: a loop or more
// links than the system follows (ELOOP), or a link that cannot be read.
std::string link_target(const std::string &path);

// A whole file written in pieces. Nothing is named until commit(); an object
// destroyed before a successful commit leaves the old file (or none) as it was.
class FileWriter
{
public:
    enum Option {
        kNoOption = 0,
        // The text reaches the disk before it takes the name (fsync): for files
        // another program reads as soon as they change.
        kSync = 1,
    };

    explicit FileWriter(const std::string &path, int options = kNoOption);
    ~FileWriter();
    FileWriter(const FileWriter &) = delete;
    FileWriter &operator=(const FileWriter &) = delete;

    // Appends bytes to the new text; false once anything failed (error() says why).
    bool write(const char *data, std::size_t size);
    bool write(const std::string &bytes) { return write(bytes.data(), bytes.size()); }
    // Gives the new text the file's name. Answers 0, or the system's error number
    // of the first failure of the whole write.
    int commit();

    // The first failure's error number, 0 while all went well.
    int error() const { return error_; }
    // False when the system did not let the writer give the replacement the
    // old file's owner and group: the file is written, but now the writer's.
    bool owner_kept() const { return owner_kept_; }
    // The regular file that is written (the end of the path's links).
    const std::string &target() const { return target_; }

private:
    bool fail(int err);
    int name_it();

    std::string path_, target_, temp_;
    int options_;
    int fd_ = -1;
    int error_ = 0;
    bool exists_ = false; // a file is there to replace
    bool owner_kept_ = true;
    bool committed_ = false;
};

// Writes `bytes` as the whole text of the file at `path` through a FileWriter.
// Answers 0, or the system's error number.
int write_file(const std::string &path, const std::string &bytes,
               int options = FileWriter::kNoOption);

// Puts the finished file `from` (a regular file of the caller's own, such as a
// tool's output) in the place of the file at `path`, by the writer's rules:
// links followed, only a regular file replaced, its mode, owner and group kept
// (a new one 0600). One rename where it can; across file systems a copy through a
// FileWriter, after which `from` is removed. Answers 0, or the system's error
// number (EINVAL when `from` is no regular file); `from` then stays.
int move_file(const std::string &from, const std::string &path);

// Why a write of the file at `path` would be refused before anything is written
// (its links, its kind, its permission), as the system's error number; 0 when
// nothing stands in its way that can be seen beforehand.
int write_refusal(const std::string &path);
