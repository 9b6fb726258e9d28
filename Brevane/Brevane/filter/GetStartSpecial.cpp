/*
 * Menu special labelled "Getting Started Wizard"; choosing it calls show_gsw with the eu_window
 * window.
 */
#include "GetStartSpecial.h"

#include "Brevane.h"

GetStartSpecial::GetStartSpecial(Brevane *brevane)
    : EmsSpecial(brevane, "GetStartSpecial", "Getting Started Wizard", 0, "help"), brevane_(brevane)
{
}

int GetStartSpecial::go(emsMenuS *)
{
    brevane_->show_gsw(brevane_->eu_window());
    return 0;
}
