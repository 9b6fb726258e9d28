#pragma once
// A menu item of the plug-in (a "special"). Registered with EmsPlugin::add,
// which owns it; its host id is its 1-based position among the specials.

#include "EmsRecords.h"

#include <string>

class EmsPlugin;

class EmsSpecial
{
public:
    // icon_name must outlive the object.
    EmsSpecial(EmsPlugin *plugin, const char *int_name, const char *description, int flags,
               const char *icon_name);
    EmsSpecial(const EmsSpecial &) = delete;
    EmsSpecial &operator=(const EmsSpecial &) = delete;

    virtual ~EmsSpecial();
    virtual int ems_flags() const;
    virtual const std::string &description() const;
    virtual const std::string &int_name() const;
    virtual void plugin_init();
    virtual int go(emsMenuS *menu) = 0;

    EmsPlugin *plugin() const { return plugin_; }
    const char *icon_name() const { return icon_name_; }

protected:
    EmsPlugin *plugin_; // not owned
    std::string int_name_;
    std::string description_;
    int flags_;
    const char *icon_name_;
};
