#pragma once
// The host's hold on one profile for its whole run, as a browser holds its
// profile: an exclusive lock (flock) of an open file description of the
// profile folder itself, which the kernel releases when the process ends,
// however it ends, and which no removal of a file in the folder can undo. The
// holder writes its process id in the profile's lock file, for a second run
// to name it; the file is left in place after the run: the lock, not the file,
// says that a profile is in use.

#include <string>

class Profile;

class ProfileLock
{
public:
    ProfileLock() = default;
    ~ProfileLock();
    ProfileLock(const ProfileLock &) = delete;
    ProfileLock &operator=(const ProfileLock &) = delete;

    // Takes the profile until this lock goes; false with a one-line reason,
    // naming the process that holds it, when it is in use or cannot be locked.
    bool take(const Profile &profile, std::string *error);

private:
    void release();

    int fd_ = -1; // the profile folder
};
