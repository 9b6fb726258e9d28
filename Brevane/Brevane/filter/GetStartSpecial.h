#pragma once
// The "Getting Started Wizard" menu item.

#include "EmsSpecial.h"

class Brevane;

class GetStartSpecial : public EmsSpecial
{
public:
    explicit GetStartSpecial(Brevane *brevane);

    int go(emsMenuS *menu) override;

private:
    Brevane *brevane_; // not owned
};
