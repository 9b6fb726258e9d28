/*
 * The Statistics menu item's action: wraps the host's window and the plug-in's small icon in a
 * glue object, then runs the statistics window through it.
 */
#include "StatsSpecial.h"

#include "Brevane.h"
#include "QOSGlue.h"

StatsSpecial::StatsSpecial(Brevane *brevane)
    : EmsSpecial(brevane, "StatsSpecial", "Statistics", 0x8000, "stats"), brevane_(brevane)
{
}

int StatsSpecial::go(emsMenuS *)
{
    QOSGlue glue(brevane_->eu_window(), brevane_->eu_window(),
                 const_cast<QImage *>(&brevane_->icon16()), __FILE__, __LINE__);
    brevane_->run_stats(glue);
    return 0;
}
