#pragma once
// The "Statistics" menu item: the statistics window, run modally.

#include "EmsSpecial.h"

class Brevane;

class StatsSpecial : public EmsSpecial
{
public:
    explicit StatsSpecial(Brevane *brevane);

    int go(emsMenuS *menu) override;

private:
    Brevane *brevane_; // not owned
};
