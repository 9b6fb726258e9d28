#pragma once
// Runs the ems-host program (EMS_HOST_PROGRAM, set by the test's build) to its
// end, by default with the offscreen platform, so no dialog ever waits for a
// person; `input` is its standard input.

#include <QByteArray>
#include <QProcess>
#include <QStringList>

#include <string>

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

// Runs program to its end with args, input and env.
inline HostRun run_to_end(const QString &program, const QStringList &args, const QByteArray &input,
                          const QProcessEnvironment &env)
{
    QProcess p;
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
                        const QProcessEnvironment &env = host_environment())
{
    return run_to_end(QStringLiteral(EMS_HOST_PROGRAM), args, input, env);
}
