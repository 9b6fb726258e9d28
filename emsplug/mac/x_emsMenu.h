#pragma once
// A host emsMenu as a portable emsMenuS. The host counts items from 0, the
// plug-in from 1: the portable id is the host's plus 1 and is not written back.
// When destroyed: flags and icon, then the desc handle.

#include "EmsRecords.h"
#include "x_StringHandle.h"

class x_emsMenu
{
public:
    explicit x_emsMenu(char *host);
    ~x_emsMenu();
    x_emsMenu(const x_emsMenu &) = delete;
    x_emsMenu &operator=(const x_emsMenu &) = delete;

    emsMenuS *s() { return &rec; }

private:
    char *host;
    emsMenuS rec{};
    x_StringHandle desc;
};
