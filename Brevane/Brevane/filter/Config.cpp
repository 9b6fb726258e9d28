/*
 * Opens the settings dialog when the host asks for its plug-in settings, passing window 0 when no
 * main window is given.
 */
#include "Config.h"

#include "Brevane.h"

Config::Config(Brevane *brevane) : EmsConfig(brevane), brevane_(brevane) {}

int Config::go(emsMailConfigS *config)
{
    const int window = config && config->mainWindow ? *config->mainWindow : 0;
    brevane_->do_config(window);
    return 0;
}
