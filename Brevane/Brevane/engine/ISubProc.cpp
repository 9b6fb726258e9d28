#include "ISubProc.h"

#include "ILog.h"
#include "ISyncMutex.h"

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

void log_child_end(ILog &log, ISubProc &p)
{
    // Long enough for a child that is ending to be collected; one that still
    // runs keeps its standard error unread, so that nothing blocks on it.
    constexpr int kExitWaitMs = 500;
    int status;
    try {
        status = p.wait(kExitWaitMs);
    } catch (const Exception &e) {
        log.log("%s\n", e.c_str());
        return;
    }
    log.log("proc exited with status %d\n", status);
    if (status == -1 || !p.errin)
        return;
    char line[1024];
    while (fgets(line, sizeof line, p.errin))
        log.log("ERR: %s", line);
}

void ISubProc::stderr_loop_func()
{
    if (!logger || !errin)
        return;
    logger->log("Subprocess started.\n");
    char line[1024];
    while (fgets(line, sizeof line, errin))
        logger->log("%s", line);
    logger->log("Subprocess exited.\n");
}
