// The main road end to end: ems-host plays the host, the staged bundle runs
// with Debian's crm114 in a temporary profile. Rules, the classifier after
// training, the arrival cache, Junk / Not Junk with the statistics, the size
// limit and the structure of a rewritten message.

#include "WriteCounter.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "EmsHostRun.h"
#include "ReadFile.h"
#include "SmallDatabases.h"
#include "StatsRows.h"
#include <sys/resource.h>
#include <sys/stat.h>

namespace
{

void write_file(const std::string &path, const std::string &text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// A plain message of ours; every line ended by LF as a saved .eml file.
std::string message(const std::string &from, const std::string &subject, const std::string &body,
                    const std::string &extra_headers = std::string())
{
    return "From: " + from + "\nTo: Sam Taylor <sam@home.example>\nSubject: " + subject +
           "\nDate: Mon, 7 Dec 2026 09:00:00 +0000\n" + extra_headers + "\n" + body + "\n";
}

const char *const kSpamBodies[] = {
    "Claim your FREE prize now, click here, limited offer, act today!!!",
    "Cheap pills, no prescription, lowest prices, order now and save big!!!",
    "Your account is suspended, verify your password at the secure link now!!!",
    "Make money fast from home, guaranteed income, click here to join today!!!",
};
const char *const kHamBodies[] = {
    "Here are the minutes of the project meeting; the next review is on Thursday.",
    "Could you look at the draft budget for the garden club before Friday?",
    "Dinner is at six on Saturday, bring the salad and the folding chairs.",
    "The library has the book you asked about; I reserved it under your name.",
};

class Road : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        profile = tmp.filePath(QStringLiteral("profile")).toStdString();
        const HostRun init = host({"init", profile});
        ASSERT_EQ(0, init.exit) << init.err;
        plugins = profile + "/Eudora Items/Plugins";
        data = plugins + "/Brevane";
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(data)));
        ASSERT_TRUE(make_small_databases(QString::fromStdString(data)));
    }

    // Settings lines for section "Settings" and rule sections, before the first start.
    void settings(const std::string &ini) { write_file(plugins + "/Brevane.ini", ini); }

    std::string mail(const std::string &name, const std::string &text)
    {
        const std::string path = tmp.filePath(QString::fromStdString(name)).toStdString();
        write_file(path, text);
        return path;
    }

    // ems-host with args, its stack limited as `stack` says.
    HostRun host(const std::vector<std::string> &args, const std::string &input = std::string(),
                 const QProcessEnvironment &env = host_environment(),
                 StackLimit stack = StackLimit())
    {
        QStringList list;
        for (const std::string &a : args)
            list << QString::fromStdString(a);
        return ems_host(list, QByteArray(input.data(), static_cast<int>(input.size())), env, stack);
    }

    HostRun run(int version, const std::vector<std::string> &args,
                const std::string &input = std::string(),
                const QProcessEnvironment &env = host_environment(),
                StackLimit stack = StackLimit())
    {
        std::vector<std::string> all = {"--profile",    profile,          "--bundle",
                                        BREVANE_BUNDLE, "--host-version", std::to_string(version)};
        all.insert(all.end(), args.begin(), args.end());
        return host(all, input, env, stack);
    }

    int score(const std::string &path)
    {
        const HostRun r = run(6, {"score", path});
        EXPECT_EQ(0, r.exit) << r.err;
        return std::atoi(r.out.c_str());
    }

    // The output file that "arrive" names in its one result line.
    std::string arrived(const HostRun &r)
    {
        const size_t tab = r.out.rfind('\t');
        if (tab == std::string::npos)
            return std::string();
        std::string path = r.out.substr(tab + 1);
        while (!path.empty() && path.back() == '\n')
            path.pop_back();
        return path.empty() ? std::string() : read_file(path);
    }

    std::string log() const { return read_file(plugins + "/Brevane.log"); }
    std::string stats() const { return read_file(data + "/stats.db"); }

    QTemporaryDir tmp;
    std::string profile, plugins, data;
};

const char kRules[] = "[accept_from]\ncount=1\n0=friend@example.com\n"
                      "[reject_from]\ncount=1\n0=*@spam.example\n";

TEST_F(Road, RulesAcceptAndReject)
{
    settings(kRules);
    const std::string friendly =
        mail("friend.eml", message("friend@example.com", "hello", kSpamBodies[0]));
    const std::string rejected =
        mail("rejected.eml", message("sales@spam.example", "hello", kHamBodies[0]));
    const HostRun r = run(6, {"score", friendly, rejected});
    ASSERT_EQ(0, r.exit) << r.err;
    EXPECT_EQ("-1\t" + friendly + "\n100\t" + rejected + "\n", r.out);
    // The statistics split at 50: one non-spam, one spam.
    EXPECT_EQ("1 1 0 0", stats_totals(stats())) << stats();
}

TEST_F(Road, TrainingMovesScoresAndCorrectsStatistics)
{
    std::vector<std::string> spam = {"junk"}, ham = {"notjunk"};
    for (int i = 0; i < 4; ++i) {
        spam.push_back(
            mail("s" + std::to_string(i) + ".eml",
                 message("promo@deals.example", "Offer " + std::to_string(i), kSpamBodies[i])));
        ham.push_back(
            mail("h" + std::to_string(i) + ".eml",
                 message("alice@harbour.example", "Note " + std::to_string(i), kHamBodies[i])));
    }
    const HostRun junk = run(6, spam);
    ASSERT_EQ(0, junk.exit) << junk.err;
    const HostRun notjunk = run(6, ham);
    ASSERT_EQ(0, notjunk.exit) << notjunk.err;

    const std::regex spam_letter("is_junk, user_init, Offer 0, [STU], [0-9]+\n");
    const std::regex ham_letter("not_junk, user_init, Note 0, [HIJ], [0-9]+\n");
    EXPECT_TRUE(std::regex_search(log(), spam_letter)) << log();
    EXPECT_TRUE(std::regex_search(log(), ham_letter)) << log();

    EXPECT_GT(score(mail("new-spam.eml", message("promo@deals.example", "Prize",
                                                 "Claim your FREE prize now, click here!!!"))),
              50);
    EXPECT_LT(
        score(mail("new-ham.eml", message("alice@harbour.example", "Meeting",
                                          "The minutes of the project meeting are attached."))),
        50);
    // Four Junk (spam +4), four Not Junk (ham +4, spam back to 0), two scores.
    // A Not Junk takes spam back from its own day's row only: one on a later
    // UTC day than the Junk leaves that day's spam standing.
    const std::vector<StatsRow> rows = stats_rows(stats());
    unsigned long long standing = 0;
    for (const StatsRow &r : rows)
        standing += r.false_n - std::min(r.false_p, r.false_n);
    EXPECT_EQ("5 " + std::to_string(1 + standing) + " 4 4", stats_totals(rows)) << stats();
}

// Junk on a message that an accept rule lets through is counted, not trained,
// and the alert says why; the statistics window, unanswered, tells its table.
// Qt's start-up note about the runtime folder reaches neither the user nor the log.
TEST_F(Road, ContradictedMarkIsCountedAndTheStatisticsWindowTellsIt)
{
    settings(kRules);
    const std::string friendly =
        mail("friend.eml", message("friend@example.com", "Lunch", kHamBodies[2]));
    QProcessEnvironment env = host_environment();
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    const HostRun junk = run(6, {"junk", friendly}, std::string(), env);
    ASSERT_EQ(0, junk.exit) << junk.err;
    EXPECT_EQ("0\t" + friendly + "\n", junk.out);
    EXPECT_NE(std::string::npos,
              junk.err.find("You are giving Brevane contradictory instructions!"))
        << junk.err;
    EXPECT_EQ("0 1 0 1", stats_totals(stats())) << stats();

    const HostRun menu = run(6, {"menu", "Statistics"}, std::string(), env);
    ASSERT_EQ(0, menu.exit) << menu.err;
    EXPECT_NE(std::string::npos, menu.err.find("QOSGlue: no one to answer \"Brevane Statistics\"\n"
                                               "Show Brevane statistics since 30 days ago\n"))
        << menu.err;
    EXPECT_NE(std::string::npos, menu.err.find("\nCorrections          1     0.00%   100.00%\n"))
        << menu.err;
    for (const std::string &told : {junk.err, menu.err, log()})
        EXPECT_EQ(std::string::npos, told.find("XDG_RUNTIME_DIR")) << told;
}

// The hooks frame even an empty file with line ends: nothing of it is sent.
TEST_F(Road, EmptyMessageIsNotTrained)
{
    const HostRun r = run(6, {"junk", mail("empty.eml", "")});
    ASSERT_EQ(0, r.exit) << r.err;
    const std::regex untrained("is_junk, user_init, [^\n]*Attempted to train a zero-length "
                               "message\n[0-9.]+: s, 50\n");
    EXPECT_TRUE(std::regex_search(log(), untrained)) << log();
}

TEST_F(Road, ArrivalCacheServesTheJunkScoreOnce)
{
    settings("[Settings]\nspam-report=1\n" + std::string(kRules));
    const std::string path =
        mail("cached.eml", message("sales@spam.example", "Cached offer", kSpamBodies[1]));
    const HostRun r =
        run(6, {"session"}, "arrive " + path + "\nscore " + path + "\nscore " + path + "\n");
    ASSERT_EQ(0, r.exit) << r.err;
    EXPECT_NE(std::string::npos, r.out.find("\n100\t" + path + "\n100\t" + path + "\n")) << r.out;
    EXPECT_NE(std::string::npos, log().find("[Cached offer], 100\n")) << log();
    // Counted by the translation and by the second, uncached score only.
    EXPECT_EQ("0 2 0 0", stats_totals(stats())) << stats();
}

TEST_F(Road, OversizedMessageIsPassedOnUnscored)
{
    settings("[Settings]\nspam-report=1\nskip-msgs-over=2000\n" + std::string(kRules));
    std::string long_body;
    while (long_body.size() < 3000)
        long_body += std::string(kSpamBodies[2]) + "\n";
    const std::string small =
        mail("small.eml", message("sales@spam.example", "small", kSpamBodies[2]));
    const std::string big = mail("big.eml", message("sales@spam.example", "big", long_body));

    const HostRun rs = run(5, {"arrive", small});
    ASSERT_EQ(0, rs.exit) << rs.err;
    EXPECT_NE(std::string::npos, arrived(rs).find("SPAM: Score: 100")) << rs.out;

    const HostRun rb = run(5, {"arrive", big});
    ASSERT_EQ(0, rb.exit) << rb.err;
    const std::string out = arrived(rb);
    EXPECT_EQ(std::string::npos, out.find("SPAM: ")) << out;
    EXPECT_NE(std::string::npos, out.find(kSpamBodies[2])) << out;
    EXPECT_TRUE(std::regex_search(log(), std::regex("msg size [0-9]+ > 2000\n"))) << log();
}

TEST_F(Road, RewrittenMessageStructure)
{
    // Delete on, trash off: no host filter deletes, so the report names Quarantine.
    settings("[Settings]\nspam-report=1\ndelete-spam=1\ndelete-thresh=90\n" + std::string(kRules));
    const std::string path = mail(
        "multi.eml", message("sales@spam.example", "Two kinds",
                             "--alt\nContent-Type: text/plain\n\nplain & simple <offer>\n--alt\n",
                             "MIME-Version: 1.0\nContent-Type: multipart/alternative; "
                             "boundary=\"alt\"\n"));
    const HostRun r = run(5, {"arrive", path});
    ASSERT_EQ(0, r.exit) << r.err;
    const std::string out = arrived(r);
    const std::string b = "----------=_Brevane_Encapsulation_Boundary";
    const std::regex layout(
        "Content-Type: multipart/mixed; x-Brevane=yes; boundary=\"" + b +
        "\"\r\n(?:[^\r\n]+\r\n)*\r\nThis is a multi-part message in MIME format\\.\r?\n\r?\n"
        "--" +
        b +
        "\r?\nContent-Type: multipart/alternative; boundary=\"alt\"\r?\n"
        "Content-Transfer-Encoding: 7bit\r?\n\r?\n"
        "--alt\r?\nContent-Type: text/plain\r?\n\r?\nplain & simple <offer>\r?\n--alt--\r?\n\r?\n"
        "--" +
        b +
        "\r?\nContent-Type: text/html\r?\n[\\s\\S]*"
        "SPAM: Brevane identified this message as spam\\.\r?\n"
        "SPAM: Rule matched: [^\r\n]*\r?\n"
        "SPAM: Score: 100\r?\n"
        "SPAM: Action: Quarantine\r?\n[\\s\\S]*"
        "--" +
        b + "--\r?\n");
    EXPECT_TRUE(std::regex_search(out, layout)) << out;
}

// A user's filter template that deletes: the arrival road reports Delete.
TEST_F(Road, UserTemplateThatDeletesGetsTheDeleteAction)
{
    settings("[Settings]\nspam-report=1\ndelete-spam=1\ndelete-thresh=90\n" + std::string(kRules));
    write_file(data + "/eufilt.txt", "rule \xC7"
                                     "Body\xC8:SPAM: Action: Delete\nid 1\nincoming\nheader \xC7"
                                     "Body\xC8\nverb contains\nvalue SPAM: Action: Delete\n"
                                     "transfer :Trash\n___STOP___");
    const std::string path =
        mail("rejected.eml", message("sales@spam.example", "hello", kHamBodies[0]));
    const HostRun arrival = run(5, {"arrive", path});
    ASSERT_EQ(0, arrival.exit) << arrival.err;
    EXPECT_NE(std::string::npos, arrived(arrival).find("SPAM: Action: Delete\r\n"))
        << arrived(arrival);
}

// Every start rewrites nothing that already holds the right text, and a save
// writes the settings file once.
TEST_F(Road, APlainSessionWritesTheSettingsFileAtMostOnce)
{
    settings(kRules);
    const std::string friendly =
        mail("friend.eml", message("friend@example.com", "hello", kHamBodies[0]));
    ASSERT_EQ(0, run(6, {"score", friendly}).exit);
    const std::string filter = plugins + "/Plugin Filters/Brevane.pre";
    struct stat before, after;
    ASSERT_EQ(0, stat(filter.c_str(), &before));

    WriteCounter counter(plugins);
    ASSERT_TRUE(counter.ok());
    const HostRun r = run(6, {"score", friendly});
    ASSERT_EQ(0, r.exit) << r.err;
    EXPECT_LE(counter.writes("Brevane.ini"), 1);
    ASSERT_EQ(0, stat(filter.c_str(), &after));
    EXPECT_EQ(before.st_ino, after.st_ino) << "the same rules are not written again";
    EXPECT_EQ(std::string::npos, log().find("Cannot write")) << log();
}

// A full disk at start-up: the writes that scoring does not need fail, the old
// files stay as they were, the user is told once for each file in words, and
// scoring goes on.
// A file-size limit stands in for the full disk; the host itself turns the
// limit's signal into a failed write.
TEST_F(Road, AFullDiskAtStartUpDoesNotStopScoring)
{
    settings(kRules);
    const std::string rejected =
        mail("rejected.eml", message("sales@spam.example", "hello", kHamBodies[0]));
    const std::string plain = mail("plain.eml", message("bob@example.org", "hi", kHamBodies[1]));
    const HostRun first = run(6, {"score", rejected, plain});
    ASSERT_EQ(0, first.exit) << first.err;
    const std::string filter = plugins + "/Plugin Filters/Brevane.pre";
    const std::string old_rules = read_file(filter);
    ASSERT_NE("", old_rules);

    // New settings need new filter rules and new keys in the settings file.
    settings("[Settings]\nspam-thresh=60\n\n" + std::string(kRules));
    const std::string old_ini = read_file(plugins + "/Brevane.ini");
    struct rlimit saved;
    ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &saved));
    void (*previous)(int) = signal(SIGXFSZ, SIG_DFL); // inherited by the host
    struct rlimit small = saved;
    small.rlim_cur = 16; // no file can grow beyond this
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
    const HostRun full = run(6, {"score", rejected, plain});
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previous);

    ASSERT_EQ(0, full.exit) << full.err;
    EXPECT_EQ(first.out, full.out);
    EXPECT_EQ(old_rules, read_file(filter));
    EXPECT_EQ(old_ini, read_file(plugins + "/Brevane.ini"));
    // Each file's refusal is told once, with its reason.
    for (const std::string &file : {filter, plugins + "/Brevane.ini"}) {
        const std::string notice = "could not save the file \"" + file + "\": File too large";
        const size_t at = full.err.find(notice);
        ASSERT_NE(std::string::npos, at) << full.err;
        EXPECT_EQ(std::string::npos, full.err.find(notice, at + 1)) << "told once: " << full.err;
    }
    // The saves at the end meet the same full disk: no failure either.
    EXPECT_EQ(std::string::npos, full.err.find("unexpected condition")) << full.err;
    EXPECT_TRUE(QDir(QString::fromStdString(plugins))
                    .entryList({QStringLiteral("Brevane.ini.*")}, QDir::Files | QDir::Hidden)
                    .isEmpty());
}

// Two files that may not be written: the user hears of each of them once, not
// only of the first.
TEST_F(Road, EachRefusedFileIsToldOnce)
{
    settings(kRules);
    const std::string plain = mail("plain.eml", message("bob@example.org", "hi", kHamBodies[1]));
    ASSERT_EQ(0, run(5, {"arrive", plain}).exit);
    settings("[Settings]\nspam-thresh=60\n\n" + std::string(kRules));
    const std::string ini = plugins + "/Brevane.ini";
    const std::string filter = plugins + "/Plugin Filters/Brevane.pre";
    // Rules of an older version, which the start rewrites.
    const std::string old_rules = "rules of before\n";
    write_file(filter, old_rules);
    for (const std::string &file : {ini, filter})
        ASSERT_EQ(0, chmod(file.c_str(), 0444));
    const HostRun r = run(5, {"session"}, "arrive " + plain + "\narrive " + plain + "\n");
    ASSERT_EQ(0, r.exit) << r.err;
    EXPECT_EQ(old_rules, read_file(filter));
    for (const std::string &file : {ini, filter}) {
        const std::string notice = "could not save the file \"" + file + "\": Permission denied";
        const size_t at = r.err.find(notice);
        ASSERT_NE(std::string::npos, at) << r.err;
        EXPECT_EQ(std::string::npos, r.err.find(notice, at + 1)) << "told once: " << r.err;
    }
    EXPECT_EQ(std::string::npos, r.err.find("unexpected condition")) << r.err;
}

// A debug copy that cannot be written is the developer's loss only: logged, and
// the message is scored and passed on.
TEST_F(Road, ADebugCopyThatCannotBeWrittenLetsTheMessageGoOn)
{
    settings("[Settings]\ndebug=1\ndebug-count=5\n\n" + std::string(kRules));
    const std::string in_the_way = data + "/005-eud.txt";
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(in_the_way + "/x")));
    const std::string spam =
        mail("spam.eml", message("sales@spam.example", "offer", kSpamBodies[0]));
    const HostRun r = run(5, {"arrive", spam});
    ASSERT_EQ(0, r.exit) << r.err;
    EXPECT_NE(std::string::npos, arrived(r).find("SPAM: Score: 100")) << r.out;
    EXPECT_EQ(std::string::npos, r.err.find("unexpected condition")) << r.err;
    const std::string text = log();
    EXPECT_NE(std::string::npos, text.find("debug copy not made: ")) << text;
    EXPECT_NE(std::string::npos, text.find(in_the_way)) << text;
    EXPECT_EQ(std::string::npos, text.find("FAILURE")) << text;
}

// The host process's stack limited, as a host's calling thread is, for as
// long as this lives; the host started meanwhile inherits the limit.
class SmallHostStack
{
public:
    explicit SmallHostStack(rlim_t bytes)
    {
        ok_ = getrlimit(RLIMIT_STACK, &saved_) == 0;
        struct rlimit small = saved_;
        small.rlim_cur = bytes;
        ok_ = ok_ && setrlimit(RLIMIT_STACK, &small) == 0;
    }
    ~SmallHostStack()
    {
        if (ok_)
            setrlimit(RLIMIT_STACK, &saved_);
    }
    SmallHostStack(const SmallHostStack &) = delete;
    SmallHostStack &operator=(const SmallHostStack &) = delete;

    bool ok() const { return ok_; }

private:
    struct rlimit saved_;
    bool ok_;
};

TEST_F(Road, LongParameterAndAddressListsOnASmallStack)
{
    // 10,000 parameters and 15,000 addresses overflowed a 1 MB stack when
    // the host's lists were converted one record inside the next.
    std::string content_type = "text/plain";
    for (int i = 0; i < 10000; ++i)
        content_type += "; p" + std::to_string(i) + "=v";
    std::string to = "a0@example.org";
    for (int i = 1; i < 15000; ++i)
        to += ", a" + std::to_string(i) + "@example.org";
    const std::string path =
        mail("lists.eml", "From: x@example.org\nTo: " + to + "\nSubject: lists\nContent-Type: " +
                              content_type + "\n\n" + kHamBodies[1] + "\n");
    const SmallHostStack stack(1 << 20);
    ASSERT_TRUE(stack.ok());
    for (const char *command : {"score", "junk", "arrive"}) {
        const HostRun r = run(6, {command, path});
        EXPECT_EQ(0, r.exit) << command << ": " << r.err;
    }
}

// The main road with a stack limit of 64 KB, set in the host before it
// starts: as a soft limit ("ulimit -S -s 64") the host raises it and runs; as
// a hard one ("ulimit -s 64") too small for the toolkit and the engine, each
// command is refused in one line, never a crash.
TEST_F(Road, TheMainRoadOnASmallStack)
{
    constexpr rlim_t kSmallStack = 64 * 1024;
    settings(kRules);
    const std::string rejected =
        mail("rejected.eml", message("sales@spam.example", "hello", kHamBodies[0]));
    const std::string fresh = tmp.filePath(QStringLiteral("fresh")).toStdString();
    const std::vector<std::string> commands[] = {{"init", fresh},
                                                 {"--profile", profile, "--bundle", BREVANE_BUNDLE,
                                                  "--host-version", "6", "score", rejected},
                                                 {"--profile", profile, "--bundle", BREVANE_BUNDLE,
                                                  "--host-version", "6", "arrive", rejected}};
    for (const std::vector<std::string> &command : commands) {
        SCOPED_TRACE(command[command.size() - 2]);
        const HostRun soft =
            host(command, std::string(), host_environment(), StackLimit{kSmallStack, false});
        EXPECT_EQ(0, soft.exit) << soft.err;
        if (command[command.size() - 2] == "score") {
            EXPECT_EQ("100\t" + rejected + "\n", soft.out);
        }
        const HostRun hard =
            host(command, std::string(), host_environment(), StackLimit{kSmallStack, true});
        EXPECT_EQ(1, hard.exit) << hard.err;
        EXPECT_EQ("ems-host: the stack limit is 64 KB, less than the 1024 KB the host and the "
                  "engine need: raise it (ulimit -s)\n",
                  hard.err);
        EXPECT_EQ("", hard.out);
    }
}

// While the plug-in stays off (its database is no file of its own), a score
// is refused with the plug-in's reason, not a bare failure code.
TEST_F(Road, AScoreRefusedWhileThePluginIsOffSaysWhy)
{
    const std::string path = mail("plain.eml", message("ann@example.org", "hi", kHamBodies[0]));
    ASSERT_TRUE(QFile::remove(QString::fromStdString(data + "/spam.db")));
    ASSERT_EQ(0, mkfifo((data + "/spam.db").c_str(), 0600));
    const HostRun r = run(6, {"score", path});
    EXPECT_EQ(1, r.exit) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
    EXPECT_NE(std::string::npos,
              r.err.find("ems-host: " + path +
                         ": Brevane is temporarily disabled due to a previously reported problem "
                         "and scores no mail until you restart Eudora\n"))
        << r.err;
    EXPECT_EQ(std::string::npos, r.err.find(" answered ")) << r.err;
}

TEST_F(Road, AHelpPageThatCannotBeOpenedSaysWhereItIsAndWhy)
{
    const QString no_opener = tmp.filePath(QStringLiteral("bin"));
    ASSERT_TRUE(QDir().mkpath(no_opener));
    QProcessEnvironment env = host_environment();
    env.insert(QStringLiteral("PATH"), no_opener);
    const HostRun r = run(6, {"menu", "Help"}, std::string(), env);
    EXPECT_EQ(0, r.exit) << r.err;
    const std::regex told("Cannot open https://[^ \n]+: xdg-open, the system's opener, is not on "
                          "PATH\n");
    EXPECT_TRUE(std::regex_match(r.err, told)) << r.err;
    const std::regex logged("Cannot open https://[^ \n]+: -10810\n");
    EXPECT_TRUE(std::regex_search(log(), logged)) << log();
}

TEST_F(Road, AStaleDisplayIsToldOnceAndCommandsRunWithoutIt)
{
    const std::string path = mail("plain.eml", message("ann@example.org", "hi", kHamBodies[0]));
    QProcessEnvironment env = host_environment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":9999")); // no such X server
    // Each command opens the toolkit afresh; the display is tried and told once.
    const HostRun r = run(6, {"session"}, "score " + path + "\njunk " + path + "\n", env);
    EXPECT_EQ(0, r.exit) << r.err;
    EXPECT_EQ(r.err, "cannot open the display \":9999\"; going on without one\n");
    EXPECT_NE(std::string::npos, r.out.find("\t" + path + "\n")) << r.out;
}

} // namespace
