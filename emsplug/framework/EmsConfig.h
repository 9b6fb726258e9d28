#pragma once
// The plug-in's configuration hook (the host's settings command). The plug-in
// keeps at most one and does not delete it.

#include "EmsRecords.h"

class EmsPlugin;

class EmsConfig
{
public:
    explicit EmsConfig(EmsPlugin *plugin) : plugin_(plugin) {}
    EmsConfig(const EmsConfig &) = delete;
    EmsConfig &operator=(const EmsConfig &) = delete;

    virtual ~EmsConfig();
    virtual void plugin_init();
    virtual int go(emsMailConfigS *config) = 0;

    EmsPlugin *plugin() const { return plugin_; }

protected:
    EmsPlugin *plugin_; // not owned
};
