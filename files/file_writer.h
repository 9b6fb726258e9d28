#pragma once
// The one way the house writes a whole file of its own. The new text goes into
// an unnamed file in the file's folder (O_TMPFILE, named through /proc) and
// takes the file's name only once it is complete, so a reader (or a crash, a
// full disk, a file-size limit, a kill) finds either the old file whole or the
// new one whole, never a mix, and nothing beside it. A file system without
// unnamed files refuses the write with the system's reason.
//
// - A symbolic link is followed to the regular file it leads to, and that file
//   is written: the link stays. A link loop, or more links than the system
//   follows, is refused (ELOOP); so is another user's link, of the file or of
//   a folder on its path, to what is not his (EACCES, see find_place). The
//   file is made and named relative to its folder's descriptor.
// - Only a regular file is replaced: a folder (EISDIR) or a device, FIFO or
//   socket (EINVAL) at the place is left as it is.
// - A replaced file keeps its mode, and its owner and group as far as the
//   system lets the writer (all of them as root; the group when the writer is
//   a member of it): owner_lost() tells. A new one is the owner's alone (0600),
//   and takes its folder's owner and group as far as the system lets the
//   writer (take_folder_owner).
//   A file nobody may write (no write permission bit) is not replaced
//   (EACCES), even for a user whom the system lets replace it.
// - Every failure answers the system's error number (errno is set to it too),
//   so the caller can tell the user why; the old file is then untouched, and
//   the name "FILE.XXXXXX" that a replacement takes beside the file before its
//   rename is removed again.

#include "file_place.h"

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

// The file `path` names once its symbolic links are followed (a relative target
// from the link's folder), also when the last one points at nothing yet or a
// folder on the way is not there yet. Empty, with errno set, when the links
// cannot be followed to an end: a loop or more links than the system follows
// (ELOOP), a link that cannot be read, or a link of another user's, of the
// file or of any folder on its path, that find_place refuses (EACCES), so that
// no one can lead the house to write, append to, rename or remove a file that
// he may not. A caller that uses the path afterwards by name has a window
// between; the house's own writes go through find_place's descriptor instead.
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
    // A new file that belongs with `model` (a sidecar with its file) takes the
    // model's mode, owner and group, as a replaced file keeps its own.
    FileWriter(const std::string &path, int options, const std::string &model);
    ~FileWriter();
    FileWriter(const FileWriter &) = delete;
    FileWriter &operator=(const FileWriter &) = delete;

    // Appends bytes to the new text; false once anything failed (error() says why).
    bool write(const char *data, std::size_t size);
    bool write(const std::string &bytes) { return write(bytes.data(), bytes.size()); }
    // Gives the new text the file's name. Answers 0, or the system's error number
    // of the first failure of the whole write.
    int commit();

    // Where a whole write can fail: making the new file, putting the text in it
    // (up to its last byte on the disk), or giving it the file's name.
    enum class Step { none, create, write, name };

    // The first failure's error number, 0 while all went well.
    int error() const { return error_; }
    // The step of the first failure, Step::none while all went well.
    Step failed_step() const { return failed_step_; }
    // What the system did not let the writer give the replacement of the old
    // file's owner and group, in words for a log line ("its owner nobody could
    // not be kept (Operation not permitted): it is now alice's"); empty when
    // both were kept. The file is written all the same, but now the writer's.
    const std::string &owner_lost() const { return owner_lost_; }
    // The regular file that is written (the end of the path's links).
    const std::string &target() const { return place_.path; }

private:
    bool fail(int err, Step step);
    int name_it();

    std::string path_;
    Place place_;
    int options_;
    int fd_ = -1;
    int error_ = 0;
    Step failed_step_ = Step::none;
    bool exists_ = false; // a file is there to replace
    std::string owner_lost_;
    bool committed_ = false;
};

// Writes `bytes` as the whole text of the file at `path` through a FileWriter.
// Answers 0, or the system's error number; `owner_lost`, when given, gets the
// writer's owner_lost() of a write that succeeded.
int write_file(const std::string &path, const std::string &bytes,
               int options = FileWriter::kNoOption, std::string *owner_lost = nullptr);
// The same for a file that belongs with `model` (see FileWriter).
int write_file_like(const std::string &path, const std::string &bytes, const std::string &model);

// Puts the finished file `from` (a regular file of the caller's own, such as a
// tool's output) in the place of the file at `path`, by the writer's rules:
// links followed, only a regular file replaced, its mode, owner and group kept
// (a new one 0600). One rename where it can; across file systems a copy through a
// FileWriter, after which `from` is removed. Answers 0, or the system's error
// number (EINVAL when `from` is no regular file); `from` then stays.
// `owner_lost`, when given, says what of the owner and group could not be kept,
// as FileWriter::owner_lost() does.
int move_file(const std::string &from, const std::string &path, std::string *owner_lost = nullptr);

// Why a write of the file at `path` would be refused before anything is written
// (its links, its kind, its permission), as the system's error number; 0 when
// nothing stands in its way that can be seen beforehand.
int write_refusal(const std::string &path);

// Makes a new file of a name no file had: `name` ends in "XXXXXX", which the
// letters of the name replace. It holds the pieces, the owner's alone (0600),
// with its folder's owner and group (take_folder_owner); a failure leaves
// nothing. Answers 0, or the system's error number.
int create_file(std::string &name, std::initializer_list<std::string_view> pieces);

// Gives the new file `fd` the owner and group of the open folder `folder` it
// was made in, as far as the system lets the maker (all of them as root; the
// group when the maker is a member of it), and the owner's mode alone (0600):
// what is made as root in a user's profile stays the user's to use. False,
// with errno set, only when a change failed for another reason.
bool take_folder_owner(int fd, int folder);
