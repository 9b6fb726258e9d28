// bench_learn: what marks and training teach, through ems-host, on the two
// development splits of the corpus:
//   A: train on train/, score test/;
//   B: train on test/ and the first half of train/ (file names sorted), score
//      the second half of train/.
// Full training on split B, and on both splits one round of marks: train on
// the first 100 ham and 100 spam (alternating), score, mark every misjudged
// message once (Junk / Not Junk), score again. A mark the plug-in refuses
// because one of its rules decides the message (the executable-attachment
// rule, on by default, rejects a ham carrying a .url file) cannot teach, by
// design: such a message is counted apart from the ones still misjudged.
// Prints a table and "figure key=value" lines for scripts/bench.
//
// usage: bench_learn EMS_HOST BUNDLE CORPUS WORK_DIR

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "HostDriver.h"
#include "MessageSet.h"

namespace
{

// The same training order as bench_road's.
constexpr unsigned kTrainOrderSeed = 20261215;
constexpr int kSpamAbove = 50;
constexpr size_t kBatch = 25;
constexpr size_t kFirstTraining = 100; // of each class, before the marks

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

int fail(const std::string &what)
{
    std::fprintf(stderr, "bench_learn: %s\n", what.c_str());
    std::exit(1);
}

class Session
{
public:
    Session(const std::string &ems_host, const std::string &bundle, const std::string &profile,
            const std::string &err)
        : err_(err)
    {
        std::string error;
        {
            ChildProcess init;
            if (!init.start({ems_host, "init", profile}, std::string(), err, &error) ||
                init.wait() != 0)
                fail("ems-host init failed: " + error + " (see " + err + ")");
        }
        if (!host_.start(ems_host, bundle, profile, err, &error))
            fail(error);
    }
    ~Session() { host_.finish(); }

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

    Result score(const Messages &ham, const Messages &spam)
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
            const bool spam = found != scores.end() && found->second > kSpamAbove;
            // A message left unscored counts as misjudged, whatever its class.
            if (found == scores.end() || spam != m.spam) {
                r.wrong.push_back(m);
                ++(m.spam ? r.fn : r.fp);
            }
        }
        r.total = all.size();
        return r;
    }

private:
    std::string err_;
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

std::string counts(const Result &r)
{
    return std::to_string(r.right()) + "/" + std::to_string(r.total) + " (" + std::to_string(r.fp) +
           " fp, " + std::to_string(r.fn) + " fn)";
}

} // namespace

int main(int argc, char **argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    if (argc < 5)
        fail("usage: bench_learn EMS_HOST BUNDLE CORPUS WORK_DIR");
    const std::string ems_host = argv[1], bundle = argv[2], corpus = argv[3], work = argv[4];
    const std::string err = work + "/learn.err";
    int session = 0;
    const auto profile = [&] { return work + "/learn" + std::to_string(++session); };

    for (char which : {'A', 'B'}) {
        const Split s = split_of(corpus, which);
        if (s.ham_train.empty() || s.spam_train.empty() || s.ham_test.empty())
            fail("no messages in " + corpus);
        Result before, after;
        size_t still_wrong = 0, ruled = 0;
        {
            Session host(ems_host, bundle, profile(), err);
            host.mark(alternating(s.ham_train, s.spam_train, kFirstTraining));
            before = host.score(s.ham_test, s.spam_test);
            host.mark(before.wrong);
            after = host.score(s.ham_test, s.spam_test);
            for (const MessageSet::Message &m : before.wrong)
                for (const MessageSet::Message &w : after.wrong)
                    if (m.path == w.path)
                        ++(host.ruled().count(m.path) ? ruled : still_wrong);
        }
        std::printf("split %c, one round of marks: %s, %zu marked, then %s; %zu of the marked "
                    "still misjudged, %zu more decided by a rule that refused the mark\n",
                    which, counts(before).c_str(), before.wrong.size(), counts(after).c_str(),
                    still_wrong, ruled);
        if (which == 'A')
            std::printf("figure marks_before=%zu\nfigure marks_after=%zu\n"
                        "figure marks_still_wrong=%zu\n",
                        before.right(), after.right(), still_wrong);
        else
            std::printf("figure marks_b=%zu->%zu\nfigure marks_b_still_wrong=%zu\n", before.right(),
                        after.right(), still_wrong);
    }

    const Split b = split_of(corpus, 'B');
    Result full;
    {
        Session host(ems_host, bundle, profile(), err);
        host.mark(
            MessageSet::of(joined(b.ham_train, b.spam_train)).shuffled(kTrainOrderSeed).messages());
        full = host.score(b.ham_test, b.spam_test);
    }
    std::printf("split B, full training on %zu: %s, accuracy %.4f\n",
                b.ham_train.size() + b.spam_train.size(), counts(full).c_str(), full.accuracy());
    std::printf("figure accuracy_b=%.4f\nfigure fp_b=%zu/%zu\nfigure fn_b=%zu/%zu\n",
                full.accuracy(), full.fp, b.ham_test.size(), full.fn, b.spam_test.size());
    return 0;
}
