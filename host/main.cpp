// ems-host: plays the host towards the plug-in (see HostProgram).
#include "AlertWindow.h"
#include "HostProgram.h"

#include <csignal>
#include <cstdlib>
#include <iostream>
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

} // namespace

int main(int argc, char **argv)
{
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
