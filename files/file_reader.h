#pragma once
// The one way the plug-in reads a file whole, beside the one writer.
//
// - Only a regular file is read. A folder, FIFO, device or socket is refused
//   with its reason, and the open never waits on one (a FIFO without a writer
//   would hold the host; a device may never end).
// - A file is read only up to the bound of its kind (the table below). A larger
//   one is refused (EFBIG) before a byte of it is held, unless its kind takes
//   only its first bytes, which are then all that is read.
// - Every failure answers the system's error number and a reason a person can
//   read, so that the caller can log it and take its fallback.

#include <cstddef>
#include <string>

#include <sys/types.h>

#include "stdio_file.h"

// What a kind of file may hold, and why that much.
struct ReadBound {
    const char *kind; // names the file in a reason: "settings file"
    std::size_t max_bytes;
    // True where only the first max_bytes mean anything: the rest is left unread
    // rather than refused.
    bool first_bytes_only;
    const char *why;
};

// Every bound, each with its reason (file_reader.cpp holds the figures).
namespace read_bounds
{
extern const ReadBound settings;        // Brevane.ini, Default.ini
extern const ReadBound statistics;      // stats.db
extern const ReadBound filter_template; // eufilt.txt
extern const ReadBound host_filters;    // the host's filter file
extern const ReadBound address_book;    // the host's nicknames files
extern const ReadBound resource_file;   // sidecars: the host's settings, tables of contents
extern const ReadBound older_prefs;     // the older engine's user_prefs
extern const ReadBound page;            // the wizard's pages
extern const ReadBound message;         // a message file the host hands over
extern const ReadBound mailbox;         // a mailbox read line by line for training
extern const ReadBound database;        // the engine's token databases
extern const ReadBound bundle_info;     // a bundle's Contents/Info.plist
extern const ReadBound icon_file;       // an .icns file
extern const ReadBound mailbox_by_toc;  // a mailbox read where its table of contents says
} // namespace read_bounds

// A file opened for reading once it passed the checks of its kind and bound.
class FileReader
{
public:
    FileReader(const std::string &path, const ReadBound &bound);
    ~FileReader();
    FileReader(const FileReader &) = delete;
    FileReader &operator=(const FileReader &) = delete;

    // 0 while the file may be read, else the system's error number: ENOENT,
    // EACCES, ... as the open gave it; EISDIR for a folder; EINVAL for a FIFO,
    // device or socket; EFBIG for a file larger than its bound; EIO and the like
    // for a read that failed.
    int error() const { return error_; }
    // The file is larger than its bound: judged by the reader, never an EFBIG
    // that the system answered to a read.
    bool too_large() const { return over_bound_; }
    // Why the file cannot be read, for a log line or a message ("it is a FIFO").
    const std::string &why() const { return why_; }
    // The file's size when it was opened, 0 when it could not be.
    std::size_t size() const { return size_; }

    // The file's bytes, within its bound. Answers 0 or the error (also error()).
    int read_all(std::string &bytes);

    // The open file as a stdio stream for a reader of lines, once the checks
    // passed (null otherwise); the reader gives it up. The stream ends at the
    // bound as read_all does, for a file that grows while it is read: at
    // end of file for a kind read by its first bytes, else with an error
    // (ferror(), errno EFBIG) once a byte past the bound is there. It may be
    // sought in; nothing past the bound is read wherever it is sought.
    FilePtr stdio();

private:
    int fail(int err, const std::string &why);
    int fail_over_bound(std::size_t size);

    std::string path_;
    const ReadBound &bound_;
    int fd_ = -1;
    std::size_t size_ = 0;
    int error_ = 0;
    bool over_bound_ = false;
    std::string why_;
};

// What a file of that mode is, in words for a reason: "a FIFO", "a folder".
const char *file_kind(mode_t mode);

// Reads the whole file at `path` within `bound` into `bytes`. Answers 0, or the
// system's error number with `why` (when given) saying it in words, and
// `too_large` (when given) whether the file was larger than its bound.
int read_file(const std::string &path, const ReadBound &bound, std::string &bytes,
              std::string *why = nullptr, bool *too_large = nullptr);
