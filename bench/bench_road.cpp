// bench_road: accuracy, training throughput, the plug-in's overhead over the
// raw engine, and memory, on the development corpus, through ems-host in one
// session. Prints a table and "figure key=value" lines for scripts/bench.
//
// usage: bench_road EMS_HOST BUNDLE CORPUS WORK_DIR [ROUNDS]

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "ChildProcess.h"
#include "EngineText.h"
#include "HostDriver.h"
#include "MessageSet.h"
#include "ProcInfo.h"
#include "RawEngine.h"

namespace
{

// The corpus's own split seed, reused for the training order.
constexpr unsigned kTrainOrderSeed = 20261215;
// Used when ROUNDS is not given; a given ROUNDS that is not a number or is below 1 becomes 1 at
// the parsing below.
constexpr int kDefaultRounds = 5;
// What the statistics and the benchmark count as spam.
constexpr int kSpamAbove = 50;
// Messages scored by one side before the other takes its turn.
constexpr size_t kBatch = 25;

using Clock = std::chrono::steady_clock;

// Wall seconds on the steady clock, so a change of the system time does not shift a measurement.
double seconds_since(Clock::time_point t0)
{
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Takes the vector by value, so sorting leaves the caller's order alone; empty gives 0, an even
// count averages the middle two, e.g. {1, 3, 4, 8} gives 3.5.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0.0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

bool copy_file(const std::string &from, const std::string &to)
{
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
    return in && out.good();
}

// Returns the exit status rather than exiting, so main can write "return fail(...)" and leave by
// its own return.
int fail(const std::string &what)
{
    std::fprintf(stderr, "bench_road: %s\n", what.c_str());
    return 1;
}

// The engine's reply as the client maps it (half the log ratio around 50).
int percent_of(double value)
{
    // The product is truncated toward zero before 50 is added, then clamped: 7.3 gives 3 and so
    // 53, -7.3 gives -3 and so 47, 150 gives 125 and so 100.
    const double p = static_cast<double>(static_cast<long long>(value * 0.5)) + 50.0;
    return static_cast<int>(std::clamp(p, 0.0, 100.0));
}

// realpath with a null buffer allocates the result, freed here; when the path cannot be resolved,
// it is returned as given.
std::string absolute(const char *path)
{
    char *real = realpath(path, nullptr);
    const std::string s = real ? real : path;
    free(real);
    return s;
}

// The host's first child as ProcInfo lists it, or -1 when it has none; looked up once and used for
// every processor and peak reading of the engine below.
pid_t engine_of(pid_t host)
{
    const std::vector<pid_t> kids = ProcInfo::children(host);
    return kids.empty() ? -1 : kids.front();
}

// Keeps, in kB, the largest peak seen for each of the two processes across all calls to take.
struct Peaks {
    long host_kb = 0;
    long engine_kb = 0;
    void take(pid_t host, pid_t engine)
    {
        host_kb = std::max(host_kb, ProcInfo::peak_kb(host));
        engine_kb = std::max(engine_kb, ProcInfo::peak_kb(engine));
    }
};

} // namespace

// Creates a profile with ems-host init, trains through one host session, then scores the test set
// for several rounds through the host and through a raw engine in turn, and prints the figures.
int main(int argc, char **argv)
{
    // A child that dies must fail a write, not end the benchmark.
    std::signal(SIGPIPE, SIG_IGN);
    if (argc < 5)
        return fail("usage: bench_road EMS_HOST BUNDLE CORPUS WORK_DIR [ROUNDS]");
    // Absolute paths: the engine runs in a folder of its own.
    const std::string ems_host = absolute(argv[1]), bundle = absolute(argv[2]),
                      corpus = absolute(argv[3]), work = absolute(argv[4]);
    // atoi gives 0 for text that is not a number, and the max then makes it a single round.
    const int rounds = argc > 5 ? std::max(1, std::atoi(argv[5])) : kDefaultRounds;
    const std::string profile = work + "/profile", err = work + "/host.err";
    // The plug-in's data folder in the profile; its two databases are copied from here once
    // training is done.
    const std::string data = profile + "/Eudora Items/Plugins/Brevane";

    // The fixed seed gives the same training order on every run, so results can be compared
    // between runs.
    const MessageSet train = MessageSet::load(corpus + "/train").shuffled(kTrainOrderSeed);
    const MessageSet test = MessageSet::load(corpus + "/test");
    // An empty test set would also make n zero and the accuracy a division by zero further down.
    if (train.size() == 0 || test.size() == 0)
        return fail("no messages in " + corpus);
    std::vector<std::string> test_paths;
    std::vector<std::string> test_bytes(test.size());
    // Every test message must be readable before the host starts, so a bad corpus fails before any
    // timing.
    for (size_t i = 0; i < test.size(); ++i) {
        test_paths.push_back(test.messages()[i].path);
        if (!MessageSet::read_stored(test_paths.back(), &test_bytes[i]))
            return fail("cannot read " + test_paths.back());
    }

    std::string error;
    {
        // In a scope of its own, so the init process object is gone before the session begins.
        ChildProcess init;
        if (!init.start({ems_host, "init", profile}, std::string(), err, &error) ||
            init.wait() != 0)
            return fail("ems-host init failed: " + error + " (see " + err + ")");
    }
    HostDriver host;
    if (!host.start(ems_host, bundle, profile, err, &error))
        return fail(error);
    const pid_t engine_pid = engine_of(host.pid());

    // 1. Training through the plug-in's road, ham and spam interleaved. The
    // figures come at the end, so each stage says on standard error that it starts.
    std::fprintf(stderr, "  training on %zu messages\n", train.size());
    Peaks run_peaks;
    size_t refused = 0;
    // Baseline taken just before the loop; the difference afterwards counts only the training's
    // processor time.
    const double train_cpu0 = ProcInfo::cpu_seconds(host.pid()) + ProcInfo::cpu_seconds(engine_pid);
    Clock::time_point t0 = Clock::now();
    for (const MessageSet::Message &m : train.messages())
        refused += host.mark(m.path, m.spam) ? 0 : 1;
    const double train_s = seconds_since(t0);
    // Processor time: on a shared machine the wall time mostly measures the others.
    const double train_cpu_s =
        ProcInfo::cpu_seconds(host.pid()) + ProcInfo::cpu_seconds(engine_pid) - train_cpu0;
    run_peaks.take(host.pid(), engine_pid);
    // Where the peak cannot be reset, each round's figure is the resident size instead of a
    // per-round peak.
    const bool can_reset = ProcInfo::reset_peak(host.pid());

    // 2. Scoring rounds through the host and through a raw engine on a copy of
    // the same databases.
    if (!copy_file(data + "/spam.db", work + "/spam.db") ||
        !copy_file(data + "/nonspam.db", work + "/nonspam.db"))
        return fail("cannot copy the databases from " + data);
    // Started in the work folder that holds the copied databases, so it scores with the same
    // training as the host.
    RawEngine raw;
    if (!raw.start(bundle + "/Brevane/brevane.exe", bundle + "/Brevane/brevane.crm", work,
                   work + "/engine.err", &error))
        return fail(error);

    std::vector<double> host_ms, raw_ms, host_round_kb, host_cpu_ms, raw_cpu_ms, own_cpu_ms,
        driver_cpu_ms;
    const double n = static_cast<double>(test.size());
    std::map<std::string, int> scores;
    // Overwritten each round, so after the loop it holds the last round's percentages.
    std::vector<int> raw_percent(test.size());
    for (int r = 0; r < rounds; ++r) {
        std::fprintf(stderr, "  scoring %zu messages, round %d of %d\n", test.size(), r + 1,
                     rounds);
        // Without this, each round's peak would also include the training and the earlier rounds.
        if (can_reset)
            ProcInfo::reset_peak(host.pid());
        std::map<std::string, int> round_scores;
        std::vector<std::string> answers;
        double host_s = 0, raw_s = 0, host_cpu_s = 0, own_cpu_s = 0, raw_cpu_s = 0,
               driver_cpu_s = 0;
        // Small alternating batches: a burst of load elsewhere on the machine
        // then falls on both sides alike.
        for (size_t first = 0; first < test.size(); first += kBatch) {
            // With 60 messages the batches are [0, 25), [25, 50) and [50, 60).
            const size_t last = std::min(test.size(), first + kBatch);
            const std::vector<std::string> batch(test_paths.begin() + long(first),
                                                 test_paths.begin() + long(last));
            const double own0 = ProcInfo::cpu_seconds(host.pid());
            const double engine0 = ProcInfo::cpu_seconds(engine_pid);
            t0 = Clock::now();
            if (!host.score(batch, &answers))
                return fail("the host session broke while scoring (see " + err + ")");
            host_s += seconds_since(t0);
            HostDriver::add_scores(answers, &round_scores);
            // The host process alone; host_cpu_s adds the engine's share to it.
            const double own = ProcInfo::cpu_seconds(host.pid()) - own0;
            own_cpu_s += own;
            host_cpu_s += own + ProcInfo::cpu_seconds(engine_pid) - engine0;

            const double driver0 = ProcInfo::cpu_seconds(getpid());
            // The driver's own processor time is counted on the raw side, since the driver reads
            // and converts each message for the raw engine.
            const double raw0 = ProcInfo::cpu_seconds(raw.pid()) + driver0;
            t0 = Clock::now();
            for (size_t i = first; i < last; ++i) {
                std::string bytes; // read per message, as the host does
                double value = 0;
                // The engine is sent the text the plug-in sends it.
                if (!MessageSet::read_stored(test_paths[i], &bytes) ||
                    !raw.classify(engine_text(bytes), &value))
                    return fail("the raw engine failed (see " + work + "/engine.err)");
                // Mapped as the client maps it, so it can be compared with the host's percent.
                raw_percent[i] = percent_of(value);
            }
            raw_s += seconds_since(t0);
            const double driver = ProcInfo::cpu_seconds(getpid());
            driver_cpu_s += driver - driver0;
            raw_cpu_s += ProcInfo::cpu_seconds(raw.pid()) + driver - raw0;
        }
        // Per message: e.g. 2.5 s over 500 messages gives 5 ms.
        host_ms.push_back(host_s * 1000.0 / n);
        raw_ms.push_back(raw_s * 1000.0 / n);
        host_cpu_ms.push_back(host_cpu_s * 1000.0 / n);
        own_cpu_ms.push_back(own_cpu_s * 1000.0 / n);
        raw_cpu_ms.push_back(raw_cpu_s * 1000.0 / n);
        driver_cpu_ms.push_back(driver_cpu_s * 1000.0 / n);
        host_round_kb.push_back(static_cast<double>(can_reset ? ProcInfo::peak_kb(host.pid())
                                                              : ProcInfo::resident_kb(host.pid())));
        // Only the first round's scores and peaks are kept; later rounds serve for timing and
        // memory growth.
        if (r == 0) {
            scores = round_scores;
            run_peaks.take(host.pid(), engine_pid);
        }
    }
    // Both sessions end before the figures, which use only what was gathered.
    raw.quit();
    host.finish();

    // 3. The figures.
    size_t fp = 0, fn = 0, missing = 0, agree = 0;
    for (size_t i = 0; i < test.size(); ++i) {
        const MessageSet::Message &m = test.messages()[i];
        const auto found = scores.find(m.path);
        if (found == scores.end()) {
            ++missing;
            continue;
        }
        // Exactly 50 counts as ham.
        const bool spam = found->second > kSpamAbove;
        fp += !m.spam && spam;
        fn += m.spam && !spam;
        // Compares the host's first-round score with the raw engine's last-round percent.
        agree += found->second == raw_percent[i];
    }
    // Missing scores count as errors: 1000 messages with 3 false positives, 5 false negatives and
    // 2 missing give 990 / 1000 = 0.99.
    const double accuracy =
        static_cast<double>(test.size() - fp - fn - missing) / static_cast<double>(test.size());
    const double score_ms = median(host_ms), engine_ms = median(raw_ms);
    // E.g. 40000 kB in the first round and 42000 kB in the last give 1.05; a zero first round
    // gives 0.
    const double growth =
        host_round_kb.front() > 0 ? host_round_kb.back() / host_round_kb.front() : 0.0;

    std::printf("training: %zu messages (%zu ham, %zu spam) in %.2f s (processor %.2f s), %zu "
                "refused\n",
                train.size(), train.count(false), train.count(true), train_s, train_cpu_s, refused);
    std::printf("test: %zu messages (%zu ham, %zu spam), %zu not scored\n", test.size(),
                test.count(false), test.count(true), missing);
    std::printf("  false positives %zu, false negatives %zu, accuracy %.4f\n", fp, fn, accuracy);
    std::printf("  host and raw engine agree on %zu of %zu scores\n", agree, test.size());
    std::printf("per message, %d rounds (ms):\n", rounds);
    for (int r = 0; r < rounds; ++r)
        std::printf("  round %d: host %.3f  engine %.3f  host peak %.1f MB\n", r + 1, host_ms[r],
                    raw_ms[r], host_round_kb[r] / 1024.0);
    // Processor time is what the machine's other load disturbs least.
    const double host_cpu = median(host_cpu_ms), raw_cpu = median(raw_cpu_ms);
    std::printf("processor time per message (medians): host and its engine %.3f ms (host "
                "process alone %.3f ms), raw engine and driver %.3f ms (driver alone %.3f ms), "
                "ratio %.3f\n",
                host_cpu, median(own_cpu_ms), raw_cpu, median(driver_cpu_ms),
                raw_cpu > 0 ? host_cpu / raw_cpu : 0.0);
    std::printf("peak RSS during the accuracy run: host %.1f MB, engine %.1f MB\n",
                run_peaks.host_kb / 1024.0, run_peaks.engine_kb / 1024.0);
    std::printf("host RSS, last round / first round: %.3f (%s)\n", growth,
                can_reset ? "peak per round" : "resident after each round");

    // Ratio of the wall-time medians per message, host over raw engine; 0 when the engine median
    // is 0.
    std::printf("figure overhead=%.3f\n", engine_ms > 0 ? score_ms / engine_ms : 0.0);
    std::printf("figure accuracy=%.4f\n", accuracy);
    std::printf("figure fp=%zu/%zu\n", fp, test.count(false));
    std::printf("figure fn=%zu/%zu\n", fn, test.count(true));
    std::printf("figure train_msgs_per_s=%.1f\n", static_cast<double>(train.size()) / train_s);
    std::printf("figure train_cpu_msgs_per_s=%.1f\n",
                train_cpu_s > 0 ? static_cast<double>(train.size()) / train_cpu_s : 0.0);
    std::printf("figure score_ms=%.3f\n", score_ms);
    std::printf("figure engine_ms=%.3f\n", engine_ms);
    // The sum of the two processes' largest peaks, which need not have occurred at the same
    // moment.
    std::printf("figure peak_rss_mb=%.1f\n", (run_peaks.host_kb + run_peaks.engine_kb) / 1024.0);
    std::printf("figure rss_growth=%.3f\n", growth);
    return 0;
}
