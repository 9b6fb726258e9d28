#pragma once
// A host emsMailConfig as a portable emsMailConfigS: the configuration folder's
// path, the user's address list held in place, a host-window word of 0 and the
// portable callback record. Nothing is written back.

#include "EmsRecords.h"
#include "MacRecords.h"
#include "x_StringHandle.h"
#include "x_emsAddress.h"

class x_emsMailConfig
{
public:
    explicit x_emsMailConfig(char *host);
    x_emsMailConfig(const x_emsMailConfig &) = delete;
    x_emsMailConfig &operator=(const x_emsMailConfig &) = delete;

    emsMailConfigS *s() { return &rec; }

private:
    emsMailConfigS rec{};
    char path[mac::kPathMax];
    x_StringHandle address;
    x_StringHandle realname;
    x_emsAddressList rest;
    int32_t window = 0;
    emsCallBackS callbacks{};
};
