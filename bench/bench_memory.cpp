// bench_memory: the peak memory of one ems-host run on one large message, on
// every road that reads a message (score; arrive as host 5, 6 and 7, with spam
// reports off and on; junk and not junk; Show Report and Accept message),
// against the goal of at most 5 times the message's size plus 100 MB. The
// messages are this program's own: plain text, and the shapes a stranger can
// send to make the host and the plug-in build many records or copy one long
// field (a Content-Type of a million parameters and of two million, folded or
// all on one line, a To of a million addresses, a million header lines, a
// Subject of one 40 MB line, a Subject of 1.5 million encoded words).
// With spam reports on, a reject rule for the sender makes every message spam,
// so that each is rewritten with its report.
// The peak is the run's largest resident set as wait4 reports it: the host's
// own, or the engine's (its child) when that is larger.
// Prints a table and "figure key=value" lines for scripts/bench.
//
// usage: bench_memory EMS_HOST BUNDLE WORK_DIR

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace
{

using Clock = std::chrono::steady_clock;

constexpr double kMB = 1024.0 * 1024.0;
constexpr double kGoalFactor = 5;    // times the message's size
constexpr double kGoalExtraMB = 100; // plus this
constexpr int kRunLimitS = 300;      // a run longer than this is stopped and counted as failed
constexpr const char *kHeaders = "From: Anna Berg <anna.berg@mail.example.org>\r\n"
                                 "To: team@lists.example.net\r\nSubject: Minutes\r\n";

[[noreturn]] void fail(const std::string &what)
{
    std::fprintf(stderr, "bench_memory: %s\n", what.c_str());
    std::exit(1);
}

struct Message {
    const char *name;
    std::function<std::string()> make;
};

std::string plain(std::size_t size)
{
    std::string m = std::string(kHeaders) + "\r\n";
    while (m.size() < size)
        m += "The minutes of Tuesday's meeting follow on Friday, with the figures.\r\n";
    return m;
}

// A Content-Type of count parameters, padded to size: one to a folded line,
// or all on the field's one line.
std::string parameters(std::size_t count, std::size_t size, bool folded = true)
{
    std::string m = std::string(kHeaders) + "MIME-Version: 1.0\r\nContent-Type: text/plain";
    const char *separator = folded ? ";\r\n\t" : "; ";
    const std::size_t used = 10 + std::strlen(separator); // name, '=' and separator
    const std::size_t value = size / count > used ? size / count - used : 1;
    m.reserve(size + 1024);
    char name[16];
    for (std::size_t i = 0; i < count; ++i) {
        std::snprintf(name, sizeof name, "n%07zu", i);
        m += separator;
        m += name;
        m += '=';
        m.append(value, 'v');
    }
    return m + "\r\n\r\nbody\r\n";
}

// One Subject line of size bytes.
std::string longSubject(std::size_t size)
{
    std::string m = "From: Anna Berg <anna.berg@mail.example.org>\r\n"
                    "To: team@lists.example.net\r\nSubject: ";
    m.append(size, 's');
    return m + "\r\n\r\nbody\r\n";
}

// A Subject of count encoded words, four to a folded line.
std::string encodedWords(std::size_t count)
{
    std::string m = "From: Anna Berg <anna.berg@mail.example.org>\r\n"
                    "To: team@lists.example.net\r\nSubject:";
    for (std::size_t i = 0; i < count; ++i)
        m += i % 4 ? " =?utf-8?q?w=C3?=" : "\r\n =?utf-8?q?w=C3?=";
    return m + "\r\n\r\nbody\r\n";
}

std::string addresses(std::size_t count)
{
    std::string m = "From: Anna Berg <anna.berg@mail.example.org>\r\nSubject: Minutes\r\nTo: ";
    char address[32];
    for (std::size_t i = 0; i < count; ++i) {
        std::snprintf(address, sizeof address, "%sa%07zu@b.example", i ? ",\r\n\t" : "", i);
        m += address;
    }
    return m + "\r\n\r\nbody\r\n";
}

std::string headerLines(std::size_t count)
{
    std::string m = kHeaders;
    char line[32];
    for (std::size_t i = 0; i < count; ++i) {
        std::snprintf(line, sizeof line, "X-L%07zu: v\r\n", i);
        m += line;
    }
    return m + "\r\nbody\r\n";
}

struct Road {
    const char *name;
    const char *profile; // its folder under the work folder
    const char *version;
    std::vector<std::string> command; // the file follows
};

struct Profile {
    const char *name;
    const char *version;
    const char *settings; // Brevane.ini before the first start; null: none
};

struct Run {
    bool finished = false; // exited by itself within the limit
    int exit = -1;
    double peakMB = 0;
    double seconds = 0;
};

Run run(const std::vector<std::string> &argv, const std::string &out, const std::string &err)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    const Clock::time_point t0 = Clock::now();
    const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        fail("cannot start " + argv[0]);
    Run r;
    int status = 0;
    rusage usage{};
    for (;;) {
        const pid_t done = wait4(pid, &status, WNOHANG, &usage);
        if (done == pid)
            break;
        if (Clock::now() - t0 > std::chrono::seconds(kRunLimitS))
            kill(pid, SIGKILL);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    r.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    r.finished = WIFEXITED(status);
    r.exit = r.finished ? WEXITSTATUS(status) : -WTERMSIG(status);
    r.peakMB = double(usage.ru_maxrss) * 1024.0 / kMB;
    return r;
}

bool writeFile(const std::string &path, const std::string &bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << bytes;
    return f.good();
}

// Spam reports on, and every message of the bench's sender judged spam.
constexpr const char *kReportsOn = "[Settings]\nspam-report=1\n\n"
                                   "[reject_from]\ncount=1\n0=*@mail.example.org\n";

} // namespace

int main(int argc, char **argv)
{
    if (argc < 4)
        fail("usage: bench_memory EMS_HOST BUNDLE WORK_DIR");
    const std::string host = argv[1], bundle = argv[2], work = argv[3];
    const std::string err = work + "/memory.err", out = work + "/memory.out";

    const Message messages[] = {
        {"plain text", [] { return plain(35u << 20); }},
        {"1,000,000 parameters", [] { return parameters(1000000, 16u << 20); }},
        {"2,000,000 parameters", [] { return parameters(2000000, 35u << 20); }},
        {"1,000,000 addresses", [] { return addresses(1000000); }},
        {"1,000,000 header lines", [] { return headerLines(1000000); }},
        {"2,400,000 params, a line", [] { return parameters(2400000, 43u << 20, false); }},
        {"700,000 params, a line", [] { return parameters(700000, 11800u << 10, false); }},
        {"a 40 MB Subject line", [] { return longSubject(40u << 20); }},
        {"1,500,000 encoded words", [] { return encodedWords(1500000); }},
    };
    const Profile profiles[] = {
        {"host5", "5", nullptr},     {"host6", "6", nullptr},     {"host7", "7", nullptr},
        {"host5r", "5", kReportsOn}, {"host6r", "6", kReportsOn}, {"host7r", "7", kReportsOn},
    };
    // Brevane's on-request translator that reads the whole message; its
    // window is answered at once without a display.
    const Road roads[] = {
        {"score", "host7", "7", {"score"}},
        {"arrive, host 5", "host5", "5", {"arrive"}},
        {"arrive, host 6", "host6", "6", {"arrive"}},
        {"arrive, host 7", "host7", "7", {"arrive"}},
        {"arrive 5, report", "host5r", "5", {"arrive"}},
        {"arrive 6, report", "host6r", "6", {"arrive"}},
        {"arrive 7, report", "host7r", "7", {"arrive"}},
        {"junk", "host7", "7", {"junk"}},
        {"notjunk", "host7", "7", {"notjunk"}},
        {"Show Report", "host7r", "7", {"translate", "Show Report"}},
        {"Accept message", "host7r", "7", {"translate", "Accept message"}},
    };
    for (const Profile &p : profiles) {
        const std::string profile = work + "/" + p.name;
        if (run({host, "init", profile}, out, err).exit != 0)
            fail("ems-host init failed (see " + err + ")");
        if (p.settings && !writeFile(profile + "/Eudora Items/Plugins/Brevane.ini", p.settings))
            fail("cannot write the settings of " + profile);
    }
    std::printf("%-16s %-24s %8s %8s %8s  %s\n", "road", "message", "size MB", "peak MB", "goal MB",
                "");
    double worst = 0;
    int failed = 0;
    for (const Message &message : messages) {
        const std::string path = work + "/message.eml";
        const std::string bytes = message.make();
        if (!writeFile(path, bytes))
            fail("cannot write " + path);
        const double sizeMB = double(bytes.size()) / kMB;
        const double goalMB = kGoalFactor * sizeMB + kGoalExtraMB;
        for (const Road &road : roads) {
            std::fprintf(stderr, "  %s, %s\n", road.name, message.name);
            std::vector<std::string> args = {host,        "--profile", work + "/" + road.profile,
                                             "--bundle",  bundle,      "--host-version",
                                             road.version};
            args.insert(args.end(), road.command.begin(), road.command.end());
            args.push_back(path);
            const Run r = run(args, out, err);
            const bool ok = r.finished && r.exit <= 1; // 1: the host refused it in one line
            failed += ok ? 0 : 1;
            worst = std::max(worst, r.peakMB / goalMB);
            std::printf("%-16s %-24s %8.1f %8.1f %8.1f  %s, %.1f s%s\n", road.name, message.name,
                        sizeMB, r.peakMB, goalMB, r.peakMB <= goalMB ? "within" : "OVER", r.seconds,
                        ok ? (r.exit ? ", refused" : "")
                           : (", ended " + std::to_string(r.exit)).c_str());
        }
    }
    std::printf("figure memory_worst_share=%.2f\nfigure memory_failed_runs=%d\n", worst, failed);
    return 0;
}
