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

// Limits for a child: its stack of `bytes` (0: this process's), as the soft
// limit only ("ulimit -S -s") or as the hard one too ("ulimit -s"); its
// address space of `address_space` bytes ("ulimit -v"; 0: this process's).
struct ChildLimits {
    rlim_t bytes = 0;
    bool hard = false;
    rlim_t address_space = 0;
};

// A process whose child sets its own limits before it runs the program.
class LimitedProcess : public QProcess
{
public:
    explicit LimitedProcess(ChildLimits limits) : limits_(limits) {}

protected:
    void setupChildProcess() override
    {
        if (limits_.bytes != 0)
            limit(RLIMIT_STACK, limits_.bytes, limits_.hard);
        if (limits_.address_space != 0)
            limit(RLIMIT_AS, limits_.address_space, true);
    }

private:
    static void limit(int resource, rlim_t bytes, bool hard)
    {
        struct rlimit limit;
        if (getrlimit(resource, &limit) != 0)
            _exit(127);
        limit.rlim_cur = bytes;
        if (hard)
            limit.rlim_max = bytes;
        if (setrlimit(resource, &limit) != 0)
            _exit(127);
    }

    ChildLimits limits_;
};

// Runs program to its end with args, input and env, within its limits.
inline HostRun run_to_end(const QString &program, const QStringList &args, const QByteArray &input,
                          const QProcessEnvironment &env, ChildLimits limits = ChildLimits())
{
    LimitedProcess p(limits);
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
                        ChildLimits limits = ChildLimits())
{
    return run_to_end(QStringLiteral(EMS_HOST_PROGRAM), args, input, env, limits);
}
