/*
 * A special that, when chosen, passes its stored address to ShellExecute with the host's window; a
 * null address is stored as empty.
 */
#include "ShowUrlSpecial.h"

#include "EmsPlugin.h"
#include "mac_shims.h"

ShowUrlSpecial::ShowUrlSpecial(EmsPlugin *plugin, const char *int_name, const char *description,
                               int flags, const char *url, const char *icon_name)
    : EmsSpecial(plugin, int_name, description, flags, icon_name), url_(url ? url : "")
{
}

int ShowUrlSpecial::go(emsMenuS *)
{
    return ShellExecute(plugin_->eu_window(), "open", url_.c_str(), nullptr, nullptr, 0);
}
