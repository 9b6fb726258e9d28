#pragma once
// An attach-menu item of the plug-in. Registered with EmsPlugin::add, which
// owns it; its host id is its 1-based position among the attachers.

#include "EmsRecords.h"

#include <string>

class EmsPlugin;

class EmsAttacher
{
public:
    // icon_name must outlive the object.
    EmsAttacher(EmsPlugin *plugin, const char *int_name, const char *description, int flags,
                const char *icon_name);
    EmsAttacher(const EmsAttacher &) = delete;
    EmsAttacher &operator=(const EmsAttacher &) = delete;

    virtual ~EmsAttacher();
    virtual int ems_flags() const;
    virtual const std::string &description() const;
    virtual const std::string &int_name() const;
    virtual void plugin_init();
    // Offers files to the host: sets *count and a heap array of heap records
    // (the host releases them through win_ems_free).
    virtual int go(emsMenuS *menu, char *folder, long *count, emsDataFileS ***files) = 0;

    EmsPlugin *plugin() const { return plugin_; }
    const char *icon_name() const { return icon_name_; }

protected:
    EmsPlugin *plugin_; // not owned
    std::string int_name_;
    std::string description_;
    int flags_;
    const char *icon_name_;
};
