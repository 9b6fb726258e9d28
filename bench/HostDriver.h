#pragma once
// ems-host in one session, driven as a user's host would drive the plug-in:
// Junk / Not Junk marks and junk scores, one command line at a time.

#include <map>
#include <string>
#include <vector>

#include "ChildProcess.h"

class HostDriver
{
public:
    // Starts "ems-host --profile P --bundle B --host-version 7 session"; false
    // with a message.
    bool start(const std::string &ems_host, const std::string &bundle, const std::string &profile,
               const std::string &err_path, std::string *error);
    // Junk (`junk`) or Not Junk on one message; true when the plug-in answered 0
    // (within `timeout_ms`, -1: no limit).
    bool mark(const std::string &path, bool junk, int timeout_ms = -1);
    // Junk scores of `paths` in one command; a message the plug-in could not
    // score is missing from `scores`. False when the session broke.
    bool score(const std::vector<std::string> &paths, std::map<std::string, int> *scores);
    // The same, the answer lines ("N\tPATH") left unread, for a caller that
    // times the session and not its own bookkeeping.
    bool score(const std::vector<std::string> &paths, std::vector<std::string> *answers);
    // Adds the scores of such answer lines to `scores`.
    static void add_scores(const std::vector<std::string> &answers,
                           std::map<std::string, int> *scores);
    // Ends the session (the plug-in's shutdown included).
    void finish();
    // Ends it at once, for a session that stopped answering.
    void kill() { proc_.kill(); }
    pid_t pid() const { return proc_.pid(); }

private:
    // Reads the answer of "info" to its end, its first `already_read` lines
    // taken; false when the session broke.
    bool read_info(int already_read);

    ChildProcess proc_;
};
