#include "STProgress.h"
#include "latin1.h"

#include <QApplication>
#include <QLabel>
#include <QRect>

namespace
{
constexpr int kDefaultSteps = 100;
}

STProgress::STProgress(QWidget *parent, std::string label, int can_cancel, int, int min_duration_ms)
    : dlg(parent), cancellable(can_cancel != 0)
{
    dlg.setObjectName(QStringLiteral("STProgress"));
    dlg.setModal(true);
    dlg.setLabelText(latin1(label));
    dlg.setMaximum(kDefaultSteps);
    if (cancellable)
        dlg.setCancelButtonText(QStringLiteral("Cancel"));
    else
        dlg.setCancelButton(nullptr);
    dlg.setMinimumDuration(min_duration_ms);
    // Qt 5 starts a show timer in the constructor (and again on some setters);
    // a job that never marks must never show the dialog.
    dlg.reset();
}

void STProgress::place_over(const QWidget *anchor)
{
    if (!anchor)
        return;
    QRect box(QPoint(), dlg.sizeHint());
    box.moveCenter(QRect(anchor->mapToGlobal(QPoint(0, 0)), anchor->size()).center());
    // A moved window keeps its place when shown instead of centring on its parent.
    dlg.move(box.topLeft());
}

void STProgress::set_msg(const std::string &text)
{
    auto *label = new QLabel(latin1(text), &dlg);
    dlg.setLabel(label);
}

void STProgress::set_range(int steps)
{
    dlg.setMaximum(steps);
}

int STProgress::mark(int step)
{
    dlg.setValue(step);
    QApplication::processEvents();
    return is_cancelled();
}

int STProgress::is_cancelled()
{
    // Closing the window cancels a QProgressDialog even without a Cancel button;
    // a job that offered none must run to its end.
    return cancellable && dlg.wasCanceled() ? 1 : 0;
}

void STProgress::reset_cancelled()
{
    dlg.reset();
}
