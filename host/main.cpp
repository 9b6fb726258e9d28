// ems-host: plays the host towards the plug-in (see HostProgram).
#include "AlertWindow.h"
#include "HostProgram.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <iostream>
#include <sys/resource.h>
#include <unistd.h>

namespace
{

std::string programPath(const char *argv0)
{
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return argv0;
    return std::string(path, static_cast<std::size_t>(n));
}

// A standard stream the caller closed is opened on /dev/null: left closed, its
// number would go to the first file the host or the plug-in opens (a log, a
// message), and what is meant for the stream would be written into that file.
void openClosedStandardStreams()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
            continue;
        // The lowest free number, so this very one: the ones below are open.
        const int null = open("/dev/null", O_RDWR);
        if (null >= 0 && null != fd)
            close(null);
    }
}

// The toolkit's font set-up and the engine (a child, which inherits the
// limit) need about half a megabyte of stack.
constexpr rlim_t kLeastStack = rlim_t(1) << 20;

// A stack limit below the least is raised to it and the program started
// again, so that it and its children begin with it; false with a reason when
// the hard limit is below it.
bool ensureStack(char **argv, std::string *error)
{
    struct rlimit limit;
    if (getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
        limit.rlim_cur >= kLeastStack)
        return true;
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < kLeastStack) {
        *error = "the stack limit is " + std::to_string(limit.rlim_max / 1024) +
                 " KB, less than the " + std::to_string(kLeastStack / 1024) +
                 " KB the host and the engine need: raise it (ulimit -s)";
        return false;
    }
    limit.rlim_cur = kLeastStack;
    if (setrlimit(RLIMIT_STACK, &limit) == 0)
        execv("/proc/self/exe", argv); // returns only when it fails: go on as we are
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    openClosedStandardStreams();
    std::string stackError;
    if (!ensureStack(argv, &stackError)) {
        std::cerr << "ems-host: " << stackError << "\n";
        return 1;
    }
    // The host process runs with SIGPIPE ignored; the plug-in's children rely on it.
    std::signal(SIGPIPE, SIG_IGN);
    // A write past a file-size limit fails (EFBIG) as one on a full disk does,
    // instead of killing the host; the plug-in tells the user.
    std::signal(SIGXFSZ, SIG_IGN);
    // A session reads its commands a buffer at a time, not one getc per
    // character; nothing else in the process writes stdout through C stdio,
    // and std::cerr stays unit-buffered, so the order of lines is kept.
    std::ios::sync_with_stdio(false);
    // Without a display the plug-in's windows are answered, never waited for.
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // With a display, the plug-in's alerts ask in a window.
    AlertWindow::install();
    std::vector<std::string> args(argv + 1, argv + argc);
    return HostProgram::run(programPath(argv[0]), args, std::cin, std::cout, std::cerr);
}
