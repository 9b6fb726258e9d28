/*
 * Puts the real dialogs into the plug-in's seams. Each run_* function builds its dialog over the
 * guard's window, runs it modally through glue.doModal and returns that result. run_wizard and
 * run_rule copy the user's choices out after the run, while the dialog still exists.
 */
#include "DialogSeams.h"

#include "AccRej.h"
#include "GetStart.h"
#include "QOSGlue.h"
#include "Settings.h"
#include "ShowStats.h"

namespace
{

const int kLineSize = Brevane::kRuleLineSize; // the rule line the dialog composes

int run_wizard(Brevane *b, QOSGlue &glue, int &show_again)
{
    GetStart wizard(b, glue.w());
    const int result = glue.doModal(&wizard);
    // Read after the run from the checkbox's final state, whether the wizard was finished or
    // cancelled.
    show_again = wizard.show_wizard();
    return result;
}

int run_settings(Brevane *b, QOSGlue &glue)
{
    Settings dlg(b, glue.w());
    return glue.doModal(&dlg);
}

int run_stats(Brevane *b, QOSGlue &glue)
{
    ShowStats stats(b, glue.w());
    return glue.doModal(&stats);
}

int run_rule(Brevane *b, QOSGlue &glue, const Brevane::RuleQuestion &q, Brevane::RuleChoice &c)
{
    // Zero-filled, so it reads as empty if validate never writes to it, as on an immediate Cancel.
    char line[kLineSize] = {};
    // Accept starts on the sender's address, Reject on the sender's domain.
    AccRej dlg(b, glue.w(), q.reject, q.reject ? AccRej::FROM_DOM : AccRej::FROM_ADDR, q.from, q.to,
               q.subject, line, kLineSize);
    const int result = glue.doModal(&dlg);
    c.train = dlg.train;
    c.rule = dlg.rule;
    c.reject = dlg.reject;
    c.line = line;
    return result;
}

} // namespace

Brevane::Seams with_dialogs(Brevane::Seams seams)
{
    seams.run_wizard = run_wizard;
    seams.run_settings = run_settings;
    seams.run_stats = run_stats;
    seams.run_rule = run_rule;
    return seams;
}
