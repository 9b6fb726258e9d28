#pragma once
// The host's entry points in their Mac OS X form: what the plug-in module exports.
//
// Calling convention on the stand-in platform: every pointer argument is an ordinary
// pointer into the host arena (Standin/HostMemory.h) and addresses the host's record
// or variable, whose contents are big-endian host words (the 16-bit version, the
// 32-bit file count, the handle variable, the idle period); the records' own address
// and handle fields are 32-bit host addresses. The plug-in pointer is a native
// pointer: ems_plugin_init stores it through `globals`, every later entry gets it
// back as its first argument. Results are host result codes (EmsRecords.h).
//
// The progress function of a translation is a plain function, called with a pointer
// to the host's emsProgressData record; the callback table of the mail
// configuration holds host addresses of transition vectors (Standin/Glue.h).

#include <cstdint>
#include <string>

#include <Carbon/Carbon.h>

class macho_callbacks;

#define EMS_EXPORT extern "C" __attribute__((visibility("default")))

typedef int16_t (*emsMacProgress)(void *progressData);

EMS_EXPORT int32_t ems_plugin_version(void *ignored, void *apiVersion);
EMS_EXPORT int32_t ems_plugin_init(void **globals, int16_t hostVersion, void *mailConfig,
                                   void *pluginInfo);
EMS_EXPORT int32_t ems_translator_info(void *globals, void *trans);
EMS_EXPORT int32_t ems_can_translate(void *globals, void *trans, void *inFile, void *status);
EMS_EXPORT int32_t ems_translate_file(void *globals, void *trans, void *inFile,
                                      emsMacProgress progress, void *outFile, void *status);
EMS_EXPORT int32_t ems_plugin_config(void *globals, void *mailConfig);
EMS_EXPORT int32_t ems_plugin_finish(void *globals);
EMS_EXPORT int32_t ems_attacher_info(void *globals, void *menu);
EMS_EXPORT int32_t ems_attacher_hook(void *globals, void *menu, const FSSpec *attachDir,
                                     void *numAttach, void *attachFiles);
EMS_EXPORT int32_t ems_special_info(void *globals, void *menu);
EMS_EXPORT int32_t ems_special_hook(void *globals, void *menu);
EMS_EXPORT int32_t ems_idle(void *globals, void *idleData);
EMS_EXPORT int32_t ems_score_junk(void *globals, void *trans, void *junkInfo, void *message,
                                  void *junkScore, void *status);
EMS_EXPORT int32_t ems_user_mark_junk(void *globals, void *trans, void *junkInfo, void *message,
                                      void *junkScore, void *status);

// Globals of the binding (they live until the process ends).
extern macho_callbacks *eu_cb;         // the host's callbacks, renewed by every ems_plugin_init
extern std::string mail_folder;        // POSIX path of the host's "Mail Folder"
extern emsMacProgress mac_progress_cb; // progress function of the latest translation

// A reference to either keeps the binding's entries in a link.
extern "C" int link_mac_emsapi;
extern "C" void _link_mac_emsapi();
