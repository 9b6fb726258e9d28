// Child processes over pipes: start, waits, kill, exit statuses, descriptors,
// and request I/O that keeps standard error drained.
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "AsNobody.h"
#include "CaseName.h"
#include "ISubProc.h"
#include "ISubProcFactory.h"
#include "ProcessGroup.h"
#include "RecordingLog.h"
#include "Sanitizers.h"
#include "TrickleCommand.h"
#include "UnixStdPipeProc.h"

namespace
{

using Proc = std::unique_ptr<ISubProc>;

// For what must happen: beyond any stall of a loaded machine; a passing test
// never waits it out.
constexpr int kMustHappenMs = 600000;

class SubProcTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The host runs with SIGPIPE ignored; the start insists on it.
        signal(SIGPIPE, SIG_IGN);
        ASSERT_TRUE(dir.isValid());
    }

    std::string tmp() const { return dir.path().toStdString(); }

    Proc started(const std::string &cmd, const std::string &wd = std::string())
    {
        ISubProcFactory factory(cmd, wd.empty() ? tmp() : wd, &log);
        Proc p(factory.create());
        p->start();
        return p;
    }

    static std::string message_of(const std::function<void()> &f)
    {
        try {
            f();
        } catch (const ISubProc::exception &e) {
            return e.str();
        }
        return "no exception";
    }

    QTemporaryDir dir;
    RecordingLog log;
};

volatile sig_atomic_t alarms = 0;
void count_alarm(int)
{
    alarms = alarms + 1;
}

TEST_F(SubProcTest, PollThenCollectAndKeepStatus)
{
    Proc p = started("cat");
    EXPECT_EQ(p->wait(0), -1);
    fclose(p->out);
    p->out = nullptr; // cat reads end of file and exits
    EXPECT_EQ(p->wait(-1), 0);
    EXPECT_EQ(p->wait(0), 0);
    EXPECT_EQ(p->wait(-1), 0);
}

// A timed wait must not depend on SIGALRM: here it is blocked on the waiting
// thread, and a handler of the host's own stays installed and never fires.
TEST_F(SubProcTest, TimedWaitTimesOutThenSucceedsWithoutTouchingSigalrm)
{
    struct sigaction mine {
    };
    mine.sa_handler = count_alarm;
    sigemptyset(&mine.sa_mask);
    ASSERT_EQ(sigaction(SIGALRM, &mine, nullptr), 0);
    sigset_t alrm;
    sigemptyset(&alrm);
    sigaddset(&alrm, SIGALRM);
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &alrm, nullptr), 0);

    Proc p = started("cat");
    EXPECT_EQ(p->wait(300), -1);
    fclose(p->out);
    p->out = nullptr;
    EXPECT_EQ(p->wait(kMustHappenMs), 0);

    struct sigaction now {
    };
    ASSERT_EQ(sigaction(SIGALRM, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, &count_alarm);
    itimerval timer{};
    ASSERT_EQ(getitimer(ITIMER_REAL, &timer), 0);
    EXPECT_EQ(timer.it_value.tv_sec, 0);
    EXPECT_EQ(timer.it_value.tv_usec, 0);
    sigset_t pending;
    sigpending(&pending);
    EXPECT_FALSE(sigismember(&pending, SIGALRM));
    EXPECT_EQ(alarms, 0);
}

void on_signal(int) {}

// What /proc says of a process under `name`, such as SigBlk.
std::string status_field(const std::string &status, const std::string &name)
{
    const size_t at = status.find("\n" + name + ":");
    if (at == std::string::npos)
        return "missing";
    const size_t from = status.find_first_not_of(" \t", at + name.size() + 2);
    return status.substr(from, status.find('\n', from) - from);
}

std::string own_status()
{
    std::ifstream f("/proc/self/status");
    return "\n" + std::string(std::istreambuf_iterator<char>(f), {});
}

// The engine runs with no signal blocked, whatever the starting thread
// blocks (the stop's SIGTERM would wait in vain), and ignores what the host
// ignores, SIGPIPE among it; the host's handlers stay the host's.
TEST_F(SubProcTest, EngineRunsWithNothingBlockedAndIgnoresWhatTheHostIgnores)
{
    struct Row {
        const char *name;
        std::vector<int> handled; // by the host while the child starts
        std::vector<int> blocked; // on the starting thread
    };
    const Row rows[] = {{"HostHandlers", {SIGTERM, SIGCHLD, SIGUSR1}, {}},
                        {"ThreadBlocks", {}, {SIGTERM, SIGUSR2, SIGINT}},
                        {"HandledAndBlocked", {SIGTERM, SIGUSR1}, {SIGTERM, SIGUSR1}}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        struct sigaction mine {
        }, before[_NSIG]{};
        mine.sa_handler = on_signal;
        sigemptyset(&mine.sa_mask);
        for (const int sig : r.handled)
            ASSERT_EQ(sigaction(sig, &mine, &before[sig]), 0);
        sigset_t block, mask;
        sigemptyset(&block);
        for (const int sig : r.blocked)
            sigaddset(&block, sig);
        ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &block, &mask), 0);

        Proc p = started("grep -E '^Sig(Blk|Ign):' /proc/self/status");
        std::string engine = "\n";
        for (int i = 0; i < 2; ++i)
            engine += p->read_line(1023, kMustHappenMs).text;
        const std::string host = own_status();
        EXPECT_EQ(p->wait(kMustHappenMs), 0);
        pthread_sigmask(SIG_SETMASK, &mask, nullptr);
        for (const int sig : r.handled)
            sigaction(sig, &before[sig], nullptr);

        EXPECT_EQ(status_field(engine, "SigBlk"), "0000000000000000");
        EXPECT_EQ(status_field(engine, "SigIgn"), status_field(host, "SigIgn"));
        const unsigned long long ignored = std::stoull(status_field(engine, "SigIgn"), nullptr, 16);
        EXPECT_TRUE(ignored & (1ULL << (SIGPIPE - 1))) << status_field(engine, "SigIgn");
    }
}

// Until the child leads a group of its own it is of the host's, and a signal
// sent to that group meanwhile reaches it too. One the host handles is the
// host's: it neither ends the engine nor stops it, which would hold the
// start, waiting for the shell, for ever.
TEST_F(SubProcTest, SignalsToTheHostsGroupDuringStartsAreTheHosts)
{
    struct Row {
        const char *name;
        int sig; // what its default would do to the engine
    };
    const Row rows[] = {{"WouldEnd", SIGUSR1}, {"WouldStop", SIGTSTP}};
    constexpr int kStarts = 50;
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        // In a process that leads a group of its own: the signals reach no one else.
        EXPECT_EXIT(
            {
                sigset_t alarm_only;
                sigemptyset(&alarm_only);
                sigaddset(&alarm_only, SIGALRM);
                pthread_sigmask(SIG_UNBLOCK, &alarm_only, nullptr);
                alarm(kMustHappenMs / 1000); // a start held for ever ends the process
                setpgid(0, 0);
                struct sigaction mine {
                };
                mine.sa_handler = on_signal;
                mine.sa_flags = SA_RESTART;
                sigemptyset(&mine.sa_mask);
                sigaction(r.sig, &mine, nullptr);
                std::atomic<bool> done{false};
                std::thread sender([&] {
                    while (!done)
                        ::kill(0, r.sig);
                });
                int ran = 0;
                for (int i = 0; i < kStarts; ++i) {
                    ISubProcFactory factory("true", tmp(), nullptr);
                    Proc p(factory.create());
                    p->start();
                    ran += p->wait(kMustHappenMs) == 0;
                }
                done = true;
                sender.join();
                fprintf(stderr, "%d of %d ran\n", ran, kStarts);
                _exit(0);
            },
            ::testing::ExitedWithCode(0), "50 of 50 ran\n");
    }
}

struct ExitCase {
    const char *name;
    std::string cmd;
    std::string wd; // empty: the test's folder
    int status;
    std::string log_line; // expected among the log lines when not empty
};

class SubProcExit : public SubProcTest, public ::testing::WithParamInterface<ExitCase>
{
};

TEST_P(SubProcExit, StatusAndLog)
{
    const ExitCase &c = GetParam();
    Proc p = started(c.cmd, c.wd);
    char buf[64];
    EXPECT_EQ(fgets(buf, sizeof buf, p->in), nullptr); // end of file, nothing written
    EXPECT_EQ(p->wait(-1), c.status);
    if (!c.log_line.empty()) {
        EXPECT_TRUE(log.has(c.log_line)) << log.all();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SubProcExit,
    ::testing::Values(
        ExitCase{"MissingWorkingFolder", "true", "/nonexistent/brevane-wd", 101 << 8,
                 "child: chdir(/nonexistent/brevane-wd) failed No such file or directory\n"},
        ExitCase{"MissingProgram", "/nonexistent/brevane-prog", "", 127 << 8, ""},
        ExitCase{"ExitCode", "/bin/sh -c 'exit 3'", "", 3 << 8, ""},
        ExitCase{"Success", "true", "", 0, ""},
        // One word of the shell's beyond what exec takes (128 KiB).
        ExitCase{"CommandBeyondWhatExecTakes", "true " + std::string(200000, 'x'), "", 101 << 8,
                 "child: dup2/close/excel: Argument list too long\n"}),
    CaseName());

// The engine writes its databases in its working folder: another user's link
// to a folder not his is no way there, and the child says so; the runner's
// own link is.
TEST_F(SubProcTest, WorkingFolderThroughALinkIsJudgedByItsOwner)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs a link of another account: run as root";
    const std::string real = tmp() + "/real", planted = tmp() + "/planted", own = tmp() + "/own";
    ASSERT_EQ(0, mkdir(real.c_str(), 0755));
    ASSERT_EQ(0, symlink(real.c_str(), planted.c_str()));
    ASSERT_EQ(0, lchown(planted.c_str(), 4242, static_cast<gid_t>(-1)));
    ASSERT_EQ(0, symlink(real.c_str(), own.c_str()));

    Proc refused = started("true", planted);
    EXPECT_EQ(refused->wait(-1), 101 << 8);
    EXPECT_TRUE(log.has("child: chdir(" + planted + ") failed Permission denied\n")) << log.all();

    Proc followed = started("/bin/sh -c 'pwd -P'", own);
    char buf[1024] = "";
    ASSERT_NE(fgets(buf, sizeof buf, followed->in), nullptr);
    EXPECT_EQ(std::string(buf), real + "\n");
    EXPECT_EQ(followed->wait(-1), 0);
}

TEST_F(SubProcTest, MissingProgramReportedOnStandardError)
{
    Proc p = started("/nonexistent/brevane-prog");
    EXPECT_EQ(p->wait(-1), 127 << 8);
    char buf[1024] = "";
    ASSERT_NE(fgets(buf, sizeof buf, p->errin), nullptr);
    EXPECT_NE(strstr(buf, "/nonexistent/brevane-prog"), nullptr) << buf;
}

// A quoted path with a blank and a single quote reaches the program as one word,
// and the program runs in the working folder.
TEST_F(SubProcTest, QuotedPathAndWorkingFolder)
{
    std::string tool = tmp() + "/it's a tool";
    {
        std::ofstream f(tool);
        f << "echo \"$1|$(pwd)\"\n";
    }
    Proc p = started("/bin/sh " + shell_quote(tool) + " " + shell_quote("a b'c"));
    char buf[1024] = "";
    ASSERT_NE(fgets(buf, sizeof buf, p->in), nullptr);
    EXPECT_EQ(std::string(buf), "a b'c|" + tmp() + "\n");
    EXPECT_EQ(p->wait(-1), 0);
}

TEST_F(SubProcTest, ChildInheritsNoDescriptorAboveTwo)
{
    int leak = open("/dev/null", O_RDONLY); // deliberately not close-on-exec
    ASSERT_GE(leak, 3);
    std::string probe =
        "[ -e /proc/$$/fd/" + std::to_string(leak) + " ] && echo leaked || echo clean";
    Proc p = started("/bin/sh -c " + shell_quote(probe));
    char buf[64] = "";
    ASSERT_NE(fgets(buf, sizeof buf, p->in), nullptr);
    EXPECT_STREQ(buf, "clean\n");
    p->wait(-1);
    close(leak);
}

TEST_F(SubProcTest, KillRunningChildReapsIt)
{
    Proc p = started("cat");
    p->kill();
    EXPECT_EQ(p->killed(), 1);
    int st = p->wait(0);
    ASSERT_TRUE(WIFSIGNALED(st));
    EXPECT_EQ(WTERMSIG(st), SIGTERM);
    EXPECT_TRUE(log.has("\tkilled\n"));
    EXPECT_TRUE(log.has("\tdone\n"));
    EXPECT_EQ(message_of([&] { p->kill(); }), "process is not running");
}

// State letter of the process `pid` in /proc ('T' when stopped).
char state_of(pid_t pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    const std::string stat(std::istreambuf_iterator<char>(f), {});
    const size_t end = stat.rfind(')');
    return end == std::string::npos || end + 2 >= stat.size() ? '?' : stat[end + 2];
}

// An engine that was stopped (a signal from a terminal or a debugger) can
// take the stop's SIGTERM only once it runs again: the stop ends it within
// its grace, not by SIGKILL after it.
TEST_F(SubProcTest, StoppedEngineEndsByTheStopsSignal)
{
    Proc p = started("/bin/sh -c 'echo $$; kill -STOP $$; exec cat'");
    const ReplyLine line = p->read_line(1023, kMustHappenMs);
    ASSERT_EQ(line.kind, ReplyLine::Line) << line.text;
    const pid_t engine = std::stoi(line.text);
    for (int i = 0; i < kMustHappenMs && state_of(engine) != 'T'; ++i)
        usleep(1000);
    ASSERT_EQ(state_of(engine), 'T');
    EXPECT_EQ(message_of([&] { p->terminate(kMustHappenMs); }), "no exception");
    const int st = p->wait(0);
    EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGTERM) << st;
}

// A child that moved itself into another group (here its own child's) is
// still stopped: a signal to its old group alone would reach no one.
TEST_F(SubProcTest, KillReachesChildThatLeftItsGroup)
{
    Proc p = started("perl -MPOSIX -e '$| = 1; my $g = fork(); if (!$g) { setpgid(0, 0); "
                     "exec q(sleep), 600 } setpgid($g, $g); setpgid(0, $g) or die; "
                     "print qq($g\\n); sleep 600'");
    const ReplyLine moved = p->read_line(1023, kMustHappenMs);
    ASSERT_EQ(moved.kind, ReplyLine::Line) << moved.text;
    const pid_t left = std::stoi(moved.text);
    EXPECT_EQ(message_of([&] { p->kill(); }), "no exception");
    const int st = p->wait(0);
    EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGTERM) << st;
    ::kill(left, SIGKILL); // the group it joined was never the object's
}

// What the child starts in a session of its own is ended with the child,
// whether the child exits or is stopped, though no group signal reaches it.
TEST_F(SubProcTest, GrandchildInASessionOfItsOwnEndsWithTheChild)
{
    struct Row {
        const char *name;
        const char *then; // what the child does once its own child has left
        bool stopped;     // else it exits and is collected
    };
    const Row rows[] = {{"ChildExits", "exit 0", false}, {"ChildStopped", "sleep 600", true}};
    adopt_orphans(); // collects the grandchild, whose parent has gone, here
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        // The grandchild says it is ready once it runs the shell, which then
        // only waits: it starts and execs nothing more.
        Proc p = started(std::string("perl -MPOSIX -e '$| = 1; $^F = 10; pipe(R, W); my $g = "
                                     "fork(); if (!$g) { close R; POSIX::setsid(); exec q(sh), "
                                     "q(-c), q(echo $$; echo >&) . fileno(W) . q(; read x) } "
                                     "close W; <R>; ") +
                         r.then + "'");
        const ReplyLine left = p->read_line(1023, kMustHappenMs);
        ASSERT_EQ(left.kind, ReplyLine::Line) << left.text;
        const pid_t grandchild = std::stoi(left.text);
        if (r.stopped)
            p->terminate(2000);
        else
            EXPECT_EQ(p->wait(kMustHappenMs), 0);
        EXPECT_TRUE(all_end(grandchild));
    }
}

// The same for a host that runs as a user that is not root, who reads only
// his own processes' environments.
TEST_F(SubProcTest, GrandchildInASessionOfItsOwnEndsWithTheChildOfAnUnprivilegedHost)
{
    const std::string why = nobody_cannot_pass_to(tmp());
    if (!why.empty())
        GTEST_SKIP() << why;
    ASSERT_TRUE(give_to_nobody(tmp()));
    const std::string answer = as_nobody([&] {
        adopt_orphans();
        ISubProcFactory factory("perl -MPOSIX -e '$| = 1; $^F = 10; pipe(R, W); my $g = fork(); "
                                "if (!$g) { close R; POSIX::setsid(); exec q(sh), q(-c), "
                                "q(echo $$; echo >&) . fileno(W) . q(; read x) } close W; <R>; "
                                "sleep 600'",
                                tmp(), nullptr);
        Proc p(factory.create());
        p->start();
        const ReplyLine left = p->read_line(1023, kMustHappenMs);
        if (left.kind != ReplyLine::Line)
            return "no grandchild: " + left.text;
        const pid_t grandchild = std::stoi(left.text);
        p->terminate(2000);
        const bool ended = all_end(grandchild);
        ::kill(grandchild, SIGKILL);
        return std::string(ended ? "ended" : "left running");
    });
    EXPECT_EQ(answer, "ended");
}

// The mark is found however large the environment that comes before it: with
// a raised stack limit, exec passes up to 6 MiB. In a process of its own,
// which raises the limit the child inherits.
TEST_F(SubProcTest, GrandchildWithALargeEnvironmentEndsWithTheChild)
{
    EXPECT_EXIT(
        {
            rlimit stack{};
            getrlimit(RLIMIT_STACK, &stack);
            if (stack.rlim_max != RLIM_INFINITY && stack.rlim_max < (64 << 20)) {
                fprintf(stderr, "ended\n"); // the limit cannot be raised: nothing to show
                _exit(0);
            }
            stack.rlim_cur = 64 << 20;
            setrlimit(RLIMIT_STACK, &stack);
            adopt_orphans(); // collects the grandchild, whose parent has gone, here
            // 5.5 MB of entries, then the mark, in what the grandchild runs.
            const char *script =
                "p=$(head -c 100000 /dev/zero | tr '\\0' v); set --; "
                "for i in $(seq 55); do set -- \"$@\" \"PAD$i=$p\"; done; "
                "setsid env -u BREVANE_CHILD \"$@\" \"BREVANE_CHILD=$BREVANE_CHILD\" sleep 600 & "
                "echo $!; wait";
            ISubProcFactory factory("/bin/sh -c " + shell_quote(script), tmp(), nullptr);
            Proc p(factory.create());
            p->start();
            const ReplyLine left = p->read_line(1023, kMustHappenMs);
            const pid_t grandchild = std::stoi(left.text);
            // Once it runs sleep, the mark last in its environment.
            const std::string environ_of = "/proc/" + std::to_string(grandchild) + "/environ";
            for (int i = 0; i < kMustHappenMs; ++i) {
                std::ifstream f(environ_of);
                const std::string env(std::istreambuf_iterator<char>(f), {});
                if (env.size() > (5 << 20) &&
                    env.find(std::string(1, '\0') + "BREVANE_CHILD=") != std::string::npos)
                    break;
                usleep(1000);
            }
            p->terminate(2000);
            const bool ended = all_end(grandchild);
            ::kill(grandchild, SIGKILL);
            fprintf(stderr, ended ? "ended\n" : "left running\n");
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "^ended\n$");
}

// Another user's process that carries the child's mark, as a hostile user
// may plant one, is never signalled, even by a host that runs as root.
TEST_F(SubProcTest, MarkedProcessOfAnotherUserOutlivesTheChild)
{
    uid_t nobody_uid;
    gid_t nobody_gid;
    if (geteuid() != 0 || !as_nobody_detail::ids(nobody_uid, nobody_gid))
        GTEST_SKIP() << "needs root and a user nobody";
    Proc p = started("echo \"BREVANE_CHILD=$BREVANE_CHILD\"; exec sleep 600");
    const ReplyLine mark = p->read_line(1023, kMustHappenMs);
    ASSERT_EQ(mark.kind, ReplyLine::Line) << mark.text;
    const std::string entry = mark.text.substr(0, mark.text.size() - 1);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t planted = fork();
    ASSERT_GE(planted, 0) << strerror(errno);
    if (planted == 0) {
        close(ready[0]);
        if (setgroups(0, nullptr) != 0 || setgid(nobody_gid) != 0 || setuid(nobody_uid) != 0)
            _exit(101);
        const char *const argv[] = {"sleep", "600", nullptr};
        const char *const envp[] = {entry.c_str(), nullptr};
        fcntl(ready[1], F_SETFD, FD_CLOEXEC); // closed once sleep runs
        execve("/bin/sleep", const_cast<char *const *>(argv), const_cast<char *const *>(envp));
        _exit(102);
    }
    close(ready[1]);
    char byte;
    ASSERT_EQ(read(ready[0], &byte, 1), 0); // sleep runs, the mark in its environment
    close(ready[0]);
    p->terminate(2000);
    // A signal sent by the stop is pending before this one, and of a lower
    // number, so it would be the one that ends the process.
    ASSERT_EQ(::kill(planted, SIGVTALRM), 0);
    int status = 0;
    ASSERT_EQ(waitpid(planted, &status, 0), planted);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGVTALRM);
}

// A process of the host's user that runs sleep with the one environment
// entry it reads from `entry`, once the write end is closed; its id.
pid_t sleeper_with_entry_from(int entry[2])
{
    const pid_t pid = fork();
    if (pid == 0) {
        close(entry[1]);
        char text[256] = "";
        const ssize_t got = read(entry[0], text, sizeof text - 1);
        if (got <= 0)
            _exit(101);
        const char *const argv[] = {"sleep", "600", nullptr};
        const char *const envp[] = {text, nullptr};
        execve("/bin/sleep", const_cast<char *const *>(argv), const_cast<char *const *>(envp));
        _exit(102);
    }
    close(entry[0]);
    return pid;
}

// When the process `pid` started, in clock ticks since boot.
unsigned long long start_tick_of(pid_t pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    const std::string stat(std::istreambuf_iterator<char>(f), {});
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    for (int n = 3; n <= 22 && fields >> field; ++n) {
    }
    return std::stoull(field);
}

unsigned long long boot_tick_now()
{
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    const long long per_tick_ns = 1000000000LL / sysconf(_SC_CLK_TCK);
    return static_cast<unsigned long long>((now.tv_sec * 1000000000LL + now.tv_nsec) / per_tick_ns);
}

// The stop looks for the child's mark only in processes that started after
// the child: one of the host's user that started before, the exact mark in
// its environment by exec since, is not the child's; one that started after
// is, but not with a mark that merely begins like the child's.
TEST_F(SubProcTest, MarkedProcessOfTheHostsUserIsStoppedWhenYoungerThanTheChild)
{
    struct Row {
        const char *name;
        bool before;        // started before the child
        const char *suffix; // after the child's mark
        bool stopped;
    };
    const Row rows[] = {{"OlderWithTheMark", true, "", false},
                        {"YoungerWithTheMark", false, "", true},
                        {"YoungerWithALookAlike", false, "0", false}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        int entry[2];
        ASSERT_EQ(pipe(entry), 0);
        pid_t planted = -1;
        if (r.before) {
            planted = sleeper_with_entry_from(entry);
            // Start times count clock ticks: the child's must come later.
            const unsigned long long its_tick = start_tick_of(planted);
            for (int i = 0; i < kMustHappenMs && boot_tick_now() <= its_tick; ++i)
                usleep(1000);
        }
        Proc p = started("echo \"BREVANE_CHILD=$BREVANE_CHILD\"; exec sleep 600");
        const ReplyLine mark = p->read_line(1023, kMustHappenMs);
        ASSERT_EQ(mark.kind, ReplyLine::Line) << mark.text;
        const std::string text = mark.text.substr(0, mark.text.size() - 1) + r.suffix;
        if (!r.before)
            planted = sleeper_with_entry_from(entry);
        ASSERT_EQ(write(entry[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
        close(entry[1]);
        // Until sleep runs with the entry: then /proc shows it.
        const std::string environ_of = "/proc/" + std::to_string(planted) + "/environ";
        for (int i = 0; i < kMustHappenMs; ++i) {
            std::ifstream f(environ_of);
            if (std::string(std::istreambuf_iterator<char>(f), {}) == text + '\0')
                break;
            usleep(1000);
        }
        p->terminate(2000);
        // A signal sent by the stop is pending before this one, and of a lower
        // number, so it would be the one that ends the process.
        ASSERT_EQ(::kill(planted, SIGVTALRM), 0);
        int status = 0;
        ASSERT_EQ(waitpid(planted, &status, 0), planted);
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), r.stopped ? SIGTERM : SIGVTALRM);
    }
}

TEST_F(SubProcTest, KillAfterCollectedExitSendsNothing)
{
    Proc p = started("true");
    EXPECT_EQ(p->wait(-1), 0);
    EXPECT_EQ(message_of([&] { p->kill(); }), "process is not running");
    EXPECT_EQ(p->killed(), 0);
}

// An object that never started has no child: nothing may be waited for or
// signalled (kill(0) would end this very test process group).
TEST_F(SubProcTest, NeverStartedTouchesNoProcess)
{
    UnixStdPipeProc p("true", tmp());
    EXPECT_EQ(p.wait(0), -1);
    EXPECT_EQ(p.wait(100), -1);
    EXPECT_EQ(message_of([&] { p.kill(); }), "process is not running");
}

TEST_F(SubProcTest, StartOnceAndLoggerBeforeStart)
{
    Proc p = started("true");
    EXPECT_EQ(message_of([&] { p->start(); }), "ISubProc already started");
    EXPECT_EQ(message_of([&] { p->set_stderr_log(&log); }),
              "cannot set_stderr_log once process is started");
    p->wait(-1);
}

TEST_F(SubProcTest, SigpipeNotIgnoredFailsFirstStartOnly)
{
    signal(SIGPIPE, SIG_DFL);
    ISubProcFactory factory("true", tmp(), nullptr);
    Proc first(factory.create());
    EXPECT_EQ(message_of([&] { first->start(); }), "old SIGPIPE handler is not SIG_IGN");
    Proc second(factory.create());
    second->start();
    EXPECT_EQ(second->wait(-1), 0);
}

// With no descriptor left, the start names the system's reason. In a process of
// its own: the limit is process-wide.
TEST_F(SubProcTest, NoDescriptorLeftNamesTheReason)
{
    if (BREVANE_UNDER_ASAN)
        GTEST_SKIP() << "the sanitizer runtime needs descriptors of its own";
    EXPECT_EXIT(
        {
            const int lowest = open("/dev/null", O_RDONLY);
            close(lowest);
            rlimit files{};
            getrlimit(RLIMIT_NOFILE, &files);
            files.rlim_cur = static_cast<rlim_t>(lowest);
            setrlimit(RLIMIT_NOFILE, &files);
            ISubProcFactory factory("true", tmp(), nullptr);
            Proc p(factory.create());
            fprintf(stderr, "%s\n", message_of([&] { p->start(); }).c_str());
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "cannot create pipes: Too many open files");
}

size_t open_descriptors()
{
    size_t n = 0;
    DIR *fds = opendir("/proc/self/fd");
    while (fds && readdir(fds))
        ++n;
    if (fds)
        closedir(fds);
    return n;
}

long address_space_kb()
{
    std::ifstream f("/proc/self/status");
    for (std::string line; std::getline(f, line);)
        if (line.rfind("VmSize:", 0) == 0)
            return std::stol(line.substr(7));
    return -1;
}

// Start after start, however each ends, the host keeps no descriptor and no
// memory of it: the child's stack (64 KiB) goes with its start.
TEST_F(SubProcTest, StartsInARowLeaveNothingBehind)
{
    struct Row {
        const char *name;
        std::string cmd;
        std::string wd; // empty: the test's folder
    };
    const Row rows[] = {{"Runs", "true", ""},
                        {"NoFolder", "true", "/nonexistent/brevane-wd"},
                        {"NoProgram", "/nonexistent/brevane-prog", ""}};
    constexpr int kStarts = 100;
    started("true")->wait(kMustHappenMs); // what the first start sets up once
    const size_t descriptors = open_descriptors();
    const long kb = address_space_kb();
    for (int i = 0; i < kStarts; ++i) {
        const Row &r = rows[i % 3];
        started(r.cmd, r.wd)->wait(kMustHappenMs);
    }
    EXPECT_EQ(open_descriptors(), descriptors);
    EXPECT_LT(address_space_kb() - kb, kStarts / 2 * 64);
}

// With standard input, output or error closed in the host, the child's pipe
// ends may be among 0, 1 and 2 themselves; each still reaches its place. In a
// process of its own, which closes them.
TEST_F(SubProcTest, HostWithStandardDescriptorsClosed)
{
    struct Row {
        const char *name;
        std::vector<int> closed;
    };
    const Row rows[] = {{"Input", {0}}, {"OutputAndError", {1, 2}}, {"AllThree", {0, 1, 2}}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EXIT(
            {
                const int report = fcntl(2, F_DUPFD_CLOEXEC, 3);
                for (const int fd : r.closed)
                    close(fd);
                RecordingLog child_log;
                ISubProcFactory factory("/bin/sh -c " +
                                            shell_quote("read x; echo \"out $x\"; echo err >&2"),
                                        tmp(), &child_log);
                Proc p(factory.create());
                p->start();
                p->write_all("in\n", 3, kMustHappenMs);
                const ReplyLine out = p->read_line(1023, kMustHappenMs);
                const int status = p->wait(kMustHappenMs);
                // The line is logged when the reads saw it, else still in the
                // pipe: the child may end before they look.
                std::string err = child_log.all();
                char left[64];
                if (fgets(left, sizeof left, p->errin))
                    err += std::string("ERR: ") + left;
                dprintf(report, "[%s] %d %s", out.text.c_str(), status, err.c_str());
                _exit(0);
            },
            ::testing::ExitedWithCode(0), "\\[out in\n\\] 0 ERR: err\n");
    }
}

// For a user that is not root, the working folder's own permissions count:
// the engine runs in one it may search, and the child names the reason for
// one it may not, readable or not.
TEST_F(SubProcTest, WorkingFolderPermissionsOfAnUnprivilegedUser)
{
    struct Row {
        const char *name;
        mode_t mode;
        std::string answer; // what pwd says, the status, what is logged
    };
    const Row rows[] = {{"SearchOnly", 0100, "[@\n] 0 "},
                        {"ReadOnly", 0400, "[] 25856 child: chdir(@) failed Permission denied\n"},
                        {"Nothing", 0, "[] 25856 child: chdir(@) failed Permission denied\n"}};
    const std::string why = nobody_cannot_pass_to(tmp());
    if (!why.empty())
        GTEST_SKIP() << why;
    ASSERT_EQ(chmod(tmp().c_str(), 0755), 0);
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        const std::string folder = tmp() + "/" + r.name;
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        ASSERT_TRUE(give_to_nobody(folder));
        ASSERT_EQ(chmod(folder.c_str(), r.mode), 0);
        const std::string answer = as_nobody([&] {
            RecordingLog child_log;
            ISubProcFactory factory("pwd", folder, &child_log);
            Proc p(factory.create());
            p->start();
            const ReplyLine line = p->read_line(1023, kMustHappenMs);
            const int status = p->wait(kMustHappenMs);
            return "[" + line.text + "] " + std::to_string(status) + " " + child_log.all();
        });
        std::string expected = r.answer;
        expected.replace(expected.find('@'), 1, folder);
        EXPECT_EQ(answer, expected);
    }
}

// However few descriptors are left, a start that fails says why: by what it
// throws, or the child in the log before it exits with 101. In a process of
// its own: the limit is process-wide.
TEST_F(SubProcTest, EveryTooLowDescriptorLimitIsNamed)
{
    EXPECT_EXIT(
        {
            // The sanitizers' first look at an object's type takes descriptors
            // of their own: each type is looked at once here, before the limit.
            {
                RecordingLog child_log;
                ISubProcFactory factory("true", "/nonexistent/brevane-wd", &child_log);
                Proc p(factory.create());
                p->start();
                message_of([&] { p->start(); });
                p->wait(kMustHappenMs);
            }
            const int lowest = open("/dev/null", O_RDONLY);
            close(lowest);
            rlimit files{};
            getrlimit(RLIMIT_NOFILE, &files);
            bool ran = false;
            for (int more = 0; !ran && more < 64; ++more) {
                files.rlim_cur = static_cast<rlim_t>(lowest + more);
                setrlimit(RLIMIT_NOFILE, &files);
                RecordingLog child_log;
                ISubProcFactory factory("true", tmp(), &child_log);
                Proc p(factory.create());
                if (message_of([&] { p->start(); }) != "no exception")
                    continue;
                const int status = p->wait(kMustHappenMs);
                ran = status == 0;
                const bool named =
                    std::any_of(child_log.lines.begin(), child_log.lines.end(),
                                [](const std::string &l) { return l.rfind("child: ", 0) == 0; });
                if (!ran && !named)
                    fprintf(stderr, "%d more: status %d, nothing said\n", more, status);
            }
            fprintf(stderr, ran ? "ran\n" : "never ran\n");
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "^ran\n");
}

// The child fills its standard-error pipe before it reads its input: a client
// that never reads standard error would wait for the reply for ever.
TEST_F(SubProcTest, RequestIoDrainsStandardErrorIntoLog)
{
    const char *script = "yes 'engine note' | head -c 200000 >&2; read l; echo \"got $l\"";
    Proc p = started("/bin/sh -c " + shell_quote(script));
    EXPECT_EQ(p->write_all("hello\n", 6, kMustHappenMs), 6u);
    const ReplyLine reply = p->read_line(1023, kMustHappenMs);
    EXPECT_EQ(reply.kind, ReplyLine::Line);
    EXPECT_EQ(reply.text, "got hello\n");
    EXPECT_TRUE(log.has("ERR: engine note\n"));
    EXPECT_EQ(p->wait(-1), 0);
}

struct ReadShape {
    const char *name;
    const char *script; // the child, run by /bin/sh
    size_t most;        // characters of a line asked for
    int ms;             // the deadline for each line
    // What each read finds, in order: its kind and text.
    std::vector<std::pair<ReplyLine::Kind, std::string>> reads;
};
using table_case::operator<<;

class ReadLine : public SubProcTest, public ::testing::WithParamInterface<ReadShape>
{
};

// One line per read, whole within one deadline and within its bound, however
// the child writes it; what follows the line waits for the next read.
TEST_P(ReadLine, HandsOutWholeLinesOnly)
{
    const ReadShape &c = GetParam();
    Proc p = started("/bin/sh -c " + shell_quote(c.script));
    for (size_t i = 0; i < c.reads.size(); ++i) {
        SCOPED_TRACE(i);
        const ReplyLine reply = p->read_line(c.most, c.ms);
        EXPECT_EQ(reply.kind, c.reads[i].first);
        EXPECT_EQ(reply.text, c.reads[i].second);
        if (reply.kind == ReplyLine::Endless) {
            EXPECT_GT(reply.length, c.most + ReplyLine::kMostPast);
        }
    }
    // Standard error reaches the log in lines of a line's size at most,
    // whether or not it has line feeds: the log's next line starts a line.
    for (const std::string &piece : log.lines) {
        EXPECT_LE(piece.size(), std::string("ERR: ").size() + 1023);
        EXPECT_EQ(piece.back(), '\n');
    }
}

// Only the silent child and the trickle meet their deadline; neither ever
// ends a line, so however slow the machine, no line comes first. Every child
// ends once its output is closed.
INSTANTIATE_TEST_SUITE_P(
    Shapes, ReadLine,
    ::testing::Values(
        ReadShape{
            "LinesThenUnendedLast",
            "printf 'one\\ntwo\\nend'",
            63,
            kMustHappenMs,
            {{ReplyLine::Line, "one\n"}, {ReplyLine::Line, "two\n"}, {ReplyLine::Ended, "end"}}},
        ReadShape{"LongestLineThatFits",
                  "echo 012345; echo x",
                  7,
                  kMustHappenMs,
                  {{ReplyLine::Line, "012345\n"}, {ReplyLine::Line, "x\n"}}},
        // Read to its end, so that the next read finds the next line.
        ReadShape{"LineOneTooLong",
                  "echo 0123456; echo x",
                  7,
                  kMustHappenMs,
                  {{ReplyLine::TooLong, "0123456"}, {ReplyLine::Line, "x\n"}}},
        ReadShape{"EndlessLine",
                  "printf 300; exec tr '\\0' 0 </dev/zero",
                  7,
                  kMustHappenMs,
                  {{ReplyLine::Endless, "300" + std::string(4, '0')}}},
        ReadShape{
            "DiedMidLine", "printf 30; exit 0", 1023, kMustHappenMs, {{ReplyLine::Ended, "30"}}},
        ReadShape{"NothingAtAll", "exit 0", 1023, kMustHappenMs, {{ReplyLine::Ended, ""}}},
        // What it leaves behind holds the output open; the answer comes from
        // the child's exit, never from a deadline longer than the test may run.
        ReadShape{"ExitedLeavingItsOutputHeld",
                  "printf 30; sleep 600 & exit 0",
                  1023,
                  3600 * 1000,
                  {{ReplyLine::Ended, "30"}}},
        // Megabytes of standard error without a line feed, before the line.
        ReadShape{"StandardErrorFloodWithoutLineFeeds",
                  "head -c 4000000 /dev/zero | tr '\\0' x >&2; echo 42",
                  1023,
                  kMustHappenMs,
                  {{ReplyLine::Line, "42\n"}}},
        ReadShape{"Silent", "exec cat", 1023, 200, {{ReplyLine::TimedOut, ""}}},
        // More comes well within each read's deadline, but never a line feed.
        ReadShape{"Trickle", kTrickleCommand, 1023, 300, {{ReplyLine::TimedOut, ""}}}),
    CaseName());

TEST_F(SubProcTest, WriteToExitedChildFailsWithoutSignal)
{
    Proc p = started("true");
    EXPECT_EQ(p->wait(-1), 0);
    std::string big(300000, 'x');
    EXPECT_LT(p->write_all(big.data(), big.size(), 30000), big.size());
}

TEST(ShellQuote, Words)
{
    EXPECT_EQ(shell_quote("/a b/c"), "'/a b/c'");
    EXPECT_EQ(shell_quote("it's"), "'it'\\''s'");
    EXPECT_EQ(shell_quote(""), "''");
}

} // namespace
