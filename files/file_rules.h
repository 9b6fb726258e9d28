#pragma once
// The rules every file of the house is written by, each stated once.

#include <sys/types.h>

// A file the house makes holds mail, addresses, rules or counts: it is the
// owner's alone until an existing file's mode says otherwise.
constexpr mode_t kPrivateMode = 0600;

// A descriptor closed when its scope ends.
class FdCloser
{
public:
    explicit FdCloser(int fd) : fd_(fd) {}
    ~FdCloser();
    FdCloser(const FdCloser &) = delete;
    FdCloser &operator=(const FdCloser &) = delete;

private:
    int fd_;
};

#include <cstdio>
#include <string>

// Why the file at `path` is not the house's own to rename or remove, as the
// system's error number: only a regular file of that very name is (a link is
// never followed there: ELOOP; a folder EISDIR; a device, FIFO or socket
// EINVAL), and only one of the user the house runs as or of its folder's
// owner (EPERM). 0 when it is its own, ENOENT when nothing is there. The
// folders on the way are reached by find_place (file_place.h), and a change
// is made relative to the folder's descriptor. Writes follow links instead
// (file_writer.h): the link stays, its file changes.
int own_file(const std::string &path);

// Removes the house's own file at `path`; 0 also when nothing was there, else
// the system's error number (the file then stays).
int remove_file(const std::string &path);

// Gives the house's own file at `from` the name `to`, replacing there only a
// file of its own, never a link, folder or device, nor a file that came there
// meanwhile when there was none. 0, or the system's error number; both names
// then stay as they were.
int rename_file(const std::string &from, const std::string &to);

// The names set_aside tries: "FILE" + tag, then tag + "-2" up to tag + "-100".
constexpr int kMaxSetAside = 100;

// What set_aside does when every name of its series is taken.
enum class WhenAllTaken { keep, replace_last };

// Gives the house's own file at `path` (as rename_file judges it) the first
// name beside it, of the series of `tag`, that nothing stands at (a link to
// nothing counts), so that a file the house cannot use is kept rather than
// removed. When every name is taken the file stays (EEXIST), or with
// replace_last takes the last name where that is a file of the house's own.
// 0 with `aside` set, or the system's error number; the file then stays.
int set_aside(const std::string &path, const std::string &tag, std::string &aside,
              WhenAllTaken when_all_taken = WhenAllTaken::keep);

// Opens a file of the house's own to append to, as fopen does with mode "ab" or
// "a+b" (anything else fails with EINVAL): links followed as link_target
// follows them (another user's link to a file not his: EACCES), only a regular file
// opened (a folder, device or FIFO is refused), a new one the owner's alone
// (0600) with its folder's owner and group (take_folder_owner), an existing
// one keeps its mode. Null with errno set when refused.
std::FILE *open_append(const std::string &path, const char *mode);

// Makes the folder `path` and its missing parents, one folder at a time from
// the one before, its links judged as find_place judges them (file_place.h).
// Each new one takes the owner and group of the folder it is made in, as far
// as the system lets the maker (as take_folder_owner gives a new file its
// folder's). 0, also when the folder was there; else the system's error number
// (EEXIST when something else stands at its place).
int make_folders(const std::string &path);

// Makes the one folder `path` (its parent must be there) as mkdir does, with
// the owner and group of the folder it is made in, as make_folders does. 0, or
// -1 with errno set as mkdir sets it.
int make_folder(const std::string &path, mode_t mode);
