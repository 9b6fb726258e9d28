#pragma once
// Runs the ems-host program (EMS_HOST_PROGRAM, set by the test's build) to its
// end, by default with the offscreen platform, so no dialog ever waits for a
// person; `input` is its standard input.

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QStringList>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

struct HostRun {
    int exit = -1; // -1 when the program crashed
    std::string out;
    std::string err;
};

// This process's environment with the offscreen platform, as ems_host runs in.
inline QProcessEnvironment host_environment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

// A stack limit for a child: `bytes` (0: this process's), as the soft limit
// only ("ulimit -S -s") or as the hard one too ("ulimit -s").
struct StackLimit {
    rlim_t bytes = 0;
    bool hard = false;
};

// A process whose child limits its own stack before it runs the program.
class StackLimitedProcess : public QProcess
{
public:
    explicit StackLimitedProcess(StackLimit stack) : stack_(stack) {}

protected:
    void setupChildProcess() override
    {
        struct rlimit limit;
        if (stack_.bytes == 0)
            return;
        if (getrlimit(RLIMIT_STACK, &limit) != 0)
            _exit(127);
        limit.rlim_cur = stack_.bytes;
        if (stack_.hard)
            limit.rlim_max = stack_.bytes;
        if (setrlimit(RLIMIT_STACK, &limit) != 0)
            _exit(127);
    }

private:
    StackLimit stack_;
};

// The pipes of one spawned child, closed when the run ends.
class SpawnPipes
{
public:
    SpawnPipes()
    {
        for (int *p : {in, out, err})
            if (pipe2(p, O_CLOEXEC) != 0)
                p[0] = p[1] = -1;
    }
    ~SpawnPipes()
    {
        for (int *p : {in, out, err})
            for (int i : {0, 1})
                close_end(p[i]);
    }
    SpawnPipes(const SpawnPipes &) = delete;
    SpawnPipes &operator=(const SpawnPipes &) = delete;
    bool ok() const { return in[0] >= 0 && out[0] >= 0 && err[0] >= 0; }
    static void close_end(int &fd)
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    int in[2], out[2], err[2];
};

// Runs program to its end through posix_spawn, which lends the child this
// process's memory until it runs the program rather than copying it: a test
// process of the sanitizer build is large, and the copy a fork makes of it was
// most of a short run's cost. Its pipes are read and written as QProcess does.
inline HostRun spawn_to_end(const QString &program, const QStringList &args,
                            const QByteArray &input, const QProcessEnvironment &env)
{
    HostRun r;
    std::vector<QByteArray> words = {QFile::encodeName(program)};
    for (const QString &a : args)
        words.push_back(QFile::encodeName(a));
    std::vector<QByteArray> vars;
    for (const QString &v : env.toStringList())
        vars.push_back(v.toLocal8Bit());
    std::vector<char *> argv, envp;
    for (QByteArray &w : words)
        argv.push_back(w.data());
    for (QByteArray &v : vars)
        envp.push_back(v.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);

    SpawnPipes pipes;
    if (!pipes.ok()) {
        r.err = std::string("cannot make pipes: ") + std::strerror(errno);
        return r;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipes.in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, pipes.out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipes.err[1], 2);
    // The child starts with every signal at its default and none blocked, as
    // QProcess's children do.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    // A bare name is looked for on PATH, as QProcess looks for it.
    const auto spawn = program.contains(QLatin1Char('/')) ? posix_spawn : posix_spawnp;
    const int spawned = spawn(&pid, argv[0], &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    SpawnPipes::close_end(pipes.in[0]);
    SpawnPipes::close_end(pipes.out[1]);
    SpawnPipes::close_end(pipes.err[1]);
    if (spawned != 0) {
        r.err = "cannot run " + words[0].toStdString() + ": " + std::strerror(spawned);
        return r;
    }
    // A child that ends before it reads all its input is no failure of ours,
    // as QProcess has it.
    std::signal(SIGPIPE, SIG_IGN);
    // This end never blocks: a child that fills its output while its input is
    // written is read meanwhile.
    for (int fd : {pipes.in[1], pipes.out[0], pipes.err[0]})
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    // As QProcess, the run ends when the child does, with what it wrote: a
    // process it left behind may hold its output open, but answers for nobody.
    const int exited = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    std::size_t written = 0;
    if (input.isEmpty())
        SpawnPipes::close_end(pipes.in[1]);
    const auto read_some = [&](int &fd, std::string &to) {
        char chunk[65536];
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got > 0)
            to.append(chunk, static_cast<std::size_t>(got));
        else if (got == 0 || (errno != EINTR && errno != EAGAIN))
            SpawnPipes::close_end(fd);
        return got > 0;
    };
    while (pipes.out[0] >= 0 || pipes.err[0] >= 0) {
        pollfd p[4] = {{pipes.in[1], POLLOUT, 0},
                       {pipes.out[0], POLLIN, 0},
                       {pipes.err[0], POLLIN, 0},
                       {exited, POLLIN, 0}};
        if (poll(p, 4, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (p[0].revents) {
            const ssize_t w = ::write(pipes.in[1], input.constData() + written,
                                      static_cast<std::size_t>(input.size()) - written);
            if (w > 0)
                written += static_cast<std::size_t>(w);
            if (w < 0 && errno != EINTR && errno != EAGAIN)
                written = static_cast<std::size_t>(input.size()); // the child has gone
            if (written == static_cast<std::size_t>(input.size()))
                SpawnPipes::close_end(pipes.in[1]);
        }
        if (p[1].revents)
            read_some(pipes.out[0], r.out);
        if (p[2].revents)
            read_some(pipes.err[0], r.err);
        if (p[3].revents) {
            // What the child wrote before it ended is in the pipes already.
            while (pipes.out[0] >= 0 && read_some(pipes.out[0], r.out)) {
            }
            while (pipes.err[0] >= 0 && read_some(pipes.err[0], r.err)) {
            }
            break;
        }
    }
    if (exited >= 0)
        ::close(exited);
    SpawnPipes::close_end(pipes.in[1]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// Runs program to its end with args, input and env, and its stack limited.
inline HostRun run_to_end(const QString &program, const QStringList &args, const QByteArray &input,
                          const QProcessEnvironment &env, StackLimit stack = StackLimit())
{
    if (stack.bytes == 0)
        return spawn_to_end(program, args, input, env);
    StackLimitedProcess p(stack);
    p.setProcessEnvironment(env);
    p.start(program, args);
    p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(-1);
    HostRun r;
    r.exit = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput().toStdString();
    r.err = p.readAllStandardError().toStdString();
    return r;
}

inline HostRun ems_host(const QStringList &args, const QByteArray &input = QByteArray(),
                        const QProcessEnvironment &env = host_environment(),
                        StackLimit stack = StackLimit())
{
    return run_to_end(QStringLiteral(EMS_HOST_PROGRAM), args, input, env, stack);
}
