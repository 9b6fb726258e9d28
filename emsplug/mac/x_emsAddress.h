#pragma once
// One host emsAddress and, through its next handle, the rest of its list, as
// portable emsAddressS records. Input only.

#include "EmsRecords.h"
#include "x_StringHandle.h"

#include <memory>

class x_emsAddress
{
public:
    explicit x_emsAddress(char *host);
    // The list whose first record is the block of handle h; null for no list.
    static std::unique_ptr<x_emsAddress> from_handle(Handle h);

    x_emsAddress(const x_emsAddress &) = delete;
    x_emsAddress &operator=(const x_emsAddress &) = delete;

    emsAddressS *s() { return &rec; }
    // The portable list of a converter that may be missing.
    static emsAddressS *s(const std::unique_ptr<x_emsAddress> &list)
    {
        return list ? list->s() : nullptr;
    }

private:
    emsAddressS rec{};
    x_StringHandle address;
    x_StringHandle realname;
    std::unique_ptr<x_emsAddress> next;
};
