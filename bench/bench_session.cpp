// bench_session: costs of one ems-host session that users notice.
//  - rules8000_ms: the extra time of one "ems-host score" session (start,
//    one message, shutdown) with 1,000 rules in each of the eight rule sets,
//    against the same session with none.
//  - blank_mark_ratio: marking a 256 KB message of blank CR LF lines as Junk,
//    against scoring it, in one session.
//  - marks_per_s, marks_cpu_per_s: a session of 1,000 Junk / Not Junk marks
//    on small messages of their own words, as a day of a user's marks; the
//    statistics are saved every 21 marks through the one file writer.
//  - stats_save_us, stats_overwrite_us: one save of a year of statistics
//    (300 days) through the one file writer (an unnamed file, then a rename
//    over the old one), against writing the same bytes over the old file in
//    place, as the statistics were once saved to spare the rename.
// Each run has a time limit, so slow code gives "na" rather than a stall.
// Prints a table and "figure key=value" lines for scripts/bench.
//
// usage: bench_session EMS_HOST BUNDLE WORK_DIR

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <sys/resource.h>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "ChildProcess.h"
#include "HostDriver.h"
#include "ProcInfo.h"
#include "file_writer.h"

namespace
{

using Clock = std::chrono::steady_clock;

constexpr int kRuns = 5;
constexpr int kRulesPerSet = 1000;
// Today's slow settings store takes 17 s with 8,000 rules on an idle machine.
constexpr int kSessionLimitMs = 180000;
// A session slower than this is measured once: the figure is far off its goal.
constexpr double kOneRunAboveMs = 5000;
constexpr size_t kBlankBytes = 256 * 1024;
constexpr int kScoreRuns = 5;
constexpr int kMarkLimitMs = 30000;
constexpr int kSessionMarks = 1000;
constexpr int kSaveRuns = 200;
constexpr int kStatsDays = 300;

double ms_since(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0.0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

[[noreturn]] void fail(const std::string &what)
{
    std::fprintf(stderr, "bench_session: %s\n", what.c_str());
    std::exit(1);
}

bool put_file(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    return out.good();
}

bool read_file(const std::string &path, std::string *bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

double children_cpu_ms()
{
    rusage u;
    getrusage(RUSAGE_CHILDREN, &u);
    return (double(u.ru_utime.tv_sec) + double(u.ru_stime.tv_sec)) * 1000.0 +
           (double(u.ru_utime.tv_usec) + double(u.ru_stime.tv_usec)) / 1000.0;
}

struct Run {
    double wall_ms = -1; // -1: it failed or ran too long
    double cpu_ms = -1;  // processor time of the program and the children it reaped
};

// Runs argv to its end.
Run timed_run(const std::vector<std::string> &argv, const std::string &err, int limit_ms)
{
    const double cpu0 = children_cpu_ms();
    ChildProcess p;
    std::string error, line;
    const Clock::time_point t0 = Clock::now();
    if (!p.start(argv, std::string(), err, &error))
        fail(error);
    p.close_input();
    while (ms_since(t0) < limit_ms && p.read_line(&line, limit_ms - int(ms_since(t0)))) {
    }
    if (ms_since(t0) >= limit_ms) {
        p.kill();
        p.wait();
        return {};
    }
    const int status = p.wait();
    if (status != 0)
        return {};
    return {ms_since(t0), children_cpu_ms() - cpu0};
}

void init_profile(const std::string &ems_host, const std::string &profile, const std::string &err)
{
    if (timed_run({ems_host, "init", profile}, err, kSessionLimitMs).wall_ms < 0)
        fail("ems-host init failed (see " + err + ")");
}

const char *const kRuleSets[] = {"accept_from",       "reject_from",      "accept_to",
                                 "reject_to",         "accept_subject",   "reject_subject",
                                 "accept_attachment", "reject_attachment"};

// The settings file `ini` with every rule section replaced by 1,000 rules of
// the shapes users write, none matching the scored message, in characters the
// file stores unescaped. A section ends at its first empty line.
std::string with_rules(const std::string &ini)
{
    std::string out;
    bool skipping = false;
    size_t at = 0;
    while (at < ini.size()) {
        size_t end = ini.find('\n', at);
        end = end == std::string::npos ? ini.size() : end + 1;
        const std::string line = ini.substr(at, end - at);
        at = end;
        if (line == "\n")
            skipping = false;
        for (const char *set : kRuleSets)
            skipping = skipping || line == std::string("[") + set + "]\n";
        if (!skipping)
            out += line;
    }
    for (const char *set : kRuleSets) {
        out += std::string("\n[") + set + "]\ncount=" + std::to_string(kRulesPerSet) + "\n";
        for (int i = 0; i < kRulesPerSet; ++i)
            out += std::to_string(i) + "=*@*" + set + std::to_string(i) + ".example.com\n";
    }
    return out;
}

std::string rules8000(const std::string &ems_host, const std::string &bundle,
                      const std::string &work, const std::string &message)
{
    const std::string err = work + "/session.err";
    const std::string none = work + "/rules0", many = work + "/rules8000";
    std::vector<std::string> score = {ems_host,         "--profile", "",      "--bundle", bundle,
                                      "--host-version", "7",         "score", message};
    for (const std::string &p : {none, many}) {
        init_profile(ems_host, p, err);
        score[2] = p; // a first session writes the plug-in's settings file
        if (timed_run(score, err, kSessionLimitMs).wall_ms < 0)
            fail("ems-host score failed (see " + err + ")");
    }
    const std::string ini = many + "/Eudora Items/Plugins/Brevane.ini";
    std::string text;
    if (!read_file(ini, &text) || !put_file(ini, with_rules(text)))
        fail("cannot add rules to " + ini);
    // Processor time is the figure: the session's wall time on a shared
    // machine swings by more than the rules cost.
    std::vector<double> with, without, with_wall, without_wall;
    for (int r = 0; r < kRuns; ++r) {
        score[2] = none;
        const Run a = timed_run(score, err, kSessionLimitMs);
        score[2] = many;
        const Run b = timed_run(score, err, kSessionLimitMs);
        if (a.wall_ms < 0 || b.wall_ms < 0)
            return "na";
        without.push_back(a.cpu_ms);
        with.push_back(b.cpu_ms);
        without_wall.push_back(a.wall_ms);
        with_wall.push_back(b.wall_ms);
        std::printf("  run %d: without rules %.1f ms (processor %.1f ms), with 8,000 %.1f ms "
                    "(processor %.1f ms)\n",
                    r + 1, a.wall_ms, a.cpu_ms, b.wall_ms, b.cpu_ms);
        if (b.wall_ms > kOneRunAboveMs)
            break;
    }
    std::printf("  medians: %.1f ms more time, %.1f ms more processor time\n",
                median(with_wall) - median(without_wall), median(with) - median(without));
    char figure[32];
    std::snprintf(figure, sizeof figure, "%.1f", median(with) - median(without));
    return figure;
}

std::string blank_mark_ratio(const std::string &ems_host, const std::string &bundle,
                             const std::string &work)
{
    const std::string err = work + "/session.err", profile = work + "/blank";
    const std::string message = work + "/blank.eml";
    std::string bytes = "Subject: s\r\n\r\n";
    while (bytes.size() + 2 <= kBlankBytes)
        bytes += "\r\n";
    if (!put_file(message, bytes))
        fail("cannot write " + message);
    init_profile(ems_host, profile, err);
    HostDriver host;
    std::string error;
    if (!host.start(ems_host, bundle, profile, err, &error))
        fail(error);
    std::vector<double> score_ms;
    std::map<std::string, int> scores;
    for (int i = 0; i < kScoreRuns; ++i) {
        const Clock::time_point t0 = Clock::now();
        if (!host.score({message}, &scores))
            fail("the host session broke while scoring (see " + err + ")");
        score_ms.push_back(ms_since(t0));
    }
    const Clock::time_point t0 = Clock::now();
    const bool marked = host.mark(message, true, kMarkLimitMs);
    const double mark_ms = ms_since(t0);
    if (!marked)
        host.kill();
    host.finish();
    std::printf("  scoring %.1f ms (median of %d), marking %s\n", median(score_ms), kScoreRuns,
                marked ? (std::to_string(mark_ms) + " ms").c_str()
                       : ("over " + std::to_string(kMarkLimitMs) + " ms").c_str());
    if (!marked)
        return "na";
    char figure[32];
    std::snprintf(figure, sizeof figure, "%.2f", mark_ms / median(score_ms));
    return figure;
}

// A small message whose words are its own, so that every mark may teach.
std::string own_message(int n, bool spam)
{
    static const char *const kHam[] = {"minutes", "meeting",  "agenda",  "budget", "review",
                                       "draft",   "schedule", "project", "notes",  "report"};
    static const char *const kSpam[] = {"winner", "prize",  "offer", "cheap", "pills",
                                        "casino", "credit", "bonus", "free",  "deal"};
    const char *const *words = spam ? kSpam : kHam;
    std::string body;
    unsigned x = static_cast<unsigned>(n) * 7919u + 13u;
    for (int i = 0; i < 40; ++i, x = x * 1103515245u + 12345u)
        body += std::string(words[(x >> 8) % 10]) + std::to_string((x >> 4) % 97) + " ";
    return "From: sender" + std::to_string(n) + "@mail.example.org\r\nTo: me@example.net\r\n" +
           "Subject: " + words[n % 10] + " " + std::to_string(n) + "\r\n\r\n" + body + "\r\n";
}

// Marks per second of wall time and of processor time (host and engine).
std::string mark_session(const std::string &ems_host, const std::string &bundle,
                         const std::string &work, std::string *cpu_figure)
{
    const std::string err = work + "/marks.err", profile = work + "/marks";
    std::vector<std::string> paths;
    for (int i = 0; i < kSessionMarks; ++i) {
        paths.push_back(work + "/mark" + std::to_string(i) + ".eml");
        if (!put_file(paths.back(), own_message(i, i % 2 == 1)))
            fail("cannot write " + paths.back());
    }
    init_profile(ems_host, profile, err);
    HostDriver host;
    std::string error;
    if (!host.start(ems_host, bundle, profile, err, &error))
        fail(error);
    const std::vector<pid_t> kids = ProcInfo::children(host.pid());
    const pid_t engine = kids.empty() ? -1 : kids.front();
    const double cpu0 = ProcInfo::cpu_seconds(host.pid()) + ProcInfo::cpu_seconds(engine);
    const Clock::time_point t0 = Clock::now();
    int refused = 0;
    for (int i = 0; i < kSessionMarks; ++i)
        refused += host.mark(paths[i], i % 2 == 1, kMarkLimitMs) ? 0 : 1;
    const double s = ms_since(t0) / 1000.0;
    const double cpu = ProcInfo::cpu_seconds(host.pid()) + ProcInfo::cpu_seconds(engine) - cpu0;
    host.finish();
    std::printf("  %d marks in %.2f s (processor %.2f s), %d refused\n", kSessionMarks, s, cpu,
                refused);
    char figure[32];
    std::snprintf(figure, sizeof figure, "%.1f", cpu > 0 ? kSessionMarks / cpu : 0.0);
    *cpu_figure = figure;
    std::snprintf(figure, sizeof figure, "%.1f", kSessionMarks / s);
    return figure;
}

// Median microseconds of one statistics save each way, in the session's folder.
void stats_saves(const std::string &work, std::string *writer, std::string *overwrite)
{
    std::string text = "1\n0\n";
    for (int d = 0; d < kStatsDays; ++d)
        text += std::to_string(1700000000 / 86400 * 86400 + d * 86400) + " 12 30 1 2\n";
    const std::string path = work + "/stats.db";
    if (!put_file(path, text))
        fail("cannot write " + path);
    std::vector<double> by_writer, in_place;
    for (int i = 0; i < kSaveRuns; ++i) {
        Clock::time_point t0 = Clock::now();
        if (write_file(path, text, FileWriter::kNoOption) != 0)
            fail("cannot save " + path);
        by_writer.push_back(ms_since(t0) * 1000.0);
        t0 = Clock::now();
        const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0 || pwrite(fd, text.data(), text.size(), 0) != ssize_t(text.size()) ||
            close(fd) != 0)
            fail("cannot overwrite " + path);
        in_place.push_back(ms_since(t0) * 1000.0);
    }
    char figure[32];
    std::snprintf(figure, sizeof figure, "%.1f", median(by_writer));
    *writer = figure;
    std::snprintf(figure, sizeof figure, "%.1f", median(in_place));
    *overwrite = figure;
    std::printf("  %zu bytes: %s us through the writer, %s us written over in place "
                "(medians of %d)\n",
                text.size(), writer->c_str(), overwrite->c_str(), kSaveRuns);
}

} // namespace

int main(int argc, char **argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    if (argc < 4)
        fail("usage: bench_session EMS_HOST BUNDLE WORK_DIR");
    const std::string ems_host = argv[1], bundle = argv[2], work = argv[3];
    const std::string message = work + "/plain.eml";
    if (!put_file(message, "From: Anna Berg <anna.berg@mail.example.org>\r\n"
                           "To: team@lists.example.net\r\nSubject: Minutes\r\n\r\n"
                           "The minutes of Tuesday's meeting follow on Friday.\r\n"))
        fail("cannot write " + message);
    // The table comes at the end: each stage says on standard error that it starts.
    std::fprintf(stderr, "  starting score sessions with 8,000 rules and with none\n");
    std::printf("one score session, 8,000 rules against none:\n");
    const std::string rules = rules8000(ems_host, bundle, work, message);
    std::fprintf(stderr, "  starting to mark and score 256 KB of blank lines\n");
    std::printf("a 256 KB message of blank lines, marked Junk against scored:\n");
    const std::string blank = blank_mark_ratio(ems_host, bundle, work);
    std::fprintf(stderr, "  starting a session of %d marks\n", kSessionMarks);
    std::printf("a session of %d marks, ham and spam alternating:\n", kSessionMarks);
    std::string marks_cpu;
    const std::string marks = mark_session(ems_host, bundle, work, &marks_cpu);
    std::printf("one save of %d days of statistics:\n", kStatsDays);
    std::string save_us, overwrite_us;
    stats_saves(work, &save_us, &overwrite_us);
    std::printf("figure rules8000_ms=%s\nfigure blank_mark_ratio=%s\n", rules.c_str(),
                blank.c_str());
    std::printf("figure marks_per_s=%s\nfigure marks_cpu_per_s=%s\n", marks.c_str(),
                marks_cpu.c_str());
    std::printf("figure stats_save_us=%s\nfigure stats_overwrite_us=%s\n", save_us.c_str(),
                overwrite_us.c_str());
    return 0;
}
