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

// What one read of a child's reply line found.
struct ReplyLine {
    enum Kind {
        Line,     // a whole line of at most `most` characters, its line feed kept
        TooLong,  // a whole line of more than `most` characters
        Endless,  // more than kMostPast characters beyond `most` and no line feed yet
        Ended,    // end of output (or a read error) before a line feed: no line
        TimedOut, // no whole line within the deadline
    };
    // What is read of a line past `most` characters: a line that goes on
    // beyond this is never waited for to its end.
    static constexpr size_t kMostPast = 65536;

    Kind kind = Ended;
    // Line: the line; TooLong, Endless: its first `most` characters; Ended:
    // what came of a line that was never ended.
    std::string text;
    size_t length = 0; // characters of the line read, its line feed included
};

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
    // As wait, but what the child writes to standard error meanwhile goes to
    // the log, so that a child that writes much of it as it ends is not held
    // on the full pipe.
    virtual int wait_logging_stderr(int ms) { return wait(ms); }
    virtual int may_inherit() { return 1; }
    virtual int killed() = 0;
    virtual void set_stderr_log(ILog *log);

    // Request/reply I/O that never blocks on a full standard-error pipe: what the
    // child writes there meanwhile goes to the log as "ERR: " lines. `ms` < 0
    // waits without limit.
    // Writes all `n` bytes to the child's standard input (after flushing `out`);
    // answers how many were written, fewer on an error or after `ms`.
    virtual size_t write_all(const char *data, size_t n, int ms);
    // Bytes written to the child's standard input that it has not read yet.
    virtual size_t input_unread() const { return 0; }
    // One line of the child's standard output, within one deadline of `ms` for
    // the whole line: see ReplyLine. The base has no child to read.
    virtual ReplyLine read_line(size_t most, int ms);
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

// Logs a piece of a child's standard error, `prefix` before it, as a line of
// its own: a piece without a line feed (cut at a line's size, or the last) is
// ended there, so that what the log takes next begins a line.
void log_stderr_piece(ILog &log, const char *prefix, const std::string &piece);

// Logs how `p` ended ("proc exited with status %d\n", -1 while it still runs
// after a short wait) and, once it has ended, the lines of its standard error
// as "ERR: %s": those that come without waiting, up to 64 KB.
void log_child_end(ILog &log, ISubProc &p);
