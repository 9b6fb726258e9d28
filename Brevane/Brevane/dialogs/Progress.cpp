/*
 * Runs a job on a thread of its own (start_ctp, started on the first show) while the GUI thread
 * shows the form. The job reports through set_range, set_msg and mark, which only post PEvents;
 * customEvent applies them to the widgets on the GUI thread. THREAD_DONE leads to finish and done,
 * which waits for the thread, stops the busy timer and closes the form. Exceptions from starting
 * or ending the job are kept by keep() and thrown again by exec() once the modal loop has
 * returned.
 */
#include "Progress.h"

#include <QApplication>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include "latin1.h"
#include "qt_slots.h"

namespace
{

const char kDispatcher[] = "Progress::qt_invoke";
const int kTickMs = 100; // busy bar: one step every 100 ms
const int kTicksPerSecond = 10;
const int kDoneWaitMs = 10000; // the job posted THREAD_DONE: its thread ends at once

} // namespace

Progress::Progress(QWidget *parent, thunk<void> *job, const std::string &label, int cancellable,
                   int seconds)
    : ProgressDlg(parent), func(job), ctp(*this, &Progress::call_then_post), start_ctp(&ctp),
      Timer(new QTimer(this)), timer(seconds * kTicksPerSecond)
{
    Label->setText(latin1(label));
    if (!cancellable)
        Cancel->hide();
    const SlotDispatcher link(nullptr, kDispatcher, this);
    link(Timer, &QTimer::timeout, &Progress::tick);
    link(Cancel, &QPushButton::clicked, &Progress::set_cancelled);
    resize(sizeHint());
}

Progress::~Progress()
{
    delete Timer;
    // start_ctp's destructor ends the thread before the form (which it posts
    // to) goes.
}

void Progress::call_then_post()
{
    try {
        if (func)
            func->call();
    } catch (...) {
        // Posted before rethrowing, so the form still learns that the thread has ended and closes,
        // even though the job failed.
        QCoreApplication::postEvent(this, new PEvent(PEvent::THREAD_DONE, 0));
        throw;
    }
    QCoreApplication::postEvent(this, new PEvent(PEvent::THREAD_DONE, 0));
}

void Progress::set_range(int n)
{
    QCoreApplication::postEvent(this, new PEvent(PEvent::SET_RANGE, n));
}

void Progress::set_msg(const std::string &text)
{
    QCoreApplication::postEvent(this, new PEvent(PEvent::SET_MSG, text));
}

int Progress::mark(int step)
{
    QCoreApplication::postEvent(this, new PEvent(PEvent::SET_PROGRESS, step));
    // The job gets the cancel flag back at once and can stop at this step; the step itself reaches
    // the bar later, through customEvent.
    return _cancelled;
}

void Progress::set_cancelled()
{
    _cancelled = 1;
    if (cancel_func)
        cancel_func->call();
}

void Progress::tick()
{
    const int value = Bar->value();
    // With seconds = 3, timer is 30. The bar counts 0 to 30 and then wraps to 0: 31 ticks of 100
    // ms, about one sweep every 3 s.
    Bar->setValue(value >= timer ? 0 : value + 1);
}

void Progress::showEvent(QShowEvent *event)
{
    ProgressDlg::showEvent(event);
    // A dialog can be shown more than once; the job is started only on the first show.
    if (started)
        return;
    if (timer > 0) {
        Bar->setMaximum(timer);
        Timer->start(kTickMs);
    }
    ++started;
    try {
        start_ctp.start();
    } catch (Exception &e) {
        // Closing inside the show would leave QDialog::exec's loop running.
        keep(e);
        QMetaObject::invokeMethod(
            this, [this] { ProgressDlg::done(0); }, Qt::QueuedConnection);
    }
}

void Progress::customEvent(QEvent *event)
{
    if (event->type() != PEvent::kType)
        return;
    const auto *p = static_cast<PEvent *>(event);
    switch (p->msgtype) {
    case PEvent::SET_RANGE:
        Bar->setMaximum(p->i);
        break;
    case PEvent::SET_MSG:
        Label->setText(latin1(p->s));
        break;
    case PEvent::SET_PROGRESS:
        Bar->setValue(p->i);
        break;
    case PEvent::THREAD_DONE:
        // A cancelled job also ends here, with 0.
        finish(_cancelled ? 0 : 1);
        break;
    }
}

void Progress::done(int result)
{
    // THREAD_DONE is posted just before the thread returns, so this wait is normally short;
    // kDoneWaitMs bounds it.
    if (start_ctp.wait(kDoneWaitMs, nullptr) != 0)
        throw exception("done() but thread isn't done");
    Timer->stop();
    ProgressDlg::done(result);
}

void Progress::reject()
{
    finish(0);
}

int Progress::exec()
{
    const int result = ProgressDlg::exec();
    if (failed) {
        failed = 0;
        // The kept exception leaves here, after Qt's event loop has returned, and not from inside
        // an event handler.
        throw failure;
    }
    return result;
}

void Progress::finish(int result)
{
    try {
        done(result);
    } catch (Exception &e) {
        keep(e);
        Timer->stop();
        // The base class's done() is called directly, skipping the wait that has just failed.
        ProgressDlg::done(0);
    }
}

void Progress::keep(const Exception &e)
{
    failure = e;
    failed = 1;
}
