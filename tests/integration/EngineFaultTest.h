#pragma once
// Faults under a running ems-host session with the real engine. LiveHost keeps
// one "session" open: the test writes a command line, waits for its answer,
// and meanwhile acts on the engine, the host's one long-lived child. Every
// wait is bounded; whatever a failed test leaves running (a stopped engine
// above all) is killed on the way out. EngineFaultTest makes the profile with
// small databases, trains them and records what must survive a fault.

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/types.h>
#include <unistd.h>

#include "ReadFile.h"
#include "SmallDatabases.h"

namespace live_host
{

// A host's start, its kill, one line written to it: bounds for a hang only.
constexpr int kStartMs = 60000;

// Polls a condition that the system makes readable (a line, a process state,
// bytes in a pipe) until it holds or `ms` have passed.
inline bool wait_until(const std::function<bool()> &holds, int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!holds()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

inline std::string proc_path(pid_t pid, const char *what)
{
    return "/proc/" + std::to_string(pid) + "/" + what;
}

// The state letter of /proc/<pid>/stat ('R', 'S', 'T' stopped, 'Z'), or 0
// when the process is gone.
inline char process_state(pid_t pid)
{
    const std::string stat = read_file(proc_path(pid, "stat"));
    const size_t paren = stat.rfind(')');
    return paren == std::string::npos || paren + 2 >= stat.size() ? 0 : stat[paren + 2];
}

inline bool runs_engine(pid_t pid)
{
    return read_file(proc_path(pid, "cmdline")).find("brevane.crm") != std::string::npos;
}

// The children of `parent` as the kernel lists them for each of its threads.
inline std::vector<pid_t> children_of(pid_t parent)
{
    std::vector<pid_t> pids;
    DIR *tasks = opendir(proc_path(parent, "task").c_str());
    if (!tasks)
        return pids;
    while (const dirent *task = readdir(tasks)) {
        if (task->d_name[0] == '.')
            continue;
        std::istringstream list(read_file(proc_path(parent, "task/") + task->d_name + "/children"));
        for (pid_t pid; list >> pid;)
            pids.push_back(pid);
    }
    closedir(tasks);
    return pids;
}

inline pid_t engine_of(pid_t host)
{
    for (pid_t pid : children_of(host))
        if (runs_engine(pid))
            return pid;
    return 0;
}

// Bytes written to the engine's standard input that it has not read: a
// request that the host sent while the engine was stopped.
inline int queued_input(pid_t engine)
{
    const int fd = open(proc_path(engine, "fd/0").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    int n = 0;
    if (ioctl(fd, FIONREAD, &n) < 0)
        n = -1;
    close(fd);
    return n;
}

class LiveHost
{
public:
    // `settings`: environment variables set for the host, NAME=VALUE each.
    LiveHost(const QString &program, const QStringList &args, const QStringList &settings = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        for (const QString &setting : settings)
            env.insert(setting.section(QLatin1Char('='), 0, 0),
                       setting.section(QLatin1Char('='), 1));
        process.setProcessEnvironment(env);
        process.start(program, args);
        process.waitForStarted(kStartMs);
    }

    ~LiveHost()
    {
        // A stopped engine would outlive the host and every later run; one
        // that runs sees end of file once the host is gone.
        if (engine > 0 && runs_engine(engine) && process_state(engine) == 'T')
            ::kill(engine, SIGKILL);
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(kStartMs);
        }
    }

    pid_t pid() const { return static_cast<pid_t>(process.processId()); }

    // The host's engine, found once the host has started it.
    pid_t watch_engine()
    {
        if (engine <= 0 && pid() > 0)
            engine = engine_of(pid());
        return engine;
    }

    void send(const std::string &line)
    {
        const std::string text = line + "\n";
        process.write(text.data(), static_cast<qint64>(text.size()));
        process.waitForBytesWritten(kStartMs);
    }

    // Waits until `holds` is true of what the host wrote so far.
    bool await(const std::function<bool(const std::string &out, const std::string &err)> &holds,
               int ms)
    {
        return wait_until(
            [&] {
                process.waitForReadyRead(1);
                out += process.readAllStandardOutput().toStdString();
                err += process.readAllStandardError().toStdString();
                return holds(out, err);
            },
            ms);
    }

    // Ends standard input and waits for the host to exit; true when it exited
    // on its own within `ms`.
    bool finish(int ms)
    {
        process.closeWriteChannel();
        const bool done = process.waitForFinished(ms);
        out += process.readAllStandardOutput().toStdString();
        err += process.readAllStandardError().toStdString();
        return done && process.exitStatus() == QProcess::NormalExit;
    }

    // After finish(): true when a signal ended the host.
    bool ended_by_signal() const
    {
        return process.state() == QProcess::NotRunning &&
               process.exitStatus() == QProcess::CrashExit;
    }

    int exit_code() const { return process.exitCode(); }

    std::string out, err;

private:
    QProcess process;
    pid_t engine = 0;
};

// Bounded, like every wait here: a hung host fails its test instead of CI. The
// bounds are for a hang only, far above what a loaded machine needs under the
// sanitizers; a wait ends as soon as what it waits for holds.
constexpr int kAnswerMs = 300000;
constexpr int kRunMs = 600000;

struct HostRun {
    bool ok = false; // exited on its own within the time allowed, with code 0
    std::string out;
    std::string err;
};

// Spam and non-spam texts of ours, in pairs.
const struct {
    const char *spam, *ham;
} kTexts[] = {
    {"WIN a FREE cruise today, reply now, offer ends tonight, act fast!!!",
     "The choir rehearsal moves to Wednesday evening in the small hall."},
    {"Lose weight fast with our miracle pills, no diet, order today!!!",
     "Please send me the photos from the harbour walk when you have time."},
    {"Urgent: confirm your bank login at our secure page or lose access!!!",
     "The plumber comes on Monday morning; leave the side gate open."},
};
constexpr int kPairs = sizeof kTexts / sizeof kTexts[0];

class EngineFaultTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        profile = tmp.filePath(QStringLiteral("profile")).toStdString();
        const HostRun init = host({QStringLiteral("init"), QString::fromStdString(profile)});
        ASSERT_TRUE(init.ok) << init.err;
        plugins = profile + "/Eudora Items/Plugins";
        data = plugins + "/Brevane";
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(data)));
        ASSERT_TRUE(make_small_databases(QString::fromStdString(data)));
    }

    // A plain message of ours, under a name of its own: answers name their file.
    std::string mail(const std::string &name, const std::string &from, const std::string &body)
    {
        const std::string path = tmp.filePath(QString::fromStdString(name)).toStdString();
        std::ofstream(path, std::ios::binary)
            << "From: " << from << "\nTo: Sam Taylor <sam@home.example>\nSubject: " << name
            << "\nDate: Mon, 7 Dec 2026 09:00:00 +0000\n\n"
            << body << "\n";
        return path;
    }

    std::string spam(int i)
    {
        return mail("spam" + std::to_string(i) + ".eml", kPromo, kTexts[i % kPairs].spam);
    }
    std::string ham(int i)
    {
        return mail("ham" + std::to_string(i) + ".eml", kAlice, kTexts[i % kPairs].ham);
    }

    static HostRun host(const QStringList &args)
    {
        LiveHost h(QStringLiteral(EMS_HOST_PROGRAM), args);
        HostRun r;
        r.ok = h.finish(kRunMs) && h.exit_code() == 0;
        r.out = h.out;
        r.err = h.err;
        return r;
    }

    QStringList host_args(const std::vector<std::string> &command) const
    {
        QStringList list = {QStringLiteral("--profile"),      QString::fromStdString(profile),
                            QStringLiteral("--bundle"),       QStringLiteral(BREVANE_BUNDLE),
                            QStringLiteral("--host-version"), QStringLiteral("6")};
        for (const std::string &a : command)
            list << QString::fromStdString(a);
        return list;
    }

    HostRun run(const std::vector<std::string> &command) const { return host(host_args(command)); }

    std::unique_ptr<LiveHost> session() const
    {
        return std::make_unique<LiveHost>(session_program, host_args({"session"}),
                                          session_settings);
    }

    // A session whose engine has answered once; its pid is then known.
    void open_session()
    {
        h = session();
        const std::string first = ham(10);
        h->send("score " + first);
        ASSERT_TRUE(h->await([&](auto &o, auto &e) { return answered(o, e, first); }, kAnswerMs))
            << h->err;
        engine = h->watch_engine();
        ASSERT_GT(engine, 0);
    }

    // Trained databases and what they score, then a session with its engine
    // stopped between two requests.
    void session_with_stopped_engine()
    {
        std::vector<std::string> junk = {"junk"}, notjunk = {"notjunk"};
        for (int i = 0; i < kPairs; ++i) {
            junk.push_back(spam(i));
            notjunk.push_back(ham(i));
        }
        for (const auto &command : {junk, notjunk}) {
            const HostRun r = run(command);
            ASSERT_TRUE(r.ok) << r.err;
        }
        before = probe();
        trained = databases();
        ASSERT_NO_FATAL_FAILURE(open_session());
        ASSERT_EQ(0, ::kill(engine, SIGSTOP));
        ASSERT_TRUE(wait_until([&] { return process_state(engine) == 'T'; }, kAnswerMs));
    }

    // The host ends on its own; no request of the session reached the
    // databases, and a new session scores as the trained ones did.
    void expect_training_kept()
    {
        EXPECT_TRUE(h->finish(kRunMs)) << h->err;
        EXPECT_TRUE(trained == databases());
        EXPECT_EQ(before, probe());
    }

    // The score lines of a run over fresh messages: what training left.
    std::string probe()
    {
        const HostRun r = run({"score", spam(20), ham(21)});
        EXPECT_TRUE(r.ok) << r.err;
        return r.out;
    }

    std::map<std::string, std::string> databases() const
    {
        std::map<std::string, std::string> bytes;
        for (const char *name : {"spam.db", "nonspam.db"})
            bytes[name] = read_file(data + "/" + name);
        return bytes;
    }

    std::string log() const { return read_file(plugins + "/Brevane.log"); }

    // An answer line on standard output, or the host's report of the entry's
    // failure on standard error: its code, or the reason the plug-in gave.
    static bool answered(const std::string &out, const std::string &err, const std::string &file)
    {
        return out.find("\t" + file + "\n") != std::string::npos ||
               err.find(" for " + file + "\n") != std::string::npos ||
               err.find("ems-host: " + file + ": ") != std::string::npos;
    }

    using Lines = std::vector<std::pair<std::string, std::string>>; // command, message file

    // Sends each command line and waits until every message has its answer.
    bool answer_all(const Lines &lines, int ms)
    {
        for (const auto &[command, file] : lines)
            h->send(command + " " + file);
        return h->await(
            [&](const std::string &out, const std::string &err) {
                for (const auto &line : lines)
                    if (!answered(out, err, line.second))
                        return false;
                return true;
            },
            ms);
    }

    static constexpr char kPromo[] = "promo@deals.example";
    static constexpr char kAlice[] = "alice@harbour.example";

    QTemporaryDir tmp;
    std::string profile, plugins, data;
    // The program a session runs, and the environment it is given.
    QString session_program = QStringLiteral(EMS_HOST_PROGRAM);
    QStringList session_settings;
    std::unique_ptr<LiveHost> h;
    pid_t engine = 0;
    std::string before;                         // probe() of the trained databases
    std::map<std::string, std::string> trained; // their bytes
};

} // namespace live_host
