// The background runner: the job's end, its exception handed to the waiting
// thread, time-out and cancellation of a job that does not end.

#include <gtest/gtest.h>

#include <stdexcept>
#include <unistd.h>

#include "RecordingLog.h"
#include "non_block.h"
#include "test_clock.h"

namespace
{

struct Job {
    enum Kind { Returns, ThrowsException, ThrowsOther, BlocksForEver };
    Kind kind = Returns;
    int runs = 0;
    int pipe_fds[2] = {-1, -1};

    void run()
    {
        ++runs;
        switch (kind) {
        case Returns:
            return;
        case ThrowsException:
            throw Exception("job failed: %d", 42);
        case ThrowsOther:
            throw std::runtime_error("not ours");
        case BlocksForEver: {
            char c;
            // read() is a cancellation point; nobody writes.
            while (read(pipe_fds[0], &c, 1) != 0) {
            }
            return;
        }
        }
    }
};

TEST(NonBlock, WaitBeforeStartAnswersAtOnce)
{
    Job job;
    thunk0<Job, void> call(job, &Job::run);
    non_block<void> runner(&call);
    EXPECT_EQ(runner.wait(0, nullptr), 0);
    EXPECT_EQ(job.runs, 0);
}

TEST(NonBlock, JobThatReturns)
{
    Job job;
    thunk0<Job, void> call(job, &Job::run);
    non_block<void> runner(&call);
    runner.start();
    EXPECT_EQ(runner.wait(-1, nullptr), 0);
    EXPECT_EQ(runner.get_threw(), 0);
    EXPECT_EQ(job.runs, 1);
    // A finished runner starts again.
    runner.start();
    EXPECT_EQ(runner.wait(-1, nullptr), 0);
    EXPECT_EQ(job.runs, 2);
}

TEST(NonBlock, JobExceptionReachesEveryWait)
{
    const struct {
        Job::Kind kind;
        const char *message;
    } cases[] = {
        {Job::ThrowsException, "job failed: 42"},
        {Job::ThrowsOther, "non-block thread threw an unknown exception"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        Job job;
        job.kind = c.kind;
        thunk0<Job, void> call(job, &Job::run);
        non_block<void> runner(&call);
        runner.start();
        for (int i = 0; i < 2; ++i) {
            try {
                runner.wait(-1, nullptr);
                ADD_FAILURE() << "wait did not throw";
            } catch (Exception &e) {
                EXPECT_EQ(e.str(), c.message);
            }
        }
        EXPECT_EQ(runner.get_threw(), 1);
        EXPECT_EQ(runner.get_exception().str(), c.message);
    }
}

TEST(NonBlock, JobThatDoesNotEndIsCancelledOnDestruction)
{
    Job job;
    job.kind = Job::BlocksForEver;
    ASSERT_EQ(pipe(job.pipe_fds), 0);
    RecordingLog log;
    test_clock::Hold clock;
    {
        thunk0<Job, void> call(job, &Job::run);
        non_block<void> runner(&call);
        runner.set_logger(&log);
        runner.start();
        EXPECT_EQ(runner.wait(10, nullptr), -1);
        EXPECT_TRUE(log.lines.empty());
        // The cancelled thread must unwind (a swallowed forced unwind aborts) and
        // be gone before the runner and the job are freed. Its grace passes at once.
        test_clock::let_timeouts_pass(true);
    }
    EXPECT_EQ(test_clock::asked(), "timeout 2000\n");
    EXPECT_TRUE(log.has("non_block::wait_then_kill: terminating thread\n")) << log.all();
    EXPECT_TRUE(log.has("\tthread terminated\n"));
    EXPECT_EQ(job.runs, 1);
    close(job.pipe_fds[0]);
    close(job.pipe_fds[1]);
}

} // namespace
