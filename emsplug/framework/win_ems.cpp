// The portable entry layer: ems_lock, the common sequence of every locked
// entry, and the reports of exceptions that reach an entry.

#include "win_ems.h"

#include "win_ems_entry.h"

#include "EmsPlugin.h"
#include "Exception.h"
#include "ISyncMutex.h"
#include "mac_shims.h"
#include "qt_slots.h"
#include "strhelp.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <typeinfo>
#include <utility>
#include <vector>

const char *const ems_support_address = EMS_SUPPORT_ADDRESS;

ISyncMutex *const ems_lock = ISyncMutex::create();

namespace
{
const char kNoOne[] = "no one";
const int kStopIconOk = 16; // MessageBox: one OK button, stop icon

// Reports of calls refused while another thread was inside the plug-in. The
// refused thread must not run the failure handling (message box, engine
// shutdown, counters) beside the holder, so it logs the report and leaves it
// here; the thread holding ems_lock delivers it before it lets go.
std::mutex pending_mutex;
std::vector<std::string> pending_reports;

void queue_report(std::string text)
{
    std::lock_guard<std::mutex> hold(pending_mutex);
    pending_reports.push_back(std::move(text));
}

std::vector<std::string> take_reports()
{
    std::lock_guard<std::mutex> hold(pending_mutex);
    std::vector<std::string> reports;
    reports.swap(pending_reports);
    return reports;
}

// Called only by the thread that holds ems_lock.
void deliver_reports(EmsPlugin *p)
{
    for (const std::string &text : take_reports())
        p->failure("%s", text.c_str());
}

// The failure text for the exception being handled, as uncaught_exception
// and unknown_exception word it.
std::string report_text(const char *where)
{
    try {
        throw;
    } catch (const Exception &e) {
        return strprintf("%s: Uncaught exception: %s", where, e.c_str());
    } catch (const std::exception &e) {
        return strprintf("%s: Uncaught exception: %s: %s", where, typeid(e).name(), e.what());
    } catch (...) {
        return strprintf("%s: UNKNOWN EXCEPTION", where);
    }
}

// Reports the exception being handled through the plug-in's failure handling.
void report_current(EmsPlugin *p, const char *where)
{
    try {
        throw;
    } catch (Exception &e) {
        uncaught_exception(p, where, &e);
    } catch (std::exception &e) {
        uncaught_exception(p, where, &e);
    } catch (...) {
        unknown_exception(p, where);
    }
}

// A call that could not take ems_lock: log the report, leave it for the holder.
void refuse(EmsPlugin *p, const char *where)
{
    std::string text = report_text(where);
    try {
        if (p)
            p->log("%s (refused: the plug-in is busy on another thread)\n", text.c_str());
    } catch (...) {
    }
    queue_report(std::move(text));
}
} // namespace

namespace ems_entry
{
void report_safely(EmsPlugin *p, const char *where)
{
    try {
        report_current(p, where);
    } catch (...) {
        std::fprintf(stderr, "%s: failure while reporting a failure\n", where);
    }
}

bool enter(EmsPlugin *p, const char *where)
{
    try {
        if (ems_lock->trylock() != 0)
            throw ISyncMutex::SyncException("%s cannot lock because %s has", where,
                                            ems_lock->who.load());
    } catch (...) {
        refuse(p, where);
        return false;
    }
    ems_lock->who = where;
    return true;
}

void leave(EmsPlugin *p)
{
    if (p) {
        try {
            deliver_reports(p);
        } catch (...) {
            std::fprintf(stderr, "failure while delivering a refused call's report\n");
        }
    }
    ems_lock->who = kNoOne;
    ems_lock->unlock();
}

} // namespace ems_entry

namespace
{
using namespace ems_entry;

// The common sequence of a locked entry. Failures are reported while the lock
// is still held, so the report runs alone on the host's thread.
template <class Op> int32_t run_entry(void *plugin, const char *where, int32_t on_failure, Op op)
{
    EmsPlugin *p = static_cast<EmsPlugin *>(plugin);
    if (!p)
        return on_failure;
    if (!enter(p, where))
        return on_failure;
    int32_t result;
    try {
        deliver_reports(p);
        result = op(p);
    } catch (...) {
        report_safely(p, where);
        result = on_failure;
    }
    leave(p);
    return result;
}

} // namespace

void uncaught_exception(EmsPlugin *plugin, const char *where, Exception *e)
{
    plugin->failure("%s: Uncaught exception: %s", where, e->c_str());
}

void uncaught_exception(EmsPlugin *plugin, const char *where, std::exception *e)
{
    plugin->failure("%s: Uncaught exception: %s: %s", where, typeid(*e).name(), e->what());
}

void unknown_exception(EmsPlugin *plugin, const char *where)
{
    plugin->failure("%s: UNKNOWN EXCEPTION", where);
}

void report_slot_exception(EmsPlugin *plugin, const char *where) noexcept
{
    if (!plugin)
        plugin = EmsPlugin::the_plugin;
    if (plugin) {
        ems_entry::report_safely(plugin, where);
        return;
    }
    try {
        std::fprintf(stderr, "%s\n", report_text(where).c_str());
    } catch (...) {
        std::fprintf(stderr, "%s: failure while reporting a failure\n", where);
    }
}

void emsapi_failure(const std::string &message)
{
    // The message comes from outside: it is joined as text, never used as a format.
    std::string text = "A Brevane Software plugin has detected an unexpected condition and will "
                       "not function until you restart Eudora.\n\nPlease report the EXACT text "
                       "of the following message to ";
    text += ems_support_address;
    text += ":\n\n";
    text += message;
    text += "\n\nThank you.";
    MessageBox(0, text.c_str(), "Brevane Software", kStopIconOk);
}

extern "C" {

int32_t win_ems_plugin_version(short *version)
{
    if (version)
        *version = kEmsPluginVersion;
    return EMSR_OK;
}

int32_t win_ems_translator_info(void *plugin, emsTranslatorS *trans)
{
    return run_entry(plugin, "ems_translator_info", EMSR_UNKNOWN_FAIL,
                     [&](EmsPlugin *p) { return trans ? p->translator_info(trans) : EMSR_OK; });
}

int32_t win_ems_can_translate(void *plugin, emsTranslatorS *trans, emsDataFileS *in,
                              emsResultStatusS *status)
{
    return run_entry(plugin, "ems_can_translate", EMSR_UNKNOWN_FAIL,
                     [&](EmsPlugin *p) { return p->can_translate(trans, in, status); });
}

int32_t win_ems_translate_file(void *plugin, emsTranslatorS *trans, emsDataFileS *in,
                               emsProgress progress, emsDataFileS *out, emsResultStatusS *status)
{
    return run_entry(plugin, "ems_translate_file", EMSR_DATA_UNCHANGED, [&](EmsPlugin *p) {
        return p->translate_file(trans, in, progress, out, status);
    });
}

int32_t win_ems_plugin_config(void *plugin, emsMailConfigS *config)
{
    return run_entry(plugin, "ems_plugin_config", EMSR_UNKNOWN_FAIL, [&](EmsPlugin *p) {
        p->plugin_config(config);
        return EMSR_OK;
    });
}

int32_t win_ems_plugin_finish(void *plugin)
{
    static const char where[] = "ems_plugin_finish";
    EmsPlugin *p = static_cast<EmsPlugin *>(plugin);
    if (!p || !enter(p, where))
        return EMSR_UNKNOWN_FAIL;
    int32_t result;
    try {
        deliver_reports(p);
        result = p->plugin_finish();
    } catch (...) {
        report_safely(p, where);
        result = EMSR_UNKNOWN_FAIL;
    }
    try {
        deliver_reports(p);
    } catch (...) {
    }
    // The host never uses the object again, whatever plugin_finish answered.
    try {
        delete p;
    } catch (...) {
        std::fprintf(stderr, "%s: exception while deleting the plug-in\n", where);
        result = EMSR_UNKNOWN_FAIL;
    }
    leave(nullptr);
    return result;
}

int32_t win_ems_free(void *p)
{
    std::free(p);
    return EMSR_OK;
}

int32_t win_ems_attacher_info(void *plugin, emsMenuS *menu)
{
    return run_entry(plugin, "ems_attacher_info", EMSR_UNKNOWN_FAIL,
                     [&](EmsPlugin *p) { return menu ? p->attacher_info(menu) : EMSR_OK; });
}

int32_t win_ems_attacher_hook(void *plugin, emsMenuS *menu, char *folder, long *count,
                              emsDataFileS ***files)
{
    return run_entry(plugin, "ems_attacher_hook", EMSR_UNKNOWN_FAIL, [&](EmsPlugin *p) {
        p->attacher_hook(menu, folder, count, files);
        return EMSR_OK;
    });
}

int32_t win_ems_special_info(void *plugin, emsMenuS *menu)
{
    return run_entry(plugin, "ems_special_info", EMSR_UNKNOWN_FAIL,
                     [&](EmsPlugin *p) { return menu ? p->special_info(menu) : EMSR_OK; });
}

int32_t win_ems_special_hook(void *plugin, emsMenuS *menu)
{
    return run_entry(plugin, "ems_special_hook", EMSR_UNKNOWN_FAIL, [&](EmsPlugin *p) {
        p->special_hook(menu);
        return EMSR_OK;
    });
}

int32_t win_ems_idle(void *plugin, emsIdleDataS *idle)
{
    return run_entry(plugin, "ems_idle", EMSR_UNKNOWN_FAIL, [&](EmsPlugin *p) {
        p->idle(idle);
        return EMSR_OK;
    });
}

int32_t win_ems_score_junk(void *plugin, emsTranslatorS *trans, emsJunkInfoS *junk,
                           emsMessageInfoS *msg, emsJunkScoreS *score, emsResultStatusS *status)
{
    return run_entry(plugin, "ems_score_junk", EMSR_UNKNOWN_FAIL,
                     [&](EmsPlugin *p) { return p->score_junk(trans, junk, msg, score, status); });
}

int32_t win_ems_user_mark_junk(void *plugin, emsTranslatorS *trans, emsJunkInfoS *junk,
                               emsMessageInfoS *msg, emsJunkScoreS *score, emsResultStatusS *status)
{
    return run_entry(plugin, "ems_user_mark_junk", EMSR_UNKNOWN_FAIL, [&](EmsPlugin *p) {
        return p->user_mark_junk(trans, junk, msg, score, status);
    });
}

int32_t win_ems_eudora_mode_notification(void *plugin, emsEudoraModeNotificationDataS *mode)
{
    return run_entry(plugin, "ems_eudora_mode_notification", EMSR_UNKNOWN_FAIL,
                     [&](EmsPlugin *p) { return p->eudora_mode_notification(mode); });
}

} // extern "C"
