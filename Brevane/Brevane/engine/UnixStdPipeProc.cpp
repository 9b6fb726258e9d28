#include "UnixStdPipeProc.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "ILog.h"
#include "ISyncMutex.h"
#include "file_place.h"
#include "strhelp.h"
#include "test_clock.h"

namespace
{

// A child that cannot change folder, connect its pipes or start the shell exits so.
constexpr int kChildFailed = 101;
constexpr int kKillWaitMs = 30000;
constexpr int kStderrLoopWaitMs = 15000;
// After SIGKILL a child still has to be reaped; it cannot ignore the signal.
constexpr int kReapAfterSigkillMs = 5000;
// Where no process descriptor can be had, timed waits poll this often.
constexpr long kPollStepNs = 5 * 1000 * 1000;
// Lines handed to the log are at most this long, like fgets into 1,024 bytes.
constexpr size_t kMaxLogLine = 1023;
constexpr int kMaxDrainChunks = 16;
// A reply line is short; one read usually takes all of it.
constexpr size_t kReadChunk = 4096;
// Exec passes at most 6 MiB of arguments and environment, however high the
// stack limit; the mark may come last.
constexpr size_t kMostEnvironment = 8 << 20;
// The environment entry that marks a child and whatever it starts.
constexpr char kMarkName[] = "BREVANE_CHILD";

// A descriptor of the look through /proc, closed when its scope ends. Not the
// file layer's: the look reads the system's processes, whose number is the
// machine's, not files of the plug-in's.
class ScanFd
{
public:
    explicit ScanFd(int fd) : fd_(fd) {}
    ~ScanFd() { ::close(fd_); }
    ScanFd(const ScanFd &) = delete;
    ScanFd &operator=(const ScanFd &) = delete;

private:
    int fd_;
};

// When a process started, in clock ticks since the system booted (the 22nd
// field of its stat under /proc, as `stat` names it below `proc`), or 0 when
// that cannot be read.
unsigned long long start_ticks(int proc, const char *stat)
{
    const int fd = openat(proc, stat, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    const ScanFd closer(fd);
    char text[1024];
    const ssize_t got = read(fd, text, sizeof text - 1);
    if (got <= 0)
        return 0;
    text[got] = '\0';
    // The second field, the name in parentheses, may hold blanks and
    // parentheses of its own; the third begins after the last parenthesis.
    const char *field = strrchr(text, ')');
    for (int n = 3; field && n <= 22; ++n)
        field = strchr(field + 1, ' ');
    return field ? strtoull(field + 1, nullptr, 10) : 0;
}

// What the child tells the parent, over a close-on-exec pipe, before it exits
// with 101. The child never touches the log itself.
struct ChildReport {
    enum Stage { Chdir = 1, Dup, Exec };
    int stage;
    int err;
};

// What the child reads between its start and the shell, made ready before.
struct ChildStart {
    int folder;     // the working folder, opened; -1 when it could not be
    int folder_err; // why not
    int fds[3];     // the child's ends of the pipes, for 0, 1 and 2
    int report;     // the write end of the report pipe
    int max_fd;
    char *const *argv;
    char *const *envp;
};

// The kernel's record of a signal's action, as rt_sigaction reads and writes it.
struct KernelSigaction {
    void (*handler)(int);
    unsigned long flags;
    void (*restorer)();
    unsigned long mask;
};

// The child's own stack while it shares the host's memory, unmapped with its
// scope. Below it a page that no one may touch, so that an overflow faults
// rather than writing into the host's memory.
class ChildStack
{
public:
    static constexpr size_t kSize = 64 * 1024;
    ChildStack()
        : base_(mmap(nullptr, kSize + guard(), PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0))
    {
        if (base_ != MAP_FAILED && mprotect(base_, guard(), PROT_NONE) != 0) {
            munmap(base_, kSize + guard());
            base_ = MAP_FAILED;
        }
    }
    ~ChildStack()
    {
        if (base_ != MAP_FAILED)
            munmap(base_, kSize + guard());
    }
    ChildStack(const ChildStack &) = delete;
    ChildStack &operator=(const ChildStack &) = delete;
    bool ok() const { return base_ != MAP_FAILED; }
    // Stacks grow down, towards the guard.
    void *top() const { return static_cast<char *>(base_) + guard() + kSize; }

private:
    static size_t guard() { return static_cast<size_t>(sysconf(_SC_PAGESIZE)); }
    void *base_;
};

// The child's code is not instrumented, for the reasons below. (Coverage is clang's
// alone to leave out; the fuzz harnesses are built with clang.)
#ifdef __clang__
#define CHILD_CODE __attribute__((no_sanitize("address", "undefined", "coverage")))
#else
#define CHILD_CODE __attribute__((no_sanitize("address", "undefined")))
#endif

// The child runs in the host's memory, the host stopped, until the shell runs
// or the child exits (a copy of a large host costs far more to make than the
// exec takes). So it writes nothing of the host's and makes system calls
// only, never through a library call that locks, allocates or that a
// sanitizer intercepts; nor is it instrumented, so that it leaves no marks in
// the sanitizer's records of memory that the host goes on using.
[[noreturn]] CHILD_CODE void child_fail(int report_fd, ChildReport::Stage stage, int err)
{
    const ChildReport r{stage, err};
    syscall(SYS_write, report_fd, &r, sizeof r);
    syscall(SYS_exit_group, kChildFailed);
    __builtin_unreachable();
}

// A handler of the host's must not run in the child while it shares the host's
// memory: every signal that has one is set to its default (exec would do so too).
// What is pending came to the host's group while the child was of it, blocked:
// the host's, it is dropped (setting a signal ignored drops it), so that its
// default neither ends the engine nor stops it, the host waiting.
CHILD_CODE void default_handlers()
{
    unsigned long pending = 0;
    syscall(SYS_rt_sigpending, &pending, sizeof pending);
    for (int sig = 1; sig < _NSIG; ++sig) {
        KernelSigaction act{};
        const bool was_pending = (pending >> (sig - 1)) & 1;
        if (syscall(SYS_rt_sigaction, sig, nullptr, &act, sizeof act.mask) != 0 ||
            act.handler == SIG_IGN || (act.handler == SIG_DFL && !was_pending))
            continue;
        KernelSigaction set{};
        if (was_pending) {
            set.handler = SIG_IGN;
            syscall(SYS_rt_sigaction, sig, &set, nullptr, sizeof set.mask);
        }
        set.handler = SIG_DFL;
        syscall(SYS_rt_sigaction, sig, &set, nullptr, sizeof set.mask);
    }
}

CHILD_CODE int child_main(void *arg)
{
    const ChildStart &c = *static_cast<const ChildStart *>(arg);
    // A group of its own, so that whatever it leaves behind is stopped with it;
    // first, so that nothing sent to the host's group comes after the look at
    // what is pending.
    syscall(SYS_setpgid, 0, 0);
    default_handlers();
    if (c.folder < 0)
        child_fail(c.report, ChildReport::Chdir, c.folder_err);
    if (syscall(SYS_fchdir, c.folder) < 0)
        child_fail(c.report, ChildReport::Chdir, errno);
    // Lift every descriptor above 2 first, so that a pipe end that happens to
    // be 0, 1 or 2 is not overwritten before it is moved.
    int high[3];
    for (int i = 0; i < 3; ++i) {
        high[i] = static_cast<int>(syscall(SYS_fcntl, c.fds[i], F_DUPFD_CLOEXEC, 3));
        if (high[i] < 0)
            child_fail(c.report, ChildReport::Dup, errno);
    }
    const int report = static_cast<int>(syscall(SYS_fcntl, c.report, F_DUPFD_CLOEXEC, 3));
    if (report < 0) // where it was, it is still untouched
        child_fail(c.report, ChildReport::Dup, errno);
    for (int i = 0; i < 3; ++i)
        if (syscall(SYS_dup2, high[i], i) < 0)
            child_fail(report, ChildReport::Dup, errno);
    // Nothing of the host above 2 reaches the shell; the report pipe stays
    // open until exec succeeds.
    if (syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) < 0)
        for (int fd = 3; fd < c.max_fd; ++fd)
            if (fd != report)
                syscall(SYS_close, fd);
    // Nothing blocked, whatever the starting thread of the host blocks: the
    // engine is stopped by SIGTERM.
    const unsigned long none = 0;
    syscall(SYS_rt_sigprocmask, SIG_SETMASK, &none, nullptr, sizeof none);
    syscall(SYS_execve, "/bin/sh", c.argv, c.envp);
    child_fail(report, ChildReport::Exec, errno);
}

class Deadline
{
public:
    explicit Deadline(int ms) : unlimited(ms < 0), end(clock::now() + std::chrono::milliseconds(ms))
    {
    }
    // Milliseconds left for poll(): -1 without limit, 0 once passed.
    int remaining() const
    {
        if (unlimited)
            return -1;
        auto left = std::chrono::ceil<std::chrono::milliseconds>(end - clock::now()).count();
        return left > 0 ? static_cast<int>(left) : 0;
    }
    bool passed() const { return !unlimited && clock::now() >= end; }

private:
    using clock = std::chrono::steady_clock;
    bool unlimited;
    clock::time_point end;
};

} // namespace

UnixStdPipeProc::UnixStdPipeProc(const std::string &command, const std::string &folder)
    : cmd(command), wd(folder)
{
}

UnixStdPipeProc::~UnixStdPipeProc()
{
    for (int *p : {to_inp, fr_out, fr_err}) {
        close_fd(p[0]);
        close_fd(p[1]);
    }
    // Collect a child that has already gone, with what it left in its group;
    // one still running is not waited for.
    if (pid > 0 && !statusset) {
        try {
            wait(0);
        } catch (const Exception &) {
        }
    }
    close_fd(pidfd);
}

void UnixStdPipeProc::close_fd(int &fd)
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}

void UnixStdPipeProc::open_pipes()
{
    // Close-on-exec, so no other child of the host inherits them.
    for (int *p : {to_inp, fr_out, fr_err})
        if (pipe2(p, O_CLOEXEC) < 0)
            throw exception("cannot create pipes: %s", strerror(errno));
    in = fdopen(fr_out[0], "rb");
    if (in)
        fr_out[0] = -1;
    errin = fdopen(fr_err[0], "rb");
    if (errin)
        fr_err[0] = -1;
    out = fdopen(to_inp[1], "wb");
    if (out)
        to_inp[1] = -1;
    if (!in || !out || !errin)
        throw exception("cannot set up stdio");
    // Replies are also read straight from the descriptors (read_line); nothing may
    // sit in a stdio buffer meanwhile.
    setvbuf(in, nullptr, _IONBF, 0);
    setvbuf(errin, nullptr, _IONBF, 0);
    // Our end only (the child's end is a description of its own): write_all never
    // blocks on a full pipe while the child may be blocked on standard error.
    const int fd = fileno(out);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

void UnixStdPipeProc::start()
{
    ISubProc::start();
    ISyncMutex::Lock hold(lock);

    struct sigaction ignore {
    }, old{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    if (sigaction(SIGPIPE, &ignore, &old) < 0)
        throw exception("cannot ignore SIGPIPE");
    if (old.sa_handler != SIG_IGN)
        throw exception("old SIGPIPE handler is not SIG_IGN");

    open_pipes();
    // The child's stack first, so that its failure leaves no report pipe open.
    const ChildStack stack;
    if (!stack.ok())
        throw exception("fork failed: %d", errno);
    int report[2];
    if (pipe2(report, O_CLOEXEC) < 0)
        throw exception("cannot create pipes: %s", strerror(errno));

    // Everything the child needs is prepared before it starts.
    const std::string script = "exec " + cmd;
    const char *argv[] = {"/bin/sh", "-c", script.c_str(), nullptr};
    const std::vector<const char *> envp = marked_environment();
    struct rlimit files {
    };
    ChildStart setup{};
    setup.fds[0] = to_inp[0];
    setup.fds[1] = fr_out[1];
    setup.fds[2] = fr_err[1];
    setup.report = report[1];
    setup.max_fd = getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY
                       ? static_cast<int>(files.rlim_cur)
                       : 1024;
    setup.argv = const_cast<char *const *>(argv);
    setup.envp = const_cast<char *const *>(envp.data());

    // Opened by the file layer's rules, so that another user's link on the way
    // cannot lead the engine to write its databases where he may not.
    const WalkFd folder = open_folder(wd);
    setup.folder = folder.get();
    setup.folder_err = errno;

    // No signal reaches the child before it has set the host's handlers aside.
    sigset_t all;
    sigfillset(&all);
    sigset_t mask;
    pthread_sigmask(SIG_SETMASK, &all, &mask);
    const pid_t child = clone(child_main, stack.top(), CLONE_VM | CLONE_VFORK | SIGCHLD, &setup);
    const int clone_err = errno;
    pthread_sigmask(SIG_SETMASK, &mask, nullptr);
    if (child < 0) {
        close(report[0]);
        close(report[1]);
        throw exception("fork failed: %d", clone_err);
    }

    // The child has run the shell or exited by now: its group is its own.
    pid = child;
    // Uncollected, the child keeps its number: this is its start, not another's.
    started = start_ticks(AT_FDCWD, ("/proc/" + std::to_string(child) + "/stat").c_str());
    pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    close(report[1]);
    report_child_failure(report[0]);
    close(report[0]);
    if (::kill(pid, 0) < 0)
        throw exception("kill failed");
    running = 1;
    close_fd(to_inp[0]);
    close_fd(fr_out[1]);
    close_fd(fr_err[1]);
    stderr_loop.start();
}

void UnixStdPipeProc::report_child_failure(int report_fd)
{
    ChildReport r{};
    ssize_t got;
    do
        got = read(report_fd, &r, sizeof r);
    while (got < 0 && errno == EINTR);
    if (got != static_cast<ssize_t>(sizeof r) || !logger)
        return; // end of file: the shell is running
    const char *why = strerror(r.err);
    switch (r.stage) {
    case ChildReport::Chdir:
        logger->log("child: chdir(%s) failed %s\n", wd.c_str(), why);
        break;
    case ChildReport::Dup:
        logger->log("child: dup: %s\n", why);
        break;
    default:
        logger->log("child: dup2/close/excel: %s\n", why);
        break;
    }
}

bool UnixStdPipeProc::has_exited() const
{
    siginfo_t info{};
    // Exited, or an error that waitpid will report; the child stays uncollected.
    return waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) < 0 || info.si_pid != 0;
}

int UnixStdPipeProc::exit_poll_ms(int remaining) const
{
    if (pidfd >= 0)
        return remaining; // the descriptor wakes the poll
    const int step = static_cast<int>(kPollStepNs / 1000000);
    return remaining < 0 ? step : std::min(remaining, step);
}

bool UnixStdPipeProc::await_exit(int ms, bool log_stderr)
{
    // A process descriptor becomes readable when the child exits; unlike an
    // interval timer and SIGALRM it concerns no other thread.
    Deadline deadline(ms);
    for (;;) {
        if (pidfd < 0 && has_exited())
            return true;
        pollfd p[2] = {{pidfd, POLLIN, 0}, {log_stderr ? stderr_fd() : -1, POLLIN, 0}};
        const int r = poll(p, 2, exit_poll_ms(deadline.remaining()));
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0 || p[0].revents)
            return true; // exited, or an error that waitpid will report
        if (p[1].revents)
            drain_stderr(false);
        if (deadline.passed())
            return pidfd < 0 && has_exited();
    }
}

bool UnixStdPipeProc::signal_group(int sig) const
{
    // Never a group that is not the child's: pid 0 or 1 would name our own
    // group or every process. The child itself too, as it may have left the
    // group: through its process descriptor, which names no one else even
    // where the child was collected behind our back.
    if (pid <= 1)
        return false;
    const bool group = ::kill(-pid, sig) == 0;
    const bool child = pidfd >= 0 ? syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0) == 0
                                  : ::kill(pid, sig) == 0;
    const bool marked = signal_marked(sig);
    return group || child || marked;
}

std::vector<const char *> UnixStdPipeProc::marked_environment()
{
    // Random, so that no other user can plant a process the stop would take
    // for this child's; without randomness the child goes unmarked.
    unsigned char bytes[16];
    mark.clear();
    if (getrandom(bytes, sizeof bytes, 0) == static_cast<ssize_t>(sizeof bytes)) {
        mark = std::string(kMarkName) + "=";
        for (const unsigned char b : bytes)
            mark += strprintf("%02x", b);
    }
    std::vector<const char *> envp;
    const std::string inherited = std::string(kMarkName) + "=";
    for (char **e = environ; e && *e; ++e)
        if (strncmp(*e, inherited.c_str(), inherited.size()) != 0)
            envp.push_back(*e);
    if (!mark.empty())
        envp.push_back(mark.c_str());
    envp.push_back(nullptr);
    return envp;
}

bool UnixStdPipeProc::signal_marked(int sig) const
{
    // What the child started and left in a session or group of its own, even
    // after the child has gone, still carries the child's mark.
    if (mark.empty())
        return false;
    DIR *proc = opendir("/proc");
    if (!proc)
        return false;
    const pid_t self = getpid();
    bool reached = false;
    while (const dirent *entry = readdir(proc)) {
        char *end = nullptr;
        const long n = strtol(entry->d_name, &end, 10);
        if (*end != '\0' || n <= 1 || n == self)
            continue;
        // What the child started, started after it: older processes, most of
        // the system's, are passed over without a look at their environment.
        const std::string stat = entry->d_name + std::string("/stat");
        const unsigned long long since = started ? start_ticks(dirfd(proc), stat.c_str()) : 0;
        if (since && since < started)
            continue;
        // The folder's descriptor names that very process from here on, so
        // the signal never reaches another that took its id meanwhile.
        const int process = openat(dirfd(proc), entry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (process < 0)
            continue;
        const ScanFd closer(process);
        if (!runs_as_host_user(process) || !carries_mark(process))
            continue;
        // Where the system has no such call, by its number, as before.
        const bool sent = syscall(SYS_pidfd_send_signal, process, sig, nullptr, 0) == 0 ||
                          (errno == ENOSYS && ::kill(static_cast<pid_t>(n), sig) == 0);
        reached = sent || reached;
    }
    closedir(proc);
    return reached;
}

bool UnixStdPipeProc::carries_mark(int process) const
{
    const int fd = openat(process, "environ", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const ScanFd closer(fd);
    // Usually a few hundred kilobytes; the mark is one entry.
    std::string env;
    char chunk[kReadChunk];
    for (ssize_t got; env.size() < kMostEnvironment && (got = read(fd, chunk, sizeof chunk)) > 0;)
        env.append(chunk, static_cast<size_t>(got));
    // Entries are each ended by a NUL; the first begins the text.
    return ('\0' + env + '\0').find('\0' + mark + '\0') != std::string::npos;
}

bool UnixStdPipeProc::runs_as_host_user(int process)
{
    const int fd = openat(process, "status", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const ScanFd closer(fd);
    // The ids come early in the status, well within one read.
    char text[kReadChunk];
    const ssize_t got = read(fd, text, sizeof text - 1);
    if (got <= 0)
        return false;
    text[got] = '\0';
    const char *ids = strstr(text, "\nUid:");
    unsigned long real, effective, saved;
    if (!ids || sscanf(ids, "\nUid: %lu %lu %lu", &real, &effective, &saved) != 3)
        return false;
    const unsigned long host = geteuid();
    return real == host && effective == host && saved == host;
}

int UnixStdPipeProc::wait(int ms)
{
    return collect(ms, false);
}

int UnixStdPipeProc::wait_logging_stderr(int ms)
{
    return collect(ms, true);
}

int UnixStdPipeProc::collect(int ms, bool log_stderr)
{
    ISyncMutex::Lock hold(lock);
    if (statusset)
        return status;
    if (pid <= 0)
        return -1; // never started: there is no child to wait for

    hold.unlock();
    const bool exited = await_exit(ms, log_stderr);
    hold.lock();
    if (statusset)
        return status;
    if (!exited)
        return -1;
    // What the child left in its group goes with it, while the uncollected
    // child still holds the group's number so that it names no one else.
    signal_group(SIGKILL);
    int st = 0;
    pid_t r;
    do
        r = waitpid(pid, &st, WNOHANG);
    while (r < 0 && errno == EINTR);
    const int err = errno;
    if (r == 0)
        return -1;
    if (r < 0)
        throw exception("waitpid(%d) failed: %d", pid, err);
    statusset = 1;
    status = st;
    return status;
}

void UnixStdPipeProc::kill()
{
    terminate(kKillWaitMs);
}

void UnixStdPipeProc::terminate(int grace_ms)
{
    if (logger)
        logger->log("Killing...\n");
    ISyncMutex::Lock hold(lock);
    if (logger)
        logger->log("\tlocked\n");
    if (!running || statusset)
        throw exception("process is not running");
    if (pid == 0)
        throw exception("pid is 0");
    if (!signal_group(SIGTERM))
        throw exception("kill(%d) failed: %d", pid, errno);
    // A stopped process takes SIGTERM only once it runs again.
    signal_group(SIGCONT);
    if (logger)
        logger->log("\tkilled\n");
    ++_killed;
    running = 0;
    if (wait(test_clock::timeout_ms(grace_ms)) == -1) {
        // Never leave the child behind: it would outlive the host as a zombie.
        if (logger)
            logger->log("\tstill running after %d ms, SIGKILL\n", grace_ms);
        signal_group(SIGKILL);
        wait(kReapAfterSigkillMs);
        throw exception("timeout waiting after kill");
    }
    if (logger)
        logger->log("\twaited\n");
    if (stderr_loop.wait(kStderrLoopWaitMs) < 0)
        throw exception("timeout waiting for stderr_loop after kill");
    if (logger)
        logger->log("\tdone\n");
}

int UnixStdPipeProc::stderr_fd() const
{
    return errin && !err_eof ? fileno(errin) : -1;
}

void UnixStdPipeProc::drain_stderr(bool flush_partial)
{
    int fd = stderr_fd();
    if (fd < 0)
        return;
    char chunk[4096];
    // Bounded, so that a child that floods standard error cannot keep us here.
    for (int i = 0; i < kMaxDrainChunks; ++i) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0)
            break;
        ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            err_eof = true;
            flush_partial = true; // nothing will complete the line
            break;
        }
        err_pending.append(chunk, static_cast<size_t>(got));
    }
    size_t begin = 0;
    for (;;) {
        size_t nl = err_pending.find('\n', begin);
        size_t len = nl == std::string::npos ? err_pending.size() - begin : nl + 1 - begin;
        if (nl == std::string::npos && len < kMaxLogLine && !(flush_partial && len))
            break;
        // A piece cut short of its line feed gets one in the log.
        len = std::min(len, nl != std::string::npos && len <= kMaxLogLine ? len : kMaxLogLine - 1);
        if (logger)
            log_stderr_piece(*logger, "ERR: ", err_pending.substr(begin, len));
        begin += len;
    }
    err_pending.erase(0, begin);
}

size_t UnixStdPipeProc::write_all(const char *data, size_t n, int ms)
{
    if (!out || fflush(out) != 0)
        return 0;
    const int fd = fileno(out);
    Deadline deadline(test_clock::timeout_ms(ms));
    size_t done = 0;
    while (done < n) {
        // Write first: a request usually fits the pipe, and then no poll is needed.
        const ssize_t w = write(fd, data + done, n - done);
        if (w > 0) {
            done += static_cast<size_t>(w);
            continue;
        }
        if (w < 0 && errno == EINTR)
            continue;
        if (w < 0 && errno != EAGAIN)
            break; // EPIPE: the child has gone
        pollfd p[2] = {{fd, POLLOUT, 0}, {stderr_fd(), POLLIN, 0}};
        const int r = poll(p, 2, deadline.remaining());
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        if (p[1].revents)
            drain_stderr(false);
    }
    return done;
}

bool UnixStdPipeProc::read_ahead(int fd)
{
    char chunk[kReadChunk];
    ssize_t got;
    while ((got = read(fd, chunk, sizeof chunk)) < 0 && errno == EINTR) {
    }
    if (got <= 0)
        return false;
    out_pending.append(chunk, static_cast<size_t>(got));
    return true;
}

ReplyLine UnixStdPipeProc::read_line(size_t most, int ms)
{
    ReplyLine reply;
    if (!in)
        return reply;
    const int fd = fileno(in);
    Deadline deadline(test_clock::timeout_ms(ms)); // for the whole line, however it comes
    size_t looked = 0;                             // out_pending holds no line feed before this
    // Once the child has exited, what it wrote is in the pipe already: a
    // process it left behind may hold the pipe open, but answers for nobody.
    bool child_gone = false;
    for (;;) {
        const size_t nl = out_pending.find('\n', looked);
        if (nl != std::string::npos) {
            reply.length = nl + 1;
            reply.kind = reply.length > most ? ReplyLine::TooLong : ReplyLine::Line;
            break;
        }
        looked = out_pending.size();
        if (looked > most + ReplyLine::kMostPast) {
            reply.kind = ReplyLine::Endless;
            reply.length = looked;
            break;
        }
        pollfd p[3] = {
            {fd, POLLIN, 0}, {stderr_fd(), POLLIN, 0}, {child_gone ? -1 : pidfd, POLLIN, 0}};
        const int r = poll(p, 3, child_gone ? 0 : exit_poll_ms(deadline.remaining()));
        if (r < 0 && errno == EINTR)
            continue;
        if (!child_gone && (p[2].revents || (pidfd < 0 && has_exited()))) {
            child_gone = true;
            continue;
        }
        if (r == 0 && !child_gone) {
            if (!deadline.passed())
                continue; // a step of the wait without a process descriptor
            drain_stderr(true);
            reply.kind = ReplyLine::TimedOut;
            return reply;
        }
        if (p[1].revents)
            drain_stderr(false);
        if (r > 0 && !p[0].revents && !child_gone)
            continue;
        if (!p[0].revents || !read_ahead(fd)) {
            // End of output, or of the child: a line never ended is no line.
            reply.kind = ReplyLine::Ended;
            reply.length = out_pending.size();
            reply.text.swap(out_pending);
            drain_stderr(true);
            return reply;
        }
    }
    reply.text = out_pending.substr(0, std::min(reply.length, most));
    out_pending.erase(0, reply.length);
    return reply;
}

size_t UnixStdPipeProc::input_unread() const
{
    int n = 0;
    return out && ioctl(fileno(out), FIONREAD, &n) == 0 && n > 0 ? static_cast<size_t>(n) : 0;
}

std::string UnixStdPipeProc::take_unread()
{
    constexpr size_t kMostUnread = 1 << 20;
    const int fd = in ? fileno(in) : -1;
    while (fd >= 0 && out_pending.size() < kMostUnread) {
        pollfd p = {fd, POLLIN, 0};
        const int r = poll(&p, 1, 0);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0 || !read_ahead(fd))
            break;
    }
    std::string unread;
    unread.swap(out_pending);
    return unread;
}
