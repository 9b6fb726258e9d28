#pragma once
// A plug-in bundle loaded the way the host loads it: the module named by the
// bundle's Contents/Info.plist (CFBundleExecutable; else the bundle's own
// name) in Contents/MacOS, and its fourteen ems_* entries. The signatures
// are the host's side of the interface; record arguments point into the
// host arena.

#include <Carbon/MacTypes.h>

#include <cstdint>
#include <string>

class PluginModule
{
public:
    using ProgressFunction = std::int16_t (*)(void *progressData);

    struct Entries {
        std::int32_t (*plugin_version)(void *ignored, void *version);
        std::int32_t (*plugin_init)(void **globals, std::int16_t hostVersion, void *mailConfig,
                                    void *pluginInfo);
        std::int32_t (*translator_info)(void *globals, void *translator);
        std::int32_t (*can_translate)(void *globals, void *translator, void *inFile, void *status);
        std::int32_t (*translate_file)(void *globals, void *translator, void *inFile,
                                       ProgressFunction progress, void *outFile, void *status);
        std::int32_t (*plugin_config)(void *globals, void *mailConfig);
        std::int32_t (*plugin_finish)(void *globals);
        std::int32_t (*attacher_info)(void *globals, void *menu);
        std::int32_t (*attacher_hook)(void *globals, void *menu, void *folderSpec, void *count,
                                      void *files);
        std::int32_t (*special_info)(void *globals, void *menu);
        std::int32_t (*special_hook)(void *globals, void *menu);
        std::int32_t (*idle)(void *globals, void *idleData);
        std::int32_t (*score_junk)(void *globals, void *translator, void *junkInfo,
                                   void *messageInfo, void *junkScore, void *status);
        std::int32_t (*user_mark_junk)(void *globals, void *translator, void *junkInfo,
                                       void *messageInfo, void *junkScore, void *status);
    };

    PluginModule() = default;
    ~PluginModule();
    PluginModule(const PluginModule &) = delete;
    PluginModule &operator=(const PluginModule &) = delete;

    // Loads the module of the bundle at bundlePath, a folder whose name ends
    // in ".bundle", and finds every entry; false with a message naming what
    // is missing.
    bool load(const std::string &bundlePath, std::string *error);

    const Entries &entries() const { return entries_; }
    const std::string &modulePath() const { return modulePath_; }

private:
    void *module_ = nullptr;
    std::string modulePath_;
    Entries entries_{};
};
