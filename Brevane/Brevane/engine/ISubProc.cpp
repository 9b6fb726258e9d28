#include "ISubProc.h"

#include "ILog.h"
#include "ISyncMutex.h"
#include "test_clock.h"

#include <fcntl.h>
#include <sys/wait.h>

#include <cstring>
#include <string>

ISubProc::ISubProc() : lock(ISyncMutex::create()) {}

ISubProc::~ISubProc()
{
    for (FILE *f : {in, out, errin})
        if (f)
            fclose(f);
    delete lock;
}

void ISubProc::start()
{
    if (started++)
        throw exception("ISubProc already started");
}

void ISubProc::set_stderr_log(ILog *log)
{
    if (started)
        throw exception("cannot set_stderr_log once process is started");
    logger = log;
}

size_t ISubProc::write_all(const char *data, size_t n, int)
{
    if (!out)
        return 0;
    size_t done = fwrite(data, 1, n, out);
    return fflush(out) == 0 ? done : 0;
}

ReplyLine ISubProc::read_line(size_t, int)
{
    return ReplyLine();
}

std::string ISubProc::take_unread()
{
    return std::string();
}

void log_stderr_piece(ILog &log, const char *prefix, const std::string &piece)
{
    const bool ended = !piece.empty() && piece.back() == '\n';
    log.log(ended ? "%s%s" : "%s%s\n", prefix, piece.c_str());
}

namespace
{

// The next piece of a child's standard error, a line's size at most with the
// line feed that ends it in the log; false at the end or where nothing waits.
bool read_stderr_piece(FILE *errin, char (&line)[1024])
{
    if (!fgets(line, sizeof line, errin))
        return false;
    const size_t len = strlen(line);
    if (len == sizeof line - 1 && line[len - 1] != '\n') {
        ungetc(line[len - 1], errin); // goes with the rest, the line feed added here
        line[len - 1] = '\0';
    }
    return true;
}

void log_stderr_left(ILog &log, FILE *errin)
{
    // What an ended child wrote, taken without waiting: a child it left behind
    // may hold the pipe open, and the end of file never come, or flood it.
    constexpr size_t kMostLeft = 64 * 1024;
    const int fd = fileno(errin);
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0)
        return;
    char line[1024];
    for (size_t taken = 0; taken < kMostLeft && read_stderr_piece(errin, line);) {
        taken += strlen(line);
        log_stderr_piece(log, "ERR: ", line);
    }
    clearerr(errin);
    fcntl(fd, F_SETFL, flags);
}

// A raw status hides which signal ended the child, and why it came (a bus
// error where a full disk cut a mapped file, say).
void log_signal(ILog &log, int signal)
{
    const char *abbrev = sigabbrev_np(signal);
    const std::string name = abbrev ? std::string("SIG") + abbrev : std::to_string(signal);
    log.log("\tended by signal %s (%s)\n", name.c_str(), strsignal(signal));
}

} // namespace

void log_child_end(ILog &log, ISubProc &p)
{
    // Long enough for a child that is ending to be collected; one that still
    // runs keeps its standard error unread, so that nothing blocks on it.
    constexpr int kExitWaitMs = 500;
    int status;
    try {
        status = p.wait(test_clock::timeout_ms(kExitWaitMs));
    } catch (const Exception &e) {
        log.log("%s\n", e.c_str());
        return;
    }
    log.log("proc exited with status %d\n", status);
    if (status != -1 && WIFSIGNALED(status))
        log_signal(log, WTERMSIG(status));
    if (status != -1 && p.errin)
        log_stderr_left(log, p.errin);
}

void ISubProc::stderr_loop_func()
{
    if (!logger || !errin)
        return;
    logger->log("Subprocess started.\n");
    char line[1024];
    while (read_stderr_piece(errin, line))
        log_stderr_piece(*logger, "", line);
    logger->log("Subprocess exited.\n");
}
