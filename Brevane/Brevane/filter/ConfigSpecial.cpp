/*
 * The "Settings" menu item opens the settings dialog over the window that eu_window gives.
 */
#include "ConfigSpecial.h"

#include "Brevane.h"

ConfigSpecial::ConfigSpecial(Brevane *brevane)
    : EmsSpecial(brevane, "ConfigSpecial", "Settings", 0x8000, "config"), brevane_(brevane)
{
}

int ConfigSpecial::go(emsMenuS *)
{
    brevane_->do_config(brevane_->eu_window());
    return 0;
}
