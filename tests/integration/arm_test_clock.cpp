// Linked into the test build of ems-host only: holds the test clock from the
// environment before main runs, so that the delays the run takes pass at once.
//
//   BREVANE_HOLD_CLOCK=1           the clock is held; SIGUSR1 then lets every
//                                  later time-out pass at once, and the run
//                                  says so on standard error
//   BREVANE_CLOCK_ASKED_TO=PATH    what the held clock was asked for
//                                  (test_clock::asked) is written to PATH at exit

#include "test_clock.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

namespace
{

constexpr char kPassing[] = "test clock: time-outs pass\n";

void let_timeouts_pass(int)
{
    test_clock::let_timeouts_pass(true);
    ssize_t ignored = write(STDERR_FILENO, kPassing, sizeof kPassing - 1);
    (void)ignored;
}

void write_asked()
{
    const char *to = std::getenv("BREVANE_CLOCK_ASKED_TO");
    if (!to)
        return;
    // Outside the file layer on purpose: this write is not one of the run's own.
    if (std::FILE *f = std::fopen(to, "w")) {
        std::fputs(test_clock::asked().c_str(), f);
        std::fclose(f);
    }
}

__attribute__((constructor)) void hold()
{
    const char *held = std::getenv("BREVANE_HOLD_CLOCK");
    if (!held || std::strcmp(held, "1") != 0)
        return;
    test_clock::hold(true);
    struct sigaction act {
    };
    act.sa_handler = let_timeouts_pass;
    sigemptyset(&act.sa_mask);
    act.sa_flags = SA_RESTART;
    sigaction(SIGUSR1, &act, nullptr);
    std::atexit(write_asked);
}

} // namespace
