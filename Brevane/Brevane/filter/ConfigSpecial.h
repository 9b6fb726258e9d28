#pragma once
// The "Settings" menu item: opens the settings dialog.

#include "EmsSpecial.h"

class Brevane;

class ConfigSpecial : public EmsSpecial
{
public:
    explicit ConfigSpecial(Brevane *brevane);

    int go(emsMenuS *menu) override;

private:
    Brevane *brevane_; // not owned
};
