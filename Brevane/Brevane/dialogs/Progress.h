#pragma once
// Threaded progress form: runs a job on a thread of its own while the GUI thread
// shows the form. The job's progress calls are posted to the form as events (the
// job never touches a widget); Cancel sets a flag the job polls; the form closes
// itself with 1 (or 0 when cancelled) once the job has ended.

#include <atomic>
#include <string>

#include <QEvent>
#include <QString>

#include "Exception.h"
#include "IProgress.h"
#include "ProgressDlg.h"
#include "non_block.h"
#include "thunk.h"

class QTimer;

class Progress : public ProgressDlg, public IProgress
{
    Q_OBJECT

public:
    EMS_DECLARE_EXCEPTION(exception);

    class PEvent : public QEvent
    {
    public:
        static const QEvent::Type kType = QEvent::Type(1001);
        enum Msgtype { SET_RANGE = 0, SET_MSG = 1, SET_PROGRESS = 2, THREAD_DONE = 3 };

        PEvent(Msgtype kind, int value) : QEvent(kType), msgtype(kind), i(value) {}
        PEvent(Msgtype kind, const std::string &text) : QEvent(kType), msgtype(kind), i(0), s(text)
        {
        }

        Msgtype msgtype;
        int i;
        std::string s;
    };

    // seconds > 0: the bar sweeps once every `seconds` as a busy indicator.
    Progress(QWidget *parent, thunk<void> *job, const std::string &label, int cancellable,
             int seconds);
    ~Progress() override;

    virtual void set_func(thunk<void> *job) { func = job; }
    virtual void set_cancel_func(thunk<void> *on_cancel) { cancel_func = on_cancel; }
    // On the job's thread: the job, then THREAD_DONE, also when the job throws.
    virtual void call_then_post();

    // IProgress, called from the job's thread.
    int is_cancelled() override { return _cancelled; }
    void reset_cancelled() override { _cancelled = 0; }
    void set_range(int n) override;
    void set_msg(const std::string &text) override;
    int mark(int step) override;

    // Waits up to 10 s for the job's thread; throws the job's exception, or
    // Progress::exception when the thread has not ended; else closes with result.
    void done(int result) override;
    // The modal run; throws what ended the job instead of passing it through Qt's
    // event loop.
    int exec() override;

public slots:
    virtual void set_cancelled();
    virtual void tick();
    // Escape and the window's close button.
    void reject() override;

protected:
    void customEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // done() from an event handler: an exception is kept for exec() and the
    // window closes with 0.
    void finish(int result);
    void keep(const Exception &failure);

    thunk<void> *func;                  // not owned
    thunk<void> *cancel_func = nullptr; // not owned
    thunk0<Progress, void> ctp;
    non_block<void> start_ctp;
    std::atomic<int> _cancelled{0};
    QTimer *Timer;
    int timer;       // steps of one sweep of the bar; 0: no sweep
    int started = 0; // the job has been started
    int failed = 0;  // `failure` waits for exec()
    Exception failure;
};
