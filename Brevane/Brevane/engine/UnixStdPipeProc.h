#pragma once
// A child run as "/bin/sh -c 'exec CMD'" in a working folder, its standard
// input, output and error connected to three pipes. The child leads a process
// group of its own: what it starts is stopped with it, and what it leaves
// behind when it exits is killed as it is collected.

#include <string>
#include <vector>

#include <sys/types.h>

#include "ISubProc.h"

class UnixStdPipeProc : public ISubProc
{
public:
    UnixStdPipeProc(const std::string &cmd, const std::string &wd);
    ~UnixStdPipeProc() override;

    void start() override;
    // As terminate, with 30 s for the child to exit.
    void kill() override;
    // SIGTERM to the child's group, and SIGCONT for a stopped one, then up to
    // `grace_ms` for the child to exit;
    // then SIGKILL, reaped, and "timeout waiting after kill" thrown.
    void terminate(int grace_ms) override;
    // ms == 0 polls, ms > 0 waits at most ms milliseconds, ms < 0 without limit.
    int wait(int ms) override;
    int wait_logging_stderr(int ms) override;
    int may_inherit() override { return 0; }
    int killed() override { return _killed; }
    // The write end is non-blocking: write to the child through write_all only.
    size_t write_all(const char *data, size_t n, int ms) override;
    // Reads ahead in chunks; what follows the line waits in out_pending, so once
    // read_line is used, `in` is not read directly. A child that has exited
    // answers at once with what it wrote, though another process still holds
    // its output open.
    ReplyLine read_line(size_t most, int ms) override;
    // What the pipe to the child still holds.
    size_t input_unread() const override;
    // Reads what is waiting now, up to a bound, so that a child that never
    // stops writing cannot hold the caller.
    std::string take_unread() override;

    // Does nothing: timed waits poll with a deadline and raise no SIGALRM.
    static void sigalarm(int) {}

private:
    void open_pipes();
    void report_child_failure(int report_fd);
    // wait, and with `log_stderr` wait_logging_stderr.
    int collect(int ms, bool log_stderr);
    // Waits up to `ms` for the child to exit without collecting it, logging
    // its standard error meanwhile where asked; true once it has.
    bool await_exit(int ms, bool log_stderr);
    // Whether the child has exited, without collecting it.
    bool has_exited() const;
    // How long one poll waits for the child's exit among other descriptors.
    int exit_poll_ms(int remaining) const;
    // Sends `sig` to every process of the child's group and to the child, also
    // where it left the group; false with errno set when it reached none.
    bool signal_group(int sig) const;
    // The host's environment with this child's mark in it (`mark` set); its
    // pointers stay valid while the host's environment and `mark` are.
    std::vector<const char *> marked_environment();
    // Sends `sig` to every other process of the host's user that carries the
    // mark; true when it reached one.
    bool signal_marked(int sig) const;
    // Of the process whose /proc folder is open as `process`.
    bool carries_mark(int process) const;
    static bool runs_as_host_user(int process);
    // Logs every complete line standard error holds now ("ERR: %s"), without blocking.
    void drain_stderr(bool flush_partial);
    // The standard-error descriptor while it has not reached its end, else -1.
    int stderr_fd() const;
    void close_fd(int &fd);
    // Adds one read of standard output to out_pending; false at its end or on an error.
    bool read_ahead(int fd);

    int to_inp[2] = {-1, -1};
    int fr_out[2] = {-1, -1};
    int fr_err[2] = {-1, -1};
    int pid = 0;
    std::string mark; // "NAME=VALUE", in the environment of the child and what it starts
    int pidfd = -1;   // readable once the child has exited; -1 where the system has none
    // When the child started, in clock ticks since boot; 0 when unknown.
    unsigned long long started = 0;
    std::string cmd;
    std::string wd;
    int _killed = 0;
    int running = 0;
    int statusset = 0;
    int status = 0;
    std::string out_pending; // standard output read ahead by read_line, not yet handed out
    std::string err_pending; // standard-error text not yet ended by a line feed
    bool err_eof = false;
};
