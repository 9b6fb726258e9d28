#pragma once
// A child process whose standard input, output and error are pipes, read and
// written by the caller as stdio streams. Made by ISubProcFactory; the one
// implementation on POSIX is UnixStdPipeProc.

#include <cstddef>
#include <cstdio>
#include <string>

#include "Exception.h"

class ILog;
class ISyncMutex;

class ISubProc
{
public:
    EMS_DECLARE_EXCEPTION(exception);

    // Slot of a standard-error reader thread. None runs: the pipe is drained by
    // the blocking operations below instead (no thread on a host road).
    class fake_non_block
    {
    public:
        void start() {}
        int wait(int) { return 0; }
    };

    ISubProc();
    virtual ~ISubProc();
    ISubProc(const ISubProc &) = delete;
    ISubProc &operator=(const ISubProc &) = delete;

    // Counts the start; a second start throws. Implementations call it first.
    virtual void start();
    virtual void kill() {}
    // As kill, but the child gets only `grace_ms` after SIGTERM before SIGKILL:
    // for a child that has already had its time (ignored quit, a reply or its run).
    virtual void terminate(int) {}
    // The child's raw wait status, or -1 when it has not exited within `ms`.
    virtual int wait(int) { return 0; }
    virtual int may_inherit() { return 1; }
    virtual int killed() = 0;
    virtual void set_stderr_log(ILog *log);

    // Request/reply I/O that never blocks on a full standard-error pipe: what the
    // child writes there meanwhile goes to the log as "ERR: " lines. `ms` < 0
    // waits without limit.
    // Writes all `n` bytes to the child's standard input (after flushing `out`);
    // answers how many were written, fewer on an error or after `ms`.
    virtual size_t write_all(const char *data, size_t n, int ms);
    // Reads one line of at most size - 1 characters, line feed kept, into `buf`
    // (NUL-terminated); answers its length, 0 at end of file or on a read error,
    // -1 when nothing complete came within `ms`.
    virtual int read_line(char *buf, int size, int ms);
    // Everything the child has written to its standard output that no
    // read_line has handed out and that can be had without waiting.
    virtual std::string take_unread();

    // The standard-error reader that stderr_loop would run: logs every line of
    // `errin` until its end. Nothing starts it.
    void stderr_loop_func();

    FILE *in = nullptr;    // the child's standard output
    FILE *out = nullptr;   // the child's standard input
    FILE *errin = nullptr; // the child's standard error

protected:
    fake_non_block stderr_loop;
    int started = 0;
    ILog *logger = nullptr; // not owned, may be null
    ISyncMutex *lock;       // owned, recursive
};

// Logs how `p` ended ("proc exited with status %d\n", -1 while it still runs
// after a short wait) and, once it has ended, every line of its standard error
// as "ERR: %s".
void log_child_end(ILog &log, ISubProc &p);
