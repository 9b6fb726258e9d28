// The drivers of the commands that need only the profile: making one, and
// importing an mbox file into one of its mailboxes.

#include "HostSession.h"

#include "Mailbox.h"

#include <ostream>

bool HostSession::init(const std::string &folder)
{
    std::string error;
    if (Profile(folder).create(&error))
        return true;
    err_ << "ems-host: " << error << "\n";
    return false;
}

bool HostSession::importMbox(const std::string &mbox, const std::string &mailbox)
{
    std::string error;
    std::string path;
    std::size_t count = 0;
    if (!profile_.exists()) {
        err_ << "ems-host: no host profile in " << profile_.root() << "\n";
        return false;
    }
    if (!profile_.mailboxFor(mailbox, &path, &error) ||
        !Mailbox(path).importMbox(mbox, &count, &error)) {
        err_ << "ems-host: " << error << "\n";
        return false;
    }
    out_ << count << "\t" << mailbox << "\n";
    return true;
}
