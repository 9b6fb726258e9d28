#pragma once
// The portable entry layer: the one doorway from a host binding into the
// plug-in object. Every locked entry takes ems_lock with a try-lock (a nested
// call on the holding thread passes, another thread is refused at once), calls
// one virtual operation of the plug-in object and turns every exception into a
// host result code and a failure report.

#include "EmsRecords.h"

#include <exception>
#include <string>

class EmsPlugin;
class Exception;
class ISyncMutex;

// Process-wide entry lock, made by a static initialiser, never destroyed.
extern ISyncMutex *const ems_lock;

extern "C" {
int32_t win_ems_plugin_version(short *version);
int32_t win_ems_plugin_init(void **plugin, short host_version, emsMailConfigS *config,
                            emsPluginInfoS *info);
int32_t win_ems_translator_info(void *plugin, emsTranslatorS *trans);
int32_t win_ems_can_translate(void *plugin, emsTranslatorS *trans, emsDataFileS *in,
                              emsResultStatusS *status);
int32_t win_ems_translate_file(void *plugin, emsTranslatorS *trans, emsDataFileS *in,
                               emsProgress progress, emsDataFileS *out, emsResultStatusS *status);
int32_t win_ems_plugin_config(void *plugin, emsMailConfigS *config);
int32_t win_ems_plugin_finish(void *plugin);
int32_t win_ems_free(void *p);
int32_t win_ems_attacher_info(void *plugin, emsMenuS *menu);
int32_t win_ems_attacher_hook(void *plugin, emsMenuS *menu, char *folder, long *count,
                              emsDataFileS ***files);
int32_t win_ems_special_info(void *plugin, emsMenuS *menu);
int32_t win_ems_special_hook(void *plugin, emsMenuS *menu);
int32_t win_ems_idle(void *plugin, emsIdleDataS *idle);
int32_t win_ems_score_junk(void *plugin, emsTranslatorS *trans, emsJunkInfoS *junk,
                           emsMessageInfoS *msg, emsJunkScoreS *score, emsResultStatusS *status);
int32_t win_ems_user_mark_junk(void *plugin, emsTranslatorS *trans, emsJunkInfoS *junk,
                               emsMessageInfoS *msg, emsJunkScoreS *score,
                               emsResultStatusS *status);
int32_t win_ems_eudora_mode_notification(void *plugin, emsEudoraModeNotificationDataS *mode);
}

// Supplied by the product: constructs the one plug-in object; may throw.
EmsPlugin *create_plugin();

// Failure reports of the entry layer (also used by the dialogs' slot dispatchers).
void uncaught_exception(EmsPlugin *plugin, const char *where, Exception *e);
void uncaught_exception(EmsPlugin *plugin, const char *where, std::exception *e);
void unknown_exception(EmsPlugin *plugin, const char *where);

// Tells the user when no plug-in object could be made (no failure handling exists yet).
void emsapi_failure(const std::string &message);

// The support address quoted in the failure boxes (a value of the build).
extern const char *const ems_support_address;
