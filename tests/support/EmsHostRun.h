#pragma once
// Runs the ems-host program (EMS_HOST_PROGRAM, set by the test's build) to its
// end, by default with the offscreen platform, so no dialog ever waits for a
// person; `input` is its standard input.

#include <QByteArray>
#include <QProcess>
#include <QStringList>

#include <string>

#include <sys/resource.h>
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

// Runs program to its end with args, input and env, and its stack limited.
inline HostRun run_to_end(const QString &program, const QStringList &args, const QByteArray &input,
                          const QProcessEnvironment &env, StackLimit stack = StackLimit())
{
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
