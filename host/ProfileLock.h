#pragma once
// The host's hold on one profile for its whole run, as a browser holds its
// profile: a write lock of an open file description (fcntl F_OFD_SETLK) on the
// profile's lock file, which the kernel releases when the process ends,
// however it ends. The holder writes its process id in the file, for a second
// run to name it. The file is left in place after the run: the lock, not the
// file, says that a profile is in use.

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

    int fd_ = -1;
};
