// An engine that stops answering (SIGSTOP) in the middle of an ems-host
// session: the host gives up on it after the engine client's reply time-out,
// reaps it, and answers every later message at once. The session runs in the
// test build of the host with its clock held: the time-out passes once the
// engine is stopped and the test lets it, not after a real minute. The
// product host holds no clock.

#include "EngineFaultTest.h"

using namespace live_host;

namespace
{

TEST_F(EngineFaultTest, StoppedEngineIsGivenUpAndTheHostGoesOn)
{
    session_program = QStringLiteral(FAULTY_HOST_PROGRAM);
    const std::string asked = tmp.filePath(QStringLiteral("asked")).toStdString();
    session_settings << QStringLiteral("BREVANE_HOLD_CLOCK=1")
                     << QStringLiteral("BREVANE_CLOCK_ASKED_TO=") + QString::fromStdString(asked);
    ASSERT_NO_FATAL_FAILURE(session_with_stopped_engine());
    ASSERT_EQ(0, ::kill(h->pid(), SIGUSR1));
    ASSERT_TRUE(h->await(
        [](auto &, auto &e) { return e.find("test clock: time-outs pass\n") != std::string::npos; },
        kAnswerMs))
        << h->err;
    const std::string stuck = spam(11);
    h->send("score " + stuck);
    ASSERT_TRUE(h->await([&](auto &o, auto &e) { return answered(o, e, stuck); }, kAnswerMs))
        << h->err;
    // The client's own time-out, a minute, is the one that passed.
    EXPECT_NE(std::string::npos, log().find("classify: no reply within 60000 ms\n")) << log();
    EXPECT_TRUE(wait_until([&] { return process_state(engine) == 0; }, kAnswerMs))
        << "the stopped engine was left behind";

    // Later messages are answered without a second wait.
    ASSERT_TRUE(
        answer_all({{"score", spam(12)}, {"junk", spam(13)}, {"notjunk", ham(14)}}, kAnswerMs))
        << h->out << h->err;
    expect_training_kept();
    // The request's write and its reply's minute, then the stop's grace and
    // the look for its exit as its standard error is logged; no later request
    // waited.
    EXPECT_EQ(read_file(asked), "timeout 60000\ntimeout 60000\ntimeout 2000\ntimeout 500\n");
}

// The product host has no clock to hold: the variable that holds the test
// build's does nothing in it, and SIGUSR1 ends it as it ends any program.
TEST_F(EngineFaultTest, ProductHostKeepsTheRealClock)
{
    session_settings << QStringLiteral("BREVANE_HOLD_CLOCK=1");
    ASSERT_NO_FATAL_FAILURE(open_session());
    ASSERT_EQ(0, ::kill(h->pid(), SIGUSR1));
    // The signal is pending before the host can read the end of its input: a
    // host that survived it would end on its own.
    h->finish(kRunMs);
    EXPECT_TRUE(h->ended_by_signal()) << h->err;
    EXPECT_EQ(std::string::npos, h->err.find("test clock")) << h->err;
    // Its engine reads the end of its input and goes.
    EXPECT_TRUE(wait_until([&] { return !runs_engine(engine); }, kAnswerMs));
}

} // namespace
