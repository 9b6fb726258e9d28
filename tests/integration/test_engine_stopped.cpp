// An engine that stops answering (SIGSTOP) in the middle of an ems-host
// session: the host gives up on it after the engine client's reply time-out,
// reaps it, and answers every later message at once. It waits out the real
// time-out (a constant of the client, a minute), so it is the one slow case.

#include "EngineFaultTest.h"

using namespace live_host;

namespace
{

// The client's reply time-out, with room for the stop and a loaded machine.
constexpr int kGiveUpMs = 400000;

TEST_F(EngineFaultTest, StoppedEngineIsGivenUpAndTheHostGoesOn)
{
    ASSERT_NO_FATAL_FAILURE(session_with_stopped_engine());
    const std::string stuck = spam(11);
    h->send("score " + stuck);
    ASSERT_TRUE(h->await([&](auto &o, auto &e) { return answered(o, e, stuck); }, kGiveUpMs))
        << h->err;
    EXPECT_NE(std::string::npos, log().find("classify: no reply within ")) << log();
    EXPECT_TRUE(wait_until([&] { return process_state(engine) == 0; }, kAnswerMs))
        << "the stopped engine was left behind";

    // Later messages are answered without a second wait.
    ASSERT_TRUE(
        answer_all({{"score", spam(12)}, {"junk", spam(13)}, {"notjunk", ham(14)}}, kAnswerMs))
        << h->out << h->err;
    expect_training_kept();
}

} // namespace
