#pragma once
// A modal progress dialog for a job that runs on the GUI thread itself: every
// mark lets pending events through, so the dialog paints and Cancel works.

#include <string>

#include <QProgressDialog>

#include "IProgress.h"

template <class R> class thunk;

class QWidget;

class STProgress : public IProgress
{
public:
    // `ignored` is accepted for the callers' sake and not used. A null parent
    // makes the dialog a top-level window; it shows only during a mark, once the
    // job looks like lasting longer than `min_duration_ms`.
    STProgress(QWidget *parent, std::string label, int cancellable, int ignored,
               int min_duration_ms);
    STProgress(const STProgress &) = delete;
    STProgress &operator=(const STProgress &) = delete;

    // The dialog opens centred over `anchor` (null: over its parent's middle),
    // so that it can leave in view what the job changes.
    void place_over(const QWidget *anchor);

    void set_msg(const std::string &text) override;
    void set_range(int steps) override;
    int mark(int step) override;
    int is_cancelled() override;
    void reset_cancelled() override;
    virtual ~STProgress() = default;
    // Stored only: cancelling is learned by polling mark or is_cancelled.
    virtual void set_cancel_func(thunk<void> *func) { cancel_func = func; }

private:
    QProgressDialog dlg;
    thunk<void> *cancel_func = nullptr; // not owned
    bool cancellable;
};
