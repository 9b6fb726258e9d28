#pragma once
// The host's plug-in settings command: opens the settings dialog.

#include "EmsConfig.h"

class Brevane;

class Config : public EmsConfig
{
public:
    explicit Config(Brevane *brevane);

    int go(emsMailConfigS *config) override;

private:
    Brevane *brevane_; // not owned
};
