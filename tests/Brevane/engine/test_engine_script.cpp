// The engine script under Debian's crm: framing read by length, the answers,
// and refusal of malformed requests.
#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "ISubProc.h"
#include "ISubProcFactory.h"

namespace
{

const std::string SOH = "\001";

std::string request(const std::string &cmd, const std::string &body)
{
    return SOH + cmd + "\n" + std::to_string(body.size()) + "\n" + body + SOH + "boundary\n";
}

class EngineScript : public ::testing::Test
{
protected:
    void SetUp() override
    {
        signal(SIGPIPE, SIG_IGN);
        ASSERT_TRUE(dir.isValid());
        for (const char *db : {"spam.db", "nonspam.db"})
            ASSERT_EQ(run("cssutil -s 1001 -b -r ./" + std::string(db), "").status, 0);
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
    EXPECT_EQ(r.out.rfind("started\n0.0", 0), 0u) << r.out;
    const size_t done = r.out.find("done\ndone\n");
    ASSERT_NE(done, std::string::npos) << r.out;
    const double after = std::stod(r.out.substr(done + 10));
    EXPECT_GT(after, 0.0) << r.out; // learned as spam: positive log ratio
    EXPECT_EQ(r.out.back(), '\n');
}

// The answer is the classifier's pR scaled in two pieces: 2 (51%) at pR 1.5,
// 22 (61%, where spam training stops) at 10, -22 (39%) at -4; exactly 0 stays 0.
TEST_F(EngineScript, AnswerScalesThePrInTwoPieces)
{
    const std::string spam = "Subject: offer\r\n\r\ncheap pills discount viagra winner money\r\n";
    const std::string ham = "Subject: notes\r\n\r\nthe review meeting moves to thursday\r\n";
    const std::vector<std::string> texts = {
        spam, ham, "Subject: offer\r\n\r\ncheap meeting\r\n", "Subject: x\r\n\r\nunrelated\r\n",
        "Subject: notes\r\n\r\nthe pills discount meeting moves\r\n"};
    std::string input = request("train spam", spam) + request("train ham", ham);
    for (const std::string &t : texts)
        input += request("classify", t);
    Run r = engine(input + request("quit", ""));
    ASSERT_EQ(r.status, 0) << r.err;

    // The same databases classified by the engine program alone, for the raw pR.
    const std::string raw = dir.path().toStdString() + "/raw.crm";
    FILE *f = fopen(raw.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs("isolate (:s:) //\n{\n classify <osb unique> (spam.db | nonspam.db) (:s:) "
          "[:_dw: 0 32768]\n}\nmatch [:s:] (:: :p:) /pR: ([-+]?[0-9]*[.]?[0-9]+)/\n"
          "output /:*:p:\\n/\n",
          f);
    fclose(f);
    std::vector<double> answers;
    for (size_t at = r.out.find("done\ndone\n") + 10; at < r.out.size();
         at = r.out.find('\n', at) + 1)
        answers.push_back(std::stod(r.out.substr(at)));
    ASSERT_EQ(answers.size(), texts.size()) << r.out;
    for (size_t i = 0; i < texts.size(); ++i) {
        const double pr = std::stod(run("crm " + shell_quote(raw), texts[i]).out);
        const double want = pr == 0     ? 0
                            : pr >= 1.5 ? 2 + (pr - 1.5) * 20 / 8.5
                                        : 2 + (pr - 1.5) * 24 / 5.5;
        EXPECT_NEAR(answers[i], want, 1e-3 * std::max(1.0, std::abs(want)))
            << "pR " << pr << " of text " << i;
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
