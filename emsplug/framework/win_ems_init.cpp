// The start entry: creates the one plug-in object through create_plugin and
// hands it to the host. Kept apart so that everything else of the framework
// links without a create_plugin.

#include "win_ems.h"

#include "win_ems_entry.h"

#include "EmsPlugin.h"
#include "Exception.h"

#include <cstdio>

namespace
{
// Deletes an object the host never received, restoring the plug-in it replaced.
void discard(EmsPlugin *p, EmsPlugin *previous)
{
    try {
        delete p;
    } catch (...) {
        std::fprintf(stderr, "ems_plugin_init: exception while deleting the plug-in\n");
    }
    if (!EmsPlugin::the_plugin)
        EmsPlugin::the_plugin = previous;
}
} // namespace

extern "C" {

int32_t win_ems_plugin_init(void **plugin, short host_version, emsMailConfigS *config,
                            emsPluginInfoS *info)
{
    static const char where[] = "ems_plugin_init";
    EmsPlugin *previous = EmsPlugin::the_plugin;
    EmsPlugin *p = nullptr;
    try {
        p = create_plugin();
    } catch (const Exception &e) {
        emsapi_failure(e.str());
        return EMSR_UNKNOWN_FAIL;
    } catch (const std::exception &e) {
        emsapi_failure(e.what());
        return EMSR_UNKNOWN_FAIL;
    } catch (...) {
        emsapi_failure("unknown exception");
        return EMSR_UNKNOWN_FAIL;
    }
    if (!p) {
        emsapi_failure("unknown exception");
        return EMSR_UNKNOWN_FAIL;
    }
    if (!ems_entry::enter(previous ? previous : p, where)) {
        discard(p, previous);
        return EMSR_UNKNOWN_FAIL;
    }
    int32_t result;
    bool handed_over = false;
    try {
        if (!plugin || !config || !info)
            throw Exception("Insufficient information from Eudora.");
        // Stored first: the host holds the object even when its start-up fails.
        *plugin = p;
        handed_over = true;
        result = p->plugin_init(host_version, config, info);
    } catch (...) {
        ems_entry::report_safely(p, where);
        result = EMSR_UNKNOWN_FAIL;
    }
    if (handed_over) {
        ems_entry::leave(p);
    } else {
        ems_entry::leave(nullptr);
        discard(p, previous);
    }
    return result;
}

} // extern "C"
