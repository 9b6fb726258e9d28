#pragma once
// Whether a process, or every process of a group, has ended, waiting for it up
// to a generous bound. The test's process takes on the orphans of the engine,
// so that one that ended is collected here whatever the system's first
// process does with them.

#include <cerrno>
#include <csignal>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>

inline void adopt_orphans()
{
    prctl(PR_SET_CHILD_SUBREAPER, 1);
}

// `who` as kill() takes it: a process id, or minus a group's id.
inline bool all_end(pid_t who)
{
    // 600 s at 10 ms: for a hang only, far beyond a stop's 2 s grace on a loaded machine.
    constexpr int kSteps = 60000;
    for (int i = 0; i < kSteps; ++i) {
        while (waitpid(who, nullptr, WNOHANG) > 0) {
        }
        if (::kill(who, 0) == -1 && errno == ESRCH)
            return true;
        timespec step{0, 10 * 1000 * 1000};
        nanosleep(&step, nullptr);
    }
    return false;
}
