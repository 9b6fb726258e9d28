// The engine script under Debian's crm: framing read by length, the answers,
// and refusal of malformed requests.
#include <csignal>
#include <memory>
#include <string>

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
