// The progress form and the threaded progress form: posted progress, Cancel,
// the job's exception, the busy bar, and a form destroyed while its job runs.

#include <gtest/gtest.h>

#include <memory>
#include <unistd.h>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include "Progress.h"
#include "ProgressDlg.h"
#include "Sanitizers.h"
#include "test_clock.h"

namespace
{

// The bare form, with no job behind it, carries its fixed texts, hides the bar's percentage and is
// at least 304 by 117.
TEST(ProgressDlg, FreshFormTexts)
{
    ProgressDlg form;
    EXPECT_EQ(form.objectName(), QStringLiteral("ProgressDlg"));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Brevane is working..."));
    EXPECT_EQ(form.Label->text(), QStringLiteral("Please wait..."));
    EXPECT_EQ(form.Cancel->text(), QStringLiteral("Cancel"));
    EXPECT_FALSE(form.Bar->isTextVisible());
    EXPECT_GE(form.width(), 304);
    EXPECT_GE(form.height(), 117);
    form.show();
    form.Cancel->click();
    EXPECT_TRUE(form.isVisible()); // the form alone gives Cancel no meaning
}

// A job that reports through the form it runs under.
struct Job {
    // Each kind picks a branch of run: Reports posts a range, a message and a mark once,
    // WaitsForCancel polls mark until it reports a cancel, Throws raises Exception, and Blocks
    // stays in read on the pipe.
    enum Kind { Reports, WaitsForCancel, Throws, Blocks };
    Kind kind = Reports;
    Progress *form = nullptr;
    int cancel_calls = 0;
    int pipe_fds[2] = {-1, -1};

    void run()
    {
        switch (kind) {
        case Reports:
            form->set_range(5);
            form->set_msg("Scanning In\xe9");
            form->mark(3);
            return;
        case WaitsForCancel:
            // mark returns non-zero once Cancel has been pressed, which ends the loop; the 1 ms
            // sleep keeps the thread from spinning between polls.
            for (int step = 0; !form->mark(step); ++step)
                usleep(1000);
            return;
        case Throws:
            throw Exception("scan failed");
        case Blocks: {
            char c;
            // read returns 0 only at end of file, and the write end stays open until the form is
            // destroyed, so the thread sits here until the form's destructor cancels it.
            while (read(pipe_fds[0], &c, 1) != 0) {
            }
            return;
        }
        }
    }
    void on_cancel() { ++cancel_calls; }
};

struct JobRun {
    explicit JobRun(Job::Kind kind, int cancellable = 1, int seconds = 0)
        : call(job, &Job::run), cancel(job, &Job::on_cancel),
          form(nullptr, &call, "Please wait", cancellable, seconds)
    {
        job.kind = kind;
        job.form = &form;
        form.set_cancel_func(&cancel);
    }
    // job, call and cancel are declared before form, so they are built before it and destroyed
    // after it: the form's destructor, which ends the job's thread, runs while the job still
    // exists.
    Job job;
    thunk0<Job, void> call;
    thunk0<Job, void> cancel;
    Progress form;
};

TEST(Progress, PostedProgressReachesTheFormAndItClosesWithOne)
{
    JobRun run(Job::Reports);
    EXPECT_EQ(run.form.Label->text(), QStringLiteral("Please wait"));
    // exec returns 1 when the job returns normally, and by then the posted range, message and mark
    // are on the widgets.
    EXPECT_EQ(run.form.exec(), 1);
    EXPECT_EQ(run.form.Label->text(), QString::fromLatin1("Scanning In\xe9"));
    EXPECT_EQ(run.form.Bar->maximum(), 5);
    EXPECT_EQ(run.form.Bar->value(), 3);
    EXPECT_FALSE(run.form.isVisible());
}

TEST(Progress, CancelIsSeenByTheJobAndClosesWithZero)
{
    JobRun run(Job::WaitsForCancel);
    // The zero-delay timer fires inside exec's event loop, so the click lands while the job polls
    // mark.
    QTimer::singleShot(0, run.form.Cancel, &QPushButton::click);
    EXPECT_EQ(run.form.exec(), 0);
    EXPECT_EQ(run.job.cancel_calls, 1);
    // The cancelled flag outlives exec until reset_cancelled clears it.
    EXPECT_EQ(run.form.is_cancelled(), 1);
    run.form.reset_cancelled();
    EXPECT_EQ(run.form.is_cancelled(), 0);
}

TEST(Progress, JobExceptionComesOutOfTheModalRun)
{
    JobRun run(Job::Throws);
    try {
        run.form.exec();
        ADD_FAILURE() << "exec did not throw";
    } catch (Exception &e) {
        EXPECT_EQ(e.str(), "scan failed");
    }
    EXPECT_FALSE(run.form.isVisible());
}

TEST(Progress, NotCancellableAndBusyBarSweep)
{
    // With cancellable 0 Cancel is hidden; 3 seconds give a busy bar of maximum 30, which holds 30
    // after 31 ticks and wraps to 0 on the next.
    JobRun run(Job::Reports, 0, 3);
    EXPECT_TRUE(run.form.Cancel->isHidden());
    run.form.show();
    EXPECT_EQ(run.form.Bar->maximum(), 30);
    for (int i = 0; i < 31; ++i)
        run.form.tick();
    EXPECT_EQ(run.form.Bar->value(), 30);
    run.form.tick();
    EXPECT_EQ(run.form.Bar->value(), 0);
}

TEST(Progress, DestroyedWhileTheJobStillRuns)
{
    if (BREVANE_UNDER_ASAN)
        GTEST_SKIP() << "the sanitizer runtime cannot unwind a thread cancelled in a system call";
    // Held by pointer so reset() destroys the form at a chosen point, inside the clock hold.
    auto run = std::make_unique<JobRun>(Job::Blocks);
    ASSERT_EQ(pipe(run->job.pipe_fds), 0);
    // Copies, because reset() frees the job that holds the descriptors.
    const int fds[2] = {run->job.pipe_fds[0], run->job.pipe_fds[1]};
    run->form.show(); // starts the job
    // The thread is cancelled and gone before the form and the job are freed,
    // after its grace, which passes at once.
    test_clock::Hold clock;
    test_clock::let_timeouts_pass(true);
    run.reset();
    EXPECT_EQ(test_clock::asked(), "timeout 2000\n");
    // Closed only after reset: an earlier close would end the read and let the job return on its
    // own, leaving the cancel path unexercised.
    close(fds[0]);
    close(fds[1]);
}

} // namespace
