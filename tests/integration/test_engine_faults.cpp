// Faults in the middle of an ems-host session with the real engine: the engine
// killed while a request is out, and a disk that fills up. Every message must
// get its answer, the host must end on its own, and no file may be left cut.

#include "CaseName.h"
#include "EngineFaultTest.h"
#include "HostAsNobody.h"
#include "ProcessGroup.h"

#include <QDir>

#include <csignal>
#include <filesystem>
#include <sstream>
#include <tuple>

#include <sys/resource.h>
#include <sys/stat.h>

using namespace live_host;

namespace
{

struct KillCase {
    const char *name;
    const char *command; // the message command the kill lands in
    // The engine's reply to the classify that opens a training, played by the
    // test while the engine is stopped, so that the kill lands in the
    // training request itself.
    bool play_classify;
};

const KillCase kKillCases[] = {
    {"Scoring", "score", false},
    {"TrainingSpam", "junk", true},
    {"TrainingNonSpam", "notjunk", true},
};

// The request that the stopped engine has not read yet, taken off its pipe.
std::string take_request(pid_t engine)
{
    const int fd = open(proc_path(engine, "fd/0").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    std::string request;
    if (fd < 0)
        return request;
    const std::string end = "\001boundary\n";
    wait_until(
        [&] {
            char chunk[4096];
            const ssize_t got = read(fd, chunk, sizeof chunk);
            if (got > 0)
                request.append(chunk, static_cast<size_t>(got));
            return request.size() >= end.size() &&
                   request.compare(request.size() - end.size(), end.size(), end) == 0;
        },
        kAnswerMs);
    close(fd);
    return request;
}

// Answers on the engine's standard output in its place.
bool reply_as(pid_t engine, const std::string &line)
{
    const int fd = open(proc_path(engine, "fd/1").c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    close(fd);
    return ok;
}

using table_case::operator<<;

class EngineKilled : public EngineFaultTest, public ::testing::WithParamInterface<KillCase>
{
};

TEST_P(EngineKilled, EveryMessageIsAnsweredAndTheTrainingStays)
{
    ASSERT_NO_FATAL_FAILURE(session_with_stopped_engine());
    // The next request waits in the stopped engine's pipe when it dies, so
    // the kill lands in the middle of that request.
    const std::string hit = spam(11);
    h->send(std::string(GetParam().command) + " " + hit);
    ASSERT_TRUE(wait_until([&] { return queued_input(engine) > 0; }, kAnswerMs));
    if (GetParam().play_classify) {
        ASSERT_EQ(0u, take_request(engine).rfind("\001classify\n", 0));
        // The engine's second request (the session scored a message first),
        // numbered as the engine numbers it.
        ASSERT_TRUE(reply_as(engine, "0 2\n"));
        ASSERT_TRUE(wait_until([&] { return queued_input(engine) > 0; }, kAnswerMs));
        const char *train =
            std::string(GetParam().command) == "junk" ? "\001train spam\n" : "\001train ham\n";
        // Taken off too: the engine dies before it reads a byte of it.
        ASSERT_EQ(0u, take_request(engine).rfind(train, 0)) << "not a training request";
    }
    ASSERT_EQ(0, ::kill(engine, SIGKILL));

    ASSERT_TRUE(answer_all(
        {{"score", spam(12)}, {"junk", spam(13)}, {"notjunk", ham(14)}, {"score", ham(15)}},
        kAnswerMs))
        << h->out << h->err;
    EXPECT_TRUE(answered(h->out, h->err, hit)) << h->out << h->err;
    // Reaped by the host, not left as a zombie until it exits.
    EXPECT_TRUE(wait_until([&] { return process_state(engine) == 0; }, kAnswerMs));
    EXPECT_NE(std::string::npos, log().find(" did not reply")) << log();
    expect_training_kept();
}

INSTANTIATE_TEST_SUITE_P(Requests, EngineKilled, ::testing::ValuesIn(kKillCases), CaseName());

size_t count_of(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// After the engine died, the first message that needed it raised the one
// alert; every mark or score refused after it says why in a line of its own.
TEST_F(EngineFaultTest, MarksRefusedAfterTheEngineDiedEachSayWhy)
{
    ASSERT_NO_FATAL_FAILURE(open_session());
    ASSERT_EQ(0, ::kill(engine, SIGKILL));
    ASSERT_TRUE(answer_all({{"junk", spam(11)}}, kAnswerMs)) << h->out << h->err;
    const Lines refused = {
        {"junk", spam(12)}, {"notjunk", ham(13)}, {"score", ham(15)}, {"junk", spam(14)}};
    ASSERT_TRUE(answer_all(refused, kAnswerMs)) << h->out << h->err;
    EXPECT_TRUE(h->finish(kRunMs)) << h->err;
    EXPECT_EQ(1u, count_of(h->err, "unexpected condition")) << h->err;
    EXPECT_EQ(std::string::npos, h->err.find(" answered ")) << h->err;
    for (const auto &[command, file] : refused) {
        SCOPED_TRACE(command);
        // A mark answers its failure code; a score has no score to answer.
        const bool marked = command != "score";
        EXPECT_EQ(marked, h->out.find("1\t" + file + "\n") != std::string::npos) << h->out;
        const std::string why =
            "ems-host: " + file + ": Brevane has stopped working until you restart Eudora, after: ";
        const size_t at = h->err.find(why);
        ASSERT_NE(std::string::npos, at) << h->err;
        // One line, and it names what went wrong (a write or a reply, as the
        // kill fell).
        EXPECT_NE('\n', h->err[at + why.size()]) << h->err;
    }
}

// A statistics file that reads whole: the version, the start and rows of five
// numbers, every line ended (a cut last row is lost to the reader).
bool whole_stats(const std::string &text)
{
    if (text.empty() || text.back() != '\n')
        return false;
    std::istringstream in(text);
    size_t lines = 0;
    for (std::string line; std::getline(in, line); ++lines) {
        std::istringstream words(line);
        size_t numbers = 0;
        for (long long n; words >> n;)
            ++numbers;
        if (!words.eof() || numbers != (lines < 2 ? 1u : 5u))
            return false;
    }
    return lines >= 2;
}

// Every line ended, and every section and key of `before` still there.
bool whole_ini(const std::string &before, const std::string &after)
{
    if (after.empty() || after.back() != '\n')
        return false;
    std::istringstream in(before);
    for (std::string line; std::getline(in, line);) {
        const std::string name = line.substr(0, line.find('=') + 1);
        if (!name.empty() && after.find(name) == std::string::npos)
            return false;
    }
    return true;
}

void limit_file_size(pid_t pid, size_t bytes)
{
    const rlimit limit{bytes, bytes};
    ASSERT_EQ(0, prlimit(pid, RLIMIT_FSIZE, &limit, nullptr)) << pid;
}

std::vector<std::string> leftovers(const std::string &folder, const std::string &file)
{
    std::vector<std::string> found;
    for (const QString &name : QDir(QString::fromStdString(folder))
                                   .entryList({QString::fromStdString(file) + QStringLiteral(".*")},
                                              QDir::Files | QDir::Hidden))
        found.push_back(name.toStdString());
    return found;
}

// A file-size limit below the next statistics file stands in for a disk that
// fills up in the middle of a session; it holds for the engine too.
TEST_F(EngineFaultTest, FullDiskLeavesNoFileCut)
{
    const std::string ini_path = plugins + "/Brevane.ini";
    const std::string stats_path = data + "/stats.db";
    const char kFriend[] = "friend@example.com";
    std::ofstream(ini_path) << "[accept_from]\ncount=1\n0=" << kFriend << "\n";
    std::vector<std::string> command = {"score"};
    for (int i = 0; i < 9; ++i)
        command.push_back(
            mail("friend" + std::to_string(i) + ".eml", kFriend, kTexts[i % kPairs].ham));
    // Nine non-spam today: the tenth makes the statistics text one digit longer.
    const HostRun first = run(command);
    ASSERT_TRUE(first.ok) << first.err;
    const std::string ini = read_file(ini_path), stats = read_file(stats_path);
    ASSERT_TRUE(whole_stats(stats)) << stats;
    const auto dbs = databases();

    // A real full disk sends no signal: with SIGXFSZ ignored, the host meets
    // EFBIG where it would meet ENOSPC.
    signal(SIGXFSZ, SIG_IGN);
    h = session();
    const std::string tenth = mail("friend9.eml", kFriend, kTexts[0].ham);
    h->send("score " + tenth);
    ASSERT_TRUE(h->await([&](auto &o, auto &e) { return answered(o, e, tenth); }, kAnswerMs))
        << h->err;
    ASSERT_GT(h->watch_engine(), 0);
    for (pid_t pid : {h->pid(), h->watch_engine()})
        ASSERT_NO_FATAL_FAILURE(limit_file_size(pid, stats.size()));

    ASSERT_TRUE(answer_all({{"score", mail("friend10.eml", kFriend, kTexts[1].ham)},
                            {"junk", spam(0)},
                            {"notjunk", ham(0)},
                            {"score", spam(1)},
                            {"score", ham(1)}},
                           kAnswerMs))
        << h->out << h->err;
    EXPECT_TRUE(h->finish(kRunMs)) << h->err;

    const std::string stats_after = read_file(stats_path);
    EXPECT_TRUE(stats_after == stats || whole_stats(stats_after)) << stats_after;
    const std::string ini_after = read_file(ini_path);
    EXPECT_TRUE(ini_after == ini || whole_ini(ini, ini_after)) << ini_after;
    for (const auto &[name, bytes] : databases())
        EXPECT_EQ(dbs.at(name).size(), bytes.size()) << name;
    EXPECT_TRUE(leftovers(data, "stats.db").empty());
    EXPECT_TRUE(leftovers(plugins, "Brevane.ini").empty());

    // With room again, a new session starts and scores on the same files.
    const HostRun again = run({"score", tenth, spam(2)});
    EXPECT_TRUE(again.ok) << again.err;
    EXPECT_TRUE(answered(again.out, "", tenth) && answered(again.out, "", spam(2))) << again.out;
}

// As a user the system holds to permissions (root passes every check, so the
// host runs as nobody): folders made read-only where the settings and the
// statistics are saved. Marking goes on; the user sees the save notice naming
// the file and the reason, never the stop alert, and the log says why the
// statistics were not saved.
TEST_F(EngineFaultTest, ReadOnlyFoldersAreToldNotStopped)
{
    const HostRun first = run({"score", ham(0), spam(0)});
    ASSERT_TRUE(first.ok) << first.err;
    const std::string mark = ham(1);
    ASSERT_TRUE(give_to_nobody(tmp.path().toStdString()));
    QStringList args = host_args({"notjunk", mark});
    QString program = QStringLiteral(EMS_HOST_PROGRAM);
    if (geteuid() == 0) {
        const std::string why = nobody_cannot_run_host(tmp.path().toStdString());
        if (!why.empty())
            GTEST_SKIP() << why;
        std::tie(program, args) = host_as_nobody(args);
    }
    ASSERT_EQ(0, chmod(plugins.c_str(), 0555));
    ASSERT_EQ(0, chmod(data.c_str(), 0555));

    LiveHost host(program, args);
    const bool finished = host.finish(kRunMs);
    chmod(plugins.c_str(), 0755);
    chmod(data.c_str(), 0755);
    ASSERT_TRUE(finished) << host.err;
    EXPECT_EQ(0, host.exit_code()) << host.out << host.err;
    EXPECT_EQ(std::string::npos, host.err.find("unexpected condition")) << host.err;
    EXPECT_NE(std::string::npos, host.err.find("could not save the file \"" + plugins +
                                               "/Brevane.ini\": Permission denied"))
        << host.err;
    const std::string log = read_file(plugins + "/Brevane.log");
    EXPECT_NE(std::string::npos,
              log.find("statistics not saved: " + data + "/stats.db: Permission denied"))
        << log;
    EXPECT_TRUE(leftovers(data, "stats.db").empty());
    EXPECT_TRUE(leftovers(plugins, "Brevane.ini").empty());
}

// An engine that exits at once and leaves a child holding its output open:
// the host's start fails at once, told as the engine's end rather than after
// the reply time, and nothing the engine left outlives the host.
TEST_F(EngineFaultTest, EngineThatExitsLeavingAChildFailsAtStartAndLeavesNothing)
{
    namespace fs = std::filesystem;
    adopt_orphans();
    const std::string bundle = tmp.filePath(QStringLiteral("Copy.bundle")).toStdString();
    fs::copy(BREVANE_BUNDLE, bundle, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    const std::string fake = bundle + "/Brevane/brevane.exe";
    const std::string child = tmp.filePath(QStringLiteral("child")).toStdString();
    fs::remove(fake);
    std::ofstream(fake) << "#!/bin/sh\nsleep 600 &\necho $! > '" << child << "'\nexit 0\n";
    fs::permissions(fake, fs::perms::owner_all);

    LiveHost started(QStringLiteral(EMS_HOST_PROGRAM),
                     {QStringLiteral("--profile"), QString::fromStdString(profile),
                      QStringLiteral("--bundle"), QString::fromStdString(bundle),
                      QStringLiteral("score"), QString::fromStdString(spam(1))});
    ASSERT_TRUE(started.finish(kRunMs)) << started.err;
    EXPECT_NE(log().find("Starting CRM114: startup did not reply\n"), std::string::npos) << log();
    EXPECT_EQ(log().find("startup: no reply within"), std::string::npos) << log();
    ASSERT_FALSE(read_file(child).empty());
    EXPECT_TRUE(all_end(std::stoi(read_file(child))));
}

} // namespace
