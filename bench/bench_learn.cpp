// bench_learn: what marks and training teach, through ems-host, on the two
// development splits of the corpus:
//   A: train on train/, score test/;
//   B: train on test/ and the first half of train/ (file names sorted), score
//      the second half of train/.
// Every run is one ems-host session on a fresh profile; runs go in parallel.
//
// By default (scripts/bench): one round of marks on both splits (train on the
// first 100 ham and 100 spam by file name, alternating, score, mark every
// misjudged message once with Junk / Not Junk, score again) and full training
// on split B.
//
// With --learning, on both splits: four training paths (interleaved, which is
// order 0 below; all ham then all spam; all ham then the first 50 spam; all
// spam then all ham), the last three in 4 orders (order 0 each class in
// file-name order, 1 to 3 each class shuffled with seeds 1 to 3: a figure of
// one order can be luck); full interleaved training
// in 8 orders (order 0 as bench_road's, 1 to 7 shuffled with seeds 1 to 7),
// with how far the scores spread (test spam at 90 or more, the top ham score);
// and one round of marks from 10 random starting sets of 100 ham and 100 spam
// (seeds 0 to 9) of the training half. Then one summary line with the worst
// and the mean of each figure.
//
// The thresholds stage (part of --learning; alone with --thresholds), on both
// splits: full interleaved training in 4 orders with spam-thresh at 65, 80 and
// 95 in the profile's Brevane.ini, judged at the threshold trained at (at 50:
// the orders above); and the road of a user who raises the threshold after
// training: interleaved at 50, then one round of marks judged at 80. One more
// summary line.
//
// A mark the plug-in refuses because one of its rules decides the message (the
// executable-attachment rule, on by default, rejects a ham carrying a .url
// file) cannot teach, by design: such a message is counted apart from the ones
// still misjudged. Prints a table and "figure key=value" lines.
//
// usage: bench_learn [--learning|--thresholds] [-j JOBS] EMS_HOST BUNDLE CORPUS WORK_DIR

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "HostDriver.h"
#include "MessageSet.h"

namespace
{

// The same training order as bench_road's.
constexpr unsigned kTrainOrderSeed = 20261215;
constexpr int kSpamAbove = 50;
// The default spam threshold, the raised ones of the thresholds stage, and the
// one a user raises to after training.
constexpr int kDefaultThresh = 50;
constexpr int kRaisedThresholds[] = {65, 80, 95};
constexpr int kRaisedAfterTraining = 80;
constexpr int kThresholdOrders = 4;
// A score that says the filter is sure, and the most a ham may score.
constexpr int kSureSpam = 90;
constexpr size_t kBatch = 25;
constexpr size_t kFirstTraining = 100; // of each class, before the marks
constexpr size_t kFewSpam = 50;        // spam after all ham, on the third path
constexpr int kOrders = 8;
constexpr int kPathOrders = 4;
constexpr int kMarkSeeds = 10;
// The starting set of the default run: the first messages by file name.
constexpr int kFirstByName = -1;

using Messages = std::vector<MessageSet::Message>;

struct Split {
    Messages ham_train, spam_train, ham_test, spam_test;
};

Messages of_class(const MessageSet &set, bool spam)
{
    Messages out;
    for (const MessageSet::Message &m : set.messages())
        if (m.spam == spam)
            out.push_back(m);
    return out;
}

Messages joined(Messages a, const Messages &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Split split_of(const std::string &corpus, char which)
{
    const MessageSet train = MessageSet::load(corpus + "/train");
    const MessageSet test = MessageSet::load(corpus + "/test");
    const Messages th = of_class(train, false), ts = of_class(train, true);
    if (which == 'A')
        return {th, ts, of_class(test, false), of_class(test, true)};
    const auto half = [](const Messages &m, bool second) {
        const auto mid = m.begin() + long(m.size() / 2);
        return second ? Messages(mid, m.end()) : Messages(m.begin(), mid);
    };
    return {joined(of_class(test, false), half(th, false)),
            joined(of_class(test, true), half(ts, false)), half(th, true), half(ts, true)};
}

struct Result {
    size_t fp = 0, fn = 0, total = 0;
    size_t sure_spam = 0; // spam scoring kSureSpam or more
    std::map<std::string, int> ham_scores;
    Messages wrong;
    size_t right() const { return total - fp - fn; }
    double accuracy() const { return total ? double(right()) / double(total) : 0.0; }
};

// What the plug-in tells the user when a mark contradicts one of its rules.
constexpr const char *kRuleRefusal = "contradictory instructions";

std::string text_from(const std::string &path, std::streamoff offset)
{
    std::ifstream in(path, std::ios::binary);
    in.seekg(offset);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::streamoff size_of(const std::string &path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    return in ? std::streamoff(in.tellg()) : 0;
}

[[noreturn]] void fail(const std::string &what)
{
    std::fprintf(stderr, "bench_learn: %s\n", what.c_str());
    std::exit(1);
}

class Session
{
public:
    Session(const std::string &ems_host, const std::string &bundle, const std::string &profile,
            const std::string &err, int thresh)
        : ems_host_(ems_host), bundle_(bundle), profile_(profile), err_(err)
    {
        std::string error;
        {
            ChildProcess init;
            if (!init.start({ems_host, "init", profile}, std::string(), err, &error) ||
                init.wait() != 0)
                fail("ems-host init failed: " + error + " (see " + err + ")");
        }
        if (thresh != kDefaultThresh)
            set_spam_thresh(thresh);
        start();
    }
    ~Session() { host_.finish(); }

    // As a user who raises the threshold in the settings: the plug-in reads it
    // at its next start, and writes its own at shutdown.
    void restart_at(int thresh)
    {
        host_.finish();
        set_spam_thresh(thresh);
        start();
    }

    void mark(const Messages &messages)
    {
        for (const MessageSet::Message &m : messages) {
            const std::streamoff before = size_of(err_);
            if (!host_.mark(m.path, m.spam))
                fail("a mark was refused: " + m.path + " (see " + err_ + ")");
            // The host writes the plug-in's boxes to the error file before it answers.
            if (text_from(err_, before).find(kRuleRefusal) != std::string::npos)
                ruled_.insert(m.path);
        }
    }

    // Messages whose mark a rule overrode.
    const std::set<std::string> &ruled() const { return ruled_; }

    // Each message judged at the threshold `thresh`.
    Result score(const Messages &ham, const Messages &spam, int thresh)
    {
        Result r;
        const Messages all = joined(ham, spam);
        std::map<std::string, int> scores;
        for (size_t first = 0; first < all.size(); first += kBatch) {
            std::vector<std::string> batch;
            for (size_t i = first; i < std::min(all.size(), first + kBatch); ++i)
                batch.push_back(all[i].path);
            if (!host_.score(batch, &scores))
                fail("the host session broke while scoring (see " + err_ + ")");
        }
        for (const MessageSet::Message &m : all) {
            const auto found = scores.find(m.path);
            const bool spam = found != scores.end() && found->second > thresh;
            // A message left unscored counts as misjudged, whatever its class.
            if (found == scores.end() || spam != m.spam) {
                r.wrong.push_back(m);
                ++(m.spam ? r.fn : r.fp);
            }
            if (found == scores.end())
                continue;
            if (m.spam)
                r.sure_spam += found->second >= kSureSpam ? 1 : 0;
            else
                r.ham_scores.insert(*found);
        }
        r.total = all.size();
        return r;
    }

private:
    void start()
    {
        std::string error;
        if (!host_.start(ems_host_, bundle_, profile_, err_, &error))
            fail(error);
    }

    // Sets "spam-thresh" in section "Settings" of the profile's Brevane.ini,
    // keeping every other line.
    void set_spam_thresh(int thresh) const
    {
        const std::string ini = profile_ + "/Eudora Items/Plugins/Brevane.ini";
        const std::string line = "spam-thresh=" + std::to_string(thresh) + "\n";
        std::string text = text_from(ini, 0), out;
        bool in_settings = false, done = false;
        for (size_t at = 0; at < text.size();) {
            const size_t end = std::min(text.find('\n', at), text.size() - 1) + 1;
            const std::string l = text.substr(at, end - at);
            at = end;
            if (l.rfind("[", 0) == 0)
                in_settings = l.rfind("[Settings]", 0) == 0;
            if (in_settings && l.rfind("spam-thresh=", 0) == 0)
                continue;
            out += l;
            if (in_settings && !done) {
                out += line;
                done = true;
            }
        }
        if (!done)
            out += "[Settings]\n" + line;
        std::ofstream(ini, std::ios::binary | std::ios::trunc) << out;
    }

    std::string ems_host_, bundle_, profile_, err_;
    std::set<std::string> ruled_;
    HostDriver host_;
};

Messages alternating(const Messages &ham, const Messages &spam, size_t each)
{
    Messages out;
    for (size_t i = 0; i < each; ++i) {
        if (i < ham.size())
            out.push_back(ham[i]);
        if (i < spam.size())
            out.push_back(spam[i]);
    }
    return out;
}

// `n` messages drawn at random (partial Fisher-Yates on the raw generator, as
// MessageSet::shuffled), in the order drawn.
Messages sample(Messages m, size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    n = std::min(n, m.size());
    for (size_t i = 0; i < n; ++i)
        std::swap(m[i], m[i + rng() % (m.size() - i)]);
    m.resize(n);
    return m;
}

std::string counts(const Result &r)
{
    return std::to_string(r.right()) + "/" + std::to_string(r.total) + " (" + std::to_string(r.fp) +
           " fp, " + std::to_string(r.fn) + " fn)";
}

// One session's work. Untrained scores the test half on empty databases,
// where every message the classifier judges scores 50: any other score is a
// rule's. Threshold is Order at a raised threshold; Raised is Order, then the
// threshold raised and one round of marks.
enum class Kind {
    Untrained,
    HamThenSpam,
    HamThenFewSpam,
    SpamThenHam,
    Order,
    Marks,
    Threshold,
    Raised
};

struct Run {
    char split;
    Kind kind;
    int n; // the order of a path or of training, or the seed of the marks' starting set
    int thresh = kDefaultThresh; // the spam threshold trained at
};

bool with_marks(Kind kind)
{
    return kind == Kind::Marks || kind == Kind::Raised;
}

int judged_at(const Run &run)
{
    return run.kind == Kind::Raised ? kRaisedAfterTraining : run.thresh;
}

struct Outcome {
    Result before; // the marks' starting set only
    Result after;
    size_t marked = 0, still_wrong = 0, ruled = 0;
    long gain() const { return long(after.right()) - long(before.right()); }
};

std::string path_order(const Run &run)
{
    return run.n ? ", order " + std::to_string(run.n) : std::string();
}

// What a kind of run does, whatever its order or seed.
std::string path_name(Kind kind)
{
    switch (kind) {
    case Kind::Untrained:
        return "untrained";
    case Kind::HamThenSpam:
        return "all ham, then all spam";
    case Kind::HamThenFewSpam:
        return "all ham, then " + std::to_string(kFewSpam) + " spam";
    case Kind::SpamThenHam:
        return "all spam, then all ham";
    case Kind::Order:
        return "interleaved";
    case Kind::Marks:
        return "marks";
    case Kind::Threshold:
        return "interleaved";
    case Kind::Raised:
        return "interleaved at " + std::to_string(kDefaultThresh) + ", marks at " +
               std::to_string(kRaisedAfterTraining);
    }
    return std::string();
}

// A path and the threshold it was trained at, where that is not the default.
std::string stage_name(const Run &run)
{
    return path_name(run.kind) +
           (run.kind == Kind::Threshold ? " at " + std::to_string(run.thresh) : std::string());
}

std::string name_of(const Run &run)
{
    switch (run.kind) {
    case Kind::Order:
        return "interleaved, order " + std::to_string(run.n);
    case Kind::Marks:
        return run.n == kFirstByName ? std::string("marks, first by name")
                                     : "marks, seed " + std::to_string(run.n);
    case Kind::Threshold:
    case Kind::Raised:
        return stage_name(run) + ", order " + std::to_string(run.n);
    default:
        return path_name(run.kind) + path_order(run);
    }
}

bool same_path(const Run &a, const Run &b)
{
    return a.split == b.split && a.kind == b.kind && a.thresh == b.thresh;
}

// The runs of the same split and path that follow runs[first] (itself included).
size_t sessions_of_path(const std::vector<Run> &runs, size_t first)
{
    size_t n = 1;
    while (first + n < runs.size() && same_path(runs[first], runs[first + n]))
        ++n;
    return n;
}

// One class of a path: in file-name order for order 0, else shuffled.
Messages in_path_order(const Messages &m, int order)
{
    return order ? MessageSet::of(m).shuffled(unsigned(order)).messages() : m;
}

// One class after the other, as the path `kind` goes.
Messages one_class_first(Kind kind, const Messages &ham, const Messages &spam)
{
    if (kind == Kind::SpamThenHam)
        return joined(spam, ham);
    if (kind == Kind::HamThenFewSpam)
        return joined(ham,
                      Messages(spam.begin(), spam.begin() + long(std::min(kFewSpam, spam.size()))));
    return joined(ham, spam);
}

Messages training_of(const Run &run, const Split &s)
{
    switch (run.kind) {
    case Kind::Untrained:
        return Messages();
    case Kind::HamThenSpam:
    case Kind::HamThenFewSpam:
    case Kind::SpamThenHam:
        return one_class_first(run.kind, in_path_order(s.ham_train, run.n),
                               in_path_order(s.spam_train, run.n));
    case Kind::Order:
    case Kind::Threshold:
    case Kind::Raised:
        return MessageSet::of(joined(s.ham_train, s.spam_train))
            .shuffled(run.n == 0 ? kTrainOrderSeed : unsigned(run.n))
            .messages();
    case Kind::Marks:
        if (run.n == kFirstByName)
            return alternating(s.ham_train, s.spam_train, kFirstTraining);
        return alternating(sample(s.ham_train, kFirstTraining, unsigned(run.n)),
                           sample(s.spam_train, kFirstTraining, unsigned(run.n)), kFirstTraining);
    }
    return Messages();
}

struct Bench {
    std::string ems_host, bundle, work;
    std::map<char, Split> splits;

    Outcome perform(const Run &run, size_t index) const
    {
        const Split &s = splits.at(run.split);
        const std::string dir = work + "/run" + std::to_string(index);
        if (mkdir(dir.c_str(), 0700) != 0)
            fail("cannot make " + dir);
        Outcome o;
        Session host(ems_host, bundle, dir + "/profile", dir + "/host.err", run.thresh);
        host.mark(training_of(run, s));
        const int thresh = judged_at(run);
        if (thresh != run.thresh)
            host.restart_at(thresh);
        if (!with_marks(run.kind)) {
            o.after = host.score(s.ham_test, s.spam_test, thresh);
            return o;
        }
        o.before = host.score(s.ham_test, s.spam_test, thresh);
        o.marked = o.before.wrong.size();
        host.mark(o.before.wrong);
        o.after = host.score(s.ham_test, s.spam_test, thresh);
        for (const MessageSet::Message &m : o.before.wrong)
            for (const MessageSet::Message &w : o.after.wrong)
                if (m.path == w.path)
                    ++(host.ruled().count(m.path) ? o.ruled : o.still_wrong);
        return o;
    }

    // Every run, at most `jobs` sessions at a time; a line on standard error as
    // each split's path starts, since the figures come only at the end.
    std::vector<Outcome> perform_all(const std::vector<Run> &runs, unsigned jobs) const
    {
        std::vector<Outcome> out(runs.size());
        std::atomic<size_t> next{0}, done{0};
        std::mutex progress;
        std::vector<std::thread> workers;
        for (unsigned j = 0; j < std::max(1u, jobs); ++j)
            workers.emplace_back([&] {
                for (size_t i; (i = next++) < runs.size();) {
                    if (i == 0 || !same_path(runs[i - 1], runs[i])) {
                        const std::lock_guard<std::mutex> lock(progress);
                        const size_t n = sessions_of_path(runs, i);
                        std::fprintf(stderr,
                                     "  starting split %c, %s: %zu session%s (%zu of %zu done)\n",
                                     runs[i].split, stage_name(runs[i]).c_str(), n,
                                     n == 1 ? "" : "s", done.load(), runs.size());
                    }
                    out[i] = perform(runs[i], i);
                    ++done;
                }
            });
        for (std::thread &t : workers)
            t.join();
        return out;
    }
};

// Worst and mean of one figure over a set of runs.
class Spread
{
public:
    explicit Spread(bool lower_is_worse = true) : lower_is_worse_(lower_is_worse) {}
    void add(double v)
    {
        worst_ = n_ == 0 ? v : lower_is_worse_ ? std::min(worst_, v) : std::max(worst_, v);
        sum_ += v;
        ++n_;
    }
    double worst() const { return worst_; }
    double mean() const { return n_ ? sum_ / double(n_) : 0.0; }

private:
    bool lower_is_worse_;
    double worst_ = 0, sum_ = 0;
    size_t n_ = 0;
};

class Report
{
public:
    Report(const std::vector<Run> &runs, const std::vector<Outcome> &outcomes,
           const std::map<char, Split> &splits)
        : runs_(runs), outcomes_(outcomes), splits_(splits)
    {
        for (size_t i = 0; i < runs.size(); ++i) {
            if (runs[i].kind != Kind::Untrained)
                continue;
            std::set<std::string> &ruled = ruled_ham_[runs[i].split];
            for (const auto &h : outcomes[i].after.ham_scores)
                if (h.second != kSpamAbove)
                    ruled.insert(h.first);
        }
    }

    void print_runs() const
    {
        for (char which : {'A', 'B'})
            for (size_t i = 0; i < runs_.size(); ++i)
                if (runs_[i].split == which && runs_[i].kind != Kind::Untrained)
                    print_run(runs_[i], outcomes_[i]);
    }

    // The figures of scripts/bench's own table.
    void print_figures() const
    {
        for (size_t i = 0; i < runs_.size(); ++i) {
            const Outcome &o = outcomes_[i];
            if (runs_[i].kind == Kind::Marks && runs_[i].split == 'A')
                std::printf("figure marks_before=%zu\nfigure marks_after=%zu\n"
                            "figure marks_still_wrong=%zu\n",
                            o.before.right(), o.after.right(), o.still_wrong);
            else if (runs_[i].kind == Kind::Marks)
                std::printf("figure marks_b=%zu->%zu\nfigure marks_b_still_wrong=%zu\n",
                            o.before.right(), o.after.right(), o.still_wrong);
            else if (runs_[i].kind == Kind::Order)
                std::printf("figure accuracy_b=%.4f\nfigure fp_b=%zu/%zu\nfigure fn_b=%zu/%zu\n",
                            o.after.accuracy(), o.after.fp, splits_.at('B').ham_test.size(),
                            o.after.fn, splits_.at('B').spam_test.size());
        }
    }

    void print_summary() const
    {
        std::map<Kind, Spread> path_accuracy;
        Spread path_fp(false), order_accuracy, order_fp(false), gain, still_wrong(false),
            sure_share, top_ham(false);
        std::map<char, Spread> order_mean;
        for (size_t i = 0; i < runs_.size(); ++i) {
            const Run &run = runs_[i];
            const Outcome &o = outcomes_[i];
            switch (run.kind) {
            case Kind::Untrained:
            case Kind::Threshold:
            case Kind::Raised:
                break;
            case Kind::Marks:
                gain.add(double(o.gain()));
                still_wrong.add(double(o.still_wrong));
                break;
            case Kind::Order:
                order_accuracy.add(o.after.accuracy());
                order_mean[run.split].add(o.after.accuracy());
                order_fp.add(double(o.after.fp));
                sure_share.add(double(o.after.sure_spam) /
                               double(splits_.at(run.split).spam_test.size()));
                top_ham.add(top_ham_of(run.split, o.after));
                if (run.n == 0) // the interleaved path
                    path_fp.add(double(o.after.fp));
                break;
            default:
                path_accuracy[run.kind].add(o.after.accuracy());
                path_fp.add(double(o.after.fp));
            }
        }
        Spread order_split_mean;
        for (const auto &m : order_mean)
            order_split_mean.add(m.second.mean());
        const Spread &ham_spam = path_accuracy[Kind::HamThenSpam],
                     &spam_ham = path_accuracy[Kind::SpamThenHam],
                     &few = path_accuracy[Kind::HamThenFewSpam];
        std::printf(
            "summary, worst/mean over both splits: paths fp %.0f/%.1f, ham then spam %.4f/%.4f, "
            "spam then ham %.4f/%.4f, ham then %zu spam %.4f/%.4f; orders accuracy %.4f/%.4f "
            "(split means: worst %.4f), fp %.0f/%.2f; marks gain %+.0f/%+.1f, marked still "
            "misjudged %.0f/%.1f; spam at %d+ %.3f/%.3f, top ham %.0f/%.1f\n",
            path_fp.worst(), path_fp.mean(), ham_spam.worst(), ham_spam.mean(), spam_ham.worst(),
            spam_ham.mean(), kFewSpam, few.worst(), few.mean(), order_accuracy.worst(),
            order_accuracy.mean(), order_split_mean.worst(), order_fp.worst(), order_fp.mean(),
            gain.worst(), gain.mean(), still_wrong.worst(), still_wrong.mean(), kSureSpam,
            sure_share.worst(), sure_share.mean(), top_ham.worst(), top_ham.mean());
        // The worst or mean that each of scripts/bench's goals is judged by.
        std::printf("figure paths_fp_worst=%.0f\nfigure ham_then_spam_worst=%.4f\n"
                    "figure spam_then_ham_worst=%.4f\nfigure ham_then_few_spam_worst=%.4f\n"
                    "figure orders_split_mean_worst=%.4f\nfigure orders_fp_mean=%.2f\n"
                    "figure orders_fp_worst=%.0f\nfigure marks_gain_worst=%.0f\n"
                    "figure marks_gain_mean=%.1f\nfigure marks_still_wrong_worst=%.0f\n"
                    "figure sure_spam_share_worst=%.3f\nfigure top_ham_worst=%.0f\n",
                    path_fp.worst(), ham_spam.worst(), spam_ham.worst(), few.worst(),
                    order_split_mean.worst(), order_fp.mean(), order_fp.worst(), gain.worst(),
                    gain.mean(), still_wrong.worst(), sure_share.worst(), top_ham.worst());
    }

    // The thresholds stage: each threshold's interleaved runs (at the default,
    // the first orders of the orders above), and the raise after training.
    void print_thresholds() const
    {
        struct Figures {
            Spread accuracy, fp{false}, fn{false};
        };
        std::map<int, Figures> at;
        std::map<std::pair<char, int>, size_t> default_fp; // by split and order
        Spread fp_over_default(false), raised_before, raised_after, raised_fp(false);
        for (size_t i = 0; i < runs_.size(); ++i)
            if (in_threshold_stage(runs_[i]))
                default_fp[{runs_[i].split, runs_[i].n}] = outcomes_[i].after.fp;
        for (size_t i = 0; i < runs_.size(); ++i) {
            const Run &run = runs_[i];
            const Result &r = outcomes_[i].after;
            if (run.kind == Kind::Raised) {
                raised_before.add(outcomes_[i].before.accuracy());
                raised_after.add(r.accuracy());
                raised_fp.add(double(r.fp));
                continue;
            }
            if (!in_threshold_stage(run) && run.kind != Kind::Threshold)
                continue;
            Figures &f = at[run.thresh];
            f.accuracy.add(r.accuracy());
            f.fp.add(double(r.fp));
            f.fn.add(double(r.fn));
            const auto def = default_fp.find({run.split, run.n});
            if (run.kind == Kind::Threshold && def != default_fp.end())
                fp_over_default.add(double(r.fp) - double(def->second));
        }
        std::printf("thresholds, worst/mean over both splits and %d orders, judged at the "
                    "threshold trained at:",
                    kThresholdOrders);
        for (const auto &t : at)
            std::printf(" at %d accuracy %.4f/%.4f, fp %.0f/%.2f, fn %.0f/%.1f;", t.first,
                        t.second.accuracy.worst(), t.second.accuracy.mean(), t.second.fp.worst(),
                        t.second.fp.mean(), t.second.fn.worst(), t.second.fn.mean());
        std::printf(" fp above those at %d %+.0f/%+.2f; trained at %d, marks at %d: accuracy "
                    "%.4f/%.4f before, %.4f/%.4f after, fp %.0f/%.2f\n",
                    kDefaultThresh, fp_over_default.worst(), fp_over_default.mean(), kDefaultThresh,
                    kRaisedAfterTraining, raised_before.worst(), raised_before.mean(),
                    raised_after.worst(), raised_after.mean(), raised_fp.worst(), raised_fp.mean());
        for (const auto &t : at)
            std::printf("figure thresh_%d_accuracy_worst=%.4f\nfigure thresh_%d_fp_worst=%.0f\n",
                        t.first, t.second.accuracy.worst(), t.first, t.second.fp.worst());
        std::printf("figure thresh_fp_over_default_worst=%.0f\nfigure raised_accuracy_worst=%.4f\n"
                    "figure raised_fp_worst=%.0f\n",
                    fp_over_default.worst(), raised_after.worst(), raised_fp.worst());
    }

private:
    static bool in_threshold_stage(const Run &run)
    {
        return run.kind == Kind::Order && run.n < kThresholdOrders;
    }

    // The top score of a ham the classifier judged (a rule's 100 is no measure of it).
    int top_ham_of(char split, const Result &r) const
    {
        const auto ruled = ruled_ham_.find(split);
        int top = -1;
        for (const auto &h : r.ham_scores)
            if (ruled == ruled_ham_.end() || !ruled->second.count(h.first))
                top = std::max(top, h.second);
        return top;
    }

    void print_run(const Run &run, const Outcome &o) const
    {
        const std::string name = name_of(run) + ":";
        if (with_marks(run.kind)) {
            std::printf("split %c, %-24s %s, %zu marked, then %s: %+ld right, %zu of the marked "
                        "still misjudged, %zu more decided by a rule that refused the mark\n",
                        run.split, name.c_str(), counts(o.before).c_str(), o.marked,
                        counts(o.after).c_str(), o.gain(), o.still_wrong, o.ruled);
            return;
        }
        std::printf("split %c, %-24s %s, accuracy %.4f", run.split, name.c_str(),
                    counts(o.after).c_str(), o.after.accuracy());
        const auto ruled = ruled_ham_.find(run.split);
        if (run.kind == Kind::Order && ruled != ruled_ham_.end())
            std::printf("; spam at %d or more %zu, top ham %d (%zu ham decided by a rule)",
                        kSureSpam, o.after.sure_spam, top_ham_of(run.split, o.after),
                        ruled->second.size());
        std::printf("\n");
    }

    const std::vector<Run> &runs_;
    const std::vector<Outcome> &outcomes_;
    const std::map<char, Split> &splits_;
    std::map<char, std::set<std::string>> ruled_ham_;
};

// Runs of one kind on both splits, for `n` orders or seeds from 0.
void add_runs(std::vector<Run> &runs, Kind kind, int n, int thresh = kDefaultThresh)
{
    for (char split : {'A', 'B'})
        for (int i = 0; i < n; ++i)
            runs.push_back({split, kind, i, thresh});
}

// The thresholds stage's own sessions, the longest first: at 95 every
// training message is sent three times.
std::vector<Run> threshold_runs()
{
    std::vector<Run> runs;
    for (auto t = std::rbegin(kRaisedThresholds); t != std::rend(kRaisedThresholds); ++t)
        add_runs(runs, Kind::Threshold, kThresholdOrders, *t);
    add_runs(runs, Kind::Raised, kThresholdOrders);
    return runs;
}

// The thresholds stage alone: its sessions and those at the default.
std::vector<Run> thresholds_only_runs()
{
    std::vector<Run> runs = threshold_runs();
    add_runs(runs, Kind::Order, kThresholdOrders);
    return runs;
}

std::vector<Run> learning_runs()
{
    std::vector<Run> runs = threshold_runs();
    // The long sessions first, so the short ones fill in at the end: one class
    // first learns the most.
    for (char split : {'A', 'B'})
        for (Kind k : {Kind::HamThenSpam, Kind::HamThenFewSpam, Kind::SpamThenHam})
            for (int order = 0; order < kPathOrders; ++order)
                runs.push_back({split, k, order});
    add_runs(runs, Kind::Order, kOrders);
    add_runs(runs, Kind::Marks, kMarkSeeds);
    add_runs(runs, Kind::Untrained, 1);
    return runs;
}

} // namespace

int main(int argc, char **argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    bool learning = false, thresholds = false;
    unsigned jobs = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--learning")
            learning = true;
        else if (a == "--thresholds")
            thresholds = true;
        else if (a == "-j" && i + 1 < argc)
            jobs = unsigned(std::max(1, std::atoi(argv[++i])));
        else
            args.push_back(a);
    }
    if (args.size() != 4)
        fail("usage: bench_learn [--learning|--thresholds] [-j JOBS] EMS_HOST BUNDLE CORPUS "
             "WORK_DIR");
    Bench bench{args[0], args[1], args[3], {}};
    for (char which : {'A', 'B'}) {
        Split s = split_of(args[2], which);
        if (s.ham_train.empty() || s.spam_train.empty() || s.ham_test.empty() ||
            s.spam_test.empty())
            fail("no messages in " + args[2]);
        bench.splits.emplace(which, std::move(s));
    }
    const std::vector<Run> runs = learning     ? learning_runs()
                                  : thresholds ? thresholds_only_runs()
                                               : std::vector<Run>{{'B', Kind::Order, 0},
                                                                  {'A', Kind::Marks, kFirstByName},
                                                                  {'B', Kind::Marks, kFirstByName}};
    const auto t0 = std::chrono::steady_clock::now();
    const std::vector<Outcome> outcomes = bench.perform_all(runs, jobs);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const Report report(runs, outcomes, bench.splits);
    report.print_runs();
    if (learning)
        report.print_summary();
    if (learning || thresholds)
        report.print_thresholds();
    if (!learning && !thresholds)
        report.print_figures();
    std::printf("%zu sessions, %u at a time, in %.1f s\n", runs.size(), jobs, seconds);
    return 0;
}
