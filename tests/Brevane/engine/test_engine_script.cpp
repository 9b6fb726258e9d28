// The engine script under Debian's crm: framing read by length, the answers,
// and refusal of malformed requests.
#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "CNumber.h"
#include "ISubProc.h"
#include "ISubProcFactory.h"
#include "TokenDbUpkeep.h"

namespace
{

const std::string SOH = "\001";

std::string request(const std::string &cmd, const std::string &body)
{
    return SOH + cmd + "\n" + std::to_string(body.size()) + "\n" + body + SOH + "boundary\n";
}

// The answer's shape, as the script's constants give it.
constexpr double kDecide = 1.5, kHamStop = -4, kSpamStop = 10, kSpread = 12, kBalance = 8,
                 kTrust = 100000, kKnown = 0.06, kTilt = 1, kUsualRatio = 1.1;

// The answer for a raw pR, the two databases' feature counts and the text's:
// both distances from the decision are scaled by the databases' balance and by
// how far the thinner one is from being trusted, but never below what puts a
// text of kKnown pR a feature at the stop; the decision tilts by the
// databases' ratio, held within kBalance to 1. 2 (51%) at the decision, 22
// (61%, where spam training stops) one spam width above it, -22 (39%) one ham
// width below it, steeper beyond the spam stop; exactly 0 stays 0.
double answer_for(double pr, double spam_features, double ham_features, double text_features)
{
    if (pr == 0)
        return 0;
    const double thin = std::min(spam_features, ham_features);
    const double thick = std::max(spam_features, ham_features);
    const double balance = thick > 0 ? std::min(1.0, kBalance * thin / thick) : 1.0;
    const double scale = balance * std::min(1.0, thin / kTrust);
    // No non-spam features: the most tilt towards spam, or none without either.
    const double ratio = ham_features > 0
                             ? std::clamp(spam_features / ham_features, 1 / kBalance, kBalance)
                         : spam_features > 0 ? kBalance
                                             : kUsualRatio;
    const double decision = kDecide + kTilt * std::log(ratio / kUsualRatio);
    const auto scaled = [&](double width) {
        return std::max(scale, std::min(1.0, width / (text_features * kKnown)));
    };
    if (pr < decision) {
        const double width = kDecide - kHamStop;
        return (pr - decision) * scaled(width) * 22 / width;
    }
    const double width = kSpamStop - kDecide;
    const double a = 2 + (pr - decision) * scaled(width) * 20 / width;
    return a > 22 ? 22 + (a - 22) * kSpread : a;
}

class EngineScript : public ::testing::Test
{
protected:
    void SetUp() override
    {
        signal(SIGPIPE, SIG_IGN);
        ASSERT_TRUE(dir.isValid());
        for (const char *db : {"spam.db", "nonspam.db"})
            ASSERT_EQ(
                run("cssutil -s " + std::to_string(TokenDbUpkeep::kMinBuckets) + " -b -r ./" + db,
                    "")
                    .status,
                0);
    }

    struct Run {
        int status;
        std::string out;
        std::string err;
    };
    // Feeds `input` and closes the engine's input; small inputs fit the pipe.
    Run run(const std::string &cmd, const std::string &input)
    {
        ISubProcFactory factory(cmd, dir.path().toStdString(), nullptr);
        std::unique_ptr<ISubProc> p(factory.create());
        p->start();
        EXPECT_EQ(p->write_all(input.data(), input.size(), 30000), input.size());
        fclose(p->out);
        p->out = nullptr;
        Run r{0, read_all(p->in), read_all(p->errin)};
        r.status = p->wait(-1);
        return r;
    }
    Run engine(const std::string &input)
    {
        return run("crm -w 1048576 " +
                       shell_quote(BREVANE_SOURCE_DIR "/Brevane/bundle/brevane.crm"),
                   input);
    }
    // Each answer against the same databases classified by the engine program
    // alone, for the raw pR and the feature counts.
    void expect_shaped(const std::vector<double> &answers, const std::vector<std::string> &texts)
    {
        const std::string raw = dir.path().toStdString() + "/raw.crm";
        FILE *f = fopen(raw.c_str(), "w");
        ASSERT_NE(f, nullptr);
        fputs("isolate (:s:) //\n{\n classify <osb unique> (spam.db | nonspam.db) (:s:) "
              "[:_dw: 0 32768]\n}\nmatch [:s:] (:: :p:) /pR: ([-+]?[0-9]*[.]?[0-9]+)/\n"
              "match [:s:] (:: :fs:) /[(]spam[.]db[)]: features: ([0-9]+)/\n"
              "match [:s:] (:: :fh:) /[(]nonspam[.]db[)]: features: ([0-9]+)/\n"
              "match [:s:] (:: :nf:) /Total features in input file: ([0-9]+)/\n"
              "output /:*:p: :*:fs: :*:fh: :*:nf:\\n/\n",
              f);
        fclose(f);
        ASSERT_EQ(answers.size(), texts.size());
        for (size_t i = 0; i < texts.size(); ++i) {
            double pr = 0, fs = 0, fh = 0, nf = 0;
            const std::string stats = run("crm " + shell_quote(raw), texts[i]).out;
            ASSERT_EQ(std::sscanf(stats.c_str(), "%lf %lf %lf %lf", &pr, &fs, &fh, &nf), 4)
                << stats;
            const double want = answer_for(pr, fs, fh, nf);
            EXPECT_NEAR(answers[i], want, 1e-3 * std::max(1.0, std::abs(want)))
                << "pR " << pr << ", features " << fs << " and " << fh << " of text " << i;
        }
    }
    // The answers after "started", each without the blank and the request's
    // number that must end it, the requests counted from 1.
    static std::vector<std::string> answers_of(const std::string &out)
    {
        std::vector<std::string> answers;
        const std::string started = "started\n";
        EXPECT_EQ(out.compare(0, started.size(), started), 0) << out;
        for (size_t at = started.size(); at < out.size();) {
            const size_t end = out.find('\n', at);
            const std::string line = out.substr(at, end == std::string::npos ? end : end - at);
            const std::string own = " " + std::to_string(answers.size() + 1);
            const bool numbered = line.size() > own.size() &&
                                  line.compare(line.size() - own.size(), own.size(), own) == 0;
            EXPECT_TRUE(numbered) << line;
            EXPECT_NE(end, std::string::npos) << out;
            answers.push_back(numbered ? line.substr(0, line.size() - own.size()) : line);
            at = end == std::string::npos ? out.size() : end + 1;
        }
        return answers;
    }
    // A classify answer as the client takes it: wholly a number.
    static double score_of(const std::string &answer)
    {
        double value = NAN;
        EXPECT_TRUE(c_whole_number(answer, &value)) << answer;
        return value;
    }
    static std::vector<double> scores_of(const std::vector<std::string> &answers)
    {
        std::vector<double> scores;
        for (const std::string &a : answers)
            scores.push_back(score_of(a));
        return scores;
    }
    static std::string read_all(FILE *f)
    {
        std::string s;
        char buf[4096];
        size_t got;
        while ((got = fread(buf, 1, sizeof buf, f)) > 0)
            s.append(buf, got);
        return s;
    }

    QTemporaryDir dir;
};

TEST_F(EngineScript, AnswersEachRequestAndReadsBodiesByLength)
{
    // A body may hold the boundary line and lack a final line feed.
    const std::string tricky = "Subject: x\r\n\r\n" + SOH + "boundary\nno line end";
    Run r = engine(request("classify", tricky) + request("train spam", tricky) +
                   request("train ham", "Subject: y\r\n\r\nlunch today\r\n") +
                   request("classify", tricky) + request("quit", ""));
    EXPECT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> answers = answers_of(r.out);
    ASSERT_EQ(answers.size(), 4u) << r.out;
    EXPECT_EQ(answers[0], "0.0");
    EXPECT_EQ(answers[1], "done");
    EXPECT_EQ(answers[2], "done");
    EXPECT_GT(score_of(answers[3]), 0.0) << r.out; // learned as spam: positive log ratio
}

TEST_F(EngineScript, AnswerShapesThePrByTheDatabasesBalance)
{
    const std::string spam = "Subject: offer\r\n\r\ncheap pills discount viagra winner money\r\n";
    const std::string ham = "Subject: notes\r\n\r\nthe review meeting moves to thursday\r\n";
    const std::vector<std::string> texts = {
        spam, ham, "Subject: offer\r\n\r\ncheap meeting\r\n", "Subject: x\r\n\r\nunrelated\r\n",
        "Subject: notes\r\n\r\nthe pills discount meeting moves\r\n"};
    std::string input = request("train spam", spam) + request("train spam", spam + "more") +
                        request("train ham", ham);
    for (const std::string &t : texts)
        input += request("classify", t);
    Run r = engine(input + request("quit", ""));
    ASSERT_EQ(r.status, 0) << r.err;

    std::vector<std::string> answers = answers_of(r.out);
    ASSERT_EQ(answers.size(), 3 + texts.size()) << r.out;
    EXPECT_EQ(std::vector<std::string>(answers.begin(), answers.begin() + 3),
              std::vector<std::string>(3, "done"));
    answers.erase(answers.begin(), answers.begin() + 3);
    expect_shaped(scores_of(answers), texts);
}

// With only non-spam learnt, a new non-spam must still fall between the stops
// (above -22), so the client goes on learning non-spam until spam arrive.
TEST_F(EngineScript, OneClassLearntLeavesTheOtherUncertain)
{
    const std::vector<std::string> ham = {
        "Subject: minutes\r\n\r\nthe review meeting of the build group moved to thursday at "
        "ten, notes from the last meeting are in the shared folder\r\n",
        "Subject: build\r\n\r\nthe nightly build of the group failed on thursday, the "
        "review of the fix is in the shared folder\r\n",
        "Subject: lunch\r\n\r\nlunch with the build group after the review meeting on "
        "thursday, meet at the shared kitchen at noon\r\n"};
    std::string input;
    for (const std::string &h : ham)
        input += request("train ham", h);
    input += request("classify",
                     "Subject: review\r\n\r\nthe review meeting of the group is on thursday, "
                     "the notes of the build are in the folder\r\n");
    Run r = engine(input + request("quit", ""));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> answers = answers_of(r.out);
    ASSERT_EQ(answers.size(), ham.size() + 1) << r.out;
    const double a = score_of(answers.back());
    EXPECT_LT(a, 0.0) << r.out; // still judged non-spam
    EXPECT_GT(a, -22.0) << r.out;
}

// While the other class has learnt nothing, a text just learnt must be past the
// stop, so the client learns it once and not three times over.
TEST_F(EngineScript, TextJustLearntIsPastTheStop)
{
    const std::string text =
        "Subject: minutes\r\n\r\nthe review meeting of the build group moved to thursday at "
        "ten, notes from the last meeting are in the shared folder; bring the figures for the "
        "nightly runs and the list of open faults\r\n";
    Run r = engine(request("train ham", text) + request("classify", text) + request("quit", ""));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> answers = answers_of(r.out);
    ASSERT_EQ(answers.size(), 2u) << r.out;
    EXPECT_EQ(answers[0], "done");
    EXPECT_LT(score_of(answers[1]), -22.0) << r.out;
}

// The bucket where crm keeps a database's "features" count: hash 1086633909,
// key 0, native byte order.
void zero_feature_count(const std::string &path)
{
    std::FILE *f = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(f, nullptr) << path;
    std::uint32_t bucket[3];
    bool found = false;
    while (!found && std::fread(bucket, sizeof bucket, 1, f) == 1)
        found = bucket[0] == 1086633909u && bucket[1] == 0;
    EXPECT_TRUE(found) << path;
    if (found) {
        bucket[2] = 0;
        std::fseek(f, -static_cast<long>(sizeof bucket), SEEK_CUR);
        std::fwrite(bucket, sizeof bucket, 1, f);
    }
    std::fclose(f);
}

// A database whose "features" count reads 0 while its buckets hold features
// is damaged, but the answer stays a number, shaped as for any counts, and
// crm has nothing to warn of.
TEST_F(EngineScript, FeatureCountsOfZeroGiveANumber)
{
    struct Row {
        const char *name;
        bool spam_zero;
        bool ham_zero;
    };
    const Row rows[] = {{"SpamCountZero", true, false},
                        {"NonSpamCountZero", false, true},
                        {"BothCountsZero", true, true}};
    const std::string spam = "Subject: offer\r\n\r\ncheap pills discount viagra winner money\r\n";
    const std::string ham = "Subject: notes\r\n\r\nthe review meeting moves to thursday\r\n";
    const std::vector<std::string> texts = {spam, ham};
    ASSERT_EQ(engine(request("train spam", spam) + request("train ham", ham)).status, 0);
    const std::string d = dir.path().toStdString() + "/";
    for (const char *db : {"spam.db", "nonspam.db"})
        ASSERT_TRUE(QFile::copy(QString::fromStdString(d + db),
                                QString::fromStdString(d + db + ".trained")));
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        for (const char *db : {"spam.db", "nonspam.db"}) {
            QFile::remove(QString::fromStdString(d + db));
            ASSERT_TRUE(QFile::copy(QString::fromStdString(d + db + ".trained"),
                                    QString::fromStdString(d + db)));
        }
        if (row.spam_zero)
            zero_feature_count(d + "spam.db");
        if (row.ham_zero)
            zero_feature_count(d + "nonspam.db");
        Run r = engine(request("classify", spam) + request("classify", ham) + request("quit", ""));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        const std::vector<double> answers = scores_of(answers_of(r.out));
        for (double a : answers)
            EXPECT_TRUE(std::isfinite(a)) << r.out;
        expect_shaped(answers, texts);
    }
}

TEST_F(EngineScript, EndOfInputEndsQuietly)
{
    Run r = engine("");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "started\n");
}

TEST_F(EngineScript, MalformedRequestsAreRefused)
{
    struct Row {
        const char *name;
        std::string input;
        std::string err;
    };
    const Row rows[] = {
        {"UnknownCommand", request("launch", ""), "malformed command line"},
        {"NoSoh", "classify\n0\n" + SOH + "boundary\n", "malformed command line"},
        {"LengthTooLarge", SOH + "classify\n300000\n", "malformed body length"},
        {"LengthNotANumber", SOH + "classify\n-1\n", "malformed body length"},
        {"BodyShort", SOH + "classify\n5\nab", "body shorter than its length"},
        {"BoundaryMissing", SOH + "classify\n2\nabXX\n", "missing boundary line"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Run r = engine(row.input);
        EXPECT_EQ(r.status, 2 << 8);
        EXPECT_EQ(r.out, "started\n");
        EXPECT_EQ(r.err, "brevane.crm: " + row.err + "\n");
    }
}

} // namespace
