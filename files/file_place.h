#pragma once
// Where a file of a path is, reached without a window between the judging of
// its links and their use: the folder that holds it, open, and its name in
// that folder. Every component of the path is opened from the one before it
// without following links; a link on the way is read from the link itself and
// followed only when it is the running user's or root's, or its owner owns
// what it leads to (a folder in the middle of the path, the file at the end or,
// for a file not there yet, the folder it would be made in). Anyone else's
// link is refused (EACCES), so that no link, of a folder or of the file, can
// lead the house to write, rename or remove what its owner may not. In a
// sticky folder that anyone may write, such as /tmp, a link is moreover
// followed only when it is the running user's or the folder owner's, as the
// system's own guard of links has it.

#include <string>

#include <sys/types.h>

// A descriptor of the walk, closed when its owner goes.
class WalkFd
{
public:
    explicit WalkFd(int fd = -1) : fd_(fd) {}
    ~WalkFd();
    WalkFd(WalkFd &&other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    WalkFd &operator=(WalkFd &&other) noexcept;
    WalkFd(const WalkFd &) = delete;
    WalkFd &operator=(const WalkFd &) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// A file's folder, open, and its name there, with the path it was reached by
// once its links are followed (for what is shown to the user).
struct Place {
    WalkFd folder;
    std::string name;
    std::string path;
};

// Reaches the place of `path`, following a link at its end too when
// `follow_last` (else the name is that of the link itself); a path that ends
// in a slash names a folder, reached as the folder "." of itself. 0, or the
// system's error number: ELOOP for a loop or more links than the system
// follows, EACCES for a link of another user's, ENOENT or ENOTDIR for a folder
// that is not there; `place.path` is then the path as far as it was followed,
// with the rest of it as given.
int find_place(const std::string &path, bool follow_last, Place &place);

// Opens the folder `path` by the same rule, for use by descriptor (an O_PATH
// descriptor, or -1 with errno set).
WalkFd open_folder(const std::string &path);

// Gives the entry `name` just made in the folder `folder` the folder's owner
// and group, as far as the system lets the maker, without following a link
// put there meanwhile.
void take_owner_at(int folder, const std::string &name);
