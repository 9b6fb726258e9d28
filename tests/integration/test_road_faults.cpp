// Every file operation of the main roads, reads included, fails in turn. Each
// road runs once in the test build of ems-host (the file layer's seam armed
// and the clock held from the environment) to count its file operations;
// then, from a copy of the same starting profile each time, each of them
// fails with an error of the system's. After each run: every file is either
// as it was before or as the clean run left it (none half written, none of
// the user's changed, nothing left behind); a refusal that changed the
// outcome is told with its reason; the stop alert never shows; the next run
// works. A road's operations are tried in slices of kSliceOperations, each a
// row of its own with its own clean run, so that the rows can run side by side.

#include <gtest/gtest.h>

#include <QDir>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "CaseName.h"
#include "EmsHostRun.h"
#include "ReadFile.h"
#include "SmallDatabases.h"
#include "StatsRows.h"

#include <Standin/AppleDouble.h>

namespace
{

namespace fs = std::filesystem;

const int kErrors[] = {EIO, ENOSPC, EACCES, EFBIG};
// The operations one row fails in turn.
constexpr long kSliceOperations = 40;
const char kStopAlert[] = "unexpected condition";
const char kInstallationUnread[] = "CFBundle: cannot read ";
const char kNoInstallation[] = "cannot retrieve instdir";
const char kRules[] = "[accept_from]\ncount=1\n0=friend@example.com\n"
                      "[reject_from]\ncount=1\n0=*@spam.example\n";

std::string message(const std::string &from, const std::string &subject, const std::string &body)
{
    return "From: " + from + "\nTo: Sam Taylor <sam@home.example>\nSubject: " + subject +
           "\nDate: Mon, 7 Dec 2026 09:00:00 +0000\n\n" + body + "\n";
}

// Every file under a folder by its path below it, with a mark for what is no
// regular file. The day numbers of the statistics are the clock's, not the
// road's: they are left out, and the day rows are summed into one, as a run
// after a UTC midnight counts in a row of its own. What follows the last
// whole row (a cut one) stays as it is.
using Tree = std::map<std::string, std::string>;

std::string day_free(const std::string &stats)
{
    static const std::regex day("(^|\n)-?[0-9]+(?=[ \n])");
    const std::size_t begin = stats_rows_begin(stats);
    if (begin == std::string::npos)
        return std::regex_replace(stats, day, "$1D");
    std::size_t end = begin;
    const std::vector<StatsRow> rows = stats_rows(stats, &end);
    const std::string total = rows.empty() ? std::string() : "D " + stats_totals(rows) + "\n";
    return std::regex_replace(stats.substr(0, begin), day, "$1D") + total +
           std::regex_replace(stats.substr(end), day, "$1D");
}

// The host names each translated message with a suffix of its own choosing.
std::string without_suffix(const std::string &text)
{
    // Made once: the snapshots of every run name each file through it.
    static const std::regex suffix("(\\.out)\\.[A-Za-z0-9]{6}(\n|$)");
    return std::regex_replace(text, suffix, "$1$2");
}

Tree snapshot(const std::string &root)
{
    Tree tree;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        const std::string rel = without_suffix(fs::relative(it->path(), root).string());
        const std::string name = it->path().filename().string();
        // Appended by every run, or the holder's process id: not the road's outcome.
        if (name == "Brevane.log" || name == "Brevane.log.old" || name == "ems-host.lock")
            continue;
        const fs::file_status st = it->symlink_status();
        if (fs::is_symlink(st))
            tree[rel] = "link:" + fs::read_symlink(it->path()).string();
        else if (fs::is_directory(st))
            tree[rel] = "folder";
        else if (fs::is_regular_file(st))
            tree[rel] = name == "stats.db" ? day_free(read_file(it->path().string()))
                                           : read_file(it->path().string());
        else
            tree[rel] = "special";
    }
    return tree;
}

struct RoadRun {
    int exit = -1;
    std::string out, err, log; // log: what this run added to Brevane.log
    std::string waits;         // the delays the run asked its held clock for
};

class RoadFaults;

struct RoadCase {
    const char *name;
    // Rows of kSliceOperations operations each: enough for every operation the
    // road makes (the last row fails when the road makes more).
    int slices;
    int host_version;
    // Makes the starting profile (the fixture's trained one, or not).
    std::function<void(RoadFaults &)> prepare;
    std::function<std::vector<std::string>(RoadFaults &)> command;
    std::function<std::string(RoadFaults &)> input;
};

// One row: the operations first..last of a road.
struct RoadSlice {
    std::string label;
    const RoadCase *road;
    long first, last;
};

using table_case::operator<<;

class RoadFaults : public ::testing::TestWithParam<RoadSlice>
{
public:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        root = tmp.path().toStdString();
        start = root + "/start";
        work = root + "/work";
        mail_dir = root + "/mail";
        fs::create_directories(mail_dir);
        ASSERT_NO_FATAL_FAILURE(small_bundle());
        const HostRun init = host(EMS_HOST_PROGRAM, {"init", start}, "", table_environment());
        ASSERT_EQ(0, init.exit) << init.err;
    }

    std::string plugins(const std::string &profile) const
    {
        return profile + "/Eudora Items/Plugins";
    }

    std::string mail(const std::string &name, const std::string &text)
    {
        const std::string path = mail_dir + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    std::string spam(int i)
    {
        return mail("spam" + std::to_string(i) + ".eml",
                    message("promo@deals.example", "offer " + std::to_string(i),
                            "WIN a FREE cruise today, reply now, offer ends tonight " +
                                std::to_string(i) + "!!!"));
    }
    std::string ham(int i)
    {
        return mail("ham" + std::to_string(i) + ".eml",
                    message("alice@harbour.example", "rehearsal " + std::to_string(i),
                            "The choir rehearsal moves to Wednesday evening, hall " +
                                std::to_string(i) + "."));
    }
    void settings(const std::string &text)
    {
        std::ofstream(plugins(start) + "/Brevane.ini", std::ios::binary) << text;
    }

    // The starting profile with small databases, trained on a few messages.
    void trained()
    {
        const std::string data = plugins(start) + "/Brevane";
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(data)));
        ASSERT_TRUE(make_small_databases(QString::fromStdString(data)));
        settings(kRules);
        for (const char *verb : {"junk", "notjunk"}) {
            std::vector<std::string> args = {verb};
            for (int i = 0; i < 3; ++i)
                args.push_back(std::string(verb) == "junk" ? spam(i) : ham(i));
            const HostRun r =
                host(EMS_HOST_PROGRAM, with_profile(start, 6, args), "", table_environment());
            ASSERT_EQ(0, r.exit) << r.err;
        }
    }

    // A starting profile whose spam database is fuller than the engine keeps
    // it: the start rebuilds it with more buckets.
    void overfull()
    {
        const std::string data = plugins(start) + "/Brevane";
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(data)));
        for (const char *db : {"spam.db", "nonspam.db"})
            ASSERT_EQ(0, shell(data, "cssutil -s " + std::to_string(kSmallDatabaseBuckets) +
                                         " -b -r ./" + db + " >/dev/null"));
        settings(kRules);
        const HostRun first =
            host(EMS_HOST_PROGRAM, with_profile(start, 6, {"info"}), "", table_environment());
        ASSERT_EQ(0, first.exit) << first.err;
        // Four features a word: twice as many as there are buckets.
        std::string words = "Subject: many words\r\n\r\n";
        for (int i = 1; i <= kSmallDatabaseBuckets / 2; ++i)
            words += "w" + std::to_string(i) + " ";
        std::ofstream(root + "/words.txt", std::ios::binary) << words;
        ASSERT_EQ(0, shell(data, "crm '-{ learn <osb unique> (spam.db) }' < '" + root +
                                     "/words.txt' 2>/dev/null"));
    }

protected:
    // No window is drawn: the platform without fonts starts and ends sooner.
    static QProcessEnvironment table_environment()
    {
        QProcessEnvironment env = host_environment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("minimal"));
        return env;
    }

    static int shell(const std::string &dir, const std::string &command)
    {
        return std::system(("cd '" + dir + "' && " + command).c_str());
    }

    // A copy of the staged bundle whose master databases are small, so that
    // a fresh start copies a few hundred kilobytes, not megabytes.
    void small_bundle()
    {
        bundle = root + "/Brevane.bundle";
        fs::copy(BREVANE_BUNDLE, bundle,
                 fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        const std::string shipped = bundle + "/Brevane";
        const std::string made = root + "/masters";
        fs::create_directories(made);
        ASSERT_TRUE(make_small_databases(QString::fromStdString(made)));
        for (const char *db : {"spam.db", "nonspam.db"}) {
            const std::string master = shipped + "/master-" + db;
            fs::remove(master);
            fs::copy_file(made + "/" + db, master);
        }
        // The utility makes a database it finds missing (one whose master could
        // not be copied) as small as the masters, not at its own 12 MB.
        const std::string utility = shipped + "/dbutil.exe", tool = shipped + "/cssutil";
        fs::rename(utility, tool);
        std::ofstream(utility) << "#!/bin/sh\nexec '" << tool << "' -s " << kSmallDatabaseBuckets
                               << " \"$@\"\n";
        fs::permissions(utility, fs::perms::owner_all);
    }

    std::vector<std::string> with_profile(const std::string &profile, int version,
                                          const std::vector<std::string> &args) const
    {
        std::vector<std::string> all = {"--profile", profile,          "--bundle",
                                        bundle,      "--host-version", std::to_string(version)};
        all.insert(all.end(), args.begin(), args.end());
        return all;
    }

    static HostRun host(const char *program, const std::vector<std::string> &args,
                        const std::string &input, const QProcessEnvironment &env)
    {
        QStringList list;
        for (const std::string &a : args)
            list << QString::fromStdString(a);
        return run_to_end(QString::fromLatin1(program), list,
                          QByteArray(input.data(), static_cast<int>(input.size())), env);
    }

    // The work profile as the road starts from it.
    void restore()
    {
        fs::remove_all(work);
        fs::copy(start, work, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    }

    // One run of the road on the work profile; `nth` > 0 fails that operation with `err`.
    RoadRun road(long nth, int err, long *operations = nullptr)
    {
        const RoadCase &c = *GetParam().road;
        QProcessEnvironment env = table_environment();
        const std::string count_file = root + "/operations";
        fs::remove(count_file);
        env.insert(QStringLiteral("BREVANE_FILE_OPS_TO"), QString::fromStdString(count_file));
        env.insert(QStringLiteral("BREVANE_FAIL_FILE_OP"),
                   QString::fromStdString(std::to_string(nth) + ":" + std::to_string(err)));
        // The wait before a database is tried once more passes at once.
        const std::string waits_file = root + "/waits";
        fs::remove(waits_file);
        env.insert(QStringLiteral("BREVANE_HOLD_CLOCK"), QStringLiteral("1"));
        env.insert(QStringLiteral("BREVANE_CLOCK_ASKED_TO"), QString::fromStdString(waits_file));
        const std::string log_path = plugins(work) + "/Brevane.log";
        const size_t logged = read_file(log_path).size();
        const HostRun h =
            host(FAULTY_HOST_PROGRAM, with_profile(work, c.host_version, c.command(*this)),
                 c.input ? c.input(*this) : std::string(), env);
        RoadRun r;
        r.exit = h.exit;
        r.out = without_suffix(h.out);
        r.err = h.err;
        const std::string log = read_file(log_path);
        r.log = log.size() >= logged ? log.substr(logged) : log;
        r.waits = read_file(waits_file);
        if (operations)
            *operations = std::atol(read_file(count_file).c_str());
        return r;
    }

    // Every file of the profile and of the user's mail.
    Tree files() const
    {
        Tree all;
        for (const auto &[dir, mark] : {std::pair{work, "profile/"}, std::pair{mail_dir, "mail/"}})
            for (const auto &[path, bytes] : snapshot(dir))
                all[mark + path] = bytes;
        return all;
    }

    QTemporaryDir tmp;
    std::string root, start, work, mail_dir, bundle;
};

// Where the files that files() lists are.
struct Places {
    std::string profile, mail;
    std::string on_disk(const std::string &listed) const
    {
        const std::size_t slash = listed.find('/');
        return (listed.compare(0, slash, "mail") == 0 ? mail : profile) + listed.substr(slash);
    }
};

// What follows the header of a message, its line ends as line feeds.
std::string body_of(std::string message)
{
    message.erase(std::remove(message.begin(), message.end(), '\r'), message.end());
    const std::size_t blank = message.find("\n\n");
    return blank == std::string::npos ? std::string() : message.substr(blank + 2);
}

// A settings or statistics file that a road writes more than once may hold an
// earlier whole text when a later write was refused: whole is then its form.
// So may what a road's other way wrote whole: a sidecar that the platform reads
// as sound (the plug-in's own mailbox where the host refused to make it), or
// an arrived message passed on as it came (its output refused at first).
bool whole_form(const std::string &path, const std::string &bytes, const Places &places)
{
    const std::string name = fs::path(path).filename().string();
    if (name.rfind("._", 0) == 0) {
        const fs::path file = fs::path(places.on_disk(path)).parent_path() / name.substr(2);
        standin::SidecarEntries entries;
        return standin::readSidecar(file.string(), &entries).ok();
    }
    if (path.rfind("profile/Spool/", 0) == 0 && path.size() > 4 &&
        path.compare(path.size() - 4, 4, ".out") == 0) {
        const std::string came = read_file(places.mail + "/" + name.substr(0, name.size() - 4));
        return !body_of(came).empty() && body_of(bytes) == body_of(came);
    }
    if (path.size() > 4 && path.compare(path.size() - 4, 4, ".ini") == 0)
        return std::regex_match(bytes, std::regex("((\\[[^\n]*\\]|[^\n=\\[]+=[^\n]*|)\n)*"));
    // The engine's databases are written by its own tools, never in part by
    // ours: one that the master could not be copied to is the tool's fresh one.
    if (name == "spam.db" || name == "nonspam.db")
        return !bytes.empty();
    if (path.size() > 8 && path.compare(path.size() - 8, 8, "stats.db") == 0)
        return std::regex_match(bytes, std::regex("D\nD\n(D [0-9]+ [0-9]+ [0-9]+ [0-9]+\n)*"));
    return false;
}

// Each file is as it was or as the clean run left it (or, for the files a road
// writes more than once, whole); none is new beside them.
// A file whose removal the system refused stays where it is, told by its name.
void expect_whole(const Tree &before, const Tree &clean, const Tree &after, const std::string &at,
                  const Places &places, const std::string &told)
{
    for (const auto &[path, bytes] : after) {
        const auto was = before.find(path);
        const auto ok = clean.find(path);
        if (was == before.end() && ok == clean.end()) {
            if (told.find("cannot remove " + places.on_disk(path) + ":") == std::string::npos)
                ADD_FAILURE() << at << ": left behind: " << path;
            continue;
        }
        const bool as_before = was != before.end() && was->second == bytes;
        const bool as_clean = ok != clean.end() && ok->second == bytes;
        EXPECT_TRUE(as_before || as_clean || whole_form(path, bytes, places))
            << at << ": neither old nor new: " << path << "\n"
            << bytes;
    }
    // A file of the user's is never taken away.
    for (const auto &[path, bytes] : before)
        if (path.rfind("mail/", 0) == 0) {
            EXPECT_EQ(1u, after.count(path)) << at << ": removed: " << path;
        }
}

TEST_P(RoadFaults, EachOperationFailsInTurn)
{
    const RoadSlice &slice = GetParam();
    const RoadCase &c = *slice.road;
    if (c.prepare) {
        ASSERT_NO_FATAL_FAILURE(c.prepare(*this));
    }
    restore();
    const Tree before = files();
    long operations = 0;
    const RoadRun clean = road(0, 0, &operations);
    ASSERT_EQ(0, clean.exit) << clean.err;
    ASSERT_EQ(std::string::npos, clean.err.find(kStopAlert)) << clean.err;
    const Tree after_clean = files();
    std::cout << c.name << ": " << operations << " file operations\n";
    for (long n = slice.first; n <= std::min(operations, slice.last); ++n) {
        const int err = kErrors[(n - 1) % (sizeof kErrors / sizeof kErrors[0])];
        const std::string at = "operation " + std::to_string(n) + " of " +
                               std::to_string(operations) + " (" + std::strerror(err) + ")";
        restore();
        const RoadRun faulted = road(n, err);
        const Tree after = files();
        const std::string told = faulted.log + faulted.err;
        EXPECT_NE(-1, faulted.exit) << at << ": crashed\n" << faulted.err;
        // The plug-in's own installation that cannot be read stops it, as a
        // missing one does: that alone may show the stop alert, with the
        // bundle's reason beside it.
        const bool installation_unread =
            faulted.err.find(kInstallationUnread) != std::string::npos &&
            faulted.err.find(kNoInstallation) != std::string::npos;
        EXPECT_TRUE(installation_unread || faulted.err.find(kStopAlert) == std::string::npos)
            << at << ": the stop alert\n"
            << faulted.err << faulted.log;
        expect_whole(before, after_clean, after, at, Places{work, mail_dir}, told);
        // A database that could not be read is tried once more, 5 seconds later;
        // one that could is not waited for.
        const bool unread = faulted.log.find("cannot open: ") != std::string::npos;
        EXPECT_EQ(unread ? "delay 5000\n" : "", faulted.waits) << at << "\n" << faulted.log;
        // A refusal that changed the outcome is told, with the system's reason,
        // and the next run works. (A run whose outcome is the clean one's is
        // as good as a clean run: what it leaves is checked above.)
        if (after != after_clean || faulted.out != clean.out || faulted.exit != clean.exit) {
            EXPECT_NE(std::string::npos, told.find(std::strerror(err))) << at << ": not told\n"
                                                                        << told;
            const RoadRun next = road(0, 0);
            EXPECT_EQ(0, next.exit) << at << ": the next run\n" << next.err;
            EXPECT_EQ(std::string::npos, next.err.find(kStopAlert)) << at << ": the next run\n"
                                                                    << next.err;
        }
        if (::testing::Test::HasFailure())
            break; // the first operation that shows the fault is enough
    }
    if (slice.last == c.slices * kSliceOperations) {
        EXPECT_LE(operations, slice.last) << c.name << " needs more slices";
    }
}

const RoadCase kRoads[] = {
    {"FreshStart", 14, 6, nullptr, [](RoadFaults &) { return std::vector<std::string>{"info"}; },
     nullptr},
    {"TrainedStart", 6, 6, [](RoadFaults &f) { f.trained(); },
     [](RoadFaults &) { return std::vector<std::string>{"info"}; }, nullptr},
    {"ScoreJunkNotJunk", 6, 6, [](RoadFaults &f) { f.trained(); },
     [](RoadFaults &) { return std::vector<std::string>{"session"}; },
     [](RoadFaults &f) {
         return "score " + f.ham(5) + "\njunk " + f.spam(6) + "\nnotjunk " + f.ham(7) + "\n";
     }},
    // Changed settings are saved at the start, with the filter rules they need.
    {"SettingsSave", 8, 6,
     [](RoadFaults &f) {
         f.trained();
         f.settings("[Settings]\nspam-thresh=60\n\n" + std::string(kRules));
     },
     [](RoadFaults &f) {
         return std::vector<std::string>{"score", f.ham(5)};
     },
     nullptr},
    // The 21st message counted saves the statistics, and the end saves them again.
    {"StatisticsSave", 7, 6, [](RoadFaults &f) { f.trained(); },
     [](RoadFaults &f) {
         std::vector<std::string> args = {"score"};
         for (int i = 0; i < 22; ++i)
             args.push_back(i % 2 ? f.spam(10 + i) : f.ham(10 + i));
         return args;
     },
     nullptr},
    {"DatabaseRebuild", 6, 6, [](RoadFaults &f) { f.overfull(); },
     [](RoadFaults &) { return std::vector<std::string>{"info"}; }, nullptr},
    {"ArriveWithAReportOnHost5", 9, 5,
     [](RoadFaults &f) {
         f.trained();
         f.settings("[Settings]\nspam-report=1\n\n" + std::string(kRules));
     },
     [](RoadFaults &f) {
         return std::vector<std::string>{
             "arrive", f.mail("sales.eml", message("sales@spam.example", "deal", "Buy now!!!"))};
     },
     nullptr},
};

std::vector<RoadSlice> slices()
{
    std::vector<RoadSlice> rows;
    for (const RoadCase &road : kRoads)
        for (int i = 0; i < road.slices; ++i) {
            const long first = i * kSliceOperations + 1, last = (i + 1) * kSliceOperations;
            char label[64];
            std::snprintf(label, sizeof label, "%s_Ops%03ldto%03ld", road.name, first, last);
            rows.push_back({label, &road, first, last});
        }
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Roads, RoadFaults, ::testing::ValuesIn(slices()), CaseName());

} // namespace
