// ems-host end to end: the program against a small test bundle, through the
// real exported entries and the plug-in's own binding.
#include "Mailbox.h"
#include "Profile.h"
#include "ProfileLock.h"
#include "Sanitizers.h"
#include "SessionLine.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "EmsHostRun.h"
#include "ReadFile.h"

namespace
{

// The process that holds the profile's lock, as another process sees it:
// the process id its holder wrote in the lock file; 0 when the profile folder
// is not locked.
qint64 lockHolder(const QString &lockFile)
{
    const QString folder = QFileInfo(lockFile).path();
    const int fd = ::open(folder.toLocal8Bit().constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free ? 0 : std::stoll(read_file(lockFile.toStdString()));
}

// ems-host run through the shell with one limit of ulimit set ("-f 64").
HostRun limitedRun(const char *limit, const QStringList &args)
{
    const QString script =
        QStringLiteral("ulimit %1 && exec \"$0\" \"$@\"").arg(QLatin1String(limit));
    return run_to_end(QStringLiteral("/bin/sh"),
                      QStringList{QStringLiteral("-c"), script, QStringLiteral(EMS_HOST_PROGRAM)} +
                          args,
                      QByteArray(), host_environment());
}

class EmsHostTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        const HostRun init = run({QStringLiteral("init"), profile()}, QString(), false);
        ASSERT_EQ(init.exit, 0) << init.err;
    }

    // QTemporaryDir leaves a name that is not UTF-8 behind, and its folder:
    // removed by the bytes of its name.
    void TearDown() override
    {
        std::error_code ec;
        std::filesystem::remove_all(QFile::encodeName(dir.path()).toStdString(), ec);
        EXPECT_FALSE(ec) << ec.message();
    }

    QString profile() const { return dir.filePath(QStringLiteral("profile")); }
    QString configDir() const { return profile() + QStringLiteral("/Eudora Items/Plugins"); }

    // A session on the profile that has scored `path` (which says 4): it holds
    // the profile until its standard input ends.
    void holdProfile(QProcess &holder, const QString &path)
    {
        holder.setProcessEnvironment(host_environment());
        holder.start(QStringLiteral(EMS_HOST_PROGRAM),
                     {QStringLiteral("--profile"), profile(), QStringLiteral("--bundle"),
                      QStringLiteral(HOST_TEST_BUNDLE), QStringLiteral("session")});
        holder.write("score " + path.toLocal8Bit() + "\n");
        QByteArray answer;
        while (!answer.endsWith('\n') && holder.waitForReadyRead(-1))
            answer += holder.readAllStandardOutput();
        ASSERT_EQ(answer.toStdString(), "4\t" + path.toStdString() + "\n");
    }

    QString message(const QString &name, const std::string &bytes)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes.data(), static_cast<qint64>(bytes.size()));
        return path;
    }

    // An mbox of one message made `megabytes` large by a hole: no disk.
    QString sparseMbox(const QString &name, qint64 megabytes)
    {
        const QString path = message(name, "From a Mon Jan  5 10:00:00 2026\nSubject: one\n\nx\n");
        EXPECT_TRUE(QFile(path).resize(megabytes << 20));
        return path;
    }

    HostRun run(QStringList args, const QString &input = QString(), bool session = true,
                const QString &bundle = QStringLiteral(HOST_TEST_BUNDLE))
    {
        if (session)
            args = QStringList{QStringLiteral("--profile"), profile(), QStringLiteral("--bundle"),
                               bundle} +
                   args;
        return ems_host(args, input.toUtf8());
    }

    QTemporaryDir dir;
};

TEST_F(EmsHostTest, InfoDescribesThePluginAndItsItems)
{
    const HostRun r = run({QStringLiteral("info")});
    ASSERT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.out, "description\tHost test plug-in\n"
                     "id\t77\n"
                     "translators\t1\n"
                     "attachers\t1\n"
                     "specials\t1\n"
                     "idle\t5\n"
                     "translator\t1\tHostTest: Score by header\n"
                     "special\t1\tHostTest: Say Hello\n"
                     "attacher\t1\tHostTest: Attach the log\n");
}

TEST_F(EmsHostTest, ScoreHandsEachMessageToTheJunkScorer)
{
    const struct {
        const char *name;
        std::string bytes;
        const char *score;
    } cases[] = {
        {"plain", "Subject: a\nX-Score: 42\n\nbody\n", "42"},
        {"accepted", "Subject: b\nX-Score: -1\n\nbody\n", "-1"},
        {"envelope skipped", "From x@y Mon Jan  5 10:00:00 2026\nX-Score: 7\n\nbody\n", "7"},
        // Body bytes keep their number when the host's CR line ends become LF.
        {"body length", "X-Score: body\n\nab\r\ncd\n", "6"},
        {"no score header", "Subject: c\n\nbody\n", "0"},
    };
    QStringList args{QStringLiteral("score")};
    std::string expected;
    for (const auto &c : cases) {
        const QString path = message(QString::fromLatin1(c.name), c.bytes);
        args << path;
        expected += std::string(c.score) + "\t" + path.toStdString() + "\n";
    }
    const HostRun r = run(args);
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.out, expected);
}

TEST_F(EmsHostTest, AMissingMessageFailsTheRunButNotTheOthers)
{
    const QString good = message(QStringLiteral("good"), "X-Score: 3\n\nx\n");
    const QString missing = dir.filePath(QStringLiteral("missing"));
    const HostRun r = run({QStringLiteral("score"), missing, good});
    EXPECT_EQ(r.exit, 1);
    EXPECT_NE(r.err.find(missing.toStdString()), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "3\t" + good.toStdString() + "\n");
}

TEST_F(EmsHostTest, AMessageThatIsNoRegularFileIsRefusedInOneLine)
{
    const QString good = message(QStringLiteral("good"), "X-Score: 3\n\nx\n");
    const std::string fifo = dir.filePath(QStringLiteral("fifo")).toStdString();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const char *command : {"score", "junk", "arrive"}) {
        SCOPED_TRACE(command);
        const HostRun r =
            run({QString::fromLatin1(command), QString::fromStdString(fifo), dir.path(), good});
        EXPECT_EQ(r.exit, 1);
        EXPECT_EQ(r.err, "ems-host: cannot read " + fifo + ": it is a FIFO\n" +
                             "ems-host: cannot read " + dir.path().toStdString() +
                             ": it is a folder\n");
        if (std::string(command) == "score") {
            EXPECT_EQ(r.out, "3\t" + good.toStdString() + "\n");
        }
    }
}

// A sparse file: the size is refused before a byte of it is read.
TEST_F(EmsHostTest, AMessageTooBigForTheHostIsRefusedAndTheOthersGoOn)
{
    const QString good = message(QStringLiteral("good"), "X-Score: 3\n\nx\n");
    const QString big = dir.filePath(QStringLiteral("big.eml"));
    QFile file(big);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.resize(qint64(600) << 20));
    file.close();
    for (const char *command : {"score", "junk", "arrive"}) {
        SCOPED_TRACE(command);
        const HostRun r = run({QString::fromLatin1(command), big, good});
        EXPECT_EQ(r.exit, 1);
        EXPECT_EQ(r.err, "ems-host: cannot hold " + big.toStdString() +
                             ": 629145600 bytes is more than the host arena has room for\n");
        EXPECT_NE(r.out.find("\t" + good.toStdString()), std::string::npos) << "its line";
    }
}

// A spool file the disk refuses is named with the system's reason, and
// nothing of it stays behind.
TEST_F(EmsHostTest, ASpoolFileTheDiskRefusesIsToldWithItsReason)
{
    const QString big =
        message(QStringLiteral("big"), "Subject: big\n\n" + std::string(256 * 1024, 'x') + "\n");
    const QString small =
        message(QStringLiteral("small"), "From: a@example.org\nSubject: s\n\nbody\n");
    const HostRun r = limitedRun(
        "-f 64", {QStringLiteral("--profile"), profile(), QStringLiteral("--bundle"),
                  QStringLiteral(HOST_TEST_BUNDLE), QStringLiteral("arrive"), big, small});
    EXPECT_EQ(r.exit, 1);
    EXPECT_EQ(r.err, "ems-host: cannot spool " + big.toStdString() + " in " +
                         profile().toStdString() + "/Spool: File too large\n");
    EXPECT_EQ(r.out.rfind("0\t" + small.toStdString() + "\t", 0), 0u) << r.out;
    const QStringList left = QDir(profile() + QStringLiteral("/Spool")).entryList(QDir::Files);
    EXPECT_EQ(left.size(), 1) << left.join(QLatin1Char(' ')).toStdString() << ": only the output";
}

// The sanitizer runtime reserves more address space than the limit allows.
#if !BREVANE_UNDER_ASAN
// Under an address space limit the host arena is smaller: the run says so
// once and goes on.
TEST_F(EmsHostTest, AnArenaShortOfItsSizeIsToldAndTheRunGoesOn)
{
    const QString good = message(QStringLiteral("good"), "X-Score: 3\n\nx\n");
    const HostRun r =
        limitedRun("-v 800000", {QStringLiteral("--profile"), profile(), QStringLiteral("--bundle"),
                                 QStringLiteral(HOST_TEST_BUNDLE), QStringLiteral("score"), good});
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.out, "3\t" + good.toStdString() + "\n");
    EXPECT_EQ(r.err, "ems-host: the host arena has 128 MB, not 512 MB (Cannot allocate memory): "
                     "a message too big for it is refused\n");
}
#endif

// A mailbox given where a message belongs is refused whole, never taken for one message.
TEST_F(EmsHostTest, AMailboxIsNoMessage)
{
    const QString good = message(QStringLiteral("good"), "Subject: Good\nX-Score: 3\n\nx\n");
    const QString box = message(QStringLiteral("box.mbox"), "From a Mon Jan  5 10:00:00 2026\n"
                                                            "Subject: one\nX-Score: 1\n\nx\n"
                                                            "From b Mon Jan  5 10:00:00 2026\n"
                                                            "Subject: two\n\ny\n"
                                                            "From c Mon Jan  5 10:00:00 2026\n"
                                                            "Subject: three\n\nz\n");
    const std::string refusal =
        "ems-host: " + box.toStdString() +
        " is a mailbox of 3 messages, not one message: give each message a file of its own, "
        "or import the mailbox with import-mbox\n";
    for (const char *command : {"score", "junk", "arrive"}) {
        SCOPED_TRACE(command);
        const HostRun r = run({QString::fromLatin1(command), box, good});
        EXPECT_EQ(r.exit, 1);
        EXPECT_EQ(r.err, refusal);
        EXPECT_EQ(r.out.find(box.toStdString()), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("\t" + good.toStdString()), std::string::npos) << r.out;
    }
    EXPECT_EQ(read_file((configDir() + QStringLiteral("/marks.txt")).toStdString()),
              "junk\tGood\t(none)\n")
        << "only the message was marked";
    const HostRun r = run({QStringLiteral("--profile"), profile(), QStringLiteral("import-mbox"),
                           good, QStringLiteral("Box")},
                          QString(), false);
    EXPECT_EQ(r.exit, 1);
    EXPECT_EQ(r.err, "ems-host: " + good.toStdString() +
                         " is not a mailbox: it does not begin with a \"From \" line\n");
    EXPECT_TRUE(r.out.empty()) << r.out;
}

TEST_F(EmsHostTest, ArriveLeavesTheTranslatedMessage)
{
    const QString path =
        message(QStringLiteral("arriving"), "From: a@example.org\nSubject: Hello\n"
                                            "Content-Transfer-Encoding: 7bit\n\nThe body.\n");
    const HostRun r = run({QStringLiteral("arrive"), path});
    ASSERT_EQ(r.exit, 0) << r.err;
    const std::string prefix = "0\t" + path.toStdString() + "\t";
    ASSERT_EQ(r.out.compare(0, prefix.size(), prefix), 0) << r.out;
    const std::string output = r.out.substr(prefix.size(), r.out.size() - prefix.size() - 1);
    EXPECT_EQ(read_file(output), "X-Translated-Subject: Hello\r\n"
                                 "Content-Transfer-Encoding: 7bit\r\n\r\nThe body.\n");
}

TEST_F(EmsHostTest, ArriveWithoutRealHeadersIsDeclined)
{
    // The translator demands mail headers: a fragment is not translated.
    const QString path = message(QStringLiteral("fragment"), "X-Other: 1\n\nbody\n");
    const HostRun r = run({QStringLiteral("arrive"), path});
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.out, "2\t" + path.toStdString() + "\t\n");
}

TEST_F(EmsHostTest, JunkAndNotJunkReachTheTranslatorWithTheSender)
{
    const QString path =
        message(QStringLiteral("m"), "From: Ann <ann@example.org>\nSubject: Offer\n\nbuy\n");
    const HostRun junk = run({QStringLiteral("junk"), path});
    const HostRun notjunk = run({QStringLiteral("notjunk"), path});
    EXPECT_EQ(junk.exit, 0) << junk.err;
    EXPECT_EQ(notjunk.out, "0\t" + path.toStdString() + "\n");
    EXPECT_EQ(read_file((configDir() + QStringLiteral("/marks.txt")).toStdString()),
              "junk\tOffer\tann@example.org\tAnn\nnotjunk\tOffer\tann@example.org\tAnn\n");
}

TEST_F(EmsHostTest, MenuSettingsAttachAndIdle)
{
    HostRun r = run({QStringLiteral("menu"), QStringLiteral("Say Hello")});
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(read_file((configDir() + QStringLiteral("/special.txt")).toStdString()),
              "hello 1 0 0\n");
    EXPECT_NE(r.err.find("regenerate 0"), std::string::npos) << r.err;
    Mailbox::Toc toc{{1, 1}};
    std::string error;
    EXPECT_TRUE(Mailbox((profile() + QStringLiteral("/Mail Folder/Hello")).toStdString())
                    .readToc(&toc, &error))
        << error;
    EXPECT_TRUE(toc.empty());

    // Named as a person types it, letter case aside; a name it does not have
    // is refused with the names it has.
    for (const char *name : {"say hello", "HostTest: SAY HELLO"}) {
        r = run({QStringLiteral("menu"), QString::fromLatin1(name)});
        EXPECT_EQ(r.exit, 0) << name << r.err;
        EXPECT_EQ(r.out, "0\n") << name;
    }
    r = run({QStringLiteral("menu"), QStringLiteral("No Such Item")});
    EXPECT_EQ(r.exit, 1);
    EXPECT_EQ(r.err, "ems-host: the plug-in has no menu item \"No Such Item\"; its menu items: "
                     "Say Hello\n");
    r = run({QStringLiteral("translate"), QStringLiteral("Nothing"),
             dir.filePath(QStringLiteral("m"))});
    EXPECT_EQ(r.exit, 1);
    EXPECT_EQ(r.err, "ems-host: the plug-in has no translator \"Nothing\"; its translators: "
                     "Score by header\n");

    r = run({QStringLiteral("settings")});
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.out, "0\n");

    r = run({QStringLiteral("attach")});
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.out, "0\n" + (configDir() + QStringLiteral("/attached.txt")).toStdString() + "\n");

    r = run({QStringLiteral("idle")});
    EXPECT_EQ(r.out, "0\t6\n") << r.err;
    r = run({QStringLiteral("idle"), QStringLiteral("--ui")});
    EXPECT_EQ(r.out, "0\t0\n") << r.err;
}

TEST_F(EmsHostTest, SessionRunsEveryLineInOneHostSession)
{
    const QString path = message(QStringLiteral("s"), "X-Score: 9\n\nx\n");
    const HostRun r =
        run({QStringLiteral("session")},
            QStringLiteral(
                "# comment\n\nscore %1\nscore -- %1\nidle\nidle\nmenu \"Say Hello\"\nbogus\n")
                .arg(path));
    EXPECT_EQ(r.exit, 1) << "the unknown command fails the session";
    EXPECT_EQ(r.out,
              "9\t" + path.toStdString() + "\n9\t" + path.toStdString() + "\n0\t6\n0\t7\n0\n");
    EXPECT_NE(r.err.find("bogus"), std::string::npos);
}

// Plain lines split at any white space; quotes keep a name with a space whole.
TEST_F(EmsHostTest, SessionLinesSplitAtWhiteSpaceAndKeepQuotedNamesWhole)
{
    const std::string a = message(QStringLiteral("a"), "X-Score: 1\n\nx\n").toStdString();
    const std::string bc = message(QStringLiteral("b c"), "X-Score: 2\n\nx\n").toStdString();
    const std::string script = "score\t" + a + "  \v" + a + " \r\n" + "  # score " + a + "\n" +
                               " score \"" + bc + "\" " + a + "\n";
    const HostRun r = run({QStringLiteral("session")}, QString::fromStdString(script));
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.out, "1\t" + a + "\n1\t" + a + "\n2\t" + bc + "\n1\t" + a + "\n");
}

// The bytes of a name reach the file as they would from the command line; a
// line that is no command line is named by its number and the others run.
TEST_F(EmsHostTest, SessionLinesGiveTheBytesOfACommandLine)
{
    // Named by its bytes: no QString between the test and the file system.
    const std::string latin1 = dir.path().toStdString() + "/caf\xe9.eml";
    std::ofstream(latin1, std::ios::binary) << "X-Score: 5\n\nx\n";
    const std::string script = "score \"" + latin1 + "\"\n" + "score unterminated \"quote\n" +
                               "score " + latin1 + "\n" + "frobnicate\n" + "arrive '" + latin1 +
                               "'\n";
    const HostRun r = ems_host({QStringLiteral("--profile"), profile(), QStringLiteral("--bundle"),
                                QStringLiteral(HOST_TEST_BUNDLE), QStringLiteral("session")},
                               QByteArray::fromStdString(script));
    EXPECT_EQ(r.exit, 1);
    // The translator declines the message, once the host could spool it under a name of its own.
    EXPECT_EQ(r.out, "5\t" + latin1 + "\n5\t" + latin1 + "\n2\t" + latin1 + "\t\n");
    EXPECT_EQ(r.err, "ems-host: line 2: unterminated quote\n"
                     "ems-host: line 4: unknown command \"frobnicate\"\n");
}

TEST_F(EmsHostTest, AProfileInUseIsRefusedAtOnceNamingItsHolder)
{
    const QString lockFile = profile() + QStringLiteral("/ems-host.lock");
    const QString path = message(QStringLiteral("m"), "X-Score: 4\n\nx\n");
    QProcess holder;
    ASSERT_NO_FATAL_FAILURE(holdProfile(holder, path));
    ASSERT_EQ(lockHolder(lockFile), holder.processId());

    const std::string inUse = "ems-host: the profile " + profile().toStdString() +
                              " is in use by process " + std::to_string(holder.processId()) +
                              "; try again when it has ended\n";
    for (const QStringList &args :
         {QStringList{QStringLiteral("score"), path}, QStringList{QStringLiteral("session")}}) {
        const HostRun second = run(args);
        EXPECT_EQ(second.exit, 1);
        EXPECT_EQ(second.err, inUse);
        EXPECT_TRUE(second.out.empty()) << second.out;
    }
    const HostRun import = run({QStringLiteral("--profile"), profile(),
                                QStringLiteral("import-mbox"), path, QStringLiteral("Box")},
                               QString(), false);
    EXPECT_EQ(import.err, inUse);

    holder.closeWriteChannel();
    ASSERT_TRUE(holder.waitForFinished(-1));
    EXPECT_EQ(holder.exitCode(), 0) << holder.readAllStandardError().toStdString();
    EXPECT_EQ(lockHolder(lockFile), 0);
    const HostRun after = run({QStringLiteral("score"), path});
    EXPECT_EQ(after.exit, 0) << after.err;
}

// The lock file is written only as a regular file of its own; one left by a
// run that was killed names the new holder.
TEST_F(EmsHostTest, TheLockFileIsNeverFollowedOrReplaced)
{
    const QString lockFile = profile() + QStringLiteral("/ems-host.lock");
    const QString outside = message(QStringLiteral("outside"), "the user's own\n");
    const QString missing = dir.filePath(QStringLiteral("missing"));
    const QString good = message(QStringLiteral("good"), "X-Score: 3\n\nx\n");
    const struct {
        const char *name;
        std::function<void()> make;
    } cases[] = {
        {"link to a file", [&] { QFile::link(outside, lockFile); }},
        {"link to nothing", [&] { QFile::link(missing, lockFile); }},
        {"folder", [&] { QDir().mkdir(lockFile); }},
        {"fifo", [&] { mkfifo(lockFile.toLocal8Bit().constData(), 0600); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        const HostRun r = run({QStringLiteral("score"), good});
        EXPECT_EQ(r.exit, 1);
        EXPECT_EQ(r.err, "ems-host: cannot lock the profile " + profile().toStdString() + ": " +
                             lockFile.toStdString() + " is not a regular file\n");
        EXPECT_TRUE(r.out.empty()) << r.out;
        EXPECT_EQ(read_file(outside.toStdString()), "the user's own\n");
        EXPECT_FALSE(QFileInfo::exists(missing));
        ASSERT_TRUE(QFile::remove(lockFile) || QDir().rmdir(lockFile));
    }
    message(QStringLiteral("profile/ems-host.lock"), "left by a killed run\n");
    const HostRun r = run({QStringLiteral("score"), good});
    EXPECT_EQ(r.exit, 0) << r.err;
    const std::string holder = read_file(lockFile.toStdString());
    EXPECT_TRUE(std::regex_match(holder, std::regex("[1-9][0-9]*\n"))) << holder;
}

// The lock belongs to the host's own open of the profile folder: closing
// another descriptor for it or for the lock file anywhere in the process
// leaves the profile held.
TEST_F(EmsHostTest, TheLockOutlivesOtherDescriptorsOfItsFile)
{
    const QString lockFile = profile() + QStringLiteral("/ems-host.lock");
    ProfileLock lock;
    std::string error;
    ASSERT_TRUE(lock.take(Profile(profile().toStdString()), &error)) << error;
    for (const QString &path : {profile(), lockFile}) {
        const int other = ::open(path.toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(other, 0);
        ::close(other);
    }
    EXPECT_EQ(lockHolder(lockFile), ::getpid());
    const HostRun r = run({QStringLiteral("info")});
    EXPECT_EQ(r.exit, 1);
    EXPECT_EQ(r.err, "ems-host: the profile " + profile().toStdString() + " is in use by process " +
                         std::to_string(::getpid()) + "; try again when it has ended\n");
}

// The lock file only names the holder: removed by hand while a session runs,
// it leaves the profile held, and a second host is refused.
TEST_F(EmsHostTest, ALockFileRemovedByHandLeavesTheProfileHeld)
{
    const QString lockFile = profile() + QStringLiteral("/ems-host.lock");
    const QString path = message(QStringLiteral("m"), "X-Score: 4\n\nx\n");
    QProcess holder;
    ASSERT_NO_FATAL_FAILURE(holdProfile(holder, path));
    ASSERT_TRUE(QFile::remove(lockFile));

    const HostRun second = run({QStringLiteral("score"), path});
    EXPECT_EQ(second.exit, 1);
    EXPECT_EQ(second.err, "ems-host: the profile " + profile().toStdString() +
                              " is in use by another process\n");
    EXPECT_TRUE(second.out.empty()) << second.out;

    holder.closeWriteChannel();
    ASSERT_TRUE(holder.waitForFinished(-1));
    EXPECT_EQ(holder.exitCode(), 0) << holder.readAllStandardError().toStdString();
    const HostRun after = run({QStringLiteral("score"), path});
    EXPECT_EQ(after.exit, 0) << after.err;
    EXPECT_EQ(lockHolder(lockFile), 0);
}

TEST_F(EmsHostTest, ImportMboxWritesAMailboxWithItsTable)
{
    const QString mbox = message(QStringLiteral("in.mbox"), "From a Mon Jan  5 10:00:00 2026\n"
                                                            "Subject: one\n\nx\n"
                                                            "From b Mon Jan  5 10:00:00 2026\n"
                                                            "Subject: two\n\ny\n");
    const HostRun r = run({QStringLiteral("--profile"), profile(), QStringLiteral("import-mbox"),
                           mbox, QStringLiteral("Lists/Ham")},
                          QString(), false);
    ASSERT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.out, "2\tLists/Ham\n");
    Mailbox::Toc toc;
    std::string error;
    ASSERT_TRUE(Mailbox((profile() + QStringLiteral("/Mail Folder/Lists/Ham")).toStdString())
                    .readToc(&toc, &error))
        << error;
    EXPECT_EQ(toc.size(), 2u);
}

// A mailbox past what a mailbox can hold (a sparse file: no disk, and refused
// before a byte of it is read) is refused in one line, and nothing is made.
TEST_F(EmsHostTest, ImportMboxRefusesAMailboxPastItsBound)
{
    const QString mbox = sparseMbox(QStringLiteral("big.mbox"), 2200);
    const HostRun r = run({QStringLiteral("--profile"), profile(), QStringLiteral("import-mbox"),
                           mbox, QStringLiteral("In")},
                          QString(), false);
    EXPECT_EQ(r.exit, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("ems-host: cannot read " + mbox.toStdString() +
                              ": it is 2306867200 bytes, more than the 2147483647 a mailbox "
                              "can hold (",
                          0),
              0u)
        << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(read_file((profile() + QStringLiteral("/Mail Folder/In")).toStdString()), "")
        << "the mailbox is left as it was";
}

// The sanitizer runtime reserves more address space than the limit allows.
#if !BREVANE_UNDER_ASAN
// A mailbox within its bound but past the memory the host may take is refused
// in one line, not a crash, and the mailbox is left as it was (a sparse file:
// the host's buffer for it is refused before a byte is read).
TEST_F(EmsHostTest, ImportMboxPastTheMemoryItMayTakeIsToldInOneLine)
{
    const QString mbox = sparseMbox(QStringLiteral("large.mbox"), 1024);
    const HostRun r =
        limitedRun("-v 524288", {QStringLiteral("--profile"), profile(),
                                 QStringLiteral("import-mbox"), mbox, QStringLiteral("In")});
    EXPECT_EQ(r.exit, 1) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "ems-host: cannot hold " + mbox.toStdString() +
                         ": the host has no memory left for it\n");
    EXPECT_EQ(read_file((profile() + QStringLiteral("/Mail Folder/In")).toStdString()), "")
        << "the mailbox is left as it was";
}

// The host holds a mailbox it imports about twice over (the file, then the
// mailbox it writes), not once for each copy a line takes on its way: a
// mailbox of one long line imports within an address space of under five
// times its size, the host's arena (a third of the limit) included.
TEST_F(EmsHostTest, ImportMboxHoldsTheMailboxAboutTwice)
{
    const QString mbox = sparseMbox(QStringLiteral("long-line.mbox"), 256);
    const HostRun r =
        limitedRun("-v 1228800", {QStringLiteral("--profile"), profile(),
                                  QStringLiteral("import-mbox"), mbox, QStringLiteral("In")});
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.out, "1\tIn\n");
    EXPECT_GT(QFileInfo(profile() + QStringLiteral("/Mail Folder/In")).size(), qint64(256) << 20);
}
#endif

// What a person typed is echoed back cut to a line a person can read, on the
// command line and in a session; a session line past its bound is refused
// without being held, and the lines after it run.
TEST_F(EmsHostTest, LongInputIsEchoedCutAndALongSessionLineIsRefused)
{
    const QString path = message(QStringLiteral("s"), "X-Score: 9\n\nx\n");
    const std::string longWord(100000, 'q');
    const std::string cut = "\"" + std::string(64, 'q') + "...\"";
    {
        const HostRun r = run({QString::fromStdString(longWord)});
        EXPECT_EQ(r.exit, 2) << r.err;
        EXPECT_EQ(r.err.substr(0, r.err.find('\n')), "ems-host: unknown command " + cut)
            << r.err.substr(0, 300);
    }
    const HostRun r =
        run({QStringLiteral("session")},
            QString::fromStdString(longWord + "\n" + std::string(SessionLine::kMaxBytes + 1, 'z') +
                                   "\nscore " + path.toStdString() + "\n"));
    EXPECT_EQ(r.exit, 1);
    EXPECT_EQ(r.out, "9\t" + path.toStdString() + "\n");
    EXPECT_EQ(r.err, "ems-host: line 1: unknown command " + cut +
                         "\nems-host: line 2: longer than the 1048576 bytes a line may hold\n");
}

// A session whose standard input cannot be read (a folder in its place) ends
// with the reason in one line, never an abort.
TEST_F(EmsHostTest, ASessionOnInputThatCannotBeReadSaysWhy)
{
    const QString script = QStringLiteral("exec \"$0\" \"$@\" <'%1'").arg(dir.path());
    const HostRun r =
        run_to_end(QStringLiteral("/bin/sh"),
                   {QStringLiteral("-c"), script, QStringLiteral(EMS_HOST_PROGRAM),
                    QStringLiteral("--profile"), profile(), QStringLiteral("--bundle"),
                    QStringLiteral(HOST_TEST_BUNDLE), QStringLiteral("session")},
                   QByteArray(), host_environment());
    EXPECT_EQ(r.exit, 1) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "ems-host: line 1: cannot be read: Is a directory\n");
}

// Standard streams the caller closed never lend their numbers to the files the
// host or the plug-in opens: the answers meant for them land in no file of
// the profile.
TEST_F(EmsHostTest, ClosedStandardStreamsLeadNoOutputIntoAFile)
{
    const QString path = message(QStringLiteral("s"), "X-Score: 9\n\nx\n");
    for (const char *closing : {"<&- >&-", "<&- >&- 2>&-", ">&-", "2>&-"}) {
        SCOPED_TRACE(closing);
        const QString script = QStringLiteral("exec \"$0\" \"$@\" %1").arg(QLatin1String(closing));
        const HostRun r =
            run_to_end(QStringLiteral("/bin/sh"),
                       {QStringLiteral("-c"), script, QStringLiteral(EMS_HOST_PROGRAM),
                        QStringLiteral("--profile"), profile(), QStringLiteral("--bundle"),
                        QStringLiteral(HOST_TEST_BUNDLE), QStringLiteral("score"), path,
                        dir.filePath(QStringLiteral("missing"))},
                       QByteArray(), host_environment());
        EXPECT_EQ(r.exit, 1) << r.err;
        QDirIterator files(profile(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const std::string file = files.next().toStdString();
            const std::string bytes = read_file(file);
            EXPECT_EQ(bytes.find("9\t" + path.toStdString()), std::string::npos) << file;
            EXPECT_EQ(bytes.find("ems-host: cannot read"), std::string::npos) << file;
        }
    }
}

// An Info.plist that is a FIFO holds no start: the host finds the module by
// the bundle's name, as where the file names none, and loads it (the plug-in
// then refuses to start without its identifier).
TEST_F(EmsHostTest, AnInfoPlistThatIsAFifoIsNotWaitedOn)
{
    const QString bundle = dir.filePath(QStringLiteral("HostTest.bundle"));
    QDir().mkpath(bundle + QStringLiteral("/Contents/MacOS"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(HOST_TEST_BUNDLE "/Contents/MacOS/HostTest"),
                            bundle + QStringLiteral("/Contents/MacOS/HostTest")));
    ASSERT_EQ(
        mkfifo((bundle + QStringLiteral("/Contents/Info.plist")).toLocal8Bit().constData(), 0600),
        0);
    const HostRun r = run({QStringLiteral("info")}, QString(), true, bundle);
    EXPECT_EQ(r.err.find("not a plug-in bundle"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("ems_plugin_init"), std::string::npos) << r.err;
}

// A bundle whose parts are there but are not what they should be is told by
// the part that is wrong and what it is, never as a file that is missing.
TEST_F(EmsHostTest, ABundlePartOfTheWrongKindIsToldAsSuch)
{
    const auto fifo = [](const QString &path) {
        ASSERT_EQ(mkfifo(path.toLocal8Bit().constData(), 0600), 0);
    };
    const struct {
        const char *name;
        std::function<void(const QString &contents)> make;
        const char *told;
    } rows[] = {
        {"Info.plist a FIFO", [&](const QString &c) { fifo(c + QStringLiteral("/Info.plist")); },
         "it has no Contents/MacOS/d, and its Contents/Info.plist, which names the module, cannot "
         "be read: it is a FIFO\n"},
        {"Info.plist a folder",
         [](const QString &c) { QDir().mkpath(c + QStringLiteral("/Info.plist")); },
         "it has no Contents/MacOS/d, and its Contents/Info.plist, which names the module, cannot "
         "be read: it is a folder\n"},
        {"Info.plist a link to a device",
         [](const QString &c) {
             QFile::link(QStringLiteral("/dev/zero"), c + QStringLiteral("/Info.plist"));
         },
         "it has no Contents/MacOS/d, and its Contents/Info.plist, which names the module, cannot "
         "be read: it is a device\n"},
        {"module a FIFO",
         [&](const QString &c) {
             QFile::copy(QStringLiteral(HOST_TEST_BUNDLE "/Contents/Info.plist"),
                         c + QStringLiteral("/Info.plist"));
             QDir().mkpath(c + QStringLiteral("/MacOS"));
             fifo(c + QStringLiteral("/MacOS/HostTest"));
         },
         "its Contents/MacOS/HostTest is a FIFO, not a plug-in\n"},
        {"module a folder",
         [](const QString &c) {
             QFile::copy(QStringLiteral(HOST_TEST_BUNDLE "/Contents/Info.plist"),
                         c + QStringLiteral("/Info.plist"));
             QDir().mkpath(c + QStringLiteral("/MacOS/HostTest"));
         },
         "its Contents/MacOS/HostTest is a folder, not a plug-in\n"},
    };
    int i = 0;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const QString bundle = dir.filePath(QString::number(i++) + QStringLiteral("/d.bundle"));
        const QString contents = bundle + QStringLiteral("/Contents");
        ASSERT_TRUE(QDir().mkpath(contents));
        row.make(contents);
        const HostRun r = run({QStringLiteral("--profile"), profile(), QStringLiteral("--bundle"),
                               bundle, QStringLiteral("info")},
                              QString(), false);
        EXPECT_EQ(r.exit, 1);
        EXPECT_EQ(r.err,
                  "ems-host: " + bundle.toStdString() + " is not a plug-in bundle: " + row.told)
            << r.err;
    }
}

TEST_F(EmsHostTest, ClearErrorsForWhatCannotRun)
{
    const QString bad = dir.filePath(QStringLiteral("Bad.bundle"));
    QDir().mkpath(bad + QStringLiteral("/Contents/MacOS"));
    message(QStringLiteral("Bad.bundle/Contents/MacOS/Bad"), "not a module");
    QDir().mkpath(dir.filePath(QStringLiteral("Empty.bundle")));
    // A whole bundle but for its name: the plug-in would not find its own files.
    const QString misnamed = dir.filePath(QStringLiteral("HostTest"));
    QDir().mkpath(misnamed + QStringLiteral("/Contents/MacOS"));
    for (const char *file : {"Contents/Info.plist", "Contents/MacOS/HostTest"})
        QFile::copy(QStringLiteral(HOST_TEST_BUNDLE "/") + QLatin1String(file),
                    misnamed + QLatin1Char('/') + QLatin1String(file));
    const struct {
        const char *name;
        QString bundle;
        QString profileArg;
        const char *message;
    } cases[] = {
        {"no bundle", dir.filePath(QStringLiteral("None.bundle")), profile(), "no plug-in bundle"},
        {"folder that is no bundle", dir.filePath(QStringLiteral("Empty.bundle")), profile(),
         "is not a plug-in bundle: it has no"},
        {"name without .bundle", misnamed, profile(),
         "HostTest is not a plug-in bundle: its name does not end in .bundle\n"},
        {"module that does not load", bad, profile(), "Bad: file too short\n"},
        {"missing entries", QStringLiteral(HOST_PARTIAL_BUNDLE), profile(),
         "lacks the entries ems_plugin_init"},
        {"no profile", QStringLiteral(HOST_TEST_BUNDLE), dir.filePath(QStringLiteral("none")),
         "no host profile"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const HostRun r = run({QStringLiteral("--profile"), c.profileArg,
                               QStringLiteral("--bundle"), c.bundle, QStringLiteral("info")},
                              QString(), false);
        EXPECT_EQ(r.exit, 1);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
        EXPECT_EQ(r.err.find("Contents/MacOS"), r.err.rfind("Contents/MacOS")) << r.err;
        EXPECT_TRUE(r.out.empty());
    }
    // A folder cannot be made where a file is: the line says so.
    const QString file = message(QStringLiteral("file"), "mine\n");
    const HostRun init = run({QStringLiteral("init"), file}, QString(), false);
    EXPECT_EQ(init.exit, 1);
    EXPECT_EQ(init.err, "ems-host: cannot create the folder " + file.toStdString() +
                            ": a file of that name is in the way\n");
    EXPECT_EQ(read_file(file.toStdString()), "mine\n");
    const HostRun under =
        run({QStringLiteral("init"), file + QStringLiteral("/p")}, QString(), false);
    EXPECT_EQ(under.err,
              "ems-host: cannot create the folder " + file.toStdString() + "/p: Not a directory\n");
    const HostRun usage =
        run({QStringLiteral("--host-version"), QStringLiteral("9"), QStringLiteral("info")},
            QString(), false);
    EXPECT_EQ(usage.exit, 2);
    EXPECT_NE(usage.err.find("usage: ems-host"), std::string::npos) << usage.err;

    // Asked for, the usage goes to standard output and the run succeeds.
    for (const char *option : {"--help", "-h"}) {
        const HostRun help = run({QString::fromLatin1(option)}, QString(), false);
        EXPECT_EQ(help.exit, 0) << help.err;
        EXPECT_EQ(help.out.rfind("usage: ems-host", 0), 0u) << help.out;
        EXPECT_TRUE(help.err.empty()) << help.err;
    }

    const HostRun version = run({QStringLiteral("--version")}, QString(), false);
    EXPECT_EQ(version.exit, 0) << version.err;
    EXPECT_EQ(version.out.rfind("ems-host ", 0), 0u) << version.out;
    EXPECT_EQ(version.out.find('\n'), version.out.size() - 1) << "one line: " << version.out;
    EXPECT_TRUE(version.err.empty()) << version.err;
}

} // namespace
